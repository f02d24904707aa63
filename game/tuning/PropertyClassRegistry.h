// The property class registry: every parameter class of the game, by name, with its current object and
// the descriptors of its properties.
//
// An entry is made by the first construction of an object of its class and stays until the registry is
// reset; later constructions only make their object the class's current object. Other code reaches the
// single objects of the game (the game and recovery parameters, the replay configuration, ...) through
// the entry's object, which is null before the first construction and again once that object has been
// destroyed (its destructor clears the entry when the entry still names it).
//
// Process-wide state: one record, never destroyed, reset by the game's start-up (PropertyClassRegistry_Reset
// requires that no parameter object lives, and the engine's Lua states hold parameter cells until the
// engine itself shuts down, so shut-down leaves the record as it is). The record holds the entries and the set of live cells, each
// behind its own lock. Lock order: a Lua state's lock first, then the registry's lock; nothing takes a Lua
// lock while it holds the registry's.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/system/locks/qv_Mutex.h"
#include "game/tuning/PropertyRow.h"

class CParameterObject;
class ParameterCell;

struct PropertyClassEntry {
    bool run_script = false;  // the class's parameter script runs at every exposure
    // The object most recently registered under this name (null before, and after it was destroyed).
    std::atomic<CParameterObject*> object{nullptr};
    // Appended while not exposed (under the registry's lock); never changes once exposed, when the Lua
    // methods address its elements.
    std::vector<PropertyDescriptor> descriptors;
    bool exposed = false;              // guarded by the registry's lock
    const char* script_folder = nullptr;  // where the parameter script lies (null: the class name is the path)
    std::string name;
};

// The registry's process-wide record.
struct PropertyClassRegistry {
    PropertyClassRegistry() = default;
    PropertyClassRegistry(const PropertyClassRegistry&) = delete;
    PropertyClassRegistry& operator=(const PropertyClassRegistry&) = delete;

    // Back to the state of a new process. No parameter object may live (asserted).
    void Reset();

    // Looked up by a class name as it stands (the single objects' accessors ask on every call, many times a
    // step): the hash and the comparison take the characters as they are, so a look-up makes no string.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    qvMutex lock;
    std::unordered_map<std::string, std::unique_ptr<PropertyClassEntry>, NameHash, std::equal_to<>> entries
        QV_GUARDED_BY(lock);

    struct Cells {
        qvMutex lock;
        std::unordered_set<const ParameterCell*> live QV_GUARDED_BY(lock);
    } cells;

    // Parameter objects alive (constructed and not yet destroyed).
    std::atomic<int> live_objects{0};
    // The game parameters object of the race being played, published by the race at its set-up (null
    // outside a race); the current game parameters accessor answers it first.
    std::atomic<CParameterObject*> race_game_parameters{nullptr};
};

PropertyClassRegistry& PropertyClassRegistry_Record();
// Start-up and shut-down of the game's tuning parameters: both reset the record.
void PropertyClassRegistry_Reset();

// The entry of the class name (exact, case-sensitive), or null.
PropertyClassEntry* PropertyClassRegistry_Find(const char* name);
// The current object of the class name (see PropertyClassEntry::object), or null.
CParameterObject* PropertyClassRegistry_CurrentObject(const char* name);
// When the name exists: makes object its current object and returns false, leaving the rest as it was.
// Otherwise: inserts a new, unexposed entry with the object, the run-script flag and the script folder,
// and returns true.
bool PropertyClassRegistry_Register(const char* name, CParameterObject* object, bool run_script,
                                    const char* script_folder);
// The same for a caller that holds the registry's lock: the entry, and whether it was made now.
PropertyClassEntry* PropertyClassRegistry_RegisterLocked(const char* name, CParameterObject* object, bool run_script,
                                                     const char* script_folder, bool* created)
    QV_REQUIRES(PropertyClassRegistry_Record().lock);
