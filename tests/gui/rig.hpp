// A kgui::Gui wired to a plain parameter array, as create wires it to the
// plug-in: values are limited to each parameter's range, unchanged values are
// dropped, and every call is recorded for the tests to inspect.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gui/gui.hpp"

namespace rig {

struct Range {
    double min, max, def;
};
// The plug-in's 22 parameters: range and default.
inline constexpr Range PARAM[22] = {
    {0, 10, 5}, {0, 10, 5}, {0, 10, 5}, {0, 4, 2}, {0, 10, 5},     {0, 10, 5}, {0, 1, 0},    {0, 1, 0},
    {0, 1, 0},  {0, 1, 0},  {0, 1, 0},  {0, 1, 1}, {1, 5000, 100}, {0, 0, 0},  {-36, 24, 0}, {0, 2, 0},
    {0, 2, 0},  {0, 1, 0},  {0, 10, 8}, {0, 1, 0}, {0, 1, 0},      {0, 1, 0},
};

struct Rig {
    double v[22];
    std::vector<std::pair<int, double>> writes;  // setParam calls that changed a value
    std::vector<std::pair<int, bool>> gestures;
    int peakResets = 0;
    int plotRequests = 0;
    std::string status = "CPU 3 % of one core";
    std::vector<double> plotCur, plotRef;  // what requestPlot hands out
    kgui::Gui g;

    explicit Rig(int width = 1390) {
        for (int i = 0; i < 22; ++i) v[i] = PARAM[i].def;
        g.width = width;
        g.height = int(kgui::heightFor(width) + 0.5);
        g.getParam = [this](int id) { return v[id]; };
        g.setParam = [this](int id, double x) {
            x = std::clamp(x, PARAM[id].min, PARAM[id].max);
            if (x == v[id]) return;
            v[id] = x;
            writes.push_back({id, x});
        };
        g.statusText = [this] { return status; };
        g.gesture = [this](int id, bool begin) { gestures.push_back({id, begin}); };
        g.resetPeak = [this] { ++peakResets; };
        g.requestPlot = [this](std::vector<double>& c, std::vector<double>& r) {
            ++plotRequests;
            c = plotCur;
            r = plotRef;
        };
    }
};

// One frame into an image surface of the rig's size.
struct Frame {
    cairo_surface_t* s = nullptr;
    explicit Frame(kgui::Gui& g) {
        s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.width, g.height);
        cairo_t* cr = cairo_create(s);
        g.drawTo(cr);
        cairo_destroy(cr);
        cairo_surface_flush(s);
    }
    ~Frame() { cairo_surface_destroy(s); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    // 0xRRGGBB of the pixel nearest (x, y).
    uint32_t at(double x, double y) const {
        int xi = int(x + 0.5), yi = int(y + 0.5);
        const unsigned char* d = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        return *reinterpret_cast<const uint32_t*>(d + yi * stride + 4 * xi) & 0xFFFFFF;
    }
    double luma(double x, double y) const {
        uint32_t c = at(x, y);
        return 0.299 * (c >> 16 & 255) + 0.587 * (c >> 8 & 255) + 0.114 * (c & 255);
    }
};

inline bool near(uint32_t c, int r, int g, int b, int tol = 12) {
    return std::abs(int(c >> 16 & 255) - r) <= tol && std::abs(int(c >> 8 & 255) - g) <= tol &&
           std::abs(int(c & 255) - b) <= tol;
}

}  // namespace rig
