#include "response.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

#include "krt/amp.hpp"
#include "plugin/ampcache.hpp"
#include "plugin/paramtable.hpp"
#include "plugin/plugin.hpp"

namespace kplot {

std::vector<double> responseDb(const ParamSet& set, const std::vector<double>& hz, double rate) {
    // A bare record is enough for the mapping; nothing here runs its threads.
    Plugin p;
    for (int i = 0; i < NPARAM; ++i) p.params[i].store(PD[i].def);
    for (const auto& [id, v] : set) p.params[id].store(clampParam(id, v));

    // The factory caches the settled prototype, so settings of one supply share one settle.
    std::unique_ptr<krt::Amp> amp = newAmp(rate, p.cfgWant(), nullptr);
    krt::Core& core = amp->fullCore;
    krt::Setting s = p.target();
    s.supply = core.setting.supply;
    s.balOut = core.setting.balOut;
    core.apply(s);
    core.speaker = p.params[P_SPEAKER].load() > 0.5;

    std::vector<double> db(hz.size());
    for (size_t i = 0; i < hz.size(); ++i)
        db[i] = 20 * std::log10(std::max(std::abs(core.response(hz[i])), 1e-12));
    return db;
}

}  // namespace kplot
