/*
 * Keeps one process-wide table from class name to entry, with each entry holding its class's
 * current object. Registration and look-up work under the registry's lock, while the current
 * object is atomic, so it can be read through an entry after the lock is released. The table owns
 * the entries by pointer, so an address handed out survives later insertions and ends only with a
 * reset.
 */
#include "game/tuning/PropertyClassRegistry.h"

#include "engine/system/diag/qv_Assert.h"

#include <new>

void PropertyClassRegistry::Reset() {
    QV_ASSERT_MSG(live_objects.load() == 0, "tuning parameters reset while a parameter object lives");
    {
        // The two locks are taken one after the other, never nested, so this adds no lock order
        // between them.
        qvLockGuard<qvMutex> guard(lock);
        entries.clear();
    }
    {
        qvLockGuard<qvMutex> guard(cells.lock);
        QV_ASSERT_MSG(cells.live.empty(), "tuning parameters reset while a script holds a parameter object");
        cells.live.clear();
    }
    race_game_parameters.store(nullptr);
}

PropertyClassRegistry& PropertyClassRegistry_Record() {
    // Never destroyed: the engine's Lua states hold parameter cells until the engine shuts down, and
    // after that the engine heap no longer takes blocks back, so a destructor at exit would hand the
    // entries to a heap that ignores them (and the leak checker would see them cut loose).
    alignas(PropertyClassRegistry) static unsigned char storage[sizeof(PropertyClassRegistry)];
    static PropertyClassRegistry* const record = new (storage) PropertyClassRegistry();
    return *record;
}

void PropertyClassRegistry_Reset() { PropertyClassRegistry_Record().Reset(); }

PropertyClassEntry* PropertyClassRegistry_Find(const char* name) {
    if (!name) return nullptr;
    PropertyClassRegistry& registry = PropertyClassRegistry_Record();
    qvLockGuard<qvMutex> guard(registry.lock);
    const auto found = registry.entries.find(std::string_view(name));
    return found == registry.entries.end() ? nullptr : found->second.get();
}

CParameterObject* PropertyClassRegistry_CurrentObject(const char* name) {
    const PropertyClassEntry* entry = PropertyClassRegistry_Find(name);
    // The acquire pairs with the release store at registration: a thread that sees the pointer
    // also sees what was written to the object before it was registered.
    return entry ? entry->object.load(std::memory_order_acquire) : nullptr;
}

PropertyClassEntry* PropertyClassRegistry_RegisterLocked(const char* name, CParameterObject* object, bool run_script,
                                                     const char* script_folder, bool* created) {
    QV_ASSERT_MSG(created, "PropertyClassRegistry_RegisterLocked needs its created");
    QV_ASSERT(name);
    // Indexing inserts an empty slot for an unknown name, so a null slot means a new class.
    auto& slot = PropertyClassRegistry_Record().entries[name];
    *created = !slot;
    if (!slot) {
        slot = std::make_unique<PropertyClassEntry>();
        slot->run_script = run_script;
        // The folder is kept as the caller's pointer, so its text must outlive the entry; the name
        // is copied.
        slot->script_folder = script_folder;
        slot->name = name;
    }
    slot->object.store(object, std::memory_order_release);
    return slot.get();
}

bool PropertyClassRegistry_Register(const char* name, CParameterObject* object, bool run_script,
                                    const char* script_folder) {
    qvLockGuard<qvMutex> guard(PropertyClassRegistry_Record().lock);
    bool created = false;
    PropertyClassRegistry_RegisterLocked(name, object, run_script, script_folder, &created);
    return created;
}
