// QV::KeyMap: an ordered map from 32-bit path keys to 32-bit values, behind every content index.
//
// A B-tree of fixed nodes of 127 keys and 128 links, drawn from a pool that grows in blocks of 1024
// nodes and is freed only as a whole (Clear, destruction): inserting never frees, a look-up touches one
// node per level.
//
// Node layout: in an inner node link i is the child holding the keys before key i (link n the child
// after the last key). In a leaf the value of key i is link i + 1, and link 0 holds the value of the
// separator key just before the leaf in its parent: a split leaves the median's value there, so a
// separator's value is found in link 0 of the leftmost leaf of the subtree to its right.
//
//     inner:  [L0] k0 [L1] k1 [L2] ...          leaf:  [v(sep)] k0 [v0] k1 [v1] ...
//
// A full child is split before the insertion descends into it (a full root first gets a new root), so
// insertion never has to split upwards.
//
// Threads: none of its own; the owning index guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace QV {

struct KeyMapNode {
    static constexpr int kMaxKeys = 127;
    std::uint8_t leaf;
    std::uint32_t count;
    std::uint32_t keys[kMaxKeys];
    std::uint32_t links[kMaxKeys + 1];
};

class KeyMapNodePool {
public:
    static constexpr std::uint32_t kBlockNodes = 1024;

    // A cleared leaf (count 0, keys and links zero); its number is the allocation order.
    std::uint32_t Allocate();
    KeyMapNode& Node(std::uint32_t number) { return m_blocks[number / kBlockNodes][number % kBlockNodes]; }
    const KeyMapNode& Node(std::uint32_t number) const { return m_blocks[number / kBlockNodes][number % kBlockNodes]; }
    std::uint32_t GetCount() const { return m_count; }
    std::size_t GetBlockCount() const { return m_blocks.size(); }
    // Frees every block.
    void Clear();

private:
    std::uint32_t m_count = 0;
    std::vector<std::unique_ptr<KeyMapNode[]>> m_blocks;
};

class KeyMapIterator;

class KeyMap {
public:
    KeyMap();

    // Frees every node and starts again from an empty root leaf.
    void Clear();
    // True when key was new (the count grows); false when it existed (its value is replaced).
    bool Insert(std::uint32_t key, std::uint32_t value);
    // Whether key is present; its value goes to *value on success.
    bool Find(std::uint32_t key, std::uint32_t* value) const;
    std::uint32_t GetCount() const { return m_count; }
    // True when the root is full (an index splits it before inserting).
    bool IsRootFull() const { return m_pool.Node(m_root).count == KeyMapNode::kMaxKeys; }

    KeyMapIterator Begin() const;
    KeyMapIterator End() const;

    // For tests and diagnostics: the root node and node access.
    std::uint32_t GetRoot() const { return m_root; }
    const KeyMapNode& GetNode(std::uint32_t number) const { return m_pool.Node(number); }
    const KeyMapNodePool& GetPool() const { return m_pool; }

private:
    friend class KeyMapIterator;
    void SplitChild(std::uint32_t parent, std::uint32_t index);
    void GrowRoot();
    // Replaces the value of the separator key that sits in inner node `node` before link `link`.
    void ReplaceSeparatorValue(std::uint32_t node, std::uint32_t link, std::uint32_t value);

    KeyMapNodePool m_pool;
    std::uint32_t m_root;
    std::uint32_t m_count = 0;
};

// Walks the pairs in ascending key order, separators of inner nodes included. Callers stop when
// GetSteps() equals the map's count (or the iterator equals End()).
class KeyMapIterator {
public:
    void Next();
    std::uint32_t GetKey() const { return m_key; }
    std::uint32_t GetValue() const { return m_value; }
    std::uint32_t GetSteps() const { return m_steps; }
    bool operator==(const KeyMapIterator& other) const { return m_steps == other.m_steps; }
    bool operator!=(const KeyMapIterator& other) const { return m_steps != other.m_steps; }

private:
    friend class KeyMap;
    struct Level {
        std::uint32_t node;
        std::uint32_t position;  // leaf: the key; inner: the child being walked, or the separator after it
        bool atSeparator;
    };
    void DescendLeftmost();
    void TakeCurrent();

    const KeyMap* m_map = nullptr;
    std::vector<Level> m_stack;
    std::uint32_t m_steps = 0;
    std::uint32_t m_key = 0;
    std::uint32_t m_value = 0;
};

// A 1024-byte chunk of interned names, zero-filled on creation.
class NameArenaChunk {
public:
    static constexpr std::size_t kBytes = 1024;
    NameArenaChunk() : m_text{}, m_position(0) {}
    // Copies text and returns where it starts, or null when the chunk filled up during the copy (the
    // caller starts a new chunk; what was copied is left behind).
    const char* Append(const char* text);

private:
    char m_text[kBytes];
    std::size_t m_position;
};

}  // namespace QV
