#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace cd {

class EntityDescription;

// A property name that remembers where it found the property, for accessors that run once per
// row of a large fetch: finding a key by name compares it with the entity's property names on
// every read, and an export reads half a dozen keys from each of 100,000 objects.
//
// Meant as a constant per accessor (`constinit const cd::PropertyKey kTitle("title");`) whose
// name outlives it (a literal). Any thread may use one key at once: each remembered entity is
// one atomic word holding the entity's serial number and the property's position. Serial numbers
// are never reused, so a model loaded again (or a second model with another layout) never finds
// a stale position; it resolves by name once and is remembered beside the others.
class PropertyKey {
public:
    explicit constexpr PropertyKey(std::string_view name)
        : m_name(name)
    { }
    PropertyKey(const PropertyKey&) = delete;
    PropertyKey& operator=(const PropertyKey&) = delete;

    [[nodiscard]] constexpr std::string_view name() const { return m_name; }

private:
    friend class EntityDescription;

    // A remembered property: the entity's serial above, its position among the entity's
    // properties (plus one, so that an empty slot is zero) below.
    static constexpr unsigned kPositionBits = 16;
    static constexpr std::uint64_t kPositionMask = (std::uint64_t(1) << kPositionBits) - 1;

    // A few entities per key: a name such as "title" may be shared by several entity classes'
    // accessors, and tests open more than one model at once.
    static constexpr std::size_t kRemembered = 4;

    std::string_view m_name;
    mutable std::array<std::atomic<std::uint64_t>, kRemembered> m_slots {};
    mutable std::atomic<std::uint32_t> m_nextSlot { 0 };
};

} // namespace cd
