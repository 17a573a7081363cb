#pragma once

#include <cstdint>

namespace sec {
using OSStatus = std::int32_t;
}
