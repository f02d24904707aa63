// Camera animations: a camera lump flown by a hierarchy animation, its look-at target and field of view.
#include "engine/dynamics/animation/qv_CameraAnim.h"

#include <cstring>

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/animation/qv_HierarchyAnimState.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Orientation.h"

namespace {

// Both names are compared with strcmp, so an entry must match exactly, case included, to be taken
// as the camera or the target.
constexpr const char* kQvCameraLumpName = "Camera";
constexpr const char* kQvTargetLumpName = "CameraTarget";

// The same state the hierarchy animations use: qv_HierarchyAnims_Advance finds the activeCamera
// set here.
qvHierarchyAnimState& CameraAnims() { return qv_Dynamics_HierarchyAnimState(); }

// The load's track callback: the scalar track becomes the field of view (a later one replaces it), every
// other track goes.
void QvKeepFovTrack(qvHierarchyAnimTrack* track, void* user) {
    // Taking ownership first means a track that is not kept is deleted on return. A linear scalar
    // track has a type of its own and is not kept either.
    auto* fov = static_cast<std::unique_ptr<qvHierarchyAnimTrack>*>(user);
    std::unique_ptr<qvHierarchyAnimTrack> owned(track);
    if (owned->type == kQvTrackScalar) *fov = std::move(owned);
}

qvV3 QvPosition(const QV::Lump* lump) {
    qvM34 world;
    lump->GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

// The camera turned to look from where it is towards the target, world up (0, 1, 0).
void QvAimAtTarget(QV::Lump* camera, const QV::Lump* target) {
    qvM34 look;
    qv_M34_SetLookFromTo(&look, QvPosition(camera), QvPosition(target), true);
    // The look matrix is in world space. A lump with a parent needs it in the parent's space,
    // hence the multiplication by the parent's inverse; a WORLD_ABSOLUTE lump takes the world
    // matrix as it is.
    if (camera->parent && !(camera->flags & QV::Lump::WORLD_ABSOLUTE)) {
        qvM34 parent_world, inverse;
        camera->parent->GetWorldMatrix(&parent_world);
        qv_M34_Invert(&inverse, parent_world);
        qv_M34_PostMul(&look, inverse);
    }
    camera->SetMatrix(look);
}

// The field of view at t, into the camera when it changed (or the camera was never given one).
void QvApplyFov(const qvCameraAnim& anim, float t) {
    QV::Camera* camera = anim.camera && anim.camera->object ? anim.camera->object->AsCamera() : nullptr;
    float degrees = 0.0f;
    if (!camera || !anim.fov || !qv_HierarchyAnimTrack_EvaluateScalar(*anim.fov, t, &degrees)) return;
    // The exact comparison skips the setters while the value stands still. IsFovSet is tested too,
    // so that a first value equal to the camera's current one is still marked as set.
    if (degrees == camera->GetFov() && camera->IsFovSet()) return;
    if (camera->IsFovVertical()) {
        camera->SetVerticalFov(degrees);
    } else {
        camera->SetHorizontalFov(degrees);
    }
    camera->SetFovSet(true);
}

}  // namespace

qvCameraAnim* qv_CameraAnim_CreateFrom(qvHierarchyAnim* animation, std::unique_ptr<qvHierarchyAnimTrack> fov,
                                       QV::Lump* root) {
    if (!animation) return nullptr;
    auto* anim = new qvCameraAnim();
    anim->animation = animation;
    anim->fov = std::move(fov);
    anim->instance = qv_HierarchyAnim_CreateInstance(animation, root);
    // Names and instance lumps run in parallel. The entry is a reference, so a lump made here
    // lands in the instance and is posed like one found in the scene.
    for (std::size_t i = 0; i < animation->names.size(); ++i) {
        const char* name = animation->names[i].data();
        QV::Lump*& entry = anim->instance->lumps[i];
        if (std::strcmp(name, kQvCameraLumpName) == 0) {
            if (!entry) entry = anim->madeCamera = QV::Lump::CreateCamera(nullptr, kQvCameraAnimDefaultFov);
            anim->camera = entry;
        } else if (std::strcmp(name, kQvTargetLumpName) == 0) {
            if (!entry) entry = anim->madeTarget = new QV::Lump(kQvTargetLumpName);
            anim->target = entry;
        }
    }
    return anim;
}

qvCameraAnim* qv_CameraAnim_Create(const char* path, QV::Lump* root) {
    std::unique_ptr<qvHierarchyAnimTrack> fov;
    qvHierarchyAnim* animation = qv_HierarchyAnim_Load(path, QvKeepFovTrack, &fov);
    return qv_CameraAnim_CreateFrom(animation, std::move(fov), root);
}

void qv_CameraAnim_Start(qvCameraAnim* anim, qvICameraAnimObject* object) {
    if (!anim) return;
    anim->object = object;
    // Read before the camera lump is put in, since Stop hands this one back.
    anim->previousLump = object ? object->GetCameraLump() : nullptr;
    if (object && anim->camera) object->SetCameraLump(anim->camera);
    qv_HierarchyAnimInstance_SetRate(anim->instance, 1.0f);
    CameraAnims().activeCamera = anim;
    anim->playing = true;
}

void qv_CameraAnim_Pause(qvCameraAnim* anim) {
    if (!anim) return;
    // Two clocks have to stop: the instance flag holds the list pass, and the paused flag keeps
    // qv_HierarchyAnims_Advance from calling qv_CameraAnim_Update.
    qv_HierarchyAnimInstance_Pause(anim->instance);
    anim->paused = true;
}

void qv_CameraAnim_Resume(qvCameraAnim* anim) {
    if (!anim) return;
    qv_HierarchyAnimInstance_Resume(anim->instance);
    anim->paused = false;
}

bool qv_CameraAnim_IsPaused(const qvCameraAnim* anim) { return anim && anim->paused; }

void qv_CameraAnim_Stop(qvCameraAnim* anim) {
    if (!anim) return;
    qv_HierarchyAnimInstance_Stop(anim->instance);
    if (anim->object) anim->object->SetCameraLump(anim->previousLump);
    anim->time = 0.0f;
    if (CameraAnims().activeCamera == anim) CameraAnims().activeCamera = nullptr;
    anim->playing = false;
}

void qv_CameraAnim_Destroy(qvCameraAnim* anim) {
    if (!anim) return;
    if (CameraAnims().activeCamera == anim) CameraAnims().activeCamera = nullptr;
    // The instance goes before the animation, because qv_HierarchyAnim_Destroy deletes the
    // instances still listed for it and this pointer would then be deleted twice. The made lumps
    // go after the instance that refers to them.
    qv_HierarchyAnimInstance_Destroy(anim->instance);
    qv_HierarchyAnim_Destroy(anim->animation);
    delete anim->madeCamera;
    delete anim->madeTarget;
    delete anim;
}

void qv_CameraAnim_Update(float dt) {
    qvCameraAnim* anim = CameraAnims().activeCamera;
    if (!anim) return;
    const float t = anim->time + dt;
    // Past the end the animation stops without a further pose: with length 5, time 4.99 and dt
    // 0.02, t is 5.01.
    if (t > anim->animation->length) {
        qv_CameraAnim_Stop(anim);
        return;
    }
    // Posing comes first, as the aim reads the new world positions of camera and target and then
    // replaces the camera's animated rotation.
    qv_HierarchyAnimInstance_SetTime(anim->instance, t);
    if (anim->camera && anim->target) QvAimAtTarget(anim->camera, anim->target);
    QvApplyFov(*anim, t);
    anim->time = t;
}

qvCameraAnim* qv_CameraAnim_GetActive() { return CameraAnims().activeCamera; }
