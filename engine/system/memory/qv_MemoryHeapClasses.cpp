// The heap's own size classes: where heap blocks of up to 32 KB (header included) come from while the
// allocate call-back is the C library's and the alignment is the default 16.
//
// Each class has a shared depot and, per thread, a cache (a stack of free blocks linked through their
// headers). A thread allocates and frees from its cache without any lock; an empty cache takes a batch
// from the depot, a cache grown past two batches gives one batch back, and a thread that ends gives
// everything back, in address order. The depot holds full batches (linked through the second header word of their first
// block), loose blocks, and the 64 KB span that new blocks are carved from. Depot memory is never
// returned to the C library: it is reused by whichever thread needs that class next. (Blocks of up to
// 32 KB are kept here rather than in the C library's heap because a heap top made of freed medium
// blocks is given back to the system and faulted in again, batch after batch.)
//
//   class raw sizes: 32, 48, ... 256 in 16-byte steps, then four per doubling up to 32768
//   batch: 16 KB worth of blocks, between 2 and 128 blocks
//   span: 64 KB, or 8 blocks of the class when that is more
//
// Cost: an allocation or free from the cache is a thread-local pop or push; one in a batch takes the
// depot's lock for a few instructions. The header and the statistics are exactly those of any heap
// block; the class is found again from the size in the header.
#include <array>
#include <cstdlib>
#include <new>

#include "engine/system/memory/qv_MemoryInternal.h"

#include "engine/system/locks/qv_Mutex.h"

namespace QV::memory_internal {
namespace {

constexpr std::array<std::uint32_t, kHeapClassCount> kClassRaw = {
    32,   48,   64,   80,   96,    112,   128,   144,   160,   176,   192,   208,   224,   240,   256,
    320,  384,  448,  512,  640,   768,   896,   1024,  1280,  1536,  1792,  2048,  2560,  3072,  3584,
    4096, 5120, 6144, 7168, 8192, 10240, 12288, 14336, 16384, 20480, 24576, 28672, 32768};
static_assert(kClassRaw[kHeapClassCount - 1] == kHeapClassMaxRaw);

// The class of a raw size, indexed by (raw + 15) / 16.
constexpr std::array<std::uint8_t, kHeapClassMaxRaw / 16 + 1> MakeClassTable() {
    std::array<std::uint8_t, kHeapClassMaxRaw / 16 + 1> table{};
    int c = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        while (kClassRaw[static_cast<std::size_t>(c)] < i * 16) ++c;
        table[i] = static_cast<std::uint8_t>(c);
    }
    return table;
}
constexpr auto kClassOfUnits = MakeClassTable();

constexpr std::array<std::uint32_t, kHeapClassCount> MakeBatchTable() {
    std::array<std::uint32_t, kHeapClassCount> batch{};
    for (int c = 0; c < kHeapClassCount; ++c) {
        const std::uint32_t n = 16384u / kClassRaw[static_cast<std::size_t>(c)];
        batch[static_cast<std::size_t>(c)] = n < 2 ? 2 : (n > 128 ? 128 : n);
    }
    return batch;
}
constexpr auto kBatch = MakeBatchTable();

inline std::size_t SpanBytes(std::size_t raw) { return raw * 8 > 64 * 1024 ? raw * 8 : 64 * 1024; }

inline int ClassOf(std::size_t size) { return kClassOfUnits[(size + QV_MEM_HEADER_SIZE + 15) >> 4]; }

inline unsigned char* NextOf(const unsigned char* header) {
    return reinterpret_cast<unsigned char*>(LoadWord(header));
}
inline void SetNext(unsigned char* header, const unsigned char* next) {
    StoreWord(header, reinterpret_cast<std::uintptr_t>(next));
}

// Takes up to `want` blocks (at least one) as a chain; null when no memory can be had. Depot lock held.
unsigned char* TakeLocked(Depot& depot, int c, std::uint32_t want, std::uint32_t* got) {
    const std::uint32_t batch = kBatch[static_cast<std::size_t>(c)];
    if (depot.batches && want >= batch) {
        unsigned char* chain = depot.batches;
        depot.batches = reinterpret_cast<unsigned char*>(LoadWord(chain + 8));
        *got = batch;
        return chain;
    }
    if (depot.loose) {
        unsigned char* chain = depot.loose;
        unsigned char* tail = chain;
        std::uint32_t n = 1;
        while (n < want && NextOf(tail)) {
            tail = NextOf(tail);
            ++n;
        }
        depot.loose = NextOf(tail);
        SetNext(tail, nullptr);
        *got = n;
        return chain;
    }
    const std::size_t raw = kClassRaw[static_cast<std::size_t>(c)];
    if (static_cast<std::size_t>(depot.carveEnd - depot.carve) < raw) {
        const std::size_t span_bytes = SpanBytes(raw);
        auto* span = static_cast<unsigned char*>(std::malloc(span_bytes));
        if (!span) return nullptr;
        depot.carve = span;
        depot.carveEnd = span + span_bytes;
    }
    std::size_t fit = static_cast<std::size_t>(depot.carveEnd - depot.carve) / raw;
    if (fit > want) fit = want;
    unsigned char* chain = depot.carve;
    for (std::size_t i = 0; i < fit; ++i) {
        unsigned char* block = depot.carve + i * raw;
        SetNext(block, i + 1 < fit ? block + raw : nullptr);
    }
    depot.carve += fit * raw;
    *got = static_cast<std::uint32_t>(fit);
    return chain;
}

// Hands the first batch of a cache back to the depot as one full batch.
void GiveBatch(HeapClassCache& cache, int c) {
    const std::uint32_t batch = kBatch[static_cast<std::size_t>(c)];
    unsigned char* chain = cache.head;
    unsigned char* tail = chain;
    for (std::uint32_t i = 1; i < batch; ++i) {
        QV_ASSERT_MSG(tail, "a cache's count matches the blocks on its list");
        tail = NextOf(tail);
    }
    QV_ASSERT_MSG(tail, "a cache's count matches the blocks on its list");
    cache.head = NextOf(tail);
    cache.count -= batch;
    SetNext(tail, nullptr);
    Depot& depot = qv_Memory_State().depots[c];
    qvLockGuard guard(depot.lock);
    StoreWord(chain + 8, reinterpret_cast<std::uintptr_t>(depot.batches));
    depot.batches = chain;
}

// Adds a chain ending in `tail` to the depot's loose blocks.
void GiveLoose(int c, unsigned char* chain, unsigned char* tail) {
    Depot& depot = qv_Memory_State().depots[c];
    qvLockGuard guard(depot.lock);
    SetNext(tail, depot.loose);
    depot.loose = chain;
}

}  // namespace

unsigned char* HeapClassAlloc(std::size_t size) {
    MemoryState& memory = qv_Memory_State();
    const int c = ClassOf(size);
    unsigned char* header;
    if (ThreadRecord* t = Self()) [[likely]] {
        HeapClassCache& cache = t->heap[c];
        if (!cache.head) [[unlikely]] {
            Depot& depot = memory.depots[c];
            std::uint32_t got = 0;
            qvLockGuard guard(depot.lock);
            cache.head = TakeLocked(depot, c, kBatch[static_cast<std::size_t>(c)], &got);
            if (!cache.head) return nullptr;
            cache.count = got;
        }
        QV_ASSERT_MSG(cache.count > 0, "a cache's count matches the blocks on its list");
        header = cache.head;
        cache.head = NextOf(header);
        // The next allocation reads that block's link: start fetching it while the caller fills this one.
        __builtin_prefetch(cache.head, 1);
        --cache.count;
    } else {
        Depot& depot = memory.depots[c];
        std::uint32_t got = 0;
        qvLockGuard guard(depot.lock);
        header = TakeLocked(depot, c, 1, &got);
        if (!header) return nullptr;
    }
    StoreWord(header, HeapWord0(0, size) | kHeapClassMark);
    StoreWord(header + 8, 0);
    unsigned char* block = header + QV_MEM_HEADER_SIZE;
    QV_MEM_UNPOISON(block, size);
    QV_MEM_POISON(block + size, kClassRaw[static_cast<std::size_t>(c)] - QV_MEM_HEADER_SIZE - size);
    return block;
}

void HeapClassFree(unsigned char* block, std::size_t size) {
    const int c = ClassOf(size);
    unsigned char* header = block - QV_MEM_HEADER_SIZE;
    QV_MEM_POISON(block, kClassRaw[static_cast<std::size_t>(c)] - QV_MEM_HEADER_SIZE);
    if (ThreadRecord* t = Self()) [[likely]] {
        HeapClassCache& cache = t->heap[c];
        SetNext(header, cache.head);
        cache.head = header;
        if (++cache.count > 2 * kBatch[static_cast<std::size_t>(c)]) [[unlikely]]
            GiveBatch(cache, c);
        return;
    }
    SetNext(header, nullptr);
    GiveLoose(c, header, header);
}

unsigned char* HeapClassAllocCached(std::size_t size) {
    ThreadRecord& t = t_record;
    if (t.state != 1) return nullptr;
    const int c = ClassOf(size);
    HeapClassCache& cache = t.heap[c];
    unsigned char* header = cache.head;
    if (!header) return nullptr;
    QV_ASSERT_MSG(cache.count > 0, "a cache's count matches the blocks on its list");
    cache.head = NextOf(header);
    __builtin_prefetch(cache.head, 1);
    --cache.count;
    StoreWord(header, HeapWord0(0, size) | kHeapClassMark);
    StoreWord(header + 8, 0);
    unsigned char* block = header + QV_MEM_HEADER_SIZE;
    QV_MEM_UNPOISON(block, size);
    QV_MEM_POISON(block + size, kClassRaw[static_cast<std::size_t>(c)] - QV_MEM_HEADER_SIZE - size);
    CountHeapAllocUnlimited(t, static_cast<std::int64_t>(size + QV_MEM_HEADER_SIZE));
    return block;
}

bool HeapClassFreeCached(unsigned char* block, std::uint64_t word0) {
    ThreadRecord& t = t_record;
    if (t.state != 1) return false;
    const std::size_t size = HeapSize(word0);
    const int c = ClassOf(size);
    HeapClassCache& cache = t.heap[c];
    if (cache.count + 1 > 2 * kBatch[static_cast<std::size_t>(c)]) return false;  // a batch goes back first
    unsigned char* header = block - QV_MEM_HEADER_SIZE;
    CountHeapFreeUnlimited(t, static_cast<std::int64_t>(size + QV_MEM_HEADER_SIZE));
    QV_MEM_POISON(block, kClassRaw[static_cast<std::size_t>(c)] - QV_MEM_HEADER_SIZE);
    SetNext(header, cache.head);
    cache.head = header;
    ++cache.count;
    return true;
}

void ReleaseHeapCaches(ThreadRecord& record) {
    for (int c = 0; c < kHeapClassCount; ++c) {
        HeapClassCache& cache = record.heap[c];
        if (!cache.head) continue;
        unsigned char* tail = nullptr;
        unsigned char* chain = SortFreeChain(cache.head, &tail);
        GiveLoose(c, chain, tail);
        cache.head = nullptr;
        cache.count = 0;
    }
}

void HeapClassesAfterForkInChild() {
    for (Depot& depot : qv_Memory_State().depots) {
        if (depot.lock.TryLock()) {
            depot.lock.Unlock();
            continue;
        }
        new (&depot.lock) qvMutex();
        depot.batches = depot.loose = depot.carve = depot.carveEnd = nullptr;
    }
}

}  // namespace QV::memory_internal
