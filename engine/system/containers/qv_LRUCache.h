// QV::LRUCache: a bounded map from a key to a value that remembers the order in which its entries were last
// used. The virtual-texture page cache keeps one per atlas (a page word to the physical slot holding it),
// and gives up the least recently used page when a new one needs a slot.
//
// A recency list of keys (least recently used at the front) and an index from key to {value, the key's
// node}, so a look-up, an eviction and a move to the back cost constant time on average: Find, PeekOldest
// and Touch allocate nothing, Insert one list node and at most one index node. Invariants: every key of the
// index has exactly one node, Size() is the list's length and never exceeds the capacity; a capacity of 0
// holds nothing.
//
// Insert expects a key the cache does not hold (callers Find first); given one it holds, it updates the
// value and makes the entry the most recently used instead of adding a second node.
//
// Threads: none of its own; the owner serialises the calls.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

namespace QV {

template <typename Key, typename Value>
class LRUCache {
    struct Entry;
    using Index = std::unordered_map<Key, Entry>;

public:
    using Position = typename Index::iterator;

    explicit LRUCache(std::uint32_t capacity) : m_capacity(capacity) {
        if (capacity) m_index.reserve(capacity);
    }

    // True when the key is present: its value, and the entry becomes the most recently used.
    bool Find(const Key& key, Value* value) {
        const Position found = m_index.find(key);
        if (found == m_index.end()) return false;
        if (value) *value = found->second.value;
        Touch(found);
        return true;
    }

    // Adds the entry as the most recently used; when the cache is full the least recently used entry is
    // evicted first and given back (true). A capacity of 0 stores nothing and writes no outputs.
    bool Insert(const Key& key, const Value& value, Key* evictedKey, Value* evictedValue) {
        if (m_capacity == 0) return false;
        const Position held = m_index.find(key);
        if (held != m_index.end()) {
            held->second.value = value;
            Touch(held);
            return false;
        }
        bool evicted = false;
        if (m_count == m_capacity) {
            const Key oldest = m_order.front();
            const Position victim = m_index.find(oldest);
            if (evictedKey) *evictedKey = oldest;
            if (evictedValue) *evictedValue = victim->second.value;
            m_order.pop_front();
            --m_count;
            m_index.erase(victim);
            evicted = true;
        }
        m_order.push_back(key);
        ++m_count;
        m_index.insert_or_assign(key, Entry{value, std::prev(m_order.end())});
        return evicted;
    }
    bool Insert(const Key& key, const Value& value) { return Insert(key, value, nullptr, nullptr); }

    // The least recently used entry, unchanged; false when empty.
    bool PeekOldest(Key* key, Value* value) const {
        if (m_count == 0) return false;
        const Key& oldest = m_order.front();
        if (key) *key = oldest;
        if (value) *value = m_index.find(oldest)->second.value;
        return true;
    }

    // Removes the least recently used entry; false when empty.
    bool PopOldest() {
        if (m_count == 0) return false;
        m_index.erase(m_order.front());
        m_order.pop_front();
        --m_count;
        return true;
    }

    // Makes the entry at the index position the most recently used.
    void Touch(Position position) {
        auto node = position->second.node;
        if (std::next(node) != m_order.end()) m_order.splice(m_order.end(), m_order, node);
    }
    // The entry's index position, or Lookup-end (IsEnd) when absent; nothing changes.
    Position Lookup(const Key& key) { return m_index.find(key); }
    bool IsEnd(Position position) const { return position == m_index.end(); }
    bool Contains(const Key& key) const { return m_index.count(key) != 0; }

    void Clear() {
        m_order.clear();
        m_index.clear();
        m_count = 0;
    }

    std::uint32_t Size() const { return m_count; }
    bool IsFull() const { return m_count == m_capacity; }
    std::uint32_t Capacity() const { return m_capacity; }
    // Least recently used first.
    const std::list<Key>& Order() const { return m_order; }

private:
    struct Entry {
        Value value;
        typename std::list<Key>::iterator node;
    };

    std::uint32_t m_capacity;
    std::list<Key> m_order;
    std::uint32_t m_count = 0;
    Index m_index;
};

}  // namespace QV
