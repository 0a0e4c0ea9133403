// Parameter info, values, texts and host parameter events.
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <string>
#include <vector>

#include "tests/plugin/fixture.hpp"

namespace {

// What the plug-in must report for one parameter. The row's position in ROWS is the parameter's
// id.
struct Row {
    const char* name;
    double min, max, def;
    uint32_t flags;
};

// Stepped + automatable + enum, stepped + hidden + enum, automatable.
constexpr uint32_t SAE = 0x10021, SHE = 0x10005, A = 0x20;

// Order matters here: the other tests use the index as the id, and saved states name parameters by
// that number. For a stepped row the maximum is the number of the last choice, so Frequency with 0
// to 4 has five.
const Row ROWS[22] = {
    {"Gain", 0, 10, 5, A},
    {"Bass", 0, 10, 5, A},
    {"Midrange", 0, 10, 5, A},
    {"Frequency", 0, 4, 2, SAE},
    {"Treble", 0, 10, 5, A},
    {"Master", 0, 10, 5, A},
    {"Ultra Hi", 0, 1, 0, SAE},
    {"Ultra Lo", 0, 1, 0, SAE},
    {"Input", 0, 1, 0, SAE},
    {"Output tap", 0, 1, 0, SAE},
    {"Standby", 0, 1, 0, SHE},
    {"Power", 0, 1, 1, SHE},
    {"Instrument level (mV peak)", 1, 5000, 100, A},
    {"Oversampling", 0, 3, 0, SAE},
    {"Output level (dB)", -36, 24, 0, A},
    {"Pot taper (A pots: gain, bass, treble)", 0, 2, 0, SAE},
    {"Power supply", 0, 2, 0, SAE},
    {"BAL OUT load (T1)", 0, 1, 0, SAE},
    {"Power tube mismatch (%)", 0, 10, 8, A},
    {"Input reference", 0, 1, 0, SAE},
    {"Speaker (8x10 sealed, estimated)", 0, 1, 0, SAE},
    {"Signal tap", 0, 1, 0, SAE},
};

TEST(Params, InfoTable) {
    auto inst = ptest::instance();
    ASSERT_EQ(22u, inst->paramCount());
    for (uint32_t i = 0; i < 22; ++i) {
        clap_param_info info;
        std::memset(&info, 0xAB, sizeof info);  // every byte must be written
        ASSERT_TRUE(inst->paramInfo(i, info));
        EXPECT_EQ(i, info.id);
        EXPECT_EQ(ROWS[i].flags, info.flags) << i;
        EXPECT_EQ(nullptr, info.cookie);
        EXPECT_STREQ(ROWS[i].name, info.name);
        EXPECT_STREQ("Valvora KRT-CL", info.module);
        EXPECT_EQ(ROWS[i].min, info.min_value);
        EXPECT_EQ(ROWS[i].max, info.max_value);
        EXPECT_EQ(ROWS[i].def, info.default_value);
        // The last byte started as 0xAB, so a zero there shows that the text field was filled to
        // its end and not just up to the terminator.
        EXPECT_EQ(0, info.name[sizeof info.name - 1]);
        EXPECT_EQ(0, info.module[sizeof info.module - 1]);
        // A new instance must hold the same value that the info gives as the default.
        EXPECT_EQ(ROWS[i].def, inst->paramValue(i));
    }
}

TEST(Params, OutOfRangeIdsAreRefused) {
    auto inst = ptest::instance();
    // The raw extension table is called here so the test owns the output buffers and can see
    // whether a refused call wrote to them.
    auto* ext = inst->ext<clap_plugin_params>(CLAP_EXT_PARAMS);
    // 22 is the first id past the end. 0xFFFFFFFF would turn into -1 if it were read as signed,
    // and would then slip under a check of the upper bound alone.
    for (uint32_t id : {22u, 23u, 999u, 0xFFFFFFFFu}) {
        clap_param_info info;
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_FALSE(ext->get_info(inst->plugin(), id, &info));
        EXPECT_EQ(0x5A, reinterpret_cast<unsigned char*>(&info)[0]);  // untouched
        double v = 123;
        EXPECT_FALSE(ext->get_value(inst->plugin(), id, &v));
        EXPECT_EQ(123, v);
        char buf[8] = "keep";
        EXPECT_FALSE(ext->value_to_text(inst->plugin(), id, 1, buf, sizeof buf));
        EXPECT_STREQ("keep", buf);
        EXPECT_FALSE(ext->text_to_value(inst->plugin(), id, "1", &v));
        EXPECT_EQ(123, v);
    }
}

// Choices are limited to their range before the text is looked up: -3 shows the first frequency
// and 9 the last. NaN shows the first entry, unlike a NaN in a parameter event, which ends at the
// maximum.
TEST(Params, ValueTexts) {
    auto inst = ptest::instance();
    // Levels are in millivolts peak, so 1000 mV is 0.707 V RMS, or -0.8 dBu. The dBu follows the
    // rounded number: 152.4848 alone would give -17.1, but the 152 shown gives -17.2. Zero has no
    // logarithm, so the level stops 180 dB below that of 1000 mV. In the dB rows, 6.25 is an exact
    // tie and goes to the even digit, 6.2.
    struct Case {
        uint32_t id;
        double v;
        const char* text;
    } cases[] = {
        {3, 2.6, "1.6 kHz"},
        {3, -3, "220 Hz"},
        {3, 9, "3 kHz"},
        {3, 2.5, "1.6 kHz"},
        {3, 1.49, "450 Hz"},
        {3, 1e300, "3 kHz"},
        {3, -INFINITY, "220 Hz"},
        {3, NAN, "220 Hz"},
        {12, 100, "100 mV (-20.8 dBu)"},
        {12, 1000, "1000 mV (-0.8 dBu)"},
        {12, 0.0000001, "0 mV (-180.8 dBu)"},
        {12, 0, "0 mV (-180.8 dBu)"},
        {12, 152.4848, "152 mV (-17.2 dBu)"},  // the dBu of the mV shown
        {12, 999.6, "1000 mV (-0.8 dBu)"},
        {14, 0, "+0.0 dB"},
        {14, -36, "-36.0 dB"},
        {14, 6.25, "+6.2 dB"},
        {0, 5, "5.0"},
        {18, 8, "8.0"},
        {6, 0, "Off"},
        {6, 1, "On"},
        {8, 1, "-15 dB (active)"},
        {9, 1, "2 ohm (load 2 ohm)"},
        {10, 0.4, "Off"},
        {11, 0.5, "On"},
        {13, 7, "8x"},
        {13, 0, "1x"},
        {13, 1.4, "2x"},
        {13, 2, "4x"},
        {15, 1.6, "Linear"},
        {15, 1, "Log 10 %"},
        {16, 1, "As schematic, 50 Hz mains"},
        {17, 1, "On (T1 estimated)"},
        {19, 0, "Peak of your playing (auto)"},
        {19, 1, "0 dBFS (fixed, before this version)"},
        {20, 1, "On"},
        {21, 1, "After preamp (V2A cathode follower, power amp not computed)"},
    };
    for (auto& c : cases) EXPECT_EQ(c.text, inst->valueText(c.id, c.v)) << c.id << " " << c.v;
}

// The last argument is the buffer size including the terminator: 6 leaves room for the five
// characters of "2 ohm", and 1 for an empty text. With 0 not even the terminator fits, so the call
// is refused.
TEST(Params, TextIsTruncatedToTheBuffer) {
    auto inst = ptest::instance();
    EXPECT_EQ("2 ohm", inst->valueText(9, 1, 6));
    EXPECT_EQ("+0.", inst->valueText(14, 0, 4));
    EXPECT_EQ("", inst->valueText(0, 5, 1));
    EXPECT_FALSE(inst->valueText(0, 5, 0).has_value());
}

TEST(Params, EveryTextRoundTrips) {
    auto inst = ptest::instance();
    for (uint32_t id = 0; id < 22; ++id) {
        const Row& r = ROWS[id];
        bool stepped = r.flags & 1;
        for (double v : {r.min, r.def, r.max, (r.min + r.max) / 2}) {
            // The midpoint of a stepped range can fall between two choices: 0.5 for an on/off
            // parameter becomes 1 here, so that an exact match can be demanded.
            if (stepped) v = std::round(v);
            auto text = inst->valueText(id, v);
            ASSERT_TRUE(text);
            auto back = inst->textValue(id, text->c_str());
            ASSERT_TRUE(back) << *text;
            // Continuous texts keep one decimal (none for the level in mV).
            double tol = stepped ? 0 : id == 12 ? 0.5 : 0.05;
            EXPECT_NEAR(v, *back, tol) << id << " '" << *text << "'";
        }
    }
}

// What a parameter's text says, read back, says the same again: for every row
// of the table, at its edges, either side of every place where a whole or a
// tenth rounds the other way, and across a sweep of its range.
TEST(Params, EveryTextReadsBackToItself) {
    auto inst = ptest::instance();
    const double inf = INFINITY;
    for (uint32_t id = 0; id < inst->paramCount(); ++id) {
        clap_param_info info;
        ASSERT_TRUE(inst->paramInfo(id, info));
        // The limits come from the plug-in and not from ROWS, so the sweep follows whatever ranges
        // it reports.
        const double lo = info.min_value, hi = info.max_value;
        // Besides the edges, this takes the nearest doubles on either side of them, two of which
        // lie just outside the range, and a negative zero, which could print with a sign.
        std::vector<double> vs = {lo,
                                  hi,
                                  info.default_value,
                                  -0.0,
                                  std::nextafter(lo, inf),
                                  std::nextafter(hi, -inf),
                                  std::nextafter(lo, -inf),
                                  std::nextafter(hi, inf)};
        for (double step : {1.0, 0.1}) {
            // Starts at or just below the minimum and ends with the tie above the maximum. For a
            // knob from 0 to 10 in whole steps the ties run from 0.5 to 10.5.
            for (double k = std::floor(lo / step); k * step <= hi; ++k) {
                double tie = (k + 0.5) * step;
                // A tie at a tenth is seldom exact in binary, so the neighbouring doubles are
                // tried too; that way both rounding directions are met.
                vs.insert(vs.end(), {std::nextafter(tie, -inf), tie, std::nextafter(tie, inf)});
            }
        }
        // 1001 evenly spaced points, both ends included.
        for (int i = 0; i <= 1000; ++i) vs.push_back(lo + (hi - lo) * i / 1000);

        int bad = 0;
        for (double v : vs) {
            auto text = inst->valueText(id, v);
            ASSERT_TRUE(text) << id << " " << v;
            auto back = inst->textValue(id, text->c_str());
            ASSERT_TRUE(back) << id << " '" << *text << "'";
            auto again = inst->valueText(id, *back);
            // Texts are compared and not values, because rounding loses digits: 7.26 shows 7.3,
            // which reads as 7.3 and shows 7.3 again. Only mismatches raise the count, and just
            // the first three are printed in detail.
            if (again != text && ++bad <= 3)
                ADD_FAILURE() << id << " at " << std::setprecision(17) << v << ": '" << *text << "' reads as "
                              << *back << ", which shows '" << again.value_or("(none)") << "'";
        }
        EXPECT_EQ(0, bad) << "texts of " << id << " that do not read back to themselves";
    }
}

// A choice is recognised when the text begins with its whole wording, so "On and more" matches
// "On", but "On" does not match "On (T1 estimated)". Otherwise a leading number is read, or 0 if
// there is none. Wording goes first: "3 kHz" is choice 4 and "4x" is choice 2. The result is not
// limited to the range, as 99 for the gain shows.
TEST(Params, TextToValue) {
    auto inst = ptest::instance();
    struct Case {
        uint32_t id;
        const char* text;
        double v;
    } cases[] = {
        {17, "On (T1 estimated)", 1},
        {17, "On", 0},
        {8, "-15 dB (active)", 1},
        {0, "7.25", 7.25},
        {0, "99", 99},
        {0, "  3.5 knobs", 3.5},
        {0, "garbage", 0},
        {0, "", 0},
        {14, "-12 dB", -12},
        {6, "On and more", 1},
        {3, "3 kHz", 4},
        {3, "1.6 kHz", 3},
        {3, "2", 2},
        {13, "4x", 2},
        {13, "8x", 3},
        {12, "250 mV (-11.0 dBu)", 250},
    };
    for (auto& c : cases) EXPECT_EQ(c.v, inst->textValue(c.id, c.text)) << c.id << " '" << c.text << "'";
    auto* ext = inst->ext<clap_plugin_params>(CLAP_EXT_PARAMS);
    double v = 0;
    // A null text is refused, whereas unreadable text counts as 0.
    EXPECT_FALSE(ext->text_to_value(inst->plugin(), 0, nullptr, &v));
}

// Good and bad events share one list, so a rejected event must not stop those after it: the last
// one, for parameter 18, has to arrive. Parameters 1, 4 and 5 are checked against their default of
// 5, which shows that nothing touched them.
TEST(Params, ValueEventsAreLimitedAndFiltered) {
    auto inst = ptest::instance();
    khost::EventList ev;
    ev.value(0, 12);  // above the range
    ev.value(14, -1);
    ev.value(2, NAN);  // does not compare: ends at the maximum
    ev.value(3, -INFINITY);
    ev.value(1, 2, 0, 7);  // another event space
    ev.value(22, 1);
    ev.gesture(4, true);
    // Modulation is an offset on top of a parameter, so it must not change the stored value.
    clap_event_param_mod mod{};
    mod.header = {sizeof mod, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    mod.param_id = 5;
    mod.amount = 3;
    ev.push(&mod.header);
    // A value event whose size claims less than a whole event is not read.
    clap_event_param_value shortEv{};
    // 20 bytes cover the 16-byte header and the parameter id but end before the value, so the 9
    // must not be used even though it is there in memory.
    shortEv.header = {20, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    shortEv.param_id = 4;
    shortEv.value = 9;
    ev.push(&shortEv.header);
    ev.value(18, 3.5, 100);  // time is irrelevant
    inst->flush(&ev, nullptr);
    EXPECT_EQ(10, inst->paramValue(0));
    EXPECT_EQ(-1, inst->paramValue(14));
    // NaN fails both range comparisons, and the limiter's result is then the upper bound, 10 for
    // this knob.
    EXPECT_EQ(10, inst->paramValue(2));
    EXPECT_EQ(0, inst->paramValue(3));
    EXPECT_EQ(5, inst->paramValue(1));
    EXPECT_EQ(5, inst->paramValue(4));
    EXPECT_EQ(5, inst->paramValue(5));
    EXPECT_EQ(3.5, inst->paramValue(18));
}

}  // namespace
