/*
 * Finds, restores and writes the state that carries settings from one session to the next. The
 * path is worked out once by the caller and handed to both loading and saving.
 */
#include "saved.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tools/host/files.hpp"
#include "tools/host/setup.hpp"

namespace live {

std::string savedStatePath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string dir;
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    if (xdg && xdg[0] == '/')
        dir = xdg;
    else if (home && *home)
        dir = std::string(home) + "/.config";
    else
        return "";
    return dir + "/krt-live/state";
}

bool restoreSaved(khost::Instance& inst, const std::string& path, std::string& error) {
    std::error_code ec;
    // Nothing to restore counts as success, so a first start keeps the defaults. Passing ec keeps
    // exists() from throwing.
    if (path.empty() || !std::filesystem::exists(path, ec)) return true;
    std::string text;
    if (!khost::readText(path, text, error)) return false;
    if (!inst.loadState(text)) {
        error = "the plug-in refused the saved state in " + path;
        return false;
    }
    return true;
}

bool keepSaved(khost::Instance& inst, const std::string& path, std::string& error) {
    std::error_code ec;
    // A directory that already exists leaves ec clear, so only a real failure is reported.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) {
        error = "cannot create " + std::filesystem::path(path).parent_path().string() + ": " + ec.message();
        return false;
    }
    return khost::saveStateTo(inst, path, error);
}

}  // namespace live
