// CLAP 1.2.2 declarations, written for this project from the published ABI.
// Only layout, values and symbol names matter to a host; every size and
// offset a host relies on is pinned by a static_assert next to its type.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(bool) == 1);
static_assert(sizeof(unsigned long) == 8);
static_assert(sizeof(void*) == 8);
static_assert(sizeof(double) == 8);

extern "C" {

typedef uint32_t clap_id;

struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};
typedef clap_version clap_version_t;

}  // extern "C"

static_assert(sizeof(clap_version) == 12 && alignof(clap_version) == 4);
static_assert(offsetof(clap_version, revision) == 8);

inline constexpr clap_version CLAP_VERSION = {1, 2, 2};
inline constexpr clap_id CLAP_INVALID_ID = 0xFFFFFFFFu;
inline constexpr uint32_t CLAP_NAME_SIZE = 256;
inline constexpr uint32_t CLAP_PATH_SIZE = 1024;

static_assert(CLAP_INVALID_ID == UINT32_MAX);

// 0.x versions were pre-release and are not compatible.
constexpr bool clap_version_is_compatible(clap_version v) { return v.major >= 1; }
