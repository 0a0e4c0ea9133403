// The amplifier's small-signal response at a parameter setting, as the
// editor's plot computes it: the plug-in's own mapping from parameters to a
// setting, applied to a copy of the settled amplifier.
#pragma once

#include <utility>
#include <vector>

namespace kplot {

// Parameter ids and values that differ from the defaults.
using ParamSet = std::vector<std::pair<int, double>>;

// 20 log10 |H(f)| (output volts per instrument volt) at each frequency.
std::vector<double> responseDb(const ParamSet& set, const std::vector<double>& hz, double rate);

}  // namespace kplot
