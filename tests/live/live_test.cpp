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

auto within(std::chrono::seconds s) { return std::chrono::steady_clock::now() + ktest::deadline(s); }

double rms(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0;
    for (size_t k = from; k < to; ++k) s += double(x[k]) * x[k];
    return to > from ? std::sqrt(s / double(to - from)) : 0;
}

TEST_F(Live, PlaysWhatTheRendererMakesAndSavesOnSigterm) {
    const std::vector<float> phrase = bassPhrase(2.0);
    const std::vector<float> ref = renderOffline(phrase, dir, {});
    ASSERT_EQ(ref.size(), phrase.size()) << slurp(dir / "render.log");
    startLive({"--no-gui"});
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
    // and most of it matches sample for sample: only blocks a shared
    // machine's xruns hit may differ.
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
    EXPECT_GT(c, 0.95) << "lag " << lag;
    EXPECT_LT(median, 0.01);
    EXPECT_EQ(lag % 256, 31);

    live.signal(SIGTERM);
    EXPECT_EQ(live.wait(std::chrono::duration_cast<std::chrono::milliseconds>(ktest::deadline(10s))), 0) << live.log();
    EXPECT_NE(live.log().find("terminated"), std::string::npos) << live.log();
    EXPECT_NE(slurp(savedState()).find("\n5=5\n"), std::string::npos) << slurp(savedState());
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

}  // namespace
}  // namespace livetest
