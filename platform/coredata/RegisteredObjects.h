#pragma once

// Private to the store: the context's identity map of saved objects.

#include <coredata/ObjectID.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace cd {

class ManagedObject;

// Object ID -> the registered object, held weakly. A context registers every row it reads, so
// a large fetch puts 100,000 entries in here and the context's end takes them out again. The
// entries lie in one array in the order they were registered, which is about the order their
// objects were made; a table of positions (open addressing, linear probing, at most half full,
// four bytes a slot) finds them by ID. So the map costs about 50 bytes an object where a table of
// whole entries cost 100, and the context's end lets the objects' blocks go in the order they
// were allocated without sorting them first.
//
// Erasing moves the last entry into the hole, and the position table shifts its probe run back,
// so that there are no tombstones and a lookup stops at the first empty slot.
//
// Pointers to entries stay valid until the next insertion or erasure.
class RegisteredObjects {
public:
    struct Entry {
        ObjectID id;
        std::weak_ptr<ManagedObject> object;
    };

    [[nodiscard]] std::size_t size() const { return m_entries.size(); }

    [[nodiscard]] Entry* find(const ObjectID& id)
    {
        auto slot = findSlot(id);
        return slot == kNotFound ? nullptr : &m_entries[m_slots[slot] - 1];
    }
    [[nodiscard]] const Entry* find(const ObjectID& id) const { return const_cast<RegisteredObjects*>(this)->find(id); }

    // Adds an entry for an ID that is not in the map, without finding a slot for it yet: a fetch
    // appends its new objects as it reads them and indexes them all at once when it is done,
    // when their number is known. Until indexAppended(), find() does not see them; every other
    // change to the map indexes them first.
    void appendUnindexed(const ObjectID& id, const std::shared_ptr<ManagedObject>& object) { m_entries.push_back(Entry { id, object }); }

    // Gives the entries added by appendUnindexed() their slots.
    void indexAppended()
    {
        if (m_indexed == m_entries.size())
            return;
        if (m_entries.size() * 2 > m_slots.size()) {
            rehash(m_entries.size());
            return;
        }
        for (std::size_t position = m_indexed; position < m_entries.size(); ++position)
            placeSlot(position);
        m_indexed = m_entries.size();
    }

    // The entry for `id` and whether it was made now (its object then empty). `id` is not null.
    std::pair<Entry*, bool> tryEmplace(const ObjectID& id)
    {
        indexAppended();
        if ((m_entries.size() + 1) * 2 > m_slots.size())
            rehash(m_entries.size() + 1);
        std::size_t i = home(id);
        for (; m_slots[i] != kEmptySlot; i = next(i)) {
            auto& entry = m_entries[m_slots[i] - 1];
            if (entry.id == id)
                return { &entry, false };
        }
        m_entries.push_back(Entry { id, {} });
        m_slots[i] = static_cast<Position>(m_entries.size());
        m_indexed = m_entries.size();
        return { &m_entries.back(), true };
    }

    void assign(const ObjectID& id, const std::shared_ptr<ManagedObject>& object) { tryEmplace(id).first->object = object; }

    bool erase(const ObjectID& id)
    {
        indexAppended();
        auto slot = findSlot(id);
        if (slot == kNotFound)
            return false;
        const std::size_t position = m_slots[slot] - 1;
        eraseSlot(slot);
        const std::size_t last = m_entries.size() - 1;
        if (position != last) {
            // The last entry fills the hole; its slot is pointed at its new place.
            m_slots[findSlot(m_entries[last].id)] = static_cast<Position>(position + 1);
            m_entries[position] = std::move(m_entries[last]);
        }
        m_entries.pop_back();
        m_indexed = m_entries.size();
        return true;
    }

    // Erases every entry `drop` selects (asked once per entry, in order), keeps the others in
    // their order, and shrinks the position table to what is left.
    template<typename Drop>
    void eraseIf(Drop drop)
    {
        indexAppended();
        auto kept = std::remove_if(m_entries.begin(), m_entries.end(), [&](Entry& entry) { return drop(entry); });
        if (kept == m_entries.end())
            return; // nothing dropped (a sweep right after a large fetch): the table stays
        m_entries.erase(kept, m_entries.end());
        m_slots.clear();
        rehash(m_entries.size());
    }

    // Room for `count` entries without growing.
    void reserve(std::size_t count)
    {
        indexAppended();
        m_entries.reserve(count);
        if (count * 2 > m_slots.size())
            rehash(count);
    }

    // The entries in the order they were registered (an erasure moves the last one).
    [[nodiscard]] Entry* begin() { return m_entries.data(); }
    [[nodiscard]] Entry* end() { return m_entries.data() + m_entries.size(); }
    [[nodiscard]] const Entry* begin() const { return m_entries.data(); }
    [[nodiscard]] const Entry* end() const { return m_entries.data() + m_entries.size(); }

private:
    using Position = std::uint32_t; // 1 + the entry's index; 0 for an empty slot
    static constexpr Position kEmptySlot = 0;
    static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

    [[nodiscard]] std::size_t home(const ObjectID& id) const { return id.hash() & (m_slots.size() - 1); }
    [[nodiscard]] std::size_t next(std::size_t i) const { return (i + 1) & (m_slots.size() - 1); }
    // Steps from slot `from` forward to slot `to`, around the end.
    [[nodiscard]] std::size_t distance(std::size_t from, std::size_t to) const { return (to - from) & (m_slots.size() - 1); }

    [[nodiscard]] std::size_t findSlot(const ObjectID& id) const
    {
        if (m_slots.empty())
            return kNotFound;
        for (std::size_t i = home(id); m_slots[i] != kEmptySlot; i = next(i)) {
            if (m_entries[m_slots[i] - 1].id == id)
                return i;
        }
        return kNotFound;
    }

    // A position table of at least 16 slots with room for `count` entries, filled from the
    // entries.
    void rehash(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < count * 2)
            capacity *= 2;
        if (capacity == m_slots.size() && m_indexed == m_entries.size())
            return;
        m_slots.assign(capacity, kEmptySlot);
        for (std::size_t position = 0; position < m_entries.size(); ++position)
            placeSlot(position);
        m_indexed = m_entries.size();
    }

    // Gives the entry at `position` the first free slot of its probe run.
    void placeSlot(std::size_t position)
    {
        std::size_t i = home(m_entries[position].id);
        while (m_slots[i] != kEmptySlot)
            i = next(i);
        m_slots[i] = static_cast<Position>(position + 1);
    }

    // Backward-shift deletion: later slots of the probe run move up into the hole.
    void eraseSlot(std::size_t hole)
    {
        m_slots[hole] = kEmptySlot;
        for (std::size_t i = next(hole); m_slots[i] != kEmptySlot; i = next(i)) {
            // The slot may fill the hole when the hole lies on its probe path (no further from
            // its home slot than where it stands).
            bool movable = distance(home(m_entries[m_slots[i] - 1].id), i) >= distance(hole, i);
            if (movable) {
                m_slots[hole] = m_slots[i];
                m_slots[i] = kEmptySlot;
                hole = i;
            }
        }
    }

    std::vector<Entry> m_entries;
    std::vector<Position> m_slots;
    // The entries before this position have their slots.
    std::size_t m_indexed { 0 };
};

} // namespace cd
