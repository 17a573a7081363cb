#pragma once

#include <compare>
#include <cstddef>

namespace cd {

// A row of a sectioned list: the section and the row within it (NSIndexPath as the
// fetched-results controller and the table views use it).
struct IndexPath {
    std::size_t section { 0 };
    std::size_t row { 0 };

    [[nodiscard]] static IndexPath indexPathForRow(std::size_t row, std::size_t section) { return { section, row }; }
    auto operator<=>(const IndexPath&) const = default;
};

} // namespace cd
