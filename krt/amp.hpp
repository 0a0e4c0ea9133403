// One channel of the amplifier as the plug-in runs it: the full network and
// the preamp-only network with their settled snapshots, knob glide, output
// scaling, the optional speaker filter, meters and the divergence guard.
#pragma once

#include <atomic>
#include <vector>

#include "krt/core.hpp"
#include "krt/parts.hpp"
#include "krt/setting.hpp"
#include "spkv/filter.hpp"

namespace krt {

// The estimated 8x10 sealed cabinet the amplifier's speaker filter is designed from.
spkv::Params cabinetParams();

// [audio] Steps a core's runner once and gives its first output, the one
// that plays; the others are for tools that read the whole network.
double stepCore(Core& c, double x);

struct Amp {
    double sampleRate = 48000;
    int oversampling = 1;
    int configKey = 0;
    Core fullCore;
    Parts parts;
    Setting target;
    bool ready = false;
    int rampCount = 0;
    double inputLevel = 0.1;  // instrument peak volts of a full-scale sample
    bool powered = true;
    double poweredGain = 1;
    double refFull[6] = {-1, -1, -1, -1, -1, -1};
    double refPre[6] = {-1, -1, -1, -1, -1, -1};
    double meterAcc[6] = {};
    double outPeakV = 0;
    int firLen = 0;
    std::vector<double> fir;
    std::vector<double> poly;
    std::vector<double> upRing;
    std::vector<double> downRing;
    int upPos = 0;
    int downPos = 0;
    Core fullSnap;
    int holdOff = 0;
    bool preampTap = false;
    bool speaker = false;
    double coreMix = 0;  // 0 full amplifier plays, 1 preamp tap plays
    double speakerMix = 0;
    Core preCore;
    Core preSnap;
    spkv::Filter filter;

    // [builder] Builds and settles both networks; the cancel flag only shortens the settles.
    void init(double rate, int os, const Parts& p, const Setting& s, const std::atomic<bool>* cancel);
    // [audio] Processes count samples in place.
    void process(float* samples, int count);
    // [audio] One sample at the core rate: volts in, full scale = 1 out.
    double run1(double x);
    // [audio] The two channels of a stereo pair, count samples of each in
    // place, each exactly as its own process would compute them: while both
    // play a network (the full amplifier or the preamp tap) from the same
    // maps, one paired step of their cores (dk::stepPair) serves both.
    static void processPair(Amp& l, Amp& r, float* a, float* b, int count);

private:
    // Counted in samples at the core rate: oversampled, the knobs move in
    // steps that many times finer, as they would with the host at that rate,
    // instead of modulating the sound at a 64th of the host's rate. Whether
    // a core was retuned.
    bool glideTick() {
        if (rampCount + 1 > 63) {
            rampCount = 0;
            return glideStep();
        }
        ++rampCount;
        return false;
    }
    bool glideStep();
    void restart();
    void setupOversampling();
    double runOversampled(double x);
    // The parts of process and run1 around the cores' steps, in their order:
    // the input sample in volts; the crossfades, whether they put a core
    // back to its snapshot; the mix and the filter, given the outputs of the
    // cores that play (F of the full core, P of the preamp one, 0 for one
    // that does not); the output sample, and whether the divergence guard
    // restarted the cores.
    double inputOf(float s) const;
    bool beginRun();
    double endRun(double F, double P);
    float outputOf(double t, bool& restarted);
    // The oversampling filters: the host sample x into the up ring, the
    // core-rate input of phase r, and the core's output y of phase r into
    // the down ring (the host-rate output out on the last but one).
    void upPush(double x);
    double upIn(int r) const;
    void downPush(double y, int r, double& out);
};

}  // namespace krt
