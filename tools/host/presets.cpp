/*
 * Lists a module's presets and picks one by name, without creating a plug-in instance.
 * crawlPresets hands each created provider an indexer whose callbacks write into the caller's
 * Crawl, then walks the locations declared there and asks the provider for metadata on each file
 * or on the plug-in's built-in set. A receiver on the stack carries the answers back, and its
 * callbacks append presets and errors to the same Crawl. findPreset then works on that filled
 * Crawl and the file system alone, with no further calls to the plug-in.
 */
#include "tools/host/presets.hpp"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace khost {

namespace {

struct Indexing {
    Crawl* out;
    const clap_preset_discovery_indexer* ix;
};

// State behind one get_metadata call, reached through receiver_data. cur is the preset that the
// setters fill in; it stays null until the first begin.
struct Receiving {
    Crawl* out;
    uint32_t kind;
    std::string location;
    FoundPreset* cur = nullptr;
};

Crawl& crawlOf(const clap_preset_discovery_indexer* ix) { return *static_cast<Crawl*>(ix->indexer_data); }
Receiving& recvOf(const clap_preset_discovery_metadata_receiver* r) {
    return *static_cast<Receiving*>(r->receiver_data);
}

// The extension is stored as declared. A null one becomes an empty string, which wanted() takes as
// matching every file.
bool declareType(const clap_preset_discovery_indexer* ix, const clap_preset_discovery_filetype* t) {
    if (!t) return false;
    crawlOf(ix).extensions.push_back(t->file_extension ? t->file_extension : "");
    return true;
}

// A refused location is not recorded, so it is not crawled. FILE with a null path compares false
// with true and is refused; PLUGIN with a null path compares true with true and is kept.
bool declareLocation(const clap_preset_discovery_indexer* ix, const clap_preset_discovery_location* l) {
    // A PLUGIN location carries no path and a FILE location needs one.
    if (!l || (l->kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) != (l->location == nullptr)) return false;
    crawlOf(ix).locations.push_back({l->name ? l->name : "", l->location ? l->location : "", l->kind, l->flags});
    return true;
}

// Sound packs are acknowledged so that the provider can carry on, but nothing about them is
// stored.
bool declarePack(const clap_preset_discovery_indexer*, const clap_preset_discovery_soundpack* s) {
    return s != nullptr;
}

const void* indexerExt(const clap_preset_discovery_indexer*, const char*) { return nullptr; }

// Builds "location: message (code)", for instance "/p/a.x: bad header (5)"; a code of 0 leaves out
// the parentheses.
void onError(const clap_preset_discovery_metadata_receiver* r, int32_t os, const char* msg) {
    Receiving& s = recvOf(r);
    s.out->errors.push_back(s.location + ": " + (msg ? msg : "") + (os ? " (" + std::to_string(os) + ")" : ""));
}

// Starts a new preset. One file may hold several, each with its own begin, so the kind and
// location are copied from the receiver state into every entry.
bool begin(const clap_preset_discovery_metadata_receiver* r, const char* name, const char* key) {
    Receiving& s = recvOf(r);
    FoundPreset p;
    p.name = name ? name : "";
    p.loadKey = key ? key : "";
    p.kind = s.kind;
    p.location = s.location;
    if (p.name.empty() && p.kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE)
        p.name = std::filesystem::path(s.location).stem().string();
    // cur points into the presets vector, which may reallocate when it grows. That is sound
    // because only begin appends to it, and it sets cur again straight after.
    s.out->presets.push_back(p);
    s.cur = &s.out->presets.back();
    return true;
}

// Like the other setters that store something, this ignores a call made before the first begin,
// when there is no preset to fill.
void addId(const clap_preset_discovery_metadata_receiver* r, const clap_universal_plugin_id* id) {
    Receiving& s = recvOf(r);
    if (s.cur && id)
        s.cur->pluginIds.push_back(std::string(id->abi ? id->abi : "") + ":" + (id->id ? id->id : ""));
}
// The receiver table needs a callable function in this slot even though the value is dropped; the
// same holds for the other empty callbacks.
void setPack(const clap_preset_discovery_metadata_receiver*, const char*) {}
void setFlags(const clap_preset_discovery_metadata_receiver* r, uint32_t f) {
    if (recvOf(r).cur) recvOf(r).cur->flags = f;
}
void addCreator(const clap_preset_discovery_metadata_receiver*, const char*) {}
void setDesc(const clap_preset_discovery_metadata_receiver* r, const char* d) {
    if (recvOf(r).cur && d) recvOf(r).cur->description = d;
}
void setTimes(const clap_preset_discovery_metadata_receiver* r, clap_timestamp, clap_timestamp m) {
    if (recvOf(r).cur) recvOf(r).cur->modified = m;
}
void addFeature(const clap_preset_discovery_metadata_receiver*, const char*) {}
void addExtra(const clap_preset_discovery_metadata_receiver*, const char*, const char*) {}

// True when the path ends in a dot plus a declared extension, compared case-sensitively. For
// "a.kp" and "kp" the tail starts at index 2 and the dot is looked for at index 1; the size test
// keeps both indices inside the string.
bool wanted(const std::string& path, const std::vector<std::string>& exts) {
    for (const auto& e : exts)
        if (e.empty() || (path.size() > e.size() + 1 && path.compare(path.size() - e.size(), e.size(), e) == 0 &&
                          path[path.size() - e.size() - 1] == '.'))
            return true;
    return false;
}

// Both s and r live on this stack frame, so the receiver is valid only during get_metadata. A
// refusal adds an error line but keeps the presets already reported.
void metadata(const clap_preset_discovery_provider* pv, Crawl& out, uint32_t kind, const std::string& location) {
    Receiving s{&out, kind, location};
    clap_preset_discovery_metadata_receiver r = {&s,         onError, begin,    addId,      setPack, setFlags,
                                                 addCreator, setDesc, setTimes, addFeature, addExtra};
    if (!pv->get_metadata(pv, kind, kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN ? nullptr : location.c_str(),
                          &r))
        out.errors.push_back(location + ": get_metadata refused");
}

// Edit distance ignoring case, kept in a single row: before step i, row[j] is the cost of turning
// the first i - 1 letters of a into the first j of b. For "ab" and "b" the row goes from 0,1 to
// 1,1 to 2,1, so the result is 1.
size_t distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is the diagonal neighbour of the next column, so it must be saved
            // before it is overwritten.
            size_t up = row[j];
            bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (same ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

std::string lower(std::string s) {
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold in non-ASCII text.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Fails only when there is no factory. A provider that refuses is noted in out.errors and the
// crawl goes on, so a true result may still come with errors or no presets.
bool crawlPresets(const Module& module, Crawl& out, std::string& error, const char* factoryId) {
    out = Crawl{};
    const clap_plugin_entry* e = module.entry();
    auto* f = e && e->get_factory ? static_cast<const clap_preset_discovery_factory*>(e->get_factory(factoryId))
                                  : nullptr;
    if (!f) {
        error = "the plug-in has no preset-discovery factory";
        return false;
    }
    for (uint32_t i = 0; i < f->count(f); ++i) {
        const clap_preset_discovery_provider_descriptor* d = f->get_descriptor(f, i);
        if (!d || !d->id) continue;
        out.providers.push_back(d->id);
        // The indexer lives for one loop pass, and the provider created with it is destroyed
        // before that pass ends.
        clap_preset_discovery_indexer ix = {CLAP_VERSION, "krt host",  "Ohmhaus",       "",          "1.0",
                                            &out,         declareType, declareLocation, declarePack, indexerExt};
        const clap_preset_discovery_provider* pv = f->create(f, &ix, d->id);
        if (!pv) {
            out.errors.push_back(std::string(d->id) + ": create refused");
            continue;
        }
        // Locations from all providers share one vector; this mark limits the loop below to those
        // the current provider declares during init.
        size_t firstLocation = out.locations.size();
        // A provider that refuses init was still created, so it has to be destroyed here as well.
        if (!pv->init(pv)) {
            out.errors.push_back(std::string(d->id) + ": init refused");
            pv->destroy(pv);
            continue;
        }
        for (size_t k = firstLocation; k < out.locations.size(); ++k) {
            FoundLocation loc = out.locations[k];
            if (loc.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN) {
                metadata(pv, out, loc.kind, "");
                continue;
            }
            std::error_code ec;
            if (std::filesystem::is_regular_file(loc.location, ec)) {
                metadata(pv, out, loc.kind, loc.location);
                continue;
            }
            std::vector<std::string> files;
            // Errors go into ec instead of being thrown; one from opening or advancing the
            // iterator ends the walk, and the files found so far are still used.
            for (std::filesystem::recursive_directory_iterator it(loc.location, ec), end; !ec && it != end;
                 it.increment(ec))
                if (it->is_regular_file(ec) && wanted(it->path().string(), out.extensions))
                    files.push_back(it->path().string());
            // Directory order is unspecified, so sorting keeps the preset order the same between
            // runs.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) metadata(pv, out, loc.kind, file);
        }
        pv->destroy(pv);
    }
    return true;
}

// With duplicate names the first in crawl order wins, and a crawled preset is preferred to a file
// of the same name.
bool findPreset(const Crawl& c, const std::string& name, FoundPreset& out, std::string& error) {
    for (const auto& p : c.presets)
        if (strcasecmp(p.name.c_str(), name.c_str()) == 0) {
            out = p;
            return true;
        }
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        out = FoundPreset{};
        out.kind = CLAP_PRESET_DISCOVERY_LOCATION_FILE;
        out.location = name;
        out.name = std::filesystem::path(name).stem().string();
        return true;
    }
    // Close: a name containing the typed text, or within a third of its
    // letters in edits.
    std::vector<std::pair<size_t, std::string>> close;
    // The allowed distance is at least 2: a 5-letter preset name allows 2 edits, a 12-letter one
    // allows 4. Names containing the typed text count as 0 and so sort first. An empty name is
    // kept out of that test, since it would be found in every preset.
    for (const auto& p : c.presets) {
        size_t d = distance(name, p.name);
        bool contains = !name.empty() && lower(p.name).find(lower(name)) != std::string::npos;
        if (contains || d <= std::max<size_t>(2, p.name.size() / 3)) close.emplace_back(contains ? 0 : d, p.name);
    }
    std::sort(close.begin(), close.end());
    error = "no preset named '" + name + "'";
    if (close.empty()) {
        error += " (see --list-presets)";
    } else {
        error += "; did you mean ";
        for (size_t i = 0; i < close.size() && i < 4; ++i) error += (i ? ", '" : "'") + close[i].second + "'";
        error += "?";
    }
    return false;
}

}  // namespace khost
