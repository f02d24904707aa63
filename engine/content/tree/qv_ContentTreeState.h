// The content trees' part of the content library's record (qvContentState::tree). Only the sources of
// engine/content/tree use it.
#pragma once

#include <atomic>

#include "engine/system/jobs/qv_RWSpinLock.h"

namespace QV {
class ContentSource;
}  // namespace QV

struct qvContentTreeState {
    // The source whose callbacks are installed: the file layer's table holds plain functions.
    std::atomic<QV::ContentSource*> installedSource{nullptr};
    // The content system's lock, held shared around each callback when one was given.
    std::atomic<qvRWSpinLock*> callbackLock{nullptr};
    std::atomic<int> nextTreeId{0};  // tree ids are never reused within a run
};

// This part of the record (qv_Content_State() made on first use).
qvContentTreeState& qv_Content_TreeState();
