// The lump module's part of the content library's record (qvContentState::lump). Only the sources of
// engine/content/lump use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpAnimation.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_LumpPool.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/locks/qv_Mutex.h"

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

// This part of the record (qv_Content_State() made on first use).
qvLumpState& qv_Content_LumpState();
