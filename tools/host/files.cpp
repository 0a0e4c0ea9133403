/*
 * Reads and replaces whole files, where a failure is a false return and a message in error:
 * writeText fills the file named by partialPath and leaves the swap to commitPartial.
 */
#include "tools/host/files.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace khost {

std::string partialPath(const std::string& path) { return path + ".partial-" + std::to_string(getpid()); }

bool commitPartial(const std::string& partial, const std::string& path, std::string& error) {
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        // The message is built before std::remove, which may change errno.
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

bool readText(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

bool writeText(const std::string& path, const std::string& text, std::string& error) {
    const std::string tmp = partialPath(path);
    {
        // The inner scope closes the stream before the rename. The explicit flush is needed
        // because a write error in the destructor would go unnoticed.
        std::ofstream out(tmp, std::ios::binary);
        out << text;
        if (!out.flush()) {
            std::remove(tmp.c_str());
            error = "cannot write " + path;
            return false;
        }
    }
    return commitPartial(tmp, path, error);
}

}  // namespace khost
