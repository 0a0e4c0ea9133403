#include "plugin/state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plugin/clocale.hpp"
#include "plugin/handoff.hpp"
#include "plugin/params.hpp"
#include "plugin/threads.hpp"

const clap_plugin_state EXT_STATE = {st_save, st_load};

// Id under which the input-reference peak is saved.
static constexpr int PEAK_ID = 999;
// Longest state text accepted; a real one is a few hundred bytes.
static constexpr size_t MAX_STATE = 65536;

std::string stateText(const Plugin* p) {  // [main]
    CLocale c;
    char buf[1024];
    size_t n = 0;
    auto line = [&](int id, double v) {
        int w = std::snprintf(buf + n, sizeof buf - n, "%d=%.17g\n", id, v);
        if (w > 0) n += std::min(size_t(w), sizeof buf - 1 - n);
    };
    for (int i = 0; i < NPARAM; ++i) line(i, p->params[i].load());
    line(PEAK_ID, p->inPeak.load());
    return std::string(buf, n);
}

bool st_save(const clap_plugin* plugin, const clap_ostream* stream) {  // [main]
    KRT_ON_MAIN(self(plugin));
    if (!stream || !stream->write) return false;
    std::string text = stateText(self(plugin));
    size_t done = 0;
    while (done < text.size()) {
        int64_t w = stream->write(stream, text.data() + done, text.size() - done);
        if (w <= 0) return false;
        // A stream claiming more than it was given has misbehaved; never step past the text.
        if (uint64_t(w) > text.size() - done) return false;
        done += size_t(w);
    }
    return true;
}

void loadText(Plugin* p, const std::string& text) {  // [main]
    CLocale c;
    bool seen[NPARAM] = {};
    p->inPeak.store(0);
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        line[eq] = '\0';  // the key is read up to the '=' only
        long key = std::strtol(line.c_str(), nullptr, 10);
        double v = std::strtod(line.c_str() + eq + 1, nullptr);
        if (key == PEAK_ID) {
            p->inPeak.store(std::isfinite(v) && v > 0 ? std::min(v, 1000.0) : 0.0);
        } else if (key >= 0 && key < NPARAM && std::isfinite(v)) {
            p->params[key].exchange(clampParam(int(key), v));
            seen[key] = true;
        }
    }
    for (int i = 0; i < NPARAM; ++i)
        if (!seen[i]) p->params[i].exchange(i == P_MISMATCH ? 0.0 : PD[i].def);
    // A state without an input-reference line predates the automatic reference.
    if (!seen[P_INPUT_REF]) p->params[P_INPUT_REF].exchange(1.0);
    p->dirty.exchange(true);
}

bool st_load(const clap_plugin* plugin, const clap_istream* stream) {  // [main]
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    if (!stream || !stream->read) return false;
    std::string text;
    char piece[256];
    for (;;) {
        int64_t r = stream->read(stream, piece, sizeof piece);
        if (r == 0) break;
        // A failed read leaves a truncated text, and loading that would quietly
        // reset every missing parameter; keep the current values instead.
        if (r < 0) return false;
        // A stream claiming more than it was asked for has failed as surely as one returning -1.
        if (uint64_t(r) > sizeof piece) return false;
        text.append(piece, size_t(r));
        if (text.size() > MAX_STATE) return false;
    }
    // st_save never writes nothing, so an empty stream is a failed or truncated
    // read; loading it would reset every parameter and report success.
    if (text.empty()) return false;
    loadText(p, text);
    if (p->active.load() && p->cfgWant() != p->cfgCur.load() && !p->callbackAsked.exchange(true) && p->host &&
        p->host->request_callback)
        p->host->request_callback(p->host);
    return true;
}
