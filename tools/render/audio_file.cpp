/*
 * Moves whole audio files between disk and interleaved float frames, with checks that can run long
 * before the writing. The extension alone picks the output format, and both the early check and
 * the writer go through the same lookup, so they agree. Writing fills a partial file beside the
 * target and commits it as the last step, so a write that fails midway leaves an existing target
 * as it was.
 */
#include "audio_file.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/host/files.hpp"

namespace render {

namespace {

std::string lowerExt(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory: "takes.v2/mix" has no extension, while
    // "mix.old.WAV" gives "wav".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = path.substr(dot + 1);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    return e;
}

}  // namespace

bool readAudio(const std::string& path, Audio& a, std::string& error) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        // There is no handle to ask after a failed open, so a null one fetches the library's last
        // open error.
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 2) {
        sf_close(f);
        error = path + " has " + std::to_string(info.channels) + " channels; only mono and stereo are supported";
        return false;
    }
    if (info.samplerate < 1) {
        sf_close(f);
        error = path + " has no valid sample rate";
        return false;
    }
    a.rate = info.samplerate;
    a.channels = info.channels;
    a.frames.assign(static_cast<size_t>(info.frames) * info.channels, 0.0f);
    sf_count_t got = sf_readf_float(f, a.frames.data(), info.frames);
    sf_close(f);
    // By now a is already filled in, so a caller must not use it after a false return.
    if (got != info.frames) {
        error = "cannot read " + path + ": the file ends early";
        return false;
    }
    return true;
}

namespace {

int majorFormat(const std::string& path) {
    const std::string ext = lowerExt(path);
    if (ext == "wav") return SF_FORMAT_WAV;
    if (ext == "flac") return SF_FORMAT_FLAC;
    if (ext == "aif" || ext == "aiff") return SF_FORMAT_AIFF;
    return 0;
}

}  // namespace

bool checkOutput(const std::string& path, bool floatOut, std::string& error) {
    const int major = majorFormat(path);
    if (major == 0) {
        error = "cannot tell the format of " + path + " (use .wav, .flac or .aiff)";
        return false;
    }
    if (major == SF_FORMAT_FLAC && floatOut) {
        error = "FLAC holds no floating-point samples; drop --float or write .wav";
        return false;
    }
    return true;
}

bool checkWritable(const std::string& path, std::string& error) {
    struct stat st {};
    // The final rename cannot put a file where a directory stands.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot write " + path + ": " + std::strerror(EISDIR);
        return false;
    }
    const std::string tmp = khost::partialPath(path);
    // Tries the same partial name that writeAudio uses, so an existing file at path is not
    // truncated by the test. The message names path, which is what the user typed.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    std::remove(tmp.c_str());
    return true;
}

bool writeAudio(const std::string& path, const Audio& a, bool floatOut, std::string& error) {
    if (!checkOutput(path, floatOut, error)) return false;
    const int major = majorFormat(path);
    SF_INFO info{};
    info.samplerate = a.rate;
    info.channels = a.channels;
    info.format = major | (floatOut ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
    const std::string tmp = khost::partialPath(path);
    SNDFILE* f = sf_open(tmp.c_str(), SFM_WRITE, &info);
    if (!f) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Samples beyond full scale are clipped by the PCM writer, not wrapped.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Counts here are frames, not samples: 960 stereo floats are 480 frames.
    sf_count_t n = static_cast<sf_count_t>(a.count());
    sf_count_t put = sf_writef_float(f, a.frames.data(), n);
    // The close result counts as well, since data still buffered may fail to reach the disk only
    // then.
    int closeErr = sf_close(f);
    if (put != n || closeErr != 0) {
        std::remove(tmp.c_str());
        error = "cannot write " + path + ": short write";
        return false;
    }
    return khost::commitPartial(tmp, path, error);
}

}  // namespace render
