#include "plugin/ampcache.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "krt/amp.hpp"
#include "krt/parts.hpp"
#include "krt/setting.hpp"

// Guards the prototype cache; held only to look up, insert and copy, never
// while building, so several builders may work at once.
static std::mutex g_protoM;
static std::atomic<size_t> g_builds{0};

using ProtoMap = std::map<std::pair<double, int32_t>, std::unique_ptr<krt::Amp>>;

// Entries are only ever added: a settled amplifier per pair seen in the process.
static ProtoMap& protos() {  // [any], under g_protoM
    static ProtoMap m;
    return m;
}

size_t protoCount() {  // [any]
    std::lock_guard<std::mutex> lock(g_protoM);
    return protos().size();
}

size_t protoBuilds() { return g_builds.load(); }  // [any]

std::unique_ptr<krt::Amp> newAmp(double sampleRate, int32_t key,
                                 const std::atomic<bool>* cancel) {  // [main] or [builder]
    const std::pair<double, int32_t> id{sampleRate, key};
    {
        std::lock_guard<std::mutex> lock(g_protoM);
        auto it = protos().find(id);
        if (it != protos().end()) return std::make_unique<krt::Amp>(*it->second);
    }
    g_builds.fetch_add(1);
    krt::Setting s;
    s.gain = s.bass = s.mid = s.treble = s.master = 0.5;
    s.freq = 2;
    s.ultraLo = s.ultraHi = false;
    s.jack15 = s.tap2 = 0;
    s.taper = 0;
    s.supply = key / 20;
    s.balOut = (key / 10) % 2;
    s.mismatch = 0;
    s.preampOnly = false;
    auto amp = std::make_unique<krt::Amp>();
    amp->init(sampleRate, key % 10, krt::Parts{}, s, cancel);
    amp->configKey = key;
    if (cancel && cancel->load()) return nullptr;

    std::lock_guard<std::mutex> lock(g_protoM);
    auto [it, inserted] = protos().try_emplace(id, nullptr);
    if (inserted) it->second = std::move(amp);
    // The copy is made under the lock; a discarded duplicate build is freed after.
    return std::make_unique<krt::Amp>(*it->second);
}
