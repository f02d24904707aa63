#include "engine/system/objects/qv_CallbackRegistry.h"

#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"

#include <cstring>

namespace {

struct Entry {
    qvNamedCallback callback;
    char* name;
    Entry* next;
};

constexpr int kEntriesPerBunch = 32;
constexpr int kBunches = 1;

// The registry's process-wide state: the list of named call-backs and the pool its entries come from
// (made with the first entry). Main thread only.
struct CallbackRegistryState {
    Entry* head = nullptr;
    int pool = 0;
};
CallbackRegistryState g_callbackRegistry;

}  // namespace

int qv_CallbackRegistry_Add(qvNamedCallback callback, const char* name) {
    if (!name) return QV_ERR_INVALID_PARAMETER;
    if (!g_callbackRegistry.pool) g_callbackRegistry.pool = qv_MemPool_Create(sizeof(Entry), kEntriesPerBunch, kBunches);
    if (!g_callbackRegistry.pool) return QV_ERR_OUT_OF_MEMORY;
    auto* entry = static_cast<Entry*>(qv_MemPool_Alloc(g_callbackRegistry.pool, 0));
    if (!entry) return QV_ERR_OUT_OF_MEMORY;
    const std::size_t length = std::strlen(name);
    char* copy = static_cast<char*>(qv_Mem_Alloc(length + 1, 0));
    if (!copy) {
        qv_MemPool_Free(g_callbackRegistry.pool, entry);
        return QV_ERR_OUT_OF_MEMORY;
    }
    std::memcpy(copy, name, length + 1);
    entry->callback = callback;
    entry->name = copy;
    entry->next = g_callbackRegistry.head;
    g_callbackRegistry.head = entry;
    return 0;
}

qvNamedCallback qv_CallbackRegistry_FindByName(const char* name) {
    if (!name || !name[0]) return nullptr;
    for (const Entry* e = g_callbackRegistry.head; e; e = e->next) {
        if (std::strcmp(e->name, name) == 0) return e->callback;
    }
    return nullptr;
}

const char* qv_CallbackRegistry_FindName(qvNamedCallback callback) {
    if (!callback) return nullptr;
    for (const Entry* e = g_callbackRegistry.head; e; e = e->next) {
        if (e->callback == callback) return e->name;
    }
    return nullptr;
}

int qv_CallbackRegistry_Clear() {
    // Each entry goes back to the pool before the pool goes, so no slot outlives it in any heap mode.
    for (Entry* e = g_callbackRegistry.head; e;) {
        Entry* next = e->next;
        qv_Mem_Free(e->name);
        qv_MemPool_Free(g_callbackRegistry.pool, e);
        e = next;
    }
    g_callbackRegistry.head = nullptr;
    if (g_callbackRegistry.pool) qv_MemPool_Destroy(g_callbackRegistry.pool);
    g_callbackRegistry.pool = 0;
    return 0;
}
