// krt-render: renders an audio file through the amplifier plug-in, loaded
// from its .clap file as a host loads it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio_file.hpp"
#include "options.hpp"
#include "render.hpp"
#include "tools/host/host.hpp"
#include "tools/host/presets.hpp"
#include "tools/host/setup.hpp"

namespace {

// Returns the exit status, so that callers can write return fail(...). Status 1 means the work
// failed; a bad command line gives 2.
int fail(const std::string& msg) {
    std::fprintf(stderr, "krt-render: %s\n", msg.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    render::Options o;
    std::string error;
    if (!render::parse(argc, argv, o, error)) {
        // parse reports --help as a failure with this exact word, which separates it from a real
        // error.
        if (error == "help") {
            std::fputs(render::USAGE, stdout);
            return 0;
        }
        std::fprintf(stderr, "krt-render: %s\n%s", error.c_str(), render::USAGE);
        return 2;
    }
    if (o.setup.plugin.empty()) o.setup.plugin = KRT_DEFAULT_PLUGIN;

    // Everything that can be written is tried first: a long render must not
    // end in "cannot write".
    render::Audio in;
    const bool listing = o.listParams || o.listPresets;
    if (!listing) {
        if (!render::checkOutput(o.out, o.floatOut, error)) return fail(error);
        if (!render::checkWritable(o.out, error)) return fail(error);
    }
    // Tested for the listings too, because --list-params can be combined with --save-state.
    if (!o.setup.stateOut.empty() && !render::checkWritable(o.setup.stateOut, error)) return fail(error);
    if (!listing && !render::readAudio(o.in, in, error)) return fail(error);

    khost::Module module;
    if (!module.open(o.setup.plugin)) return fail("cannot load " + o.setup.plugin + ": " + module.error());
    int rc = 0;
    // Crawling needs the module but no instance. This branch returns before any state is saved,
    // and it wins when both listings are asked for.
    if (o.listPresets) {
        khost::Crawl c;
        if (!khost::crawlPresets(module, c, error)) return fail(error);
        render::listPresets(c);
        module.close();
        return 0;
    }
    {
        // The enclosing block destroys the instance before module.close() below; the instance's
        // code lives in that module.
        khost::Instance inst(module);
        if (!inst.create()) return fail("the plug-in in " + o.setup.plugin + " could not be created");
        if (!khost::configure(inst, o.setup, error)) return fail(error);
        if (o.listParams) {
            render::listParams(inst);
        } else {
            render::Audio out;
            if (!render::renderAudio(inst, o, in, out, error)) return fail(error);
            if (!render::writeAudio(o.out, out, o.floatOut, error)) return fail(error);
            std::fprintf(stderr, "wrote  %s\n", o.out.c_str());
        }
        // The state is taken after rendering. A failure here only sets the exit status, so the
        // module is still closed and the finished audio file stays in place.
        if (!o.setup.stateOut.empty() && !khost::saveStateTo(inst, o.setup.stateOut, error)) rc = fail(error);
    }
    module.close();
    return rc;
}
