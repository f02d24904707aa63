// Load batches: merged archive reads and their order, refusals, cancelled reads, the batch life cycle and
// the read-buffer pool.
#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentBatchLoader.h"
#include "engine/content/async/qv_ContentLoadRequests.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip_test_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace qv_batch_test {

using namespace QV;

// What the completions of a batch delivered, in completion order.
struct Deliveries {
    // Guards the containers below, which the completions fill on the loader's I/O thread while the
    // test thread waits.
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::string> order;
    std::map<std::string, AsyncStatus> status;
    std::map<std::string, std::string> bytes;

    // The returned completion holds a pointer to this object, so the Deliveries must outlive the
    // requests made with it.
    DataCompletion Record() {
        return [this](const std::string& name, AsyncStatus s, std::uint8_t* data, std::uint64_t size, std::uint32_t) {
            std::lock_guard<std::mutex> guard(mutex);
            order.push_back(name);
            status[name] = s;
            // The bytes are copied because the read buffer goes back to the pool after the
            // completion. With null data no entry is made.
            if (data) bytes[name].assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
            done.notify_all();
        };
    }
    // Waits for a number of completions, not of different names, so a file asked for twice counts
    // twice. Completions that came earlier count too, and false means that 20 seconds passed
    // without enough of them.
    bool Wait(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(20), [&] { return order.size() >= count; });
    }
};

// Distinct, slightly compressible bytes per file.
std::string Content(int seed, std::size_t size) {
    // Writes 97 consecutive numbers over and over: seed 1 runs from 7919 to 8015 and then starts
    // again, which is what makes the text compressible. Seed 2 starts at 15838, so the ranges of
    // different seeds do not overlap.
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; text.size() < size; ++i) text += std::to_string(seed * 7919 + static_cast<int>(i % 97)) + ",";
    // The loop stops at or beyond the wanted size, and this cuts the last number to reach it
    // exactly. A size of 0 gives an empty text.
    text.resize(size);
    return text;
}

class LoadBatch : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(1);  // one I/O thread: completions come in read order
        qv_Content_SetEnabled(true);
        m_tree = qv_Content_NewContentTree();
        ASSERT_NE(m_tree, nullptr);
    }
    void TearDown() override {
        // The handles go first, so that their hold on the requests ends while the tree and the
        // loader still exist. The rest is taken down in the reverse of the order in SetUp.
        m_handles.clear();
        qv_Content_DeleteContentTree(m_tree);
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    // Writes the complete archive before adding it under "z", which is why requests and deliveries
    // use names such as z\n0. A failed assertion leaves just this function, not the test that
    // called it.
    void Mount(const qv_zip_test::TestArchive& archive) {
        WriteBytes(m_dir / "pack.zad", qv_zip_test::WriteZip(archive));
        ASSERT_EQ(m_tree->AddArchive((m_dir / "pack.zad").c_str(), "z", nullptr, 5, nullptr), 0);
    }
    RawContext Context(BatchContext* batch) {
        RawContext context;
        context.SetContentTree(m_tree);
        context.SetBatchContext(batch);
        return context;
    }
    // Issues one request into the open batch, so it belongs between BeginLoadBatch and
    // EndLoadBatch. The result points at the request itself and not into m_handles, whose elements
    // can move when a later call adds another handle.
    ContextBase* Request(BatchContext* batch, const std::string& name, Deliveries& deliveries) {
        m_handles.emplace_back();
        qv_Raw_LoadAsync(m_handles.back(), ("z\\" + name).c_str(), Context(batch), deliveries.Record(), 0);
        return m_handles.back().GetRequest();
    }
    // Polls until no batch is open, for at most 20 seconds. Having received the last delivery is
    // not enough, because the batch may still be closing then and BeginLoadBatch refuses while one
    // is open.
    static bool WaitForBatchEnd() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ContentBatchLoader::Global().GetOpenCount() != 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    TempFolder m_dir;
    IContentTree* m_tree = nullptr;
    std::vector<AsyncLoadHandler<unsigned char>> m_handles;
};

TEST_F(LoadBatch, NeighboursShareOneReadAndDistantFilesAreReadInRequestOrder) {
    qv_zip_test::TestArchive archive;
    // The entries take these methods in turn, n0 the first, n1 the second, n2 the third and n3 the
    // first again. One merged read thus has to serve files packed in different ways.
    const std::uint16_t methods[] = {0, 8, 56};
    for (int i = 0; i < 10; ++i) {
        archive.entries.push_back(qv_zip_test::Entry("n" + std::to_string(i), Content(i, 3000), methods[i % 3]));
    }
    for (int i = 0; i < 4; ++i) {
        archive.entries.push_back(qv_zip_test::Entry("far" + std::to_string(i), Content(100 + i, 1000)));
        // A large filler follows each of the first three far files, which keeps the four too far
        // apart to be merged into one read.
        if (i < 3) archive.entries.push_back(qv_zip_test::Entry("pad" + std::to_string(i), Content(200 + i, 300000)));
    }
    Mount(archive);
    ContentBatchLoader& loader = ContentBatchLoader::Global();

    Deliveries together;
    BatchContext* batch = loader.BeginLoadBatch();
    ASSERT_NE(batch, nullptr);
    // The neighbours are asked for from last to first, so merging cannot rely on requests arriving
    // in archive order.
    for (int i = 9; i >= 0; --i) Request(batch, "n" + std::to_string(i), together);
    loader.EndLoadBatch(batch);
    ASSERT_TRUE(together.Wait(10));
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(loader.GetBrigade()->GetReadsIssued(), 1u);
    for (int i = 0; i < 10; ++i) {
        const std::string name = "z\\n" + std::to_string(i);
        EXPECT_EQ(together.status[name], AsyncStatus_OK) << name;
        EXPECT_EQ(together.bytes[name], Content(i, 3000)) << name;
    }

    Deliveries spread;
    batch = loader.BeginLoadBatch();
    ASSERT_NE(batch, nullptr);
    for (const char* name : {"far3", "far1", "far0", "far2"}) Request(batch, name, spread);
    loader.EndLoadBatch(batch);
    ASSERT_TRUE(spread.Wait(4));
    ASSERT_TRUE(WaitForBatchEnd());
    // The count covers the latest batch alone: four distant files give four reads, where a running
    // total would show five.
    EXPECT_EQ(loader.GetBrigade()->GetReadsIssued(), 4u);
    // This is the order of the requests, not of the archive. Comparing it exactly works because a
    // single I/O thread delivers the completions.
    EXPECT_EQ(spread.order, (std::vector<std::string>{"z\\far3", "z\\far1", "z\\far0", "z\\far2"}));
    EXPECT_EQ(spread.bytes["z\\far2"], Content(102, 1000));
    EXPECT_EQ(loader.GetBuffersInUse(), 0u);
}

// The archive's batch context hands its completion the bytes each read delivered, before the buffer
// goes back to the pool.
TEST_F(LoadBatch, TheBatchCompletionGetsTheReadsBytes) {
    qv_zip_test::TestArchive archive;
    archive.entries = {qv_zip_test::Entry("first", Content(1, 2000)), qv_zip_test::Entry("second", Content(2, 3000))};
    Mount(archive);
    ContentBatchLoader& loader = ContentBatchLoader::Global();
    const ContentNode* node = m_tree->GetNodeTree()->FindNode("z\\first", nullptr, nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    // The brigade keeps its queues by mount, so any file found in the archive leads to the
    // archive's queue.
    LoadBrigadeQueue* queue = loader.GetBrigade()->GetQueue(node->mount);
    ASSERT_NE(queue, nullptr);

    // Listen in on the archive's completion, passing everything on to the queue as it expects.
    std::mutex mutex;
    std::vector<std::string> reads;
    // These callbacks replace the queue's own. Both must pass the identity on, or the queue would
    // not learn that a batch arrived or was processed. They have to be in place before the
    // requests below.
    queue->GetContext()->SetCallbacks(
        [&](const char*, AsyncStatus, std::uint8_t* data, std::uint64_t size, std::uint32_t identity) {
            {
                // The lock covers only the recording and is released before the queue is called,
                // so the queue's own work does not run under the test's mutex.
                std::lock_guard<std::mutex> guard(mutex);
                // A read without data still adds an entry, which keeps the number of entries equal
                // to the number of completions.
                reads.push_back(data ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))
                                     : std::string("<no data>"));
            }
            queue->OnBatchProcessed(identity);
        },
        [queue](std::uint32_t identity) { queue->OnBatchArrived(identity); });

    Deliveries deliveries;
    BatchContext* batch = loader.BeginLoadBatch();
    ASSERT_NE(batch, nullptr);
    Request(batch, "second", deliveries);
    Request(batch, "first", deliveries);
    loader.EndLoadBatch(batch);
    ASSERT_TRUE(deliveries.Wait(2));
    // The callbacks refer to locals of this test, so the batch has to be over before the test
    // returns.
    ASSERT_TRUE(WaitForBatchEnd());
    std::lock_guard<std::mutex> guard(mutex);
    ASSERT_EQ(reads.size(), 1u) << "neighbours share one read";
    // The read is searched and not compared, because it spans both files and whatever the archive
    // holds around them.
    EXPECT_NE(reads[0].find(Content(1, 2000)), std::string::npos);
    EXPECT_NE(reads[0].find(Content(2, 3000)), std::string::npos);
}

TEST_F(LoadBatch, RefusedRequestsCompleteAtOnceAndMissingKeysAreListedOnce) {
    qv_zip_test::TestArchive archive;
    // Only sub\inside is stored, so asking for "sub" names a folder that has no bytes of its own
    // to read.
    archive.entries = {qv_zip_test::Entry("sub\\inside", "x"), qv_zip_test::Entry("empty", ""),
                       qv_zip_test::Entry("big", Content(5, 300000)), qv_zip_test::Entry("small", "small")};
    Mount(archive);
    ContentBatchLoader& loader = ContentBatchLoader::Global();
    qv_files_test::LogCapture log;

    Deliveries deliveries;
    BatchContext* batch = loader.BeginLoadBatch();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(loader.BeginLoadBatch(), nullptr) << "one batch at a time";
    struct Case {
        const char* name;
        AsyncStatus status;
        const char* logged;
    } cases[] = {{"nothing", AsyncStatus_ErrorNotFound, nullptr},
                 {"sub", AsyncStatus_ErrorNotFound, "CLoadBrigade::QueueJob missing source location ERROR "},
                 {"empty", AsyncStatus_ErrorNotFound, "has zero size ERROR"},
                 {"big", AsyncStatus_OK, "is larger than a batch read"},
                 {"small", AsyncStatus_OK, nullptr}};
    for (const Case& c : cases) Request(batch, c.name, deliveries);
    // The second request for the missing file makes six completions in all, five from the table
    // and this one. It completes separately, but its key is collected once.
    Request(batch, "nothing", deliveries);
    loader.EndLoadBatch(batch);
    ASSERT_TRUE(deliveries.Wait(6));
    ASSERT_TRUE(WaitForBatchEnd());
    for (const Case& c : cases) {
        EXPECT_EQ(deliveries.status[std::string("z\\") + c.name], c.status) << c.name;
        if (c.logged) {
            EXPECT_EQ(log.Count(c.logged), 1) << c.name;
        }
    }
    // Being too large for a batch read is logged but is no failure: the file still arrives whole
    // and with an OK status.
    EXPECT_EQ(deliveries.bytes["z\\big"], Content(5, 300000));
    // Checked before the report is asked for, since the report is what writes the collected keys
    // to the log.
    EXPECT_EQ(log.Count("lookup failed"), 0) << "missing keys are only collected";
    loader.GetBrigade()->ReportMissingFileHashes();
    EXPECT_EQ(log.Count("LoadBrigade::ReportMissingFileHashes()"), 1);
    char line[80];
    std::snprintf(line, sizeof line, "CLoadBrigade::QueueJob file hash lookup failed 0x%08x", qv_ContentPathKey("z\\nothing"));
    EXPECT_EQ(log.Count(line), 1) << "listed once however often it was asked for";
}

TEST_F(LoadBatch, ABatchWhoseRequestsWereCancelledIsNotRead) {
    qv_zip_test::TestArchive archive;
    // The filler keeps the two small files from sharing a read, so the read count below tells
    // whether the cancelled one was read.
    archive.entries = {qv_zip_test::Entry("first", "first"), qv_zip_test::Entry("pad", Content(1, 300000)),
                       qv_zip_test::Entry("second", "second")};
    Mount(archive);
    ContentBatchLoader& loader = ContentBatchLoader::Global();
    Deliveries deliveries;
    BatchContext* batch = loader.BeginLoadBatch();
    ASSERT_NE(batch, nullptr);
    // The cancel comes while the batch is still open, before EndLoadBatch hands the requests over
    // for reading.
    Request(batch, "first", deliveries)->Cancel();
    Request(batch, "second", deliveries);
    loader.EndLoadBatch(batch);
    ASSERT_TRUE(deliveries.Wait(1));
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(loader.GetBrigade()->GetReadsIssued(), 1u);
    EXPECT_EQ(deliveries.order, std::vector<std::string>{"z\\second"});
    // The one remaining reference is that of the handle in m_handles, which holds this test's
    // first request at index 0.
    EXPECT_EQ(m_handles[0].GetRequest()->GetRefCount(), 1) << "the batch let go of the cancelled request";
}

TEST_F(LoadBatch, AnEmptyBatchEndsAtOnceAndTheNextOneOpens) {
    ContentBatchLoader& loader = ContentBatchLoader::Global();
    BatchContext* batch = loader.BeginLoadBatch();
    ASSERT_NE(batch, nullptr);
    loader.EndLoadBatch(batch);
    // With no requests there is nothing to wait for, so the count is already 0 when EndLoadBatch
    // returns.
    EXPECT_EQ(loader.GetOpenCount(), 0);
    EXPECT_TRUE(loader.GetBrigade()->IsIdle());
    // The same context object is handed out again, so a batch pointer does not identify one
    // particular batch once it has ended.
    EXPECT_EQ(loader.BeginLoadBatch(), batch);
    loader.EndLoadBatch(batch);
}

TEST(LoadBatchPool, SizesRoundToBlocksAndASeventeenthBufferWaitsForARelease) {
    ContentBatchLoader loader;
    std::uint32_t rounded = 0;
    std::vector<std::uint8_t*> taken;
    for (std::uint32_t i = 0; i < ContentBatchLoader::kBufferCount; ++i) taken.push_back(loader.AcquireBuffer(5000, &rounded));
    // 5000 bytes need two blocks of 4096, hence 8192.
    EXPECT_EQ(rounded, 8192u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(taken[0]) % ContentBatchLoader::kAlignment, 0u);
    // Buffers lie side by side at their full size, whatever size was asked for, and the first two
    // calls received the first two in order.
    EXPECT_EQ(taken[1] - taken[0], static_cast<std::ptrdiff_t>(ContentBatchLoader::kBufferSize));
    // The call is expected to block, so it needs a thread of its own; on this one nobody would be
    // left to release a buffer.
    auto blocked = std::async(std::launch::async, [&] {
        std::uint32_t size = 0;
        return loader.AcquireBuffer(4096, &size);
    });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    loader.ReleaseBuffer(nullptr);  // not a pool buffer: nothing changes
    // Just one buffer is free now, so the waiting call can get no other than this.
    loader.ReleaseBuffer(taken[5]);
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(blocked.get(), taken[5]) << "the lowest free buffer";
    // The waiting call took taken[5] again, so releasing the whole list frees that buffer a second
    // time, correctly, and brings the count to 0.
    for (std::uint8_t* buffer : taken) loader.ReleaseBuffer(buffer);
    EXPECT_EQ(loader.GetBuffersInUse(), 0u);
}

}  // namespace qv_batch_test
