// The model record: creation, the loaded-model registry, names, materials and the "MODL" chunk.
#include "engine/content/model/qv_Model.h"


#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelHandles.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/content/model/qv_ContentModelState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/locks/qv_ThreadSafety.h"
#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteWriter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

namespace {

// The walks of qv_Model_ForEachLoaded under way on this thread, and the models whose last reference went
// during one (possible only after a fatal error the process chose to carry on from): they leave the list
// once the outermost walk lets go of its shared hold.
thread_local int t_walkDepth = 0;
// Points at a local vector of the outermost walk on this thread and is null outside a walk. Nested
// walks share that vector, so a model noted by an inner walk is skipped by the outer one too.
thread_local std::vector<QV::Model*>* t_leftDuringWalk = nullptr;

// Creating a model or dropping a last reference needs the registry exclusively, which a walk on this
// thread holds shared: waiting would never end. Answers true when the caller may go on as usual.
bool CheckNotWalking(const char* what) {
    if (t_walkDepth == 0) return true;
    qv_FatalError("CRITICAL ERROR", "qv_Model_ForEachLoaded: a callback %s a model while the loaded models were being walked", what);
    return false;
}

// The copy belongs to the caller and goes back through qv_Mem_Free. "oak" takes 4 bytes with its
// terminator. Null comes back for null text and also when the allocation fails, so a null name can
// mean either.
char* CopyText(const char* text) {
    if (!text) return nullptr;
    const std::size_t bytes = std::strlen(text) + 1;
    char* copy = static_cast<char*>(qv_Mem_Alloc(bytes, 0));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}

// Bits 0 to 27 are set except bit 6 (0x40). qv_Model_Clone passes the value on, and DuplicateFrom
// hands it to qv_Model_Finalise.
constexpr std::uint32_t kFinaliseClone = 0x0FFFFFBFu;
constexpr std::uint32_t kLoadFlagForceDefaultFormat = 0x2000000u;
constexpr std::uint32_t kLoadFlagHighModelFlag2 = 0x1u;

// Each part holds one counted reference to its material, which has to be given back before the
// parts go. The pointer is taken by reference and cleared, so a second call does nothing.
void FreeGeometry(QV::ModelGeometry*& geometry) {
    if (!geometry) return;
    for (QV::ModelPart& part : geometry->parts) {
        if (part.material) part.material->Release();
    }
    delete geometry;
    geometry = nullptr;
}

}  // namespace

namespace QV {

Model::Model(const char* modelName) : LumpObject(2), name(CopyText(modelName)) {
    // The static's initialiser runs once, for the first model constructed, even when several
    // threads construct models together. Later constructions skip the installation.
    static const bool hooksInstalled = (qv_Model_InstallLumpHooks(), true);
    (void)hooksInstalled;
    Register();
}

void Model::Register() {
    qvModelRegistry& registry = qv_Content_ModelState().registry;
    // The count goes up before the walk check. A model created inside a walk is therefore counted
    // even though it is not put in the list.
    qv_Content_ModelState().session.liveModelCount.fetch_add(1, std::memory_order_relaxed);
    if (!CheckNotWalking("created")) return;
    qvRWSpinLockWriteGuard guard(registry.lock);
    registry.models.push_back(this);
    registered = true;
}

// Turns the context's flags into model flags and sets the render fields to their starting values.
// Flags are added, not cleared. A null context is replaced by a default-constructed one.
void Model::ApplyLoadFlags(const ModelContext* context) {
    const ModelContext fallback;
    const ModelFlags flags = (context ? *context : fallback).GetModelFlags();
    if (flags.low & kLoadFlagForceDefaultFormat) modelFlags |= kModelFlag_ForceDefaultFormat;
    if (flags.high & kLoadFlagHighModelFlag2) modelFlags2 |= kModelFlag2_LoadFlag;
    // These pointers are overwritten without being released, so this must run before a render
    // object, octree or pending vertex block is attached.
    renderObject = nullptr;
    octree = nullptr;
    pendingVertices = nullptr;
    renderParamA = -1;
    renderParamB = 30.0f;
    renderParamC = 0;
}

bool Model::Init(int vertexCount, int faceCount, const ModelContext* context) {
    ApplyLoadFlags(context);
    // With both counts 0 the model gets no app data. One non-zero count is enough to allocate it,
    // with the other array empty. A negative count also enters here and is refused by
    // qv_Model_AllocAppData, which makes Init fail.
    if ((vertexCount || faceCount) && !qv_Model_AllocAppData(this, vertexCount, faceCount)) {
        qv_Error_Set(14);
        return false;
    }
    return true;
}

Model::~Model() {
    qv_Model_ForgetLiveHandle(this);
    // The model holds a reference to each of its lower-detail models, so they are released rather
    // than deleted and live on if something else still uses them.
    for (Model*& lod : lodModels) {
        if (lod) lod->Release();
        lod = nullptr;
    }
    qv_Model_FreeOctree(this);
    qv_Model_FreeAppData(this);
    qv_Mem_Free(pendingVertices);
    pendingVertices = nullptr;
    if (renderObject) {
        // The render object is opaque here and can be released just through the render hook. When
        // no hook is set the pointer is simply cleared.
        if (const auto release = qv_Model_GetRenderHooks().releaseRenderObject) release(renderObject);
        renderObject = nullptr;
    }
    FreeGeometry(geometry);
    qv_Mem_Free(name);
    qv_Mem_Free(sourcePath);
}

// Acts when the count reaches zero. It tells the forget hook first, listed or not, then takes the
// model out of the registry under the write lock. Until that lock is obtained, a reader can still
// meet the model with its count at zero, which is why the look-ups that hand out a reference use
// TryAddRef.
void Model::OnRelease(std::int32_t newCount) {
    if (newCount != 0) return;
    if (const qvModelForgetLoaded forget = qv_Content_ModelState().forgetModel) forget(this);
    if (!registered) return;
    if (!CheckNotWalking("released the last reference of")) {
        // Carrying on after the report: the walk skips the model and drops it from the list at its end.
        if (t_leftDuringWalk) t_leftDuringWalk->push_back(this);
        return;
    }
    qvModelRegistry& registry = qv_Content_ModelState().registry;
    qvRWSpinLockWriteGuard guard(registry.lock);
    auto it = std::find(registry.models.begin(), registry.models.end(), this);
    if (it != registry.models.end()) registry.models.erase(it);
    registered = false;
}

// Writes the tag "MODL", the name's length, the name without its terminator, and zero bytes up to
// a multiple of four. A model without a name writes length 0 and no name bytes.
void Model::Serialise(Lump* /*lump*/, LumpWriter& out) {
    const std::uint32_t length = name ? static_cast<std::uint32_t>(std::strlen(name)) : 0;
    QV::ByteWriter<LumpWriter> writer(out);
    writer.Bytes("MODL", 4);
    writer.U32(length);
    writer.Bytes(name, length);
    static const char kPadding[4] = {};
    // The outer remainder turns a padding of 4 into 0. Length 5 gives (4 - 1) % 4 = 3 bytes, for a
    // chunk of 4 + 4 + 5 + 3 = 16; length 8 gives (4 - 0) % 4 = 0.
    writer.Bytes(kPadding, (4 - length % 4) % 4);
}

Model* Model::Clone(const ModelContext* context, std::uint32_t finaliseFlags) {
    Model* copy = nullptr;
    try {
        // The constructor may throw as well as the allocation itself, since listing the model can
        // grow the registry's vector. The catch covers both.
        copy = new Model(name);
    } catch (const std::bad_alloc&) {
        qv_Error_Set(14);
        return nullptr;
    }
    if (!copy->DuplicateFrom(this, context, finaliseFlags)) {
        // The copy has been in the registry since its construction, so it is released rather than
        // deleted: OnRelease then takes it out of the list.
        copy->Release();
        qv_Error_Set(14);
        return nullptr;
    }
    return copy;
}

// Fills this model from the source by one of two routes. A source with app data has its vertices,
// faces and skin copied and the rest derived by qv_Model_Finalise; a source without it has its
// bounds copied and its geometry handed to the installed copier. What this model held before is
// freed first, so a failure does not bring it back.
bool Model::DuplicateFrom(Model* source, const ModelContext* context, std::uint32_t finaliseFlags) {
    QV_ASSERT_MSG(source, "DuplicateFrom needs its source");
    ApplyLoadFlags(context);
    qv_Model_FreeAppData(this);
    FreeGeometry(geometry);
    userTag = source->userTag;
    // The copy does not inherit the name hash. While it stays 0, a look-up with a non-zero hash
    // passes the copy over and one with hash 0 can still find it by name.
    nameHash = 0;
    qv_Model_SetName(this, source->name);
    qv_Model_SetSourcePath(this, source->sourcePath);
    if (!source->appData) {
        // This route returns without qv_Model_Finalise, so the bounds must be carried over here.
        boundMin = source->boundMin;
        boundMax = source->boundMax;
        boundCentre = source->boundCentre;
        boundRadius = source->boundRadius;
        // The render geometry is copied by the model-file code above this library, when it is installed.
        const qvModelGeometryCopier copier =
            qv_Content_ModelState().session.geometryCopier.load(std::memory_order_acquire);
        return !copier || !source->geometry || copier(this, source, context);
    }
    const ModelAppData& from = *source->appData;
    // The record itself is allocated without exceptions, but copying its vectors and skin can
    // still throw, hence both a null check and a catch.
    auto* app = new (std::nothrow) ModelAppData();
    if (!app) return false;
    try {
        app->flags = from.flags;
        app->vertices = from.vertices;
        app->faces = from.faces;
        // The groups point into the source's derived arrays, which are not copied.
        for (ModelAppVertex& vertex : app->vertices) {
            vertex.renderGroup = nullptr;
            vertex.renderCount = 0;
        }
        // The skin gets its own copy because qv_Model_FreeAppData deletes it along with each
        // model's app data. It is the last step that can throw, so the catch has no skin to free.
        if (from.skin) app->skin = new ModelSkinData(*from.skin);
    } catch (const std::bad_alloc&) {
        delete app;
        return false;
    }
    app->model = this;
    // The app data must be attached before finalising, because qv_Model_Finalise is given just the
    // model. It also gets a default context instead of the caller's, whose flags were applied at
    // the top.
    appData = app;
    const ModelContext fresh;
    qv_Model_Finalise(this, finaliseFlags, &fresh);
    return true;
}

}  // namespace QV

using QV::Material;
using QV::Model;
using QV::ModelAppData;
using QV::ModelAppFace;
using QV::ModelAppVertex;
using QV::ModelContext;
using QV::ModelPart;

Model* qv_Model_Create(int vertexCount, int faceCount, const ModelContext* context, const char* name, int flag) {
    Model* model = nullptr;
    try {
        model = new Model(name);
    } catch (const std::bad_alloc&) {
        qv_Error_Set(14);
        return nullptr;
    }
    if (!model->Init(vertexCount, faceCount, context)) {
        // The constructor has already listed the model, so a failed Init must end in Release to
        // have it unlisted.
        model->Release();
        qv_Error_Set(14);
        return nullptr;
    }
    // Bit 0 alone counts: flag 3 acts like 1, and flag 2 like 0.
    if (flag & 1) model->modelFlags2 |= QV::kModelFlag2_CreateFlag;
    return model;
}

bool qv_Model_AllocAppData(Model* model, int vertexCount, int faceCount) {
    // Bad counts are refused before the old app data is freed, so the model keeps what it had. A
    // failed allocation further down leaves it with none.
    if (!model || vertexCount < 0 || faceCount < 0) return false;
    qv_Model_FreeAppData(model);
    auto* app = new (std::nothrow) ModelAppData();
    if (!app) return false;
    try {
        app->vertices.assign(static_cast<std::size_t>(vertexCount), ModelAppVertex{});
        app->faces.assign(static_cast<std::size_t>(faceCount), ModelAppFace{});
    } catch (const std::bad_alloc&) {
        delete app;
        return false;
    }
    // The record is tied to the model after both arrays exist, so the model is not left with
    // half-built app data.
    app->model = model;
    model->appData = app;
    return true;
}

void qv_Model_FreeAppData(Model* model) {
    if (!model || !model->appData) return;
    // The skin hangs off the app data by a plain pointer and has to be deleted while its holder
    // still exists.
    delete model->appData->skin;
    delete model->appData;
    model->appData = nullptr;
}

void qv_Model_SetName(Model* model, const char* text) {
    if (!model) return;
    // Copying before freeing lets text point at the model's current name. If the copy fails, the
    // model ends up with no name. The name hash is left as it was.
    char* copy = CopyText(text);
    qv_Mem_Free(model->name);
    model->name = copy;
}

void qv_Model_SetSourcePath(Model* model, const char* text) {
    if (!model) return;
    char* copy = CopyText(text);
    qv_Mem_Free(model->sourcePath);
    model->sourcePath = copy;
}

Model* qv_Model_Release(Model* model) {
    if (!model) return nullptr;
    // The same pointer comes back unless Release answers true, so a caller can assign the result
    // over its own variable.
    return model->Release() ? nullptr : model;
}

// Drops every reference, including those held elsewhere, so no other holder may use the model
// afterwards. With a count of 3, the loop releases two and the line after it the last. The answer
// is 0 in each case.
int qv_Model_ReleaseAll(Model* model) {
    if (!model) return 0;
    while (model->GetRefCount() > 1) model->Release();
    model->Release();
    return 0;
}

Model* qv_Model_TryAddRef(Model* model) {
    if (!model) return nullptr;
    // Only a model still listed can be asked: one that left the list may be gone already.
    qvModelRegistry& registry = qv_Content_ModelState().registry;
    // The lock is held from the search until the reference is taken. The pointer is just compared
    // with the list and not read until it is found there, so a stale pointer may be passed in.
    qvRWSpinLockReadGuard guard(registry.lock);
    if (std::find(registry.models.begin(), registry.models.end(), model) == registry.models.end()) return nullptr;
    return model->TryAddRef() ? model : nullptr;
}

Model* qv_Model_Clone(Model* model, const ModelContext* context) {
    if (!model) return nullptr;
    return model->Clone(context, kFinaliseClone);
}

// Calls fn for the listed models in list order and stops at the first non-null answer, which it
// returns. Walks may nest on one thread. The callback must not create a model or drop a last
// reference, as both need the lock this walk holds shared.
void* qv_Model_ForEachLoaded(void* (*fn)(Model* model, void* user), void* user) {
    if (!fn) return nullptr;
    qvModelRegistry& registry = qv_Content_ModelState().registry;
    std::vector<Model*> left;
    std::vector<Model*>* outer = t_leftDuringWalk;
    // The outermost walk alone sets up the vector; an inner one finds it in place and must leave
    // it for the outer walk to clear.
    if (!outer) t_leftDuringWalk = &left;
    void* result = nullptr;
    {
        qvRWSpinLockReadGuard guard(registry.lock);
        ++t_walkDepth;
        // Index walk: a callback that carried on past the fatal report may have left the list unchanged
        // but a model gone; those are skipped.
        for (std::size_t i = 0; i < registry.models.size() && !result; ++i) {
            Model* model = registry.models[i];
            if (std::find(t_leftDuringWalk->begin(), t_leftDuringWalk->end(), model) != t_leftDuringWalk->end()) continue;
            result = fn(model, user);
        }
        --t_walkDepth;
    }
    // This sits outside the guard's scope because taking the write lock while this thread still
    // holds the shared one would wait for itself. An inner walk skips it, since the outer walk is
    // still holding the lock and reading the list.
    if (!outer) {
        t_leftDuringWalk = nullptr;
        if (!left.empty()) {
            qvRWSpinLockWriteGuard guard(registry.lock);
            for (Model* gone : left) {
                auto it = std::find(registry.models.begin(), registry.models.end(), gone);
                if (it != registry.models.end()) registry.models.erase(it);
            }
        }
    }
    return result;
}

namespace {

// The caller must hold the registry lock. Names are compared ignoring case, and models without a
// name do not match. A hash of 0 means that the name alone decides. When several models match, the
// one listed first is returned.
Model* FindLocked(const std::vector<Model*>& models, const char* wanted, std::uint32_t hash, bool shareableOnly) {
    for (Model* model : models) {
        if (!model->name || strcasecmp(model->name, wanted) != 0 || (hash != 0 && model->nameHash != hash)) continue;
        if (shareableOnly && (model->modelFlags & QV::kModelFlag_NotShared)) continue;
        return model;
    }
    return nullptr;
}

}  // namespace

// No reference is added and the lock is gone on return, so the result is good just as long as
// something else keeps the model alive. qv_Model_FindLoadedAndAddRef is the form that takes a
// reference.
Model* qv_Model_FindLoaded(const char* wanted, std::uint32_t hash) {
    if (!wanted) return nullptr;
    qvModelRegistry& registry = qv_Content_ModelState().registry;
    qvRWSpinLockReadGuard guard(registry.lock);
    return FindLocked(registry.models, wanted, hash, false);
}

Model* qv_Model_FindLoadedAndAddRef(const char* wanted, std::uint32_t hash) {
    if (!wanted) return nullptr;
    qvModelRegistry& registry = qv_Content_ModelState().registry;
    qvRWSpinLockReadGuard guard(registry.lock);
    // FindLocked is not used here because it stops at the first match. When TryAddRef fails on
    // that one, this loop goes on to a later model of the same name.
    for (Model* model : registry.models) {
        if (!model->name || strcasecmp(model->name, wanted) != 0 || (hash != 0 && model->nameHash != hash)) continue;
        if (model->modelFlags & QV::kModelFlag_NotShared) continue;
        // A model whose last reference is going is skipped, not revived.
        if (model->TryAddRef()) return model;
    }
    return nullptr;
}

std::size_t qv_Model_GetLoadedCount() {
    qvModelRegistry& registry = qv_Content_ModelState().registry;
    qvRWSpinLockReadGuard guard(registry.lock);
    return registry.models.size();
}

std::int64_t qv_Model_GetLoadedMemorySize() {
    qvModelRegistry& registry = qv_Content_ModelState().registry;
    qvRWSpinLockReadGuard guard(registry.lock);
    std::int64_t total = 0;
    for (const Model* model : registry.models) {
        // Just the geometry's recorded size is added. App data, names and skins are not part of
        // the sum, and a model without geometry adds nothing.
        if (model->geometry) total += model->geometry->memorySize;
    }
    return total;
}

int qv_Model_RecreateAllVertexBuffers() {
    const auto create = qv_Model_GetRenderHooks().createVertexBuffer;
    if (!create) return 0;
    qvModelRegistry& registry = qv_Content_ModelState().registry;
    // The hook is called while the list is locked exclusively and being iterated. It must not
    // create a model or release a last reference, because a change to the vector would invalidate
    // the loop. The result counts the calls made, not the buffers that succeeded.
    qvRWSpinLockWriteGuard guard(registry.lock);
    int count = 0;
    for (Model* model : registry.models) {
        create(model);
        ++count;
    }
    return count;
}

// This can differ from qv_Model_GetLoadedCount: a model created during a walk is counted here but
// not listed, and a reset sets this to 0 while models are still listed.
std::int32_t qv_Model_GetLiveCount() {
    return qv_Content_ModelState().session.liveModelCount.load(std::memory_order_relaxed);
}

void qv_Model_ResetLiveCount() { qv_Content_ModelState().session.liveModelCount.store(0, std::memory_order_relaxed); }

void qv_Model_SetGeometryCopier(qvModelGeometryCopier copier) {
    // The release store pairs with the acquire load in DuplicateFrom, so a thread that sees the
    // copier also sees what was set up before it was installed.
    qv_Content_ModelState().session.geometryCopier.store(copier, std::memory_order_release);
}

void qv_Model_SetRenderBufferBuilder(qvModelRenderBufferBuilder builder) {
    qv_Content_ModelState().session.renderBufferBuilder.store(builder);
}
qvModelRenderBufferBuilder qv_Model_GetRenderBufferBuilder() {
    return qv_Content_ModelState().session.renderBufferBuilder.load();
}

QV::ModelGeometry* qv_Model_NewGeometry(Model* model) {
    if (!model) return nullptr;
    // The old geometry goes first, and its parts give back their materials. If the new allocation
    // fails, the model is left without geometry.
    FreeGeometry(model->geometry);
    auto* geometry = new (std::nothrow) QV::ModelGeometry();
    if (!geometry) {
        qv_Error_Set(14);
        return nullptr;
    }
    geometry->model = model;
    model->geometry = geometry;
    return geometry;
}

void qv_Model_FreeOctree(Model* model) {
    if (!model || !model->octree) return;
    if (const auto release = qv_Lump_GetHooks().releaseModelOctree) release(model->octree);
    model->octree = nullptr;
}

// The text still belongs to the model: it is valid until the next qv_Model_SetName or the model's
// destruction.
const char* qv_Model_GetName(const Model* model) { return model ? model->name : nullptr; }
const char* qv_Model_GetSourcePath(const Model* model) { return model ? model->sourcePath : nullptr; }
void* qv_Model_GetUserPointer() { return qv_Content_ModelState().session.userPointer.load(std::memory_order_relaxed); }
void qv_Model_SetUserPointer(void* pointer) {
    qv_Content_ModelState().session.userPointer.store(pointer, std::memory_order_relaxed);
}

void qv_Model_Dump(Model* model) {
    if (!model) return;
    const char* name = model->name ? model->name : "";
    const ModelAppData* app = model->appData;
    if (!app) {
        std::printf("No app_data data for model: %s\n", name);
        return;
    }
    // The word stays in place for an empty array, so the dump shows NULL rather than whatever
    // address an empty vector reports.
    char faces[64] = "NULL";
    char vertices[64] = "NULL";
    if (!app->faces.empty()) std::snprintf(faces, sizeof faces, "%p", static_cast<const void*>(app->faces.data()));
    if (!app->vertices.empty()) std::snprintf(vertices, sizeof vertices, "%p", static_cast<const void*>(app->vertices.data()));
    std::printf("MODEL:%p \"%s\"\n", static_cast<void*>(model), name);
    std::printf("Total vertices:  %i\n", app->VertexCount());
    std::printf("Total faces:     %i\n", app->FaceCount());
    std::printf("bounds Rad:      %3.3f\n", static_cast<double>(model->boundRadius));
    std::printf("bounds min:      X:%3.3f Y:%3.3f Z:%3.3f\n", static_cast<double>(model->boundMin.x), static_cast<double>(model->boundMin.y),
                static_cast<double>(model->boundMin.z));
    std::printf("bounds max:      X:%3.3f Y:%3.3f Z:%3.3f\n", static_cast<double>(model->boundMax.x), static_cast<double>(model->boundMax.y),
                static_cast<double>(model->boundMax.z));
    std::printf("faces Ptr:       %s\n", faces);
    std::printf("vertices Ptr:    %s\n", vertices);
}

int qv_Model_CountVisibleFaces(const Model* model) {
    if (!model || !model->geometry) return 0;
    const QV::ModelGeometry& g = *model->geometry;
    const auto unpickable = [](const Material* m) { return m && (m->mFlags & QV::kMaterialFlag_Unpickable); };
    // When no part's material is unpickable, the total is returned without visiting the faces.
    // Otherwise they are counted one by one: 10 faces, 4 of them in an unpickable part, give 6. A
    // part without a material counts as pickable.
    if (std::none_of(g.parts.begin(), g.parts.end(), [&](const ModelPart& p) { return unpickable(p.material); })) {
        return static_cast<int>(g.FaceCount());
    }
    int count = 0;
    for (const QV::ModelRenderFace& face : g.faces) {
        if (face.part < g.parts.size() && !unpickable(g.parts[face.part].material)) ++count;
    }
    return count;
}

// Rewrites the parts' index lists from the face list and then has the vertex buffer made again.
// The faces must lie in part order, because one running position goes through them: a part with 6
// indices takes faces 0 and 1, and the next part starts at face 2.
void qv_Model_RebuildPartIndices(Model* model) {
    if (!model || !model->geometry) return;
    const qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
    if (hooks.rebuildPartIndexData) hooks.rebuildPartIndexData(model);
    QV::ModelGeometry& g = *model->geometry;
    std::size_t next = 0;
    for (ModelPart& part : g.parts) {
        const std::size_t faceCount = part.list.indices.size() / 3;
        for (std::size_t f = 0; f < faceCount && next < g.faces.size(); ++f, ++next) {
            const QV::ModelRenderFace& face = g.faces[next];
            const bool hidden = (face.flags & 0x1000) != 0;
            for (int c = 0; c < 3; ++c) {
                // A hidden face uses its first vertex for all three corners. The triangle has no
                // area and draws nothing, yet it keeps its place, so the part's index count and
                // the positions of later faces do not change.
                const std::uint32_t vertex = face.vertices[hidden ? 0 : c];
                // Indices are relative to the part's first vertex and use the low 16 bits of the
                // stored value. With vertex 0x20105 and base 200, the low bits give 261 and the
                // index written is 61.
                part.list.indices[f * 3 + static_cast<std::size_t>(c)] = static_cast<std::uint16_t>((vertex & 0xFFFFu) - part.baseVertex);
            }
        }
    }
    // This has to follow the loop, so that the hook sees the new indices.
    if (hooks.createVertexBuffer) hooks.createVertexBuffer(model);
}

// Swaps one material for another in the parts and the app faces, and answers whether anything
// changed. A null oldMaterial matches the places that have no material; a null newMaterial clears
// the matches.
bool qv_Model_ReplaceMaterial(Model* model, Material* newMaterial, Material* oldMaterial) {
    if (!model) return false;
    bool replaced = false;
    if (model->geometry) {
        for (ModelPart& part : model->geometry->parts) {
            if (part.material != oldMaterial) continue;
            // The new reference is taken before the old one is dropped. If both are the same
            // material, its count cannot reach zero in between.
            if (newMaterial) newMaterial->AddRef();
            if (part.material) part.material->Release();
            part.material = newMaterial;
            replaced = true;
        }
    }
    if (model->appData) {
        for (ModelAppFace& face : model->appData->faces) {
            if (face.material != oldMaterial) continue;
            // App faces hold plain pointers without a reference, so nothing is counted here.
            // Something else must keep the material alive.
            face.material = newMaterial;
            replaced = true;
        }
    }
    return replaced;
}

void qv_Model_ReleaseMaterials(Model* model) {
    if (!model) return;
    if (model->geometry) {
        for (auto part = model->geometry->parts.rbegin(); part != model->geometry->parts.rend(); ++part) {
            // The part's reference is given back and its pointer then cleared, so that
            // FreeGeometry does not release the same material again later.
            if (part->material) part->material->Release();
            part->material = nullptr;
        }
    }
    if (model->appData) {
        for (ModelAppFace& face : model->appData->faces) face.material = nullptr;
    }
}

void qv_Model_SetFaceColoursFromMaterials(Model* model) {
    if (!model || !model->appData) return;
    auto& faces = model->appData->faces;
    for (auto face = faces.rbegin(); face != faces.rend(); ++face) {
        if (!face->material) continue;
        const float* diffuse = face->material->mDiffuseColour;
        // Alpha is fixed at 1, so the corners come out opaque whatever the material's own
        // blending. Faces without a material keep their colours.
        const std::uint32_t colour = qvColour{diffuse[0], diffuse[1], diffuse[2], 1.0f}.ToARGB();
        for (std::uint32_t& corner : face->colours) corner = colour;
    }
}

// Parts are searched before app faces, and either is enough. A null material asks whether some
// part or face has none.
bool qv_Model_UsesMaterial(const Model* model, const Material* material) {
    if (!model) return false;
    if (model->geometry) {
        for (const ModelPart& part : model->geometry->parts) {
            if (part.material == material) return true;
        }
    }
    if (model->appData) {
        for (const ModelAppFace& face : model->appData->faces) {
            if (face.material == material) return true;
        }
    }
    return false;
}

// Fills the lump code's table with this library's replacement function. The first model's
// constructor calls it, so before that the entry is not set from here unless this is called
// directly.
void qv_Model_InstallLumpHooks() {
    qv_Lump_GetHooks().modelReplaceMaterial = [](Model* model, Material* newMaterial, Material* oldMaterial) {
        return qv_Model_ReplaceMaterial(model, newMaterial, oldMaterial);
    };
}
