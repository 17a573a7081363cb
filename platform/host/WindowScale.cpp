#include <host/WindowScale.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <uikit/Screen.h>

namespace host {

std::optional<double> WindowScale::parse(std::string_view text)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (!std::isfinite(value) || value < kMinimum || value > kMaximum)
        return std::nullopt;
    return value;
}

std::string WindowScale::rangeText() { return "a number from 0.5 to 8"; }

double WindowScale::fitting(cg::Size usablePixels, cg::Size decorationPixels)
{
    // The longer side of the screen stands along either side of the display once turned.
    double longSide = std::max(ui::Screen::kWidth, ui::Screen::kHeight);
    double fit
        = std::min((usablePixels.width - decorationPixels.width) / longSide, (usablePixels.height - decorationPixels.height) / longSide);
    if (!std::isfinite(fit))
        return 1;
    // Down to the step below; an exact fit is kept (the division of whole pixels by 480 is exact
    // where it lands on a step, the margin only absorbs a rounding of the sizes given).
    return std::clamp(std::floor(fit / kStartStep + 1e-9) * kStartStep, kMinimum, kMaximum);
}

double WindowScale::atStart(std::optional<double> givenOnThisScreen, std::optional<double> lastGiven, cg::Size usablePixels,
    cg::Size decorationPixels)
{
    double fit = fitting(usablePixels, decorationPixels);
    if (givenOnThisScreen && std::isfinite(*givenOnThisScreen))
        return std::min(quantized(*givenOnThisScreen), fit);
    if (lastGiven && std::isfinite(*lastGiven) && quantized(*lastGiven) >= fit / 2)
        return std::min(quantized(*lastGiven), fit);
    return fit;
}

double WindowScale::forWindowSize(cg::Size windowPixels, cg::Size shownPoints)
{
    if (shownPoints.width <= 0 || shownPoints.height <= 0)
        return kMinimum;
    double fit = std::min(windowPixels.width / shownPoints.width, windowPixels.height / shownPoints.height);
    if (!std::isfinite(fit))
        return kMinimum;
    // Down to the step below, so that the picture never stands out of the window.
    return std::clamp(std::floor(fit / kStep + 1e-9) * kStep, kMinimum, kMaximum);
}

double WindowScale::quantized(double scale) { return std::clamp(std::round(scale / kStep) * kStep, kMinimum, kMaximum); }

} // namespace host
