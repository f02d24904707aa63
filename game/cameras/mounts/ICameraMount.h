// ICameraMount: what decides every frame where a camera grip's camera is and where it looks. Exactly one
// mount of a grip is current; the grip calls SetCamera, SetTarget and Activate when a mount becomes
// current, Update once per frame while it is, and Deactivate when another takes over.
//
// The operations are in a fixed order (every mount and dolly derives from CBaseCameraMount).
// Threads: main thread only.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

class ICamera;
class ICameraTarget;
namespace QV {
class Lump;
}

class ICameraMount {
public:
    virtual ~ICameraMount() = default;
    virtual int Activate() = 0;  // the result has no meaning
    virtual int Update() = 0;    // the result has no meaning
    virtual QV::Lump* GetCameraLump() = 0;
    virtual void SetCamera(ICamera* camera) = 0;
    virtual ICamera* GetCamera() = 0;
    virtual void SetTarget(ICameraTarget* target) = 0;
    // A mount-specific subject (a lump, a pedestrian).
    virtual void SetSubject(void* subject) = 0;
    virtual bool IsEnabled() = 0;
    virtual bool CanActivate() = 0;
    virtual void Resume() = 0;
    virtual void Suspend() = 0;
    virtual void Deactivate() = 0;
    virtual void OnIntroStart() = 0;
    virtual void OnIntroEnd() = 0;
    // Points in world space.
    virtual void SetPositionOnLump(QV::Lump* lump, const qvV3& point) = 0;
    virtual void SetLookAtOnLump(QV::Lump* lump, const qvV3& point) = 0;
    virtual void ToggleMouseUnlocked() = 0;
    // -1 without a mouse capability, else 1 unlocked, 0 locked.
    virtual int IsMouseUnlocked() = 0;
    virtual void ApplySettings() = 0;
    virtual bool GetTargetMatrix(qvM34* out) = 0;
    virtual void Reset() = 0;
    virtual void ResetMouseLock() = 0;
};
