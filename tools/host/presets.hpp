// The host's side of presets, as a DAW's preset browser does it: crawl a
// module's preset-discovery factory (every provider, every declared
// location, FILE folders walked recursively for the declared extensions)
// without creating an instance, and pick a preset by name.
#pragma once

#include <string>
#include <vector>

#include "tools/host/host.hpp"

namespace khost {

struct FoundPreset {
    std::string name, description, loadKey;  // loadKey empty for a file of its own
    uint32_t kind = 0;                       // CLAP_PRESET_DISCOVERY_LOCATION_*
    std::string location;                    // the file (FILE); empty (PLUGIN)
    uint32_t flags = 0;
    std::vector<std::string> pluginIds;  // "abi:id"
    uint64_t modified = 0;
};

struct FoundLocation {
    std::string name, location;
    uint32_t kind = 0, flags = 0;
};

struct Crawl {
    std::vector<std::string> providers;   // ids
    std::vector<std::string> extensions;  // declared file extensions
    std::vector<FoundLocation> locations;
    std::vector<FoundPreset> presets;
    std::vector<std::string> errors;  // on_error reports and refused calls
};

// Crawls the factory that the module's entry answers for factoryId (the
// current id by default). False with error set when there is none.
bool crawlPresets(const Module& module, Crawl& out, std::string& error,
                  const char* factoryId = CLAP_PRESET_DISCOVERY_FACTORY_ID);

// The preset called name (case-insensitively), or the file at name when one
// exists. error lists the closest names when nothing matches.
bool findPreset(const Crawl& c, const std::string& name, FoundPreset& out, std::string& error);

}  // namespace khost
