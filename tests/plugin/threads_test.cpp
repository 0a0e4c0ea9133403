// Host misuse: an entry point called on a thread the host says is not its
// role aborts, naming the entry point, wherever the thread checks are built
// in (debug builds and the KRT_THREAD_CHECKS option of the sanitizer builds).
#include <functional>
#include <thread>

#include "plugin/threads.hpp"
#include "tests/plugin/fixture.hpp"
#include "tools/host/host.hpp"

namespace {

[[maybe_unused]] void offMain(const std::function<void()>& f) {
    std::thread t(f);
    t.join();
}

TEST(ThreadChecksDeathTest, AnEntryPointOnTheWrongThreadAbortsNamingIt) {
#if !KRT_CHECK_THREADS
    GTEST_SKIP() << "thread checks are not built in";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* message;
        std::function<void(khost::Instance&)> misuse;
    };
    const Case cases[] = {
        {"pl_process called off the audio thread",
         [](khost::Instance& i) {
             i.activate(48000, 1, 256);
             i.setAudioThread(std::thread::id());  // no thread is the audio thread
             auto in = khost::Bus::floats(1, 64), out = khost::Bus::floats(1, 64);
             i.process(64, &in, &out);
         }},
        {"pl_activate called off the main thread",
         [](khost::Instance& i) { offMain([&] { i.plugin()->activate(i.plugin(), 48000, 1, 256); }); }},
        {"par_flush called off the main thread",
         [](khost::Instance& i) {
             auto* params = i.ext<clap_plugin_params>(CLAP_EXT_PARAMS);
             khost::EventList in, out;
             offMain([&] { params->flush(i.plugin(), in.input(), out.output()); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_DEATH(
            {
                auto i = ptest::instance();
                c.misuse(*i);
            },
            c.message);
    }
    // The same calls on their own threads pass.
    auto i = ptest::instance();
    ASSERT_TRUE(i->activate(48000, 1, 256));
    ASSERT_TRUE(i->startProcessing());
    auto in = khost::Bus::floats(1, 64), out = khost::Bus::floats(1, 64);
    EXPECT_EQ(CLAP_PROCESS_CONTINUE, i->process(64, &in, &out));
#endif
}

}  // namespace
