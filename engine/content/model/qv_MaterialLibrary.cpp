// The material library's set and its name look-ups.
#include "engine/content/model/qv_MaterialLibrary.h"

#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_ContentModelState.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/locks/qv_Mutex.h"

#include <atomic>
#include <cstring>
#include <set>
#include <strings.h>

namespace {

// The query is worked out once per search and then read for each listed material. It borrows the
// caller's text, so the name must stay valid until the walk ends. The hash stays 0 for a short
// name, where Matches does not read it.
struct NameQuery {
    const char* name;
    bool shortName;
    std::uint32_t hash;
};

bool Matches(QV::Material* material, const NameQuery& query) {
    if (query.shortName) return strcasecmp(material->GetShortName().c_str(), query.name) == 0;
    // The hash is compared first so that the text comparison runs just for likely hits. The text
    // still decides, because two different names can share a hash.
    return material->GetNameHash() == query.hash && strcasecmp(material->GetName().c_str(), query.name) == 0;
}

NameQuery MakeQuery(const char* name) {
    // The backslash alone decides the kind: "wood" is compared with short names, "props\wood" with
    // full names. "props/wood" has no backslash, so it too is compared with short names.
    NameQuery query{name, std::strchr(name, '\\') == nullptr, 0};
    if (!query.shortName) query.hash = qv_HashNameNoCase(name);
    return query;
}

}  // namespace

void qv_MaterialLibrary_SetDyingHook(qvMaterialDyingHook hook) {
    qv_Content_ModelState().materials.dyingHook.store(hook);
}

qvMaterialDyingHook qv_MaterialLibrary_GetDyingHook() { return qv_Content_ModelState().materials.dyingHook.load(); }

void qv_MaterialLibrary_AcquireReadGuard() QV_NO_THREAD_SAFETY_ANALYSIS {
    qv_Content_ModelState().materials.lock.ReadLock();
}
void qv_MaterialLibrary_ReleaseReadGuard() QV_NO_THREAD_SAFETY_ANALYSIS {
    qv_Content_ModelState().materials.lock.ReadUnlock();
}
void qv_MaterialLibrary_AcquireWriteGuard() QV_NO_THREAD_SAFETY_ANALYSIS {
    qv_Content_ModelState().materials.lock.WriteLock();
}
void qv_MaterialLibrary_ReleaseWriteGuard() QV_NO_THREAD_SAFETY_ANALYSIS {
    qv_Content_ModelState().materials.lock.WriteUnlock();
}

void qv_MaterialLibrary_Add(QV::Material* material) {
    if (!material) return;
    qvMaterialLibraryState& library = qv_Content_ModelState().materials;
    qvRWSpinLockWriteGuard guard(library.lock);
    // The library is a set of pointers, so adding a material that is already listed changes
    // nothing.
    library.materials.insert(material);
}

void qv_MaterialLibrary_Remove(QV::Material* material) {
    if (!material) return;
    qvMaterialLibraryState& library = qv_Content_ModelState().materials;
    qvRWSpinLockWriteGuard guard(library.lock);
    library.materials.erase(material);
}

void* qv_MaterialLibrary_FindFirst(qvMaterialVisitor callback, void* user) {
    if (!callback) return nullptr;
    qvMaterialLibraryState& library = qv_Content_ModelState().materials;
    qvRWSpinLockReadGuard guard(library.lock);
    // The callback runs with the lock held shared. It must not add or remove a material, as both
    // ask for the same lock exclusively.
    for (QV::Material* material : library.materials)
        if (void* found = callback(material, user)) return found;
    return nullptr;
}

int qv_MaterialLibrary_Count() {
    qvMaterialLibraryState& library = qv_Content_ModelState().materials;
    qvRWSpinLockReadGuard guard(library.lock);
    return static_cast<int>(library.materials.size());
}

QV::Material* qv_Material_Find(const char* name) {
    if (!name) return nullptr;
    NameQuery query = MakeQuery(name);
    // The walk ends before this returns, so the query can live on the stack. The lock is released
    // by then too: the pointer stays good just as long as something else keeps the material alive.
    return static_cast<QV::Material*>(qv_MaterialLibrary_FindFirst(
        [](QV::Material* material, void* user) -> void* {
            return Matches(material, *static_cast<NameQuery*>(user)) ? material : nullptr;
        },
        &query));
}

QV::Material* qv_Material_FindAndAddRef(const char* name) {
    if (!name) return nullptr;
    NameQuery query = MakeQuery(name);
    return static_cast<QV::Material*>(qv_MaterialLibrary_FindFirst(
        [](QV::Material* material, void* user) -> void* {
            if (!Matches(material, *static_cast<NameQuery*>(user))) return nullptr;
            // The material comes back without a reference here, so a caller has to look at this
            // flag before it releases what it was given.
            if (material->mFlags & QV::kMaterialFlag_NoShareRef) return material;
            // A material on its way out is passed over; a live one of the same name may follow.
            return qv_Material_AddRef(material);
        },
        &query));
}
