#pragma once

// The store tests' name for the one scripted sidecar (FakeSidecar.h).

#include "support/FakeSidecar.h"

namespace test {

using PuppetSidecar = FakeSidecar;

} // namespace test
