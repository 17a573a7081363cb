#pragma once

#include <foundation/IndexPath.h>

namespace cd {

using IndexPath = ns::IndexPath;

} // namespace cd
