// CFixedDolly ("fixed_dolly"): a camera standing at a fixed position that keeps turning to face its
// target. A dolly whose position was never set takes the camera lump's position at its first activation.
//
// Threads: main thread only; no lock.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/cameras/mounts/CBaseCameraMount.h"

class CFixedDolly : public CBaseCameraMount {
public:
    CFixedDolly();

    int Activate() override;
    int Update() override;
    void OnIntroStart() override {}
    void OnIntroEnd() override {}

    void SetFixedPosition(const qvV3& position);
    const qvV3& GetFixedPosition() const { return m_position; }
    bool HasFixedPosition() const { return m_positionSet; }

private:
    qvV3 m_position{};
    bool m_positionSet = false;
};
