// Pot law: a knob position becomes the two legs of a potentiometer.
#pragma once

namespace krt {

struct PotLegs {
    double aw = 0;  // end a to wiper
    double wb = 0;  // wiper to end b
};

// Legs of a pot of total ohms with the wiper at pos (0..1): a–w = (1 - pos) R,
// w–b = pos R, each at least 1 ohm so that an end stop never makes a 0 ohm element.
PotLegs potLegs(double ohms, double pos);

// Wiper position of an A pot (gain, bass, treble) for knob x: 0 log 15 %,
// 1 log 10 %, 2 linear; any other taper is the 15 % law. x is clamped to 0..1.
double aPotPos(double x, int taper);

// Device multiplier of a push-pull side's group of three 6550 (side A is driven
// from the phase inverter's plate, side B from its cathode).
inline double groupMultA(double mismatch) { return 3.0 * (1.0 + mismatch / 2.0); }
inline double groupMultB(double mismatch) { return 3.0 * (1.0 - mismatch / 2.0); }

}  // namespace krt
