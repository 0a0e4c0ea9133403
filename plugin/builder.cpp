#include "plugin/builder.hpp"

#include <algorithm>
#include <memory>

#include "krt/amp.hpp"
#include "plugin/ampcache.hpp"
#include "plugin/fpenv.hpp"

// coreMix picks the work: at 0 only fullCore is settled, at 1 only preCore, at 0.5 both. A skipped
// core keeps its earlier snapshot and references.
void settleInUse(krt::Amp& amp, const std::atomic<bool>* cancel) {  // [builder]
    bool useFull = amp.coreMix < 1;
    bool usePre = amp.coreMix > 0;
    if (useFull) {
        amp.fullCore.settleToRest(cancel);
        amp.fullSnap = amp.fullCore;
    }
    if (usePre) {
        amp.preCore.settleToRest(cancel);
        amp.preSnap = amp.preCore;
    }
    for (int k = 0; k < 6; ++k) {
        if (useFull) amp.refFull[k] = amp.fullCore.meter(k);
        if (usePre) amp.refPre[k] = amp.preCore.meter(k);
    }
}

// Both bodies: build, take the parameters, settle, publish. Whatever fails or
// is cancelled publishes nothing and leaves the builder idle again.
static void buildBody(Plugin* p, double sampleRate, int32_t key, bool resettle) {  // [builder]
    FtzScope ftz;
    try {
        std::unique_ptr<krt::Amp> amp = newAmp(sampleRate, key, &p->cancelBuild);
        if (amp) {
            double snap[NPARAM];
            p->snapshot(snap);
            p->applyTo(*amp, true);
            // Taking the parameters patched the maps in place.
            amp->fullCore.modalize();
            amp->preCore.modalize();
            settleInUse(*amp, &p->cancelBuild);
            if (!p->cancelBuild.load()) {
                auto rec = std::make_unique<AmpPair>();
                if (resettle) {
                    rec->amp[1] = std::move(amp);
                } else {
                    rec->amp[1] = std::make_unique<krt::Amp>(*amp);
                    rec->amp[0] = std::move(amp);
                }
                std::copy(snap, snap + NPARAM, rec->params);
                rec->cfg = key;
                // workerBusy stays set until the audio thread takes or refuses the record.
                delete (resettle ? p->resettled : p->rebuilt).exchange(rec.release());
                return;
            }
        }
    } catch (...) {
    }
    if (resettle) p->resettleAsked.store(false);
    p->workerBusy.store(false);
}

void rebuildBody(Plugin* p, double sampleRate, int32_t key) {  // [builder]
    buildBody(p, sampleRate, key, false);
}

void resettleBody(Plugin* p, double sampleRate, int32_t key) {  // [builder]
    buildBody(p, sampleRate, key, true);
}
