// Shared steps of the netlist builder (preamplifier and power amplifier).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "krt/build.hpp"

namespace krt::kit {

// Adds ports (g, k) and (p, k), the device and the grid–plate Miller
// capacitance; returns the first port.
int triode(Built& b, uint32_t kind, const std::string& g, const std::string& p, const std::string& k);

// A pot a–w–b of total ohms at wiper position pos, as two resistors; returns
// the index of the first.
int pot(dk::Net& net, const std::string& a, const std::string& w, const std::string& b, double ohms, double pos);

// Device multiplier of 6550 group side (0 A, 1 B).
double tubeMult(const Setting& s, int side);

// Gives every device created since the last call the stage number.
void stage(Built& b, int n);

void extraOutputs(Built& b, const std::vector<std::string>* extraOuts);

// Step 28: the power amplifier, output transformer, load, supply and outputs,
// continuing from the preamp output PO. pre2 feeds the power-amp input triode
// and the phase inverter.
void buildPower(Built& b, const Parts& p, const Setting& s, const std::string& pre2,
                const std::vector<std::string>* extraOuts);

}  // namespace krt::kit
