// The preset-discovery factory: how a host indexes presets without creating
// an instance. The provider's functions need not be thread-safe, but a host
// may call them from any one thread.
#pragma once

#include "plugin/clap/version.hpp"

extern "C" {

typedef uint64_t clap_timestamp;  // seconds since the Unix epoch; 0 unknown

// Names a plug-in across formats. An id has meaning only within its abi, so both strings must be
// compared to decide whether a preset fits.
struct clap_universal_plugin_id {
    const char* abi;  // "clap" for CLAP plug-ins
    const char* id;
};

// The host's sink for what get_metadata finds. It works as a stream: begin_preset opens a preset,
// and the calls after it describe that preset until the next begin_preset. Each callback takes the
// receiver itself first, since a plain C function pointer carries no state of its own.
struct clap_preset_discovery_metadata_receiver {
    void* receiver_data;
    // Reports a location that could not be read or parsed. os_error is the system's code for the
    // failure, or 0, its non-error value, when the cause was not the system's, such as a malformed
    // file.
    void (*on_error)(const clap_preset_discovery_metadata_receiver* receiver, int32_t os_error,
                     const char* error_message);
    // Must come before the calls that describe a preset. load_key tells apart presets that share
    // one file, so a bank of three gives three calls with three keys; a file holding a single
    // preset may pass null. On false the provider stops reporting.
    bool (*begin_preset)(const clap_preset_discovery_metadata_receiver* receiver, const char* name,
                         const char* load_key);
    // May be called more than once for a preset that several plug-ins can load.
    void (*add_plugin_id)(const clap_preset_discovery_metadata_receiver* receiver,
                          const clap_universal_plugin_id* plugin_id);
    // Refers to a soundpack declared through the indexer's declare_soundpack, so the two id
    // strings must be equal.
    void (*set_soundpack_id)(const clap_preset_discovery_metadata_receiver* receiver, const char* soundpack_id);
    void (*set_flags)(const clap_preset_discovery_metadata_receiver* receiver, uint32_t flags);
    void (*add_creator)(const clap_preset_discovery_metadata_receiver* receiver, const char* creator);
    void (*set_description)(const clap_preset_discovery_metadata_receiver* receiver, const char* description);
    void (*set_timestamps)(const clap_preset_discovery_metadata_receiver* receiver, clap_timestamp creation_time,
                           clap_timestamp modification_time);
    void (*add_feature)(const clap_preset_discovery_metadata_receiver* receiver, const char* feature);
    void (*add_extra_info)(const clap_preset_discovery_metadata_receiver* receiver, const char* key,
                           const char* value);
};

struct clap_preset_discovery_filetype {
    const char* name;
    const char* description;     // optional
    const char* file_extension;  // without the dot; empty or null matches every file
};

// One place to look for presets; kind decides how location is read. The flags hold for presets
// found here that set none themselves.
struct clap_preset_discovery_location {
    uint32_t flags;
    const char* name;
    uint32_t kind;
    const char* location;  // FILE: a file or folder path; PLUGIN: null
};

struct clap_preset_discovery_soundpack {
    uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    clap_timestamp release_timestamp;
};

struct clap_preset_discovery_provider_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
};

// One provider instance. The order is create, init, any number of get_metadata calls, then
// destroy; after destroy the pointer is dead.
struct clap_preset_discovery_provider {
    const clap_preset_discovery_provider_descriptor* desc;
    void* provider_data;
    // Where the provider makes its declarations to the indexer it was created with. It must
    // succeed before get_metadata is called.
    bool (*init)(const clap_preset_discovery_provider* provider);
    void (*destroy)(const clap_preset_discovery_provider* provider);
    // Reads one location and reports what it holds into metadata_receiver before returning.
    // location_kind and location come from a declaration, or name a file found under a declared
    // folder; location is null for the PLUGIN kind.
    bool (*get_metadata)(const clap_preset_discovery_provider* provider, uint32_t location_kind,
                         const char* location, const clap_preset_discovery_metadata_receiver* metadata_receiver);
    const void* (*get_extension)(const clap_preset_discovery_provider* provider, const char* extension_id);
};

// The host's side, handed to create and used by the provider from init on. The provider holds on
// to the pointer, so the indexer must outlive it.
struct clap_preset_discovery_indexer {
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    bool (*declare_filetype)(const clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_filetype* filetype);
    bool (*declare_location)(const clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_location* location);
    bool (*declare_soundpack)(const clap_preset_discovery_indexer* indexer,
                              const clap_preset_discovery_soundpack* soundpack);
    const void* (*get_extension)(const clap_preset_discovery_indexer* indexer, const char* extension_id);
};

// The way into discovery: ask count, read the descriptors, then create a provider by the id found
// there. With a count of 2 the valid indexes are 0 and 1.
struct clap_preset_discovery_factory {
    uint32_t (*count)(const clap_preset_discovery_factory* factory);
    const clap_preset_discovery_provider_descriptor* (*get_descriptor)(
        const clap_preset_discovery_factory* factory, uint32_t index);
    // Returns null on failure, such as an unknown provider_id. The indexer's callbacks are not to
    // be called in here; they wait for init.
    const clap_preset_discovery_provider* (*create)(const clap_preset_discovery_factory* factory,
                                                    const clap_preset_discovery_indexer* indexer,
                                                    const char* provider_id);
};

}  // extern "C"

inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
// The draft name, still asked for by some hosts and validators.
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] = "clap.preset-discovery-factory/draft-2";

// Values for the kind of a location and for get_metadata's location_kind. A zero-initialised
// location is therefore of the FILE kind.
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0;
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1;

// Single bits, to be combined with |: factory content that is also a demo is 1 | 4 = 5.
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0;
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1;
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2;
inline constexpr uint32_t CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3;

static_assert(sizeof(clap_timestamp) == 8);
static_assert(sizeof(clap_universal_plugin_id) == 16 && alignof(clap_universal_plugin_id) == 8);
static_assert(offsetof(clap_universal_plugin_id, id) == 8);

// Eleven pointers of 8 bytes make 88. A callback inserted or moved among the others would make the
// caller reach the wrong function.
static_assert(sizeof(clap_preset_discovery_metadata_receiver) == 88);
static_assert(alignof(clap_preset_discovery_metadata_receiver) == 8);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, on_error) == 8);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, begin_preset) == 16);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, add_plugin_id) == 24);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, set_soundpack_id) == 32);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, set_flags) == 40);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, add_creator) == 48);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, set_description) == 56);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, set_timestamps) == 64);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, add_feature) == 72);
static_assert(offsetof(clap_preset_discovery_metadata_receiver, add_extra_info) == 80);

static_assert(sizeof(clap_preset_discovery_filetype) == 24 && alignof(clap_preset_discovery_filetype) == 8);
static_assert(offsetof(clap_preset_discovery_filetype, description) == 8);
static_assert(offsetof(clap_preset_discovery_filetype, file_extension) == 16);

// Each uint32_t here stands before a pointer, so 4 bytes of padding follow it: 4 + 4 + 8 + 4 + 4 +
// 8 = 32.
static_assert(sizeof(clap_preset_discovery_location) == 32 && alignof(clap_preset_discovery_location) == 8);
static_assert(offsetof(clap_preset_discovery_location, name) == 8);
static_assert(offsetof(clap_preset_discovery_location, kind) == 16);
static_assert(offsetof(clap_preset_discovery_location, location) == 24);

static_assert(sizeof(clap_preset_discovery_soundpack) == 64 && alignof(clap_preset_discovery_soundpack) == 8);
static_assert(offsetof(clap_preset_discovery_soundpack, id) == 8);
static_assert(offsetof(clap_preset_discovery_soundpack, image_path) == 48);
static_assert(offsetof(clap_preset_discovery_soundpack, release_timestamp) == 56);

static_assert(sizeof(clap_preset_discovery_provider_descriptor) == 40);
static_assert(alignof(clap_preset_discovery_provider_descriptor) == 8);
static_assert(offsetof(clap_preset_discovery_provider_descriptor, id) == 16);
static_assert(offsetof(clap_preset_discovery_provider_descriptor, name) == 24);
static_assert(offsetof(clap_preset_discovery_provider_descriptor, vendor) == 32);

static_assert(sizeof(clap_preset_discovery_provider) == 48 && alignof(clap_preset_discovery_provider) == 8);
static_assert(offsetof(clap_preset_discovery_provider, provider_data) == 8);
static_assert(offsetof(clap_preset_discovery_provider, init) == 16);
static_assert(offsetof(clap_preset_discovery_provider, destroy) == 24);
static_assert(offsetof(clap_preset_discovery_provider, get_metadata) == 32);
static_assert(offsetof(clap_preset_discovery_provider, get_extension) == 40);

// The version's 12 bytes are padded to 16 and nine pointers follow: 16 + 9 * 8 = 88.
static_assert(sizeof(clap_preset_discovery_indexer) == 88 && alignof(clap_preset_discovery_indexer) == 8);
static_assert(offsetof(clap_preset_discovery_indexer, name) == 16);
static_assert(offsetof(clap_preset_discovery_indexer, vendor) == 24);
static_assert(offsetof(clap_preset_discovery_indexer, url) == 32);
static_assert(offsetof(clap_preset_discovery_indexer, version) == 40);
static_assert(offsetof(clap_preset_discovery_indexer, indexer_data) == 48);
static_assert(offsetof(clap_preset_discovery_indexer, declare_filetype) == 56);
static_assert(offsetof(clap_preset_discovery_indexer, declare_location) == 64);
static_assert(offsetof(clap_preset_discovery_indexer, declare_soundpack) == 72);
static_assert(offsetof(clap_preset_discovery_indexer, get_extension) == 80);

static_assert(sizeof(clap_preset_discovery_factory) == 24 && alignof(clap_preset_discovery_factory) == 8);
static_assert(offsetof(clap_preset_discovery_factory, get_descriptor) == 8);
static_assert(offsetof(clap_preset_discovery_factory, create) == 16);
