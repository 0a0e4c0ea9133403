#include "plugin/adopt.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "krt/amp.hpp"
#include "plugin/handoff.hpp"

void retire(Plugin* p, AmpPair* r) {  // [audio]
    AmpPair* head = p->retired.load();
    do {
        r->next = head;
    } while (!p->retired.compare_exchange_weak(head, r));
}

bool fits(const krt::Amp& amp, const krt::Setting& t) {  // [any]
    const krt::Setting& s = amp.coreMix < 1 ? amp.fullCore.setting : amp.preCore.setting;
    return s.freq == t.freq && s.ultraLo == t.ultraLo && s.ultraHi == t.ultraHi && s.jack15 == t.jack15 &&
           s.tap2 == t.tap2 && s.taper == t.taper && s.gain == t.gain && s.bass == t.bass && s.mid == t.mid &&
           s.treble == t.treble && s.master == t.master && s.mismatch == t.mismatch;
}

void startFade(Plugin* p, double fadeSeconds, int32_t dir) {  // [audio]
    p->fadeLen = std::max<int32_t>(1, int32_t(std::lround(fadeSeconds * p->sampleRate)));
    p->fadePos = 0;
    p->fadeHold = 0;
    p->fadeDir = dir;
}

static void clearDelays(Plugin* p) {  // [audio]
    std::memset(p->delayL, 0, sizeof p->delayL);
    std::memset(p->delayR, 0, sizeof p->delayR);
    p->delayPosL = p->delayPosR = 0;
}

// The pending amplifier plays from now on; the right one is stale until the
// inputs next differ, when it is cloned from this one.
static void swapPending(Plugin* p) {  // [audio]
    AmpPair* r = p->pending;
    std::swap(p->ampL, r->amp[0]);
    std::swap(p->proto, r->amp[1]);
    retire(p, r);
    p->pending = nullptr;
    p->cfgCur.store(p->ampL->configKey);
    p->sameInput = p->rightMirrors = true;
    p->dirty.store(true);
    p->silentSamples.store(0);
    clearDelays(p);
    p->workerBusy.store(false);
    startFade(p, 0.003, +1);
    ask_main(p);
}

void takeRebuilt(Plugin* p) {  // [audio]
    if (!p->pending && !p->switching) {
        if (AmpPair* r = p->rebuilt.exchange(nullptr)) {
            if (!r->amp[0] || !r->amp[1] || r->amp[0]->configKey != p->cfgWant()) {
                // Built for a key the parameters have left again: a build for the current one follows.
                retire(p, r);
                p->workerBusy.store(false);
                ask_main(p);
            } else {
                p->pending = r;
                startFade(p, 0.003, -1);
            }
        }
    }
    if (p->pending && ((p->fadeDir < 0 && p->fadePos >= p->fadeLen) || p->resetWanted.load())) swapPending(p);
}

void takeResettled(Plugin* p, uint32_t frames) {  // [audio]
    double s[NPARAM];
    p->snapshot(s);
    if (AmpPair* r = p->resettled.exchange(nullptr)) {
        if (r->amp[1] && r->cfg == p->cfgCur.load() && std::equal(s, s + NPARAM, r->params)) {
            std::swap(p->proto, r->amp[1]);
            // A glide here left the playing maps without modal coordinates;
            // the build found them for the same maps off this thread.
            for (krt::Amp* a : {p->ampL.get(), p->ampR.get()}) {
                if (!a) continue;
                a->fullCore.takeModal(p->proto->fullCore);
                a->preCore.takeModal(p->proto->preCore);
            }
        }
        retire(p, r);
        p->resettleAsked.store(false);
        p->workerBusy.store(false);
        ask_main(p);
        return;
    }
    if (!p->proto || p->pending || p->workerBusy.load() || p->resettleAsked.load()) return;
    if (fits(*p->proto, p->target())) return;
    if (!std::equal(s, s + NPARAM, p->steadyRef)) {
        std::copy(s, s + NPARAM, p->steadyRef);
        p->steadySamples = 0;
        return;
    }
    p->steadySamples += frames;
    if (p->steadySamples >= int64_t(0.5 * p->sampleRate)) {
        p->steadySamples = 0;
        p->resettleAsked.store(true);
        p->resettleWanted.store(true);
        ask_main(p);
    }
}

void restartIfWanted(Plugin* p) {  // [audio]
    if (!p->resetWanted.exchange(false) || !p->proto) return;
    // A stall found during a rebuild's fade-out would otherwise leave the
    // record pending with no fade left to finish, and the builder busy for good.
    if (p->pending) swapPending(p);
    *p->ampL = *p->proto;
    bool full = !fits(*p->proto, p->target());
    p->applyTo(*p->ampL, full);
    p->dirty.store(false);
    p->switching = false;
    p->fadeLen = p->fadePos = p->fadeDir = p->fadeHold = 0;
    for (int i = 0; i < NPARAM; ++i) p->applied[i] = p->params[i].load();
    if (full) startFade(p, 0.15, +1);
    p->sameInput = p->rightMirrors = true;
    p->silentSamples.store(0);
    clearDelays(p);
    p->idle.store(false);
    p->outGain = std::pow(10.0, p->params[P_OUT_LEVEL].load() / 20);
    p->outGainNow.store(-1.0);
    // The restart took this block's events without the parameter step seeing
    // them; a configuration change among them still needs its rebuild.
    askRebuildIfKeyChanged(p);
}
