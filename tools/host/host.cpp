/*
 * Loads a CLAP plug-in library and drives one plug-in from it as a host does. Module opens the
 * library and gets its factory; Instance creates the plug-in from that factory and takes it
 * through activation and processing and back down, so the module must stay open while the plug-in
 * lives. EventList carries events and Bus carries audio for a process call. Calls from the plug-in
 * arrive in static functions that find their Instance through host_data and record what was asked,
 * for the caller to inspect or for pump to act on.
 */
#include "tools/host/host.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace khost {

// ---------------------------------------------------------------- Module

// Under AddressSanitizer a closed module stays mapped: LeakSanitizer looks
// at the heap when the process exits, and once the plug-in and the libraries
// it brought in are unloaded it can neither name their frames nor tell their
// process-long caches from leaks (and its tracer trips over their TLS).
#if defined(__SANITIZE_ADDRESS__)
constexpr int KEEP_LOADED = RTLD_NODELETE;
#else
// Zero adds no flag to the dlopen mode, so dlclose is free to unload the module.
constexpr int KEEP_LOADED = 0;
#endif

Module::~Module() { close(); }

// Closes whatever was open, then goes from library to entry to init to factory, each step relying
// on the one before. If one fails, everything already done is undone and error_ says which step it
// was.
bool Module::open(const std::string& path) {
    close();
    error_.clear();
    path_ = path;
    // RTLD_NOW makes a missing symbol fail here, with a message, and not at some later call.
    // RTLD_LOCAL keeps the plug-in's symbols from being used to resolve those of other libraries.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | KEEP_LOADED);
    if (!handle_) {
        const char* e = dlerror();
        // dlerror may return null, and a std::string must not be built from null.
        error_ = e ? e : "dlopen failed";
        return false;
    }
    entry_ = static_cast<const clap_plugin_entry*>(dlsym(handle_, "clap_entry"));
    if (!entry_) {
        error_ = "no clap_entry";
    } else if (!clap_version_is_compatible(entry_->clap_version)) {
        error_ = "incompatible CLAP version";
    } else if (!entry_->init || !entry_->init(path.c_str())) {
        error_ = "entry init refused";
    } else {
        // Set only after init has succeeded, because close must not call deinit on an entry that
        // refused.
        inited_ = true;
        factory_ = static_cast<const clap_plugin_factory*>(
            entry_->get_factory ? entry_->get_factory(CLAP_PLUGIN_FACTORY_ID) : nullptr);
        if (factory_) return true;
        error_ = "no plug-in factory";
    }
    std::string keep = error_;
    close();
    error_ = keep;
    return false;
}

// deinit has to come before dlclose, since entry_ and factory_ point into the library. The fields
// are cleared, so a second call does nothing. A plug-in created from this module must be destroyed
// first.
void Module::close() {
    if (inited_ && entry_ && entry_->deinit) entry_->deinit();
    inited_ = false;
    entry_ = nullptr;
    factory_ = nullptr;
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

uint32_t Module::count() const { return factory_ ? factory_->get_plugin_count(factory_) : 0; }

const clap_plugin_descriptor* Module::descriptor(uint32_t index) const {
    return factory_ ? factory_->get_plugin_descriptor(factory_, index) : nullptr;
}

// ---------------------------------------------------------------- EventList

EventList::EventList() {
    in_ = {this, cbSize, cbGet};
    out_ = {this, cbPush};
}

// Copies the event, so the caller's may go out of scope. Storage is in 64-bit words to align the
// event structs: a size of 20 takes (20 + 7) / 8 = 3 words. At least a full header is reserved,
// and bytes beyond ev->size stay zero.
void EventList::push(const clap_event_header* ev) {
    size_t words = (std::max<size_t>(ev->size, sizeof *ev) + 7) / 8;
    std::vector<uint64_t> copy(words, 0);
    std::memcpy(copy.data(), ev, ev->size);
    // Each event has its own heap block, so a pointer from at() still holds when events_ grows.
    events_.push_back(std::move(copy));
}

void EventList::value(clap_id id, double v, uint32_t time, uint16_t space) {
    clap_event_param_value e{};
    e.header = {sizeof e, time, space, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    // In CLAP, -1 is the wildcard for note, port, channel and key, so the value applies to the
    // parameter as a whole.
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = v;
    push(&e.header);
}

void EventList::gesture(clap_id id, bool begin, uint32_t time) {
    clap_event_param_gesture e{};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID,
                begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END, 0};
    e.param_id = id;
    push(&e.header);
}

// Null past the end, which is also what the plug-in gets through cbGet.
const clap_event_header* EventList::at(uint32_t i) const {
    return i < events_.size() ? reinterpret_cast<const clap_event_header*>(events_[i].data()) : nullptr;
}

// Type numbers have a meaning only within their event space, so both are compared, and the size is
// checked before the cast. All other events give no value, which differs from a value of 0.
std::optional<double> EventList::valueAt(uint32_t i) const {
    const clap_event_header* h = at(i);
    if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE ||
        h->size < sizeof(clap_event_param_value))
        return std::nullopt;
    return reinterpret_cast<const clap_event_param_value*>(h)->value;
}

const clap_input_events* EventList::input() const {
    // Set again at each call, because a list that was copied or moved would otherwise still hold
    // the address of its source.
    in_.ctx = const_cast<EventList*>(this);
    return &in_;
}

const clap_output_events* EventList::output() {
    out_.ctx = this;
    return &out_;
}

uint32_t EventList::cbSize(const clap_input_events* list) {
    return static_cast<const EventList*>(list->ctx)->size();
}

const clap_event_header* EventList::cbGet(const clap_input_events* list, uint32_t index) {
    return static_cast<const EventList*>(list->ctx)->at(index);
}

// Returning false tells the plug-in that the event was not taken. capacity_ limits only what the
// plug-in pushes; push, value and gesture on the host's side go past this check.
bool EventList::cbPush(const clap_output_events* list, const clap_event_header* ev) {
    auto* self = static_cast<EventList*>(list->ctx);
    if (!ev || self->events_.size() >= self->capacity_) return false;
    self->push(ev);
    return true;
}

// ---------------------------------------------------------------- Bus

Bus Bus::floats(uint32_t channels, uint32_t frames, float v) {
    // Only f32 is filled, and this choice makes the bus reach the plug-in as 32-bit audio.
    Bus b;
    b.f32.assign(channels, std::vector<float>(frames, v));
    return b;
}

Bus Bus::doubles(uint32_t channels, uint32_t frames, double v) {
    Bus b;
    b.f64.assign(channels, std::vector<double>(frames, v));
    return b;
}

// ---------------------------------------------------------------- Instance

Instance::Instance(Module& module) : module_(module), mainThread_(std::this_thread::get_id()) {
    host_.clap_version = CLAP_VERSION;
    // The static callbacks get back to this object through this pointer, so the Instance must keep
    // its address as long as a plug-in holds host_.
    host_.host_data = this;
    host_.name = "krt test host";
    host_.vendor = "Ohmhaus";
    host_.url = "";
    host_.version = "1.0";
    host_.get_extension = hostExt;
    host_.request_restart = hostRestart;
    host_.request_process = hostProcess;
    host_.request_callback = hostCallback;
}

Instance::~Instance() { destroy(); }

const Instance* Instance::of(const clap_host* h) { return static_cast<const Instance*>(h->host_data); }

// Replaces any plug-in already held. A null id picks the first one the factory lists; a module
// without a factory or a descriptor gives false.
bool Instance::create(const char* id) {
    destroy();
    const clap_plugin_factory* f = module_.factory();
    if (!f) return false;
    if (!id) {
        const clap_plugin_descriptor* d = module_.descriptor(0);
        if (!d) return false;
        id = d->id;
    }
    plugin_ = f->create_plugin(f, &host_, id);
    if (!plugin_) return false;
    if (!plugin_->init(plugin_)) {
        // CLAP wants a plug-in destroyed even if its init failed.
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
        return false;
    }
    return true;
}

// Steps down in the order CLAP demands: stop processing, deactivate, destroy. The timers go last,
// so the plug-in can still unregister its own while it is being destroyed. Counters and logged
// messages are kept.
void Instance::destroy() {
    if (!plugin_) return;
    if (processing_) stopProcessing();
    if (active_) deactivate();
    plugin_->destroy(plugin_);
    plugin_ = nullptr;
    timers_.clear();
    callbackPending_.store(false);
}

// Refuses when already active: a new sample rate or block size needs deactivate first.
bool Instance::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
    if (!plugin_ || active_) return false;
    active_ = plugin_->activate(plugin_, sampleRate, minFrames, maxFrames);
    return active_;
}

void Instance::deactivate() {
    if (!plugin_ || !active_) return;
    if (processing_) stopProcessing();
    plugin_->deactivate(plugin_);
    active_ = false;
}

bool Instance::startProcessing() {
    if (!plugin_ || !active_) return false;
    // start, stop, reset and process belong to the audio thread in CLAP, so claimAudio comes
    // before each of these calls; isAudio answers from audioThread_.
    claimAudio();
    processing_ = plugin_->start_processing(plugin_);
    return processing_;
}

void Instance::stopProcessing() {
    if (!plugin_ || !processing_) return;
    claimAudio();
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

// Needs an active plug-in, but not one that is processing.
void Instance::reset() {
    if (!plugin_ || !active_) return;
    claimAudio();
    plugin_->reset(plugin_);
}

namespace {
// Channel pointer tables of one port, valid for one call.
struct Wired {
    std::vector<float*> p32;
    std::vector<double*> p64;
    clap_audio_buffer buf{};

    // The tables point straight at the samples of b, without a copy, so b must outlive this object
    // and keep its size. The casts are there because CLAP uses one buffer type with writable
    // pointers for input and output alike.
    explicit Wired(const Bus& b) {
        for (auto& c : b.f32) p32.push_back(const_cast<float*>(c.data()));
        for (auto& c : b.f64) p64.push_back(const_cast<double*>(c.data()));
        // At most one of the two pointers is set: f32 wins if both are filled, and f64 is used
        // only when f32 is empty.
        buf.data32 = b.f32.empty() ? nullptr : p32.data();
        buf.data64 = b.f32.empty() && !b.f64.empty() ? p64.data() : nullptr;
        buf.channel_count = b.channels();
        buf.latency = 0;
        buf.constant_mask = b.constantMask;
    }
};
}  // namespace

// Runs one block with at most one port each way; a null in or out means no port on that side. The
// caller must have activated the plug-in and started processing, as this is not checked here, and
// each channel must hold at least frames samples.
clap_process_status Instance::process(uint32_t frames, const Bus* in, Bus* out, const EventList* inEvents,
                                      EventList* outEvents) {
    if (!plugin_) return CLAP_PROCESS_ERROR;
    claimAudio();
    // Built in place and kept until the call returns: buf points into the tables of its own Wired,
    // so a copy would still refer to the first one.
    std::optional<Wired> wi, wo;
    if (in) wi.emplace(*in);
    if (out) wo.emplace(*out);
    // CLAP wants both event lists present, so these take the place of missing ones. What the
    // plug-in pushes into sink is dropped.
    EventList emptyIn, sink;
    clap_process pr{};
    // In CLAP, -1 means that no steady time is available, and a null transport means a
    // free-running host.
    pr.steady_time = -1;
    pr.frames_count = frames;
    pr.transport = nullptr;
    pr.audio_inputs = wi ? &wi->buf : nullptr;
    pr.audio_outputs = wo ? &wo->buf : nullptr;
    pr.audio_inputs_count = wi ? 1 : 0;
    pr.audio_outputs_count = wo ? 1 : 0;
    pr.in_events = (inEvents ? inEvents : &emptyIn)->input();
    pr.out_events = (outEvents ? outEvents : &sink)->output();
    return plugin_->process(plugin_, &pr);
}

// Hands the caller's struct over unchanged, for blocks that the overload above cannot express,
// such as several ports.
clap_process_status Instance::process(const clap_process& p) {
    if (!plugin_) return CLAP_PROCESS_ERROR;
    claimAudio();
    return plugin_->process(plugin_, &p);
}

// One turn of the host's main loop: a requested callback first, then the timers that are due.
// Returns the number of calls made, and 0 without any call on another thread.
int Instance::pump() {
    if (std::this_thread::get_id() != mainThread_ || !plugin_) return 0;
    int n = 0;
    // The flag is cleared before the call, so a request made while on_main_thread runs stays
    // pending for the next pump.
    if (callbackPending_.exchange(false)) {
        plugin_->on_main_thread(plugin_);
        ++n;
    }
    auto now = std::chrono::steady_clock::now();
    auto* ts = ext<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    // The plug-in may unregister timers from inside on_timer; walk a copy.
    std::vector<Timer> due = timers_;
    for (auto& t : due) {
        if (t.due > now || !ts) continue;
        ts->on_timer(plugin_, t.id);
        ++n;
        // Looked up by id, since the plug-in may just have dropped this timer. The next time
        // counts from now, so missed periods are not made up: a 30 ms timer that is 100 ms late
        // fires once and is due again 30 ms on.
        for (auto& live : timers_)
            if (live.id == t.id) live.due = now + std::chrono::milliseconds(t.periodMs);
    }
    return n;
}

// Calls the timers whether due or not and leaves their due times alone, so a test need not wait
// for the clock. It also goes through a copy, as pump does.
int Instance::fireTimers() {
    auto* ts = ext<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    if (!ts) return 0;
    int n = 0;
    std::vector<Timer> all = timers_;
    for (auto& t : all) {
        ts->on_timer(plugin_, t.id);
        ++n;
    }
    return n;
}

uint32_t Instance::paramCount() const {
    auto* p = ext<clap_plugin_params>(CLAP_EXT_PARAMS);
    return p ? p->count(plugin_) : 0;
}

bool Instance::paramInfo(uint32_t index, clap_param_info& info) const {
    auto* p = ext<clap_plugin_params>(CLAP_EXT_PARAMS);
    return p && p->get_info(plugin_, index, &info);
}

// An empty result means there is no params extension or the plug-in refused the id, which a plain
// 0 could not tell apart from a real value.
std::optional<double> Instance::paramValue(clap_id id) const {
    auto* p = ext<clap_plugin_params>(CLAP_EXT_PARAMS);
    double v = 0;
    if (!p || !p->get_value(plugin_, id, &v)) return std::nullopt;
    return v;
}

// The plug-in is told capacity but gets 16 bytes more: for 8, the buffer has 24 and bytes 8 to 23
// must come back untouched. Broken output is reported as a marker string and a refusal as an empty
// optional.
std::optional<std::string> Instance::valueText(clap_id id, double value, uint32_t capacity) const {
    auto* p = ext<clap_plugin_params>(CLAP_EXT_PARAMS);
    if (!p) return std::nullopt;
    // Guard bytes past the capacity catch a plug-in that writes too far.
    std::vector<char> buf(size_t(capacity) + 16, '\x7f');
    if (!p->value_to_text(plugin_, id, value, buf.data(), capacity)) return std::nullopt;
    for (size_t i = capacity; i < buf.size(); ++i)
        if (buf[i] != '\x7f') return std::string("<overrun>");
    // With no room even for a terminator, only the overrun check makes sense.
    if (capacity == 0) return std::string();
    // The string constructor on the last line reads up to a zero byte, so one has to be found
    // within capacity first.
    if (!std::memchr(buf.data(), '\0', capacity)) return std::string("<unterminated>");
    return std::string(buf.data());
}

std::optional<double> Instance::textValue(clap_id id, const char* text) const {
    auto* p = ext<clap_plugin_params>(CLAP_EXT_PARAMS);
    double v = 0;
    if (!p || !p->text_to_value(plugin_, id, text, &v)) return std::nullopt;
    return v;
}

void Instance::flush(const EventList* in, EventList* out) {
    auto* p = ext<clap_plugin_params>(CLAP_EXT_PARAMS);
    if (!p) return;
    // CLAP puts flush on the audio thread while the plug-in is active and on the main thread
    // otherwise.
    if (active_) claimAudio();
    EventList emptyIn, sink;
    p->flush(plugin_, (in ? in : &emptyIn)->input(), (out ? out : &sink)->output());
}

uint32_t Instance::portCount(bool input) const {
    auto* p = ext<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    return p ? p->count(plugin_, input) : 0;
}

bool Instance::portInfo(bool input, uint32_t index, clap_audio_port_info& info) const {
    auto* p = ext<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    return p && p->get(plugin_, index, input, &info);
}

bool Instance::canConfigure(const std::vector<clap_audio_port_configuration_request>& r) const {
    auto* p = ext<clap_plugin_configurable_audio_ports>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
    return p && p->can_apply_configuration(plugin_, r.data(), uint32_t(r.size()));
}

bool Instance::configure(const std::vector<clap_audio_port_configuration_request>& r) {
    auto* p = ext<clap_plugin_configurable_audio_ports>(CLAP_EXT_CONFIGURABLE_AUDIO_PORTS);
    return p && p->apply_configuration(plugin_, r.data(), uint32_t(r.size()));
}

// Empty when the extension is missing, as opposed to a reported latency of 0.
std::optional<uint32_t> Instance::latency() const {
    auto* p = ext<clap_plugin_latency>(CLAP_EXT_LATENCY);
    if (!p) return std::nullopt;
    return p->get(plugin_);
}

namespace {
struct OutCtx {
    std::string* out;
    Stream* s;
};
struct InCtx {
    const std::string* in;
    Stream* s;
};

// A negative failAt never fails. Otherwise calls fail from the moment that many bytes have moved.
bool failing(const Stream& s) { return s.failAt >= 0 && s.moved >= uint64_t(s.failAt); }

// Takes at most chunk bytes per call and stops exactly at failAt. With chunk 40 and failAt 50, a
// plug-in saving 100 bytes gets 40, then 10, then failResult. overReport is added to the returned
// count only, not to the bytes stored.
int64_t writeCb(const clap_ostream* st, const void* buf, uint64_t size) {
    auto* c = static_cast<OutCtx*>(st->ctx);
    Stream& s = *c->s;
    ++s.calls;
    s.largestRequest = std::max(s.largestRequest, size);
    if (failing(s)) return s.failResult;
    uint64_t n = std::min(size, s.chunk);
    if (s.failAt >= 0) n = std::min(n, uint64_t(s.failAt) - s.moved);
    c->out->append(static_cast<const char*>(buf), size_t(n));
    s.moved += n;
    return int64_t(n) + s.overReport;
}

// Mirrors writeCb. moved is also the read position, so each load needs a Stream that starts at 0,
// and it must not exceed the size of the input. With nothing left, n is 0, which CLAP reads as the
// end of the stream.
int64_t readCb(const clap_istream* st, void* buf, uint64_t size) {
    auto* c = static_cast<InCtx*>(st->ctx);
    Stream& s = *c->s;
    ++s.calls;
    s.largestRequest = std::max(s.largestRequest, size);
    if (failing(s)) return s.failResult;
    uint64_t left = c->in->size() - s.moved;
    uint64_t n = std::min({size, s.chunk, left});
    if (s.failAt >= 0) n = std::min(n, uint64_t(s.failAt) - s.moved);
    std::memcpy(buf, c->in->data() + s.moved, size_t(n));
    s.moved += n;
    return int64_t(n) + s.overReport;
}
}  // namespace

// out is emptied first; if the save fails, it keeps the bytes written up to then. s shows
// afterwards how the plug-in used the stream.
bool Instance::saveState(std::string& out, Stream& s) {
    auto* p = ext<clap_plugin_state>(CLAP_EXT_STATE);
    if (!p) return false;
    out.clear();
    OutCtx c{&out, &s};
    clap_ostream st{&c, writeCb};
    return p->save(plugin_, &st);
}

bool Instance::saveState(std::string& out) {
    Stream s;
    return saveState(out, s);
}

bool Instance::loadState(const std::string& in, Stream& s) {
    auto* p = ext<clap_plugin_state>(CLAP_EXT_STATE);
    if (!p) return false;
    InCtx c{&in, &s};
    clap_istream st{&c, readCb};
    return p->load(plugin_, &st);
}

bool Instance::loadState(const std::string& in) {
    Stream s;
    return loadState(in, s);
}

bool Instance::loadPreset(uint32_t kind, const std::string& location, const std::string& loadKey) {
    auto* p = ext<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
    // Tries the current extension id first, then the one older plug-ins answer to.
    if (!p) p = ext<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD_COMPAT);
    if (!p) return false;
    // As the discovery reported it: no path for a preset inside the plug-in,
    // no key for a file of its own.
    return p->from_location(plugin_, kind,
                            kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN ? nullptr : location.c_str(),
                            loadKey.empty() ? nullptr : loadKey.c_str());
}

// Returns a copy made under the lock, as do the three getters below, because callbacks may append
// from another thread.
std::vector<uint32_t> Instance::rescans() const {
    std::lock_guard<std::mutex> lock(logM_);
    return rescans_;
}

std::vector<PresetReport> Instance::presetReports() const {
    std::lock_guard<std::mutex> lock(logM_);
    return presetReports_;
}

std::vector<std::string> Instance::extensionQueries() const {
    std::lock_guard<std::mutex> lock(logM_);
    return queries_;
}

std::vector<std::string> Instance::logMessages() const {
    std::lock_guard<std::mutex> lock(logM_);
    return log_;
}

// Acts on extension queries made from now on. Pointers already handed out keep working, so call it
// before create to have it apply to the plug-in's init.
void Instance::offer(bool params, bool timers, bool threadCheck, bool log) {
    offerParams_ = params;
    offerTimers_ = timers;
    offerThreadCheck_ = threadCheck;
    offerLog_ = log;
}

// ---------------------------------------------------------------- host callbacks

const void* Instance::hostExt(const clap_host* h, const char* id) {
    // Static because the plug-in may keep these pointers. All instances share the tables; the
    // functions tell them apart by the host pointer.
    static const clap_host_params params = {paramsRescan, paramsClear, paramsFlush};
    static const clap_host_timer_support timers = {timerRegister, timerUnregister};
    static const clap_host_thread_check threads = {isMain, isAudio};
    static const clap_host_log logs = {log};
    static const clap_host_preset_load presets = {presetError, presetLoaded};
    const Instance* self = of(h);
    if (!id) return nullptr;
    {
        // Queries are recorded before they are answered, so refused ones are listed too.
        std::lock_guard<std::mutex> lock(self->logM_);
        self->queries_.push_back(id);
    }
    if (self->offerParams_ && !std::strcmp(id, CLAP_EXT_PARAMS)) return &params;
    if (self->offerTimers_ && !std::strcmp(id, CLAP_EXT_TIMER_SUPPORT)) return &timers;
    if (self->offerThreadCheck_ && !std::strcmp(id, CLAP_EXT_THREAD_CHECK)) return &threads;
    if (self->offerLog_ && !std::strcmp(id, CLAP_EXT_LOG)) return &logs;
    if (!std::strcmp(id, CLAP_EXT_PRESET_LOAD)) return &presets;
    return nullptr;
}

// Casting const away is allowed here because host_data was set from a non-const this.
static Instance* mut(const Instance* i) { return const_cast<Instance*>(i); }

void Instance::hostRestart(const clap_host* h) { mut(of(h))->restartRequests_.fetch_add(1); }

void Instance::hostProcess(const clap_host* h) { mut(of(h))->processRequests_.fetch_add(1); }

// Only notes the request, since a plug-in may ask from any thread; pump makes the actual call on
// the main thread.
void Instance::hostCallback(const clap_host* h) {
    Instance* self = mut(of(h));
    self->callbackRequests_.fetch_add(1);
    self->callbackPending_.store(true);
}

void Instance::paramsRescan(const clap_host* h, uint32_t flags) {
    Instance* self = mut(of(h));
    std::lock_guard<std::mutex> lock(self->logM_);
    self->rescans_.push_back(flags);
}

// Stands in for a null string, from which std::string must not be built.
static std::string text(const char* s) { return s ? s : ""; }

void Instance::presetError(const clap_host* h, uint32_t kind, const char* location, const char* key, int32_t os,
                           const char* msg) {
    Instance* self = mut(of(h));
    std::lock_guard<std::mutex> lock(self->logM_);
    self->presetReports_.push_back({false, kind, text(location), text(key), text(msg), os});
}

void Instance::presetLoaded(const clap_host* h, uint32_t kind, const char* location, const char* key) {
    Instance* self = mut(of(h));
    std::lock_guard<std::mutex> lock(self->logM_);
    self->presetReports_.push_back({true, kind, text(location), text(key), "", 0});
}

// Nothing to clear, as this host stores no automation or modulation.
void Instance::paramsClear(const clap_host*, clap_id, uint32_t) {}

// Only counts the request: the caller has to run flush or process itself.
void Instance::paramsFlush(const clap_host* h) { mut(of(h))->flushRequests_.fetch_add(1); }

// Refuses a null id pointer and other threads, so timers_ is changed without a lock. Ids come from
// a rising counter, and the first call is due one full period from now.
bool Instance::timerRegister(const clap_host* h, uint32_t periodMs, clap_id* id) {
    Instance* self = mut(of(h));
    if (!id || std::this_thread::get_id() != self->mainThread_) return false;
    Timer t{self->nextTimer_++, periodMs, std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs)};
    self->timers_.push_back(t);
    *id = t.id;
    return true;
}

// May be called from inside on_timer, which is why pump and fireTimers walk copies of timers_.
bool Instance::timerUnregister(const clap_host* h, clap_id id) {
    Instance* self = mut(of(h));
    if (std::this_thread::get_id() != self->mainThread_) return false;
    auto it = std::find_if(self->timers_.begin(), self->timers_.end(), [&](const Timer& t) { return t.id == id; });
    if (it == self->timers_.end()) return false;
    self->timers_.erase(it);
    return true;
}

bool Instance::isMain(const clap_host* h) { return std::this_thread::get_id() == of(h)->mainThread_; }

bool Instance::isAudio(const clap_host* h) { return std::this_thread::get_id() == of(h)->audioThread_.load(); }

void Instance::log(const clap_host* h, clap_log_severity sev, const char* msg) {
    Instance* self = mut(of(h));
    std::lock_guard<std::mutex> lock(self->logM_);
    // The severity is stored as its number: 2 with the text "late" becomes "2: late", and a null
    // message leaves "2: ".
    self->log_.push_back(std::to_string(sev) + ": " + (msg ? msg : ""));
}

}  // namespace khost
