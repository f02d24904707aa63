// Making a rotation upright.
#include "engine/maths/vector/qv_Upright.h"

#include "engine/maths/vector/qv_Vector.h"

namespace {

constexpr qvV3 kUp{0.0f, 1.0f, 0.0f};

// rows[0..2] are the rotation's X, Y and Z axes.
void MakeUpright(float (*rows)[3]) {
    const qvV3 x{rows[0][0], rows[0][1], rows[0][2]};
    qvV3 z = qv_V3_CrossOf(x, kUp);
    z.Normalise();
    qvV3 across = qv_V3_CrossOf(kUp, z);
    across.Normalise();
    const qvV3 axes[3] = {across, kUp, z};
    for (int r = 0; r < 3; ++r) {
        rows[r][0] = axes[r].x;
        rows[r][1] = axes[r].y;
        rows[r][2] = axes[r].z;
    }
}

}  // namespace

void qv_M33_MakeUpright(qvM33* m) { MakeUpright(m->m); }
void qv_M33_MakeUpright(qvM34* m) { MakeUpright(m->m); }
