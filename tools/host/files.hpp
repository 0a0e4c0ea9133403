// Small files read and written whole. A write goes to a partial file beside
// the target that is renamed into place only when complete, so a reader
// never sees half a file and a failed write leaves the old one.
#pragma once

#include <string>

namespace khost {

bool readText(const std::string& path, std::string& text, std::string& error);
bool writeText(const std::string& path, const std::string& text, std::string& error);

// The partial name beside path (same file system, so the rename is atomic).
std::string partialPath(const std::string& path);
// Renames a complete partial file onto path; removes it on failure.
bool commitPartial(const std::string& partial, const std::string& path, std::string& error);

}  // namespace khost
