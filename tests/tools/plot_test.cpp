// krt-plot end to end: the numbers behind the README's charts.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One chart of a --table print: frequencies and a column per series label.
struct Table {
    std::vector<double> hz;
    std::map<std::string, std::vector<double>> db;

    // The series' value at the tabled frequency nearest to f.
    double at(const std::string& label, double f) const {
        size_t best = 0;
        for (size_t i = 0; i < hz.size(); ++i)
            if (std::fabs(std::log(hz[i] / f)) < std::fabs(std::log(hz[best] / f))) best = i;
        return db.at(label).at(best);
    }
    // The frequency where the series is lowest, and that value.
    std::pair<double, double> lowest(const std::string& label) const {
        const auto& v = db.at(label);
        size_t k = 0;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] < v[k]) k = i;
        return {hz[k], v[k]};
    }
};

struct PlotRun {
    int code = -1;
    std::vector<Table> tables;
};

PlotRun plot(const std::string& args, const fs::path& dir) {
    const fs::path out = dir / "table.txt";
    const std::string cmd = std::string("'") + KRT_PLOT + "' " + args + " >'" + out.string() + "'";
    PlotRun r;
    r.code = std::system(cmd.c_str());
    std::ifstream in(out);
    std::string line;
    std::vector<std::string> labels;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream ss(line);
        for (std::string c; std::getline(ss, c, '\t');) cells.push_back(c);
        if (line.rfind("# Hz", 0) == 0) {
            labels.assign(cells.begin() + 1, cells.end());
        } else if (line.rfind("# ", 0) == 0) {
            r.tables.emplace_back();
        } else if (!r.tables.empty() && cells.size() == labels.size() + 1) {
            r.tables.back().hz.push_back(std::stod(cells[0]));
            for (size_t i = 0; i < labels.size(); ++i)
                r.tables.back().db[labels[i]].push_back(std::stod(cells[i + 1]));
        }
    }
    return r;
}

// Width and height from a PNG's header.
std::pair<int, int> pngSize(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    if (!in || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
    auto be = [&](int o) { return (h[o] << 24) | (h[o + 1] << 16) | (h[o + 2] << 8) | h[o + 3]; };
    return {be(16), be(20)};
}

class Plot : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("krt-plot-test-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

void writeSine(const fs::path& p, double amplitude, double hz) {
    const int rate = 48000;
    std::vector<float> x(2 * rate);
    for (size_t k = 0; k < x.size(); ++k) x[k] = float(amplitude * std::sin(2 * M_PI * hz * double(k) / rate));
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, f);
    sf_writef_float(f, x.data(), sf_count_t(x.size()));
    sf_close(f);
}

// A sine reads its level in dBFS at its frequency, nothing far from it, and
// the second chart shows each file against the first.
TEST_F(Plot, SpectrumOfSinesReadsTheirLevels) {
    writeSine(dir / "a.wav", 0.5, 1000);    // -6 dBFS
    writeSine(dir / "b.wav", 0.125, 1000);  // -18 dBFS
    writeSine(dir / "c.wav", 0.5, 41.2);    // the low E, narrower than its bands and between bins
    PlotRun r = plot("spectrum '" + (dir / "s.png").string() + "' --table 'A=" + (dir / "a.wav").string() +
                         "' 'B=" + (dir / "b.wav").string() + "' 'C=" + (dir / "c.wav").string() + "'",
                     dir);
    ASSERT_EQ(0, r.code);
    ASSERT_EQ(2u, r.tables.size());
    const Table& level = r.tables[0];
    EXPECT_NEAR(-6.0, level.at("A", 1000), 0.5);
    EXPECT_NEAR(-18.0, level.at("B", 1000), 0.5);
    EXPECT_LT(level.at("A", 100), -90);
    EXPECT_LT(level.at("A", 10000), -90);
    EXPECT_NEAR(-6.0, level.at("C", 41.2), 0.5);
    EXPECT_LT(level.at("C", 200), -90);
    EXPECT_NEAR(-12.0, r.tables[1].at("B", 1000), 0.5);
    EXPECT_EQ(960, pngSize(dir / "s.png").first);
    EXPECT_EQ(800, pngSize(dir / "s.png").second);
}

// The chart's labels name what was set: each "Midrange 0" curve has its
// notch at its Frequency position, and the default is the 0 dB reference.
TEST_F(Plot, ResponseCurvesMatchTheirLabels) {
    PlotRun r = plot("response '" + (dir / "r.png").string() + "' --table", dir);
    ASSERT_EQ(0, r.code);
    ASSERT_EQ(2u, r.tables.size());
    const Table& tone = r.tables[0];
    EXPECT_NEAR(0.0, tone.at("Default (all at 5)", 1000), 0.1);
    EXPECT_GT(tone.at("Bass 10, Treble 10", 40), tone.at("Default (all at 5)", 40) + 6);
    EXPECT_GT(tone.at("Ultra Hi on", 7000), tone.at("Default (all at 5)", 7000) + 3);
    EXPECT_LT(tone.at("Ultra Lo on", 450), tone.at("Default (all at 5)", 450) - 3);
    const struct {
        const char* label;
        double hz;
    } notches[] = {{"Midrange 0 at 220 Hz", 220},
                   {"Midrange 0 at 450 Hz", 450},
                   {"Midrange 0 at 800 Hz", 800},
                   {"Midrange 0 at 1.6 kHz", 1600},
                   {"Midrange 0 at 3 kHz", 3000}};
    for (const auto& n : notches) {
        auto [hz, db] = r.tables[1].lowest(n.label);
        EXPECT_LT(std::fabs(std::log2(hz / n.hz)), 0.5) << n.label << " lowest at " << hz << " Hz";
        EXPECT_LT(db, -12) << n.label;
    }
    EXPECT_EQ(960, pngSize(dir / "r.png").first);
}

}  // namespace
