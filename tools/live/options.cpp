/*
 * Turns the command line into Options, offering each argument to the shared host options first and
 * then to krt-live's own flags. Parsing ends at the first argument that fails, and a request for
 * help ends it the same way, with "help" as the error.
 */
#include "options.hpp"

#include <cstring>

namespace live {

const char* const USAGE =
    "usage: krt-live [--stereo] [--connect] [--no-gui] [--fresh] [--name CLIENT]\n"
    "                [--preset NAME|FILE] [--set NAME=VALUE ...] [--state FILE] [--save-state FILE]\n"
    "                [--plugin PATH]\n"
    "Plays the amplifier live as a JACK client: inputs in_1 (and in_2 with --stereo),\n"
    "outputs out_1 and out_2. --connect wires them to the first physical ports.\n"
    "The settings of the last session are restored unless --fresh; --state, --preset\n"
    "and --set apply on top, in that order, e.g. --preset \"Warm Clean\" --set Gain=7.5.\n";

bool parse(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // On success i rests on the option's value, and the loop's ++i steps past it.
        if (khost::takeOption(argc, argv, i, o.setup, error)) continue;
        // False with an empty error means "not mine", so error must be empty when parse() is
        // called.
        if (!error.empty()) return false;
        if (!std::strcmp(a, "--stereo")) {
            o.stereo = true;
        } else if (!std::strcmp(a, "--connect")) {
            o.connect = true;
        } else if (!std::strcmp(a, "--no-gui")) {
            o.gui = false;
        } else if (!std::strcmp(a, "--fresh")) {
            o.fresh = true;
        } else if (!std::strcmp(a, "--name")) {
            if (i + 1 >= argc || !*argv[i + 1]) {
                error = "--name needs a client name";
                return false;
            }
            o.name = argv[++i];
        } else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            error = "help";
            return false;
        } else {
            // "--foo" is reported as an unknown option, "foo" as an unexpected argument.
            error = std::string(a[0] == '-' ? "unknown option " : "unexpected argument ") + a;
            return false;
        }
    }
    return true;
}

}  // namespace live
