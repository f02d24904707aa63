// The models' part of the content library's record (qvContentState::model). Only the sources of
// engine/content/model use it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/content/model/qv_BoneMaps.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/system/containers/qv_HandleTable.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

namespace QV {
class Material;
}  // namespace QV

// The loaded-model registry: every live model in creation order, with the lock that guards the list.
struct qvModelRegistry {
    qvRWSpinLock lock;
    std::vector<QV::Model*> models QV_GUARDED_BY(lock);
};

// What one run of the engine sets on the models: the count of models made, the application's pointer and
// the builders the renderer installs (reset by start-up and shut-down; models still alive stay registered).
struct qvModelSession {
    std::atomic<std::int32_t> liveModelCount{0};
    std::atomic<void*> userPointer{nullptr};
    std::atomic<qvModelGeometryCopier> geometryCopier{nullptr};
    // The renderer's rebuild of a model's GPU buffers (qv_Model_Commit); null: nothing to rebuild.
    std::atomic<qvModelRenderBufferBuilder> renderBufferBuilder{nullptr};
};

namespace QV {
// One interned bone list and the remap tables built from it.
struct BoneIdSet {
    std::vector<std::uint8_t> ids;
    std::vector<std::uint8_t> parents;  // empty when the list came without parents
    // remaps[k]: from the map of slot k to this one, built on first request.
    std::array<std::unique_ptr<std::uint8_t[]>, kQvBoneMapSlots> remaps;
};
}  // namespace QV

// The interned bone names and the bone maps (start-up and shut-down empty them).
struct qvBoneMapRegistry {
    qvMutex lock;
    char names[kQvBoneNameCapacity][kQvBoneNameLength + 1] QV_GUARDED_BY(lock) = {};
    int nameCount QV_GUARDED_BY(lock) = 0;
    std::array<std::unique_ptr<QV::BoneIdSet>, kQvBoneMapSlots> maps QV_GUARDED_BY(lock);
};

// Every live material, for the name look-ups.
struct qvMaterialLibraryState {
    // A reader-writer spin lock: a thread that holds the write guard across several changes may still
    // look materials up (re-entrant), which a plain shared mutex would deadlock on.
    qvRWSpinLock lock;
    std::set<QV::Material*> materials QV_GUARDED_BY(lock);  // ordered by address
    std::atomic<qvMaterialDyingHook> dyingHook{nullptr};
};

// The live-model handles: the engine's handle table for the models alive, and the vertex count each
// handle was made with, kept after its model is gone.
struct qvLiveModelHandles {
    qvHandleTable live;
    qvMutex lock;  // guards counts and the models' liveHandle fields
    std::unordered_map<std::uint32_t, std::uint32_t> counts QV_GUARDED_BY(lock);
};

// A skinned face where a posed lump holds it now (qv_Skeleton_SkinFace): the skin folder sits above the
// models, so the content record puts it here as it is made; false when the lump has no skinned model.
using qvModelPosedFace = bool (*)(QV::Lump* lump, const QV::Model* model, const std::uint32_t corners[3],
                                  qvV3 out[3]);

// Takes a model's or a material's entry off the loader's content register at its last release
// (qv_ContentRegister_ForgetObject): the loader sits above the models it builds, so the content record
// puts it here as it is made; while empty nothing is forgotten.
using qvModelForgetLoaded = void (*)(const void* object);

struct qvContentModelState {
    qvModelRegistry registry;
    qvModelSession session;
    qvBoneMapRegistry boneMaps;
    qvMaterialLibraryState materials;
    qvModelRenderHooks renderHooks{};
    qvLiveModelHandles handles;
    // Outside the parts the reset makes again, so it stays installed.
    qvModelPosedFace posedFace = nullptr;
    qvModelForgetLoaded forgetModel = nullptr;
    qvModelForgetLoaded forgetMaterial = nullptr;
};

// This part of the record (qv_Content_State() made on first use).
qvContentModelState& qv_Content_ModelState();
