// The postponed release of menu images: lock-free appends from many threads, one job per burst, and every
// engine reference released by the job (or by the queue's own destruction).
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/ui/services/qv_ZorvImageReleaseQueue.h"

namespace {

// Holds queued jobs until the test runs them, and can refuse them.
struct HeldJobs {
    // Plain pointers, so a queue must still exist when its held job is run.
    std::vector<CZorvImageReleaseQueue*> jobs;
    bool refuse = false;
    // The returned function keeps a pointer to this object, so the tests declare the HeldJobs
    // before the queue, which is then destroyed first.
    CZorvImageReleaseQueue::Poster Poster() {
        return [this](CZorvImageReleaseQueue* queue) {
            // False tells the queue that its job was not taken, so it must not count itself as
            // scheduled.
            if (refuse) return false;
            jobs.push_back(queue);
            return true;
        };
    }
    void RunAll() {
        // The list is emptied before any job runs, so a job posted meanwhile waits for the next
        // call and cannot disturb the loop.
        std::vector<CZorvImageReleaseQueue*> run;
        run.swap(jobs);
        for (CZorvImageReleaseQueue* queue : run) CZorvImageReleaseQueue::RunJob(queue);
    }
};

// Each image carries only the reference it was allocated with, so a single release by the queue
// frees it and lowers the image count.
std::vector<qvImage*> MakeImages(int count) {
    std::vector<qvImage*> images;
    for (int i = 0; i < count; ++i) images.push_back(qv_Image_Allocate("release"));
    return images;
}

}  // namespace

TEST(ZorvImageReleaseQueue, ABurstFromFourThreadsQueuesOneJobThatReleasesEveryImage) {
    const int before = qv_Image_GetCount();
    HeldJobs held;
    CZorvImageReleaseQueue queue(held.Poster());
    constexpr int kThreads = 4, kPerThread = 500;
    std::vector<std::vector<qvImage*>> images;
    // All 2000 images are made before the threads start, so the threads share nothing but the
    // appends to the queue.
    for (int t = 0; t < kThreads; ++t) images.push_back(MakeImages(kPerThread));
    ASSERT_EQ(qv_Image_GetCount(), before + kThreads * kPerThread);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (qvImage* image : images[t]) queue.Post(image);
        });
    for (auto& thread : threads) thread.join();

    // The first append of the burst queues the job and the other 1999 find it scheduled. Nothing
    // is released until RunAll, so the counters can be checked exactly: the pool is used up first
    // and the remaining nodes come from the heap.
    EXPECT_EQ(held.jobs.size(), 1u);
    EXPECT_EQ(queue.GetJobsQueued(), 1);
    EXPECT_TRUE(queue.IsScheduled());
    EXPECT_EQ(queue.GetPending(), kThreads * kPerThread);
    EXPECT_EQ(queue.GetPoolNodesInUse(), static_cast<int>(CZorvImageReleaseQueue::kPoolNodes));
    EXPECT_EQ(queue.GetHeapNodes(), kThreads * kPerThread - static_cast<int>(CZorvImageReleaseQueue::kPoolNodes));

    held.RunAll();
    EXPECT_EQ(qv_Image_GetCount(), before);
    EXPECT_EQ(queue.GetPending(), 0);
    EXPECT_FALSE(queue.IsScheduled());
    EXPECT_EQ(queue.GetPoolNodesInUse(), 0);
    EXPECT_EQ(queue.GetHeapNodes(), 0);

    // The next append starts a new burst with a job of its own.
    queue.Post(qv_Image_Allocate("later"));
    EXPECT_EQ(held.jobs.size(), 1u);
    held.RunAll();
    EXPECT_EQ(qv_Image_GetCount(), before);
}

TEST(ZorvImageReleaseQueue, AJobThatCannotBeQueuedIsQueuedAgainByReschedule) {
    const int before = qv_Image_GetCount();
    HeldJobs held;
    CZorvImageReleaseQueue queue(held.Poster());
    // The refused post keeps its image pending but leaves the queue unscheduled, which is what
    // lets Reschedule try again later.
    held.refuse = true;
    queue.Post(qv_Image_Allocate("refused"));
    EXPECT_FALSE(queue.IsScheduled());
    EXPECT_EQ(queue.GetPending(), 1);

    queue.Reschedule();  // still refused: nothing changes
    EXPECT_TRUE(held.jobs.empty());
    held.refuse = false;
    queue.Reschedule();
    ASSERT_EQ(held.jobs.size(), 1u);
    queue.Reschedule();  // one is scheduled already
    EXPECT_EQ(held.jobs.size(), 1u);
    held.RunAll();
    EXPECT_EQ(queue.GetPending(), 0);
    EXPECT_EQ(qv_Image_GetCount(), before);

    queue.Reschedule();  // nothing pending
    EXPECT_TRUE(held.jobs.empty());
}

TEST(ZorvImageReleaseQueue, NullIsIgnoredAndImagesLeftAtDestructionAreReleased) {
    const int before = qv_Image_GetCount();
    {
        // This poster refuses every job, so nothing is released before the scope ends and the
        // destructor has to do it all.
        CZorvImageReleaseQueue queue([](CZorvImageReleaseQueue*) { return false; });
        queue.Post(nullptr);
        EXPECT_EQ(queue.GetPending(), 0);
        qvImage* shared = qv_Image_Allocate("shared");
        ASSERT_NE(qv_Image_TryAddRef(shared), nullptr);
        // Each post hands over one reference, not the image itself. The shared image has two and
        // is posted twice, so three entries are pending for two images; releasing it only once
        // would leave the final image count one too high.
        queue.Post(shared);
        queue.Post(shared);
        queue.Post(qv_Image_Allocate("alone"));
        EXPECT_EQ(queue.GetPending(), 3);
    }
    EXPECT_EQ(qv_Image_GetCount(), before);
}
