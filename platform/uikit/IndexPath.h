#pragma once

#include <foundation/IndexPath.h>

namespace ui {

using IndexPath = ns::IndexPath;

} // namespace ui
