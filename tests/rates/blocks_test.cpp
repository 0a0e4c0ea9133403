// Block sizes, buffer layouts and sample formats a host may use: whatever the
// host chooses, the output is the same sample for sample. Also denormal input,
// which must reach the model as silence rather than as slow arithmetic.
#include <numeric>

#include "tests/rates/rig.hpp"

namespace {

constexpr double FS = 48000;
constexpr uint32_t MAXBLOCK = 4096;  // announced at activation; 16384 goes beyond it
const std::vector<uint32_t> SIZES = {1, 10, 17, 256, 1536, 2027, 4096, 16384};

class Blocks : public ::testing::Test {
protected:
    static inline std::unique_ptr<khost::Instance> inst;

    static void SetUpTestSuite() {
        inst = std::make_unique<khost::Instance>(rates::module());
        ASSERT_TRUE(inst->create());
        ASSERT_TRUE(inst->activate(FS, 1, MAXBLOCK));
        ASSERT_TRUE(inst->startProcessing());
    }
    static void TearDownTestSuite() { inst.reset(); }

    // Left and right outputs of one run from the prototype.
    struct Out {
        std::vector<float> L, R;
    };

    // Plays l and r (r empty: mono) in blocks of the given sizes, cycled, with
    // the samples stored as T; inPlace hands the plug-in the same buffers for
    // input and output. The first block restarts the amplifier from its prototype.
    template <class T>
    static Out run(const std::vector<float>& l, const std::vector<float>& r, const std::vector<uint32_t>& sizes,
                   bool inPlace) {
        const uint32_t ch = r.empty() ? 1 : 2;
        Out o;
        inst->reset();
        size_t at = 0;
        for (size_t b = 0; at < l.size(); ++b) {
            const uint32_t n = uint32_t(std::min<size_t>(sizes[b % sizes.size()], l.size() - at));
            std::vector<std::vector<T>> in(ch, std::vector<T>(n)), out(ch, std::vector<T>(n, T(9)));
            for (uint32_t i = 0; i < n; ++i) {
                in[0][i] = T(l[at + i]);
                if (ch > 1) in[1][i] = T(r[at + i]);
            }
            std::vector<T*> pin, pout;
            for (uint32_t c = 0; c < ch; ++c) {
                pin.push_back(in[c].data());
                pout.push_back(inPlace ? in[c].data() : out[c].data());
            }
            khost::EventList ev;
            if (b == 0) ev.value(19, 1);  // fixed input reference: runs do not depend on earlier ones
            EXPECT_EQ(CLAP_PROCESS_CONTINUE,
                      rates::processRaw<T>(inst->plugin(), n, pin.data(), pout.data(), ch, &ev));
            for (uint32_t i = 0; i < n; ++i) {
                o.L.push_back(float(pout[0][i]));
                if (ch > 1) o.R.push_back(float(pout[1][i]));
            }
            at += n;
        }
        return o;
    }
};

struct Case {
    const char* what;
    bool inPlace;
    bool f64;
    bool stereo;
    bool reversed;  // the sizes largest first
};

TEST_F(Blocks, EverySizeLayoutAndFormatGivesTheSameOutput) {
    // Every size once, so 16384 comes after the buffers were sized for 4096.
    const size_t n = std::accumulate(SIZES.begin(), SIZES.end(), size_t(0));
    const std::vector<float> l = rates::pluckAt(FS, n);
    std::vector<float> r(n);
    for (size_t i = 0; i < n; ++i) r[i] = float(rates::pluck(double(i) / FS + 0.003, 0.35));
    std::vector<uint32_t> down(SIZES.rbegin(), SIZES.rend());

    const Out ref = run<float>(l, r, {256}, false);
    double energy = 0;
    for (float y : ref.L) energy += double(y) * y;
    ASSERT_GT(energy / double(n), 1e-3);  // a clearly audible reference

    const Case cases[] = {
        {"out of place, 32-bit", false, false, true, false},
        {"in place, 32-bit", true, false, true, true},
        {"out of place, 64-bit, mono", false, true, false, true},
        {"in place, 64-bit", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t>& sizes = c.reversed ? down : SIZES;
        const Out o = c.f64 ? run<double>(l, c.stereo ? r : std::vector<float>{}, sizes, c.inPlace)
                            : run<float>(l, c.stereo ? r : std::vector<float>{}, sizes, c.inPlace);
        ASSERT_EQ(n, o.L.size());
        // Each channel's amplifier sees its own input only, so the mono left is the stereo left.
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(ref.L[i], o.L[i]) << i;
        if (c.stereo) {
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(ref.R[i], o.R[i]) << i;
        }
    }
    EXPECT_GE(rates::rec(*inst)->bufL.size(), size_t(16384));
}

TEST_F(Blocks, DenormalInputPlaysAsSilence) {
    const size_t n = size_t(0.1 * FS);
    const std::vector<float> zero(n, 0.0f);
    std::vector<float> tiny(n);
    for (size_t i = 0; i < n; ++i) tiny[i] = (i % 3 ? 1 : -1) * 1e-39f * float(1 + i % 7);  // all subnormal
    ASSERT_EQ(FP_SUBNORMAL, std::fpclassify(tiny[5]));

    const Out silent = run<float>(zero, zero, {256}, false);
    for (bool f64 : {false, true}) {
        SCOPED_TRACE(f64 ? "64-bit" : "32-bit");
        const Out o = f64 ? run<double>(tiny, tiny, {256}, true) : run<float>(tiny, tiny, {256}, true);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(o.L[i])) << i;
            ASSERT_EQ(silent.L[i], o.L[i]) << i;
        }
    }
    // 64-bit subnormals lie far below the smallest float.
    std::vector<double> d(256, 4e-310);
    std::vector<double> out(256, 9.0);
    double* pin = d.data();
    double* pout = out.data();
    inst->reset();
    ASSERT_EQ(CLAP_PROCESS_CONTINUE, rates::processRaw<double>(inst->plugin(), 256, &pin, &pout, 1));
    for (double y : out) ASSERT_TRUE(std::isfinite(y));
}

}  // namespace
