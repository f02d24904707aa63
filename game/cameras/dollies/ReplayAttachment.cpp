// The replay rigid attachment.
#include "game/cameras/dollies/ReplayAttachment.h"

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/mounts/ChaseMaths.h"
#include "game/core/targets/ICameraTarget.h"

using namespace chase_maths;

// Carries the camera along with the target's turning by applying the inverse of the rotation held
// at entry and then the current one, to the three axes and to the position. When a condition
// fails, only the flag is cleared, and the next attachment then takes a fresh inverse. On the
// first frame the inverse and the current rotation cancel out, so the camera does not jump.
void qv_Cameras_UpdateReplayAttachment(CameraReplayAttachment& state, ICameraTarget* target, QV::Lump* lump,
                                       bool mouseFree) {
    ICameraRaceContext* race = qv_Cameras_GetServices().race;
    if (!target || !lump || !mouseFree || !race || !race->IsReplayViewing()) {
        state.attached = false;
        return;
    }
    qvM34 m;
    target->GetMatrix(&m);
    if (!state.attached) {
        // The target's rotation is orthonormal; a broken (singular) one takes the identity rather than
        // spreading infinities into the camera.
        qv_M33_InvertUnchecked(&state.entryInverse, m);
        bool finite = true;
        for (const auto& row : state.entryInverse.m) {
            for (const float v : row) finite = finite && std::isfinite(v);
        }
        if (!finite) state.entryInverse = *qv_M33_Identity();
    }
    const qvV3 p = Row(m, 3);
    qvM34& c = lump->localMatrix;
    qvM34 turned = c;
    for (int row = 0; row < 3; ++row) {
        qvV3 r{c.m[row][0], c.m[row][1], c.m[row][2]};
        qv_V3_MulM33(&r, state.entryInverse);
        r = Turn(r, m);
        turned.m[row][0] = r.x;
        turned.m[row][1] = r.y;
        turned.m[row][2] = r.z;
    }
    // The position is turned about the target, not the world origin: it is made relative to p,
    // rotated, and put back. A camera 5 away thus stays 5 away.
    qvV3 t = Sub(Row(c, 3), p);
    qv_V3_MulM33(&t, state.entryInverse);
    t = Add(Turn(t, m), p);
    turned.m[3][0] = t.x;
    turned.m[3][1] = t.y;
    turned.m[3][2] = t.z;
    lump->MarkMatrixDirty();
    c = turned;
    state.attached = true;
}
