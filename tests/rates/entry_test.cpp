// Call orders a conformance tool tries on the entry and on a fresh instance:
// the entry's init more than once, and every extension used before init.
#include <cstring>
#include <string>
#include <thread>

#include "tests/rates/rig.hpp"

namespace {

TEST(Entry, RepeatedInitAndDeinitKeepTheModuleWorking) {
    khost::Module& m = rates::module();
    const clap_plugin_entry* e = m.entry();
    ASSERT_NE(nullptr, e);
    // The host library has called init once; hosts may call it again and
    // must then call deinit as often.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(e->init(KRT_CLAP_PATH));
    for (int k = 0; k < 3; ++k) {
        auto* f = static_cast<const clap_plugin_factory*>(e->get_factory(CLAP_PLUGIN_FACTORY_ID));
        ASSERT_EQ(m.factory(), f);
        ASSERT_EQ(1u, f->get_plugin_count(f));
        khost::Instance inst(m);
        ASSERT_TRUE(inst.create());
        ASSERT_TRUE(inst.activate(8000, 1, 256));
        ASSERT_TRUE(inst.startProcessing());
        auto in = khost::Bus::floats(1, 256), out = khost::Bus::floats(1, 256, 9.0f);
        for (uint32_t i = 0; i < 256; ++i) in.f32[0][i] = float(rates::pluck(i / 8000.0));
        EXPECT_EQ(CLAP_PROCESS_CONTINUE, inst.process(256, &in, &out));
        for (float y : out.f32[0]) EXPECT_TRUE(std::isfinite(y));
        inst.destroy();
        e->deinit();
    }
    // Still answering after the balanced deinits; the host library's own deinit comes last.
    khost::Instance inst(m);
    EXPECT_TRUE(inst.create());
}

// A state stream into a string.
int64_t writeTo(const clap_ostream* s, const void* buf, uint64_t size) {
    static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(buf), size_t(size));
    return int64_t(size);
}

TEST(Entry, ExtensionsAnswerBeforeInit) {
    khost::Module& m = rates::module();
    khost::Instance host(m);  // lends its clap_host; its own create is never called
    host.setAudioThread(std::this_thread::get_id());
    const clap_plugin_factory* f = m.factory();
    const clap_plugin* p = f->create_plugin(f, host.host(), m.descriptor(0)->id);
    ASSERT_NE(nullptr, p);

    EXPECT_EQ(nullptr, p->get_extension(p, "clap.no-such-extension"));
    auto* params = static_cast<const clap_plugin_params*>(p->get_extension(p, CLAP_EXT_PARAMS));
    auto* ports = static_cast<const clap_plugin_audio_ports*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
    auto* cap = static_cast<const clap_plugin_configurable_audio_ports*>(
        p->get_extension(p, CLAP_EXT_CONFIGURABLE_AUDIO_PORTS));
    auto* lat = static_cast<const clap_plugin_latency*>(p->get_extension(p, CLAP_EXT_LATENCY));
    auto* state = static_cast<const clap_plugin_state*>(p->get_extension(p, CLAP_EXT_STATE));
    auto* gui = static_cast<const clap_plugin_gui*>(p->get_extension(p, CLAP_EXT_GUI));
    auto* timer = static_cast<const clap_plugin_timer_support*>(p->get_extension(p, CLAP_EXT_TIMER_SUPPORT));
    ASSERT_TRUE(params && ports && cap && lat && state && gui && timer);

    ASSERT_EQ(22u, params->count(p));
    double before[22];
    for (uint32_t id = 0; id < 22; ++id) {
        clap_param_info info{};
        ASSERT_TRUE(params->get_info(p, id, &info));
        ASSERT_TRUE(params->get_value(p, id, &before[id]));
        EXPECT_EQ(info.default_value, before[id]) << id;
        char text[256];
        EXPECT_TRUE(params->value_to_text(p, id, before[id], text, sizeof text)) << id;
    }
    khost::EventList ev, sink;
    ev.value(0, 7.5);
    params->flush(p, ev.input(), sink.output());
    double gain = 0;
    EXPECT_TRUE(params->get_value(p, 0, &gain));
    EXPECT_EQ(7.5, gain);

    EXPECT_EQ(1u, ports->count(p, true));
    clap_audio_port_info info{};
    EXPECT_TRUE(ports->get(p, 0, false, &info));
    EXPECT_EQ(2u, info.channel_count);
    clap_audio_port_configuration_request mono{true, 0, 1, CLAP_PORT_MONO, nullptr};
    EXPECT_TRUE(cap->can_apply_configuration(p, &mono, 1));
    EXPECT_EQ(31u, lat->get(p));
    std::string saved;
    clap_ostream os{&saved, writeTo};
    EXPECT_TRUE(state->save(p, &os));
    EXPECT_NE(std::string::npos, saved.find("0=7.5\n"));
    EXPECT_TRUE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    timer->on_timer(p, 12345);  // no editor yet: nothing to do, nothing to break

    // And the instance works normally once the host gets round to init.
    ASSERT_TRUE(p->init(p));
    ASSERT_TRUE(p->activate(p, 8000, 1, 256));
    ASSERT_TRUE(p->start_processing(p));
    std::vector<float> buf(256);
    for (uint32_t i = 0; i < 256; ++i) buf[i] = float(rates::pluck(i / 8000.0));
    float* ch = buf.data();
    EXPECT_EQ(CLAP_PROCESS_CONTINUE, rates::processRaw<float>(p, 256, &ch, &ch, 1));
    for (float y : buf) EXPECT_TRUE(std::isfinite(y));
    p->stop_processing(p);
    p->deactivate(p);
    p->destroy(p);
}

}  // namespace
