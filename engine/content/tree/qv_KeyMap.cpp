// The key map's B-tree, its node pool, its iterator and the name arena chunk.
#include "engine/content/tree/qv_KeyMap.h"

#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps key and value pairs sorted in a B-tree whose nodes refer to each other by pool number.
// Insert makes a single pass down from the root, splitting full nodes ahead of itself. Separator
// keys in inner nodes are real entries whose values sit in a leaf to their right, a rule that
// splitting, look-up, replacement and iteration all depend on. The iterator replaces recursion
// with a stack of levels and must not outlive a change to the map. The name arena chunk at the end
// is independent of the tree and packs strings one after another.
constexpr std::uint32_t kMedian = 63;

// The number of keys not greater than key.
std::uint32_t UpperBound(const QV::KeyMapNode& node, std::uint32_t key) {
    // With keys 10, 20, 30 and key 20 this gives 2: keys[p - 1] is then the possible match, and
    // links[p] is both the child to descend into and, in a leaf, the matching value.
    return static_cast<std::uint32_t>(std::upper_bound(node.keys, node.keys + node.count, key) - node.keys);
}

}  // namespace

namespace QV {

// ---- Node pool ----------------------------------------------------------------------------------

std::uint32_t KeyMapNodePool::Allocate() {
    // A block is added when the existing ones are used up: at count 0 with no block, at count 1024
    // with one.
    if (m_count % kBlockNodes == 0 && m_count / kBlockNodes == m_blocks.size()) {
        // Each block is its own allocation, so growing the vector moves pointers and not nodes.
        m_blocks.push_back(std::make_unique<KeyMapNode[]>(kBlockNodes));
    }
    const std::uint32_t number = m_count++;
    KeyMapNode& node = Node(number);
    std::memset(&node, 0, sizeof(node));
    node.leaf = 1;
    return number;
}

// Numbering restarts at 0, so node numbers and references handed out before become invalid.
void KeyMapNodePool::Clear() {
    m_blocks.clear();
    m_count = 0;
}

// ---- Map ----------------------------------------------------------------------------------------

KeyMap::KeyMap() : m_root(m_pool.Allocate()) {}

void KeyMap::Clear() {
    m_pool.Clear();
    m_root = m_pool.Allocate();
    m_count = 0;
}

// The only place where the tree gets taller. The new root starts with no keys and the old root as
// its single link; the split then gives it one key and two links.
void KeyMap::GrowRoot() {
    const std::uint32_t oldRoot = m_root;
    const std::uint32_t newRoot = m_pool.Allocate();
    KeyMapNode& root = m_pool.Node(newRoot);
    root.leaf = 0;
    root.links[0] = oldRoot;
    m_root = newRoot;
    SplitChild(newRoot, 0);
}

// Of 127 keys the child keeps 0 to 62, key 63 moves up into the parent, and the new sibling takes
// 64 to 126, leaving 63 on each side. The parent must have room for one more key, which Insert
// ensures by splitting full nodes on the way down.
void KeyMap::SplitChild(std::uint32_t parentNumber, std::uint32_t index) {
    const std::uint32_t childNumber = m_pool.Node(parentNumber).links[index];
    const std::uint32_t siblingNumber = m_pool.Allocate();
    // Blocks never move, so references stay valid across the allocation above.
    KeyMapNode& parent = m_pool.Node(parentNumber);
    KeyMapNode& child = m_pool.Node(childNumber);
    KeyMapNode& sibling = m_pool.Node(siblingNumber);
    QV_ASSERT_MSG(child.count == KeyMapNode::kMaxKeys, "only a full node is split");
    sibling.leaf = child.leaf;
    for (std::uint32_t k = 0; k < KeyMapNode::kMaxKeys - kMedian - 1; ++k) sibling.keys[k] = child.keys[kMedian + 1 + k];
    // Links from the median's upper link on: in a leaf, link 0 of the sibling is the median's value.
    for (std::uint32_t k = 0; k < KeyMapNode::kMaxKeys - kMedian; ++k) sibling.links[k] = child.links[kMedian + 1 + k];
    sibling.count = KeyMapNode::kMaxKeys - kMedian - 1;
    // The moved keys and links remain in the child's arrays, but the smaller count puts them out
    // of use.
    child.count = kMedian;
    const std::uint32_t median = child.keys[kMedian];

    // Shifted from the top down so that no entry is overwritten before it is copied. Link index
    // still names the child; the sibling goes in right after it.
    for (std::uint32_t k = parent.count; k > index; --k) parent.keys[k] = parent.keys[k - 1];
    for (std::uint32_t k = parent.count + 1; k > index + 1; --k) parent.links[k] = parent.links[k - 1];
    parent.keys[index] = median;
    parent.links[index + 1] = siblingNumber;
    ++parent.count;
}

// The link passed in is the one to the right of the separator; from there the first links lead to
// the leaf whose link 0 holds the value.
void KeyMap::ReplaceSeparatorValue(std::uint32_t node, std::uint32_t link, std::uint32_t value) {
    std::uint32_t number = m_pool.Node(node).links[link];
    while (!m_pool.Node(number).leaf) number = m_pool.Node(number).links[0];
    m_pool.Node(number).links[0] = value;
}

bool KeyMap::Insert(std::uint32_t key, std::uint32_t value) {
    // The root has no parent to take its median, so it is dealt with before the descent.
    if (IsRootFull()) GrowRoot();
    std::uint32_t number = m_root;
    for (;;) {
        KeyMapNode& node = m_pool.Node(number);
        std::uint32_t p = UpperBound(node, key);
        if (node.leaf) {
            if (p > 0 && node.keys[p - 1] == key) {
                node.links[p] = value;
                return false;
            }
            // Inserting 20 into a leaf with 10 and 30: 30 moves to key 2 and its value to link 3,
            // then 20 takes key 1 and link 2. Link 0 is never moved, as it belongs to a separator
            // higher up.
            for (std::uint32_t k = node.count; k > p; --k) node.keys[k] = node.keys[k - 1];
            for (std::uint32_t k = node.count + 1; k > p + 1; --k) node.links[k] = node.links[k - 1];
            node.keys[p] = key;
            node.links[p + 1] = value;
            ++node.count;
            ++m_count;
            return true;
        }
        // A key held as a separator exists already: its value lives in the leaf to its right.
        if (p > 0 && node.keys[p - 1] == key) {
            ReplaceSeparatorValue(number, p, value);
            return false;
        }
        if (m_pool.Node(node.links[p]).count == KeyMapNode::kMaxKeys) {
            SplitChild(number, p);
            // The median that just moved up changes the choice: a larger key now belongs in the
            // sibling, and an equal one has become a separator here. The node reference is still
            // valid because blocks stay in place.
            p = UpperBound(node, key);
            if (p > 0 && node.keys[p - 1] == key) {
                ReplaceSeparatorValue(number, p, value);
                return false;
            }
        }
        number = node.links[p];
    }
}

bool KeyMap::Find(std::uint32_t key, std::uint32_t* value) const {
    bool found = false;
    std::uint32_t number = m_root;
    for (;;) {
        const KeyMapNode& node = m_pool.Node(number);
        const std::uint32_t p = UpperBound(node, key);
        // A separator match does not end the descent. Every key in the subtree to its right is
        // greater, so p is 0 from there on and the walk ends at link 0 of the leftmost leaf, the
        // separator's value.
        if (p > 0 && node.keys[p - 1] == key) found = true;
        if (node.leaf) {
            if (found && value) *value = node.links[p];
            return found;
        }
        number = node.links[p];
    }
}

KeyMapIterator KeyMap::Begin() const {
    KeyMapIterator it;
    it.m_map = this;
    // With no pairs the iterator keeps step 0 and so equals End().
    if (m_count == 0) return it;
    it.m_stack.push_back({m_root, 0, false});
    it.DescendLeftmost();
    it.TakeCurrent();
    return it;
}

KeyMapIterator KeyMap::End() const {
    KeyMapIterator it;
    it.m_map = this;
    // Iterators compare by step count alone, so the end needs no position in the tree.
    it.m_steps = m_count;
    return it;
}

// ---- Iterator -----------------------------------------------------------------------------------

void KeyMapIterator::DescendLeftmost() {
    for (;;) {
        // Fetched anew in each round, because the push below can reallocate the stack.
        const Level& top = m_stack.back();
        const KeyMapNode& node = m_map->m_pool.Node(top.node);
        if (node.leaf) return;
        m_stack.push_back({node.links[top.position], 0, false});
    }
}

// In a leaf the value sits one link after the key; for a separator it is found through the subtree
// to its right, as in ReplaceSeparatorValue.
void KeyMapIterator::TakeCurrent() {
    const Level& top = m_stack.back();
    const KeyMapNode& node = m_map->m_pool.Node(top.node);
    m_key = node.keys[top.position];
    if (node.leaf) {
        m_value = node.links[top.position + 1];
        return;
    }
    std::uint32_t number = node.links[top.position + 1];
    while (!m_map->m_pool.Node(number).leaf) number = m_map->m_pool.Node(number).links[0];
    m_value = m_map->m_pool.Node(number).links[0];
}

void KeyMapIterator::Next() {
    // Counted even when no pair follows, so the step past the last pair reaches the map's count
    // and equals End(). Key and value then keep the last pair.
    ++m_steps;
    if (m_stack.empty()) return;
    Level& top = m_stack.back();
    const KeyMapNode& node = m_map->m_pool.Node(top.node);
    if (top.atSeparator) {
        // After a separator comes the subtree to its right.
        top.atSeparator = false;
        ++top.position;
        DescendLeftmost();
        TakeCurrent();
        return;
    }
    if (node.leaf && top.position + 1 < node.count) {
        ++top.position;
        TakeCurrent();
        return;
    }
    // The leaf is done: climb to the first inner level that still has a separator to give.
    m_stack.pop_back();
    while (!m_stack.empty()) {
        Level& level = m_stack.back();
        // In an inner node with 2 keys, positions 0 and 1 still have a separator to give after
        // their child; position 2 is the last child, so that level is finished and popped.
        if (level.position < m_map->m_pool.Node(level.node).count) {
            level.atSeparator = true;
            TakeCurrent();
            return;
        }
        m_stack.pop_back();
    }
}

// ---- Name arena ---------------------------------------------------------------------------------

const char* NameArenaChunk::Append(const char* text) {
    const std::size_t start = m_position;
    // Null is stored as an empty string and takes one byte.
    if (!text) text = "";
    for (; *text; ++text) {
        if (m_position >= kBytes) return nullptr;
        m_text[m_position++] = *text;
    }
    // Room for the terminator is needed too: an empty chunk takes 1023 characters but not 1024.
    // After a failure the position stays at the end, so every later call on this chunk fails as
    // well.
    if (m_position >= kBytes) return nullptr;
    ++m_position;  // past the terminator the zero fill already holds
    return m_text + start;
}

}  // namespace QV
