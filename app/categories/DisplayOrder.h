#pragma once

#include <memory>
#include <vector>

// Sibling categories and accounts are shown by their stored display order. After a drag or a
// deletion the screens write the whole level 0...n-1 in the order shown, so that no two
// siblings share an order (ties would let the title decide, and the stored order would then
// differ from the one on screen). Only orders that differ are written. Returns whether any was.
template<typename Entity>
bool renumberDisplayOrders(const std::vector<std::shared_ptr<Entity>>& shown)
{
    bool changed = false;
    for (std::size_t index = 0; index < shown.size(); ++index) {
        int order = static_cast<int>(index);
        if (shown[index] && shown[index]->displayOrder() != order) {
            shown[index]->setDisplayOrder(order);
            changed = true;
        }
    }
    return changed;
}

// The list after a row moved from `from` to `to`, as the table shows it once the finger lifts.
template<typename Entity>
std::vector<std::shared_ptr<Entity>> movedOrder(std::vector<std::shared_ptr<Entity>> items, std::size_t from, std::size_t to)
{
    if (from >= items.size() || to >= items.size() || from == to)
        return items;
    auto moved = items[from];
    items.erase(items.begin() + static_cast<long>(from));
    items.insert(items.begin() + static_cast<long>(to), moved);
    return items;
}
