#pragma once

// Private to the store: the changed objects of a context, as a vector with each object's position
// kept in the object, so that adding, removing and testing are O(1) without hashing (a save of
// 100,000 new objects goes through here 100,000 times). Removing moves the last object into the
// hole: do not remove while iterating.

#include <coredata/ManagedObject.h>

#include <memory>
#include <vector>

namespace cd {

class ChangedObjects {
public:
    static constexpr std::size_t kNotListed = static_cast<std::size_t>(-1);

    void insert(const std::shared_ptr<ManagedObject>& object)
    {
        if (object->m_changedIndex != kNotListed)
            return;
        object->m_changedIndex = m_objects.size();
        m_objects.push_back(object);
    }
    void erase(const std::shared_ptr<ManagedObject>& object)
    {
        auto index = object->m_changedIndex;
        if (index == kNotListed)
            return;
        object->m_changedIndex = kNotListed;
        if (index + 1 != m_objects.size()) {
            m_objects[index] = std::move(m_objects.back());
            m_objects[index]->m_changedIndex = index;
        }
        m_objects.pop_back();
    }
    [[nodiscard]] std::size_t count(const std::shared_ptr<ManagedObject>& object) const
    {
        return object->m_changedIndex != kNotListed ? 1 : 0;
    }
    void clear()
    {
        for (const auto& object : m_objects)
            object->m_changedIndex = kNotListed;
        m_objects.clear();
    }
    [[nodiscard]] bool empty() const { return m_objects.empty(); }
    [[nodiscard]] std::size_t size() const { return m_objects.size(); }
    [[nodiscard]] auto begin() const { return m_objects.begin(); }
    [[nodiscard]] auto end() const { return m_objects.end(); }

private:
    std::vector<std::shared_ptr<ManagedObject>> m_objects;
};

} // namespace cd
