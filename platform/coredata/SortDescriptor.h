#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cd {

// One sort key of a fetch: a key path (through to-one relationships, e.g. "category.categoryType")
// and a direction. nil sorts before every value when ascending; strings compare by code point.
// Equal keys fall back to the next descriptor, and finally to the rows' primary keys (see
// primaryKeysAscending).
class SortDescriptor {
public:
    SortDescriptor(std::string key, bool ascending)
        : m_key(std::move(key))
        , m_ascending(ascending)
    { }
    [[nodiscard]] static SortDescriptor sortDescriptorWithKey(std::string key, bool ascending)
    {
        return SortDescriptor(std::move(key), ascending);
    }

    [[nodiscard]] const std::string& key() const { return m_key; }
    [[nodiscard]] bool ascending() const { return m_ascending; }

private:
    std::string m_key;
    bool m_ascending { true };
};

// The direction of the final tie-break on primary keys: that of the last sort key (ascending
// without any). Following the last key lets one index on the sort keys, which orders equal keys
// by primary key, serve the whole order in either direction; a fixed ascending tie-break behind
// "date DESC" would make the store sort the whole table to find the newest row.
[[nodiscard]] inline bool primaryKeysAscending(const std::vector<SortDescriptor>& descriptors)
{
    return descriptors.empty() || descriptors.back().ascending();
}

} // namespace cd
