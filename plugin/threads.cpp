/*
 * Asks the host which thread is calling, through the table findThreadCheck stores, and ends the
 * process on a mismatch.
 */
#include "plugin/threads.hpp"

#include <cstdio>
#include <cstdlib>

void findThreadCheck(Plugin* p) {  // [main]
#if KRT_CHECK_THREADS
    if (p->host && p->host->get_extension)
        p->threadCheck =
            static_cast<const clap_host_thread_check*>(p->host->get_extension(p->host, CLAP_EXT_THREAD_CHECK));
#else
    (void)p;
#endif
}

bool onMain(const Plugin* p) {  // [any]
    auto* t = p->threadCheck;
    // A host may lack the extension or this function; both count as yes, so neither causes an
    // abort.
    return !t || !t->is_main_thread || t->is_main_thread(p->host);
}

bool onAudio(const Plugin* p) {  // [any]
    auto* t = p->threadCheck;
    return !t || !t->is_audio_thread || t->is_audio_thread(p->host);
}

void wrongThread(const char* entry, const char* want) {  // [any]
    std::fprintf(stderr, "valvora-krt: %s called off the %s thread\n", entry, want);
    std::abort();
}
