// The cone tests of the effects' culling: a stored unit direction v against a loose, unnormalised
// direction, with the cosine taken through the fast inverse square root. The shrubbery cells use the XZ
// form on the directions from the viewer to a cell's four corners.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// Whether the angle between v (X and Z used) and (a, b) over X and Z has a cosine below 0.25. A zero
// direction has a cosine of 0, so it passes.
bool qv_VFX_OutsideConeXZ(const qvV3& v, float a, float b);
// Whether the angle between v and (a, b, c) has a cosine below 0.5; a zero direction passes.
bool qv_VFX_OutsideConeXYZ(const qvV3& v, float a, float b, float c);
