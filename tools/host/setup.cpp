/*
 * Turns command-line options into a Setup and applies it to an Instance. takeOption only records
 * text; nothing is checked against the plug-in until configure, which loads the state, then the
 * preset, then the single parameter values, so that later steps override earlier ones. The first
 * failure stops the work and leaves its reason in error, though steps already applied stay
 * applied. The remaining functions request a channel layout and write the state back to a file.
 */
#include "tools/host/setup.hpp"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/host/files.hpp"
#include "tools/host/presets.hpp"

namespace khost {

namespace {

// A parameter named by its id or by its exact name (case-insensitively).
bool findParam(Instance& inst, const std::string& key, clap_param_info& info) {
    // The key counts as an id only if strtol consumes the whole of it: "12" is looked up as an id,
    // while "12 Band" stops at the space and is compared as a name.
    char* end = nullptr;
    long id = std::strtol(key.c_str(), &end, 10);
    const bool numeric = !key.empty() && *end == '\0';
    for (uint32_t i = 0; i < inst.paramCount(); ++i) {
        if (!inst.paramInfo(i, info)) continue;
        if (numeric ? static_cast<long>(info.id) == id : strcasecmp(info.name, key.c_str()) == 0) return true;
    }
    return false;
}

// The plug-in's own text-to-value reads anything; accept only what it can
// mean: a number, or one of a stepped parameter's value names.
bool valueOf(Instance& inst, const clap_param_info& info, const std::string& text, double& v, std::string& error) {
    const char* s = text.c_str();
    char* end = nullptr;
    // strtod only tells whether the text starts with a number, so "12 dB" passes; the value itself
    // comes from the plug-in's textValue below.
    std::strtod(s, &end);
    bool readable = end != s;
    if (!readable && (info.flags & CLAP_PARAM_IS_STEPPED)) {
        // Walks the steps from minimum to maximum, so a range of 0 to 2 asks for three names. The
        // text has to begin with one of them, case-sensitively, and may continue after it.
        for (double k = info.min_value; k <= info.max_value; k += 1) {
            auto name = inst.valueText(info.id, k);
            if (name && text.compare(0, name->size(), *name) == 0) readable = true;
        }
    }
    auto parsed = inst.textValue(info.id, s);
    if (!readable || !parsed) {
        error = "'" + text + "' is not a value of \"" + info.name + "\"";
        return false;
    }
    v = *parsed;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(v >= info.min_value && v <= info.max_value)) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%g is outside the range %g..%g of \"%s\"", v, info.min_value,
                      info.max_value, info.name);
        error = buf;
        return false;
    }
    return true;
}

}  // namespace

// A false result has two meanings: with error untouched the argument is not one of these options,
// with error set it is one but is malformed. The caller therefore needs error empty beforehand. On
// success i rests on the consumed value, so the caller's loop increment moves to the next option.
bool takeOption(int argc, char** argv, int& i, Setup& s, std::string& error) {
    const char* a = argv[i];
    std::string* target = nullptr;
    if (!std::strcmp(a, "--state"))
        target = &s.stateIn;
    else if (!std::strcmp(a, "--save-state"))
        target = &s.stateOut;
    else if (!std::strcmp(a, "--plugin"))
        target = &s.plugin;
    else if (!std::strcmp(a, "--preset"))
        target = &s.preset;
    else if (std::strcmp(a, "--set") != 0)
        return false;
    if (i + 1 >= argc) {
        error = std::string(a) + " needs a value";
        return false;
    }
    const char* v = argv[++i];
    if (target) {
        *target = v;
        return true;
    }
    // The split is at the first equals sign, so "A=b=c" gives name "A" and value "b=c". "=5" is
    // refused for its empty name, while "A=" passes with an empty value.
    const char* eq = std::strchr(v, '=');
    if (!eq || eq == v) {
        error = std::string("--set takes NAME=VALUE, not '") + v + "'";
        return false;
    }
    s.sets.emplace_back(std::string(v, eq), std::string(eq + 1));
    return true;
}

bool loadPresetNamed(Instance& inst, const std::string& name, std::string& error) {
    Crawl c;
    FoundPreset p;
    if (!crawlPresets(inst.module(), c, error) || !findPreset(c, name, p, error)) return false;
    // Reports accumulate over the instance's life. Counting them before the load keeps an old
    // failure message from being attached to this one.
    size_t before = inst.presetReports().size();
    bool ok = inst.loadPreset(p.kind, p.location, p.loadKey);
    auto reports = inst.presetReports();
    if (ok) return true;
    error = "the plug-in could not load the preset '" + name + "'";
    if (reports.size() > before && !reports.back().loaded) error += ": " + reports.back().message;
    return false;
}

bool configure(Instance& inst, const Setup& s, std::string& error) {
    if (!s.stateIn.empty()) {
        std::string text;
        if (!readText(s.stateIn, text, error)) return false;
        if (!inst.loadState(text)) {
            error = "the plug-in refused the state in " + s.stateIn;
            return false;
        }
    }
    if (!s.preset.empty() && !loadPresetNamed(inst, s.preset, error)) return false;
    // Values are gathered first and sent in one flush, so a bad name or value in a later entry
    // means none of them reach the plug-in.
    EventList events;
    for (const auto& [key, text] : s.sets) {
        clap_param_info info{};
        if (!findParam(inst, key, info)) {
            error = "no parameter named '" + key + "' (see krt-render --list-params)";
            return false;
        }
        double v = 0;
        if (!valueOf(inst, info, text, v, error)) return false;
        events.value(info.id, v);
    }
    // Values set before activation reach the plug-in through flush, so that
    // the configuration they select is the one activation builds.
    if (events.size()) inst.flush(&events, nullptr);
    return true;
}

// Requests the same count on input port 0 (k = 0) and output port 0 (k = 1) in a single call: 1
// asks for mono on both, 2 for stereo.
bool configureChannels(Instance& inst, uint32_t channels) {
    std::vector<clap_audio_port_configuration_request> req(2);
    for (int k = 0; k < 2; ++k) {
        req[k].is_input = k == 0;
        req[k].port_index = 0;
        req[k].channel_count = channels;
        req[k].port_type = channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
        req[k].port_details = nullptr;
    }
    return inst.configure(req);
}

// The file is written only once the plug-in has delivered its state, so a refusal leaves an
// existing file as it was.
bool saveStateTo(Instance& inst, const std::string& path, std::string& error) {
    std::string text;
    if (!inst.saveState(text)) {
        error = "the plug-in could not save its state";
        return false;
    }
    return writeText(path, text, error);
}

}  // namespace khost
