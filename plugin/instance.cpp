#include "plugin/instance.hpp"

#include <cmath>
#include <cstring>

#include "krt/amp.hpp"
#include "plugin/ampcache.hpp"
#include "plugin/threads.hpp"

const clap_plugin_audio_ports EXT_PORTS = {ap_count, ap_get};
const clap_plugin_configurable_audio_ports EXT_CAP = {cap_can, cap_apply};
const clap_plugin_latency EXT_LATENCY = {g_latency};

// The alignment delay of the processing; the host compensates it.
static constexpr uint32_t LATENCY = 31;

Plugin::Plugin() = default;
Plugin::~Plugin() = default;

bool pl_init(const clap_plugin* plugin) {  // [main]
    findThreadCheck(self(plugin));
    KRT_ON_MAIN(self(plugin));
    return true;
}

void dropAmps(Plugin* p) {  // [main]
    p->ampL.reset();
    p->ampR.reset();
    p->proto.reset();
}

// Twice the highest rate hosts offer (768 kHz).
static constexpr double MAX_RATE = 1536000.0;

bool pl_activate(const clap_plugin* plugin, double sample_rate, uint32_t,
                 uint32_t max_frames) {  // [main]
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    // The model is compiled and settled at this rate: nothing sensible can be
    // built at a rate that is not a positive number, and settling at an
    // absurd one (1e9 Hz is 1.5e9 steps) would hang the host's main thread.
    if (!(sample_rate > 0) || !(sample_rate <= MAX_RATE)) return false;
    p->joinWorker();
    p->sampleRate = sample_rate;
    int32_t k = p->cfgWant();
    dropAmps(p);
    // A host calls activate through C; an allocation failure must come back as
    // a refused activation, not as an exception unwinding into the host.
    try {
        p->proto = newAmp(p->sampleRate, k, nullptr);
        p->ampL = std::make_unique<krt::Amp>(*p->proto);
        p->ampR = std::make_unique<krt::Amp>(*p->proto);
        p->bufL.assign(size_t(max_frames) + 16, 0.0f);
        p->bufR.assign(size_t(max_frames) + 16, 0.0f);
    } catch (...) {
        dropAmps(p);
        return false;
    }
    p->cfgCur.store(k);
    p->dirty.store(true);
    p->sameInput = p->rightMirrors = true;
    std::memset(p->delayL, 0, sizeof p->delayL);
    std::memset(p->delayR, 0, sizeof p->delayR);
    p->delayPosL = p->delayPosR = 0;
    p->silentSamples.store(0);
    p->idle.store(false);
    p->resetWanted.store(true);
    p->lastProcessEnd = 0;
    p->active.store(true);
    return true;
}

void pl_deactivate(const clap_plugin* plugin) {  // [main]
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    p->active.store(false);
    p->joinWorker();
    dropAmps(p);
}

bool pl_start(const clap_plugin* plugin) {  // [audio]
    KRT_ON_AUDIO(self(plugin));
    self(plugin)->resetWanted.exchange(true);
    return true;
}

void pl_stop(const clap_plugin* plugin) { KRT_ON_AUDIO(self(plugin)); }  // [audio]

void pl_reset(const clap_plugin* plugin) {  // [audio]
    KRT_ON_AUDIO(self(plugin));
    self(plugin)->resetWanted.exchange(true);
}

uint32_t ap_count(const clap_plugin*, bool) { return 1; }  // [main]

bool ap_get(const clap_plugin* plugin, uint32_t index, bool is_input,
            clap_audio_port_info* info) {  // [main]
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    if (index != 0 || !info) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    std::strcpy(info->name, is_input ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    int32_t ch = is_input ? p->inChannels.load() : p->outChannels.load();
    info->channel_count = uint32_t(ch);
    info->port_type = ch == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

static bool requestOk(const clap_audio_port_configuration_request& r) {  // [main]
    if (r.port_index != 0) return false;
    if (r.channel_count != 1 && r.channel_count != 2) return false;
    if (!r.port_type || !r.port_type[0]) return true;  // null or empty: unspecified
    return std::strcmp(r.port_type, r.channel_count == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO) == 0;
}

bool cap_can(const clap_plugin*, const clap_audio_port_configuration_request* requests,
             uint32_t count) {  // [main]
    if (count && !requests) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!requestOk(requests[i])) return false;
    return true;
}

bool cap_apply(const clap_plugin* plugin, const clap_audio_port_configuration_request* requests,
               uint32_t count) {  // [main]
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    if (!cap_can(plugin, requests, count)) return false;
    for (uint32_t i = 0; i < count; ++i)
        (requests[i].is_input ? p->inChannels : p->outChannels).exchange(int32_t(requests[i].channel_count));
    return true;
}

uint32_t g_latency(const clap_plugin*) { return LATENCY; }  // [main]
