// qv_ContentState: the content library's process-wide state, in one record.
//
// The library keeps state between calls: the content front end (the source in force and its lock, the
// switches and cache folders), the asynchronous loader, the batch loader and the page buffers, the
// builders the graphics data installs, the content trees' open call-backs, the default lump context, the
// lump module's listeners, hooks, animation players and look-ups, the model registry with its bone maps,
// material library and handles, and the bone lumps' record type. It lives in this one record, one
// sub-record per concept folder, rather than in file-scope variables, so that it has one owner and one
// way back to its starting values.
//
//   reset by start-up and shut-down  qv_Content_ResetState: the models' session (their count, the
//                       application's pointer, the renderer's builders), the bone maps, and the bone lumps'
//                       record type.
//   own lives           the parts with a start and an end of their own, which the reset keeps: the front
//                       end, the loaders and page buffers (qv_Content_Init and qv_Content_Shutdown start and
//                       stop them), the hooks and builders other libraries install and remove, the lump
//                       listeners (QV::Lump::ClearLifeCycleListeners), the lists whose entries their makers
//                       remove (models, materials, animation players, live handles, viewports), and the
//                       sequence numbers and tree ids, which are never reused within a run.
//   bone lumps          the record type also goes with the recorder, earlier in shut-down
//                       (qv_BoneLumps_ResetState).
//
// The record is made on first use, in static storage, and never destroyed (qv_ProcessState_Static):
// models and materials may be released by other objects' destructors while the process exits. Only the library's
// sources use it; the functions of each concept's header are the interface.
//
// Threads: each part says which lock guards it or that it is atomic; the reset runs only while no other
// thread uses the library.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentBatchLoader.h"
#include "engine/content/async/qv_PageBufferPool.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpAnimation.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_LumpPool.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/containers/qv_HandleTable.h"
#include "engine/system/jobs/qv_Mutex.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

struct qvARSessionType;
namespace QV {
class ContentSource;
class Material;
}  // namespace QV

// ---- front ---------------------------------------------------------------------------------------------

// The source in force (made by qv_Content_Init or installed), its switches and the cache folders, with
// the content lock that guards the source.
struct qvContentFrontEndState {
    qvRWSpinLock contentLock;
    // Guarded by the content lock; atomic so that "is there a source" may be asked without it.
    std::atomic<QV::ContentSource*> source{nullptr};
    std::unique_ptr<QV::ContentSource> ownedSource QV_GUARDED_BY(contentLock);  // the object source points at
    std::atomic<bool> enabled{false};
    std::atomic<bool> watchEnabled{false};
    std::atomic<bool> tdxCacheInUse{false};
    std::string tdxCacheFolder;
    std::string workingTextureFolder;
};

struct qvContentFrontState {
    qvContentFrontEndState frontEnd;
    std::atomic<std::uint32_t> nonIndexedFinds{0};
    qvMutex logLock;                               // one content log line at a time
    std::atomic<std::uint32_t> recordSequence{0};  // never reset: every load record takes the next number
};

// ---- async ---------------------------------------------------------------------------------------------

struct qvContentAsyncState {
    QV::AsyncContentLoader loader;
    QV::ContentBatchLoader batches;
    QV::PageBufferPool pages;
    qvRecursiveMutex registerLock;  // the content registers' lock (qv_ContentRegister_GetLock)
    // The builders of the graphics data (installed at its start-up; null: that type is unsupported).
    std::atomic<QV::AsyncModelBuilder> modelBuilder{nullptr};
    std::atomic<QV::AsyncImageBuilder> imageBuilder{nullptr};
    std::atomic<QV::AsyncMaterialBuilder> materialBuilder{nullptr};
    std::atomic<int> runningMounts{0};  // mount commands running on the I/O threads
};

// ---- tree and context ----------------------------------------------------------------------------------

struct qvContentTreeState {
    // The source whose callbacks are installed: the file layer's table holds plain functions.
    std::atomic<QV::ContentSource*> installedSource{nullptr};
    // The content system's lock, held shared around each callback when one was given.
    std::atomic<qvRWSpinLock*> callbackLock{nullptr};
    std::atomic<int> nextTreeId{0};  // tree ids are never reused within a run
};

struct qvContentContextState {
    QV::LumpContext defaultContext;  // qv_DefaultLumpContext
    // Never reset; every entry made and every entry slot initialised takes the next number.
    std::atomic<std::uint32_t> sectionSequence{0};
};

// ---- lump ----------------------------------------------------------------------------------------------

// The animation players (main thread) and whether they are paused (atomic: the start-up loader lane lifts
// the pause when it sets the frame pace).
struct qvLumpAnimationState {
    qvLumpAnimationPlayer* firstPlayer = nullptr;
    std::atomic<bool> playersPaused{false};
};

// FindWithWorldMatrix keeps the walk's starting lump and its inverse world placement for the walk.
struct qvLumpWorldWalk {
    const QV::Lump* start = nullptr;
    qvM34 worldToStart{};
    bool active = false;
};

// The readers of object-file chunks, by save type.
struct qvLumpObjectReaders {
    qvMutex lock;
    std::map<std::uint32_t, qvLumpObjectReader> readers QV_GUARDED_BY(lock);
};

struct qvLumpState {
    // The life-cycle listeners, in the order they were added. Main thread only, like every structural
    // lump change.
    std::vector<QV::LumpLifeCycleListener*> listeners;
    qvLumpHooks hooks{};
    qvLumpAnimationState animation;
    qvLumpWorldWalk worldWalk;
    qvLumpPool* sharedPool = nullptr;
    QV::LumpRayHitHook rayHitHook = nullptr;
    qvLumpObjectReaders objectReaders;
    std::atomic<int> liveViewports{0};
};

// ---- model ---------------------------------------------------------------------------------------------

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

struct qvContentModelState {
    qvModelRegistry registry;
    qvModelSession session;
    qvBoneMapRegistry boneMaps;
    qvMaterialLibraryState materials;
    qvModelRenderHooks renderHooks{};
    qvLiveModelHandles handles;
};

// ---- skin ----------------------------------------------------------------------------------------------

// The bone lumps' replay record type, registered once.
struct qvBoneLumpsState {
    qvARSessionType* bindType = nullptr;
};

struct qvContentState {
    qvContentFrontState front;
    qvContentAsyncState async;
    qvContentTreeState tree;
    qvContentContextState context;
    qvLumpState lump;
    qvContentModelState model;
    qvBoneLumpsState boneLumps;
};

qvContentState& qv_Content_State();

// The parts "reset by start-up and shut-down" above back to their starting values. Engine start-up calls
// it before the content system is used and shut-down after it has gone; tests call it to start afresh.
void qv_Content_ResetState();
