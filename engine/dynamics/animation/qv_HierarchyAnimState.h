// qv_HierarchyAnimState: the hierarchy animations' part of the dynamics state record: the playing list
// (newest first), the global speed factor and pause flag, and the one active camera animation.
//
// Threads: the list and the camera belong to the main thread; the speed and the pause flag are atomic,
// since the start-up loader lane lifts the pause when it sets the frame pace.
#pragma once

#include <atomic>

struct qvHierarchyAnimInstance;
struct qvCameraAnim;

struct qvHierarchyAnimState {
    qvHierarchyAnimInstance* first = nullptr;
    std::atomic<float> speed{1.0f};
    std::atomic<bool> paused{false};
    qvCameraAnim* activeCamera = nullptr;
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvHierarchyAnimState& qv_Dynamics_HierarchyAnimState();
