#pragma once

#include <compare>
#include <cstddef>

namespace ns {

// A row of a sectioned list: the section and the row within it, ordered section first. The
// fetched-results controller hands these out and the table views take them, so both layers
// share this one type.
struct IndexPath {
    std::size_t section { 0 };
    std::size_t row { 0 };

    constexpr IndexPath() = default;
    constexpr IndexPath(std::size_t sectionIndex, std::size_t rowIndex)
        : section(sectionIndex)
        , row(rowIndex)
    { }

    [[nodiscard]] static constexpr IndexPath indexPathForRow(std::size_t row, std::size_t section) { return { section, row }; }
    auto operator<=>(const IndexPath&) const = default;
    bool operator==(const IndexPath&) const = default;
};

} // namespace ns
