// The wrapped grid's part of the maths library's record (qvMathsState::wrapGrid): the neighbours of the
// cell last placed at and the fit test that replaces the default one. Only engine/maths/geometry uses it.
#pragma once

#include <cstdint>

#include "engine/maths/geometry/qv_WrapGrid.h"

struct qvWrapGridNeighbourCache {
    int x = -1;
    int y = -1;
    std::int32_t neighbours[4] = {-1, -1, -1, -1};
};
struct qvWrapGridState {
    qvWrapGridNeighbourCache cache;
    qvWrapGridFitTest fitTest = nullptr;
};

// This part of the record (qv_Maths_State() made on first use).
qvWrapGridState& qv_Maths_WrapGridState();
