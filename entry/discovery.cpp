/*
 * Answers a host that is indexing presets. pd_create hands out a provider table whose
 * provider_data leads back to the Provider holding it, and pv_init and pv_destroy reach their
 * state through that pointer. pv_init declares one file type and two locations, the presets built
 * into the plug-in and the player's folder. pv_metadata then reports what a location holds through
 * the host's receiver: a begin_preset for each preset, followed by its details from describe.
 * Failures go back as false or null, with an error text where the receiver takes one.
 */
#include "entry/discovery.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "entry/entry.hpp"
#include "plugin/presets.hpp"

const clap_preset_discovery_factory DISCOVERY = {pd_count, pd_desc, pd_create};

const clap_preset_discovery_provider_descriptor PROVIDER_DESC = {
    CLAP_VERSION,
    "com.ohmhaus.krt-cl.presets",
    "Valvora KRT-CL presets",
    "Ohmhaus",
};

namespace {

// One provider per create; the host owns it until destroy.
struct Provider {
    // The host gets the address of this member, so the Provider must not move or be copied
    // elsewhere while the host holds it.
    clap_preset_discovery_provider c{};
    // Borrowed from the host: pv_init uses it and nothing here frees it.
    const clap_preset_discovery_indexer* indexer = nullptr;
    std::string userDir;  // kept alive for the host, which may hold the location's pointer
};

Provider* of(const clap_preset_discovery_provider* p) { return static_cast<Provider*>(p->provider_data); }

bool pv_init(const clap_preset_discovery_provider* provider) {  // [any]
    Provider* pv = of(provider);
    const clap_preset_discovery_indexer* ix = pv->indexer;
    // Both calls are made below, so a host lacking either gets a failed init instead of a call
    // through null.
    if (!ix || !ix->declare_filetype || !ix->declare_location) return false;
    const clap_preset_discovery_filetype type = {"Valvora KRT-CL preset", "A bass amplifier tone",
                                                 preset::FILE_EXT};
    if (!ix->declare_filetype(ix, &type)) return false;
    // Built-in presets have no path, hence the null location. pv_metadata ignores the location for
    // this kind too and tells the presets apart by load key.
    const clap_preset_discovery_location built = {CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Factory presets",
                                                  CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
    if (!ix->declare_location(ix, &built)) return false;
    // Declared even before the player has saved anything, so that a host
    // watching it sees the first preset arrive.
    const clap_preset_discovery_location user = {CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, "Your presets",
                                                 CLAP_PRESET_DISCOVERY_LOCATION_FILE, pv->userDir.c_str()};
    return ix->declare_location(ix, &user);
}

void pv_destroy(const clap_preset_discovery_provider* provider) { delete of(provider); }  // [any]

// Call this only after begin_preset has accepted the preset, since the details belong to the one
// begun last. The callbacks used here are optional; an empty description is left out.
void describe(const clap_preset_discovery_metadata_receiver* r, const preset::Preset& p,
              uint32_t flags) {  // [any]
    const clap_universal_plugin_id id = {"clap", DESC.id};
    if (r->add_plugin_id) r->add_plugin_id(r, &id);
    if (r->set_flags) r->set_flags(r, flags);
    if (r->set_description && !p.description.empty()) r->set_description(r, p.description.c_str());
}

bool pv_metadata(const clap_preset_discovery_provider*, uint32_t kind, const char* location,
                 const clap_preset_discovery_metadata_receiver* r) {  // [any]
    if (!r || !r->begin_preset) return false;
    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
        const auto& all = preset::factory();
        for (size_t i = 0; i < all.size(); ++i) {
            // Names and load keys are paired by index, so the two lists must keep the same order
            // and length. A refusal from begin_preset stops the listing but is no error, so the
            // result is still true.
            if (!r->begin_preset(r, all[i].name.c_str(), preset::factoryKeys()[i].c_str())) break;
            describe(r, all[i], CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        }
        return true;
    }
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || !location) {
        if (r->on_error) r->on_error(r, 0, "no such preset location");
        return false;
    }
    preset::Preset p;
    std::string error;
    // Cleared first so that a failure without a system error reports 0, not a code left by some
    // earlier call.
    errno = 0;
    if (!preset::loadFile(location, p, error)) {
        if (r->on_error) r->on_error(r, errno, error.c_str());
        return false;
    }
    // One preset per file: the host loads it by path, without a key.
    if (!r->begin_preset(r, p.name.c_str(), nullptr)) return true;
    describe(r, p, CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
    struct stat st {};
    // A failed stat only leaves the times out. The creation time is passed as 0, unknown, and a
    // negative modification time becomes 0 because the timestamp type is unsigned and -1 would
    // turn into a huge value.
    if (r->set_timestamps && ::stat(location, &st) == 0)
        r->set_timestamps(r, 0, clap_timestamp(st.st_mtime > 0 ? st.st_mtime : 0));
    return true;
}

const void* pv_ext(const clap_preset_discovery_provider*, const char*) { return nullptr; }  // [any]

}  // namespace

uint32_t pd_count(const clap_preset_discovery_factory*) { return 1; }  // [any]

const clap_preset_discovery_provider_descriptor* pd_desc(const clap_preset_discovery_factory*,
                                                         uint32_t index) {  // [any]
    return index == 0 ? &PROVIDER_DESC : nullptr;
}

const clap_preset_discovery_provider* pd_create(const clap_preset_discovery_factory*,
                                                const clap_preset_discovery_indexer* indexer,
                                                const char* provider_id) {  // [any]
    if (!indexer || !provider_id || std::strcmp(provider_id, PROVIDER_DESC.id) != 0) return nullptr;
    Provider* pv = new (std::nothrow) Provider();
    if (!pv) return nullptr;
    // The nothrow new covers only the allocation; building the path can still throw, and no
    // exception may cross into the host.
    try {
        pv->userDir = preset::userDir();
    } catch (...) {
        delete pv;
        return nullptr;
    }
    pv->indexer = indexer;
    pv->c = {&PROVIDER_DESC, pv, pv_init, pv_destroy, pv_metadata, pv_ext};
    return &pv->c;
}
