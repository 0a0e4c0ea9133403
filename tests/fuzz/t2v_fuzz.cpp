// par_t2v with arbitrary text for any id, then par_v2t of what it read into
// buffers of every small size: ids above 21 are refused without writing, the
// rest always succeed, a leading value name gives its index, and the text
// written back always ends inside the buffer.
#include <cstring>
#include <string>

#include "plugin/params.hpp"
#include "tests/fuzz/kit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kfuzz::Direct d;
    kfuzz::Bytes b(data, size);
    const uint8_t sel = b.u8();
    const clap_id id = sel < 240 ? clap_id(sel % 24) : clap_id(b.u32());
    const uint32_t cap = 1 + b.u8() % 64;
    std::vector<uint8_t> raw = b.rest();
    std::string text(raw.begin(), raw.end());  // ends at the first NUL for the plug-in

    double v = -12345.5;
    const bool known = id < uint32_t(NPARAM);
    KFUZZ_CHECK(EXT_PARAMS.text_to_value(d.pl, id, text.c_str(), &v) == known);
    if (!known) {
        KFUZZ_CHECK(v == -12345.5);
        return 0;
    }
    const ParamDef& pd = PD[id];
    for (int i = 0; i < pd.count; ++i) {
        if (std::strncmp(text.c_str(), pd.names[i], std::strlen(pd.names[i])) == 0) {
            // The first matching name wins.
            KFUZZ_CHECK(v == i);
            break;
        }
    }

    // Exactly cap bytes, so that a sanitizer sees any write past them.
    std::vector<char> buf(cap, '\x7f');
    KFUZZ_CHECK(EXT_PARAMS.value_to_text(d.pl, id, v, buf.data(), cap));
    KFUZZ_CHECK(std::memchr(buf.data(), '\0', cap) != nullptr);
    return 0;
}
