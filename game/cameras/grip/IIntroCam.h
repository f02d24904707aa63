// IIntroCam: one of the race's intro cameras, which a camera grip runs in order before its current mount
// gets the view. The grip owns the cameras the race hands it.
//
// Threads: main thread only.
#pragma once

class ICameraTarget;
namespace QV {
class Lump;
}

// Intro camera kinds the grip treats apart: rotation cameras are dropped when the intro restarts.
inline constexpr int kIntroCamKindRotation = 1;

class IIntroCam {
public:
    virtual ~IIntroCam() = default;
    // Moves the camera lump for this frame; true once the camera has finished.
    virtual bool Update(QV::Lump* cameraLump, ICameraTarget* target) = 0;
    // Whether the player may skip this camera.
    virtual bool IsSkippable() = 0;
    // Runs the camera's start callback (the first camera's, once, when the intro starts).
    virtual void RunCallback() = 0;
    virtual int GetKind() = 0;
    // Starts the camera over.
    virtual void Restart() = 0;
};
