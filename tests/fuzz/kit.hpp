// Shared pieces of the fuzz targets: an instance of the tests' in-process
// rig, a reader that turns the fuzzer's bytes into values, and a check that
// stops the run at the first broken promise.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "entry/entry.hpp"
#include "plugin/plugin.hpp"
#include "tests/rig/inproc.hpp"

namespace kfuzz {

// A failed check must end the run loudly, with or without a sanitizer.
#define KFUZZ_CHECK(cond)                                                                       \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

// Reads values off the front of the input; past its end everything reads as 0.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : p_(data), n_(size) {}

    size_t left() const { return n_; }
    uint8_t u8() { return n_ ? (--n_, *p_++) : 0; }
    uint16_t u16() { return uint16_t(u8() | u8() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
    double f64raw() {
        uint64_t b = uint64_t(u32()) | uint64_t(u32()) << 32;
        double v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }
    float f32raw() {
        uint32_t b = u32();
        float v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }
    // A value that is often one of the troublemakers and otherwise any double.
    double value() {
        static const double SPECIAL[] = {std::numeric_limits<double>::quiet_NaN(),
                                         -std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::max(),
                                         -std::numeric_limits<double>::max(),
                                         std::numeric_limits<double>::denorm_min(),
                                         -0.0,
                                         0.0,
                                         0.5,
                                         1.0,
                                         2.0,
                                         10.0,
                                         24.0,
                                         -36.0,
                                         5000.0,
                                         1e18};
        uint8_t sel = u8();
        if (sel < 2 * std::size(SPECIAL)) return SPECIAL[sel % std::size(SPECIAL)];
        if (sel < 200) return double(int8_t(u8())) / 8;
        return f64raw();
    }
    // The rest of the input.
    std::vector<uint8_t> rest() {
        std::vector<uint8_t> r(p_, p_ + n_);
        p_ += n_;
        n_ = 0;
        return r;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

// The shared in-process instance; the run stops at once when it cannot be made.
struct Direct : inproc::Host {
    Direct() { KFUZZ_CHECK(p); }
};

// One instance for the whole run, active at a low rate so that its one
// amplifier build stays cheap; inputs follow each other as blocks do.
inline Direct& playing() {
    static Direct d;
    static const bool up = [] {
        KFUZZ_CHECK(d.pl->activate(d.pl, 8000, 1, 8192));
        KFUZZ_CHECK(d.pl->start_processing(d.pl));
        return true;
    }();
    (void)up;
    return d;
}

// An event list over caller-owned events, and one that takes every push.
struct InList {
    std::vector<const clap_event_header*> events;
    clap_input_events list{this, size, get};

    static uint32_t size(const clap_input_events* l) {
        return uint32_t(static_cast<const InList*>(l->ctx)->events.size());
    }
    static const clap_event_header* get(const clap_input_events* l, uint32_t i) {
        auto* self = static_cast<const InList*>(l->ctx);
        return i < self->events.size() ? self->events[i] : nullptr;
    }
};

struct OutList {
    uint32_t pushed = 0;
    clap_output_events list{this, push};

    static bool push(const clap_output_events* l, const clap_event_header* h) {
        KFUZZ_CHECK(h && h->size >= sizeof(clap_event_header));
        ++static_cast<OutList*>(l->ctx)->pushed;
        return true;
    }
};

// The bound every output sample must keep: the amplifier's divergence guard
// (10 full scale) times the largest output level (+24 dB), one float step over.
inline bool safeOut(double x) {
    return std::isfinite(x) && std::fabs(x) <= 10.0 * 15.848931924611133 * (1 + 1e-6);
}

}  // namespace kfuzz
