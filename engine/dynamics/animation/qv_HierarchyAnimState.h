// qv_HierarchyAnimState: the hierarchy animations' part of the dynamics state record: the playing list
// (newest first), the global speed factor and pause flag, and the one active camera animation.
#pragma once

struct qvHierarchyAnimInstance;
struct qvCameraAnim;

struct qvHierarchyAnimState {
    qvHierarchyAnimInstance* first = nullptr;
    float speed = 1.0f;
    bool paused = false;
    qvCameraAnim* activeCamera = nullptr;
};
