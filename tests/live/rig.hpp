// What every krt-live test starts with: a private JACK server, a temporary
// directory that is the user's configuration directory, krt-live itself,
// the test's own player client, and a bass phrase with its offline render.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/deadline.hpp"
#include "tests/live/child.hpp"
#include "tests/live/player.hpp"
#include "tests/live/server.hpp"

namespace livetest {

namespace fs = std::filesystem;

inline constexpr int RATE = 48000;

// Plucked notes across the bass's range, played legato after 0.3 s of
// silence (which puts the renderer's start-up behind it).
std::vector<float> bassPhrase(double seconds);
// What krt-render makes of x at the given settings ("" when it fails).
std::vector<float> renderOffline(const std::vector<float>& x, const fs::path& dir,
                                 const std::vector<std::string>& args);
// The largest normalised cross-correlation of rec against ref over the lags
// 0..maxLag (rec[t + lag] against ref[t]), and its lag.
std::pair<double, int> bestCorrelation(const std::vector<float>& rec, const std::vector<float>& ref, int maxLag);
std::string slurp(const fs::path& p);

// Limits on waits, stretched for instrumented builds.
inline std::chrono::steady_clock::time_point within(std::chrono::seconds s) {
    return std::chrono::steady_clock::now() + ktest::deadline(s);
}
inline std::optional<int> exitWithin(Child& c, std::chrono::seconds s) {
    return c.wait(std::chrono::duration_cast<std::chrono::milliseconds>(ktest::deadline(s)));
}

struct Live : ::testing::Test {
    fs::path dir;
    Server server;
    Player player;
    Child live;
    uint32_t period = 256;  // the server's frames per cycle

    void SetUp() override;
    void TearDown() override;
    fs::path savedState() const { return dir / "config" / "krt-live" / "state"; }
    // Starts the server (unless up) and krt-live with args after its path.
    void startLive(const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env = {});
    // Waits until krt-live says it plays; false if it ends or takes too long.
    bool waitPlaying();
    // Opens the player and wires it to krt-live once krt-live's ports are up.
    void wirePlayer();
};

}  // namespace livetest
