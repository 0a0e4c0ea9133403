/*
 * Loads a preset into an instance at the host's request and reports the outcome back. The location
 * kind selects a factory key or a file path, the preset is read into a local object, and only a
 * complete one reaches preset::apply.
 */
#include "plugin/presetload.hpp"

#include <cerrno>
#include <cstring>

#include "plugin/presets.hpp"
#include "plugin/threads.hpp"

const clap_plugin_preset_load EXT_PRESET_LOAD = {pre_load};

// Tries the current extension id, then the compatibility one. The result may be null, so the
// caller tests it as well as each callback.
static const clap_host_preset_load* hostPresetLoad(const Plugin* p) {  // [main]
    if (!p->host || !p->host->get_extension) return nullptr;
    auto* h = static_cast<const clap_host_preset_load*>(p->host->get_extension(p->host, CLAP_EXT_PRESET_LOAD));
    if (!h)
        h = static_cast<const clap_host_preset_load*>(
            p->host->get_extension(p->host, CLAP_EXT_PRESET_LOAD_COMPAT));
    return h;
}

bool pre_load(const clap_plugin* plugin, uint32_t kind, const char* location, const char* load_key) {  // [main]
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    preset::Preset pr;
    std::string error, key;
    int32_t osError = 0;
    bool ok = false;
    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
        key = load_key ? load_key : "";
        ok = preset::loadKey(key, pr, error);
    } else if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location) {
        key = location;
        // Cleared first, so that an error number left by an earlier call is not reported for this
        // file.
        errno = 0;
        ok = preset::loadFile(key, pr, error);
        if (!ok) osError = errno;
    } else {
        error = "no such preset location";
    }
    const clap_host_preset_load* h = hostPresetLoad(p);
    if (!ok) {
        // Nothing was touched: the tone stays as it was.
        if (h && h->on_error) h->on_error(p->host, kind, location, load_key, osError, error.c_str());
        return false;
    }
    preset::apply(p, pr, key);
    if (h && h->loaded) h->loaded(p->host, kind, location, load_key);
    return true;
}
