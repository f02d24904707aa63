// The loaders' part of the content library's record (qvContentState::async). Only the sources of
// engine/content/async use it.
#pragma once

#include <atomic>

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentBatchLoader.h"
#include "engine/content/async/qv_PageBufferPool.h"
#include "engine/system/locks/qv_Mutex.h"

struct qvContentAsyncState {
    QV::AsyncContentLoader loader;
    QV::ContentBatchLoader batches;
    QV::PageBufferPool pages;
    qvRecursiveMutex registerLock;  // the content registers' lock (qv_ContentRegister_GetLock)
    // The builders of the graphics data (installed at its start-up; null: that type is unsupported).
    std::atomic<QV::AsyncModelBuilder> modelBuilder{nullptr};
    std::atomic<QV::AsyncImageBuilder> imageBuilder{nullptr};
    std::atomic<QV::AsyncMaterialBuilder> materialBuilder{nullptr};
    std::atomic<int> runningMounts{0};  // mount commands running on the I/O threads
};

// This part of the record (qv_Content_State() made on first use).
qvContentAsyncState& qv_Content_AsyncState();
