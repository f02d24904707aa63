/*
 * Starts, stops and feeds the asynchronous loading, which lives in three process-wide objects: the
 * page buffer pool, the loader with its I/O threads and the batch loader on top. The buffers are
 * allocated first and freed last, so they outlast the reads that fill them. Single requests reach
 * the batch loader's brigade through the queue call, and a flush sets its reads going.
 */
#include "engine/content/async/qv_ContentLoading.h"

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentBatchLoader.h"
#include "engine/content/async/qv_LoadBrigade.h"
#include "engine/content/async/qv_PageBufferPool.h"

void qv_ContentLoading_Start(int ioThreads) {
    QV::PageBufferPool::Global().Allocate();
    QV::AsyncContentLoader::Instance().StartThreads(ioThreads);
    QV::ContentBatchLoader::Global().Start(&QV::AsyncContentLoader::Instance());
}

bool qv_ContentLoading_Stop() {
    // A batch issues no new read from here on; the reads in flight finish before the threads stop.
    QV::ContentBatchLoader::Global().Halt();
    if (!QV::AsyncContentLoader::Instance().ShutdownWithMounts()) return false;
    QV::ContentBatchLoader::Global().Stop();
    QV::PageBufferPool::Global().Free();
    return true;
}

QV::AsyncContentLoader* qv_ContentLoading_Loader() { return &QV::AsyncContentLoader::Instance(); }

void qv_ContentLoading_FlushBrigade() {
    if (QV::CLoadBrigade* brigade = QV::ContentBatchLoader::Global().GetBrigade()) {
        brigade->ReportMissingFileHashes();
        brigade->Flush(0);
    }
}

bool qv_ContentLoading_QueueInBatch(QV::ContextBase* request) {
    QV::CLoadBrigade* brigade = QV::ContentBatchLoader::Global().GetBrigade();
    // A refusal by the brigade also gives false; QueueJob leaves its outcome in the request's
    // status.
    return brigade && request && brigade->QueueJob(request);
}
