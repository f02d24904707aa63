// CZorvImageReleaseQueue: engine images whose last menu reference is dropped later, by a job, so that no
// thread frees graphics resources while it holds the menu image list's lock.
//
// Appends are lock-free among themselves: a node {image, next} comes from a pool of 1600 node blocks
// (the heap beyond it), is linked at the tail by a compare-exchange on the tail node's next and then an
// exchange of the tail pointer. Only one job ("ZorvImageRelease") is queued at a time however many images
// are appended: bit 0 of the scheduled word is set by the append that queues it and cleared by the job.
// The job takes the exclusive hold (bit 31 of the lock word; appenders count themselves in the lower bits
// and wait only while a drain detaches the list), detaches the whole list, and releases one engine
// reference per image (qv_Image_Release walks to the root and deletes it at zero).
//
// A job that cannot be queued clears the scheduled bit, and Reschedule (called by the menus' end of draw)
// queues one again while images are pending and none is scheduled, so every appended image reaches a job.
// Destroying the queue waits for a running job and then drains what is left on the calling thread.
//
// Threads: Post from any thread; the job runs on a worker of the second shared queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/system/jobs/qv_FixedBlockPool.h"

struct qvImage;

class CZorvImageReleaseQueue {
public:
    static constexpr std::uint32_t kPoolNodes = 1600;
    static constexpr const char* kJobName = "ZorvImageRelease";

    // Queues a job that calls RunJob(queue) later; false when it could not be queued.
    using Poster = std::function<bool(CZorvImageReleaseQueue* queue)>;

    // The default poster queues the job on the jobs system's second shared queue.
    CZorvImageReleaseQueue();
    explicit CZorvImageReleaseQueue(Poster poster);
    CZorvImageReleaseQueue(const CZorvImageReleaseQueue&) = delete;
    CZorvImageReleaseQueue& operator=(const CZorvImageReleaseQueue&) = delete;
    ~CZorvImageReleaseQueue();

    // Appends an engine image (its one reference passes to the queue); null does nothing.
    void Post(qvImage* image);
    // Queues a job when images are pending and none is scheduled (after a failed post).
    void Reschedule();
    // Releases everything appended so far on the calling thread (the job's body).
    void Drain();
    // The body of a queued job.
    static void RunJob(CZorvImageReleaseQueue* queue);

    std::int32_t GetPending() const { return m_pending.load(std::memory_order_acquire); }
    bool IsScheduled() const { return (m_scheduled.load(std::memory_order_acquire) & 1u) != 0; }
    // Nodes taken from the heap and not yet freed (beyond the pool).
    std::int32_t GetHeapNodes() const { return m_heap_nodes.load(std::memory_order_acquire); }
    std::int32_t GetPoolNodesInUse() const { return m_pool_nodes.load(std::memory_order_acquire); }
    std::int32_t GetJobsQueued() const { return m_jobs_queued.load(std::memory_order_acquire); }

    // The process-wide queue (made on first use, lives for the whole program).
    static CZorvImageReleaseQueue& Get();

private:
    struct Node {
        qvImage* image;
        std::atomic<Node*> next;
    };

    void Schedule();
    Node* NewNode(qvImage* image);
    void FreeNode(Node* node);

    Poster m_poster;
    std::atomic<std::uint32_t> m_scheduled{0};
    std::atomic<std::uint32_t> m_lock{0};
    Node m_head_node{nullptr, {nullptr}};
    std::atomic<Node*> m_tail{&m_head_node};
    std::unique_ptr<QV::FixedBlockPool> m_pool;
    std::atomic<std::int32_t> m_pending{0};
    std::atomic<std::int32_t> m_running{0};
    std::atomic<std::int32_t> m_heap_nodes{0};
    std::atomic<std::int32_t> m_pool_nodes{0};
    std::atomic<std::int32_t> m_jobs_queued{0};
};
