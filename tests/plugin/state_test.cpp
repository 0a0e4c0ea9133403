// State save and load through the host's streams.
#include <cmath>
#include <random>
#include <string>

#include "tests/plugin/fixture.hpp"

namespace {

// Ids 0 to 21 in ascending order, then the input peak as 999. These are the values of a new
// instance, not the fall-backs of a load: here 18 is 8 and 19 is 0, while a state without those
// lines gives 0 and 1.
const char* const DEFAULTS =
    "0=5\n1=5\n2=5\n3=2\n4=5\n5=5\n6=0\n7=0\n8=0\n9=0\n10=0\n11=1\n12=100\n13=0\n14=0\n15=0\n"
    "16=0\n17=0\n18=8\n19=0\n20=0\n21=0\n999=0\n";

std::string save(khost::Instance& inst) {
    std::string s;
    EXPECT_TRUE(inst.saveState(s));
    return s;
}

// Reads the 22 parameters by id, which here run from 0 without gaps. The peak is not among them,
// so tests that care about it compare the saved text as well.
std::vector<double> values(khost::Instance& inst) {
    std::vector<double> v;
    for (uint32_t i = 0; i < 22; ++i) v.push_back(*inst.paramValue(i));
    return v;
}

TEST(State, DefaultsText) {
    auto inst = ptest::instance();
    EXPECT_EQ(DEFAULTS, save(*inst));
}

// Values are chosen so that a shortened print would change them: 0.1 + 0.2 is 0.30000000000000004,
// and 4999.999999999999 would turn into 5000.
TEST(State, RoundTripIsExact) {
    auto a = ptest::instance();
    khost::EventList ev;
    ev.value(0, 1.0 / 3);
    ev.value(12, 4999.999999999999);
    ev.value(14, -35.1);
    ev.value(18, 0.1 + 0.2);
    ev.value(3, 1.5);
    ev.value(13, 2);
    a->flush(&ev, nullptr);
    // The peak can't be set by an event, so it enters through a load. The added line follows the
    // saved 999=0 and overrides it.
    ASSERT_TRUE(a->loadState(save(*a) + "999=0.12345678901234567\n"));
    std::string text = save(*a);
    auto b = ptest::instance();
    ASSERT_TRUE(b->loadState(text));
    EXPECT_EQ(values(*a), values(*b));  // exact, not near
    EXPECT_EQ(text, save(*b));
    // The last digit is left out of the search, since the nearest double may print with a
    // different 17th digit.
    EXPECT_NE(std::string::npos, text.find("\n999=0.1234567890123456"));
}

// Out-of-range numbers are clamped (0=12 gives 10, 14=-100 gives -36), while nan, infinities and
// overflow such as 1e999 leave the fall-back. Of two lines for the same id the later wins, and
// unknown ids or lines without '=' are skipped.
TEST(State, LoadRules) {
    // Each row names one id to check after loading the text. The odd rows fix how lines are read:
    // an empty id counts as 0, "0x3" stops at the x and is 0 too, "7=1=2" splits at the first '='
    // and yields 1, and "5=x" gives 0 instead of the default 5.
    struct Case {
        const char* text;
        uint32_t id;
        double v;
    } cases[] = {
        {"\n", 0, 5},
        {"\n", 18, 0},
        {"\n", 19, 1},
        {"\n", 11, 1},
        {"3=1.5", 3, 1.5},
        {"3=1.5", 18, 0},
        {"3=1.5", 19, 1},
        {"0=12\n", 0, 10},
        {"0=nan\n", 0, 5},
        {"0=-inf\n", 0, 5},
        {"0=1e999\n", 0, 5},
        {"14=-100\n", 14, -36},
        {"=7\n", 0, 7},
        {"  2 = 3\n", 2, 3},
        {"4=6\r\n", 4, 6},
        {"1=2\n1=3\n", 1, 3},
        {"22=1\n-3=1\nletters\n", 0, 5},
        {"19=0\n", 19, 0},
        {"18=4", 18, 4},
        {"5=x\n", 5, 0},
        {"0x3=9\n", 0, 9},
        {"7=1=2\n", 7, 1},
        {"13=5\n", 13, 3},
        {"13=2\n", 13, 2},
        {"13=0\n", 13, 0},
        {"\n", 13, 0},
        {"21=0.7", 21, 0.7},
    };
    for (auto& c : cases) {
        auto inst = ptest::instance();
        ASSERT_TRUE(inst->loadState(c.text)) << c.text;
        // Compared with the optional itself, so a parameter without a value fails the check
        // instead of being dereferenced.
        EXPECT_EQ(c.v, inst->paramValue(c.id)) << '"' << c.text << "\" id " << c.id;
    }
}

TEST(State, InputPeakLine) {
    // The peak is held to 0..1000, nan becomes 0, and its line may stand before or after the
    // parameters.
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {"999=5000\n", "\n999=1000\n"}, {"999=-1\n", "\n999=0\n"},         {"999=nan\n", "\n999=0\n"},
        {"999=0.5\n", "\n999=0.5\n"},   {"999=0.5\n0=1\n", "\n999=0.5\n"},
    };
    for (auto& c : cases) {
        auto inst = ptest::instance();
        ASSERT_TRUE(inst->loadState(c.text));
        EXPECT_NE(std::string::npos, save(*inst).find(c.line)) << c.text;
    }
    // A load without the line forgets the peak.
    auto inst = ptest::instance();
    ASSERT_TRUE(inst->loadState("999=0.5\n"));
    ASSERT_TRUE(inst->loadState("0=1\n"));
    EXPECT_NE(std::string::npos, save(*inst).find("\n999=0\n"));
}

TEST(State, OversizedStateChangesNothing) {
    auto inst = ptest::instance();
    ASSERT_TRUE(inst->loadState("0=1\n999=0.25\n"));
    std::string before = save(*inst);
    // Begins with a valid line, so a loader that applied values while still reading would leave
    // parameter 0 at 9.
    std::string big = "0=9\n" + std::string(70000, ' ');
    EXPECT_FALSE(inst->loadState(big));
    EXPECT_EQ(before, save(*inst));
    // The limit itself is still accepted, one byte more is not.
    std::string edge = "0=9\n" + std::string(65536 - 4, '#');
    // 4 bytes of "0=9\n" plus 65532 fillers make exactly 65536. The filler holds no '=' and is
    // skipped as a line, so the value in front takes effect.
    EXPECT_TRUE(inst->loadState(edge));
    EXPECT_EQ(9, inst->paramValue(0));
    EXPECT_FALSE(inst->loadState(edge + "\n"));
}

// A stream that yields no bytes is a failed read or a truncated project, never
// a saved state: it must not reset the player's settings behind a success.
TEST(State, EmptyStreamIsRefusedAndChangesNothing) {
    // Values away from both the defaults and the fall-backs, so a reset of either sort would show
    // in the saved text.
    auto inst = ptest::instance();
    ASSERT_TRUE(inst->loadState("0=1\n3=4\n18=3\n19=0\n999=0.25\n"));
    const std::string before = save(*inst);
    khost::Stream plain;
    khost::Stream nothingAtOnce;  // data there, but the first read gives 0
    nothingAtOnce.failAt = 0;
    nothingAtOnce.failResult = 0;
    struct Case {
        const char* text;
        khost::Stream* stream;
    } cases[] = {{"", &plain}, {"0=9\n1=9\n", &nothingAtOnce}};
    for (auto& c : cases) {
        EXPECT_FALSE(inst->loadState(c.text, *c.stream)) << c.text;
        EXPECT_EQ(before, save(*inst)) << c.text;  // the 999 line included
    }
    // One byte is content: it loads with the fall-backs of an old state.
    EXPECT_TRUE(inst->loadState("\n"));
    // All three differ from the state loaded at the top (1, 3 and 0), which proves that this load
    // really replaced the values.
    EXPECT_EQ(5, inst->paramValue(0));
    EXPECT_EQ(0, inst->paramValue(18));
    EXPECT_EQ(1, inst->paramValue(19));
}

// A host stream may move fewer bytes than asked. Both directions must carry on from where the last
// call stopped, down to one byte at a time.
TEST(State, PartialReadsAndWrites) {
    auto inst = ptest::instance();
    ASSERT_TRUE(inst->loadState("0=2.5\n16=1\n999=0.75\n"));
    std::string full = save(*inst);
    for (uint64_t chunk : {1, 3, 7, 100}) {
        khost::Stream w;
        w.chunk = chunk;
        std::string out;
        ASSERT_TRUE(inst->saveState(out, w)) << chunk;
        EXPECT_EQ(full, out);
        // Integer division rounded up: 10 bytes in chunks of 3 would take (10 + 2) / 3 = 4 calls.
        // More calls would mean bytes sent twice or needless attempts.
        EXPECT_EQ(int((full.size() + chunk - 1) / chunk), w.calls);

        auto other = ptest::instance();
        khost::Stream r;
        r.chunk = chunk;
        ASSERT_TRUE(other->loadState(out, r));
        EXPECT_EQ(full, save(*other));
        EXPECT_LE(r.largestRequest, 256u);
    }
}

// For a write, 0 is as much a failure as -1, since a stream that accepts nothing would otherwise
// be retried for ever.
TEST(State, FailingWrites) {
    auto inst = ptest::instance();
    for (int64_t result : {int64_t(-1), int64_t(0)}) {
        for (int64_t at : {0, 1, 50}) {
            khost::Stream w;
            w.chunk = 16;
            w.failAt = at;
            w.failResult = result;
            std::string out;
            EXPECT_FALSE(inst->saveState(out, w)) << at << " " << result;
            // What got out before the failure is an exact prefix of the state. 50 is no multiple
            // of the 16-byte chunk, so the break also falls inside a chunk.
            EXPECT_EQ(std::string(DEFAULTS).substr(0, size_t(at)), out);
        }
    }
}

TEST(State, FailingReadKeepsValues) {
    auto inst = ptest::instance();
    ASSERT_TRUE(inst->loadState("0=1\n18=3\n19=0\n"));
    std::string before = save(*inst);
    khost::Stream r;
    r.chunk = 5;
    // By then "0=7\n1=7\n2=" has arrived. Two lines are complete, yet neither may be applied:
    // values change after the whole text has been read.
    r.failAt = 10;
    EXPECT_FALSE(inst->loadState("0=7\n1=7\n2=7\n3=3\n", r));
    EXPECT_EQ(before, save(*inst));
    // A zero read is the end of the data, not a failure.
    khost::Stream z;
    // Ends the data right after "0=7\n", so parameter 1 falls back to 5 and never sees its 7.
    // Unlike a stream that is empty from the start, this one has delivered content.
    z.failAt = 4;
    z.failResult = 0;
    EXPECT_TRUE(inst->loadState("0=7\n1=7\n", z));
    EXPECT_EQ(7, inst->paramValue(0));
    EXPECT_EQ(5, inst->paramValue(1));
}

TEST(State, StreamsClaimingTooMuchAreFailures) {
    auto inst = ptest::instance();
    ASSERT_TRUE(inst->loadState("0=3\n"));
    std::string before = save(*inst);
    khost::Stream w;
    w.chunk = 10;
    // The stream reports more bytes than it was offered. Trusting that count would push the
    // position past the end of the buffer, so the save stops after this one call.
    w.overReport = 1000;
    std::string out;
    EXPECT_FALSE(inst->saveState(out, w));
    EXPECT_EQ(1, w.calls);
    khost::Stream r;
    r.chunk = 10;
    r.overReport = 1000;
    EXPECT_FALSE(inst->loadState("0=8\n1=8\n", r));
    EXPECT_EQ(before, save(*inst));
}

// Whatever bytes arrive, a load either refuses (no bytes at all) or leaves
// every parameter finite and inside its range, and the instance still saves a
// valid state.
TEST(State, MutatedStatesNeverEscapeTheRanges) {
    // One instance takes all the loads, so damage left by one round would carry into the next.
    auto inst = ptest::instance();
    double lo[22], hi[22];
    for (uint32_t i = 0; i < 22; ++i) {
        clap_param_info info;
        ASSERT_TRUE(inst->paramInfo(i, info));
        lo[i] = info.min_value;
        hi[i] = info.max_value;
    }
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(12345);
    static const char chars[] = "0123456789=\n.-+eEnaifx \r\t\0\xff";
    // The length is given because the characters include a NUL; minus 1 drops just the literal's
    // own terminator.
    const std::string alphabet(chars, sizeof chars - 1);
    std::string base = DEFAULTS;
    for (int iter = 0; iter < 3000; ++iter) {
        std::string s = base;
        int edits = 1 + int(rng() % 12);
        for (int e = 0; e < edits; ++e) {
            // pos may equal the size, which is valid for an insertion at the end but not for an
            // erase or overwrite; those two cases test for it first.
            size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
            switch (rng() % 5) {
                case 0: s.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
                case 1:
                    if (pos < s.size()) s.erase(pos, 1 + rng() % 8);
                    break;
                case 2:
                    if (pos < s.size()) s[pos] = char(rng() % 256);
                    break;
                case 3: s.insert(pos, std::to_string(int(rng() % 2000) - 1000)); break;
                case 4: s.insert(pos, std::string(1 + rng() % 40, "9e.="[rng() % 4])); break;
            }
        }
        // The length can come out as 0, which is how the refusal of an empty state gets exercised
        // here.
        if (iter % 10 == 0) {  // now and then plain noise
            s.assign(rng() % 600, '\0');
            for (char& c : s) c = char(rng() % 256);
        }
        khost::Stream r;
        // Chunks of 1 to 300 bytes lie on both sides of the loader's largest request of 256.
        r.chunk = 1 + rng() % 300;
        ASSERT_EQ(!s.empty(), inst->loadState(s, r)) << testing::PrintToString(s);
        for (uint32_t i = 0; i < 22; ++i) {
            double v = *inst->paramValue(i);
            ASSERT_TRUE(std::isfinite(v)) << i << " after " << testing::PrintToString(s);
            ASSERT_GE(v, lo[i]) << i;
            ASSERT_LE(v, hi[i]) << i;
        }
        std::string out = save(*inst);
        ASSERT_EQ('\n', out.back());
        // Usually the next round mutates the state just saved, so odd values build up. Every
        // seventh starts again from the defaults, which keeps the run from settling in one corner.
        base = iter % 7 == 0 ? std::string(DEFAULTS) : out;
    }
}

}  // namespace
