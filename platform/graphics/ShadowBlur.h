#pragma once

#include <cstdint>
#include <vector>

namespace cg {

// Blurs an 8-bit alpha plane in place with three box blurs, which together come close to a
// gaussian of standard deviation `sigma` pixels. Used for the shadows that cairo lacks.
void blurAlpha(std::vector<std::uint8_t>& alpha, int width, int height, double sigma);

} // namespace cg
