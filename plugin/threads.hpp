// Each host entry point checks its thread tag against the host's own answer
// ("clap.thread-check") in debug builds and wherever the KRT_THREAD_CHECKS
// build option is on (the sanitizer builds), NDEBUG or not; a misuse aborts
// naming the entry point. Other builds compile the checks away.
#pragma once

#include <cassert>

#include "plugin/plugin.hpp"

#if defined(KRT_THREAD_CHECKS) || !defined(NDEBUG)
#define KRT_CHECK_THREADS 1
#else
#define KRT_CHECK_THREADS 0
#endif

// Looks the host's thread check up once; hosts answer extensions from init on.
void findThreadCheck(Plugin* p);  // [main]

// True when the host confirms the role or cannot tell.
bool onMain(const Plugin* p);   // [any]
bool onAudio(const Plugin* p);  // [any]

// Reports entry point called off its thread (want: "main" or "audio") and aborts.
[[noreturn]] void wrongThread(const char* entry, const char* want);  // [any]

#if KRT_CHECK_THREADS
#define KRT_ON_MAIN(p) (onMain(p) ? (void)0 : wrongThread(__func__, "main"))
#define KRT_ON_AUDIO(p) (onAudio(p) ? (void)0 : wrongThread(__func__, "audio"))
// params.flush runs on the audio thread while active, else on the main thread.
#define KRT_ON_FLUSH(p) ((p)->active.load() ? KRT_ON_AUDIO(p) : KRT_ON_MAIN(p))
#else
#define KRT_ON_MAIN(p) ((void)0)
#define KRT_ON_AUDIO(p) ((void)0)
#define KRT_ON_FLUSH(p) ((void)0)
#endif
