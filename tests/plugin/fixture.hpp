// Shared set-up of the plug-in tests: the built .clap, loaded once per test
// program through the project's host exactly as a DAW loads it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tools/host/host.hpp"

namespace ptest {

// The module stays loaded for the whole program, so instances of several
// tests share its process-wide prototype cache, as instances in a DAW do.
inline khost::Module& module() {
    static khost::Module m;
    if (!m.isOpen()) {
        EXPECT_TRUE(m.open(KRT_CLAP_PATH)) << m.error();
    }
    return m;
}

// A created and initialised instance.
inline std::unique_ptr<khost::Instance> instance() {
    auto i = std::make_unique<khost::Instance>(module());
    EXPECT_TRUE(i->create());
    return i;
}

}  // namespace ptest
