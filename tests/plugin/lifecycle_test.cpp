// Activation, processing calls and main-thread callbacks as a host drives them.
#include <cmath>
#include <limits>

#include "tests/plugin/fixture.hpp"

namespace {

// One helper serves both sample widths: a bus made by floats() or doubles() is scanned through
// whichever list it fills, and an empty list passes. NaN and both infinities fail.
bool finite(const khost::Bus& b) {
    for (auto& c : b.f32)
        for (float v : c)
            if (!std::isfinite(v)) return false;
    for (auto& c : b.f64)
        for (double v : c)
            if (!std::isfinite(v)) return false;
    return true;
}

// The same instance goes through the whole cycle three times, with 48000 coming back after 44100,
// so nothing from an earlier activation may leak into the next one.
TEST(Lifecycle, ActivateProcessDeactivateAtSeveralRates) {
    auto inst = ptest::instance();
    for (double rate : {48000.0, 44100.0, 48000.0}) {
        ASSERT_TRUE(inst->activate(rate, 1, 512)) << rate;
        EXPECT_EQ(31u, inst->latency());
        ASSERT_TRUE(inst->startProcessing());
        auto in = khost::Bus::floats(2, 256, 0.25f);
        auto out = khost::Bus::floats(2, 256, 7.0f);
        EXPECT_EQ(CLAP_PROCESS_CONTINUE, inst->process(256, &in, &out));
        EXPECT_TRUE(finite(out));
        // The second block changes sample width and frame count without a new activation, and
        // feeds a mono input into a stereo output.
        auto in64 = khost::Bus::doubles(1, 512, 0.1);
        // Filling the output with NaN makes the check stronger than the 7.0f above: a sample the
        // plug-in leaves unwritten stays NaN and fails finite(), while a leftover 7.0f would pass.
        auto out64 = khost::Bus::doubles(2, 512, NAN);
        EXPECT_EQ(CLAP_PROCESS_CONTINUE, inst->process(512, &in64, &out64));
        EXPECT_TRUE(finite(out64));
        inst->reset();
        inst->stopProcessing();
        inst->deactivate();
        // Latency has to read the same after deactivation as during it.
        EXPECT_EQ(31u, inst->latency());
    }
}

TEST(Lifecycle, RefusesRatesThatAreNotPositiveNumbersOrAbsurd) {
    auto inst = ptest::instance();
    // 1536000.5 shows that the upper limit is tight and takes fractions into account; NaN needs
    // catching on its own, as it fails ordinary comparisons.
    for (double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e9, 1536000.5})
        EXPECT_FALSE(inst->activate(rate)) << rate;
    // A refused activation must leave the instance able to accept a good rate afterwards.
    EXPECT_TRUE(inst->activate(48000));
}

TEST(Lifecycle, BlocksWithoutPortsOrFramesStillTakeEvents) {
    auto inst = ptest::instance();
    ASSERT_TRUE(inst->activate(48000, 1, 256));
    ASSERT_TRUE(inst->startProcessing());
    khost::EventList ev;
    ev.value(0, 7);
    auto in = khost::Bus::floats(2, 0);
    auto out = khost::Bus::floats(2, 0);
    // Zero frames give no audio to compute, yet the event must still reach the parameter.
    EXPECT_EQ(CLAP_PROCESS_CONTINUE, inst->process(0, &in, &out, &ev));
    EXPECT_EQ(7, inst->paramValue(0));
    ev.clear();
    ev.value(1, 3);
    EXPECT_EQ(CLAP_PROCESS_CONTINUE, inst->process(64, nullptr, nullptr, &ev));
    EXPECT_EQ(3, inst->paramValue(1));
    // An output without an input port is silenced.
    auto lone = khost::Bus::floats(2, 64, 1.0f);
    EXPECT_EQ(CLAP_PROCESS_CONTINUE, inst->process(64, nullptr, &lone));
    for (auto& c : lone.f32)
        for (float v : c) EXPECT_EQ(0.0f, v);
}

// Parameters 16 and 17 are the supply and BAL OUT, which are part of the configuration key.
// callbackRequests() is a running total, while pump() delivers what is pending and returns how
// many that was.
TEST(Lifecycle, ConfigurationChangeAsksForOneMainThreadCallback) {
    auto inst = ptest::instance();
    khost::EventList ev;
    ev.value(16, 1);
    inst->flush(&ev, nullptr);  // inactive: nothing to rebuild
    EXPECT_EQ(0, inst->callbackRequests());
    ev.clear();
    // Back to 0 before activation, so the later change of parameter 17 is the first difference
    // from what activation built.
    ev.value(16, 0);
    inst->flush(&ev, nullptr);

    ASSERT_TRUE(inst->activate(48000));
    EXPECT_EQ(0, inst->callbackRequests());  // activation built for the current key
    ev.clear();
    ev.value(17, 1);
    inst->flush(&ev, nullptr);
    inst->flush(&ev, nullptr);
    EXPECT_EQ(1, inst->callbackRequests());  // at most one outstanding
    EXPECT_EQ(1, inst->pump());
    EXPECT_EQ(0, inst->pump());
    // Once the first callback has been delivered the same event may ask again, even though the
    // value has not moved.
    inst->flush(&ev, nullptr);
    EXPECT_EQ(2, inst->callbackRequests());
    EXPECT_EQ(1, inst->pump());

    // A loaded state with another key asks as well; one with the same key does not.
    ASSERT_TRUE(inst->loadState("0=2\n"));
    EXPECT_EQ(2, inst->callbackRequests());
    ASSERT_TRUE(inst->loadState("17=1\n"));
    EXPECT_EQ(3, inst->callbackRequests());
    EXPECT_EQ(1, inst->pump());
}

TEST(Lifecycle, DestroyWhileActive) {
    auto inst = ptest::instance();
    ASSERT_TRUE(inst->activate(48000));
    ASSERT_TRUE(inst->startProcessing());
    inst->destroy();  // the host stops, deactivates, then destroys
    // The null handle shows that destroy() ran to its end although this test never stopped or
    // deactivated the instance itself.
    EXPECT_EQ(nullptr, inst->plugin());
}

}  // namespace
