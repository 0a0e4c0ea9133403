// A host's worst day, through the dlopen host: several instances processing
// in their own audio threads while the main thread deactivates and
// reactivates them at other rates, loads state, and opens and closes their
// editors; the audio threads throw configuration changes, switch flips and
// garbage events at them. Nothing may crash, hang or output a non-finite or
// out-of-bound sample, and destroying them must leave no thread behind.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/xserver.hpp"
#include "tests/rig/module.hpp"
#include "tests/stress/bound.hpp"
#include "tools/host/host.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t MAXBLOCK = 512;
// Low rates keep each amplifier build cheap; two of them make reactivation
// change the rate.
constexpr double RATES[] = {8000, 11025};

using rig::module;

double seconds() {
    const char* s = std::getenv("KRT_STRESS_SECONDS");
    double v = s ? std::atof(s) : 0;
    return v > 0 ? v : 3.0;
}

int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Fails the whole program when the test does not finish in time: a deadlock
// must not pass as a slow run.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock<std::mutex> lk(m_);
              if (!cv_.wait_for(lk, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "stress: watchdog expired after %llds, deadlock suspected\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lk(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// One instance and its audio thread. The main thread may touch the instance's
// main-thread calls at any time, and activation only while the audio thread
// is parked (as a host stops processing before it deactivates).
struct Slot {
    std::unique_ptr<khost::Instance> inst;
    std::thread audio;
    std::mutex m;
    std::condition_variable cv;
    bool parkWanted = false, parked = false, quit = false;  // under m
    std::atomic<bool> parkReq{false};
    std::atomic<uint64_t> blocks{0}, badSamples{0};
    std::atomic<double> worst{0};
    unsigned seed = 0;

    // Parks the audio thread: it stops processing and waits.
    void park() {
        parkReq.store(true);
        std::unique_lock<std::mutex> lk(m);
        parkWanted = true;
        cv.notify_all();
        cv.wait(lk, [this] { return parked; });
    }
    void unpark() {
        std::unique_lock<std::mutex> lk(m);
        parkWanted = false;
        parkReq.store(false);
        cv.notify_all();
        cv.wait(lk, [this] { return !parked; });
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lk(m);
            quit = true;
            parkReq.store(true);
        }
        cv.notify_all();
        if (audio.joinable()) audio.join();
    }
};

// Values a careless host or automation lane may send.
double nasty(std::mt19937& rng) {
    const double v[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        1e300,
                        -1e300,
                        4.9e-324,
                        -0.0};
    return v[rng() % 7];
}

// One block's worth of host events: the configuration keys, stepped switches
// (fades), knobs, the signal tap and output level, and garbage.
void randomEvents(std::mt19937& rng, khost::EventList& ev) {
    ev.clear();
    int n = int(rng() % 4);
    for (int k = 0; k < n; ++k) {
        switch (rng() % 9) {
            case 0: ev.value(16, double(rng() % 2)); break;  // power supply: keys 1/21
            case 1: ev.value(17, double(rng() % 2)); break;  // BAL OUT: keys +10
            case 2: ev.value(uint32_t(6 + rng() % 4), double(rng() % 2)); break;
            case 3: ev.value(uint32_t(rng() % 6), double(rng() % 11)); break;
            case 4: ev.value(21, double(rng() % 2)); break;
            case 5: ev.value(14, double(int(rng() % 61) - 36)); break;
            case 6: ev.value(uint32_t(rng() % 22), nasty(rng)); break;
            case 7: ev.value(uint32_t(22 + rng() % 1000), 1.0); break;
            default: ev.value(uint32_t(rng() % 22), 1.0, 0, uint16_t(1 + rng() % 100)); break;
        }
    }
}

void audioLoop(Slot* s) {
    std::mt19937 rng(s->seed);
    khost::EventList ev, outEv;
    uint64_t t = 0;
    s->inst->startProcessing();
    for (;;) {
        if (s->parkReq.load()) {
            s->inst->stopProcessing();
            std::unique_lock<std::mutex> lk(s->m);
            if (s->quit) return;
            s->parked = true;
            s->cv.notify_all();
            s->cv.wait(lk, [s] { return !s->parkWanted || s->quit; });
            s->parked = false;
            s->cv.notify_all();
            if (s->quit) return;
            lk.unlock();
            s->inst->startProcessing();
        }
        const uint32_t n = 1 + rng() % MAXBLOCK;
        const bool stereo = rng() % 2;
        const bool wide = rng() % 4 == 0;
        const uint32_t ch = stereo ? 2 : 1;
        khost::Bus in = wide ? khost::Bus::doubles(ch, n) : khost::Bus::floats(ch, n);
        khost::Bus out = wide ? khost::Bus::doubles(2, n) : khost::Bus::floats(2, n);
        const int kind = int(rng() % 8);
        for (uint32_t c = 0; c < ch; ++c)
            for (uint32_t i = 0; i < n; ++i) {
                double x = 0.8 * std::sin(0.07 * double(t + i) * (1 + c));
                if (kind == 1) x = 0;                          // silence
                if (kind == 2 && i % 17 == 0) x = nasty(rng);  // poisoned samples
                if (kind == 3) x *= 1e6;                       // a host gone wild
                if (wide)
                    in.f64[c][i] = x;
                else
                    in.f32[c][i] = float(x);
            }
        randomEvents(rng, ev);
        outEv.clear();
        s->inst->process(n, &in, &out, &ev, &outEv);
        t += n;
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < n; ++i) {
                double y = wide ? out.f64[c][i] : double(out.f32[c][i]);
                if (!stress::safe(y)) s->badSamples.fetch_add(1);
                if (std::isfinite(y) && std::fabs(y) > s->worst.load()) s->worst.store(std::fabs(y));
            }
        s->blocks.fetch_add(1);
    }
}

// The editor of one instance, embedded in a parent window of our own.
struct EditorHandle {
    Display* d = nullptr;
    Window parent = 0;
    bool open = false;

    bool show(khost::Instance& i) {
        auto* gui = i.ext<clap_plugin_gui>(CLAP_EXT_GUI);
        if (!gui || !gui->create(i.plugin(), CLAP_WINDOW_API_X11, false)) return false;
        uint32_t w = 700, h = 0;
        gui->adjust_size(i.plugin(), &w, &h);
        gui->set_size(i.plugin(), w, h);
        parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, w, h, 0, 0, 0);
        XMapWindow(d, parent);
        XSync(d, False);
        clap_window win{CLAP_WINDOW_API_X11, {}};
        win.x11 = parent;
        bool ok = gui->set_parent(i.plugin(), &win) && gui->show(i.plugin());
        open = true;
        return ok;
    }
    void close(khost::Instance& i) {
        if (!open) return;
        auto* gui = i.ext<clap_plugin_gui>(CLAP_EXT_GUI);
        gui->destroy(i.plugin());
        XDestroyWindow(d, parent);
        XSync(d, False);
        parent = 0;
        open = false;
    }
};

TEST(Stress, InstancesSurviveAHostsWorstDay) {
    ASSERT_TRUE(module().isOpen());
    const char* display = xserver::display();
    ASSERT_NE(display, nullptr) << "Xvfb did not start";
    const double runFor = seconds();
    Watchdog dog(std::chrono::seconds(int(runFor) + 600));
    const int baseThreads = threadCount();

    constexpr int N = 3;
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<EditorHandle> editors(N);
    Display* d = XOpenDisplay(display);
    ASSERT_NE(d, nullptr);
    for (int k = 0; k < N; ++k) {
        auto s = std::make_unique<Slot>();
        s->seed = 1234u + unsigned(k);
        s->inst = std::make_unique<khost::Instance>(module());
        ASSERT_TRUE(s->inst->create());
        ASSERT_TRUE(s->inst->activate(RATES[k % 2], 1, MAXBLOCK));
        editors[k].d = d;
        slots.push_back(std::move(s));
    }
    for (auto& s : slots) s->audio = std::thread(audioLoop, s.get());

    std::mt19937 rng(99);
    std::string saved;
    ASSERT_TRUE(slots[0]->inst->saveState(saved));
    const std::string texts[] = {
        saved, "", "16=1\n17=1\n", "0=nan\n14=1e308\n999=inf\n", "=7\n\n\n==\n3=1.5", std::string(5000, '9')};
    int reactivations = 0, loads = 0, editorsOpened = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(runFor);
    while (Clock::now() < end) {
        for (auto& s : slots) s->inst->pump();
        const int k = int(rng() % N);
        Slot& s = *slots[k];
        switch (rng() % 6) {
            case 0: {
                // Deactivate, then come back at the other rate with the default
                // configuration so that activation finds its prototype cached.
                if (editors[k].open && rng() % 2) editors[k].close(*s.inst);
                s.park();
                s.inst->deactivate();
                khost::EventList ev;
                ev.value(16, 0);
                ev.value(17, 0);
                s.inst->flush(&ev, nullptr);
                EXPECT_TRUE(s.inst->activate(RATES[rng() % 2], 1, MAXBLOCK));
                s.unpark();
                ++reactivations;
                break;
            }
            case 1:
            case 2:
                s.inst->loadState(texts[rng() % std::size(texts)]);
                ++loads;
                break;
            case 3:
                if (editors[k].open) {
                    editors[k].close(*s.inst);
                } else {
                    EXPECT_TRUE(editors[k].show(*s.inst));
                    ++editorsOpened;
                }
                break;
            default: {
                std::string text;
                EXPECT_TRUE(s.inst->saveState(text));
                break;
            }
        }
        for (auto& sl : slots) sl->inst->fireTimers();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    for (auto& s : slots) s->stop();
    for (int k = 0; k < N; ++k) {
        editors[k].close(*slots[k]->inst);
        slots[k]->inst->destroy();
    }
    XCloseDisplay(d);

    for (int k = 0; k < N; ++k) {
        SCOPED_TRACE(k);
        EXPECT_GT(slots[k]->blocks.load(), 0u) << "an audio thread never got to process";
        EXPECT_EQ(slots[k]->badSamples.load(), 0u) << "largest finite output " << slots[k]->worst.load();
    }
    EXPECT_GT(reactivations + loads + editorsOpened, 0);
    // Builders, plot jobs and editor threads all end with their instance.
    EXPECT_EQ(threadCount(), baseThreads) << "threads left behind after destroy";
}

}  // namespace
