#pragma once

// Private to the store: the context's identity map of saved objects.

#include <coredata/ObjectID.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace cd {

class ManagedObject;

// Object ID -> the registered object, held weakly. A context registers every row it reads, so
// a large fetch puts 100,000 entries in here and the context's end takes them out again: one
// flat table (open addressing, linear probing, at most half full) in place of a node per entry
// keeps both to a few cache lines per object, where a node-based map paid an allocation and a
// free for each. A slot whose ID is null is empty; erasing shifts the probe run back, so that
// there are no tombstones and a lookup stops at the first empty slot.
//
// Pointers to slots stay valid until the next insertion (which may grow the table).
class RegisteredObjects {
public:
    struct Entry {
        ObjectID id;
        std::weak_ptr<ManagedObject> object;
    };

    // Iterates the occupied slots, in no particular order.
    template<typename EntryType>
    class Iterator {
    public:
        Iterator(EntryType* at, EntryType* end) : m_at(at), m_end(end) { skipEmpty(); }
        EntryType& operator*() const { return *m_at; }
        EntryType* operator->() const { return m_at; }
        Iterator& operator++()
        {
            ++m_at;
            skipEmpty();
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }

    private:
        void skipEmpty()
        {
            while (m_at != m_end && m_at->id.isNull())
                ++m_at;
        }
        EntryType* m_at;
        EntryType* m_end;
    };

    [[nodiscard]] std::size_t size() const { return m_size; }

    [[nodiscard]] Entry* find(const ObjectID& id)
    {
        if (m_slots.empty())
            return nullptr;
        for (std::size_t i = home(id);; i = next(i)) {
            auto& slot = m_slots[i];
            if (slot.id == id)
                return &slot;
            if (slot.id.isNull())
                return nullptr;
        }
    }
    [[nodiscard]] const Entry* find(const ObjectID& id) const { return const_cast<RegisteredObjects*>(this)->find(id); }

    // Asks the processor to bring the slot where a lookup of `id` starts into cache.
    void prefetch(const ObjectID& id) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[home(id)], 1);
    }

    // The slot for `id` and whether it was made now (its object then empty). `id` is not null.
    std::pair<Entry*, bool> tryEmplace(const ObjectID& id)
    {
        if ((m_size + 1) * 2 > m_slots.size())
            grow(m_size + 1);
        for (std::size_t i = home(id);; i = next(i)) {
            auto& slot = m_slots[i];
            if (slot.id == id)
                return { &slot, false };
            if (slot.id.isNull()) {
                slot.id = id;
                ++m_size;
                return { &slot, true };
            }
        }
    }

    void assign(const ObjectID& id, const std::shared_ptr<ManagedObject>& object) { tryEmplace(id).first->object = object; }

    bool erase(const ObjectID& id)
    {
        Entry* slot = find(id);
        if (!slot)
            return false;
        eraseSlot(static_cast<std::size_t>(slot - m_slots.data()));
        return true;
    }

    // Erases every entry `drop` selects (asked once per entry), and shrinks the table to what is
    // left.
    template<typename Drop>
    void eraseIf(Drop drop)
    {
        std::vector<Entry> old;
        old.swap(m_slots);
        std::size_t kept = 0;
        for (auto& slot : old) {
            if (slot.id.isNull())
                continue;
            if (drop(slot))
                slot = Entry {};
            else
                ++kept;
        }
        if (kept == m_size) {
            // Nothing dropped (a sweep right after a large fetch): the table stays as it is.
            old.swap(m_slots);
            return;
        }
        m_size = 0;
        grow(kept);
        for (auto& slot : old) {
            if (!slot.id.isNull())
                place(std::move(slot));
        }
    }

    // Room for `count` entries without growing.
    void reserve(std::size_t count)
    {
        if (count * 2 > m_slots.size())
            grow(count);
    }

    [[nodiscard]] Iterator<Entry> begin() { return { m_slots.data(), m_slots.data() + m_slots.size() }; }
    [[nodiscard]] Iterator<Entry> end() { return { m_slots.data() + m_slots.size(), m_slots.data() + m_slots.size() }; }
    [[nodiscard]] Iterator<const Entry> begin() const { return { m_slots.data(), m_slots.data() + m_slots.size() }; }
    [[nodiscard]] Iterator<const Entry> end() const { return { m_slots.data() + m_slots.size(), m_slots.data() + m_slots.size() }; }

private:
    [[nodiscard]] std::size_t home(const ObjectID& id) const { return id.hash() & (m_slots.size() - 1); }
    [[nodiscard]] std::size_t next(std::size_t i) const { return (i + 1) & (m_slots.size() - 1); }
    // Steps from slot `from` forward to slot `to`, around the end.
    [[nodiscard]] std::size_t distance(std::size_t from, std::size_t to) const { return (to - from) & (m_slots.size() - 1); }

    // Rehashes into a table of at least 16 slots with room for `count` entries.
    void grow(std::size_t count)
    {
        std::size_t capacity = 16;
        while (capacity < count * 2)
            capacity *= 2;
        if (capacity == m_slots.size())
            return;
        std::vector<Entry> old(capacity);
        old.swap(m_slots);
        m_size = 0;
        for (auto& slot : old) {
            if (!slot.id.isNull())
                place(std::move(slot));
        }
    }

    void place(Entry&& entry)
    {
        std::size_t i = home(entry.id);
        while (!m_slots[i].id.isNull())
            i = next(i);
        m_slots[i] = std::move(entry);
        ++m_size;
    }

    // Backward-shift deletion: later entries of the probe run move up into the hole.
    void eraseSlot(std::size_t hole)
    {
        m_slots[hole] = Entry {};
        --m_size;
        for (std::size_t i = next(hole); !m_slots[i].id.isNull(); i = next(i)) {
            // The entry may fill the hole when the hole lies on its probe path (no further from
            // its home slot than where it stands).
            bool movable = distance(home(m_slots[i].id), i) >= distance(hole, i);
            if (movable) {
                m_slots[hole] = std::move(m_slots[i]);
                m_slots[i] = Entry {};
                hole = i;
            }
        }
    }

    std::vector<Entry> m_slots;
    std::size_t m_size { 0 };
};

} // namespace cd
