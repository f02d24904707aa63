// CAIStartPosition: a fixed point as an AI target; every AI driver embeds one holding its start position.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/core/targets/IAITarget.h"

class CAIStartPosition : public IAITarget {
public:
    // The position last written; (0, 0, 0) before any.
    void GetTargetPosition(qvV3* out) override { *out = m_position; }
    void SetPosition(const qvV3& position) { m_position = position; }
    const qvV3& GetPosition() const { return m_position; }

private:
    qvV3 m_position{0.0f, 0.0f, 0.0f};
};
