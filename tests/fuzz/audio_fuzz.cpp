// Process with arbitrary audio: raw float or double bit patterns (NaN,
// infinities, huge and denormal numbers), block sizes from 0 to 8192, 32- and
// 64-bit buffers, mono and stereo ports, missing ports and channel arrays,
// output level and input reference chosen by the input. Every output sample
// must be finite and within the bound, and outputs the plug-in was handed
// must all be written.
#include <cstring>

#include "tests/fuzz/kit.hpp"

namespace {

constexpr uint32_t MAX_FRAMES = 8192;

struct Port {
    std::vector<std::vector<float>> f32;
    std::vector<std::vector<double>> f64;
    std::vector<float*> p32;
    std::vector<double*> p64;
    clap_audio_buffer buf{};

    // mode 0: 32-bit, 1: 64-bit, 2: neither array.
    Port(uint32_t channels, uint32_t frames, int mode, double fill) {
        if (mode == 0) {
            f32.assign(channels, std::vector<float>(frames, float(fill)));
            for (auto& c : f32) p32.push_back(c.data());
            buf.data32 = p32.data();
        } else if (mode == 1) {
            f64.assign(channels, std::vector<double>(frames, fill));
            for (auto& c : f64) p64.push_back(c.data());
            buf.data64 = p64.data();
        }
        buf.channel_count = channels;
    }
    double at(uint32_t c, uint32_t i) const { return !f32.empty() ? f32[c][i] : f64[c][i]; }
    void set(uint32_t c, uint32_t i, double v) {
        if (!f32.empty())
            f32[c][i] = float(v);
        else if (!f64.empty())
            f64[c][i] = v;
    }
};

}  // namespace

// The one amplifier build happens here, outside the time limit of an input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kfuzz::playing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::Direct& d = kfuzz::playing();
    kfuzz::Bytes b(data, size);
    const uint8_t shape = b.u8();
    const uint16_t n16 = b.u16();
    const uint32_t frames = shape & 1 ? n16 % (MAX_FRAMES + 1) : n16 % 257;
    const int inMode = b.u8() % 3;
    const int outMode = b.u8() % 2;
    const uint32_t inCh = 1 + (shape >> 2 & 1), outCh = 1 + (shape >> 3 & 1);
    const bool noInput = (shape >> 4 & 7) == 7;
    const bool rawWide = shape >> 7;
    const double scale[] = {1, 1e-40, 1e-3, 1e3, 1e30};
    const double k = scale[b.u8() % std::size(scale)];

    // Parameters the input chooses: output level and input reference, as a host would send them.
    clap_event_param_value ev[2]{};
    for (int e = 0; e < 2; ++e) {
        ev[e].header = {sizeof ev[e], 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        ev[e].note_id = -1;
        ev[e].port_index = ev[e].channel = ev[e].key = -1;
    }
    ev[0].param_id = 14;
    ev[0].value = b.value();
    ev[1].param_id = 19;
    ev[1].value = b.u8() % 2;
    kfuzz::InList events;
    if (b.u8() % 4 == 0) {
        events.events.push_back(&ev[0].header);
        events.events.push_back(&ev[1].header);
    }

    // The rest is the audio, repeated to fill the block.
    std::vector<uint8_t> pool = b.rest();
    Port in(inCh, frames, inMode, 0.0), out(outCh, frames, outMode, 1234.5);
    const size_t width = rawWide ? 8 : 4;
    if (pool.size() >= width) {
        size_t pos = 0;
        for (uint32_t c = 0; c < inCh; ++c)
            for (uint32_t i = 0; i < frames; ++i) {
                double v;
                if (rawWide) {
                    std::memcpy(&v, pool.data() + pos, 8);
                } else {
                    float f;
                    std::memcpy(&f, pool.data() + pos, 4);
                    v = f;
                }
                in.set(c, i, v * k);
                pos += width;
                if (pos + width > pool.size()) pos = 0;
            }
    }

    kfuzz::OutList sink;
    clap_process pr{};
    pr.steady_time = -1;
    pr.frames_count = frames;
    pr.audio_inputs = noInput ? nullptr : &in.buf;
    pr.audio_inputs_count = noInput ? 0 : 1;
    pr.audio_outputs = &out.buf;
    pr.audio_outputs_count = 1;
    pr.in_events = &events.list;
    pr.out_events = &sink.list;
    KFUZZ_CHECK(d.pl->process(d.pl, &pr) == CLAP_PROCESS_CONTINUE);

    for (uint32_t c = 0; c < outCh; ++c)
        for (uint32_t i = 0; i < frames; ++i) KFUZZ_CHECK(kfuzz::safeOut(out.at(c, i)));
    return 0;
}
