// The small containers: handle tables, the reference-counted byte buffer and the service records.
#include "engine/system/containers/qv_Buffer8.h"
#include "engine/system/containers/qv_CircularContainer.h"
#include "engine/system/containers/qv_HandleTable.h"
#include "engine/system/containers/qv_ListVisit.h"
#include "engine/system/containers/qv_PageList.h"
#include "engine/system/containers/qv_PagedTable.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/jobs/qv_GuardedValue.h"
#include "engine/system/objects/qv_RecordMask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

// qvHandleTable: handles find their objects until they are removed, and a removed handle is not handed
// out again.
namespace {

// Drives each small container through its public calls and compares the results with fixed
// expected values, often from a table of cases walked in a loop. Most tests build their own
// objects, so they do not affect one another. The page rectangles and the record mask sit behind
// free functions and outlive a test, so those tests clear or reset them before relying on their
// contents. Ownership is checked through the engine heap's own figures: block sizes, and the
// number of blocks in use before and after a release.
TEST(HandleTable, HandlesFindTheirObjectsUntilRemovedAndAreNotReused) {
    qvHandleTable table;
    int a = 0, b = 0;
    const std::uint32_t first = table.Add(&a);
    const std::uint32_t second = table.Add(&b);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(table.Find(first), &a);
    EXPECT_EQ(table.Find(second), &b);
    EXPECT_EQ(table.Count(), 2u);

    table.Remove(first);
    EXPECT_EQ(table.Find(first), nullptr) << "a stale handle finds nothing";
    // Adding the object whose handle was just removed must still give a new number, or a holder of
    // the old handle would reach it again.
    const std::uint32_t third = table.Add(&a);
    EXPECT_NE(third, first) << "the same object gets a new handle";
    EXPECT_EQ(table.Find(third), &a);

    EXPECT_EQ(table.Add(nullptr), 0u);
    EXPECT_EQ(table.Find(0), nullptr);
    // Removing 0 or a number that was not handed out changes nothing: second and third stay, so
    // the count is 2.
    table.Remove(0);
    table.Remove(12345);
    EXPECT_EQ(table.Count(), 2u);
}

}  // namespace

// Buffer8: a reference-counted byte buffer on the engine heap.
TEST(RefCountBuffer8, CopiesItsDataIntoAnEngineBlock) {
    const char text[] = "wheel";
    // Size 5 leaves out the terminating NUL of the six-byte array, so the contents are compared
    // with memcmp and not as a string.
    auto* buffer = new Buffer8(5, text);
    ASSERT_NE(buffer->GetData(), nullptr);
    EXPECT_NE(static_cast<const void*>(buffer->GetData()), static_cast<const void*>(text));
    EXPECT_EQ(buffer->GetSize(), 5u);
    EXPECT_EQ(qv_Mem_GetSize(buffer->GetData()), 5u);
    EXPECT_EQ(std::memcmp(buffer->GetData(), "wheel", 5), 0);
    // A new buffer starts with one reference. This makes two, so the first Release keeps the
    // buffer alive and the second ends it.
    buffer->AddRef();
    buffer->Release();
    buffer->Release();  // the last reference: frees the data and the buffer
}

TEST(RefCountBuffer8, SizeZeroHoldsAOneByteBlockAndCopiesNothing) {
    // A null source with size 0 must not be read.
    auto* buffer = new Buffer8(0, nullptr);
    // Data is non-null even for an empty buffer, so only GetSize tells that it is empty.
    ASSERT_NE(buffer->GetData(), nullptr);
    EXPECT_EQ(buffer->GetSize(), 0u);
    EXPECT_EQ(qv_Mem_GetSize(buffer->GetData()), 1u);
    buffer->Release();
}

// Small service records: the circular container, page lists, guarded values, the record mask and the
// list visit that stops early.
namespace qv_services_records_test {

TEST(CircularContainer, OffsetsWrapWithinOneRoundAndFurtherOnesThrow) {
    QV::CircularContainer ring;
    // The ring has four slots. From index 0, -1 wraps to 3 and -3 wraps to 1.
    EXPECT_EQ(ring.IndexOf(ring.At(-1)), 3);
    EXPECT_EQ(ring.IndexOf(ring.At(3)), 3);
    EXPECT_EQ(ring.IndexOf(ring.At(-3)), 1);
    // 4 and -4 would land on the current slot again but are refused, so the accepted offsets run
    // from -3 to 3.
    for (int offset : {4, -4, 100}) {
        try {
            ring.At(offset);
            ADD_FAILURE() << offset << " did not throw";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "QV::CircularContainer: more than one round has not been allowed.");
        }
    }
    // The refused offsets left the index where it was. After one advance, -1 means slot 0, because
    // offsets count from the current slot.
    EXPECT_EQ(ring.GetIndex(), 0);
    EXPECT_EQ(ring.Advance(), 1);
    EXPECT_EQ(ring.IndexOf(ring.At(-1)), 0);
    ring.Advance();
    ring.Advance();
    EXPECT_EQ(ring.Advance(), 0);  // four advances come back
}

TEST(CircularContainer, SlotsGrowOnTheEngineHeapAndReleaseTheirStorage) {
    QV::CircularContainer ring;
    QV::CircularContainer::Slot& slot = ring.Current();
    // Element i holds i, i + 1 and i + 2, so the last one, i = 39, ends with 41.
    for (std::uint32_t i = 0; i < 40; ++i) slot.Push({{i, i + 1, i + 2}});
    ASSERT_EQ(slot.Count(), 40u);
    EXPECT_GE(slot.Capacity(), 40u);
    EXPECT_EQ(slot.Data()[39].words[2], 41u);
    EXPECT_GE(qv_Mem_GetSize(slot.Data()), 40 * sizeof(QV::CircularContainer::Element));
    // Release must reset the pointer, count and capacity together; a capacity left behind would
    // let a later push write through a null pointer.
    slot.Release();
    EXPECT_EQ(slot.Data(), nullptr);
    EXPECT_EQ(slot.Count(), 0u);
    EXPECT_EQ(slot.Capacity(), 0u);
}

// In the first case id 3 keeps 0.9 over the offered 0.5, 5 is not offered and stays at 0.1, and 7
// is new. In the third, 9 rises from 0.2 to 0.6 while 1 is untouched.
TEST(PageList, MergingKeepsIdsSortedAndTheHigherPriority) {
    struct Case {
        qvPageList start;
        std::vector<std::uint32_t> ids;
        float priority;
        qvPageList expected;
    } cases[] = {
        {{{3, 0.9f}, {5, 0.1f}}, {3, 7}, 0.5f, {{3, 0.9f}, {5, 0.1f}, {7, 0.5f}}},
        {{}, {2, 4}, 0.3f, {{2, 0.3f}, {4, 0.3f}}},
        {{{1, 0.2f}, {9, 0.2f}}, {0, 5, 9, 12}, 0.6f, {{0, 0.6f}, {1, 0.2f}, {5, 0.6f}, {9, 0.6f}, {12, 0.6f}}},
    };
    for (Case& c : cases) {
        qv_PageList_Merge(c.start, c.ids.data(), c.ids.size(), c.priority);
        // A wrong size ends the test here, before the loop could index past the end of the merged
        // list.
        ASSERT_EQ(c.start.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(c.start[i].id, c.expected[i].id) << i;
            EXPECT_EQ(c.start[i].priority, c.expected[i].priority) << i;
        }
    }
    qvPageList list = {{1, 0.5f}, {2, 0.9f}, {3, 0.5f}};
    qv_PageList_SortByPriority(list);
    EXPECT_EQ(list[0].id, 2u);
    EXPECT_EQ(list[1].id, 3u);  // equal priorities: higher id first
    EXPECT_EQ(list[2].id, 1u);
    qv_PageList_Clear(list);
    EXPECT_TRUE(list.empty());
}

// Each edge goes to the nearest multiple of the page size, after the region is scaled to its mip.
// In the third case 512 x 256 with pages of 128 gives 4 x 2 = 8 rectangles.
TEST(PageList, RegionsBecomePageRectanglesAtTheirMipLevel) {
    struct Case {
        qvPageSource source;
        int mip;
        std::size_t pages;
    } cases[] = {
        {{128, 0, 0, 250, 100}, 0, 2},  // x: 250 rounds up to 256; y: 100 rounds up to 128
        {{128, 0, 0, 190, 100}, 0, 1},  // 190 rounds down to 128
        {{128, 0, 0, 1024, 512}, 1, 8},  // halved: 512 x 256
        {{64, 70, 10, 200, 60}, 0, 2},   // x from 64 to 192, y from 0 to 64
    };
    for (const Case& c : cases) {
        // The rectangles stay in one shared list, so it is emptied first to count this case alone.
        qv_PageList_ClearRects();
        qv_PageList_AddRegion(c.source, c.mip);
        EXPECT_EQ(qv_PageList_GetRects().size(), c.pages) << c.source.x1 << " mip " << c.mip;
    }
    qv_PageList_ClearRects();
    qv_PageList_AddRegion({64, 70, 10, 200, 60}, 0);
    const qvPageRect& first = qv_PageList_GetRects()[0];
    EXPECT_EQ(first.x0, 64);
    EXPECT_EQ(first.y0, 0);
    EXPECT_EQ(first.x1, 128);
    EXPECT_EQ(first.y1, 64);
    // More pages than the list may ever hold: refused before anything is added.
    qv_PageList_ClearRects();
    try {
        // With a page size of 1 each unit is its own page, which asks for about 2^62 rectangles.
        qv_PageList_AddRegion({1, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF}, 0);
        ADD_FAILURE() << "no length error";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "vector<T> too long");
    }
    EXPECT_TRUE(qv_PageList_GetRects().empty());
    // The larger side decides: 512 x 256 needs two halvings to fit 128, 100 x 120 already fits,
    // and 256 x 1024 needs three to reach 32 x 128.
    EXPECT_EQ(qv_PageList_MipsAbove(512, 256, 128), 2);
    EXPECT_EQ(qv_PageList_MipsAbove(100, 120, 128), 0);
    EXPECT_EQ(qv_PageList_MipsAbove(256, 1024, 128), 3);
}

TEST(GuardedValue, TheValueSitsAfterTheLockAndGuardsLeadToIt) {
    qvRWLockedValue<std::int32_t> number(42);
    // The value is found from the lock's address, so its distance from the start of the object is
    // fixed and a change to the lock's size breaks this check.
    EXPECT_EQ(reinterpret_cast<char*>(&number.value) - reinterpret_cast<char*>(&number), 192);
    {
        // The inner block ends the read guard before the write guard asks for the same lock.
        qvRWSpinLockReadGuard read(number.lock);
        EXPECT_EQ(qv_RWLockedValue_Get<std::int32_t>(read), &number.value);
    }
    {
        qvRWSpinLockWriteGuard write(number.lock);
        *qv_RWLockedValue_Get<std::int32_t>(write) = 7;
    }
    EXPECT_EQ(number.value, 7);
    // A default guard holds no lock, so there is no value to lead to.
    EXPECT_EQ(qv_RWLockedValue_Get<std::int32_t>(qvRWSpinLockReadGuard{}), nullptr);

    qvRWLockedValue<qvEffectGuardedBlock> block;
    EXPECT_EQ(block.value.word0, 0u);
    EXPECT_EQ(block.value.word1, 0u);
    // The third word starts with its upper half all ones and its lower half zero.
    EXPECT_EQ(block.value.word2 >> 32, 0xFFFFFFFFu);
    EXPECT_EQ(block.value.word2 & 0xFFFFFFFFu, 0u);

    qvRWLockedValue<qvRawVector> vector;
    qv_RWLockedVector_Release(vector);  // no storage: nothing
    // Counted before the allocation, so an equal count at the end shows that the block was given
    // back.
    const std::uint64_t blocks = qv_Mem_BlocksInUse();
    vector.value.begin = qv_Mem_Alloc(64, QV_MEM_NO_POOL);
    vector.value.end = vector.value.capacity = static_cast<char*>(vector.value.begin) + 64;
    qv_RWLockedVector_Release(vector);
    EXPECT_EQ(vector.value.begin, nullptr);
    EXPECT_EQ(vector.value.end, nullptr);
    EXPECT_EQ(vector.value.capacity, nullptr);
    EXPECT_EQ(qv_Mem_BlocksInUse(), blocks);
}

TEST(RecordMask, ClearingABitWrapsTheBitNumber) {
    qv_RecordMask_Reset();
    qv_RecordMask_SetBit(1);
    qv_RecordMask_SetBit(4);
    EXPECT_EQ(qv_RecordMask_Get(), 0x12u);
    // 33 wraps to bit 1. The call returns the mask it applied, with only bit 1 clear, and not the
    // remaining bits, which are 0x10.
    EXPECT_EQ(qv_RecordMask_ClearBit(33), 0xFFFFFFFDu);
    EXPECT_EQ(qv_RecordMask_Get(), 0x10u);
    qv_RecordMask_Reset();
    EXPECT_EQ(qv_RecordMask_Get(), 0u);
}

// The element itself is the answer, and the opaque pointer leads to the caller's call counter.
int AnswerOf(int& element, void* calls) {
    ++*static_cast<int*>(calls);
    return element;
}

TEST(ListVisit, StopsAtTheFirstNonZeroAnswer) {
    struct Case {
        std::list<int> answers;
        int calls;
        // In the first case 7 ends the visit after two calls, so 9 is not reached. A result of 0
        // means either an empty list or no non-zero answer.
        int result;
    } cases[] = {{{0, 7, 9}, 2, 7}, {{0, 0, 0}, 3, 0}, {{}, 0, 0}};
    for (Case& c : cases) {
        int calls = 0;
        EXPECT_EQ(qv_List_VisitUntil(c.answers, &AnswerOf, &calls), c.result);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(ListVisit, CountWalksTheNextLinksToTheEnd) {
    struct Node {
        Node* next;
    };
    // Declared from last to first, because each node needs the address of the one after it.
    Node third{nullptr}, second{&third}, first{&second};
    EXPECT_EQ(qv_List_Count(&first), 3u);
    EXPECT_EQ(qv_List_Count(&third), 1u);
    // The cast gives the call a node type, which a bare nullptr lacks.
    EXPECT_EQ(qv_List_Count(static_cast<Node*>(nullptr)), 0u);
}

}  // namespace qv_services_records_test

// QV::PagedTable: every index below the size reads as a default record, only the pages reached are made,
// records keep their addresses, and a shrink forgets what lay past the new end.
namespace paged_table_test {

// The default is not zero, so a properly constructed record differs from zeroed memory.
struct Record {
    int value = 7;
};

TEST(PagedTable, RecordsAreMadeAPageAtATimeAndKeepTheirPlace) {
    QV::PagedTable<Record, 16> table;
    table.resize(128000);
    EXPECT_EQ(table.size(), 128000u);
    EXPECT_EQ(table.GetPageCount(), 0u) << "a sized table makes nothing yet";
    EXPECT_EQ(table[100000].value, 7);
    table[3].value = 1;
    Record* kept = &table[3];
    // Reading record 100000 made its page just as writing record 3 did, hence two.
    EXPECT_EQ(table.GetPageCount(), 2u);
    table.resize(260000);
    table[259999].value = 2;
    EXPECT_EQ(kept, &table[3]) << "growing moved a record";
    EXPECT_EQ(table[3].value, 1);
    EXPECT_EQ(table.GetPageCount(), 3u);
}

TEST(PagedTable, AShrinkForgetsTheRecordsPastTheEnd) {
    QV::PagedTable<Record, 16> table;
    table.resize(40);
    table[20].value = 1;
    table[35].value = 2;
    // The new end lies just past record 20, which survives, while 35 falls outside and must read
    // as the default 7 after growing back.
    table.resize(21);
    table.resize(40);
    EXPECT_EQ(table[20].value, 1);
    EXPECT_EQ(table[35].value, 7) << "a record past a shrink came back";
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.GetPageCount(), 0u);
}

}  // namespace paged_table_test
