// Real-time behaviour of the process call: no heap allocation and no lock but
// the editor queue's in steady state, and an exception thrown inside a block
// (an allocation failing) costs that block only. The allocator and the mutex
// lock of this program count calls made on the thread under test; the
// plug-in, loaded with dlopen, binds to them as it binds to any host's.
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/proc/rig.hpp"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {
thread_local bool tl_watch = false;  // counting is on for this thread
std::atomic<long> g_allocs{0}, g_locks{0};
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
        g_allocs = g_locks = 0;
        const int blocks = 40;
        for (int i = 0; i < blocks; ++i) {
            b.fill(t, m.differ);
            ASSERT_EQ(CLAP_PROCESS_CONTINUE, call(b, true));
        }
        EXPECT_EQ(0, g_allocs.load());
        EXPECT_EQ(blocks, g_locks.load());  // guiQM, once a block
        EXPECT_FALSE(proc::rec(*inst)->idle.load());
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
