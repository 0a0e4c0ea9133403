// The two channels of a stereo pair stepped together. Each channel runs its
// own amplifier, as Amp::process would (the same glides, crossfades, guard
// and filters, in the same order); only where both step their full cores at
// the same rate from the same maps do the cores take one paired step. The
// maps are compared whenever either channel may have changed them: at the
// start of a block, after a glide retunes, a crossfade puts a core back to
// its snapshot or the guard restarts.
#include <algorithm>

#include "dk/pair.hpp"
#include "krt/amp.hpp"
#include "krt/tube.hpp"

namespace krt {

namespace {

// Both full cores one sample, each as stepCore steps it.
void stepCores(Core& l, Core& r, double xl, double xr, double& yl, double& yr) {
    double ul[NIN], ur[NIN];
    l.inputs(xl, ul);
    r.inputs(xr, ur);
    // The maps are the same, so are the output counts; stepCore's limit.
    double ol[64], orr[64];
    dk::stepPair(l.runner, r.runner, ul, ur, ol, orr, devBatchPair);
    yl = ol[0];
    yr = orr[0];
}

}  // namespace

void Amp::processPair(Amp& l, Amp& r, float* a, float* b, int count) {
    const int M = l.oversampling;
    if (!l.ready || !r.ready || r.oversampling != M || l.fullCore.net.outs.size() > 64 ||
        r.fullCore.net.outs.size() > 64) {
        l.process(a, count);
        r.process(b, count);
        return;
    }
    auto same = [&] { return dk::sameMaps(l.fullCore.runner.sys, r.fullCore.runner.sys); };
    bool paired = same();
    // One core-rate sample of both: run1 of each after its glide tick.
    auto run = [&](double xl, double xr, double& tl, double& tr) {
        // Both tick and both begin, whatever the other did.
        const bool glided = l.glideTick() | r.glideTick();
        const bool swapped = l.beginRun() | r.beginRun();
        if (glided || swapped) paired = same();
        double Fl = 0, Fr = 0;
        const bool fl = l.coreMix < 1, fr = r.coreMix < 1;
        if (fl && fr && paired) {
            stepCores(l.fullCore, r.fullCore, xl, xr, Fl, Fr);
        } else {
            double u[NIN], out[64];
            if (fl) {
                l.fullCore.inputs(xl, u);
                l.fullCore.runner.step(u, out);
                Fl = out[0];
            }
            if (fr) {
                r.fullCore.inputs(xr, u);
                r.fullCore.runner.step(u, out);
                Fr = out[0];
            }
        }
        tl = l.endRun(xl, Fl);
        tr = r.endRun(xr, Fr);
    };
    for (int n = 0; n < count; ++n) {
        const double xl = l.inputOf(a[n]), xr = r.inputOf(b[n]);
        double tl = 0, tr = 0;
        if (M == 1) {
            run(xl, xr, tl, tr);
        } else {
            l.upPush(xl);
            r.upPush(xr);
            for (int k = 0; k < M; ++k) {
                double yl, yr;
                run(M * l.upIn(k), M * r.upIn(k), yl, yr);
                l.downPush(yl, k, tl);
                r.downPush(yr, k, tr);
            }
        }
        bool restarted = false;
        a[n] = l.outputOf(tl, restarted);
        b[n] = r.outputOf(tr, restarted);
        if (restarted) paired = same();
    }
}

}  // namespace krt
