#include "engine/system/text/qv_WStringPool.h"

#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class StringWPool : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qv_WString_PoolInit(), 0); }
    static int InUse() { return qv_MemPool_GetInUse(qv_WString_PoolIndex()); }
};

TEST_F(StringWPool, MakesAndDeletesStrings) {
    const int base = InUse();
    std::u16string* r = qv_WString_NewReserved(1024);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(InUse(), base + 1);
    EXPECT_GE(r->capacity(), 1024u);
    EXPECT_TRUE(r->empty());

    std::u16string* a = qv_WString_New(u"caf\u00E9");
    std::u16string* b = qv_WString_NewFromCStr("\xE9t\xE9");
    const char16_t units[] = {u'x', 0, u'y'};
    std::u16string* c = qv_WString_NewFromBuffer(units, 3);
    std::u16string* d = qv_WString_NewCopy(*a);
    std::u16string* e = qv_WString_NewEmpty();
    std::u16string* f = qv_WString_Substring(u"abcdef", 1, 4);
    std::u16string* g = qv_WString_Substring(u"abc", 2, 99);
    EXPECT_EQ(*a, u"caf\u00E9");
    EXPECT_EQ(*b, u"\u00E9t\u00E9");
    EXPECT_EQ(*c, std::u16string(units, 3));
    EXPECT_EQ(*d, *a);
    EXPECT_TRUE(e->empty());
    EXPECT_EQ(*f, u"bcd");
    EXPECT_EQ(*g, u"c");
    EXPECT_EQ(InUse(), base + 8);

    for (std::u16string* s : {r, a, b, c, d, e, f, g}) qv_WString_Delete(s);
    qv_WString_Delete(nullptr);
    EXPECT_EQ(InUse(), base);
}

TEST_F(StringWPool, ConcurrentCreateDeleteBalances) {
    const int base = InUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 10000; ++i) {
                std::u16string* s = qv_WString_NewFromCStr(i % 2 ? "some longer text that needs a heap buffer" : "x");
                if (s) s->push_back(static_cast<char16_t>(u'0' + t));
                qv_WString_Delete(s);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(InUse(), base);
}

TEST_F(StringWPool, CompactionReturnsWholeBunchesOnly) {
    const int pool = qv_WString_PoolIndex();
    // Fill beyond the four initial bunches so that a fifth one is added.
    std::vector<std::u16string*> strings;
    const int total = QV_WSTRING_POOL_SLOTS_PER_BUNCH * QV_WSTRING_POOL_BUNCHES + 10;
    while (InUse() < total) strings.push_back(qv_WString_NewEmpty());
    const int capacity = qv_MemPool_GetCapacity(pool);
    EXPECT_GE(capacity, QV_WSTRING_POOL_SLOTS_PER_BUNCH * (QV_WSTRING_POOL_BUNCHES + 1));

    // Keep one string alive so that at least its bunch stays.
    for (size_t i = 1; i < strings.size(); ++i) qv_WString_Delete(strings[i]);
    const size_t freed = qv_WString_PoolCompact();
    const int after = qv_MemPool_GetCapacity(pool);
    EXPECT_GT(freed, 0u);
    EXPECT_EQ((capacity - after) % QV_WSTRING_POOL_SLOTS_PER_BUNCH, 0);
    EXPECT_GE(after, QV_WSTRING_POOL_SLOTS_PER_BUNCH);
    EXPECT_EQ(*strings[0], u"");
    qv_WString_Delete(strings[0]);
}

}  // namespace
