// A plucked bass string heard through a magnetic pickup: an extended
// Karplus-Strong string (fractional-delay tuning, frequency-dependent loss,
// pluck-position shaping) followed by the pickup's position comb and its
// resonant low-pass.
#pragma once

#include <vector>

namespace mkdemo {

struct Note {
    double start;     // seconds
    double length;    // seconds until the note is damped
    double freq;      // Hz
    double velocity;  // 0..1
    int string;       // notes on one string cut each other off
};

// Renders the notes at fs into a buffer of the given length (seconds), peak
// normalised to peak (full scale = 1).
std::vector<float> renderPhrase(const std::vector<Note>& notes, double fs, double seconds, double peak);

}  // namespace mkdemo
