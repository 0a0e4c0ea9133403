#include "krt/solve.hpp"

namespace krt {

dk::Options solveOptions(bool preampOnly, double rate) {
    dk::Options o;
    o.lu = true;
    o.jointLS = true;
    o.ratio = 0.1;
    o.chordWithin = 1.0;
    o.chainFinish = true;
    o.carry = true;
    o.curvedStart = true;
    // Clipped hard, the waveform turns sharp corners the extrapolated start
    // overshoots: guard the start, hold it or predict it from the linear
    // part, limit the clamp diodes' and the 6550 plates' steps and let the
    // rescue take longer strides. With the plates limited, a fixed step
    // limit only slows Newton down: the output transformer swings them by
    // kilovolts a sample, which the full step follows.
    o.limit = true;
    o.guard = 1.0;
    o.pickStart = true;
    o.linearStart = true;
    o.stepMax = 1000;
    o.rescueStep = 45;
    o.rescueEnd = true;
    o.reduce = true;
    o.luMin = 6;  // the preamp's group keeps its factors too
    // The preamp's stages have most of the amplifier's gain after them, so
    // their linear finish must be finer than the power stage's, which stays
    // under the clamp diodes' junction limiting (two thermal voltages, 98 mV).
    // For the same reason the preamp's residual sets the output's error at
    // rest: 3 uV there and 30 uV on the power stage leave less of it than
    // 10 uV on both, and spare the power stage's costly updates. The preamp
    // alone has no such gain after it. Core::apply widens the finish at the
    // power tubes' plates (finishAt), which it knows the ports of.
    if (preampOnly) {
        o.finish = {0.003, 0.003, 0.003, 0.09};
    } else {
        o.finish = {0.003, 0.09};
        // Per group, its tolerance over tol. The preamp's 3 uV holds the
        // output's error at rest. Above 48 kHz the start misses the signal by
        // so little that what a preamp solve leaves within 3 uV, carried by
        // the gain after it, costs the power stage millivolts and updates,
        // so the preamp settles to 0.3 uV there. The power stage's start
        // residual is a few times its tolerance whatever that is: at rest
        // its first chord step leaves about a hundredth of 1 to 3 mV, and
        // 100 uV ends two in three of its solves after one update, where
        // 30 uV ended fewer than half.
        const bool high = rate > 72000;
        o.tolScale = {high ? 0.03 : 0.3, 10.0};
        // The preamp's residual that the second sweep finds is the power
        // stage's move arriving through feedback and supply. Settled only to
        // the power stage's own tolerance, the output's error stays within
        // 0.1 dB of where it was at every rate and drive, and the preamp is
        // spared most of its second solves when driven.
        o.recheckTol = o.tol * o.tolScale[1];
    }
    return o;
}

}  // namespace krt
