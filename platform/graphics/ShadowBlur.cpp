/*
 * Blurs a plane of 8-bit alpha values in place, approximating a gaussian with three box blurs.
 * `blurAlpha()` runs each box along the rows into a scratch plane and then along the columns back,
 * at a cost per pixel that does not grow with the radius.
 */
#include <graphics/ShadowBlur.h>

#include <algorithm>
#include <cmath>

namespace cg {

namespace {

// Box sizes for n passes approximating a gaussian (the standard "boxes for gauss" choice).
std::vector<int> boxSizes(double sigma, int n)
{
    // Sigma 2 with three passes gives an ideal width of 4.12, so the odd widths 3 and 5 are mixed:
    // `m` comes to 2, and the sizes are 3, 3, 5. Odd widths keep each box centred on its pixel.
    double wIdeal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = static_cast<int>(std::floor(wIdeal));
    if (wl % 2 == 0)
        --wl;
    int wu = wl + 2;
    double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4 * wl - 4);
    int m = static_cast<int>(std::lround(mIdeal));
    std::vector<int> sizes;
    for (int i = 0; i < n; ++i)
        sizes.push_back(i < m ? wl : wu);
    return sizes;
}

// One running-sum box blur of radius r along rows (stride 1) or columns.
void boxBlurLine(const std::uint8_t* src, std::uint8_t* dst, int length, int step, int r)
{
    if (r <= 0) {
        for (int i = 0; i < length; ++i)
            dst[i * step] = src[i * step];
        return;
    }
    int window = 2 * r + 1;
    int sum = 0;
    // Pixels outside the plane are transparent.
    for (int i = -r; i <= r; ++i) {
        if (i >= 0 && i < length)
            sum += src[i * step];
    }
    for (int i = 0; i < length; ++i) {
        // Half the window is added to round to nearest. `src` and `dst` must be separate, since
        // the sum later subtracts source pixels already passed.
        dst[i * step] = static_cast<std::uint8_t>((sum + window / 2) / window);
        int out = i - r;
        int in = i + r + 1;
        if (out >= 0)
            sum -= src[out * step];
        if (in < length)
            sum += src[in * step];
    }
}

} // namespace

void blurAlpha(std::vector<std::uint8_t>& alpha, int width, int height, double sigma)
{
    // `alpha` must hold at least width × height values, row by row; a tiny sigma leaves it
    // unchanged.
    if (sigma < 0.25 || width <= 0 || height <= 0)
        return;
    std::vector<std::uint8_t> scratch(alpha.size());
    for (int size : boxSizes(sigma, 3)) {
        int r = (size - 1) / 2;
        for (int y = 0; y < height; ++y)
            boxBlurLine(&alpha[static_cast<std::size_t>(y) * width], &scratch[static_cast<std::size_t>(y) * width], width, 1, r);
        for (int x = 0; x < width; ++x)
            boxBlurLine(&scratch[x], &alpha[x], height, width, r);
    }
}

} // namespace cg
