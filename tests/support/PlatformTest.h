#pragma once

#include <support/MainLoop.h>
#include <support/TemporaryHome.h>
#include <support/VirtualTime.h>

#include <gtest/gtest.h>

namespace support {

// The usual fixture of a platform or application test: virtual time at the fixed start and a
// fresh home folder. The environment's locale and time zone are pinned by the test main.
class PlatformTest : public ::testing::Test {
protected:
    VirtualTime time;
    TemporaryHome home;
};

} // namespace support
