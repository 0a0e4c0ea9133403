// krt-mkdemo end to end: the phrase it writes ends in silence, not in a cut.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A note still ringing when the file stops is a click at the end of every
// render; the last 50 ms must lie at least 60 dB below the phrase's peak.
TEST(MkDemo, PhraseDiesAwayBeforeTheEnd) {
    const fs::path dir = fs::temp_directory_path() / ("krt-mkdemo-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (int rate : {48000, 44100}) {
        const fs::path out = dir / ("di-" + std::to_string(rate) + ".wav");
        const std::string cmd =
            std::string("'") + KRT_MKDEMO + "' '" + out.string() + "' " + std::to_string(rate) + " >/dev/null";
        ASSERT_EQ(0, std::system(cmd.c_str())) << rate;
        SF_INFO info{};
        SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(nullptr, f) << rate;
        std::vector<float> x(static_cast<size_t>(info.frames) * info.channels);
        sf_readf_float(f, x.data(), info.frames);
        sf_close(f);
        ASSERT_EQ(1, info.channels);
        ASSERT_EQ(rate, info.samplerate);
        ASSERT_GT(x.size(), static_cast<size_t>(rate));

        const size_t tail = static_cast<size_t>(0.05 * rate);
        double peak = 0, tailPeak = 0;
        for (size_t k = 0; k < x.size(); ++k) {
            peak = std::max(peak, double(std::fabs(x[k])));
            if (k >= x.size() - tail) tailPeak = std::max(tailPeak, double(std::fabs(x[k])));
        }
        EXPECT_NEAR(0.5, peak, 0.01) << rate;  // -6 dBFS, as a DI input sees a passive bass
        EXPECT_LE(tailPeak, peak * 1e-3)
            << rate << ": the last 50 ms peak at " << 20 * std::log10(std::max(tailPeak, 1e-12) / peak) << " dB";
    }
    fs::remove_all(dir);
}

}  // namespace
