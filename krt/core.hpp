// One amplifier network compiled at one sample rate, with its running state.
// A plain value: copying a core copies the whole circuit state, which is how
// settled snapshots are kept and how the editor's plot takes private copies.
#pragma once

#include <atomic>
#include <complex>
#include <string>
#include <vector>

#include "dk/compiler.hpp"
#include "dk/net.hpp"
#include "dk/runner.hpp"
#include "krt/build.hpp"
#include "krt/parts.hpp"
#include "krt/setting.hpp"
#include "spkv/filter.hpp"

namespace krt {

// System inputs of the amplifier network (see the source table in build.hpp).
constexpr int NIN = 7;

struct Core {
    Core() = default;
    // A copy reserves the sparse maps' storage for as many entries as they
    // could hold, which a member-wise copy would trim to the entries in use:
    // flipping a switch on the audio thread may add a few.
    Core(const Core& o) {
        *this = o;
        compiler.prepare(runner.sys);
    }
    Core(Core&&) = default;
    Core& operator=(const Core&) = default;
    Core& operator=(Core&&) = default;

    double fs = 48000;
    Parts parts;
    Setting setting;
    dk::Net net;
    dk::Runner runner;
    Built built;  // port indices of the last build; its net and devs live in net and runner
    const std::vector<std::string>* extraOuts = nullptr;
    double mainsPhase = 0;  // 0 <= phase < 1
    dk::Compiler compiler;
    double tapGain = 1;  // PO to speaker-tap scale of the preamp-only response
    bool speaker = false;
    spkv::Filter filter;
    // What a knob or value-only switch moves in the last build, ascending
    // (empty before the first), and the extra outputs that build had.
    std::vector<int> tunedRs;
    const std::vector<std::string>* builtOuts = nullptr;
    // The networks of every position of the topology switches (ultra-low,
    // -15 dB jack, 2 ohm tap), indexed by topoKey and prepared by a rebuild,
    // so that flipping one on the audio thread exchanges storage instead of
    // allocating. The lists of the position in use live in net and compiler.
    struct Variant {
        bool ok = false;
        int shape = 0;                // the first position building the same network; only its slot holds lists
        std::vector<dk::Net::R2> rs;  // resistors, values but the tuned ones as built
        std::vector<dk::Net::R2> lastRs;  // storage for the compiler's copy of them
        std::vector<dk::Net::Out> outs;
        Tuned tuned;
        std::vector<int> tunedRs;
    };
    std::vector<Variant> variants;

    // [builder] Builds, compiles and seeds the network at its operating-point estimate.
    void init(double sampleRate, const Parts& p, const Setting& s);
    // [any] Rebuilds the netlist for s; knob-only changes compile incrementally.
    // A change within the topology of the last build (knobs, mismatch,
    // midrange selector, ultra-high, taper) patches the network in place and
    // allocates nothing.
    void apply(const Setting& s);
    // [any] The in-place part of apply; false when s needs a rebuild.
    bool retune(const Setting& s);
    // [any] Builds the variants for the current setting.
    void prepareVariants();
    // [builder] Runs silence through the network; the cancel flag is polled every 2048 steps.
    void settle(double seconds, const std::atomic<bool>* cancel);
    // [builder] Puts the network at its operating point without waiting for
    // it: the DC solution, and with the rectified mains the periodic state
    // reached from it, found at no more than 48 kHz and carried to fs. False
    // when cancelled or not fully converged (the state is then the best reached).
    bool settleToRest(const std::atomic<bool>* cancel);
    // [builder] The modal coordinates of the maps in use, which a patch in
    // place (a knob's retune) leaves behind; the state carries over.
    void modalize();
    // [audio] The same taken from another core's maps, where that core's are
    // these bit for bit (compiled to the same setting from the same full
    // inversion); allocates nothing after a copy or prepare.
    void takeModal(const Core& from);
    // [any] Small-signal transfer from the instrument input to the played output at f Hz.
    std::complex<double> response(double f) const;

    // Fills the NIN system inputs for the audio input x (volts); advances the
    // mains phase in schematic-supply mode.
    void inputs(double x, double* u);
    // The same without advancing the mains phase (DC solutions).
    void inputsHeld(double x, double* u) const;
    // Seeds capacitor histories and port voltages from node voltages V (nn + 1 entries).
    void seed(const std::vector<double>& V);
    // Port voltage of meter point k (0..5): V1B, V1A, V2B, amp input, 6550 A, 6550 B.
    double meter(int k) const;
};

// Index of the topology switches' positions in Core::variants (0..7).
int topoKey(const Setting& s);

// Node voltages of net taken by name from another network's voltages; nodes
// the source lacks are 0.
std::vector<double> mapByName(const dk::Net& to, const dk::Net& from, const std::vector<double>& vFrom);

}  // namespace krt
