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
        // Above 48 kHz the extrapolated start misses the signal by eight
        // times less per doubling of the rate, and what is left of a
        // stage's start residual at rest is what the solves left within
        // their tolerances, carried on by the extrapolation. A preamp sample
        // that ends within 3 uV without an update leaves an error that the
        // gain after it turns into millivolts at the power stage, and into
        // its costly updates and fresh factors: finer there, the preamp
        // takes an update nearly every sample and the power stage a third
        // fewer. The power stage's own leftover then sets its start
        // residual, a few times its tolerance whatever that is: 100 uV there
        // spares more of its updates and stays under the output's error.
        // So it does at 48 kHz: at rest the first chord step on carried
        // factors leaves about a hundredth of the power stage's start
        // residual of 1 to 3 mV, so 100 uV ends two in three of its solves
        // after at most one update where 30 uV ended fewer than half, and
        // the output's error at rest stays where the preamp's 3 uV sets it.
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
