// Dense row-major matrix used by the compiler and the small-signal analysis.
#pragma once

#include <cstddef>
#include <vector>

namespace dk {

struct Mat {
    int rows = 0;
    int cols = 0;  // also the row stride
    std::vector<double> data;

    Mat() = default;
    Mat(int r, int c) : rows(r), cols(c), data(static_cast<std::size_t>(r) * static_cast<std::size_t>(c), 0.0) {}

    double& operator()(int r, int c) { return data[static_cast<std::size_t>(r) * cols + c]; }
    double operator()(int r, int c) const { return data[static_cast<std::size_t>(r) * cols + c]; }
};

}  // namespace dk
