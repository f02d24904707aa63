// The batch loader, its pool and the batch contexts.
#include "engine/content/async/qv_ContentBatchLoader.h"

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentAsyncState.h"
#include "engine/system/locks/qv_Mutex.h"

#include <chrono>
#include <cstdlib>

namespace QV {

// ---- Batch request --------------------------------------------------------------------------------

AsyncContextBatch::AsyncContextBatch(const char* archivePath, LoadBrigadeQueue* queue, Completion completion,
                                     Arrival arrival)
    : ContextBase(archivePath, kContentType_Batch, kRequestMode_Async), m_queue(queue),
      m_completion(std::move(completion)), m_arrival(std::move(arrival)) {
    unbuffered = true;
}

void AsyncContextBatch::OnComplete(std::uint32_t identity) {
    if (!m_completion) return;
    // The read's bytes, still held: its buffer goes back to the pool only when the completion has run.
    std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    // Without a queue the callable gets null and 0, so it has to check the data before using it.
    if (m_queue) m_queue->GetArrivedData(identity, &data, &size);
    m_completion(name.c_str(), GetStatus(), data, size, identity);
}

void AsyncContextBatch::OnReadFinished(std::uint32_t identity) {
    if (m_arrival) m_arrival(identity);
}

void AsyncContextBatch::DecodeBatch(std::uint32_t identity, std::uint64_t bytes, std::uint8_t* staging) {
    if (m_queue) m_queue->Deliver(identity, bytes, staging);
}

// The callables are replaced without a lock, so no read of this request may be in flight
// meanwhile: OnComplete and OnReadFinished use the same members.
void AsyncContextBatch::SetCallbacks(Completion completion, Arrival arrival) {
    m_completion = std::move(completion);
    m_arrival = std::move(arrival);
}

// ---- Loader ---------------------------------------------------------------------------------------

ContentBatchLoader& ContentBatchLoader::Global() { return qv_Content_AsyncState().batches; }

// aligned_alloc needs a size that is a multiple of the alignment; 16 buffers of 262144 bytes make
// 4194304, which is 1024 times 4096.
ContentBatchLoader::ContentBatchLoader()
    : m_block(static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, std::size_t{kBufferCount} * kBufferSize))) {}

ContentBatchLoader::~ContentBatchLoader() {
    // The brigade has to be gone before the memory its reads use is freed.
    Stop();
    std::free(m_block);
}

void ContentBatchLoader::Start(AsyncContentLoader* owner) {
    if (m_brigade) return;
    {
        qvLockGuard guard(m_openLock);
        m_openCount = 0;
    }
    m_brigade = std::make_unique<CLoadBrigade>(owner, this, [this] { OnBatchFinished(); });
    // The context holds a bare pointer to the brigade, so it is made after it and dropped before
    // it in Stop. A context kept by a caller is dangling after Stop.
    m_batchContext = std::make_unique<BatchContext>(m_brigade.get());
}

void ContentBatchLoader::Halt() {
    if (m_brigade) m_brigade->Halt();
}

void ContentBatchLoader::Stop() {
    if (!m_brigade) return;
    AbandonBatch();
    m_batchContext.reset();
    m_brigade.reset();
}

void ContentBatchLoader::AbandonBatch() {
    if (m_brigade) {
        m_brigade->ReportMissingFileHashes();
        m_brigade->Reset();
    }
    qvLockGuard guard(m_openLock);
    m_openCount = 0;
    m_openChanged.notify_all();
}

BatchContext* ContentBatchLoader::BeginLoadBatch() {
    qvUniqueLock<qvMutex> lock(m_openLock);
    // An open batch gives null at once; only the tail of an already finished one is waited for.
    if (!m_brigade || m_openCount >= 1) return nullptr;
    // The previous batch may still be delivering its last read: wait until the brigade is idle.
    while (!m_brigade->IsIdle()) m_openChanged.wait_for(lock.GetNative(), std::chrono::milliseconds(1));
    m_brigade->BeginBatch();
    ++m_openCount;
    return m_batchContext.get();
}

void ContentBatchLoader::EndLoadBatch(BatchContext* batch) {
    if (!batch) return;
    // The cast holds only for contexts from BeginLoadBatch, whose batch is the brigade made in
    // Start.
    auto* brigade = static_cast<CLoadBrigade*>(batch->GetBatch());
    brigade->Prepare();
    brigade->Flush(0);
    if (brigade->IsIdle()) brigade->JobDone(0);  // nothing was read: the batch ends now
}

void ContentBatchLoader::OnBatchFinished() {
    qvLockGuard guard(m_openLock);
    // The count drops here and not in EndLoadBatch, so a batch stays open until the brigade
    // reports its end. The test keeps the count from going below 0 when AbandonBatch has already
    // cleared it.
    if (m_openCount > 0) --m_openCount;
    m_openChanged.notify_all();
}

int ContentBatchLoader::GetOpenCount() const {
    qvLockGuard guard(m_openLock);
    return m_openCount;
}

std::uint8_t* ContentBatchLoader::AcquireBuffer(std::uint32_t size, std::uint32_t* rounded) {
    qvUniqueLock<qvMutex> lock(m_poolLock);
    while (m_usedCount >= kBufferCount) m_poolFreed.wait(lock.GetNative());
    // Rounds up to whole 4096-byte blocks: 5000 gives 8192 and 4096 stays 4096. The size does not
    // affect which buffer is given, so callers must not ask for more than kBufferSize.
    if (rounded) *rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
    for (std::uint32_t i = 0; i < kBufferCount; ++i) {
        if (m_inUse[i]) continue;
        m_inUse[i] = true;
        ++m_usedCount;
        return m_block + std::size_t{i} * kBufferSize;
    }
    // Not reached while m_usedCount equals the number of set flags, since the wait above ends only
    // when one is free.
    return nullptr;
}

void ContentBatchLoader::ReleaseBuffer(std::uint8_t* buffer) {
    {
        qvLockGuard guard(m_poolLock);
        for (std::uint32_t i = 0; i < kBufferCount; ++i) {
            // Only the exact start address of a buffer in use matches, so a foreign pointer or a
            // second release changes nothing.
            if (m_block + std::size_t{i} * kBufferSize != buffer || !m_inUse[i]) continue;
            m_inUse[i] = false;
            --m_usedCount;
            break;
        }
    }
    m_poolFreed.notify_all();
}

std::uint32_t ContentBatchLoader::GetBuffersInUse() const {
    qvLockGuard guard(m_poolLock);
    return m_usedCount;
}

}  // namespace QV

QV::BatchContext* qv_Content_BeginBatch() { return QV::ContentBatchLoader::Global().BeginLoadBatch(); }

void qv_Content_EndBatch(QV::BatchContext* batch) { QV::ContentBatchLoader::Global().EndLoadBatch(batch); }
