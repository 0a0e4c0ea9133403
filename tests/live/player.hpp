// The test's own JACK client: plays a phrase into another client's input and
// records that client's output, sample-locked to what it plays, and counts
// the server's xruns.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace livetest {

class Player {
public:
    Player() = default;
    ~Player() { close(); }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool open(const std::string& server);
    void close();
    // player:out -> client:in_1 and client:out_1 -> player:in. Fails only
    // when the client's ports are not all there by the deadline.
    bool wire(const std::string& client, std::chrono::steady_clock::time_point deadline);

    // From the next cycle on, plays x and records frames samples (at least
    // x's length), once the last play is done; sample k of the recording is taken in the cycle that
    // plays sample k.
    void play(const std::vector<float>& x, size_t frames);
    bool done() const { return pos_.load() >= rec_.size() && !armed_.load(); }
    // Waits until done; false on time-out.
    bool waitDone(std::chrono::steady_clock::time_point deadline) const;
    size_t position() const { return pos_.load(); }
    const std::vector<float>& recording() const { return rec_; }

    uint64_t xruns() const { return xruns_.load(); }
    // Frames of the cycle the player is in.
    uint32_t bufferSize() const { return jack_get_buffer_size(client_); }
    jack_client_t* client() const { return client_; }

private:
    static int onProcess(jack_nframes_t n, void* arg);
    static int onXrun(void* arg);

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::vector<float> phrase_, rec_;  // sized before armed_ is set
    std::atomic<bool> armed_{false};
    std::atomic<size_t> pos_{0};
    std::atomic<uint64_t> xruns_{0};
};

}  // namespace livetest
