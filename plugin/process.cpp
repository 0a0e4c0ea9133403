#include "plugin/process.hpp"

#include <xmmintrin.h>

#include <chrono>
#include <cstring>

#include "plugin/guiq.hpp"
#include "plugin/params.hpp"
#include "plugin/threads.hpp"

// Flush-to-zero and denormals-are-zero: denormal arithmetic in the network's
// decaying states would cost far more than it could ever be heard.
static constexpr unsigned FTZ_DAZ = 0x8040;

void zeroOut(const clap_process* pr) {  // [audio]
    if (!pr->audio_outputs) return;
    for (uint32_t port = 0; port < pr->audio_outputs_count; ++port) {
        const clap_audio_buffer& b = pr->audio_outputs[port];
        for (uint32_t c = 0; c < b.channel_count; ++c) {
            if (b.data32) {
                if (b.data32[c]) std::memset(b.data32[c], 0, sizeof(float) * pr->frames_count);
            } else if (b.data64) {
                if (b.data64[c]) std::memset(b.data64[c], 0, sizeof(double) * pr->frames_count);
            }
        }
    }
}

static void pl_process_impl(Plugin* p, const clap_process* pr) {  // [audio]
    apply_events(p, pr->in_events);
    emit_gui(p, pr->out_events);
    // Next step: run the amplifiers. Until then the block is silent.
    zeroOut(pr);
}

clap_process_status pl_process(const clap_plugin* plugin, const clap_process* pr) {  // [audio]
    if (!pr) return CLAP_PROCESS_ERROR;
    Plugin* p = self(plugin);
    KRT_ON_AUDIO(p);
    unsigned csr = _mm_getcsr();
    _mm_setcsr(csr | FTZ_DAZ);
    try {
        pl_process_impl(p, pr);
    } catch (...) {
        zeroOut(pr);
    }
    p->lastProcessEnd = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    _mm_setcsr(csr);
    return CLAP_PROCESS_CONTINUE;
}
