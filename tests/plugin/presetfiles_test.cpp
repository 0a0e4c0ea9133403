// The preset library the editor uses: the player's files (save, overwrite
// check, list, delete), safe file names, and the current preset's edited
// mark on an instance. The player's folder is always a temporary one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plugin/paramtable.hpp"
#include "plugin/presets.hpp"
#include "tests/rig/inproc.hpp"

namespace fs = std::filesystem;

namespace {

// Points the plug-in's data folder at a new temporary directory for each test, so saved files
// neither reach the player's own library nor pass from one test to the next.
class PresetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/krt-presetfiles-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        data = tmpl;
        // Must happen before the test asks for the preset folder. The variable belongs to the
        // whole process, so tests using this fixture cannot share a process in parallel.
        setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        fs::remove_all(data);
    }
    fs::path data;
};

// The order of saving, "zebra tone" before "Alpha", is the reverse of the sorted order, so a list
// in order of creation would fail.
TEST_F(PresetFiles, SaveAsksBeforeOverwritingListsAndDeletes) {
    EXPECT_EQ(fs::path(preset::userDir()), data / "valvora-krt-cl" / "presets");
    preset::Preset a;
    a.name = "zebra tone";
    a.tone[P_GAIN] = 7.25;
    preset::Preset b;
    b.name = "Alpha";
    b.description = "first";
    // Asked before the folder exists: a missing folder simply means that nothing would be
    // overwritten.
    EXPECT_FALSE(preset::wouldOverwrite(a.name));
    std::string err, pathA, pathB;
    ASSERT_TRUE(preset::save(a, err, &pathA)) << err;  // creates the folder
    ASSERT_TRUE(preset::save(b, err, &pathB)) << err;
    EXPECT_TRUE(preset::wouldOverwrite("zebra tone"));
    // The slash becomes a dash in the file name, so this name leads to a different file from the
    // one with a space.
    EXPECT_FALSE(preset::wouldOverwrite("zebra/tone"));
    // Nothing but the two presets is left behind by the atomic writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(preset::userDir()), fs::directory_iterator()), 2);

    auto all = preset::list();
    // The list holds the factory presets first and the player's after them, so index nf is the
    // first of the player's. loadIndex() counts in the same way.
    const size_t nf = preset::factory().size();
    ASSERT_EQ(all.size(), nf + 2);
    for (size_t i = 0; i < nf; ++i) EXPECT_TRUE(all[i].factory);
    EXPECT_EQ(all[nf].name, "Alpha");  // sorted by name, not by file
    EXPECT_EQ(all[nf].description, "first");
    // For a player's preset the key is the path of its file.
    EXPECT_EQ(all[nf].key, pathB);
    EXPECT_FALSE(all[nf + 1].factory);

    preset::Preset got;
    ASSERT_TRUE(preset::loadIndex(nf + 1, got, err)) << err;
    EXPECT_EQ(got.name, "zebra tone");
    EXPECT_EQ(got.tone[P_GAIN], 7.25);
    ASSERT_TRUE(preset::loadIndex(0, got, err));
    EXPECT_EQ(got.name, preset::factory()[0].name);

    // Overwriting replaces the file in place.
    a.tone[P_GAIN] = 1;
    // The name has not changed, so the save goes to the same file and pathA is still valid for
    // reading it back.
    ASSERT_TRUE(preset::save(a, err));
    ASSERT_TRUE(preset::loadFile(pathA, got, err));
    EXPECT_EQ(got.tone[P_GAIN], 1);

    // It has the extension of a preset but lies beside the preset folder and not in it; remove()
    // must go by the location and refuse.
    std::string outside = (data / "elsewhere.krtpreset").string();
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // remove() is tried on it.
    std::ofstream(outside) << "0=1\n";
    EXPECT_FALSE(preset::remove(outside, err));
    EXPECT_TRUE(fs::exists(outside));
    ASSERT_TRUE(preset::remove(pathA, err)) << err;
    EXPECT_FALSE(fs::exists(pathA));
    EXPECT_EQ(preset::list().size(), nf + 1);
}

// Separators, "=" and "%" become dashes, control characters vanish, and leading dots go, so that
// no name can hide a file or climb out of the folder. The limit counts bytes: 63 x's and a
// two-byte letter make 65, and a cut at 64 would split the letter, so the stem ends after the x's.
TEST_F(PresetFiles, TypedNamesBecomeSafeFileNames) {
    struct Case {
        std::string typed, stem;
    } cases[] = {
        {"Warm Clean", "Warm Clean"},
        {"a/b\\c", "a-b-c"},
        {"../../etc/passwd", "etc-passwd"},
        {"..", ""},
        {" . ", ""},
        {"tab\there\x01", "tabhere"},
        {"x=y 50%", "x-y 50-"},
        {".hidden", "hidden"},
        {"Bass\xc3\xa4", "Bass\xc3\xa4"},
        {std::string(70, 'x') + "\xc3\xa4", std::string(64, 'x')},
        {std::string(63, 'x') + "\xc3\xa4", std::string(63, 'x')},  // never half a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string s = preset::fileStem(c.typed);
        EXPECT_EQ(s, c.stem);
        EXPECT_LE(s.size(), preset::MAX_STEM);
        EXPECT_EQ(s.find('/'), std::string::npos);
        EXPECT_EQ(s.find(".."), std::string::npos);
    }
    preset::Preset p;
    // This name leaves an empty stem, so there is no file to write and save() must fail with a
    // message.
    p.name = "..";
    std::string err;
    EXPECT_FALSE(preset::save(p, err));
    EXPECT_FALSE(err.empty());
}

TEST_F(PresetFiles, TheCurrentPresetShowsEdits) {
    inproc::Host h;
    ASSERT_NE(h.p, nullptr);
    Plugin* p = h.p;
    EXPECT_FALSE(preset::edited(p));  // no preset: nothing to be edited
    const preset::Preset& dub = *preset::findFactory("dark-dub");
    // The third argument becomes the current preset's key, and the return value tells whether any
    // parameter changed.
    EXPECT_TRUE(preset::apply(p, dub, "dark-dub"));
    EXPECT_EQ(p->presetName, "Dark Dub");
    EXPECT_EQ(p->presetKey, "dark-dub");
    EXPECT_FALSE(preset::edited(p));
    // The instrument level belongs to the player's set-up, so it is left out of the comparison
    // with the preset.
    h.set(P_IN_LEVEL, 900);  // the rig is not the tone
    EXPECT_FALSE(preset::edited(p));
    h.set(P_TREBLE, 6);
    EXPECT_TRUE(preset::edited(p));
    // Putting the old value back clears the mark, so edited() has to compare values and not
    // remember that a knob was moved.
    h.set(P_TREBLE, dub.tone[P_TREBLE]);
    EXPECT_FALSE(preset::edited(p));
    EXPECT_FALSE(preset::apply(p, dub, "dark-dub"));  // nothing changed

    h.set(P_GAIN, 3);
    std::string err, path;
    // Saving also makes the new file the current preset, with its path as the key, so the gain
    // change no longer counts as an edit.
    ASSERT_TRUE(preset::saveCurrent(p, "Dub, lighter", "less gain", err, &path)) << err;
    EXPECT_EQ(p->presetName, "Dub, lighter");
    EXPECT_EQ(p->presetKey, path);
    EXPECT_FALSE(preset::edited(p));
    preset::Preset back;
    ASSERT_TRUE(preset::loadFile(path, back, err)) << err;
    EXPECT_EQ(back.tone[P_GAIN], 3);
    EXPECT_EQ(back.description, "less gain");
    // The instance still has 900 here, yet the loaded preset shows the default: a preset file
    // leaves the level out.
    EXPECT_EQ(back.tone[P_IN_LEVEL], PD[P_IN_LEVEL].def);  // never stored

    // Without a current preset there is nothing to compare with, so the edited mark is off
    // whatever the knobs say.
    preset::clearCurrent(p);
    EXPECT_TRUE(p->presetName.empty());
    EXPECT_FALSE(preset::edited(p));
}

}  // namespace
