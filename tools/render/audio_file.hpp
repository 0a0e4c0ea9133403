// Audio files through libsndfile: read whole, write through a temporary file
// that is renamed into place only when complete.
#pragma once

#include <string>
#include <vector>

namespace render {

struct Audio {
    int rate = 0;
    int channels = 0;
    std::vector<float> frames;  // interleaved
    size_t count() const { return channels ? frames.size() / channels : 0; }
};

bool readAudio(const std::string& path, Audio& a, std::string& error);
// Whether path names a format writeAudio can produce with these options.
bool checkOutput(const std::string& path, bool floatOut, std::string& error);
// Whether a file can be created at path, tried with a temporary file beside
// it that is removed again: a render is not started only to fail at the end.
bool checkWritable(const std::string& path, std::string& error);
bool writeAudio(const std::string& path, const Audio& a, bool floatOut, std::string& error);

}  // namespace render
