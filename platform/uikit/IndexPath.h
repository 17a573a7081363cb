#pragma once

#include <compare>
#include <concepts>
#include <cstddef>

namespace ui {

// A row of a sectioned list: the section and the row within it, ordered section first. Any
// value with `section` and `row` members (the data layer's index path) converts to it, so the
// fetched-results controller's index paths pass straight to the table.
struct IndexPath {
    std::size_t section { 0 };
    std::size_t row { 0 };

    constexpr IndexPath() = default;
    constexpr IndexPath(std::size_t sectionIndex, std::size_t rowIndex) : section(sectionIndex), row(rowIndex) { }
    template<typename Other>
        requires(!std::same_as<Other, IndexPath>) && requires(const Other& other) {
            { other.section } -> std::convertible_to<std::size_t>;
            { other.row } -> std::convertible_to<std::size_t>;
        }
    constexpr IndexPath(const Other& other) // NOLINT(google-explicit-constructor): the same value in another layer
        : section(static_cast<std::size_t>(other.section))
        , row(static_cast<std::size_t>(other.row))
    {
    }

    [[nodiscard]] static constexpr IndexPath indexPathForRow(std::size_t row, std::size_t section) { return { section, row }; }
    auto operator<=>(const IndexPath&) const = default;
};

} // namespace ui
