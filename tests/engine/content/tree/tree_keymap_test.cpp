// The key map's B-tree: insertion and replacement, node splits, ordered iteration and the node pool;
// the name arena chunk.
#include "engine/content/tree/qv_KeyMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using QV::KeyMap;

TEST(KeyMap, InsertingAKeyTwiceReplacesItsValue) {
    KeyMap map;
    EXPECT_TRUE(map.Insert(42, 1));
    EXPECT_FALSE(map.Insert(42, 2));
    EXPECT_EQ(map.GetCount(), 1u);
    std::uint32_t value = 0;
    EXPECT_TRUE(map.Find(42, &value));
    EXPECT_EQ(value, 2u);
    EXPECT_FALSE(map.Find(41, &value));
}

TEST(KeyMap, AFullRootSplitsAroundItsMedianAndSeparatorsKeepTheirValues) {
    KeyMap map;
    for (std::uint32_t k = 1; k <= 128; ++k) ASSERT_TRUE(map.Insert(k, k * 10));
    const QV::KeyMapNode& root = map.GetNode(map.GetRoot());
    ASSERT_EQ(root.leaf, 0);
    ASSERT_EQ(root.count, 1u);
    EXPECT_EQ(root.keys[0], 64u);
    EXPECT_EQ(map.GetNode(root.links[0]).count, 63u);
    EXPECT_EQ(map.GetNode(root.links[1]).count, 64u);
    std::uint32_t value = 0;
    EXPECT_TRUE(map.Find(64, &value));
    EXPECT_EQ(value, 640u);

    // The separator now lives in the root: re-inserting it replaces its value, it is not stored twice.
    EXPECT_FALSE(map.Insert(64, 1));
    EXPECT_EQ(map.GetCount(), 128u);
    EXPECT_TRUE(map.Find(64, &value));
    EXPECT_EQ(value, 1u);
}

TEST(KeyMap, IterationVisitsEveryPairInAscendingOrder) {
    for (std::uint32_t count : {0u, 1u, 300u, 20000u}) {
        KeyMap map;
        std::vector<std::uint32_t> keys(count);
        for (std::uint32_t i = 0; i < count; ++i) keys[i] = i * 7919u + 3;
        std::shuffle(keys.begin(), keys.end(), std::mt19937(count));
        for (std::uint32_t key : keys) map.Insert(key, ~key);
        std::sort(keys.begin(), keys.end());

        std::vector<std::uint32_t> seen;
        for (QV::KeyMapIterator it = map.Begin(); it != map.End(); it.Next()) {
            ASSERT_EQ(it.GetValue(), ~it.GetKey());
            seen.push_back(it.GetKey());
        }
        EXPECT_EQ(seen, keys) << count << " keys";
        for (std::uint32_t key : keys) {
            std::uint32_t value = 0;
            ASSERT_TRUE(map.Find(key, &value));
            ASSERT_EQ(value, ~key);
        }
    }
}

TEST(KeyMap, NodesComeFromBlocksOf1024AndClearStartsAgain) {
    QV::KeyMapNodePool pool;
    for (int i = 0; i < 1024; ++i) pool.Allocate();
    EXPECT_EQ(pool.GetBlockCount(), 1u);
    const std::uint32_t next = pool.Allocate();
    EXPECT_EQ(next, 1024u);
    EXPECT_EQ(pool.GetBlockCount(), 2u);
    EXPECT_EQ(pool.Node(next).leaf, 1);
    EXPECT_EQ(pool.Node(next).count, 0u);

    KeyMap map;
    for (std::uint32_t k = 0; k < 1000; ++k) map.Insert(k, k);
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_FALSE(map.Find(5, nullptr));
    EXPECT_TRUE(map.Begin() == map.End());
}

TEST(NameArena, TextsAreCopiedUntilTheChunkIsFull) {
    QV::NameArenaChunk chunk;
    const std::string full(1024, 'n');
    EXPECT_EQ(chunk.Append(full.c_str()), nullptr);

    QV::NameArenaChunk second;
    const char* a = second.Append("alpha");
    const char* b = second.Append("beta");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a, "alpha");
    EXPECT_EQ(b, a + 6);
    EXPECT_EQ(second.Append(std::string(1013, 'x').c_str()), nullptr) << "no room left for the terminator";
}
