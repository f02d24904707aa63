#include "game/peds/ped/PedTypeCache.h"

#include <cctype>
#include <strings.h>

#include "engine/system/diag/qv_Log.h"
#include "game/peds/ped/CPedType.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedTypeReport.h"

namespace {

// A category that marks a definition as a driver of vehicles, never spawned as a walking ped.
constexpr const char* kDriverCategory = "DRIVER";

std::string CacheKey(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool IsDriverDefinition(const CPedTypeDefinition& definition) {
    for (std::size_t i = 0; i < definition.Category.Size(); ++i)
        if (strcasecmp(definition.Category[i].Group.c_str(), kDriverCategory) == 0) return true;
    return false;
}

// Sets the current report for the life of a build, and clears it at the end.
class ReportBracket {
public:
    explicit ReportBracket(std::string* target) { PedType_SetReportTarget(target); }
    ~ReportBracket() { PedType_SetReportTarget(nullptr); }
    ReportBracket(const ReportBracket&) = delete;
    ReportBracket& operator=(const ReportBracket&) = delete;
};

}  // namespace

PedTypeCache::~PedTypeCache() {
    for (auto& [name, type] : types) delete type;
    types.clear();
    PedTypeCache_ClearDefinitions(*this);
}

CPedTypeDefinition* PedTypeCache_AddDefinition(PedTypeCache& cache, std::unique_ptr<CPedTypeDefinition> definition) {
    if (!definition) return nullptr;
    cache.definitions.push_back(std::move(definition));
    return cache.definitions.back().get();
}

CPedTypeDefinition* PedTypeCache_FindDefinition(PedTypeCache& cache, const std::string& name) {
    for (const auto& definition : cache.definitions)
        if (strcasecmp(definition->Name.c_str(), name.c_str()) == 0) return definition.get();
    return nullptr;
}

CPedType* PedTypeCache_Get(PedTypeCache& cache, const std::string& name) {
    const std::string key = CacheKey(name);
    if (const auto found = cache.types.find(key); found != cache.types.end()) return found->second;
    CPedType* type = PedTypeCache_CreateType(cache, key);
    // A failed build is remembered as null so that the name is not built again; a success is entered by
    // the build under the type's own name, which is this key.
    cache.types.emplace(key, nullptr);
    return type;
}

bool PedTypeCache_Find(const PedTypeCache& cache, const std::string& name, CPedType*& out) {
    const auto found = cache.types.find(CacheKey(name));
    if (found == cache.types.end()) return false;
    out = found->second;
    return true;
}

void PedTypeCache_Insert(PedTypeCache& cache, const std::string& name, CPedType* type) {
    if (!cache.types.emplace(CacheKey(name), type).second) delete type;
}

void PedTypeCache_Remove(PedTypeCache& cache, const std::string& name) {
    const auto found = cache.types.find(CacheKey(name));
    if (found == cache.types.end()) return;
    delete found->second;
    cache.types.erase(found);
}

void PedTypeCache_PurgeIdle(PedTypeCache& cache) {
    for (auto at = cache.types.begin(); at != cache.types.end();) {
        if (at->second && !at->second->IsInUse()) {
            delete at->second;
            at = cache.types.erase(at);
        } else {
            ++at;
        }
    }
}

CPedType* PedTypeCache_CreateNextType(PedTypeCache& cache) {
    const std::size_t count = cache.definitions.size();
    // One cycle at most: a cache of drivers only would otherwise go round for ever.
    for (std::size_t tried = 0; tried < count; ++tried) {
        const std::size_t index = cache.nextIndex % count;
        cache.nextIndex = (index + 1) % count;
        const CPedTypeDefinition& definition = *cache.definitions[index];
        if (IsDriverDefinition(definition)) continue;
        CPedType* type = PedTypeCache_Get(cache, definition.Name);
        if (type) qv_Log(">>>> CreateNextType %s", definition.Name.c_str());
        return type;
    }
    return nullptr;
}

CPedType* PedTypeCache_CreateType(PedTypeCache& cache, const std::string& name) {
    CPedTypeDefinition* chosen = nullptr;
    for (const auto& definition : cache.definitions) {
        if (strcasecmp(definition->Name.c_str(), name.c_str()) != 0) continue;
        if (!chosen || definition->Version > chosen->Version) chosen = definition.get();
    }
    if (!chosen) return nullptr;
    ReportBracket report(&chosen->Report);
    auto* type = new CPedType(cache.manager);
    type->SetDefinition(*chosen);  // a failure shows in the validation
    const bool created = type->Validate();
    if (!chosen->Report.empty()) {
        qv_Log(created ? "\nPed Type %s created\r\n" : "\nPed Type %s has not been created\r\n", chosen->Name.c_str());
        qv_Log("%s", chosen->Report.c_str());
        qv_Log("######################################################\n\n");
    }
    if (!created) {
        delete type;
        return nullptr;
    }
    chosen->Report.clear();
    const std::string key = type->GetName();
    if (CPedType*& entry = cache.types[key]; !entry) {
        entry = type;
    } else if (entry != type) {
        // A type of that name is cached already: it stays, and the new one is not kept.
        delete type;
        return entry;
    }
    return type;
}

void PedTypeCache_ClearDefinitions(PedTypeCache& cache) {
    cache.definitions.clear();
    cache.nextIndex = 0;
}
