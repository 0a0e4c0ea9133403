// The JACK client: its ports, the server's callbacks, and the hand-over of
// the plug-in between the main thread and JACK's process thread.
//
// Threads: JACK's process thread runs onProcess; JACK's notification thread
// runs the buffer-size, sample-rate, xrun, latency and shutdown callbacks;
// every public call is the main thread's. They share only atomics. Between
// attach() and detached() the plug-in belongs to the process thread, which
// starts and stops its processing and calls its process; otherwise the
// process thread leaves it alone and plays silence.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "tools/host/host.hpp"

namespace live {

class Engine {
public:
    Engine() = default;
    ~Engine() { close(); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Connects to a running server as client name; never starts a server.
    bool open(const std::string& name, std::string& error);
    // in_1 (and in_2 when stereo), out_1 and out_2.
    bool registerPorts(bool stereo, std::string& error);
    bool start(std::string& error);
    // The first physical capture ports into the inputs, the outputs into the
    // first two physical playback ports. Returns what could not be wired.
    std::string connectPhysical();
    // Ends the process callbacks (the process thread stops processing,
    // then jack_deactivate, unless the server is gone); the plug-in is the
    // main thread's again afterwards.
    void stop();
    void close();

    // The plug-in, active with at most maxFrames per call, is handed to the
    // process thread, which starts its processing on its next cycle.
    void attach(khost::Instance& inst, uint32_t maxFrames);
    // Asks the process thread to stop processing and let the plug-in go.
    void detach();
    bool detached() const { return phase_.load(std::memory_order_acquire) == OFF; }

    const std::string& name() const { return name_; }
    uint32_t sampleRate() const { return rate_.load(); }
    uint32_t bufferSize() const { return frames_.load(); }
    uint64_t xruns() const { return xruns_.load(); }
    float dspLoad() const;
    bool serverGone() const { return gone_.load(std::memory_order_acquire); }
    const char* goneReason() const { return reason_; }

private:
    enum Phase { OFF, STARTING, RUNNING, STOPPING };

    static int onProcess(jack_nframes_t frames, void* arg);
    void cycle(jack_nframes_t frames);
    static int onBufferSize(jack_nframes_t frames, void* arg);
    static int onSampleRate(jack_nframes_t rate, void* arg);
    static int onXrun(void* arg);
    static void onLatency(jack_latency_callback_mode_t mode, void* arg);
    static void onShutdown(jack_status_t code, const char* reason, void* arg);

    jack_client_t* client_ = nullptr;
    std::string name_;
    jack_port_t* in_[2] = {nullptr, nullptr};
    jack_port_t* out_[2] = {nullptr, nullptr};
    uint32_t inPorts_ = 0;
    bool active_ = false;

    // Written by the main thread before it stores STARTING, read by the
    // process thread after it loads it.
    khost::Instance* inst_ = nullptr;
    uint32_t maxFrames_ = 0, plugIn_ = 0, plugOut_ = 0;
    std::atomic<uint32_t> latency_{0};
    int64_t steadyTime_ = 0;  // process thread only

    // Only the main thread stores STARTING and STOPPING, only the process
    // thread RUNNING and OFF (OFF only after STOPPING).
    std::atomic<int> phase_{OFF};
    std::atomic<uint32_t> rate_{0}, frames_{0};
    std::atomic<uint64_t> xruns_{0};
    std::atomic<bool> gone_{false};
    // Whether a process cycle runs, and how many have run: after the server
    // has gone, the main thread waits for the last one to end.
    std::atomic<bool> busy_{false};
    std::atomic<uint64_t> cycles_{0};
    char reason_[256] = {};
};

}  // namespace live
