/*
 * Builds the test signal and its reference, and sets up and clears away each test's processes and
 * directory. bassPhrase() makes the input, renderOffline() runs it through the offline renderer,
 * and bestCorrelation() finds how far a live recording lags behind that result. In the fixture
 * startLive() comes first, as it starts the server that wirePlayer() then joins; logs and settings
 * all go under dir.
 */
#include "tests/live/rig.hpp"

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "tools/mkdemo/pluck.hpp"

namespace livetest {

std::vector<float> bassPhrase(double seconds) {
    const double e1 = 41.2034;
    const int semis[] = {0, 5, 7, 12, 10, 7, 5, 3};
    std::vector<mkdemo::Note> notes;
    // Onsets are 0.25 s apart and stop 0.1 s before the end: for 2 s, k runs from 0 to 6 and the
    // last note starts at 1.8 s. The eight semitone steps repeat, and the first of every four
    // notes gets 1.0 instead of 0.7.
    for (int k = 0; 0.3 + 0.25 * k < seconds - 0.1; ++k)
        notes.push_back({0.3 + 0.25 * k, 0.25, e1 * std::pow(2.0, semis[k % 8] / 12.0), k % 4 ? 0.7 : 1.0, k % 2});
    return mkdemo::renderPhrase(notes, RATE, seconds, 0.5);
}

// Passes the signal through WAV files in dir, mono float so that samples are not rounded to
// integers. A file that cannot be opened, a time-out or a non-zero exit gives an empty vector,
// which callers notice by its size.
std::vector<float> renderOffline(const std::vector<float>& x, const fs::path& dir,
                                 const std::vector<std::string>& args) {
    const fs::path in = dir / "phrase.wav", out = dir / "rendered.wav";
    SF_INFO info{};
    info.samplerate = RATE;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
    if (!f) return {};
    sf_writef_float(f, x.data(), sf_count_t(x.size()));
    sf_close(f);
    Child render;
    std::vector<std::string> argv = {KRT_RENDER, in.string(), out.string(), "--block", "256",
                                     "--tail",   "0",         "--float",    "--quiet"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!render.start(argv, (dir / "render.log").string()) || render.wait(std::chrono::minutes(5)) != 0) return {};
    // libsndfile wants the format field zero when it opens a file for reading.
    SF_INFO got{};
    f = sf_open(out.c_str(), SFM_READ, &got);
    if (!f) return {};
    std::vector<float> y(size_t(got.frames));
    sf_readf_float(f, y.data(), got.frames);
    sf_close(f);
    return y;
}

// Tries each lag in turn and normalises over the overlapping samples only, so a difference in gain
// does not matter. Silence on either side counts as 0, which still beats the starting -1, so two
// silent signals give {0, 0}. On a tie the smallest lag stays.
std::pair<double, int> bestCorrelation(const std::vector<float>& rec, const std::vector<float>& ref, int maxLag) {
    double best = -1;
    int at = -1;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t t = 0; t + lag < rec.size() && t < ref.size(); ++t) {
            const double x = rec[t + lag], y = ref[t];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double c = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
        if (c > best) {
            best = c;
            at = lag;
        }
    }
    return {best, at};
}

// A file that cannot be opened reads as an empty string, so a check on its contents fails without
// a separate test for existence.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Live::SetUp() {
    // Process id and test name keep tests that run side by side apart; a leftover directory of the
    // same name is emptied first.
    dir = fs::temp_directory_path() / ("krt-live-test-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
}

void Live::TearDown() {
    // The clients go before the server they are connected to. After a failure the directory stays,
    // so that its logs can be read.
    player.close();
    live.kill();
    server.stop();
    if (!HasFailure()) fs::remove_all(dir);
}

void Live::startLive(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& env) {
    // A test may call this several times: a running server is kept, and one the test has stopped
    // is started again.
    if (!server.running()) {
        ASSERT_TRUE(server.start((dir / "jackd.log").string(), RATE, period)) << slurp(dir / "jackd.log");
    }
    std::vector<std::string> argv = {KRT_LIVE};
    argv.insert(argv.end(), args.begin(), args.end());
    auto e = env;
    e.push_back(server.env());
    e.push_back({"XDG_CONFIG_HOME", (dir / "config").string()});
    ASSERT_TRUE(live.start(argv, (dir / "live.log").string(), e));
}

bool Live::waitPlaying() {
    const auto end = within(std::chrono::seconds(60));
    // Gives up as soon as krt-live ends, without sitting out the full minute.
    while (std::chrono::steady_clock::now() < end && live.running()) {
        if (live.log().find("playing as") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void Live::wirePlayer() {
    ASSERT_TRUE(player.open(server.name()));
    ASSERT_TRUE(player.wire("krt-live", within(std::chrono::seconds(60)))) << live.log();
}

}  // namespace livetest
