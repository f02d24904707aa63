// QV::ContentBatchLoader: load batches, the contexts that carry them, and the pool the batch reads use.
//
// A caller opens a batch (BeginLoadBatch gives the batch context, none while a batch is open), builds its
// raw and page requests with a context whose batch context is that one (qv_ContentLoadRequests.h), and
// closes the batch (EndLoadBatch): the load brigade (qv_LoadBrigade.h) then reads the queued files with
// few large reads. The next BeginLoadBatch waits until the previous batch has been fully processed.
//
// The pool: kBufferCount buffers of kBufferSize bytes cut from one block aligned to 4096 (the batch reads
// are unbuffered); AcquireBuffer blocks while all are in use.
//
// QV::BatchContext is the content context that carries the brigade; QV::AsyncContextBatch is the
// per-archive load request (type 7, unbuffered) through which the brigade's reads go: the I/O thread
// calls its arrival callable (OnReadFinished) when a read arrives, delivers the read to the queue's jobs
// (DecodeBatch) and then calls its completion callable (OnComplete), each with the read's offset; the
// completion also gets the bytes the read delivered and their count (null and 0 when it failed).
//
// One global loader (Global()), started by the content system's start-up and stopped by its shut-down.
// Threads: Begin/End on the caller's thread; the pool and the batch end on the content I/O threads.
// Lock order: the open-batch lock before the brigade's.
#pragma once

#include "engine/content/async/qv_LoadBrigade.h"
#include "engine/content/async/qv_LoadRequest.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/system/locks/qv_Mutex.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace QV {

class BatchContext : public ContentContext {
public:
    explicit BatchContext(IContentBatch* batch) : m_batch(batch) {}
    IContentBatch* GetBatch() const { return m_batch; }

private:
    IContentBatch* m_batch;
};

class AsyncContextBatch : public ContextBase {
public:
    using Completion = std::function<void(const char* name, AsyncStatus status, std::uint8_t* data, std::uint64_t size,
                                          std::uint32_t identity)>;
    using Arrival = std::function<void(std::uint32_t identity)>;

    AsyncContextBatch(const char* archivePath, LoadBrigadeQueue* queue, Completion completion, Arrival arrival);
    void OnComplete(std::uint32_t identity) override;
    void OnReadFinished(std::uint32_t identity) override;
    void DecodeBatch(std::uint32_t identity, std::uint64_t bytes, std::uint8_t* staging) override;
    // Binds the callables (after the archive was opened) or drops them (before the context goes).
    void SetCallbacks(Completion completion, Arrival arrival);

private:
    LoadBrigadeQueue* m_queue;
    Completion m_completion;
    Arrival m_arrival;
};

class ContentBatchLoader {
public:
    static constexpr std::uint32_t kBufferCount = 16;
    static constexpr std::uint32_t kBufferSize = 0x40000;
    static constexpr std::uint32_t kAlignment = 4096;

    static ContentBatchLoader& Global();

    ContentBatchLoader();
    ~ContentBatchLoader();
    ContentBatchLoader(const ContentBatchLoader&) = delete;
    ContentBatchLoader& operator=(const ContentBatchLoader&) = delete;

    void Start(AsyncContentLoader* owner);
    // No read is issued any more; reads in flight still complete (before the I/O threads stop).
    void Halt();
    void Stop();
    bool IsActive() const { return m_brigade != nullptr; }
    void AbandonBatch();
    BatchContext* BeginLoadBatch();
    void EndLoadBatch(BatchContext* batch);
    std::uint8_t* AcquireBuffer(std::uint32_t size, std::uint32_t* rounded);
    void ReleaseBuffer(std::uint8_t* buffer);

    CLoadBrigade* GetBrigade() const { return m_brigade.get(); }
    std::uint32_t GetBuffersInUse() const;
    int GetOpenCount() const;

private:
    void OnBatchFinished();

    std::uint8_t* m_block = nullptr;
    bool m_inUse[kBufferCount] = {};
    std::uint32_t m_usedCount = 0;
    mutable qvMutex m_poolLock;
    std::condition_variable m_poolFreed;

    std::unique_ptr<CLoadBrigade> m_brigade;
    std::unique_ptr<BatchContext> m_batchContext;
    int m_openCount = 0;
    mutable qvMutex m_openLock;
    std::condition_variable m_openChanged;
};

}  // namespace QV

// The process's content load batch: opens it (waits until the brigade is idle; none while a batch is
// open) and closes it, which hands the queued files to the brigade.
QV::BatchContext* qv_Content_BeginBatch();
void qv_Content_EndBatch(QV::BatchContext* batch);
