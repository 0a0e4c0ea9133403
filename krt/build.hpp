// The amplifier's network as code: the schematic turned into a dk::Net and its
// nonlinear devices for one Parts and one Setting.
//
// System inputs (the `in` of each source):
//   0 in             instrument voltage
//   1 B1 / hvr       plate supply, or rectified high-voltage winding (schematic supply)
//   2 B380 / scrr    screen supply, or rectified screen winding
//   3 NEG / negr     negative supply, or rectified bias winding
//   4 bwA, bwB       bias voltage (simple supply only)
//   5 -              carried, read by no source
//   6 Bp             preamp supply (simple supply, or any preamp-only network)
// Outputs against ground: the load tap (s2 with tap2 = 1, else s4), B1, SCR,
// PO, gA, gB, then the extra names; a preamp-only network has six times PO.
//
// Builds that agree in supply, balOut, preampOnly, tap2, ultraLo and jack15
// have identical topology and differ only in element values, which lets the
// compiler update incrementally.
#pragma once

#include <string>
#include <vector>

#include "dk/net.hpp"
#include "krt/parts.hpp"
#include "krt/setting.hpp"

namespace krt {

// Where the parts a setting moves without changing the topology sit in a
// built network: the knobs' pots (two resistors each), the midrange
// selector's five resistors to ground, the ultra-high cathode resistor and
// the two 6550 groups.
struct Tuned {
    int pot[5] = {};  // first resistor of the gain, bass, treble, mid and master pots
    int sel = 0;      // first selector resistor
    int ultraHi = 0;
    int tubes[2] = {-1, -1};  // device indices of the 6550 groups A and B, -1 when absent
};

struct Built {
    dk::Net net;
    std::vector<dk::Dev> devs;  // creation order
    std::vector<int> stage;     // per device: 0 V1B, 1 V1A, 2 V2B, 3 everything later
    // First ports (grid to cathode) of the metered and named tubes.
    int pV1B = 0;
    int pV1A = 0;
    int pV2B = 0;
    int pV2A = 0;
    int pAmpV1A = 0;  // preamp-only: pV2A
    int pPI = 0;      // preamp-only: 0
    int p6550A = 0;   // preamp-only: pV2A
    int p6550B = 0;   // preamp-only: pV2A
    Tuned tuned;
};

// extraOuts: node names appended as outputs (null for none).
Built build(const Parts& parts, const Setting& setting, const std::vector<std::string>* extraOuts = nullptr);

// Writes the values setting gives the tuned parts into a network and its
// devices built for the same topology, exactly as build would compute them.
void retune(const Parts& parts, const Setting& setting, const Tuned& at, dk::Net& net, std::vector<dk::Dev>& devs);

// The resistors retune writes, ascending.
std::vector<int> tunedResistors(const Tuned& at);

}  // namespace krt
