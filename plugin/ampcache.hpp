// Settled amplifiers by (sample rate, configuration key): one prototype is
// built per pair for the whole process and callers receive copies of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace krt {
struct Amp;
}

// A settled copy of the prototype for (sampleRate, key), building it first if
// needed; null only when cancel became true during the build.
std::unique_ptr<krt::Amp> newAmp(double sampleRate, int32_t key,
                                 const std::atomic<bool>* cancel);  // [main] or [builder]

// Prototypes cached so far, and builds started so far (for tests and tools).
size_t protoCount();   // [any]
size_t protoBuilds();  // [any]
