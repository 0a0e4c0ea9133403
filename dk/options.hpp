// How a runner solves a sample: tolerances, step limits, which linear solve
// serves the Newton updates, and the starts and finishes that spare updates.
// A plain value, apart from the runner's state: a caller picks a preset (the
// amplifier's lives with the amplifier) and changes a field only to study it.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace dk {

struct Options {
    int maxIter = 12;
    int jointTries = 4;
    int sweeps = 6;
    double tol = 1e-5;  // volts
    // Per group (missing or 0: 1), its tolerance as a multiple of tol: a
    // stage with much of the amplifier's gain after it needs a finer one
    // than the output stage. The joint solves and the rescue keep tol.
    std::vector<double> tolScale;
    double stepMax = 30.0;  // volts per Newton update
    // Outside joint solves, a group's step limit grows by this factor after
    // every limited update whose residual fell by at least half of what the
    // linear model promised, and returns to stepMax when the residual rises:
    // an output transformer's swing of hundreds of volts a sample is nearly
    // linear, and a fixed limit crawls there (1: a fixed limit).
    double stepGrow = 1.0;
    // The most a grown step limit reaches, in volts: a step limit grown
    // without bound lets the rare sample whose model fails late wander off.
    double stepGrowMax = std::numeric_limits<double>::infinity();
    // Junction limiting of predictions and Newton updates, where the devices
    // have a limiter.
    bool limit = true;
    bool dense = true;
    // Run the history in the system's modal coordinates where it has them
    // (Sys::modalize): the same recursion with a diagonal in place of Zbb.
    bool modal = true;
    // Groups of at least luMin ports keep their factors across updates
    // (luAlways: every group, the joint one outside line searches too).
    bool lu = false;
    int luMin = 8;
    bool luAlways = false;
    bool jointLS = false;  // the joint solves search along the step
    double ratio = 0.25;   // contraction a reused factorisation must keep up
    // A stored factorisation is reused only while the residual is within
    // this many volts: farther out the devices' slopes change from update to
    // update, and a chord step from stale factors costs more updates than
    // the factorisation it saves.
    double chordWithin = std::numeric_limits<double>::infinity();
    // In the first sweep a group whose predicted residual exceeds guard volts
    // also tries the previous solution and starts from the better one: the
    // extrapolation overshoots every sharp corner of a clipped waveform
    // (0: never).
    double guard = 0;
    // Per group, chosen in hindsight at the end of each sample: the next
    // sample starts the group from this sample's solution instead of the
    // extrapolation, and without the guard's second try, when this sample's
    // start residual exceeded guard and the solution came out nearer the
    // previous one than the extrapolation. Clipped hard, a waveform's flat
    // tops and sharp corners keep the held voltage the better start.
    bool pickStart = false;
    // Per group with stored factors, chosen in hindsight too: after a sample
    // whose start residual exceeded guard, and for as long as it lands nearer
    // the solution than the extrapolation, the next sample starts the group
    // from the linear prediction: the last solution moved by the step of the
    // group's last factors against this sample's p and the last currents.
    // Clipped hard, an output stage's linear part (the transformer ringing as
    // a tube cuts off) swings its ports by hundreds of volts a sample, which
    // no extrapolation follows and the devices' tangents carry.
    bool linearStart = false;
    // Stored-LU slots factorise only the rows of the Newton matrix whose
    // device currents respond to their voltages (a grid in cut-off does
    // not), through I - Z J = I - Z_R J_R and the Woodbury identity: an
    // m x m system for the m responsive ports instead of the slot's n
    // (kept as its inverse where the processor has eight lanes).
    bool reduce = false;
    // Per group, in volts (missing or 0: off): a Newton update of the sweeps
    // whose every port moves less than this is the group's last, and the
    // currents take their linear change J d instead of a new evaluation of
    // the devices. What that leaves is second order in the step, as what the
    // update after it would have corrected is; the group's residual is then
    // zero to rounding, so the sweep's next check passes it.
    std::vector<double> finish;
    // Per port, in volts (missing or 0: its group's): a wider finish for a
    // port whose device is nearly linear in it over larger steps. It widens
    // only a finish its group has.
    std::vector<double> finishAt;
    // In volts (0: off): from the second sweep on, every group but the last
    // passes within this or its own tolerance, whichever is wider. What a
    // later sweep finds in an earlier group's residual is the later groups'
    // currents arriving through the coupling, not a miss of its own solve.
    double recheckTol = 0.0;
    double rescueStep = 10.0;  // stepMax of the rescue phase
    // A rescue counts as converged when it ends within tol, not only when a
    // further call starts there.
    bool rescueEnd = false;
    // A solve that starts on stored factors of the very Jacobian its group
    // was last evaluated at finishes on them too, while the step stays within
    // the finish's reach of that evaluation: it is the linear model the
    // group's last finish used, so a later sweep's small correction needs no
    // new evaluation and factorisation.
    bool chainFinish = false;
    // Stored factors survive into the next sample, and a chord step on
    // factors of an earlier Jacobian finishes like a Newton step while it
    // stays within the finish: the currents take J d, and the loop goes on
    // from the residual that leaves, which is the chord's error alone, for as
    // long as it contracts by ratio. At rest the Jacobian moves little from
    // one sample to the next, so a few such linear updates replace the
    // factorisation every sample would otherwise start with.
    bool carry = false;
    // The start extrapolates the last three solutions by a parabola instead
    // of the last two by a line: on a bass note at 48 kHz that leaves a few
    // percent of the line's miss, so fewer chord steps reach the tolerance.
    bool curvedStart = false;
};

// The options of a tightly converged solve of the same network, the
// yardstick that faster settings are measured against: o's linear solves,
// limiting and guard, with a tight tolerance, many long updates and neither
// picked starts nor finishes.
Options converged(Options o);

// The solver o as it was before junction limiting, the guarded start, the
// longer rescue steps, the reduced factorisations, the linear finish and its
// chaining, the growing step limit, the picked and predicted starts, the
// confined reuse of stored factors and the groups' own tolerances, so that
// engine refactorings can still be proven bit-identical on it.
Options legacy(Options o);

}  // namespace dk
