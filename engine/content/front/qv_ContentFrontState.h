// The content front end's part of the content library's record (qvContentState::front). Only the sources of
// engine/content/front use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

namespace QV {
class AsyncContentLoader;
class ContentSource;
class ContextBase;
}  // namespace QV

// The asynchronous loading (async/) sits above the front end, which starts and stops it with the content
// source and hands it batch work: the content record fills these as it is made (qv_ContentLoading.h), so
// they are filled before the front end reaches its part.
struct qvContentLoadingSlots {
    void (*start)(int ioThreads) = nullptr;  // page buffers, I/O threads, the batch loader
    bool (*stop)() = nullptr;                // false while a mount command still runs
    QV::AsyncContentLoader* (*loader)() = nullptr;
    void (*flushBrigade)() = nullptr;
    bool (*queueInBatch)(QV::ContextBase* request) = nullptr;
};

// The source in force (made by qv_Content_Init or installed), its switches and the cache folders, with
// the content lock that guards the source.
struct qvContentFrontEndState {
    qvRWSpinLock contentLock;
    // Guarded by the content lock; atomic so that "is there a source" may be asked without it.
    std::atomic<QV::ContentSource*> source{nullptr};
    std::unique_ptr<QV::ContentSource> ownedSource QV_GUARDED_BY(contentLock);  // the object source points at
    std::atomic<bool> enabled{false};
    std::atomic<bool> watchEnabled{false};
    std::atomic<bool> tdxCacheInUse{false};
    std::string tdxCacheFolder;
    std::string workingTextureFolder;
    qvContentLoadingSlots loading;
};

struct qvContentFrontState {
    qvContentFrontEndState frontEnd;
    std::atomic<std::uint32_t> nonIndexedFinds{0};
    qvMutex logLock;                               // one content log line at a time
    std::atomic<std::uint32_t> recordSequence{0};  // never reset: every load record takes the next number
};

// This part of the record (qv_Content_State() made on first use).
qvContentFrontState& qv_Content_FrontState();
