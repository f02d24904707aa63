// The material library: every live QV::Material, listed from its constructor until its last release.
// It answers whether a material of a name is already loaded, so models, lumps and content requests
// share one material per file.
//
// The set holds no references; a reader that hands a found material out must take its reference while
// it still holds the read lock (qv_MaterialLibrary_FindFirst's callback runs under it), because the
// dying material leaves the set under the write lock before it is destroyed.
//
// Threads: any thread; readers share the lock, Add and Remove take it exclusively.
#pragma once

namespace QV {
class Material;
}

using qvMaterialVisitor = void* (*)(QV::Material* material, void* user);

void qv_MaterialLibrary_Add(QV::Material* material);
// Erases the material from the set (nothing when absent).
void qv_MaterialLibrary_Remove(QV::Material* material);
// Walks the set in address order under the read lock; the first non-null answer of the callback, or null.
void* qv_MaterialLibrary_FindFirst(qvMaterialVisitor callback, void* user);
// The number of listed materials.
int qv_MaterialLibrary_Count();
// Called by a material whose last reference went, once it has left the set and before it is destroyed
// (the material manager forgets it then). Null: none.
using qvMaterialDyingHook = void (*)(QV::Material* material);
void qv_MaterialLibrary_SetDyingHook(qvMaterialDyingHook hook);
qvMaterialDyingHook qv_MaterialLibrary_GetDyingHook();

// The library's guards for code that walks the set (a read guard) or changes it (a write guard) across
// several calls. A read guard waits while another thread writes; the writer's own thread reads at once
// and may take the write guard again (each acquisition needs its release).
void qv_MaterialLibrary_AcquireReadGuard();
void qv_MaterialLibrary_ReleaseReadGuard();
void qv_MaterialLibrary_AcquireWriteGuard();
void qv_MaterialLibrary_ReleaseWriteGuard();

// The first material whose short name equals name ignoring case (a name without backslash), or whose
// full name equals it ignoring case (a path, given without extension). No reference is added.
QV::Material* qv_Material_Find(const char* name);
// As qv_Material_Find, with one reference taken while the library is still locked: null when none is
// found or the one found is being destroyed. Materials with kMaterialFlag_NoShareRef come without one.
QV::Material* qv_Material_FindAndAddRef(const char* name);
