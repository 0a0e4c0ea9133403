// The preset library as the editor's bar reaches it: list, load through the
// state-load path, save, delete, and what the current preset is.
#include "gui/editor.hpp"
#include "gui/gui.hpp"
#include "plugin/presets.hpp"

namespace kgui {

void installPresets(Plugin* p, Gui* g) {  // [main]
    PresetCalls& c = g->presets;
    c.list = [] {
        std::vector<PresetRow> out;
        for (const preset::Entry& e : preset::list()) out.push_back({e.name, e.factory, e.key});
        return out;
    };
    c.load = [p](const PresetRow& r, std::string& error) {
        preset::Entry e;
        e.name = r.name;
        e.factory = r.factory;
        e.key = r.key;
        preset::Preset pr;
        if (!preset::load(e, pr, error)) return false;
        preset::apply(p, pr, r.key);
        return true;
    };
    c.name = [p] { return p->presetName; };
    c.key = [p] { return p->presetName.empty() ? std::string() : p->presetKey; };
    c.edited = [p] { return preset::edited(p); };
    c.exists = [](const std::string& name) { return preset::wouldOverwrite(name); };
    c.save = [p](const std::string& name, std::string& error) {
        if (preset::userPath(name).empty()) {
            error = "not usable as a file name";
            return false;
        }
        return preset::saveCurrent(p, name, "", error);
    };
    c.remove = [p](const std::string& key, std::string& error) {
        // Only the player's own files; a factory key names no file.
        if (key.empty() || preset::findFactory(key)) {
            error = "a factory preset stays";
            return false;
        }
        if (!preset::remove(key, error)) return false;
        if (p->presetKey == key) preset::clearCurrent(p);
        return true;
    };
    c.hostRate = [p] { return p->sampleRate; };
}

}  // namespace kgui
