// Shared set-up of the plug-in tests: the built .clap, loaded once per test
// program through the project's host exactly as a DAW loads it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/rig/module.hpp"
#include "tools/host/host.hpp"

namespace ptest {

using rig::module;

// A created and initialised instance.
inline std::unique_ptr<khost::Instance> instance() {
    auto i = std::make_unique<khost::Instance>(module());
    EXPECT_TRUE(i->create());
    return i;
}

}  // namespace ptest
