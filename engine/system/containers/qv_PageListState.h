// The page rectangle list's part of the system library's record (qvSystemState::pageList), reached
// through qv_PageList_State. Only the sources of engine/system/containers use it.
#pragma once

#include <vector>

#include "engine/system/containers/qv_PageList.h"

// The page rectangle list: the one building thread's.
struct qvPageListState {
    std::vector<qvPageRect> rects;
};

qvPageListState& qv_PageList_State();
