// QV::LRUCache: a bounded map from a key to a value that remembers the order in which its entries were last
// used. The virtual-texture page cache keeps one per atlas (a page word to the physical slot holding it),
// and gives up the least recently used page when a new one needs a slot.
//
// An index from key to {value, neighbours} whose nodes also form the recency list (least recently used at
// the front), so a look-up, an eviction and a move to the back cost constant time on average: Find,
// PeekOldest and Touch allocate nothing, Insert one index node. Invariants: every key of the index is on
// the list exactly once, Size() is the list's length and never exceeds the capacity; a capacity of 0 holds
// nothing.
//
// Insert expects a key the cache does not hold (callers Find first); given one it holds, it updates the
// value and makes the entry the most recently used instead of adding a second node.
//
// Threads: none of its own; the owner serialises the calls.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace QV {

template <typename Key, typename Value>
class LRUCache {
    struct Entry;
    using Index = std::unordered_map<Key, Entry>;
    using Node = typename Index::value_type;

public:
    using Position = typename Index::iterator;

    explicit LRUCache(std::uint32_t capacity) : m_capacity(capacity) {
        if (capacity) m_index.reserve(capacity);
    }
    LRUCache(const LRUCache&) = delete;
    LRUCache& operator=(const LRUCache&) = delete;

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
            Node* oldest = m_front;
            if (evictedKey) *evictedKey = oldest->first;
            if (evictedValue) *evictedValue = oldest->second.value;
            PopOldest();
            evicted = true;
        }
        Node& node = *m_index.emplace(key, Entry{value, nullptr, nullptr}).first;
        Link(&node);
        ++m_count;
        return evicted;
    }
    bool Insert(const Key& key, const Value& value) { return Insert(key, value, nullptr, nullptr); }

    // The least recently used entry, unchanged; false when empty.
    bool PeekOldest(Key* key, Value* value) const {
        if (m_count == 0) return false;
        if (key) *key = m_front->first;
        if (value) *value = m_front->second.value;
        return true;
    }

    // Removes the least recently used entry; false when empty.
    bool PopOldest() {
        if (m_count == 0) return false;
        Node* oldest = m_front;
        Unlink(oldest);
        --m_count;
        m_index.erase(oldest->first);
        return true;
    }

    // Makes the entry at the index position the most recently used.
    void Touch(Position position) {
        Node* node = &*position;
        if (node == m_back) return;
        Unlink(node);
        Link(node);
    }
    // The entry's index position (IsEnd when absent); nothing changes.
    Position Lookup(const Key& key) { return m_index.find(key); }
    bool IsEnd(Position position) const { return position == m_index.end(); }
    bool Contains(const Key& key) const { return m_index.count(key) != 0; }

    void Clear() {
        m_index.clear();
        m_front = m_back = nullptr;
        m_count = 0;
    }

    std::uint32_t Size() const { return m_count; }
    bool IsFull() const { return m_count == m_capacity; }
    std::uint32_t Capacity() const { return m_capacity; }
    // The keys, least recently used first.
    std::vector<Key> Order() const {
        std::vector<Key> keys;
        keys.reserve(m_count);
        for (const Node* node = m_front; node; node = node->second.next) keys.push_back(node->first);
        return keys;
    }

private:
    // The recency list runs through the index's own nodes (which never move while they live), so an
    // entry costs one allocation and an eviction needs no second look-up of its node.
    struct Entry {
        Value value;
        Node* previous;
        Node* next;
    };

    void Link(Node* node) {
        node->second.previous = m_back;
        node->second.next = nullptr;
        if (m_back) m_back->second.next = node;
        else m_front = node;
        m_back = node;
    }
    void Unlink(Node* node) {
        Entry& entry = node->second;
        if (entry.previous) entry.previous->second.next = entry.next;
        else m_front = entry.next;
        if (entry.next) entry.next->second.previous = entry.previous;
        else m_back = entry.previous;
        entry.previous = entry.next = nullptr;
    }

    std::uint32_t m_capacity;
    Index m_index;
    Node* m_front = nullptr;  // least recently used
    Node* m_back = nullptr;   // most recently used
    std::uint32_t m_count = 0;
};

}  // namespace QV
