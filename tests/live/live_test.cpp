// krt-live end to end: the real binary and the real .clap as a client of a
// private JACK server, heard through the test's own client.
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tests/live/rig.hpp"

namespace livetest {
namespace {

using namespace std::chrono_literals;

double rms(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0;
    for (size_t k = from; k < to; ++k) s += double(x[k]) * x[k];
    return to > from ? std::sqrt(s / double(to - from)) : 0;
}

TEST_F(Live, PlaysWhatTheRendererMakesAndSavesOnSigterm) {
    const std::vector<float> phrase = bassPhrase(2.0);
    const std::vector<float> ref = renderOffline(phrase, dir, {"--set", "Gain=6.5"});
    ASSERT_EQ(ref.size(), phrase.size()) << slurp(dir / "render.log");
    startLive({"--no-gui", "--set", "Gain=6.5"});
    wirePlayer();
    std::this_thread::sleep_for(300ms);  // the first cycles after wiring
    const uint64_t xruns0 = player.xruns();
    player.play(phrase, phrase.size() + RATE / 4);
    ASSERT_TRUE(player.waitDone(within(30s)));
    const std::vector<float>& rec = player.recording();

    for (float x : rec) ASSERT_TRUE(std::isfinite(x));
    EXPECT_GT(rms(rec, 0, rec.size()), 0.1 * rms(ref, 0, ref.size()));
    // The whole recording correlates with the render at one lag (a cycle
    // through the player's feedback connection plus the plug-in's latency),
    // and most of it matches sample for sample: only the blocks that a
    // shared machine's xruns hit may differ, which is also why the
    // correlation of the whole is not held to more.
    auto [c, lag] = bestCorrelation(rec, ref, 4 * 256 + 64);
    std::vector<double> misfit;
    for (size_t w = 0; w + 4800 <= ref.size(); w += 4800) {
        double e = 0, s = 0;
        for (size_t t = w; t < w + 4800; ++t) {
            e += std::pow(double(rec[t + lag]) - ref[t], 2);
            s += double(ref[t]) * ref[t];
        }
        misfit.push_back(std::sqrt(e / std::max(s, 1e-30)));
    }
    std::nth_element(misfit.begin(), misfit.begin() + misfit.size() / 2, misfit.end());
    const double median = misfit[misfit.size() / 2];
    std::printf("correlation %.4f at lag %d, median misfit %.2g, %llu xruns while playing\n", c, lag, median,
                static_cast<unsigned long long>(player.xruns() - xruns0));
    EXPECT_GT(c, 0.9) << "lag " << lag;
    EXPECT_LT(median, 0.01);
    EXPECT_EQ(lag % 256, 31);

    live.signal(SIGTERM);
    EXPECT_EQ(exitWithin(live, 10s), 0) << live.log();
    EXPECT_NE(live.log().find("terminated"), std::string::npos) << live.log();
    EXPECT_EQ(slurp(savedState()).rfind("0=6.5\n", 0), 0u) << slurp(savedState());
}

// The machine the tests run on is shared, and its scheduling hiccups make
// even a trivial client miss a cycle now and then (at 5 ms cycles, several
// times a second). So the cycle is a generous 85 ms, and of a few windows
// of playing one must pass without an xrun: a process callback that waits
// or overruns xruns in every window, the machine only in some.
TEST_F(Live, NoXrunsAtTheDefaultSetting) {
    period = 4096;
    const std::vector<float> phrase = bassPhrase(1.5);
    startLive({"--no-gui"});
    wirePlayer();
    std::this_thread::sleep_for(300ms);
    std::vector<uint64_t> counts;
    while (counts.size() < 4 && (counts.empty() || counts.back() > 0)) {
        const uint64_t before = player.xruns();
        player.play(phrase, phrase.size());
        ASSERT_TRUE(player.waitDone(within(30s)));
        counts.push_back(player.xruns() - before);
        EXPECT_GT(rms(player.recording(), 0, phrase.size()), 1e-3);
    }
    std::string seen;
    for (uint64_t n : counts) seen += std::to_string(n) + " ";
    std::printf("xruns per window: %s\n", seen.c_str());
    EXPECT_EQ(counts.back(), 0u) << "xruns in every window: " << seen;
}

// JACK's buffer size changes under a playing krt-live (in stereo, wired to
// the server's ports): it reactivates the plug-in at the new size, and the
// phrase (legato, never quiet) goes on.
TEST_F(Live, BufferSizeChangeReactivatesAndKeepsPlaying) {
    const std::vector<float> phrase = bassPhrase(3.0);
    startLive({"--no-gui", "--stereo", "--connect"});
    ASSERT_TRUE(waitPlaying()) << live.log();
    wirePlayer();
    // --connect wired both inputs and both outputs to the server's own ports.
    for (const auto& [mine, theirs] : {std::pair{"in_1", "system:capture_1"},
                                       {"in_2", "system:capture_2"},
                                       {"out_1", "system:playback_1"},
                                       {"out_2", "system:playback_2"}}) {
        jack_port_t* p = jack_port_by_name(player.client(), ("krt-live:" + std::string(mine)).c_str());
        ASSERT_NE(p, nullptr) << mine;
        EXPECT_TRUE(jack_port_connected_to(p, theirs)) << mine;
    }
    player.play(phrase, phrase.size());
    while (player.position() < size_t(RATE) && !player.done()) std::this_thread::sleep_for(5ms);
    const size_t change = player.position();
    ASSERT_EQ(jack_set_buffer_size(player.client(), 512), 0);
    ASSERT_TRUE(player.waitDone(within(30s)));
    EXPECT_EQ(player.bufferSize(), 512u);
    EXPECT_NE(live.log().find("now at 48000 Hz, 512 frames"), std::string::npos) << live.log();

    const std::vector<float>& rec = player.recording();
    for (float x : rec) ASSERT_TRUE(std::isfinite(x));
    const double whole = rms(rec, RATE / 2, rec.size());
    const size_t win = RATE / 20;
    // How long the output stayed silent around the change, for the log.
    size_t quiet = 0, longest = 0;
    for (size_t t = change; t < std::min(rec.size(), change + RATE / 2); ++t) {
        quiet = std::fabs(rec[t]) < 1e-6 ? quiet + 1 : 0;
        longest = std::max(longest, quiet);
    }
    std::printf("longest silence after the change: %.1f ms\n", 1e3 * double(longest) / RATE);
    for (size_t w = RATE / 2; w + win <= rec.size(); w += win) {
        if (w + win > change && w < change + RATE / 2) continue;  // the reactivation itself
        EXPECT_GT(rms(rec, w, w + win), 0.05 * whole) << "quiet at " << double(w) / RATE << " s";
    }
    live.signal(SIGTERM);
    EXPECT_EQ(exitWithin(live, 10s), 0) << live.log();
}

// Every ending saves the settings, and the next start picks them up unless
// it is told to start fresh; a server that goes away is an error ending.
TEST_F(Live, EndingsSaveTheSettingsForTheNextStart) {
    const std::string copy = (dir / "copy.state").string();
    enum End { BY_SIGINT, BY_SERVER, BY_SIGTERM };
    struct Case {
        std::vector<std::string> args;
        End end;
        int code;
        const char* says;
        const char* gain;  // Gain's line in the saved state
    };
    const Case cases[] = {
        {{"--set", "Gain=7.5"}, BY_SIGINT, 0, "interrupted", "0=7.5\n"},
        {{"--save-state", copy}, BY_SERVER, 1, "the JACK server went away", "0=7.5\n"},
        {{"--fresh", "--save-state", copy}, BY_SIGTERM, 0, "terminated", "0=5\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--no-gui"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        startLive(args);
        ASSERT_TRUE(waitPlaying()) << live.log();
        if (c.end == BY_SERVER)
            server.stop();
        else
            live.signal(c.end == BY_SIGINT ? SIGINT : SIGTERM);
        EXPECT_EQ(exitWithin(live, 15s), c.code) << live.log();
        const std::string log = live.log();
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
        EXPECT_NE(log.find("settings saved in " + savedState().string()), std::string::npos) << log;
        EXPECT_EQ(slurp(savedState()).rfind(c.gain, 0), 0u) << c.says;
        if (c.args.size() > 1 && c.args.back() == copy) {
            EXPECT_EQ(slurp(copy).rfind(c.gain, 0), 0u) << c.says;
        }
    }
}

// Start-up failures: one line on stderr, a non-zero exit, nothing saved.
TEST_F(Live, StartupErrorsSayWhatInOneLine) {
    enum Jack { NO_SERVER, SERVER, FEW_PORTS };
    struct Case {
        std::vector<std::string> args;
        Jack jack;
        const char* says;
    };
    const Case cases[] = {
        {{"--no-gui"}, NO_SERVER, "no JACK server named 'krt-test-nobody' is running"},
        {{"--no-gui", "--plugin", (dir / "none.clap").string()}, SERVER, "cannot load"},
        {{"--no-gui", "--set", "Loudness=3"}, SERVER, "no parameter named 'Loudness'"},
        {{"--no-gui", "--state", (dir / "none.state").string()}, SERVER, "cannot read"},
        {{"--no-gui"}, FEW_PORTS, "cannot register the port krt-live:"},
        {{}, SERVER, "cannot open the X display"},
    };
    Server few;
    ASSERT_TRUE(server.start((dir / "jackd.log").string()));
    ASSERT_TRUE(few.start((dir / "few.log").string(), RATE, 256, 6));
    for (const Case& c : cases) {
        std::vector<std::string> argv = {KRT_LIVE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string name =
            c.jack == NO_SERVER ? "krt-test-nobody" : (c.jack == SERVER ? server : few).name();
        Child run;
        ASSERT_TRUE(run.start(argv, (dir / "err.log").string(),
                              {{"JACK_DEFAULT_SERVER", name},
                               {"XDG_CONFIG_HOME", (dir / "config").string()},
                               {"DISPLAY", ":9999"}}));
        auto code = exitWithin(run, 60s);
        ASSERT_TRUE(code.has_value()) << c.says;
        EXPECT_NE(*code, 0) << c.says;
        const std::string log = run.log();
        EXPECT_EQ(log.rfind("krt-live: ", 0), 0u) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(savedState())) << c.says;
    }
    few.stop();
}

}  // namespace
}  // namespace livetest
