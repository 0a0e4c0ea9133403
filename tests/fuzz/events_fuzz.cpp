// Event lists given to process and to flush: parameter values of any id and
// any value (NaN, infinities, huge, denormal), events of other spaces, other
// types, short headers. Stored values must stay inside their ranges and the
// block's output finite and within the bound.
#include <cstring>

#include "plugin/params.hpp"
#include "tests/fuzz/kit.hpp"

namespace {

constexpr uint32_t FRAMES = 64;

// Room for the largest event built here, 8-byte aligned as hosts deliver them.
struct Slot {
    uint64_t words[8] = {};
};

const uint16_t TYPES[] = {CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_VALUE,         CLAP_EVENT_PARAM_VALUE,
                          CLAP_EVENT_PARAM_MOD,   CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_GESTURE_END,
                          CLAP_EVENT_NOTE_ON,     CLAP_EVENT_TRANSPORT,           CLAP_EVENT_MIDI};
const uint32_t SIZES[] = {sizeof(clap_event_param_value),
                          sizeof(clap_event_param_value),
                          sizeof(clap_event_param_value),
                          sizeof(clap_event_header),
                          sizeof(clap_event_param_gesture),
                          40,
                          64};

}  // namespace

// The one amplifier build happens here, outside the time limit of an input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kfuzz::playing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::Direct& d = kfuzz::playing();
    kfuzz::Bytes b(data, size);
    const bool viaFlush = b.u8() % 4 == 0;
    const uint32_t count = b.u8() % 48;
    std::vector<Slot> store(count);
    kfuzz::InList in;
    for (uint32_t k = 0; k < count; ++k) {
        clap_event_param_value ev{};
        ev.header.size = SIZES[b.u8() % std::size(SIZES)];
        ev.header.time = b.u8() % (FRAMES + 8);  // sometimes past the block
        const uint8_t space = b.u8();
        ev.header.space_id = space < 200 ? CLAP_CORE_EVENT_SPACE_ID : uint16_t(space);
        ev.header.type = TYPES[b.u8() % std::size(TYPES)];
        const uint8_t idSel = b.u8();
        ev.param_id = idSel < 230 ? clap_id(idSel % 24) : b.u32();
        ev.note_id = -1;
        ev.port_index = ev.channel = ev.key = -1;
        ev.value = b.value();
        static_assert(sizeof ev <= sizeof(Slot));
        std::memcpy(store[k].words, &ev, sizeof ev);
        in.events.push_back(reinterpret_cast<const clap_event_header*>(store[k].words));
    }

    kfuzz::OutList out;
    std::vector<float> inL(FRAMES), inR(FRAMES), outL(FRAMES, 7.0f), outR(FRAMES, 7.0f);
    for (uint32_t i = 0; i < FRAMES; ++i) inL[i] = inR[i] = 0.3f * float((i % 16) < 8 ? 1 : -1);
    float* ip[2] = {inL.data(), inR.data()};
    float* op[2] = {outL.data(), outR.data()};
    clap_audio_buffer ib{ip, nullptr, 2, 0, 0}, ob{op, nullptr, 2, 0, 0};
    clap_process pr{};
    pr.steady_time = -1;
    pr.frames_count = FRAMES;
    pr.audio_inputs = &ib;
    pr.audio_outputs = &ob;
    pr.audio_inputs_count = pr.audio_outputs_count = 1;
    kfuzz::InList none;
    if (viaFlush) {
        EXT_PARAMS.flush(d.pl, &in.list, &out.list);
        pr.in_events = &none.list;
    } else {
        pr.in_events = &in.list;
    }
    pr.out_events = &out.list;
    KFUZZ_CHECK(d.pl->process(d.pl, &pr) == CLAP_PROCESS_CONTINUE);

    for (int i = 0; i < NPARAM; ++i) {
        const double v = d.p->params[i].load();
        KFUZZ_CHECK(v >= PD[i].min && v <= PD[i].max);
    }
    for (uint32_t i = 0; i < FRAMES; ++i) KFUZZ_CHECK(kfuzz::safeOut(outL[i]) && kfuzz::safeOut(outR[i]));
    return 0;
}
