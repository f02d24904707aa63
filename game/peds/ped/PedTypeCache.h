// PedTypeCache: the ped manager's type definitions, in reading order, and its runtime ped types by
// upper-case name. A name is built once, from the definition of that name (case ignored) with the highest
// "Version" (the first read wins a tie); a name that fails is kept as null and never built again.
//
// Ownership: the cache owns its definitions and its types; a type borrows its definition.
//
// Threads: the thread that loads the ped types and spawns the peds.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/pedtypes/CPedTypeDefinition.h"

class CPedManager;
class CPedType;

struct PedTypeCache {
    explicit PedTypeCache(CPedManager& owner) : manager(owner) {}
    ~PedTypeCache();
    PedTypeCache(const PedTypeCache&) = delete;
    PedTypeCache& operator=(const PedTypeCache&) = delete;

    CPedManager& manager;
    std::vector<std::unique_ptr<CPedTypeDefinition>> definitions;
    std::size_t nextIndex = 0;  // the definition CreateNextType tries first
    std::unordered_map<std::string, CPedType*> types;  // upper-case name -> owned type, null for a failed name
};

// Appends a definition (owned) to the reading order; returns it.
CPedTypeDefinition* PedTypeCache_AddDefinition(PedTypeCache& cache, std::unique_ptr<CPedTypeDefinition> definition);
// The first definition of that name (case ignored), or null.
CPedTypeDefinition* PedTypeCache_FindDefinition(PedTypeCache& cache, const std::string& name);
// The cached type of the name (case ignored), built on a miss; the result, null included, is cached.
CPedType* PedTypeCache_Get(PedTypeCache& cache, const std::string& name);
// The cached entry of the name (case ignored) without building: false when there is none.
bool PedTypeCache_Find(const PedTypeCache& cache, const std::string& name, CPedType*& out);
// A new entry (owned); an existing entry of that name is kept and type is deleted.
void PedTypeCache_Insert(PedTypeCache& cache, const std::string& name, CPedType* type);
// Deletes the entry's type and erases the entry.
void PedTypeCache_Remove(PedTypeCache& cache, const std::string& name);
// Deletes every type that no ped was created from, and its entry.
void PedTypeCache_PurgeIdle(PedTypeCache& cache);
// The type of the next definition in a cycle through the definitions, skipping driver categories ("DRIVER");
// null after a whole cycle of drivers, or without definitions.
CPedType* PedTypeCache_CreateNextType(PedTypeCache& cache);
// Builds the type of the name from its highest "Version" definition, logging the build's report (see
// the definition's Report) when there is one; enters it on success. Null when no definition has the name
// or the type does not validate.
CPedType* PedTypeCache_CreateType(PedTypeCache& cache, const std::string& name);
// Deletes every definition (the types must be gone first).
void PedTypeCache_ClearDefinitions(PedTypeCache& cache);
