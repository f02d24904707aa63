// qv_CameraAnim: a hierarchy animation that drives a camera lump ("Camera"), optionally aims it at a
// target lump ("CameraTarget") and animates the field of view (the file's scalar track). Lumps of those
// names that the scene does not have are made for the animation, and go with it.
//
// At most one camera animation is active; the hierarchy animations' frame update advances it. While it
// plays, the game camera object it drives looks through the camera lump; stopping gives the object back
// the lump it had.
//
// Threads: the main thread, like the hierarchy animations.
#pragma once

#include <memory>

#include "engine/dynamics/animation/qv_HierarchyAnim.h"

namespace QV {
class Lump;
}

// The game camera object a camera animation drives: the lump it looks through.
class qvICameraAnimObject {
public:
    virtual ~qvICameraAnimObject() = default;
    virtual QV::Lump* GetCameraLump() = 0;
    virtual void SetCameraLump(QV::Lump* lump) = 0;
};

struct qvCameraAnim {
    qvHierarchyAnim* animation = nullptr;
    qvHierarchyAnimInstance* instance = nullptr;
    QV::Lump* camera = nullptr;
    QV::Lump* target = nullptr;
    QV::Lump* madeCamera = nullptr;  // the lumps made because the scene had none of the name
    QV::Lump* madeTarget = nullptr;
    qvICameraAnimObject* object = nullptr;
    QV::Lump* previousLump = nullptr;
    std::unique_ptr<qvHierarchyAnimTrack> fov;
    bool playing = false;
    bool paused = false;
    float time = 0.0f;
};

inline constexpr float kQvCameraAnimDefaultFov = 90.0f;

// Loads the file and binds it under root; null when the file cannot be loaded.
qvCameraAnim* qv_CameraAnim_Create(const char* path, QV::Lump* root);
// The same over an animation already decoded (the camera animation owns it and the fov track).
qvCameraAnim* qv_CameraAnim_CreateFrom(qvHierarchyAnim* animation, std::unique_ptr<qvHierarchyAnimTrack> fov,
                                       QV::Lump* root);
void qv_CameraAnim_Start(qvCameraAnim* animation, qvICameraAnimObject* object);
void qv_CameraAnim_Pause(qvCameraAnim* animation);
void qv_CameraAnim_Resume(qvCameraAnim* animation);
bool qv_CameraAnim_IsPaused(const qvCameraAnim* animation);
void qv_CameraAnim_Stop(qvCameraAnim* animation);
void qv_CameraAnim_Destroy(qvCameraAnim* animation);
// The active camera animation's step by dt seconds (the hierarchy animations' update calls it).
void qv_CameraAnim_Update(float dt);
qvCameraAnim* qv_CameraAnim_GetActive();
