/*
 * Plays a plug-in inside JACK's process callback and passes it between the main thread and the
 * process thread through one atomic phase. The main thread opens the client, registers ports,
 * attaches an instance and activates the client; each callback then enters cycle(), which advances
 * the phase and either renders or plays silence. The server's other callbacks record news in
 * atomics for the main thread to poll, or pass the plug-in's latency on to the ports. The plug-in
 * may be deactivated or destroyed only once the phase is back to OFF.
 */
#include "engine.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace live {

namespace {

// The process call takes no parameter events and drops what the plug-in
// sends back: its editor changes the plug-in directly, and no automation
// is recorded here.
uint32_t noEvents(const clap_input_events*) { return 0; }
const clap_event_header* noEvent(const clap_input_events*, uint32_t) { return nullptr; }
// Returning true tells the plug-in its event was taken, so it has no reason to treat the queue as
// full.
bool dropEvent(const clap_output_events*, const clap_event_header*) { return true; }
const clap_input_events NO_EVENTS = {nullptr, noEvents, noEvent};
const clap_output_events DROP_EVENTS = {nullptr, dropEvent};

void quiet(const char*) {}

void silence(float* const* out, jack_nframes_t frames) {
    for (int c = 0; c < 2; ++c) std::memset(out[c], 0, sizeof(float) * frames);
}

}  // namespace

bool Engine::open(const std::string& name, std::string& error) {
    // The library's own messages come in several lines each; ours say it in one.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    // With JackNoStartServer the open fails when no server runs instead of launching one. The
    // status is a set of bits, so it is tested with a mask below.
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (!client_) {
        const char* server = std::getenv("JACK_DEFAULT_SERVER");
        // With JACK_DEFAULT_SERVER=studio the message reads "no JACK server named 'studio' is
        // running"; unset or empty, the name is left out.
        std::string which = server && *server ? std::string(" named '") + server + "'" : "";
        char code[32];
        std::snprintf(code, sizeof code, " (status 0x%x)", unsigned(status));
        if (status & JackServerFailed)
            error = "no JACK server" + which + " is running";
        else
            error = "the JACK server" + which + " refused the client" + code;
        return false;
    }
    // The server may have changed the requested name to keep it unique, so the name it really gave
    // is kept.
    name_ = jack_get_client_name(client_);
    rate_.store(jack_get_sample_rate(client_));
    frames_.store(jack_get_buffer_size(client_));
    // JACK takes callbacks only while the client is inactive, so all of them are set here, ahead
    // of start().
    jack_set_process_callback(client_, onProcess, this);
    jack_set_buffer_size_callback(client_, onBufferSize, this);
    jack_set_sample_rate_callback(client_, onSampleRate, this);
    jack_set_xrun_callback(client_, onXrun, this);
    jack_set_latency_callback(client_, onLatency, this);
    jack_on_info_shutdown(client_, onShutdown, this);
    return true;
}

bool Engine::registerPorts(bool stereo, std::string& error) {
    // Set to at least 1 before the client is activated, because cycle() indexes in_ with inPorts_
    // - 1.
    inPorts_ = stereo ? 2 : 1;
    const char* names[2][2] = {{"in_1", "in_2"}, {"out_1", "out_2"}};
    for (int dir = 0; dir < 2; ++dir)
        for (uint32_t c = 0; c < (dir ? 2 : inPorts_); ++c) {
            jack_port_t* p = jack_port_register(client_, names[dir][c], JACK_DEFAULT_AUDIO_TYPE,
                                                dir ? JackPortIsOutput : JackPortIsInput, 0);
            if (!p) {
                error = "cannot register the port " + name_ + ":" + names[dir][c];
                return false;
            }
            (dir ? out_ : in_)[c] = p;
        }
    return true;
}

bool Engine::start(std::string& error) {
    if (jack_activate(client_) != 0) {
        error = "the JACK server refused to activate the client";
        return false;
    }
    active_ = true;
    return true;
}

// Needs start() first, since JACK connects only the ports of active clients. Failures are gathered
// with "; " between them, so one missing connection does not prevent the others.
std::string Engine::connectPhysical() {
    std::string missing;
    auto wire = [&](unsigned long flags, jack_port_t* const* ours, uint32_t n, bool capture) {
        const char** phys = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | flags);
        size_t count = 0;
        while (phys && phys[count]) ++count;
        if (count == 0) {
            missing += missing.empty() ? "" : "; ";
            missing += capture ? "no physical capture port" : "no physical playback port";
        }
        for (uint32_t c = 0; c < n && count > 0; ++c) {
            // When there are fewer physical ports than ours, the last one is reused: with a single
            // playback port, c = 1 gives min(1, 0) = 0, and both outputs go to it.
            const char* them = phys[std::min<size_t>(c, count - 1)];
            const char* me = jack_port_name(ours[c]);
            int rc = capture ? jack_connect(client_, them, me) : jack_connect(client_, me, them);
            // EEXIST means the two ports are already connected, which is the wanted result.
            if (rc != 0 && rc != EEXIST) {
                missing += missing.empty() ? "" : "; ";
                missing += std::string("cannot connect ") + (capture ? them : me) + " to " + (capture ? me : them);
            }
        }
        if (phys) jack_free(phys);
    };
    // Directions are JACK's view: a capture device's port is an output that feeds our input.
    wire(JackPortIsOutput, in_, inPorts_, true);
    wire(JackPortIsInput, out_, 2, false);
    return missing;
}

void Engine::stop() {
    if (active_ && !serverGone()) {
        // jack_deactivate ends the process thread by cancelling it wherever
        // it is. Once the thread has put the plug-in down it only writes
        // silence, so the cancellation cannot land inside the plug-in (whose
        // catch-all would swallow the unwind, which aborts the program).
        detach();
        // Waits at most 200 times 5 ms, one second, for the process thread to store OFF.
        for (int i = 0; i < 200 && !detached() && !serverGone(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        jack_deactivate(client_);
    } else if (active_) {
        // A vanished server ends the process thread on its own, after the
        // cycle it may be in: wait until no cycle runs or starts.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (uint64_t seen = cycles_.load(); std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const uint64_t now = cycles_.load(std::memory_order_acquire);
            // busy_ alone would miss a cycle that began and ended between two looks; an unchanged
            // count over 20 ms rules that out.
            if (!busy_.load(std::memory_order_acquire) && now == seen) break;
            seen = now;
        }
    }
    // Makes a repeated stop() skip the waiting, as happens when close() follows an earlier stop().
    active_ = false;
    // No more process cycles: whatever the process thread held is the main thread's.
    phase_.store(OFF, std::memory_order_release);
}

void Engine::close() {
    stop();
    if (client_) jack_client_close(client_);
    client_ = nullptr;
}

void Engine::attach(khost::Instance& inst, uint32_t maxFrames) {
    clap_audio_port_info info{};
    inst_ = &inst;
    // At least 1, or the splitting loop in cycle() would get n = 0 and never advance.
    maxFrames_ = std::max<uint32_t>(1, maxFrames);
    // Clamped to 1 or 2 because cycle() has pointer tables for two channels; without port
    // information, 2 is assumed.
    plugIn_ = inst.portInfo(true, 0, info) ? std::clamp<uint32_t>(info.channel_count, 1, 2) : 2;
    plugOut_ = inst.portInfo(false, 0, info) ? std::clamp<uint32_t>(info.channel_count, 1, 2) : 2;
    const uint32_t latency = inst.latency().value_or(0);
    // exchange returns the previous latency, so JACK is asked to run onLatency again only when the
    // value changed.
    if (latency_.exchange(latency) != latency && client_) jack_recompute_total_latencies(client_);
    // Must stay last: this release store pairs with the acquire load in cycle(), which makes the
    // fields above visible to the process thread.
    phase_.store(STARTING, std::memory_order_release);
}

void Engine::detach() {
    if (phase_.load() != OFF) phase_.store(STOPPING, std::memory_order_release);
}

float Engine::dspLoad() const { return client_ ? jack_cpu_load(client_) : 0.0f; }

// [audio] Nothing here blocks or allocates: port buffers, pointer tables and
// the process record live on the stack, and the plug-in's process is the
// only call that does work.
int Engine::onProcess(jack_nframes_t frames, void* arg) {
    Engine& e = *static_cast<Engine*>(arg);
    e.busy_.store(true);
    e.cycle(frames);
    e.cycles_.fetch_add(1, std::memory_order_release);
    e.busy_.store(false, std::memory_order_release);
    return 0;
}

void Engine::cycle(jack_nframes_t frames) {
    float* in[2];
    float* out[2];
    for (int c = 0; c < 2; ++c) {
        // With one input port, c = 1 gives min(1, 0) = 0, so a stereo plug-in gets in_1 on both
        // channels.
        in[c] = static_cast<float*>(jack_port_get_buffer(in_[std::min<uint32_t>(c, inPorts_ - 1)], frames));
        out[c] = static_cast<float*>(jack_port_get_buffer(out_[c], frames));
    }
    int phase = phase_.load(std::memory_order_acquire);
    if (phase == STARTING) {
        inst_->startProcessing();
        int expected = STARTING;
        // detach() may have stored STOPPING during startProcessing, and a plain store would erase
        // that request. On failure expected holds the value found, so the same cycle goes on to
        // stop the plug-in.
        phase = phase_.compare_exchange_strong(expected, RUNNING, std::memory_order_acq_rel) ? RUNNING : expected;
    }
    if (phase == STOPPING) {
        inst_->stopProcessing();
        // From here the main thread may deactivate the plug-in, so inst_ is not touched again; the
        // local phase is still STOPPING and leads to silence below.
        phase_.store(OFF, std::memory_order_release);
    }
    if (phase != RUNNING) {
        silence(out, frames);
        return;
    }

    float* ip[2];
    float* op[2];
    clap_audio_buffer ib{}, ob{};
    ib.data32 = ip;
    ib.channel_count = plugIn_;
    ob.data32 = op;
    ob.channel_count = plugOut_;
    clap_process pr{};
    pr.transport = nullptr;
    pr.audio_inputs = &ib;
    pr.audio_outputs = &ob;
    pr.audio_inputs_count = 1;
    pr.audio_outputs_count = 1;
    pr.in_events = &NO_EVENTS;
    pr.out_events = &DROP_EVENTS;
    // Between a buffer-size change and the main thread's reactivation JACK
    // may hand over more frames than the plug-in was activated for.
    for (jack_nframes_t done = 0; done < frames;) {
        // With maxFrames_ = 256 and 600 frames, the plug-in is called for 256, 256 and 88.
        const uint32_t n = std::min<uint32_t>(frames - done, maxFrames_);
        for (int c = 0; c < 2; ++c) {
            ip[c] = in[c] + done;
            op[c] = out[c] + done;
        }
        pr.steady_time = steadyTime_;
        pr.frames_count = n;
        // Output after a failed call cannot be relied on, so just this chunk is silenced and the
        // next is still tried.
        if (inst_->process(pr) == CLAP_PROCESS_ERROR)
            for (uint32_t c = 0; c < plugOut_; ++c) std::memset(op[c], 0, sizeof(float) * n);
        // Advances per chunk and is not reset by attach(), so the plug-in's clock does not jump
        // back after a reactivation.
        steadyTime_ += n;
        done += n;
    }
    // A mono plug-in has filled only out_1; out_2 gets a copy.
    if (plugOut_ == 1) std::memcpy(out[1], out[0], sizeof(float) * frames);
}

int Engine::onBufferSize(jack_nframes_t frames, void* arg) {
    // Only recorded here: the main loop compares it with the active format and reactivates the
    // plug-in itself.
    static_cast<Engine*>(arg)->frames_.store(frames);
    return 0;
}

int Engine::onSampleRate(jack_nframes_t rate, void* arg) {
    static_cast<Engine*>(arg)->rate_.store(rate);
    return 0;
}

int Engine::onXrun(void* arg) {
    static_cast<Engine*>(arg)->xruns_.fetch_add(1);
    return 0;
}

// The outputs are the inputs' signal later by the plug-in's latency.
void Engine::onLatency(jack_latency_callback_mode_t mode, void* arg) {
    Engine& e = *static_cast<Engine*>(arg);
    // Capture latency travels from inputs to outputs, playback latency from outputs to inputs. For
    // example, inputs at 128 and a plug-in latency of 64 put the outputs at 192.
    const bool capture = mode == JackCaptureLatency;
    jack_port_t* const* from = capture ? e.in_ : e.out_;
    jack_port_t* const* to = capture ? e.out_ : e.in_;
    const uint32_t nFrom = capture ? e.inPorts_ : 2, nTo = capture ? 2 : e.inPorts_;
    // An inverted range, so the first port read replaces both ends.
    jack_latency_range_t r{UINT32_MAX, 0};
    for (uint32_t c = 0; c < nFrom; ++c) {
        jack_latency_range_t p{};
        jack_port_get_latency_range(from[c], mode, &p);
        r.min = std::min(r.min, p.min);
        r.max = std::max(r.max, p.max);
    }
    // With no port read, min is still UINT32_MAX; lowering it to max keeps the additions below
    // from wrapping.
    if (r.min > r.max) r.min = r.max;
    r.min += e.latency_.load();
    r.max += e.latency_.load();
    for (uint32_t c = 0; c < nTo; ++c) jack_port_set_latency_range(to[c], mode, &r);
}

void Engine::onShutdown(jack_status_t, const char* reason, void* arg) {
    Engine& e = *static_cast<Engine*>(arg);
    // Copied, cut to 255 characters if need be, before gone_ is released, so whoever sees
    // serverGone() can read the whole reason.
    std::snprintf(e.reason_, sizeof e.reason_, "%s", reason ? reason : "");
    e.gone_.store(true, std::memory_order_release);
}

}  // namespace live
