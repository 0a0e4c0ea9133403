// Presets as a host sees them: the discovery factory crawled through the
// built .clap, presets loaded through preset-load, the state that remembers
// them and the rescans that announce changed values. The player's folder is
// always a temporary one.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "plugin/presets.hpp"
#include "tests/plugin/fixture.hpp"
#include "tools/host/presets.hpp"

namespace fs = std::filesystem;

namespace {

// Points XDG_DATA_HOME at a fresh folder for one test.
class PresetTest : public ::testing::Test {
protected:
    // Runs before each test body, so the variable is in place before any crawl, save or instance
    // looks for the player's folder. userDir is just computed here: it comes into being when
    // write() or preset::save puts a file there.
    void SetUp() override {
        // Has to be a writable array rather than a pointer to a literal, because mkdtemp replaces
        // the X's in place and data is then taken from the result.
        char tmpl[] = "/tmp/krt-presets-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        data = tmpl;
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        // Must equal the path the plugin derives from XDG_DATA_HOME; the crawl test compares its
        // second location with this value.
        userDir = data / "valvora-krt-cl" / "presets";
    }
    // Runs even when SetUp stopped at its assertion. In that case data is still empty, and
    // remove_all on an empty path deletes nothing.
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(data);
    }
    // Binary mode and operator<< on a std::string keep every byte, embedded NULs included. The
    // temporary stream is closed at the end of the statement, so the file is complete when the
    // call returns.
    void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    fs::path data, userDir;
};

// Uses EXPECT because ASSERT does a bare return, which a function with a result can't have. After
// a failure the caller gets whatever text arrived before it.
std::string save(khost::Instance& inst) {
    std::string s;
    EXPECT_TRUE(inst.saveState(s));
    return s;
}

// Goes through the parameter flush, as a host's automation would, and not through the state
// loader. That is why a change made here counts as an edit of the current preset.
void set(khost::Instance& inst, std::initializer_list<std::pair<clap_id, double>> values) {
    khost::EventList ev;
    for (auto [id, v] : values) ev.value(id, v);
    inst.flush(&ev, nullptr);
}

// Values no factory preset has, and a rig calibration no preset may touch.
void offTone(khost::Instance& inst) {
    set(inst, {{P_GAIN, 0.25},
               {P_BASS, 0.25},
               {P_MID, 0.25},
               {P_TREBLE, 0.25},
               {P_MASTER, 0.25},
               {P_OUT_LEVEL, -30},
               {P_MISMATCH, 9.5}});
}
// Call it after other values are set: it saves the whole state and loads it back with one more
// line, so whatever offTone() put in is part of that text and survives.
void calibrate(khost::Instance& inst) {
    set(inst, {{P_IN_LEVEL, 250}, {P_INPUT_REF, 1}, {P_STANDBY, 1}, {P_POWER, 0}, {P_SIGNAL_TAP, 1}});
    // The learned peak travels in the state only.
    std::string s = save(inst);
    // The saved text already holds a 999 line; the appended one comes later and wins. 0.4 is
    // looked for afterwards as 0.40000000000000002, its 17-digit form.
    ASSERT_TRUE(inst.loadState(s + "999=0.4\n"));
}

// Three files go into the player's folder: one written by preset::save, one unreadable, one valid
// in a subfolder. The crawl has to list the two good ones after the factory presets and report the
// third.
TEST_F(PresetTest, CrawlUnderBothIdsFindsFactoryPresetsAndThePlayersFolder) {
    preset::Preset mine;
    mine.name = "My = Tone";
    mine.description = "saved by the player";
    std::string err;
    ASSERT_TRUE(preset::save(mine, err)) << err;
    write(userDir / "broken.krtpreset", "not a preset at all\n");
    // A bare name and one value are enough for a preset. The subfolder shows that the crawl
    // descends, and "deeper" is expected after "My - Tone" since capital M (77) sorts before small
    // d (100).
    write(userDir / "deeper" / "old.krtpreset", "name: Old One\n0=3\n");

    for (const char* id : {CLAP_PRESET_DISCOVERY_FACTORY_ID, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT}) {
        SCOPED_TRACE(id);
        // Indexers run off the main thread and with no instance around.
        khost::Crawl c;
        // The lambda writes crawled, c and err by reference; join() comes before the first read of
        // them, so no lock is needed.
        bool crawled = false;
        std::thread([&] { crawled = khost::crawlPresets(ptest::module(), c, err, id); }).join();
        ASSERT_TRUE(crawled) << err;
        EXPECT_EQ(c.extensions, std::vector<std::string>{"krtpreset"});
        ASSERT_EQ(c.locations.size(), 2u);
        EXPECT_EQ(c.locations[0].kind, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
        EXPECT_EQ(c.locations[0].flags, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        EXPECT_EQ(c.locations[1].kind, CLAP_PRESET_DISCOVERY_LOCATION_FILE);
        EXPECT_EQ(c.locations[1].flags, CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
        // Compared as paths, not as strings, so the check is on path elements and not on repeated
        // separators.
        EXPECT_EQ(fs::path(c.locations[1].location), userDir);

        const auto& factory = preset::factory();
        // The 2 stands for the player's readable files; the broken one must not appear as a
        // preset. Being an ASSERT, it also guards the fixed indexes used further down.
        ASSERT_EQ(c.presets.size(), factory.size() + 2);
        for (size_t i = 0; i < c.presets.size(); ++i) {
            const khost::FoundPreset& p = c.presets[i];
            SCOPED_TRACE(p.name);
            EXPECT_EQ(p.pluginIds, std::vector<std::string>{std::string("clap:") + KRT_PLUGIN_ID_TEXT});
            // A description is demanded of factory presets alone: "Old One" has none, and the
            // second operand makes the condition false for player files.
            EXPECT_FALSE(p.description.empty() && i < factory.size());
            if (i < factory.size()) {
                EXPECT_EQ(p.name, factory[i].name);
                // factory() and factoryKeys() run in parallel: the same index gives a preset and
                // the key that loads it.
                EXPECT_EQ(p.loadKey, preset::factoryKeys()[i]);
                EXPECT_EQ(p.flags, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
            } else {
                // A player's preset is identified by its file location, so it carries no load key,
                // while a factory preset has a key and an empty location.
                EXPECT_TRUE(p.loadKey.empty());
                EXPECT_EQ(p.flags, CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
                EXPECT_GT(p.modified, 0u);
            }
        }
        // Files in the order of their paths: "My - Tone.krtpreset", then "deeper/old.krtpreset".
        EXPECT_EQ(c.presets[factory.size()].name, "My = Tone");
        EXPECT_EQ(c.presets[factory.size()].description, "saved by the player");
        EXPECT_EQ(c.presets[factory.size() + 1].name, "Old One");
        ASSERT_EQ(c.errors.size(), 2u);  // the broken file: on_error, then the refusal
        EXPECT_NE(c.errors[0].find("broken.krtpreset"), std::string::npos);
    }
}

// Each preset gets a fresh instance whose tone is first moved away from it. A parameter that the
// load forgot would keep its off value and fail the comparison, instead of passing because it
// happened to be at the right default.
TEST_F(PresetTest, EachFactoryPresetLoadsItsToneLeavesTheRigAndPlays) {
    const auto& factory = preset::factory();
    for (size_t i = 0; i < factory.size(); ++i) {
        const preset::Preset& want = factory[i];
        SCOPED_TRACE(want.name);
        auto inst = ptest::instance();
        offTone(*inst);
        calibrate(*inst);
        std::vector<double> rig;
        // The same ids in the same order are read again after the load, so the two vectors can be
        // compared whole. P_OVERSAMPLING is not moved by calibrate() and takes part with the value
        // it started with.
        for (clap_id id : {P_IN_LEVEL, P_INPUT_REF, P_STANDBY, P_POWER, P_OVERSAMPLING, P_SIGNAL_TAP})
            rig.push_back(*inst->paramValue(id));
        // Counted after the set-up, since the state load inside calibrate() may announce changes
        // of its own. The preset must then add exactly one.
        size_t rescans = inst->rescans().size();

        ASSERT_TRUE(inst->loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", preset::factoryKeys()[i]));
        auto reports = inst->presetReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(reports[0].loaded);
        EXPECT_EQ(reports[0].kind, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
        EXPECT_EQ(reports[0].loadKey, preset::factoryKeys()[i]);
        EXPECT_EQ(inst->rescans().size(), rescans + 1);
        // Exact equality on purpose: the load must hand over the preset's doubles without rounding
        // or rescaling.
        for (int id : preset::TONE) EXPECT_EQ(*inst->paramValue(id), want.tone[id]) << "id " << id;
        std::vector<double> after;
        for (clap_id id : {P_IN_LEVEL, P_INPUT_REF, P_STANDBY, P_POWER, P_OVERSAMPLING, P_SIGNAL_TAP})
            after.push_back(*inst->paramValue(id));
        EXPECT_EQ(after, rig);
        // The learned peak is no parameter, so it can't be read with paramValue(); the saved text
        // is where a preset that wiped it would show.
        EXPECT_NE(save(*inst).find("\n999=0.40000000000000002\n"), std::string::npos);

        // The whole amplifier, as the player hears the preset.
        set(*inst, {{P_STANDBY, 0}, {P_POWER, 1}, {P_SIGNAL_TAP, 0}});
        ASSERT_TRUE(inst->activate(48000, 1, 256));
        ASSERT_TRUE(inst->startProcessing());
        double peak = 0;
        bool finite = true;
        // 60 blocks of 256 frames are 15360 samples, or 0.32 s at 48 kHz, about 17 periods of the
        // 55 Hz tone.
        for (int b = 0; b < 60; ++b) {
            khost::Bus in = khost::Bus::floats(2, 256), out = khost::Bus::floats(2, 256);
            for (int k = 0; k < 256; ++k) {
                // The phase comes from the absolute sample index b * 256 + k, so the sine runs on
                // across block borders without a jump that would add clicks to the measured peak.
                float x = float(0.5 * std::sin(2 * M_PI * 55.0 * (b * 256 + k) / 48000.0));
                in.f32[0][k] = in.f32[1][k] = x;
            }
            ASSERT_EQ(inst->process(256, &in, &out), CLAP_PROCESS_CONTINUE);
            for (auto& ch : out.f32)
                for (float y : ch) {
                    // Tracked apart from the peak because std::max(peak, NaN) returns peak: a NaN
                    // sample would otherwise vanish from the result.
                    finite = finite && std::isfinite(y);
                    peak = std::max(peak, double(std::fabs(y)));
                }
        }
        EXPECT_TRUE(finite);
        EXPECT_GT(peak, 1e-3);  // it plays
        EXPECT_LT(peak, 1.0);   // and does not clip the host
    }
}

// Every case starts from a loaded preset, so a refused load has something to damage: values, the
// preset's name and the rescan count are all compared with what they were before.
TEST_F(PresetTest, BadPresetsFailWithOnErrorAndChangeNothing) {
    // The explicit length keeps the NUL bytes; without it the string would end after 7 bytes. The
    // literal is split after \x7f because the E that follows is a hex digit and would be read as
    // part of the escape.
    write(userDir / "garbage.krtpreset", std::string("\x7f"
                                                     "ELF\x02\x01\x01\0\0\0 binary",
                                                     16));
    write(userDir / "words.krtpreset", "name: Words\nthis is no preset\nGain: loud\n");
    // Built from valid lines and grown 4 bytes at a time until it just passes MAX_FILE, so size is
    // the one ground for refusing it.
    std::string big = "name: Big\n";
    while (big.size() <= preset::MAX_FILE) big += "0=7\n";
    write(userDir / "big.krtpreset", big);
    // A directory with the preset extension: the path exists, yet there is no file content to
    // read.
    fs::create_directories(userDir / "folder.krtpreset");
    // Covers a missing file, bad content, excess size, a directory, an unknown factory key and,
    // with 7, a location kind that is neither FILE nor PLUGIN.
    struct Case {
        uint32_t kind;
        std::string location, key;
    } cases[] = {
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, (userDir / "missing.krtpreset").string(), ""},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, (userDir / "garbage.krtpreset").string(), ""},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, (userDir / "words.krtpreset").string(), ""},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, (userDir / "big.krtpreset").string(), ""},
        {CLAP_PRESET_DISCOVERY_LOCATION_FILE, (userDir / "folder.krtpreset").string(), ""},
        {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "no-such-tone"},
        {7, (userDir / "words.krtpreset").string(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location + c.key);
        auto inst = ptest::instance();
        offTone(*inst);
        ASSERT_TRUE(inst->loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "warm-clean"));
        const std::string before = save(*inst);
        size_t rescans = inst->rescans().size();
        EXPECT_FALSE(inst->loadPreset(c.kind, c.location, c.key));
        auto reports = inst->presetReports();
        // One report for the good load above and one for the refused load, so index 1 is the case
        // under test.
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_FALSE(reports[1].loaded);
        EXPECT_EQ(reports[1].location, c.location);
        EXPECT_FALSE(reports[1].message.empty());
        EXPECT_EQ(save(*inst), before);  // the current preset's name included
        EXPECT_EQ(inst->rescans().size(), rescans);
    }
}

// The text must keep the preset's name and edited mark, stay readable line by line for loaders
// that know id=value alone, and let a second instance work out later whether the values match the
// preset again.
TEST_F(PresetTest, StateRemembersThePresetAndItsEdit) {
    auto a = ptest::instance();
    ASSERT_TRUE(a->loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "warm-clean"));
    std::string clean = save(*a);
    // The newline in front of the searched text pins it to the start of a line, so a match inside
    // another line doesn't count.
    EXPECT_NE(clean.find("\npreset: Warm Clean\n"), std::string::npos) << clean;
    EXPECT_NE(clean.find("\npreset edited: no\n"), std::string::npos);
    set(*a, {{P_GAIN, 9}});
    std::string edited = save(*a);
    EXPECT_NE(edited.find("\npreset edited: yes\n"), std::string::npos);
    // What an older loader reads of it: id=value lines only, all of them ids.
    for (const std::string& text : {clean, edited}) {
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            std::string line = text.substr(pos, end - pos);
            pos = end + 1;
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            // The first character that is not a digit must be the '=' itself. A preset line with
            // an '=' in it would fail here, as an older loader might take it for a value.
            EXPECT_EQ(line.find_first_not_of("0123456789"), eq) << line;
        }
    }

    auto b = ptest::instance();
    ASSERT_TRUE(b->loadState(edited));
    EXPECT_EQ(save(*b), edited);
    // Turning the knob back clears the mark: the preset's values came along.
    set(*b, {{P_GAIN, preset::findFactory("warm-clean")->tone[P_GAIN]}});
    EXPECT_EQ(save(*b), clean);

    // A state from before presets: the values as always, and no preset.
    std::string old = clean.substr(0, clean.find("preset: "));
    // This instance first loads the edited state, so it has a preset to forget. The old text is
    // the clean one cut before "preset: ", which works because those lines come last.
    auto c = ptest::instance();
    ASSERT_TRUE(c->loadState(edited));
    ASSERT_TRUE(c->loadState(old));
    EXPECT_EQ(save(*c), old);
}

// A name with '=' could pass for an id=value line. The test follows such a name through the preset
// file, the saved state and a reload.
TEST_F(PresetTest, PlayersPresetWithEqualsInItsNameRoundTrips) {
    auto a = ptest::instance();
    set(*a, {{P_GAIN, 6.5}, {P_FREQ, 4}});
    preset::Preset p;
    p.name = "A=B 100%";
    // Written to look like two settings: if the text were parsed as such, Gain would become 9 and
    // parameter 12 would drop from 100 to 1.
    p.description = "0=9 and 12=1";
    p.tone[P_GAIN] = 6.5;
    p.tone[P_FREQ] = 4;
    std::string err, path;
    ASSERT_TRUE(preset::save(p, err, &path)) << err;
    ASSERT_TRUE(a->loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_FILE, path, ""));
    std::string state = save(*a);
    // '=' becomes %3D, and '%' itself becomes %25, so a name that already contains a percent sign
    // decodes back without ambiguity.
    EXPECT_NE(state.find("\npreset: A%3DB 100%25\n"), std::string::npos) << state;
    auto b = ptest::instance();
    ASSERT_TRUE(b->loadState(state));
    EXPECT_EQ(save(*b), state);

    // The file read by the state loader sets its own lines and nothing from
    // the name or description: not Gain 9, not the instrument level.
    std::ifstream in(path);
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto c = ptest::instance();
    ASSERT_TRUE(c->loadState(text));
    EXPECT_EQ(*c->paramValue(P_GAIN), 6.5);
    EXPECT_EQ(*c->paramValue(P_FREQ), 4);
    EXPECT_EQ(*c->paramValue(P_IN_LEVEL), 100);
}

TEST_F(PresetTest, ChangedValuesAreAnnouncedOnce) {
    auto inst = ptest::instance();
    std::string defaults = save(*inst);
    std::string hot = defaults;
    // The first match is at the start of the text, where parameter 0 stands; a later "10=5" would
    // contain the same characters. Old and new are both 4 bytes long.
    hot.replace(hot.find("0=5\n"), 4, "0=8\n");
    // The steps share one instance and depend on their order: each starts from the values its
    // predecessor left. Loading hot announces once when it follows defaults and not at all when it
    // follows itself.
    struct Step {
        const char* what;
        std::function<bool()> load;
        size_t rescans;
    } steps[] = {
        {"same state", [&] { return inst->loadState(defaults); }, 0},
        {"changed state", [&] { return inst->loadState(hot); }, 1},
        {"same again", [&] { return inst->loadState(hot); }, 0},
        {"preset", [&] { return inst->loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "dark-dub"); }, 1},
        {"same preset", [&] { return inst->loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "dark-dub"); },
         0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        size_t before = inst->rescans().size();
        ASSERT_TRUE(s.load());
        auto r = inst->rescans();
        ASSERT_EQ(r.size() - before, s.rescans);
        for (size_t k = before; k < r.size(); ++k) EXPECT_EQ(r[k], CLAP_PARAM_RESCAN_VALUES);
    }
}

}  // namespace
