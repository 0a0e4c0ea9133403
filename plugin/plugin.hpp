// The per-instance record. Every host callback recovers it through the
// embedded clap_plugin's plugin_data. Anything two threads share is atomic or
// guarded by a named mutex; comments name the threads where that is not plain.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/clap/clap.hpp"
#include "plugin/fixedq.hpp"
#include "plugin/paramid.hpp"

namespace krt {
struct Amp;
struct Core;
struct Setting;
}  // namespace krt
namespace kgui {
struct Gui;
}
struct _XDisplay;  // Xlib's Display, kept opaque outside the editor

// Hand-off record between a builder thread and the audio thread. It belongs
// to whichever slot or list holds its pointer; destroying it destroys its amps.
struct AmpPair {
    std::unique_ptr<krt::Amp> amp[2];  // [0] to play (rebuild) or null (re-settle); [1] new prototype
    AmpPair* next = nullptr;           // link in Plugin::retired
    double params[NPARAM] = {};        // snapshot the amps were prepared with
    int32_t cfg = 0;                   // configuration key they were built for

    ~AmpPair();
};

struct Plugin {
    // One editor event on its way to the host.
    struct GuiEv {
        int32_t id = 0;
        double value = 0;  // kind 0 only
        int32_t kind = 0;  // 0 value change, 1 gesture begin, 2 gesture end
    };

    std::atomic<double> inPeak{0};           // audio writes, main saves/loads; 0 = no peak heard yet
    std::atomic<bool> inPeakReset{false};    // editor asks the next block to forget the peak
    std::atomic<AmpPair*> retired{nullptr};  // audio pushes (CAS), main takes the whole list
    AmpPair* pending = nullptr;              // audio only
    int32_t fadeLen = 0, fadePos = 0;
    int32_t fadeDir = 0;   // -1 out, 0 none, +1 in
    int32_t fadeHold = 0;  // silent samples still due before a fade-in proceeds
    double applied[NPARAM] = {};
    bool switching = false;
    double steadyRef[NPARAM] = {};
    int64_t steadySamples = 0;
    std::atomic<bool> resettleWanted{false};
    std::atomic<bool> resettleAsked{false};
    std::atomic<AmpPair*> resettled{nullptr};
    std::atomic<int32_t> inChannels{2}, outChannels{2};

    clap_plugin plugin{};
    const clap_host* host = nullptr;
    const clap_host_thread_check* threadCheck = nullptr;  // debug builds only; see threads.hpp
    double sampleRate = 48000.0;
    std::unique_ptr<krt::Amp> ampL, ampR;  // audio while active, main otherwise
    std::atomic<double> params[NPARAM] = {};
    std::atomic<bool> dirty{true};
    std::atomic<double> cpuLoad{0};
    std::atomic<double> meters[6] = {};
    int32_t meterCount = 0;
    std::vector<float> bufL, bufR;
    double outGain = 1.0;
    std::atomic<double> outGainNow{-1.0};  // negative: next block starts at outGain without a ramp
    bool sameInput = true;
    bool rightMirrors = true;
    float delayL[31] = {};
    int32_t delayPosL = 0;
    float delayR[31] = {};
    int32_t delayPosR = 0;
    std::atomic<int64_t> silentSamples{0};
    std::atomic<bool> idle{false};
    std::atomic<int32_t> cfgCur{1};
    std::atomic<AmpPair*> rebuilt{nullptr};
    std::thread worker;
    std::mutex workerM;  // main only: start and join of worker
    std::atomic<bool> workerBusy{false};
    std::atomic<bool> callbackAsked{false};
    std::atomic<bool> active{false};
    std::atomic<bool> resetWanted{true};
    int64_t lastProcessEnd = 0;  // steady clock, ns, at the end of the last process call
    std::unique_ptr<krt::Amp> proto;

    // Editor (main thread, under guiM).
    kgui::Gui* gui = nullptr;
    _XDisplay* display = nullptr;
    int32_t timerId = -1;
    std::mutex guiQM;  // guiQ and dragParam; the only lock the audio thread takes
    std::recursive_mutex guiM;
    // Drained every block by the audio thread (or by flush), so it only fills
    // when a host neither processes nor flushes; then further events are dropped.
    FixedQueue<GuiEv, 4096> guiQ;
    int32_t dragParam = -1;
    double guiWidth = 1200, guiHeight = 0;
    std::string statusKey;
    int32_t statusAge = 0;
    std::string statusLine;

    // Response-plot job of the editor.
    std::unique_ptr<krt::Core> plotCore, plotCorePre;
    double plotCoreRate = 0;
    std::thread plotThread;
    std::atomic<bool> plotBusy{false};
    std::atomic<bool> replot{false};
    std::atomic<bool> plotCancel{false};
    std::atomic<bool> cancelBuild{false};  // set only by joinWorker
    std::mutex plotM;
    std::unique_ptr<krt::Core> newCore, newCorePre;
    double newCoreRate = 0;

    // The preset the tone came from (main thread only; see plugin/presets.hpp).
    // Empty name: none. presetTone holds its values, so that edits show.
    std::string presetName, presetKey;
    double presetTone[NPARAM] = {};
    bool presetEditedMark = false;  // a state said "edited" without the preset's values

    Plugin();
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Setting the parameters ask the amplifier for.
    krt::Setting target() const;  // [any]
    // Configuration key the parameters ask for: m + 10 * (2 * supply + balOut),
    // m the oversampling factor that runs at sampleRate.
    int32_t cfgWant() const;  // [any]
    // Pushes the parameters into amp; full also jumps every crossfade to its end.
    void applyTo(krt::Amp& amp, bool full) const;  // [audio] or [builder], owner of amp only
    // Stops and joins the builder and frees every hand-off record.
    void joinWorker();  // [main]
    // The 22 values with those acting outside the settled circuit zeroed.
    void snapshot(double out[NPARAM]) const;  // [any]
};

inline Plugin* self(const clap_plugin* p) { return static_cast<Plugin*>(p->plugin_data); }

// Destroys every record of a retired list.
void freeList(AmpPair* head);  // [main]
