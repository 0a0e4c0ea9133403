// What the player sets. Not clamped here: the netlist builder clamps freq and
// the A-pot positions, and uses mid and master as they stand.
#pragma once

namespace krt {

struct Setting {
    double gain = 0.5;  // knob positions 0..1
    double bass = 0.5;
    double mid = 0.5;
    double treble = 0.5;
    double master = 0.5;
    int freq = 2;  // midrange selector 0..4: 220 Hz, 450 Hz, 800 Hz, 1.6 kHz, 3 kHz
    bool ultraLo = false;
    bool ultraHi = false;
    int jack15 = 0;       // the -15 dB input jack
    int tap2 = 0;         // 1: 2 ohm tap and load, else 4 ohm
    int taper = 0;        // A pots: 0 log 15 %, 1 log 10 %, 2 linear
    int supply = 0;       // 0 ideal sources, 1 schematic 50 Hz mains, 2 schematic 60 Hz
    int balOut = 0;       // BAL OUT transformer loads the preamp output
    double mismatch = 0;  // power-tube mismatch as a fraction, 0..0.10
    bool preampOnly = false;
};

}  // namespace krt
