/*
 * Builds the netlist by appending elements to lists, turning terminal names into node numbers
 * first, so elements that share a name meet at one node.
 */
#include "dk/net.hpp"

namespace dk {

int Net::node(const std::string& name) {
    if (name == "0") return 0;
    auto it = nodes.find(name);
    if (it != nodes.end()) return it->second;
    // Counting up before storing gives the first new name 1 and the next 2, which leaves 0 to
    // ground.
    ++nn;
    nodes.emplace(name, nn);
    return nn;
}

void Net::r(const std::string& a, const std::string& b, double ohms) {
    int na = node(a);
    int nb = node(b);
    // std::max(0.001, NaN) returns 0.001; the clamp must let NaN through.
    double v = ohms < 0.001 ? 0.001 : ohms;
    rs.push_back({na, nb, v});
}

void Net::c(const std::string& a, const std::string& b, double farads) {
    int na = node(a);
    int nb = node(b);
    cs.push_back({na, nb, farads});
}

void Net::src(const std::string& n, double ohms, int in) { srcs.push_back({node(n), ohms, in}); }

int Net::port(const std::string& a, const std::string& b) {
    int na = node(a);
    int nb = node(b);
    ports.push_back({na, nb});
    // The first call returns 0, the second 1; appending leaves earlier indices valid.
    return static_cast<int>(ports.size()) - 1;
}

void Net::out(const std::string& a, const std::string& b) {
    int na = node(a);
    int nb = node(b);
    outs.push_back({na, nb});
}

void Net::coupled(const std::vector<std::pair<std::string, std::string>>& windings, const Mat& L) {
    Cpl cp;
    cp.w.reserve(windings.size());
    for (const auto& [a, b] : windings) {
        // Separate statements number a before b; as arguments of one call, their evaluation order
        // would be unspecified.
        int na = node(a);
        int nb = node(b);
        cp.w.emplace_back(na, nb);
    }
    cp.L = L;
    cpls.push_back(std::move(cp));
}

}  // namespace dk
