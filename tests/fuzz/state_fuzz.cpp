// st_load with arbitrary bytes, handed out by a stream in pieces of a size
// the input chooses. Whatever loads must leave every parameter inside its
// range and the peak inside [0, 1000], and must survive a save and reload
// bit for bit, the preset it names included; a refused text (empty or too
// long) must change nothing.
#include <algorithm>
#include <cstring>
#include <string>

#include "plugin/paramtable.hpp"
#include "plugin/presets.hpp"
#include "plugin/state.hpp"
#include "tests/fuzz/kit.hpp"

namespace {

struct Source {
    const uint8_t* data;
    size_t size, pos, chunk;
};

int64_t readPiece(const clap_istream* s, void* buf, uint64_t want) {
    auto* src = static_cast<Source*>(s->ctx);
    size_t n = std::min<size_t>({size_t(want), src->size - src->pos, src->chunk});
    if (n) std::memcpy(buf, src->data + src->pos, n);
    src->pos += n;
    return int64_t(n);
}

int64_t writeAll(const clap_ostream* s, const void* buf, uint64_t size) {
    static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(buf), size_t(size));
    return int64_t(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::Bytes b(data, size);
    const size_t chunk = 1 + b.u8();
    std::vector<uint8_t> text = b.rest();

    kfuzz::Direct d;
    double before[NPARAM];
    for (int i = 0; i < NPARAM; ++i) before[i] = d.p->params[i].load();
    d.p->inPeak.store(0.25);

    Source src{text.data(), text.size(), 0, chunk};
    clap_istream in{&src, readPiece};
    const bool ok = EXT_STATE.load(d.pl, &in);
    KFUZZ_CHECK(ok == (!text.empty() && text.size() <= 65536));
    if (!ok) {
        for (int i = 0; i < NPARAM; ++i) KFUZZ_CHECK(d.p->params[i].load() == before[i]);
        KFUZZ_CHECK(d.p->inPeak.load() == 0.25);
        return 0;
    }
    for (int i = 0; i < NPARAM; ++i) {
        double v = d.p->params[i].load();
        KFUZZ_CHECK(v >= PD[i].min && v <= PD[i].max);
    }
    const double peak = d.p->inPeak.load();
    KFUZZ_CHECK(peak >= 0 && peak <= 1000);

    std::string saved;
    clap_ostream out{&saved, writeAll};
    KFUZZ_CHECK(EXT_STATE.save(d.pl, &out));
    kfuzz::Direct e;
    Source again{reinterpret_cast<const uint8_t*>(saved.data()), saved.size(), 0, 256};
    clap_istream in2{&again, readPiece};
    KFUZZ_CHECK(EXT_STATE.load(e.pl, &in2));
    for (int i = 0; i < NPARAM; ++i) {
        double x = d.p->params[i].load(), y = e.p->params[i].load();
        KFUZZ_CHECK(std::memcmp(&x, &y, sizeof x) == 0);
    }
    KFUZZ_CHECK(e.p->inPeak.load() == peak);
    // The preset lines survive too, whatever bytes the name was given.
    KFUZZ_CHECK(e.p->presetName == d.p->presetName && e.p->presetKey == d.p->presetKey);
    KFUZZ_CHECK(preset::edited(e.p) == preset::edited(d.p));
    return 0;
}
