/*
 * Keeps amplifier building and freeing on the main thread's side: ask_main requests a host
 * callback, and pl_main answers it by freeing retired records and starting at most one builder
 * thread. workerBusy marks a running builder, while workerM keeps pl_main and joinWorker from
 * handling the thread at once. joinWorker cancels, waits, then clears the hand-off state.
 */
#include "plugin/handoff.hpp"

#include <thread>

#include "krt/amp.hpp"
#include "plugin/builder.hpp"
#include "plugin/threads.hpp"

AmpPair::~AmpPair() = default;

void freeList(AmpPair* head) {  // [main]
    while (head) {
        AmpPair* next = head->next;
        delete head;
        head = next;
    }
}

void ask_main(Plugin* p) {  // [any]
    if (!p->callbackAsked.exchange(true) && p->host && p->host->request_callback)
        p->host->request_callback(p->host);
}

void askRebuildIfKeyChanged(Plugin* p) {  // [any]
    if (p->active.load() && p->cfgWant() != p->cfgCur.load()) ask_main(p);
}

void pl_main(const clap_plugin* plugin) {  // [main]
    Plugin* p = self(plugin);
    KRT_ON_MAIN(p);
    // Cleared before the work below, so a request made while it runs leads to another callback.
    p->callbackAsked.store(false);
    // The exchange takes the whole list at once and leaves later retirements for the next
    // callback.
    freeList(p->retired.exchange(nullptr));
    std::lock_guard<std::mutex> lock(p->workerM);
    if (!p->active.load()) return;
    int32_t k = p->cfgWant();
    if (p->workerBusy.load()) return;
    bool resettle = false;
    try {
        if (k != p->cfgCur.load()) {
            // workerBusy is clear, so a previous builder has already finished.
            if (p->worker.joinable()) p->worker.join();
            p->workerBusy.store(true);
            p->worker = std::thread(rebuildBody, p, p->sampleRate, k);
        } else if (p->resettleWanted.exchange(false)) {
            resettle = true;
            if (p->worker.joinable()) p->worker.join();
            p->workerBusy.store(true);
            p->worker = std::thread(resettleBody, p, p->sampleRate, k);
        }
    } catch (...) {
        // No thread today; the next callback tries again.
        p->workerBusy.store(false);
        if (resettle) p->resettleAsked.store(false);
    }
}

void Plugin::joinWorker() {  // [main]
    std::lock_guard<std::mutex> lock(workerM);
    // Raised before the join and lowered after it, so the next builder does not start out
    // cancelled.
    cancelBuild.store(true);
    if (worker.joinable()) worker.join();
    cancelBuild.store(false);
    workerBusy.store(false);
    delete rebuilt.exchange(nullptr);
    freeList(retired.exchange(nullptr));
    delete pending;
    pending = nullptr;
    switching = false;
    fadeLen = fadePos = fadeDir = fadeHold = 0;
    delete resettled.exchange(nullptr);
    resettleWanted.store(false);
    resettleAsked.store(false);
    steadySamples = 0;
}
