// Audio ports, configurable audio ports and latency.
#include <cstring>
#include <string>
#include <vector>

#include "tests/plugin/fixture.hpp"

namespace {

using Req = clap_audio_port_configuration_request;

// The part of a port's info that depends on the configuration. The type is kept as a string, so
// tests compare its wording and not a pointer.
struct Port {
    uint32_t channels;
    std::string type;
};

// Checks on each call what must hold in any configuration: id 0, the name, the main flag and no
// in-place pairing. It then returns the two things that may change.
Port port(khost::Instance& inst, bool input) {
    clap_audio_port_info info;
    EXPECT_TRUE(inst.portInfo(input, 0, info));
    EXPECT_EQ(0u, info.id);
    EXPECT_STREQ(input ? "Input" : "Output", info.name);
    EXPECT_EQ(CLAP_AUDIO_PORT_IS_MAIN, info.flags);
    EXPECT_EQ(CLAP_INVALID_ID, info.in_place_pair);
    return {info.channel_count, info.port_type ? info.port_type : "(null)"};
}

TEST(Ports, StereoOnBothSidesAtFirst) {
    auto inst = ptest::instance();
    for (bool input : {true, false}) {
        EXPECT_EQ(1u, inst->portCount(input));
        Port p = port(*inst, input);
        EXPECT_EQ(2u, p.channels);
        EXPECT_EQ("stereo", p.type);
        clap_audio_port_info info;
        // Index 1 is one past the only port. The fill pattern makes the id read 0x33333333 if the
        // refused call leaves the struct alone.
        std::memset(&info, 0x33, sizeof info);
        EXPECT_FALSE(inst->portInfo(input, 1, info));
        EXPECT_EQ(0x33333333u, info.id);  // left untouched
    }
}

// A request gives direction, port index, channel count, type and details. Without a type the count
// decides alone, so one channel with a null type is fine. A named type must agree with the count:
// "mono" with 2 is refused, as are 0 or 3 channels and port index 1. An empty set asks for nothing
// and succeeds.
TEST(Ports, ConfigurationRequests) {
    struct Case {
        std::vector<Req> r;
        bool ok;
    } cases[] = {
        {{}, true},
        {{{true, 0, 1, "mono", nullptr}, {false, 0, 1, "mono", nullptr}}, true},
        {{{true, 0, 2, "stereo", nullptr}}, true},
        {{{false, 0, 1, nullptr, nullptr}}, true},
        {{{false, 0, 2, "", nullptr}}, true},
        {{{true, 0, 2, "mono", nullptr}}, false},
        {{{true, 0, 1, "stereo", nullptr}}, false},
        {{{true, 0, 3, nullptr, nullptr}}, false},
        {{{true, 0, 0, nullptr, nullptr}}, false},
        {{{true, 1, 1, "mono", nullptr}}, false},
        {{{true, 0, 1, "surround", nullptr}}, false},
        // One bad request spoils the whole set.
        {{{true, 0, 1, "mono", nullptr}, {false, 0, 2, "mono", nullptr}}, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A new instance per case guarantees the stereo start that the check after a refusal
        // relies on.
        auto inst = ptest::instance();
        // The query and the real call must give the same answer for the same set.
        EXPECT_EQ(cases[i].ok, inst->canConfigure(cases[i].r)) << i;
        EXPECT_EQ(cases[i].ok, inst->configure(cases[i].r)) << i;
        if (!cases[i].ok) {  // refused as a whole: nothing changed
            EXPECT_EQ(2u, port(*inst, true).channels) << i;
            EXPECT_EQ(2u, port(*inst, false).channels) << i;
        }
    }
}

TEST(Ports, AppliedCountsAreReported) {
    auto inst = ptest::instance();
    ASSERT_TRUE(inst->configure({{true, 0, 1, "mono", nullptr}, {false, 0, 1, "mono", nullptr}}));
    EXPECT_EQ(1u, port(*inst, true).channels);
    EXPECT_EQ("mono", port(*inst, true).type);
    EXPECT_EQ("mono", port(*inst, false).type);
    // Only the output is named, so the input has to keep the mono it got before and not fall back
    // to stereo.
    ASSERT_TRUE(inst->configure({{false, 0, 2, nullptr, nullptr}}));
    EXPECT_EQ("mono", port(*inst, true).type);
    EXPECT_EQ("stereo", port(*inst, false).type);
    // The draft id reaches the same table.
    auto* draft = inst->ext<clap_plugin_configurable_audio_ports>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT);
    ASSERT_NE(nullptr, draft);
    Req r{true, 0, 2, "stereo", nullptr};
    EXPECT_TRUE(draft->apply_configuration(inst->plugin(), &r, 1));
    EXPECT_EQ(2u, port(*inst, true).channels);
    // A null list with a count of 1 must be refused before anything is read from it.
    EXPECT_FALSE(draft->can_apply_configuration(inst->plugin(), nullptr, 1));
}

TEST(Ports, LatencyIs31) {
    // The instance is created but never activated: a host may ask for the latency this early.
    auto inst = ptest::instance();
    EXPECT_EQ(31u, inst->latency());
}

}  // namespace
