// Writes the demo DI bass phrase: a two-bar groove on the open E and A
// strings with a few fretted notes, as a 24-bit WAV at the given rate; or,
// with --note, a steady sine at half of full scale (4 s), the test tone of
// the oversampling chart.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pluck.hpp"

namespace {

// The last note is muted at 10.0 s; the rest is its decay and silence.
constexpr double PHRASE_SECONDS = 11.0;

double noteHz(int semitonesAboveLowE) { return 41.2034 * std::pow(2.0, semitonesAboveLowE / 12.0); }

std::vector<mkdemo::Note> groove() {
    // 100 BPM eighths; string 0 = E, string 1 = A. Fret numbers on each string.
    struct Step {
        double beat, beats;
        int string, fret;
        double vel;
    };
    const Step bar[] = {
        {0.0, 0.9, 0, 0, 1.0},  {1.0, 0.45, 0, 0, 0.7},  {1.5, 0.45, 0, 3, 0.8},  {2.0, 0.9, 1, 0, 0.95},
        {3.0, 0.45, 1, 2, 0.8}, {3.5, 0.45, 1, 3, 0.85}, {4.0, 0.9, 0, 0, 1.0},   {5.0, 0.45, 0, 5, 0.75},
        {5.5, 0.45, 0, 3, 0.8}, {6.0, 0.45, 1, 0, 0.9},  {6.5, 0.45, 1, 5, 0.85}, {7.0, 0.9, 0, 0, 1.0},
    };
    const double beat = 60.0 / 100.0;  // seconds per beat at 100 BPM
    std::vector<mkdemo::Note> notes;
    for (int rep = 0; rep < 2; ++rep)
        for (const Step& s : bar) {
            int semis = s.fret + (s.string == 1 ? 5 : 0);
            notes.push_back({0.1 + (rep * 8 + s.beat) * beat, s.beats * beat, noteHz(semis), s.vel, s.string});
        }
    // The closing E is held for a beat and a half and then muted, so that it
    // has died away well before the file ends.
    notes.back().length = 1.5 * beat;
    return notes;
}

}  // namespace

int main(int argc, char** argv) {
    const bool note = argc > 1 && std::string(argv[1]) == "--note";
    const int first = note ? 3 : 1;  // argv index of OUT.wav
    if (argc <= first) {
        std::fprintf(
            stderr,
            "usage: krt-mkdemo OUT.wav [sample-rate]\n       krt-mkdemo --note HZ OUT.wav [sample-rate]\n");
        return 2;
    }
    const char* path = argv[first];
    const double fs = argc > first + 1 ? std::atof(argv[first + 1]) : 48000.0;
    if (!(fs >= 8000 && fs <= 768000)) {
        std::fprintf(stderr, "krt-mkdemo: sample rate must be 8000..768000 Hz\n");
        return 2;
    }
    const double hz = note ? std::atof(argv[2]) : 0;
    if (note && !(hz > 0 && hz < fs / 2)) {
        std::fprintf(stderr, "krt-mkdemo: the note must lie between 0 Hz and half the sample rate\n");
        return 2;
    }
    std::vector<float> x;
    if (note) {
        x.resize(static_cast<size_t>(4 * fs));
        for (size_t k = 0; k < x.size(); ++k)
            x[k] = static_cast<float>(0.5 * std::sin(2 * 3.141592653589793 * hz * static_cast<double>(k) / fs));
    } else {
        // A passive bass peaks around -6 dBFS on a typical interface's DI input.
        x = mkdemo::renderPhrase(groove(), fs, PHRASE_SECONDS, 0.5);
    }

    SF_INFO info{};
    info.samplerate = static_cast<int>(fs);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(path, SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "krt-mkdemo: cannot write %s: %s\n", path, sf_strerror(nullptr));
        return 1;
    }
    sf_count_t n = sf_writef_float(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
    if (n != static_cast<sf_count_t>(x.size())) {
        std::fprintf(stderr, "krt-mkdemo: short write to %s\n", path);
        return 1;
    }
    std::printf("wrote %s: %.1f s %s at %.0f Hz\n", path, x.size() / fs, note ? "test tone" : "DI bass phrase",
                fs);
    return 0;
}
