// krt-settle: how the amplifier approaches its operating point. Starts a
// core from its operating-point table and prints selected node voltages at
// intervals of simulated time, with the change since the previous line.
//
//   krt-settle [supply 0|1|2] [seconds] [interval] [sample rate] [from 0|1]
//
// from 1 starts at the operating point Core::settleToRest finds instead.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dk/smallsig.hpp"
#include "krt/core.hpp"

int main(int argc, char** argv) {
    krt::Setting s;
    s.supply = argc > 1 ? std::atoi(argv[1]) : 0;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    const double interval = argc > 3 ? std::atof(argv[3]) : 0.5;
    const double fs = argc > 4 ? std::atof(argv[4]) : 48000.0;
    const bool fromRest = argc > 5 && std::atoi(argv[5]) == 1;
    // Written as a negated conjunction so that a NaN argument fails too. Text that atof cannot
    // read becomes 0 and is rejected here as well.
    if (!(seconds > 0 && interval > 0 && fs >= 1000)) {
        std::fprintf(stderr, "usage: krt-settle [supply] [seconds] [interval] [sample rate] [from]\n");
        return 2;
    }
    krt::Core c;
    c.init(fs, krt::Parts(), s);
    // The time covers settleToRest alone, not init. If it does not converge, that is only reported
    // and the table below still runs from the state it left.
    if (fromRest) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = c.settleToRest(nullptr);
        std::printf("settleToRest: %s in %.3f s\n", ok ? "converged" : "NOT converged",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const char* names[] = {"B1", "PO", "K4", "pa", "gb", "kb", "pb", "gA", "gB"};
    // Captures by reference, so each call reads the core as it stands then.
    auto voltages = [&] {
        double u[krt::NIN];
        c.inputsHeld(0.0, u);
        return dk::nodeVoltages(c.net, c.fs, c.runner.history(), std::vector<double>(u, u + krt::NIN), c.runner.i);
    };
    std::printf("%7s", "t/s");
    for (const char* n : names) std::printf(" %17s", n);
    std::printf("  max|dV| node\n");
    // Taken before the first settle, so the first row shows the change from the starting point.
    std::vector<double> prev = voltages();
    // The slack keeps the last row when rounding accumulates: with 0.3 s in steps of 0.1, the
    // third t is 0.30000000000000004. An interval longer than the run prints no rows.
    for (double t = interval; t <= seconds + 1e-9; t += interval) {
        c.settle(interval, nullptr);
        std::vector<double> v = voltages();
        double worst = 0;
        const char* where = "";
        // Searches every named node, not just the printed columns. The names are bound by
        // reference because where keeps a pointer into the stored string after the loop.
        for (const auto& [name, idx] : c.net.nodes)
            if (std::fabs(v[idx] - prev[idx]) > worst) {
                worst = std::fabs(v[idx] - prev[idx]);
                where = name.c_str();
            }
        std::printf("%7.2f", t);
        for (const char* n : names) {
            auto it = c.net.nodes.find(n);
            if (it == c.net.nodes.end()) {
                std::printf(" %17s", "-");
                continue;
            }
            std::printf(" %8.3f (%+7.3f)", v[it->second], v[it->second] - prev[it->second]);
        }
        std::printf("  %.4f %s\n", worst, where);
        prev = v;
    }
    // Solver failures do not change the exit status; only rejected arguments return 2.
    std::printf("solver failures: %d\n", c.runner.fails);
    return 0;
}
