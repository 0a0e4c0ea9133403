// A small CLAP host for tests and tools: it loads a built .clap with dlopen
// exactly as a DAW does, creates instances with a real clap_host that answers
// params, timer-support, thread-check and log, and drives them through
// activation, processing, state, preset and parameter calls.
//
// Threads: the thread that constructs an Instance is its main thread. The
// thread that calls the audio-role helpers (process, startProcessing,
// stopProcessing, reset) becomes its audio thread, unless setAudioThread
// names one. Main-thread work the plug-in asks for (request_callback,
// timers) runs only when the caller drives pump() or fireTimers().
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/clap/clap.hpp"

namespace khost {

// One loaded .clap file: dlopen, clap_entry, init, the plug-in factory.
class Module {
public:
    Module() = default;
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Loads the file and calls the entry's init with its path. On failure
    // everything is undone and error() says why.
    bool open(const std::string& path);
    // deinit, then dlclose. Instances must be destroyed first.
    void close();

    bool isOpen() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    const clap_plugin_entry* entry() const { return entry_; }
    const clap_plugin_factory* factory() const { return factory_; }
    uint32_t count() const;
    const clap_plugin_descriptor* descriptor(uint32_t index) const;

private:
    void* handle_ = nullptr;
    const clap_plugin_entry* entry_ = nullptr;
    const clap_plugin_factory* factory_ = nullptr;
    bool inited_ = false;
    std::string path_, error_;
};

// What the plug-in reported after a preset load (host "clap.preset-load").
struct PresetReport {
    bool loaded = false;  // loaded, or on_error
    uint32_t kind = 0;
    std::string location, loadKey, message;
    int32_t osError = 0;
};

// Events going into a call (input()) or collected from one (output()).
// Every event is stored as its own 8-byte-aligned copy.
class EventList {
public:
    EventList();
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    void clear() { events_.clear(); }
    // A parameter value event addressing the whole parameter.
    void value(clap_id id, double v, uint32_t time = 0, uint16_t space = CLAP_CORE_EVENT_SPACE_ID);
    void gesture(clap_id id, bool begin, uint32_t time = 0);
    // A copy of any event (header->size bytes).
    void push(const clap_event_header* ev);

    uint32_t size() const { return uint32_t(events_.size()); }
    const clap_event_header* at(uint32_t i) const;
    // Value of event i when it is a core parameter value event.
    std::optional<double> valueAt(uint32_t i) const;

    // try_push refuses events beyond this many (default: unlimited).
    void setCapacity(size_t n) { capacity_ = n; }

    const clap_input_events* input() const;
    const clap_output_events* output();

private:
    static uint32_t cbSize(const clap_input_events* list);
    static const clap_event_header* cbGet(const clap_input_events* list, uint32_t index);
    static bool cbPush(const clap_output_events* list, const clap_event_header* ev);

    std::vector<std::vector<uint64_t>> events_;
    size_t capacity_ = SIZE_MAX;
    mutable clap_input_events in_{};
    clap_output_events out_{};
};

// One audio port's channels. A non-empty f32 is passed as data32, otherwise
// f64 as data64; a port with neither gets null for both.
struct Bus {
    std::vector<std::vector<float>> f32;
    std::vector<std::vector<double>> f64;
    uint64_t constantMask = 0;

    static Bus floats(uint32_t channels, uint32_t frames, float v = 0);
    static Bus doubles(uint32_t channels, uint32_t frames, double v = 0);
    uint32_t channels() const { return uint32_t(f32.empty() ? f64.size() : f32.size()); }
};

// How a state stream behaves, and what it saw.
struct Stream {
    uint64_t chunk = UINT64_MAX;  // most bytes moved per call
    int64_t failAt = -1;          // once this many bytes have moved, calls return failResult
    int64_t failResult = -1;
    int64_t overReport = 0;  // every call claims this many bytes more than it moved
    // Filled in by the call:
    int calls = 0;
    uint64_t largestRequest = 0;
    uint64_t moved = 0;
};

class Instance {
public:
    struct Timer {
        clap_id id;
        uint32_t periodMs;
        std::chrono::steady_clock::time_point due;
    };

    explicit Instance(Module& module);
    ~Instance();  // deactivates and destroys a live plug-in
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // create_plugin (with descriptor 0's id when id is null), then init.
    // False when either refuses; a refused init destroys the plug-in again.
    bool create(const char* id = nullptr);
    void destroy();
    const clap_plugin* plugin() const { return plugin_; }
    const Module& module() const { return module_; }
    const clap_host* host() const { return &host_; }

    template <class T>
    const T* ext(const char* id) const {
        return plugin_ ? static_cast<const T*>(plugin_->get_extension(plugin_, id)) : nullptr;
    }

    bool activate(double sampleRate, uint32_t minFrames = 1, uint32_t maxFrames = 4096);
    void deactivate();
    bool isActive() const { return active_; }
    bool startProcessing();  // audio role
    void stopProcessing();   // audio role
    void reset();            // audio role

    // One process call; in or out null gives a call without that port.
    clap_process_status process(uint32_t frames, const Bus* in, Bus* out, const EventList* inEvents = nullptr,
                                EventList* outEvents = nullptr);
    // One process call on buffers and event lists the caller owns: the form
    // for a real-time thread, as it neither allocates nor locks.
    clap_process_status process(const clap_process& p);

    // Main loop: a requested on_main_thread call, then every timer that is due.
    // Returns the number of plug-in callbacks made.
    int pump();
    // Every registered timer once, due or not.
    int fireTimers();

    uint32_t paramCount() const;
    bool paramInfo(uint32_t index, clap_param_info& info) const;
    std::optional<double> paramValue(clap_id id) const;
    std::optional<std::string> valueText(clap_id id, double value, uint32_t capacity = 256) const;
    std::optional<double> textValue(clap_id id, const char* text) const;
    // params.flush (audio role while active, main otherwise).
    void flush(const EventList* in, EventList* out);

    uint32_t portCount(bool input) const;
    bool portInfo(bool input, uint32_t index, clap_audio_port_info& info) const;
    bool canConfigure(const std::vector<clap_audio_port_configuration_request>& r) const;
    bool configure(const std::vector<clap_audio_port_configuration_request>& r);
    std::optional<uint32_t> latency() const;

    // State through clap_ostream / clap_istream shaped by s.
    bool saveState(std::string& out, Stream& s);
    bool saveState(std::string& out);
    bool loadState(const std::string& in, Stream& s);
    bool loadState(const std::string& in);

    // "clap.preset-load" from_location (main thread); false when the plug-in
    // has no such extension or refuses.
    bool loadPreset(uint32_t kind, const std::string& location, const std::string& loadKey);

    // What the plug-in asked of the host.
    int callbackRequests() const { return callbackRequests_.load(); }
    int flushRequests() const { return flushRequests_.load(); }
    int restartRequests() const { return restartRequests_.load(); }
    int processRequests() const { return processRequests_.load(); }
    bool callbackPending() const { return callbackPending_.load(); }
    std::vector<std::string> extensionQueries() const;
    std::vector<std::string> logMessages() const;
    std::vector<Timer> timers() const { return timers_; }
    std::vector<uint32_t> rescans() const;  // flags of every host params rescan
    std::vector<PresetReport> presetReports() const;

    // Host extensions may be withheld to test a plug-in without them.
    void offer(bool params, bool timers, bool threadCheck, bool log);

    void setAudioThread(std::thread::id id) {
        audioThread_.store(id);
        fixedAudio_ = true;
    }
    std::thread::id mainThread() const { return mainThread_; }

private:
    static const Instance* of(const clap_host* h);
    static const void* hostExt(const clap_host* h, const char* id);
    static void hostRestart(const clap_host* h);
    static void hostProcess(const clap_host* h);
    static void hostCallback(const clap_host* h);
    static void paramsRescan(const clap_host* h, uint32_t flags);
    static void paramsClear(const clap_host* h, clap_id id, uint32_t flags);
    static void paramsFlush(const clap_host* h);
    static bool timerRegister(const clap_host* h, uint32_t periodMs, clap_id* id);
    static bool timerUnregister(const clap_host* h, clap_id id);
    static bool isMain(const clap_host* h);
    static bool isAudio(const clap_host* h);
    static void log(const clap_host* h, clap_log_severity sev, const char* msg);
    static void presetError(const clap_host* h, uint32_t kind, const char* location, const char* key, int32_t os,
                            const char* msg);
    static void presetLoaded(const clap_host* h, uint32_t kind, const char* location, const char* key);

    void claimAudio() {
        if (!fixedAudio_) audioThread_.store(std::this_thread::get_id());
    }

    Module& module_;
    clap_host host_{};
    const clap_plugin* plugin_ = nullptr;
    bool active_ = false, processing_ = false;
    std::thread::id mainThread_;
    std::atomic<std::thread::id> audioThread_{};
    bool fixedAudio_ = false;

    bool offerParams_ = true, offerTimers_ = true, offerThreadCheck_ = true, offerLog_ = true;
    std::atomic<bool> callbackPending_{false};
    std::atomic<int> callbackRequests_{0}, flushRequests_{0}, restartRequests_{0}, processRequests_{0};
    std::vector<Timer> timers_;  // main thread only
    clap_id nextTimer_ = 1;
    mutable std::mutex logM_;  // extension queries and log lines may come from any thread
    mutable std::vector<std::string> queries_;
    std::vector<std::string> log_;
    std::vector<uint32_t> rescans_;
    std::vector<PresetReport> presetReports_;
};

}  // namespace khost
