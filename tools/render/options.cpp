/*
 * Turns the command line into an Options record in one pass from left to right. Each argument is
 * offered first to the host tools' shared option parser, then to the options handled here, and
 * what is left counts as a file name. The number of files is judged only after the loop, since the
 * listings take none and a render needs exactly two.
 */
#include "options.hpp"

#include <cstdlib>
#include <cstring>

namespace render {

const char* const USAGE =
    "usage: krt-render IN OUT [--preset NAME|FILE] [--set NAME=VALUE ...] [--state FILE]\n"
    "                  [--save-state FILE] [--block N] [--tail SECONDS] [--float] [--plugin PATH] [--quiet]\n"
    "       krt-render --list-params [--preset NAME|FILE] [--set NAME=VALUE ...] [--state FILE] [--plugin PATH]\n"
    "       krt-render --list-presets [--plugin PATH]\n"
    "Renders IN (WAV, FLAC or AIFF; mono or stereo) through the amplifier into OUT\n"
    "(same format as its extension; 24-bit PCM, or 32-bit float with --float).\n"
    "Parameters are named by name or id and set by value or value text, e.g.\n"
    "  --set \"Power supply=As schematic, 50 Hz mains\" --set Gain=7.5 --set 16=1\n"
    "A preset (by name, or a .krtpreset file) applies before --set, which adjusts it.\n";

namespace {

// Accepts the text only if strtod consumes all of it: "7.5" passes, "7.5x" and an empty string do
// not.
bool number(const char* s, double& v) {
    char* end = nullptr;
    v = std::strtod(s, &end);
    return end != s && *end == '\0';
}

}  // namespace

bool parse(int argc, char** argv, Options& o, std::string& error) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Steps i onto the value, so the loop does not see it again. Whatever follows is taken,
        // even another option: in "--tail --float" the second word becomes the value and then
        // fails as a number.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        // A false return has two meanings, told apart by error: empty means the option is not one
        // of the shared ones, text means it was but could not be used. The caller must therefore
        // pass error in empty.
        if (khost::takeOption(argc, argv, i, o.setup, error)) continue;
        if (!error.empty()) return false;
        if (!std::strcmp(a, "--block")) {
            const char* v = value(a);
            double n = 0;
            if (!v) return false;
            // Comparing with the truncated value rejects fractions: 2.5 becomes 2 and differs.
            if (!number(v, n) || n < 1 || n > 65536 || n != static_cast<int>(n)) {
                error = std::string("--block takes a whole number of frames from 1 to 65536, not '") + v + "'";
                return false;
            }
            o.block = static_cast<int>(n);
        } else if (!std::strcmp(a, "--tail")) {
            const char* v = value(a);
            if (!v) return false;
            // Written as a negated range so that "nan", which strtod accepts, is refused as well.
            if (!number(v, o.tail) || !(o.tail >= 0 && o.tail <= 60)) {
                error = std::string("--tail takes seconds from 0 to 60, not '") + v + "'";
                return false;
            }
        } else if (!std::strcmp(a, "--float")) {
            o.floatOut = true;
        } else if (!std::strcmp(a, "--quiet") || !std::strcmp(a, "-q")) {
            o.quiet = true;
        } else if (!std::strcmp(a, "--list-params")) {
            o.listParams = true;
        } else if (!std::strcmp(a, "--list-presets")) {
            o.listPresets = true;
        } else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            error = "help";
            // A lone "-" is not an option and falls through to the file names.
            return false;
        } else if (a[0] == '-' && a[1] != '\0') {
            error = std::string("unknown option ") + a;
            return false;
        } else {
            positional.emplace_back(a);
        }
    }
    if (o.listParams || o.listPresets) {
        if (!positional.empty()) {
            error = std::string(o.listParams ? "--list-params" : "--list-presets") + " takes no files";
            return false;
        }
        return true;
    }
    if (positional.size() != 2) {
        error = "expected an input and an output file";
        return false;
    }
    o.in = positional[0];
    o.out = positional[1];
    return true;
}

}  // namespace render
