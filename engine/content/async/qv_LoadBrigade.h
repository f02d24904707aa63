// QV::CLoadBrigade: turns the requests of one load batch into few large archive reads.
//
// While a batch is open (qv_ContentBatchLoader.h), requests whose context carries the batch context are
// queued here instead of being read one by one: QueueJob finds the request's file in the content index,
// and files it as a job in the queue of the mount (archive) that holds it. When the batch closes, each
// queue sorts its jobs by archive offset and merges neighbours into reads of at most kMaxRead bytes
// ("batches"); the batches are issued one at a time, always the one whose earliest job was queued
// first, so the overall order follows the order of the requests.
//
// A read goes through the asynchronous content loader (the mount's AsyncContextBatch, opened unbuffered,
// so offsets and sizes are whole 4096-byte blocks) into a buffer of the batch loader's pool. When it
// arrives the I/O thread asks for the next read at once (OnBatchArrived), hands each job its slice of
// the buffer, where the request is unpacked, built and completed as usual, and then gives the buffer
// back (OnBatchProcessed). The last processed read of a drained brigade calls the completion callable.
//
// Refusals (QueueJob false, the request's status says why): -16 (not found) for a key the index does not
// hold (collected silently and listed by ReportMissingFileHashes), a node that is not a file of a mount,
// a file of zero stored size, or a missing context, tree or index; None (0) for a file too large for one
// pool buffer, which the caller reads outside the batch.
//
// Threads: QueueJob on the submitting thread while the batch is open; Flush, JobDone and FinishAll take
// the brigade's lock; arrivals and deliveries run on the content I/O threads. At most one read of a
// brigade is in flight; the next starts as soon as the previous one arrives, so reading and decoding
// overlap. The completion callable runs once per batch, outside the brigade's lock (the batch loader takes its own lock
// there, which is taken before the brigade's elsewhere).
#pragma once

#include "engine/system/locks/qv_Mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace QV {

class AsyncContentLoader;
class AsyncContextBatch;
class CINodeTree;
class ContentBatchLoader;
class ContextBase;
struct ContentMount;
struct ContentNode;

// What a batch context hands its requests to.
class IContentBatch {
public:
    virtual ~IContentBatch() = default;
    // True when the request was queued (the batch then holds a reference on it).
    virtual bool QueueJob(ContextBase* request) = 0;
};

// What the per-mount queues call back.
class IJobDispatcher {
public:
    virtual ~IJobDispatcher() = default;
    virtual void Flush(std::uint32_t order) = 0;
    virtual void JobDone(std::uint32_t order) = 0;
    virtual void FinishAll() = 0;
    // Blocks while every pool buffer is in use; rounded receives size rounded up to 4096.
    virtual std::uint8_t* AcquireBuffer(std::uint32_t size, std::uint32_t* rounded) = 0;
    virtual void ReleaseBuffer(std::uint8_t* buffer) = 0;
};

struct LoadBrigadeJob {
    ContextBase* request = nullptr;  // null once delivered or dropped
    const ContentNode* node = nullptr;
    std::uint32_t offset = 0;    // where the file's bytes start in the archive
    std::uint32_t readSize = 0;  // stored size rounded up to 4096
    std::uint32_t order = 0;
};

struct LoadBrigadeBatch {
    std::uint32_t firstJob = 0;
    std::uint32_t endJob = 0;  // exclusive
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t order = 0;  // the smallest job order in it
    std::uint8_t* buffer = nullptr;
    std::uint64_t arrived = 0;  // bytes the read delivered (0 until it arrives, or when it failed)
    bool done = false;
};

// The jobs of one mount.
class LoadBrigadeQueue {
public:
    static constexpr std::uint32_t kMaxRead = 0x40000;
    static constexpr std::uint32_t kExhausted = 0xFFFFFFFFu;
    enum class Issue { Issued, Skipped };

    // Creates the mount's batch context and submits it to owner (which opens the archive).
    LoadBrigadeQueue(IJobDispatcher* dispatcher, const ContentMount* mount, AsyncContentLoader* owner);
    // Releases held buffers and undelivered jobs, completes the batch context and drops it.
    ~LoadBrigadeQueue();
    LoadBrigadeQueue(const LoadBrigadeQueue&) = delete;
    LoadBrigadeQueue& operator=(const LoadBrigadeQueue&) = delete;

    void AddJob(const LoadBrigadeJob& job) { m_jobs.push_back(job); }
    // Empties jobs and batches for a new batch (undelivered jobs lose the queue's reference).
    void Clear();
    // Sorts by offset, merges into batches, orders them, puts the cursor on the first.
    void Prepare();
    // The order of the batch at the cursor; kExhausted when none is left.
    std::uint32_t NextOrder() const;
    // Issues the batch at the cursor (the cursor moves past it either way).
    Issue IssueNext();

    // I/O thread side (through the batch context).
    void OnBatchArrived(std::uint32_t offset);
    void Deliver(std::uint32_t offset, std::uint64_t bytes, std::uint8_t* staging);
    void OnBatchProcessed(std::uint32_t offset);
    void AbortAll();
    // The bytes that the read of the batch at offset delivered, while its buffer is held (between its
    // delivery and OnBatchProcessed): false, with null and 0, for an unknown batch or a failed read.
    bool GetArrivedData(std::uint32_t offset, std::uint8_t** data, std::uint64_t* size);

    const std::vector<LoadBrigadeJob>& GetJobs() const { return m_jobs; }
    const std::vector<LoadBrigadeBatch>& GetBatches() const { return m_batches; }
    AsyncContextBatch* GetContext() const { return m_context; }

private:
    LoadBrigadeBatch* FindBatch(std::uint32_t offset);
    void DropJobs(std::uint32_t first, std::uint32_t end);

    IJobDispatcher* m_dispatcher;
    AsyncContextBatch* m_context = nullptr;
    std::vector<LoadBrigadeJob> m_jobs;
    std::vector<LoadBrigadeBatch> m_batches;
    std::map<std::uint32_t, std::size_t> m_byOffset;
    std::size_t m_cursor = 0;
};

class CLoadBrigade : public IContentBatch, public IJobDispatcher {
public:
    CLoadBrigade(AsyncContentLoader* owner, ContentBatchLoader* loader, std::function<void()> completion);
    ~CLoadBrigade() override;
    CLoadBrigade(const CLoadBrigade&) = delete;
    CLoadBrigade& operator=(const CLoadBrigade&) = delete;

    bool QueueJob(ContextBase* request) override;
    void Flush(std::uint32_t order) override;
    void JobDone(std::uint32_t order) override;
    void FinishAll() override;
    std::uint8_t* AcquireBuffer(std::uint32_t size, std::uint32_t* rounded) override;
    void ReleaseBuffer(std::uint8_t* buffer) override;

    // The mount's queue, made on first use; null for a missing mount.
    LoadBrigadeQueue* GetQueue(const ContentMount* mount);
    // Makes the queues of every mount the tree uses, so that archives are open before a batch fills.
    void PrepareForTree(CINodeTree* tree);
    void Prepare();
    // Forgets missing keys, deletes every queue, and leaves the brigade idle.
    void Reset();
    // A new batch: drained false, nothing outstanding, order 0, every queue emptied (queues kept).
    void BeginBatch();
    // No read will be issued any more (shut-down: reads still in flight are processed).
    void Halt();
    bool IsIdle() const;
    void ReportMissingFileHashes() const;
    std::size_t GetQueueCount() const;
    // Reads issued since the batch opened.
    std::uint32_t GetReadsIssued() const;

private:
    AsyncContentLoader* m_owner;
    ContentBatchLoader* m_loader;
    std::function<void()> m_completion;
    std::map<const ContentMount*, std::unique_ptr<LoadBrigadeQueue>> m_queues;
    std::uint32_t m_orderCounter = 0;
    std::uint32_t m_readsIssued = 0;
    bool m_drained = true;
    bool m_finished = true;  // the completion callable ran for the current batch (it runs once)
    std::atomic<std::int32_t> m_outstanding{0};
    std::set<std::uint32_t> m_missingKeys;
    mutable qvRecursiveMutex m_lock;
};

}  // namespace QV
