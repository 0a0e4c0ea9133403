// krt-render end to end: the real binary, the real .clap, real files.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// code is -1 when the shell that std::system started did not end by a normal exit, so it never
// passes for success; out and err hold each stream whole.
struct Result {
    int code = -1;
    std::string out, err;
};

// Makes one shell word of s. Single quotes keep spaces and brackets literal, as "BAL OUT load
// (T1)=maybe" needs; a quote inside s closes the word, adds an escaped quote and opens it again,
// so it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Blocks until the program has ended, then reads its two streams back from files in dir. The next
// run overwrites those files, so a Result carries copies of the text.
Result run(const std::vector<std::string>& args, const fs::path& dir) {
    std::string cmd = quote(KRT_RENDER);
    for (const auto& a : args) {
        cmd += ' ';
        cmd += quote(a);
    }
    cmd += " >";
    cmd += quote((dir / "stdout").string());
    cmd += " 2>";
    cmd += quote((dir / "stderr").string());
    Result r;
    int st = std::system(cmd.c_str());
    // std::system returns a wait status, not an exit code: an exit with 1 has to be unpacked by
    // WEXITSTATUS, which only means something if WIFEXITED holds.
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    r.out = slurp(dir / "stdout");
    r.err = slurp(dir / "stderr");
    return r;
}

// Returns void because ASSERT_NE needs that. A failed assertion leaves only this helper: the test
// is marked as failed but its caller carries on.
void writeWav(const fs::path& p, int rate, int channels, const std::vector<float>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // libsndfile counts frames here, not samples: 8000 interleaved floats in two channels are 4000
    // frames.
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(f);
}

struct Wav {
    int rate = 0, channels = 0;
    std::vector<float> x;
};

// An unreadable file gives rate 0, 0 channels and no samples, so the caller's assertions on them
// fail. libsndfile finds the format by itself, which lets the same function read the FLAC output.
Wav readWav(const fs::path& p) {
    Wav w;
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (!f) return w;
    w.rate = info.samplerate;
    w.channels = info.channels;
    // x is interleaved and needs frames times channels elements, while the read below again takes
    // a count of frames.
    w.x.resize(static_cast<size_t>(info.frames) * info.channels);
    sf_readf_float(f, w.x.data(), info.frames);
    sf_close(f);
    return w;
}

class Render : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time, in one process or
        // several, out of each other's files.
        dir = fs::temp_directory_path() / ("krt-render-test-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// A click through the amplifier must come out where it went in, at every
// oversampling factor: the plug-in's 31-sample latency is taken off the
// front. The summary names the factor that runs.
TEST_F(Render, OutputLinesUpWithInputAndKeepsRateAndLength) {
    // says is looked for as a substring of stderr, so it may stop before the end of the line, as
    // in the last case. There 8x is asked for but 2 x 192 kHz = 384 kHz is expected to run.
    struct Case {
        int rate;
        const char* factor;
        const char* says;
    } cases[] = {
        {16000, "1x", "oversampling 1x (internal rate 16 kHz)"},
        {16000, "4x", "oversampling 4x (internal rate 64 kHz)"},
        {192000, "8x", "oversampling 8x chosen, 2x runs (internal rate 384 kHz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.factor) + " at " + std::to_string(c.rate));
        // Half a second of silence with the click in its middle: at 16 kHz, n is 8000 and click is
        // 4000.
        const int rate = c.rate, n = rate / 2, click = rate / 4;
        std::vector<float> in(n, 0.0f);
        in[click] = 0.5f;
        writeWav(dir / "in.wav", rate, 1, in);
        Result r =
            run({(dir / "in.wav").string(), (dir / "out.wav").string(), "--tail", "0.25", "--float", "--quiet",
                 "--set", "Input reference=0 dBFS", "--set", std::string("Oversampling=") + c.factor},
                dir);
        ASSERT_EQ(r.code, 0) << r.err;
        Wav w = readWav(dir / "out.wav");
        ASSERT_EQ(w.rate, rate);
        ASSERT_EQ(w.channels, 1);
        // The tail of 0.25 s adds rate / 4 samples: 8000 + 4000 = 12000 at 16 kHz. A latency that
        // was cut from the front without being made up at the end would show here as a short file.
        ASSERT_EQ(w.x.size(), static_cast<size_t>(n + rate / 4));
        // before is the loudest sample of the quiet stretch that ends 100 samples ahead of the
        // click; the gap keeps the click's own onset out of that floor.
        double before = 0, peak = 0;
        int firstBig = -1;
        for (int k = 0; k < static_cast<int>(w.x.size()); ++k) {
            ASSERT_TRUE(std::isfinite(w.x[k]));
            if (k < click - 100) before = std::max(before, static_cast<double>(std::fabs(w.x[k])));
            peak = std::max(peak, static_cast<double>(std::fabs(w.x[k])));
        }
        // This needs a second pass because the threshold is a tenth of the final peak. It starts
        // 100 samples early so that output ahead of the click is found as well; if nothing passes
        // the threshold, firstBig stays -1 and the lower bound fails.
        for (int k = click - 100; k < static_cast<int>(w.x.size()); ++k)
            if (firstBig < 0 && std::fabs(w.x[k]) > 0.1 * peak) firstBig = k;
        // A factor of 20 is about 26 dB. The strict comparison also fails for a silent file, where
        // both sides are 0.
        EXPECT_GT(peak, 20 * before);
        // The oversampling filters are linear-phase: their pre-echo may lead by a sample.
        EXPECT_GE(firstBig, click - (std::string(c.factor) == "1x" ? 0 : 1));
        // At 16 kHz and 1x the onset has to fall on samples 4000 to 4002. An output still late by
        // the plug-in's latency would begin near 4031.
        EXPECT_LE(firstBig, click + 2);
        // The run was given --quiet, and the summary is expected on stderr all the same.
        EXPECT_NE(r.err.find("speed"), std::string::npos);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST_F(Render, StereoStaysStereo) {
    const int rate = 16000, n = 4000;
    std::vector<float> in(2 * n);
    for (int k = 0; k < n; ++k) {
        // Even indices are the left channel and odd ones the right. The two tones differ in pitch,
        // so a mix to mono or a doubled channel would leave no difference to measure below.
        in[2 * k] = 0.3f * std::sin(2 * M_PI * 110 * k / rate);
        in[2 * k + 1] = 0.3f * std::sin(2 * M_PI * 82.4 * k / rate);
    }
    writeWav(dir / "in.wav", rate, 2, in);
    // 4000 frames do not divide by 17: 235 blocks make 3995 and leave 5. With no tail, the size
    // check below then covers the short last block too.
    Result r = run(
        {(dir / "in.wav").string(), (dir / "out.flac").string(), "--tail", "0", "--quiet", "--block", "17"}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    Wav w = readWav(dir / "out.flac");
    ASSERT_EQ(w.channels, 2);
    ASSERT_EQ(w.x.size(), in.size());
    double diff = 0;
    for (int k = 0; k < n; ++k) diff = std::max(diff, static_cast<double>(std::fabs(w.x[2 * k] - w.x[2 * k + 1])));
    EXPECT_GT(diff, 1e-3);  // different inputs give different channels
}

TEST_F(Render, ErrorsGiveOneLineAndNoOutputFile) {
    writeWav(dir / "in.wav", 16000, 1, std::vector<float>(1600, 0.0f));
    fs::create_directories(dir / "sub");
    const std::string in = (dir / "in.wav").string(), out = (dir / "out.wav").string();
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Each case breaks one thing, and says is a part of the message it must produce. Nothing
    // deletes out between cases, so a file left by one case would fail the later ones as well.
    const Case cases[] = {
        {{in, out, "--set", "Loudness=3"}, "no parameter named"},
        {{in, out, "--set", "22=1"}, "no parameter named"},
        {{in, out, "--set", "Gain=11"}, "outside the range"},
        {{in, out, "--set", "BAL OUT load (T1)=maybe"}, "is not a value"},
        {{(dir / "missing.wav").string(), out}, "cannot read"},
        {{in, out, "--block", "0"}, "--block"},
        {{in, (dir / "out.mp9").string()}, "cannot tell the format"},
        {{in, out, "--state", (dir / "nostate").string()}, "cannot read"},
        {{in}, "expected an input and an output"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args, dir);
        // EXPECT rather than ASSERT, so that one wrong case does not hide the results of the rest.
        EXPECT_NE(r.code, 0) << c.says;
        // rfind with position 0 can match only at the start, which makes this a test for the
        // prefix.
        EXPECT_EQ(r.err.rfind("krt-render: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.says;
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().string().find(".partial"), std::string::npos) << e.path();
    }
}

// An output that cannot be created is found out before any rendering: the
// one error line is all that is printed (a render would add its summary), and
// neither the output nor a temporary file is left behind.
TEST_F(Render, UnwritableTargetsFailBeforeRendering) {
    writeWav(dir / "in.wav", 16000, 1, std::vector<float>(16000, 0.1f));
    // Directories that bear the names of output files: the path exists, yet it cannot be opened or
    // replaced as a file.
    fs::create_directories(dir / "taken.wav");
    fs::create_directories(dir / "taken.state");
    const std::string in = (dir / "in.wav").string(), out = (dir / "out.wav").string();
    const std::string noDir = (dir / "no" / "such").string();
    // The path that cannot be written has to come last in each case, since the loop takes it from
    // there to build the expected message.
    const std::vector<std::string> cases[] = {
        {in, noDir + "/out.wav"},
        {in, (dir / "taken.wav").string()},
        {in, out, "--save-state", noDir + "/amp.state"},
        {in, out, "--save-state", (dir / "taken.state").string()},
        {"--list-params", "--save-state", noDir + "/amp.state"},
    };
    for (const auto& args : cases) {
        const std::string target = args[args.size() - 1];
        Result r = run(args, dir);
        EXPECT_EQ(r.code, 1) << target;
        // Comparing the whole of stderr also rules out a second line. The reason is picked by
        // looking for "taken" anywhere in the path, so that word must not occur in the directory
        // or in the name of this test.
        EXPECT_EQ(r.err, "krt-render: cannot write " + target + ": " +
                             (target.find("taken") != std::string::npos ? "Is a directory"
                                                                        : "No such file or directory") +
                             "\n");
        EXPECT_EQ(r.out, "") << target;
        EXPECT_FALSE(fs::exists(out)) << target;
        // The walk is recursive because a partial file lies beside its target, which may be in a
        // subdirectory.
        for (const auto& e : fs::recursive_directory_iterator(dir))
            EXPECT_EQ(e.path().string().find(".partial"), std::string::npos) << e.path();
    }
    // The probe leaves nothing behind when the render goes ahead either.
    Result ok = run({in, out, "--quiet", "--tail", "0", "--save-state", (dir / "amp.state").string()}, dir);
    ASSERT_EQ(ok.code, 0) << ok.err;
    EXPECT_TRUE(fs::exists(out));
    EXPECT_TRUE(fs::exists(dir / "amp.state"));
    for (const auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(e.path().string().find(".partial"), std::string::npos) << e.path();
}

TEST_F(Render, ParametersByNameIdAndTextSurviveTheState) {
    const std::string state = (dir / "amp.state").string();
    // One run sets a parameter in each of three ways: name and number, name and display text, id
    // and number. The supply's text contains a comma and spaces, which must survive both the shell
    // and the parser.
    Result r = run({"--list-params", "--set", "Gain=7.5", "--set", "Power supply=As schematic, 50 Hz mains",
                    "--set", "20=1", "--save-state", state},
                   dir);
    ASSERT_EQ(r.code, 0) << r.err;
    std::ifstream in(state);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // The state is text with id=value lines. Gain appears under id 0, and the supply's display
    // text has become the number 1 under id 16.
    EXPECT_NE(text.find("0=7.5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("16=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("20=1\n"), std::string::npos) << text;

    // A new process with no --set, so the values it lists can only have come from the state file.
    Result l = run({"--list-params", "--state", state}, dir);
    ASSERT_EQ(l.code, 0) << l.err;
    int lines = 0;
    for (char ch : l.out) lines += ch == '\n';
    EXPECT_EQ(lines, 23);  // header and 22 parameters
    EXPECT_NE(l.out.find("As schematic, 50 Hz mains"), std::string::npos);
    EXPECT_NE(l.out.find("7.5"), std::string::npos);
}

// A preset by name or file applies before --set, which adjusts it; an
// unknown name fails in one line that offers the close names.
TEST_F(Render, PresetsByNameOrFileThenSet) {
    const fs::path xdg = dir / "xdg";
    // The child process inherits this variable through std::system, so user presets are looked for
    // below the test's own directory and not in the home of whoever runs the test.
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    Result l = run({"--list-presets"}, dir);
    ASSERT_EQ(l.code, 0) << l.err;
    EXPECT_NE(l.out.find("Hard Drive"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("factory"), std::string::npos);
    EXPECT_NE(l.out.find((xdg / "valvora-krt-cl" / "presets").string()), std::string::npos);

    const std::string state = (dir / "amp.state").string();
    // The name is given in lower case and must still find "Hard Drive".
    Result r = run({"--list-params", "--preset", "hard drive", "--set", "Gain=3", "--save-state", state}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    std::ifstream in(state);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // Position 0 ties the match to the first line, so an id that merely ends in 0 cannot satisfy
    // it. The next check gets the same effect from its leading newline.
    EXPECT_EQ(text.rfind("0=3\n", 0), 0u) << text;                // --set wins
    EXPECT_NE(text.find("\n16=1\n"), std::string::npos) << text;  // the preset's supply
    // Changing Gain after the preset keeps the preset's name and key in the state but marks it as
    // edited.
    EXPECT_NE(text.find("preset: Hard Drive\npreset key: hard-drive\npreset edited: yes\n"), std::string::npos);

    const fs::path file = dir / "mine.krtpreset";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program reads it.
    std::ofstream(file) << "name: Mine\n1=9.5\n";
    Result f = run({"--list-params", "--preset", file.string()}, dir);
    ASSERT_EQ(f.code, 0) << f.err;
    EXPECT_NE(f.out.find("9.5"), std::string::npos) << f.out;

    Result u = run({"--list-params", "--preset", "Hard Driev"}, dir);
    EXPECT_NE(u.code, 0);
    // Exactly one newline means the suggestion stands on the same line as the error.
    EXPECT_EQ(std::count(u.err.begin(), u.err.end(), '\n'), 1) << u.err;
    EXPECT_NE(u.err.find("did you mean 'Hard Drive'"), std::string::npos) << u.err;
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
