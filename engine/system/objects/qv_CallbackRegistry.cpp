/*
 * Keeps a linked list in the shared objects state, each entry pairing a callback with its own copy
 * of a name. Adding pushes at the head without looking for duplicates, and both lookups walk from
 * the head, so a later entry hides an earlier one with the same name or callback. Clearing returns
 * the state to its starting point, and the next registration makes a new pool.
 */
#include "engine/system/objects/qv_CallbackRegistry.h"

#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/objects/qv_ObjectsState.h"

#include <cstring>

namespace {

constexpr int kEntriesPerBunch = 32;
constexpr int kBunches = 1;

}  // namespace

int qv_CallbackRegistry_Add(qvNamedCallback callback, const char* name) {
    qvCallbackRegistryState& registry = qv_Objects_State().callbacks;
    if (!name) return QV_ERR_INVALID_PARAMETER;
    // A pool made here is kept even when a later step fails, and the next call reuses it.
    if (!registry.pool) registry.pool = qv_MemPool_Create(sizeof(qvNamedCallbackEntry), kEntriesPerBunch, kBunches);
    if (!registry.pool) return QV_ERR_OUT_OF_MEMORY;
    auto* entry = static_cast<qvNamedCallbackEntry*>(qv_MemPool_Alloc(registry.pool, 0));
    if (!entry) return QV_ERR_OUT_OF_MEMORY;
    const std::size_t length = std::strlen(name);
    char* copy = static_cast<char*>(qv_Mem_Alloc(length + 1, 0));
    if (!copy) {
        // The entry is not linked yet, so handing its slot back is all the undoing needed.
        qv_MemPool_Free(registry.pool, entry);
        return QV_ERR_OUT_OF_MEMORY;
    }
    std::memcpy(copy, name, length + 1);
    entry->callback = callback;
    entry->name = copy;
    entry->next = registry.head;
    registry.head = entry;
    return 0;
}

qvNamedCallback qv_CallbackRegistry_FindByName(const char* name) {
    if (!name || !name[0]) return nullptr;
    for (const qvNamedCallbackEntry* e = qv_Objects_State().callbacks.head; e; e = e->next) {
        if (std::strcmp(e->name, name) == 0) return e->callback;
    }
    return nullptr;
}

// The result points at the registry's own copy, so it is valid only until
// qv_CallbackRegistry_Clear frees it.
const char* qv_CallbackRegistry_FindName(qvNamedCallback callback) {
    if (!callback) return nullptr;
    for (const qvNamedCallbackEntry* e = qv_Objects_State().callbacks.head; e; e = e->next) {
        if (e->callback == callback) return e->name;
    }
    return nullptr;
}

int qv_CallbackRegistry_Clear() {
    qvCallbackRegistryState& registry = qv_Objects_State().callbacks;
    // Each entry goes back to the pool before the pool goes, so no slot outlives it in any heap mode.
    for (qvNamedCallbackEntry* e = registry.head; e;) {
        // Read before the entry is freed, since its slot may not be touched afterwards.
        qvNamedCallbackEntry* next = e->next;
        qv_Mem_Free(e->name);
        qv_MemPool_Free(registry.pool, e);
        e = next;
    }
    registry.head = nullptr;
    if (registry.pool) qv_MemPool_Destroy(registry.pool);
    registry.pool = 0;
    return 0;
}
