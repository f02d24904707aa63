// The replay rigid attachment of the vehicle-following cameras: while the player flies the mouse camera
// during replay viewing, the camera turns rigidly with its target. On the first frame of an attachment
// the target's rotation is inverted once (the entry inverse); every frame after, the camera's matrix is
// carried by that inverse and the target's current matrix, so the free camera keeps its place and
// orientation relative to the vehicle while the vehicle turns.
//
// Threads: main thread only.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

class ICameraTarget;
namespace QV {
class Lump;
}

struct CameraReplayAttachment {
    bool attached = false;
    qvM33 entryInverse{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
};

// One frame: attached while there is a target and a camera lump, the mouse camera is free and the race
// is viewing its replay; otherwise the attachment ends.
void qv_Cameras_UpdateReplayAttachment(CameraReplayAttachment& state, ICameraTarget* target, QV::Lump* lump,
                                       bool mouseFree);
