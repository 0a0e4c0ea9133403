// The built .clap, loaded once per test program through the project's host
// exactly as a DAW loads it. The module stays loaded for the whole program,
// so the instances of several tests share its process-wide prototype cache,
// as instances in a DAW do.
#pragma once

#include <gtest/gtest.h>

#include "tools/host/host.hpp"

namespace rig {

inline khost::Module& module() {
    static khost::Module m;
    if (!m.isOpen()) {
        EXPECT_TRUE(m.open(KRT_CLAP_PATH)) << m.error();
    }
    return m;
}

}  // namespace rig
