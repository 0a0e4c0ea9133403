// Entry, factory and descriptor as a host sees them, and the module's exports.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/plugin/fixture.hpp"

namespace {

// Reads the module as a raw ELF file and collects the defined names in its dynamic symbol table,
// so that a symbol leaking out of a linked library or a helper shows up by name in the failure.
TEST(Entry, ExportsOnlyClapEntry) {
    std::ifstream f(KRT_CLAP_PATH, std::ios::binary);
    ASSERT_TRUE(f);
    std::vector<char> img((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(img.size(), sizeof(Elf64_Ehdr));
    auto* eh = reinterpret_cast<const Elf64_Ehdr*>(img.data());
    ASSERT_EQ(0, std::memcmp(eh->e_ident, ELFMAG, SELFMAG));
    ASSERT_EQ(ELFCLASS64, eh->e_ident[EI_CLASS]);
    auto* sh = reinterpret_cast<const Elf64_Shdr*>(img.data() + eh->e_shoff);
    std::set<std::string> defined;
    const Elf64_Sym* entry = nullptr;
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section that holds its names; st_name is
        // an offset into that.
        const char* names = img.data() + sh[sh[i].sh_link].sh_offset;
        auto* syms = reinterpret_cast<const Elf64_Sym*>(img.data() + sh[i].sh_offset);
        size_t n = sh[i].sh_size / sizeof(Elf64_Sym);
        // Entry 0 of an ELF symbol table is a reserved null symbol.
        for (size_t k = 1; k < n; ++k) {
            // Undefined symbols are what the module imports, not what it exports.
            if (syms[k].st_shndx == SHN_UNDEF) continue;
            std::string name = names + syms[k].st_name;
            defined.insert(name);
            if (name == "clap_entry") entry = &syms[k];
        }
    }
    EXPECT_EQ(std::set<std::string>{"clap_entry"}, defined);
    ASSERT_NE(nullptr, entry);
    // The entry is a data structure that the host looks up by name, so it has to be an object,
    // globally bound and visible, with the full size of the CLAP type.
    EXPECT_EQ(STT_OBJECT, ELF64_ST_TYPE(entry->st_info));
    EXPECT_EQ(STB_GLOBAL, ELF64_ST_BIND(entry->st_info));
    EXPECT_EQ(STV_DEFAULT, ELF64_ST_VISIBILITY(entry->st_other));
    EXPECT_EQ(sizeof(clap_plugin_entry), entry->st_size);
}

TEST(Entry, VersionAndFactoryLookup) {
    const clap_plugin_entry* e = ptest::module().entry();
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(1u, e->clap_version.major);
    EXPECT_EQ(2u, e->clap_version.minor);
    EXPECT_EQ(2u, e->clap_version.revision);
    EXPECT_NE(nullptr, e->get_factory("clap.plugin-factory"));
    // Near misses by a trailing space, a missing letter or upper case show that the whole id is
    // compared exactly; the last is a different factory's id.
    for (const char* id : {"clap.plugin-factory ", "clap.plugin-facto", "", "CLAP.PLUGIN-FACTORY",
                           "clap.plugin-invalidation-factory/1"})
        EXPECT_EQ(nullptr, e->get_factory(id)) << '"' << id << '"';
    // A host may call init more than once; it keeps answering.
    EXPECT_TRUE(e->init(KRT_CLAP_PATH));
}

TEST(Entry, OneDescriptor) {
    khost::Module& m = ptest::module();
    EXPECT_EQ(1u, m.count());
    // With one plug-in, index 1 is the first out of range, and the largest 32-bit value would pass
    // a check that treated it as signed -1.
    EXPECT_EQ(nullptr, m.descriptor(1));
    EXPECT_EQ(nullptr, m.descriptor(0xFFFFFFFFu));
    const clap_plugin_descriptor* d = m.descriptor(0);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(1u, d->clap_version.major);
    EXPECT_STREQ(KRT_PLUGIN_ID_TEXT, d->id);
    EXPECT_STREQ("Valvora KRT-CL Bass Amp", d->name);
    EXPECT_STREQ("Ohmhaus", d->vendor);
    EXPECT_STREQ("1.16", d->version);
    // The links are left blank but must still be strings, as a null pointer would fail here.
    for (const char* s : {d->url, d->manual_url, d->support_url}) {
        ASSERT_NE(nullptr, s);
        EXPECT_STREQ("", s);
    }
    EXPECT_STREQ(
        "Tube bass amp after the KRT-CL service manual: 12AX7 preamp with ultra lo/hi and "
        "five-position midrange, 12AX7/12AU7 driver, six 6550 with output transformer "
        "and feedback, 300 W; no speaker",
        d->description);
    ASSERT_NE(nullptr, d->features);
    std::vector<std::string> f;
    // The feature list ends with a null pointer. Comparing vectors also pins the order.
    for (auto p = d->features; *p; ++p) f.push_back(*p);
    EXPECT_EQ((std::vector<std::string>{"audio-effect", "distortion", "stereo"}), f);
}

TEST(Entry, CreateAcceptsExactlyTheId) {
    khost::Module& m = ptest::module();
    const clap_plugin_factory* fac = m.factory();
    khost::Instance probe(m);
    std::string id = KRT_PLUGIN_ID_TEXT;
    // One letter too many and one too few catch a comparison that only looks at a prefix.
    for (std::string bad :
         {id + "x", id.substr(0, id.size() - 1), std::string(""), std::string("com.example.other")})
        EXPECT_EQ(nullptr, fac->create_plugin(fac, probe.host(), bad.c_str())) << bad;
    // A null id or a null host has to be refused with a null result, not followed.
    EXPECT_EQ(nullptr, fac->create_plugin(fac, probe.host(), nullptr));
    EXPECT_EQ(nullptr, fac->create_plugin(fac, nullptr, id.c_str()));

    const clap_plugin* p = fac->create_plugin(fac, probe.host(), id.c_str());
    ASSERT_NE(nullptr, p);
    // Compares addresses: the instance must point at the very descriptor the factory hands out.
    EXPECT_EQ(m.descriptor(0), p->desc);
    EXPECT_NE(nullptr, p->plugin_data);
    // The members have different function types; casting them to void* lets one loop check that
    // none is null.
    for (auto fn : {(void*)p->init, (void*)p->destroy, (void*)p->activate, (void*)p->deactivate,
                    (void*)p->start_processing, (void*)p->stop_processing, (void*)p->reset, (void*)p->process,
                    (void*)p->get_extension, (void*)p->on_main_thread})
        EXPECT_NE(nullptr, fn);
    // Creation must not reach into the host.
    EXPECT_TRUE(probe.extensionQueries().empty());
    EXPECT_EQ(0, probe.callbackRequests());
    // Ends the instance straight after init(): it was never activated, so destroy() needs no
    // deactivate() before it.
    EXPECT_TRUE(p->init(p));
    p->destroy(p);
}

TEST(Entry, ExtensionLookup) {
    auto inst = ptest::instance();
    const clap_plugin* p = inst->plugin();
    for (const char* id :
         {"clap.latency", "clap.params", "clap.audio-ports", "clap.configurable-audio-ports/1", "clap.state"})
        EXPECT_NE(nullptr, p->get_extension(p, id)) << id;
    // Hosts built against the draft ask by the older id, and both ids must lead to the same table.
    EXPECT_EQ(p->get_extension(p, "clap.configurable-audio-ports/1"),
              p->get_extension(p, "clap.configurable-audio-ports.draft1"));
    EXPECT_NE(nullptr, p->get_extension(p, "clap.gui"));
    EXPECT_NE(nullptr, p->get_extension(p, "clap.timer-support"));
    // Misspelt ids and real CLAP extensions that the plug-in does not offer must both come back
    // null, which is how a host learns that something is unsupported.
    for (const char* id : {"clap.params ", "clap.param", "clap.note-ports", "", "clap.tail"})
        EXPECT_EQ(nullptr, p->get_extension(p, id)) << id;
}

}  // namespace
