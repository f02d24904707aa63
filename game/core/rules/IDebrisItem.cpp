#include "game/core/rules/IDebrisItem.h"

#include <mutex>
#include <unordered_map>

namespace {

// Numbers are never reused while the process runs, so a replay record of an item that has gone cannot
// reach a newer item that happens to take its place.
struct DebrisItemRegistry {
    std::mutex lock;
    std::uint32_t next = 1;                                   // guarded by lock; 0 names no item
    std::unordered_map<std::uint32_t, IDebrisItem*> items;    // guarded by lock
};

DebrisItemRegistry& Registry() {
    static DebrisItemRegistry registry;
    return registry;
}

std::uint32_t TakeIndex(IDebrisItem* item) {
    DebrisItemRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    std::uint32_t index = registry.next++;
    if (index == 0) index = registry.next++;  // after a wrap, 0 still names no item
    registry.items[index] = item;
    return index;
}

}  // namespace

IDebrisItem::IDebrisItem() : m_index(TakeIndex(this)) {}

IDebrisItem::~IDebrisItem() {
    DebrisItemRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.items.erase(m_index);
}

IDebrisItem* DebrisItem_FromIndex(std::uint32_t index) {
    DebrisItemRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    const auto found = registry.items.find(index);
    return found == registry.items.end() ? nullptr : found->second;
}
