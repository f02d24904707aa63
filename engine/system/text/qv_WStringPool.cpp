/*
 * Keeps std::u16string objects in fixed-size pool slots, found through pool indexes in the shared
 * system text state. Every creator goes through one helper that takes a slot and constructs the
 * string there, and deletion reverses those two steps. Init must have run before a creator can
 * return anything but null; init and shutdown exclude each other through the record's lock, while
 * creators read the index without it.
 */
#include "engine/system/text/qv_WStringPool.h"

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/text/qv_SystemTextState.h"
#include "engine/system/text/qv_StringConvert.h"

#include <atomic>
#include <new>
#include <utility>

namespace {

template <class... Args>
std::u16string* NewInSlot(Args&&... args) {
    // Acquire pairs with the release store in qv_WString_PoolInit, so a nonzero index implies the
    // pool is fully created.
    const int pool = qv_SystemText_State().wstringPools.stringPool.load(std::memory_order_acquire);
    if (!pool) return nullptr;
    void* slot = qv_MemPool_Alloc(pool, 0);
    if (!slot) return nullptr;
    try {
        return new (slot) std::u16string(std::forward<Args>(args)...);
    } catch (...) {
        // Copying characters can throw after the slot is taken; the slot goes back before the
        // exception continues.
        qv_MemPool_Free(pool, slot);
        throw;
    }
}

}  // namespace

int qv_WString_PoolInit() {
    qvWStringPoolState& pools = qv_SystemText_State().wstringPools;
    qvLockGuard lock(pools.initLock);
    if (pools.stringPool.load(std::memory_order_relaxed)) return 0;
    const int strings =
        qv_MemPool_Create(sizeof(std::u16string), QV_WSTRING_POOL_SLOTS_PER_BUNCH, QV_WSTRING_POOL_BUNCHES);
    if (!strings) return qv_Mem_GetError();
    const int words = qv_MemPool_Create(sizeof(uint32_t), 16, 1);
    if (!words) {
        // The error is read before the destroy call, so that call cannot replace it.
        const int error = qv_Mem_GetError();
        qv_MemPool_Destroy(strings);
        return error;
    }
    pools.wordPool.store(words, std::memory_order_relaxed);
    // Stored last, since this index is what marks both pools as existing.
    pools.stringPool.store(strings, std::memory_order_release);
    return 0;
}

void qv_WString_PoolShutdown() {
    qvWStringPoolState& pools = qv_SystemText_State().wstringPools;
    qvLockGuard lock(pools.initLock);
    if (const int strings = pools.stringPool.exchange(0, std::memory_order_acq_rel)) qv_MemPool_Destroy(strings);
    if (const int words = pools.wordPool.exchange(0, std::memory_order_relaxed)) qv_MemPool_Destroy(words);
}

void qv_WString_ResetState() {
    // Shutdown comes first, while the record still holds the indexes needed to destroy the pools.
    qv_WString_PoolShutdown();
    qv_ProcessState_Reset(qv_SystemText_State().wstringPools);
}

int qv_WString_PoolIndex() { return qv_SystemText_State().wstringPools.stringPool.load(std::memory_order_acquire); }

size_t qv_WString_PoolCompact() {
    const int pool = qv_SystemText_State().wstringPools.stringPool.load(std::memory_order_acquire);
    return pool ? qv_MemPool_Compact(pool) : 0;
}

std::u16string* qv_WString_New(const char16_t* text) { return text ? NewInSlot(text) : NewInSlot(); }

std::u16string* qv_WString_NewFromCStr(const char* text) {
    std::u16string* s = NewInSlot();
    if (s) qv_CStrToWString(*s, text);
    return s;
}

std::u16string* qv_WString_NewFromBuffer(const char16_t* units, uint32_t count) {
    // Null units give an empty string whatever the count.
    return units ? NewInSlot(units, static_cast<size_t>(count)) : NewInSlot();
}

std::u16string* qv_WString_NewCopy(const std::u16string& text) { return NewInSlot(text); }

std::u16string* qv_WString_NewEmpty() { return NewInSlot(); }

std::u16string* qv_WString_NewReserved(uint32_t n) {
    std::u16string* s = NewInSlot();
    if (s) s->reserve(n);
    return s;
}

std::u16string* qv_WString_Substring(const std::u16string& text, uint32_t first, uint32_t end) {
    const size_t f = first < text.size() ? first : text.size();
    const size_t e = end < text.size() ? end : text.size();
    // Clamping f avoids the constructor's out_of_range exception, and the comparison keeps e - f
    // from wrapping. For "hello", 3 to 9 gives "lo"; 4 to 2 gives an empty string.
    return NewInSlot(text, f, e > f ? e - f : 0);
}

void qv_WString_Delete(std::u16string* text) {
    if (!text) return;
    const int pool = qv_SystemText_State().wstringPools.stringPool.load(std::memory_order_acquire);
    using String = std::u16string;
    // The destructor releases the character buffer, so it must run before the slot is handed back.
    text->~String();
    if (pool) qv_MemPool_Free(pool, text);
}
