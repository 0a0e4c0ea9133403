// Real-time behaviour of the process call: no heap allocation or free and no
// lock but the editor queue's, in steady state and while knobs glide,
// switches flip and editor gestures arrive; and an exception thrown inside a
// block (an allocation failing) costs that block only. The allocator and the mutex
// lock of this program count calls made on the thread under test; the
// plug-in, loaded with dlopen, binds to them as it binds to any host's.
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "tests/deadline.hpp"
#include "tests/proc/rig.hpp"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
thread_local bool tl_watch = false;  // counting is on for this thread
std::atomic<long> g_allocs{0}, g_frees{0}, g_locks{0};
std::atomic<bool> g_fail{false};  // operator new throws on the watched thread
using LockFn = int (*)(pthread_mutex_t*);
LockFn realLock = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));

void counted() {
    if (tl_watch) g_allocs.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" void* malloc(size_t n) {
    counted();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t s) {
    counted();
    return __libc_calloc(n, s);
}
extern "C" void* realloc(void* p, size_t n) {
    counted();
    return __libc_realloc(p, n);
}
extern "C" void* aligned_alloc(size_t a, size_t n) {
    counted();
    return __libc_memalign(a, n);
}
extern "C" int posix_memalign(void** out, size_t a, size_t n) {
    counted();
    *out = __libc_memalign(a, n);
    return *out ? 0 : ENOMEM;
}
extern "C" void free(void* p) {
    if (tl_watch && p) g_frees.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}
extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    if (tl_watch) g_locks.fetch_add(1, std::memory_order_relaxed);
    return realLock(m);
}

void* operator new(size_t n) {
    if (tl_watch && g_fail.load()) throw std::bad_alloc();
    void* p = malloc(n);
    if (!p) throw std::bad_alloc();
    return p;
}

namespace {

using proc::MAXBLOCK;

// A process call wired once, so that the host side allocates nothing per block.
struct RawBlock {
    uint32_t frames, inCh, outCh;
    std::vector<std::vector<float>> in, out;
    std::vector<float*> inP, outP;
    clap_audio_buffer ib{}, ob{};
    khost::EventList evIn, evOut;
    clap_process pr{};

    RawBlock(uint32_t n, uint32_t ic, uint32_t oc)
        : frames(n), inCh(ic), outCh(oc), in(ic, std::vector<float>(n)), out(oc, std::vector<float>(n)) {
        for (auto& c : in) inP.push_back(c.data());
        for (auto& c : out) outP.push_back(c.data());
        ib.data32 = inP.data();
        ib.channel_count = ic;
        ob.data32 = outP.data();
        ob.channel_count = oc;
        pr.steady_time = -1;
        pr.frames_count = n;
        pr.audio_inputs = &ib;
        pr.audio_outputs = &ob;
        pr.audio_inputs_count = pr.audio_outputs_count = 1;
        pr.in_events = evIn.input();
        pr.out_events = evOut.output();
    }
    // Fills the inputs from sample index t on; the right channel differs when asked.
    void fill(uint64_t t, bool differ) {
        for (uint32_t i = 0; i < frames; ++i) {
            in[0][i] = proc::tone(t + i, 0.5f);
            if (inCh > 1) in[1][i] = differ ? proc::tone(t + i, 0.4f, 110.0) : in[0][i];
        }
    }
};

class Rt : public ::testing::Test {
protected:
    static inline std::unique_ptr<khost::Instance> inst;
    static void SetUpTestSuite() { inst = proc::active(); }
    static void TearDownTestSuite() { inst.reset(); }

    uint64_t t = 0;
    clap_process_status call(RawBlock& b, bool watch) {
        const clap_plugin* pl = inst->plugin();
        tl_watch = watch;
        clap_process_status s = pl->process(pl, &b.pr);
        tl_watch = false;
        t += b.frames;
        return s;
    }
};

TEST_F(Rt, SteadyBlocksNeitherAllocateNorLockAnythingButTheEditorQueue) {
    struct Mode {
        uint32_t inCh, outCh;
        bool differ;
        const char* name;
    };
    for (Mode m : {Mode{1, 1, false, "mono"}, Mode{2, 2, false, "identical stereo"},
                   Mode{2, 2, true, "different stereo"}, Mode{1, 2, false, "mono to stereo"}}) {
        SCOPED_TRACE(m.name);
        RawBlock b(128, m.inCh, m.outCh);
        for (int i = 0; i < 8; ++i) {  // the first blocks may restart or clone
            b.fill(t, m.differ);
            call(b, false);
        }
        g_allocs = g_frees = g_locks = 0;
        const int blocks = 40;
        for (int i = 0; i < blocks; ++i) {
            b.fill(t, m.differ);
            ASSERT_EQ(CLAP_PROCESS_CONTINUE, call(b, true));
        }
        EXPECT_EQ(0, g_allocs.load());
        EXPECT_EQ(0, g_frees.load());
        EXPECT_EQ(blocks, g_locks.load());  // guiQM, once a block
        EXPECT_FALSE(proc::rec(*inst)->idle.load());
    }
}

// Oversampled, the amplifier runs its filters and several core samples per
// host sample: still nothing allocated or freed, steady or while a knob glides.
TEST(RtOversampled, BlocksNeitherAllocateNorFree) {
    auto os = std::make_unique<khost::Instance>(proc::module());
    ASSERT_TRUE(os->create());
    khost::EventList ev;
    ev.value(P_INPUT_REF, 1);
    ev.value(P_OVERSAMPLING, 2);  // 4x
    os->flush(&ev, nullptr);
    ASSERT_TRUE(os->activate(proc::SR, 1, proc::MAXBLOCK));
    ASSERT_TRUE(os->startProcessing());
    ASSERT_EQ(4, proc::rec(*os)->ampL->oversampling);
    const clap_plugin* pl = os->plugin();
    uint64_t t = 0;
    for (bool differ : {false, true}) {
        SCOPED_TRACE(differ ? "different stereo" : "mono");
        RawBlock b(128, differ ? 2 : 1, differ ? 2 : 1);
        for (int i = 0; i < 8; ++i, t += b.frames) {  // the first blocks may restart or clone
            b.fill(t, differ);
            pl->process(pl, &b.pr);
        }
        b.evIn.value(P_GAIN, 8);
        g_allocs = g_frees = 0;
        for (int i = 0; i < 20; ++i, t += b.frames) {
            b.fill(t, differ);
            tl_watch = true;
            const clap_process_status st = pl->process(pl, &b.pr);
            tl_watch = false;
            ASSERT_EQ(CLAP_PROCESS_CONTINUE, st);
            b.evIn.clear();
        }
        EXPECT_EQ(0, g_allocs.load());
        EXPECT_EQ(0, g_frees.load());
    }
}

// Host output events kept in place, so that collecting them allocates nothing.
struct FixedOut {
    clap_output_events out{this, push};
    uint16_t types[4096] = {};
    uint32_t n = 0;
    static bool push(const clap_output_events* list, const clap_event_header* ev) {
        auto* self = static_cast<FixedOut*>(list->ctx);
        if (self->n == 4096) return false;
        self->types[self->n++] = ev->type;
        return true;
    }
};

// Each parameter a player touches while playing: every knob glides, every
// stepped switch fades out and back, the preamp tap and speaker crossfade.
// Twenty blocks after the change cover the glide, the fades and the crossfade.
TEST_F(Rt, ChangesWhilePlayingNeitherAllocateNorFree) {
    struct Change {
        clap_id id;
        double to, back;
        const char* name;
    };
    const Change changes[] = {
        {0, 9, 5, "Gain"},        {1, 1, 5, "Bass"},       {2, 9, 5, "Midrange"},
        {4, 1, 5, "Treble"},      {5, 9, 5, "Master"},     {18, 1, 8, "Power tube mismatch"},
        {3, 4, 2, "Frequency"},   {6, 1, 0, "Ultra Hi"},   {7, 1, 0, "Ultra Lo"},
        {8, 1, 0, "Input jack"},  {9, 1, 0, "Output tap"}, {15, 2, 0, "Pot taper"},
        {21, 1, 0, "Signal tap"}, {20, 1, 0, "Speaker"},
    };
    for (bool differ : {false, true}) {
        SCOPED_TRACE(differ ? "different stereo" : "mono");
        RawBlock b(128, differ ? 2 : 1, differ ? 2 : 1);
        for (int i = 0; i < 8; ++i) {  // the first blocks may restart or clone
            b.fill(t, differ);
            call(b, false);
        }
        for (const Change& c : changes) {
            for (double v : {c.to, c.back}) {
                SCOPED_TRACE(c.name);
                b.evIn.clear();
                b.evIn.value(c.id, v);
                g_allocs = g_frees = g_locks = 0;
                const int blocks = 20;
                for (int i = 0; i < blocks; ++i) {
                    b.fill(t, differ);
                    ASSERT_EQ(CLAP_PROCESS_CONTINUE, call(b, true));
                    b.evIn.clear();
                }
                EXPECT_EQ(0, g_allocs.load());
                EXPECT_EQ(0, g_frees.load());
                EXPECT_EQ(blocks, g_locks.load());
                EXPECT_EQ(v, proc::rec(*inst)->applied[c.id]);
            }
        }
    }
}

// A knob's glide patches the maps in place and leaves them without modal
// coordinates; once the knob rests, the builder's resettled prototype hands
// them back to the playing amplifier, on the audio thread without allocating.
TEST_F(Rt, ModalCoordinatesComeBackAfterAGlideWithoutAllocating) {
    RawBlock b(128, 1, 1);
    b.evIn.clear();
    b.evIn.value(0, 7.5);           // Gain
    for (int i = 0; i < 40; ++i) {  // the glide and its end
        b.fill(t, false);
        call(b, false);
        b.evIn.clear();
    }
    Plugin* p = proc::rec(*inst);
    auto modal = [p] { return p->ampL->fullCore.runner.sys.modal && p->ampL->fullCore.runner.inModal; };
    ASSERT_FALSE(p->ampL->fullCore.runner.sys.modal);
    g_allocs = g_frees = 0;
    const auto end = std::chrono::steady_clock::now() + ktest::deadline(std::chrono::seconds(20));
    while (!modal() && std::chrono::steady_clock::now() < end) {
        b.fill(t, false);
        ASSERT_EQ(CLAP_PROCESS_CONTINUE, call(b, true));
        inst->pump();
    }
    EXPECT_TRUE(modal());
    EXPECT_EQ(0, g_allocs.load());
    EXPECT_EQ(0, g_frees.load());
}

// The editor's drags queue gestures and values from another thread while
// blocks play; the audio thread hands them on without allocating or freeing.
TEST_F(Rt, EditorGesturesWhilePlayingNeitherAllocateNorFree) {
    Plugin* p = proc::rec(*inst);
    RawBlock b(128, 1, 1);
    FixedOut out;
    b.pr.out_events = &out.out;
    for (int i = 0; i < 4; ++i) {
        b.fill(t, false);
        call(b, false);
    }
    out.n = 0;
    std::atomic<bool> done{false};
    const int drags = 200;
    std::thread editor([&] {
        for (int k = 0; k < drags; ++k) {
            const int id = k % 6 == 3 ? 4 : k % 6;  // the knobs
            const double v = 2 + (k % 7);
            std::lock_guard<std::mutex> lock(p->guiQM);
            p->params[id].exchange(v);
            p->dirty.exchange(true);
            p->guiQ.push_back({id, 0, 1});
            p->guiQ.push_back({id, v, 0});
            p->guiQ.push_back({id, 0, 2});
            if (k % 20 == 19) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    g_allocs = g_frees = g_locks = 0;
    long blocks = 0;
    while (!done.load() || out.n < 3 * drags) {
        b.fill(t, false);
        ASSERT_EQ(CLAP_PROCESS_CONTINUE, call(b, true));
        ++blocks;
        ASSERT_LT(blocks, 100000);
    }
    editor.join();
    EXPECT_EQ(0, g_allocs.load());
    EXPECT_EQ(0, g_frees.load());
    EXPECT_EQ(blocks, g_locks.load());
    ASSERT_EQ(uint32_t(3 * drags), out.n);
    for (uint32_t i = 0; i < out.n; ++i) {
        const uint16_t want[3] = {CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                  CLAP_EVENT_PARAM_GESTURE_END};
        ASSERT_EQ(want[i % 3], out.types[i]) << i;
    }
}

TEST_F(Rt, AnExceptionSilencesItsBlockAndTheNextOnePlays) {
    RawBlock warm(256, 1, 1);
    for (int i = 0; i < 4; ++i) {
        warm.fill(t, false);
        call(warm, false);
    }
    // A block longer than announced at activation grows the work buffers:
    // that allocation is made to fail.
    RawBlock big(MAXBLOCK * 2, 1, 1);
    big.fill(t, false);
    std::fill(big.out[0].begin(), big.out[0].end(), 9.0f);
    g_fail = true;
    EXPECT_EQ(CLAP_PROCESS_CONTINUE, call(big, true));
    g_fail = false;
    for (float v : big.out[0]) ASSERT_EQ(0.0f, v);

    big.fill(t, false);
    g_allocs = 0;
    EXPECT_EQ(CLAP_PROCESS_CONTINUE, call(big, true));
    EXPECT_GE(g_allocs.load(), 2);  // both work buffers grew: the counting sees the plug-in
    float peak = 0;
    for (float v : big.out[0]) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 1e-3f);
}

}  // namespace
