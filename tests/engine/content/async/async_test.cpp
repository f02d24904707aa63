// Asynchronous content: load batches, the loader, the mount queue and load requests.
#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentAsyncMount.h"
#include "engine/content/async/qv_ContentBatchLoader.h"
#include "engine/content/async/qv_ContentLoadRequests.h"
#include "engine/content/async/qv_ContentRegister.h"
#include "engine/content/async/qv_LoadHandler.h"
#include "engine/content/async/qv_LoadRequest.h"
#include "engine/content/async/qv_PageBufferPool.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/wad_test_writer.h"
#include "engine/files/zip_test_writer.h"
#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Load batches: merged archive reads and their order, refusals, cancelled reads, the batch life cycle and
// the read-buffer pool.
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace qv_batch_test {

using namespace QV;

// What the completions of a batch delivered, in completion order.
struct Deliveries {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::string> order;
    std::map<std::string, AsyncStatus> status;
    std::map<std::string, std::string> bytes;

    DataCompletion Record() {
        return [this](const std::string& name, AsyncStatus s, std::uint8_t* data, std::uint64_t size, std::uint32_t) {
            std::lock_guard<std::mutex> guard(mutex);
            order.push_back(name);
            status[name] = s;
            if (data) bytes[name].assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
            done.notify_all();
        };
    }
    bool Wait(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(20), [&] { return order.size() >= count; });
    }
};

// Distinct, slightly compressible bytes per file.
std::string Content(int seed, std::size_t size) {
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; text.size() < size; ++i) text += std::to_string(seed * 7919 + static_cast<int>(i % 97)) + ",";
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
        m_handles.clear();
        qv_Content_DeleteContentTree(m_tree);
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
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
    ContextBase* Request(BatchContext* batch, const std::string& name, Deliveries& deliveries) {
        m_handles.emplace_back();
        qv_Raw_LoadAsync(m_handles.back(), ("z\\" + name).c_str(), Context(batch), deliveries.Record(), 0);
        return m_handles.back().GetRequest();
    }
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
    const std::uint16_t methods[] = {0, 8, 56};
    for (int i = 0; i < 10; ++i) {
        archive.entries.push_back(qv_zip_test::Entry("n" + std::to_string(i), Content(i, 3000), methods[i % 3]));
    }
    for (int i = 0; i < 4; ++i) {
        archive.entries.push_back(qv_zip_test::Entry("far" + std::to_string(i), Content(100 + i, 1000)));
        if (i < 3) archive.entries.push_back(qv_zip_test::Entry("pad" + std::to_string(i), Content(200 + i, 300000)));
    }
    Mount(archive);
    ContentBatchLoader& loader = ContentBatchLoader::Global();

    Deliveries together;
    BatchContext* batch = loader.BeginLoadBatch();
    ASSERT_NE(batch, nullptr);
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
    EXPECT_EQ(loader.GetBrigade()->GetReadsIssued(), 4u);
    EXPECT_EQ(spread.order, (std::vector<std::string>{"z\\far3", "z\\far1", "z\\far0", "z\\far2"}));
    EXPECT_EQ(spread.bytes["z\\far2"], Content(102, 1000));
    EXPECT_EQ(loader.GetBuffersInUse(), 0u);
}

// A raw request built from an index entry joins a batch as one named by its path does: the batch reads
// the entry it was built from.
TEST_F(LoadBatch, ARequestFromAnIndexEntryIsReadByTheBatch) {
    qv_zip_test::TestArchive archive;
    archive.entries = {qv_zip_test::Entry("first", Content(1, 2000)), qv_zip_test::Entry("second", Content(2, 3000), 8)};
    Mount(archive);
    const ContentNode* node = m_tree->GetNodeTree()->FindNode("z\\second", nullptr, nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    ContentBatchLoader& loader = ContentBatchLoader::Global();
    Deliveries deliveries;
    BatchContext* batch = loader.BeginLoadBatch();
    ASSERT_NE(batch, nullptr);
    m_handles.emplace_back();
    qv_Raw_LoadAsyncFromEntry(m_handles.back(), node, Context(batch), deliveries.Record(), 0);
    loader.EndLoadBatch(batch);
    ASSERT_TRUE(deliveries.Wait(1));
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(loader.GetBrigade()->GetReadsIssued(), 1u);
    EXPECT_EQ(deliveries.status[""], AsyncStatus_OK) << "the request has no name";
    EXPECT_EQ(deliveries.bytes[""], Content(2, 3000));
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
    LoadBrigadeQueue* queue = loader.GetBrigade()->GetQueue(node->mount);
    ASSERT_NE(queue, nullptr);

    // Listen in on the archive's completion, passing everything on to the queue as it expects.
    std::mutex mutex;
    std::vector<std::string> reads;
    queue->GetContext()->SetCallbacks(
        [&](const char*, AsyncStatus, std::uint8_t* data, std::uint64_t size, std::uint32_t identity) {
            {
                std::lock_guard<std::mutex> guard(mutex);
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
    ASSERT_TRUE(WaitForBatchEnd());
    std::lock_guard<std::mutex> guard(mutex);
    ASSERT_EQ(reads.size(), 1u) << "neighbours share one read";
    EXPECT_NE(reads[0].find(Content(1, 2000)), std::string::npos);
    EXPECT_NE(reads[0].find(Content(2, 3000)), std::string::npos);
}

TEST_F(LoadBatch, RefusedRequestsCompleteAtOnceAndMissingKeysAreListedOnce) {
    qv_zip_test::TestArchive archive;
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
    EXPECT_EQ(deliveries.bytes["z\\big"], Content(5, 300000));
    EXPECT_EQ(log.Count("lookup failed"), 0) << "missing keys are only collected";
    loader.GetBrigade()->ReportMissingFileHashes();
    EXPECT_EQ(log.Count("LoadBrigade::ReportMissingFileHashes()"), 1);
    char line[80];
    std::snprintf(line, sizeof line, "CLoadBrigade::QueueJob file hash lookup failed 0x%08x", qv_ContentPathKey("z\\nothing"));
    EXPECT_EQ(log.Count(line), 1) << "listed once however often it was asked for";
}

TEST_F(LoadBatch, ABatchWhoseRequestsWereCancelledIsNotRead) {
    qv_zip_test::TestArchive archive;
    archive.entries = {qv_zip_test::Entry("first", "first"), qv_zip_test::Entry("pad", Content(1, 300000)),
                       qv_zip_test::Entry("second", "second")};
    Mount(archive);
    ContentBatchLoader& loader = ContentBatchLoader::Global();
    Deliveries deliveries;
    BatchContext* batch = loader.BeginLoadBatch();
    ASSERT_NE(batch, nullptr);
    Request(batch, "first", deliveries)->Cancel();
    Request(batch, "second", deliveries);
    loader.EndLoadBatch(batch);
    ASSERT_TRUE(deliveries.Wait(1));
    ASSERT_TRUE(WaitForBatchEnd());
    EXPECT_EQ(loader.GetBrigade()->GetReadsIssued(), 1u);
    EXPECT_EQ(deliveries.order, std::vector<std::string>{"z\\second"});
    EXPECT_EQ(m_handles[0].GetRequest()->GetRefCount(), 1) << "the batch let go of the cancelled request";
}

TEST_F(LoadBatch, AnEmptyBatchEndsAtOnceAndTheNextOneOpens) {
    ContentBatchLoader& loader = ContentBatchLoader::Global();
    BatchContext* batch = loader.BeginLoadBatch();
    ASSERT_NE(batch, nullptr);
    loader.EndLoadBatch(batch);
    EXPECT_EQ(loader.GetOpenCount(), 0);
    EXPECT_TRUE(loader.GetBrigade()->IsIdle());
    EXPECT_EQ(loader.BeginLoadBatch(), batch);
    loader.EndLoadBatch(batch);
}

TEST(LoadBatchPool, SizesRoundToBlocksAndASeventeenthBufferWaitsForARelease) {
    ContentBatchLoader loader;
    std::uint32_t rounded = 0;
    std::vector<std::uint8_t*> taken;
    for (std::uint32_t i = 0; i < ContentBatchLoader::kBufferCount; ++i) taken.push_back(loader.AcquireBuffer(5000, &rounded));
    EXPECT_EQ(rounded, 8192u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(taken[0]) % ContentBatchLoader::kAlignment, 0u);
    EXPECT_EQ(taken[1] - taken[0], static_cast<std::ptrdiff_t>(ContentBatchLoader::kBufferSize));
    auto blocked = std::async(std::launch::async, [&] {
        std::uint32_t size = 0;
        return loader.AcquireBuffer(4096, &size);
    });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    loader.ReleaseBuffer(nullptr);  // not a pool buffer: nothing changes
    loader.ReleaseBuffer(taken[5]);
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(blocked.get(), taken[5]) << "the lowest free buffer";
    for (std::uint8_t* buffer : taken) loader.ReleaseBuffer(buffer);
    EXPECT_EQ(loader.GetBuffersInUse(), 0u);
}

}  // namespace qv_batch_test

// The asynchronous content loader: reads on the I/O threads, buffers and unpacking, failures, shared
// requests through the registers, load handlers, status names, the page buffer pool and the life cycle.
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace qv_asyncloader_test {

using namespace QV;

// What a completion callable saw; Wait blocks until it was called (generous timeout).
struct Seen {
    std::mutex mutex;
    std::condition_variable done;
    int calls = 0;
    AsyncStatus status = AsyncStatus_None;
    std::string bytes;
    std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    bool terminated = false;
    void* object = nullptr;

    DataCompletion Data(bool text = false) {
        return [this, text](const std::string&, AsyncStatus s, std::uint8_t* d, std::uint64_t n, std::uint32_t) {
            std::lock_guard<std::mutex> guard(mutex);
            status = s;
            data = d;
            size = n;
            if (d) {
                bytes.assign(reinterpret_cast<const char*>(d), static_cast<std::size_t>(n));
                terminated = text && d[n] == 0;
            }
            ++calls;
            done.notify_all();
        };
    }
    ModelCompletion ForModel() {
        return [this](const char*, AsyncStatus s, Model* model, std::uint32_t) {
            std::lock_guard<std::mutex> guard(mutex);
            status = s;
            object = model;
            ++calls;
            done.notify_all();
        };
    }
    bool Wait(int count = 1) {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(20), [&] { return calls >= count; });
    }
};

// A raw request that records the read size the loader chose.
class MeasuredRaw : public AsyncContextRaw {
public:
    using AsyncContextRaw::AsyncContextRaw;
    void OnReadFinished(std::uint32_t) override { *measured = readSize; }
    std::uint64_t* measured = nullptr;
};

// A request of a type the loader has no builder for.
class OddRequest : public ContextBase {
public:
    explicit OddRequest(const char* path, Seen* seen) : ContextBase(path, 9, kRequestMode_Async), m_seen(seen) {}
    void OnComplete(std::uint32_t) override {
        std::lock_guard<std::mutex> guard(m_seen->mutex);
        m_seen->status = GetStatus();
        ++m_seen->calls;
        m_seen->done.notify_all();
    }

private:
    Seen* m_seen;
};

class AsyncLoader : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(2);
        qv_Content_SetEnabled(true);
        ASSERT_TRUE(AsyncContentLoader::Instance().IsRunning());
        ASSERT_EQ(qv_Content_AddLooseFolder(m_dir.Path().c_str(), "", true, 1), 0);
    }
    void TearDown() override {
        AsyncContentLoader::SetModelBuilder(nullptr);
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    void Write(const std::string& name, const std::string& bytes) {
        WriteBytes(m_dir / name, bytes);
        qv_Content_RebuildTrees();
    }
    static int Submit(ContextBase* request) {
        const int answer = AsyncContentLoader::Instance().Submit(request);
        return answer;
    }

    TempFolder m_dir;
};

// Waits (generous bound) until the loader has let go of the request.
bool OnlyOurReferenceLeft(const ContextBase* request) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (request->GetRefCount() != 1) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Drops every reference left on a model: how many there were.
int DropAll(Model* model) {
    int count = 1;
    while (!model->Release()) ++count;
    return count;
}

Model* g_built_model = nullptr;
int g_builds = 0;
Model* CountingModelBuilder(const char*, const std::uint8_t*, std::size_t, const ModelContext*) {
    ++g_builds;
    g_built_model = qv_Model_Create(3, 1, nullptr, "built", 0);
    return g_built_model;
}


TEST_F(AsyncLoader, TextAndRawReadsDeliverTheFileBytes) {
    Write("note.txt", "hello");
    Seen text;
    auto* request = new AsyncContextText("note.txt", text.Data(true), 7, ContentContext());
    AsyncLoadHandler<char> handler(request);
    request->Release();
    EXPECT_EQ(Submit(request), 2);
    ASSERT_TRUE(text.Wait());
    EXPECT_EQ(text.status, AsyncStatus_OK);
    EXPECT_EQ(text.bytes, "hello");
    EXPECT_TRUE(text.terminated) << "text is one byte longer and ends in a zero";
    EXPECT_EQ(handler.GetStatus(), AsyncStatus_OK);
    EXPECT_STREQ(handler.GetObject(), "hello") << "the data lives as long as the handler holds the request";

    // A caller destination large enough receives the bytes; one too small fails and is never freed.
    std::string big(5000, 'x');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    Write("big.bin", big);
    std::uint8_t room[6000] = {};
    std::uint8_t small[100] = {};
    struct Case {
        std::uint8_t* buffer;
        std::uint32_t size;
        AsyncStatus status;
    } cases[] = {{room, sizeof room, AsyncStatus_OK}, {small, sizeof small, AsyncStatus_ErrorDecompressingFile}};
    for (const Case& c : cases) {
        Seen raw;
        RawContext context;
        context.SetDestination(c.buffer, c.size);
        auto* rawRequest = new AsyncContextRaw("big.bin", raw.Data(), 0, context);
        Submit(rawRequest);
        rawRequest->Release();
        ASSERT_TRUE(raw.Wait());
        EXPECT_EQ(raw.status, c.status) << c.size;
        if (c.status == AsyncStatus_OK) {
            EXPECT_EQ(raw.data, c.buffer);
            EXPECT_EQ(raw.bytes, big);
        }
    }
    EXPECT_EQ(small[0], 0) << "a failed unpack leaves the caller's buffer alone";
}

TEST_F(AsyncLoader, UnbufferedReadsRoundTheBufferToBlocksAndKeepTheFileSize) {
    for (const std::size_t size : {std::size_t{5000}, std::size_t{4096}}) {
        const std::string bytes(size, 'u');
        Write("page.bin", bytes);
        Seen seen;
        RawContext context;
        context.SetRawFlags(1);
        std::uint64_t measured = 0;
        auto* request = new MeasuredRaw("page.bin", seen.Data(), 0, context);
        request->measured = &measured;
        Submit(request);
        request->Release();
        ASSERT_TRUE(seen.Wait());
        EXPECT_EQ(seen.status, AsyncStatus_OK) << size;
        EXPECT_EQ(measured, size == 5000 ? 8192u : 4096u);
        EXPECT_EQ(seen.size, size);
        EXPECT_EQ(seen.bytes, bytes);
    }
}

TEST_F(AsyncLoader, ArchiveEntriesAreUnpackedOnTheIoThreads) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    qv_zip_test::TestArchive archive;
    archive.entries = {qv_zip_test::Entry("deflated.txt", text, 8), qv_zip_test::Entry("packed.txt", text, 56),
                       qv_zip_test::Entry("stored.txt", text, 0),
                       qv_zip_test::Entry("broken.txt", text, 8).CompressedOverride(std::string(64, '\xff')),
                       // Unpacked whole into a block of their claimed size: a claim their data cannot back,
                       // and a bomb, are refused before it is allocated.
                       qv_zip_test::Entry("claims.txt", "tiny", 8).UncompressedField(0x0C000000u),
                       qv_zip_test::Entry("claims.lz4", text, 56).UncompressedField(0x0C000000u),
                       qv_zip_test::Entry("zeros.txt", std::string(8u << 20, '\0'), 8)};
    WriteBytes(m_dir / "pack.zad", qv_zip_test::WriteZip(archive));
    ASSERT_EQ(qv_Content_AddArchive((m_dir / "pack.zad").c_str(), "z", nullptr, 5), 0);
    qv_files_test::LogCapture log;
    struct Case {
        const char* name;
        AsyncStatus status;
    } cases[] = {{"z\\deflated.txt", AsyncStatus_OK},
                 {"z\\packed.txt", AsyncStatus_OK},
                 {"z\\stored.txt", AsyncStatus_OK},
                 {"z\\broken.txt", AsyncStatus_ErrorDecompressingFile},
                 {"z\\claims.txt", AsyncStatus_ErrorDecompressingFile},
                 {"z\\claims.lz4", AsyncStatus_ErrorDecompressingFile},
                 {"z\\zeros.txt", AsyncStatus_ErrorDecompressingFile}};
    for (const Case& c : cases) {
        qvMemStats before;
        qv_Mem_GetStats(&before);
        Seen seen;
        auto* request = new AsyncContextText(c.name, seen.Data(true), 0, ContentContext());
        Submit(request);
        request->Release();
        ASSERT_TRUE(seen.Wait()) << c.name;
        EXPECT_EQ(seen.status, c.status) << c.name;
        if (c.status == AsyncStatus_OK) {
            EXPECT_EQ(seen.bytes, text) << c.name;
            EXPECT_TRUE(seen.terminated) << c.name;
        } else {
            EXPECT_EQ(seen.data, nullptr) << c.name;
            qvMemStats after;
            qv_Mem_GetStats(&after);
            EXPECT_LT(after.bytes_ever - before.bytes_ever, 1u << 20) << c.name;
        }
    }
    EXPECT_EQ(qv_files_test::LogCapture::Count("too far to allocate at once"), 3) << qv_files_test::LogCapture::Lines();
    EXPECT_EQ(qv_files_test::LogCapture::Count("\"z\\zeros.txt\""), 1) << "the line names the file";
}

// A raw request built from an archive's index entry reads that entry's file, unpacked as a read by its
// path would be; requests for two entries (neither has a name) each get their own bytes; a loose file's
// entry, which holds no path, is refused as a file that cannot be opened.
TEST_F(AsyncLoader, ARawRequestFromAnIndexEntryReadsThatEntry) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += "entry line " + std::to_string(i) + "\n";
    qv_zip_test::TestArchive archive;
    archive.entries = {qv_zip_test::Entry("deflated.bin", text, 8), qv_zip_test::Entry("stored.bin", "stored bytes", 0)};
    WriteBytes(m_dir / "pack.zad", qv_zip_test::WriteZip(archive));
    ASSERT_EQ(qv_Content_AddArchive((m_dir / "pack.zad").c_str(), "z", nullptr, 5), 0);
    Write("loose.bin", "loose");
    struct Case {
        const char* path;
        AsyncStatus status;
        std::string bytes;
    } cases[] = {{"z\\deflated.bin", AsyncStatus_OK, text},
                 {"z\\stored.bin", AsyncStatus_OK, "stored bytes"},
                 {"loose.bin", AsyncStatus_ErrorOpenFileFailed, ""}};
    Seen seen[3];
    std::vector<AsyncLoadHandler<unsigned char>> handles(3);
    for (int i = 0; i < 3; ++i) {
        const ContentNode* entry = qv_Content_FindNode(cases[i].path, nullptr);
        ASSERT_NE(entry, nullptr) << cases[i].path;
        qv_Raw_LoadAsyncFromEntry(handles[static_cast<std::size_t>(i)], entry, RawContext(), seen[i].Data(), 0);
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(seen[i].Wait()) << cases[i].path;
        EXPECT_EQ(seen[i].status, cases[i].status) << cases[i].path;
        EXPECT_EQ(seen[i].bytes, cases[i].bytes) << cases[i].path;
        EXPECT_EQ(handles[static_cast<std::size_t>(i)].GetStatus(), cases[i].status) << cases[i].path;
    }
    // The request is a raw one: its bytes end where the file does.
    auto* request = new AsyncContextRaw(qv_Content_FindNode("z\\stored.bin", nullptr), DataCompletion(), 0, RawContext());
    EXPECT_EQ(request->GetType(), kContentType_Raw);
    EXPECT_TRUE(request->GetName().empty());
    EXPECT_TRUE(request->IsPrivate()) << "an empty name is no key to share";
    request->Release();
}

TEST_F(AsyncLoader, FailuresCompleteTheRequestWithTheirStatus) {
    AsyncContentLoader& loader = AsyncContentLoader::Instance();
    EXPECT_EQ(loader.Submit(nullptr), 3);

    Seen missing;
    auto* absent = new AsyncContextRaw("absent.bin", missing.Data(), 0, RawContext());
    EXPECT_EQ(Submit(absent), 2);
    absent->Release();
    ASSERT_TRUE(missing.Wait());
    EXPECT_EQ(missing.status, AsyncStatus_ErrorOpenFileFailed);

    Seen unnamed;
    auto* nameless = new AsyncContextRaw("", unnamed.Data(), 0, RawContext());
    EXPECT_EQ(Submit(nameless), 4);
    nameless->Release();
    ASSERT_TRUE(unnamed.Wait());
    EXPECT_EQ(unnamed.status, AsyncStatus_ErrorNotFound);

    Write("odd.bin", "odd");
    Seen odd;
    auto* strange = new OddRequest("odd.bin", &odd);
    Submit(strange);
    strange->Release();
    ASSERT_TRUE(odd.Wait());
    EXPECT_EQ(odd.status, AsyncStatus_ErrorUnsupportedType);

    Write("model.mdl", "bytes");
    Seen model;
    auto* noBuilder = new AsyncContextModel("model.mdl", model.ForModel(), 0, ModelContext());
    Submit(noBuilder);
    noBuilder->Release();
    ASSERT_TRUE(model.Wait());
    EXPECT_EQ(model.status, AsyncStatus_ErrorUnsupportedType) << "no model builder is installed";
    void* object = nullptr;
    EXPECT_EQ(loader.GetRegister(kContentType_Model)->Lookup("model.mdl", &object), 2)
        << "a load that ended without an object leaves no entry";
}

TEST_F(AsyncLoader, RequestsForOneModelShareOneReadAndOneObject) {
    AsyncContentLoader& loader = AsyncContentLoader::Instance();
    ContentRegister* models = loader.GetRegister(kContentType_Model);
    // A manual load in progress: a second request is chained behind it.
    auto* manual = new SynchronousContextModel("Cars\\Wheel.MDL", false);
    ManualLoadHandler<Model> loading(manual);
    manual->Release();
    EXPECT_EQ(loader.SubmitManual(manual), 2);
    EXPECT_EQ(loading.GetStatus(), AsyncStatus_None) << "this thread loads it";
    EXPECT_EQ(models->Lookup("\\\\cars\\wheel.mdl", nullptr), 1) << "case, extension and leading separators do not matter";

    Seen chained;
    auto* waiting = new AsyncContextModel("cars\\WHEEL", chained.ForModel(), 0, ModelContext());
    EXPECT_EQ(Submit(waiting), 1);
    EXPECT_EQ(waiting->GetStatus(), AsyncStatus_Pending);
    waiting->Release();

    Model* model = qv_Model_Create(3, 1, nullptr, "wheel", 0);
    loading.Finalise(model);
    ASSERT_TRUE(chained.Wait());
    EXPECT_EQ(chained.status, AsyncStatus_OK);
    EXPECT_EQ(chained.object, model);

    void* found = nullptr;
    EXPECT_EQ(models->Lookup("Cars\\Wheel.MDL", &found), 0);
    EXPECT_EQ(found, model);
    Seen again;
    auto* later = new AsyncContextModel("Cars\\Wheel.MDL", again.ForModel(), 0, ModelContext());
    EXPECT_EQ(Submit(later), 0) << "already loaded: completed at once";
    later->Release();
    ASSERT_EQ(again.calls, 1);
    EXPECT_EQ(again.object, model);
    // A private request gets its own entry and read.
    ModelContext unshared(0x80000000u);
    auto* own = new AsyncContextModel("Cars\\Wheel.MDL", nullptr, 0, unshared);
    EXPECT_TRUE(own->IsPrivate());
    own->Release();

    EXPECT_FALSE(models->Remove(reinterpret_cast<void*>(0x10), "Cars\\Wheel.MDL"));
    // Ours, and one handed to each completed request's caller; the requests gave theirs back.
    EXPECT_EQ(DropAll(model), 3);
    EXPECT_EQ(models->Lookup("Cars\\Wheel.MDL", nullptr), 2) << "a destroyed model leaves its register";
    EXPECT_EQ(models->Lookup(nullptr, nullptr), 3);
}

TEST_F(AsyncLoader, ModelsAreBuiltOnTheIoThreadsAndFailedManualLoadsFailTheirChain) {
    AsyncContentLoader::SetModelBuilder(CountingModelBuilder);
    g_builds = 0;
    Write("crate.mdl", "model bytes");
    Seen first;
    Seen second;
    auto* a = new AsyncContextModel("crate.mdl", first.ForModel(), 0, ModelContext());
    auto* b = new AsyncContextModel("crate.mdl", second.ForModel(), 0, ModelContext());
    Submit(a);
    Submit(b);
    ASSERT_TRUE(first.Wait());
    ASSERT_TRUE(second.Wait());
    // The callables run before the I/O thread lets go of the requests: wait until only ours is left.
    ASSERT_TRUE(OnlyOurReferenceLeft(a));
    ASSERT_TRUE(OnlyOurReferenceLeft(b));
    EXPECT_TRUE(a->Release());
    EXPECT_TRUE(b->Release());
    EXPECT_EQ(g_builds, 1) << "one read, one build";
    EXPECT_EQ(first.object, second.object);
    EXPECT_EQ(DropAll(static_cast<Model*>(first.object)), 2) << "one reference per caller";

    // A manual load that fails, and one whose handler is dropped, fail what waits behind them.
    for (const bool finalise : {true, false}) {
        auto* manual = new SynchronousContextModel("bolt.mdl", false);
        Seen chained;
        {
            ManualLoadHandler<Model> loading(manual);
            manual->Release();
            EXPECT_EQ(AsyncContentLoader::Instance().SubmitManual(manual), 2);
            auto* waiting = new AsyncContextModel("bolt.mdl", chained.ForModel(), 0, ModelContext());
            EXPECT_EQ(Submit(waiting), 1);
            waiting->Release();
            if (finalise) {
                loading.Finalise(nullptr);
                loading.Finalise(nullptr);  // nothing more
                EXPECT_TRUE(loading.IsCompleted());
                EXPECT_FALSE(loading.IsValid());
            }
        }
        ASSERT_TRUE(chained.Wait());
        EXPECT_EQ(chained.status, AsyncStatus_ErrorFinalisingManually) << finalise;
        EXPECT_EQ(AsyncContentLoader::Instance().GetRegister(kContentType_Model)->Lookup("bolt.mdl", nullptr), 2);
    }
}

TEST_F(AsyncLoader, TwoThreadsLoadingOneModelSynchronouslyGetTheSameModel) {
    AsyncContentLoader& loader = AsyncContentLoader::Instance();
    auto* firstRequest = new SynchronousContextModel("shared.mdl", false);
    ManualLoadHandler<Model> first(firstRequest);
    firstRequest->Release();
    ASSERT_EQ(loader.SubmitManual(firstRequest), 2);

    std::promise<void> chainedUp;
    auto waiter = std::async(std::launch::async, [&] {
        auto* secondRequest = new SynchronousContextModel("shared.mdl", false);
        ManualLoadHandler<Model> second(secondRequest);
        secondRequest->Release();
        const int answer = loader.SubmitManual(secondRequest);
        chainedUp.set_value();
        while (second.GetStatus() == AsyncStatus_Pending) std::this_thread::yield();
        Model* got = second.GetObject();  // with one reference for this caller
        const AsyncStatus status = second.GetStatus();
        if (status == AsyncStatus_OK) second.Finalise(got);
        return std::make_tuple(answer, status, got);
    });
    ASSERT_EQ(chainedUp.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    Model* model = qv_Model_Create(3, 1, nullptr, "shared", 0);
    first.Finalise(model);
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto [answer, status, got] = waiter.get();
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(status, AsyncStatus_OK);
    EXPECT_EQ(got, model);
    if (got) got->Release();
    model->Release();
}

TEST(AsyncLoadHandlers, HandlersReleaseTheirRequestOnce) {
    { AsyncLoadHandler<Model> nothing; }
    auto* request = new SynchronousContextModel("x.mdl", false);
    {
        AsyncLoadHandler<Model> a(request);
        AsyncLoadHandler<Model> b(std::move(a));
        EXPECT_FALSE(a.IsValid());
        EXPECT_TRUE(b.IsValid());
        EXPECT_EQ(request->GetRefCount(), 2);
    }
    EXPECT_EQ(request->GetRefCount(), 1) << "moved and destroyed: released once";
    AsyncLoadHandler<Model> last(request);
    request->Release();
    EXPECT_TRUE(last.Release()) << "the last reference";
    EXPECT_FALSE(last.Release());
    EXPECT_EQ(last.GetStatus(), AsyncStatus_None);
    EXPECT_EQ(last.GetObject(), nullptr);
}

TEST(AsyncLoaderNames, TypeStatusAndRegisterStateNames) {
    EXPECT_STREQ(ContextBase::GetTypeName(0), "AsyncLoadRaw");
    EXPECT_STREQ(ContextBase::GetTypeName(5), "AsyncLoadLump");
    EXPECT_STREQ(ContextBase::GetTypeName(6), "");
    EXPECT_STREQ(ContextBase::GetStatusName(2), "OK");
    EXPECT_STREQ(ContextBase::GetStatusName(-16), "ErrorNotFound");
    EXPECT_STREQ(ContextBase::GetStatusName(-17), "<Unkown>");
    const std::string padded = qv_AsyncStatus_GetName(-16);
    EXPECT_EQ(padded.size(), 35u);
    EXPECT_EQ(padded, "AsyncStatus_ErrorNotFound" + std::string(10, ' '));
    EXPECT_EQ(std::string(qv_AsyncStatus_GetName(3)).substr(0, 20), "AsyncStatus UNKNOWN!");
    EXPECT_STREQ(qv_RegisterState_GetName(1), "REGISTER_STATE_LOADING");
    EXPECT_STREQ(qv_RegisterState_GetName(4), "");
}

TEST(PageBuffers, TheScanStartsAtTheLastBufferAndAFullPoolWaits) {
    PageBufferPool pool;
    ASSERT_TRUE(pool.Allocate());
    std::uint32_t size = 0;
    std::uint8_t* b0 = pool.Acquire(&size);
    std::uint8_t* b1 = pool.Acquire(&size);
    std::uint8_t* b2 = pool.Acquire(&size);
    EXPECT_EQ(size, 0x20000u);
    EXPECT_EQ(PageBufferPool::IndexOf(b0), 0u);
    EXPECT_EQ(b1 - b0, static_cast<std::ptrdiff_t>(PageBufferPool::kStride));
    pool.Release(b1);
    EXPECT_EQ(PageBufferPool::IndexOf(pool.Acquire(&size)), 3u) << "not buffer 1: the scan starts at the cursor";
    EXPECT_EQ(PageBufferPool::IndexOf(b2), 2u);
    while (pool.InUse() < PageBufferPool::kBufferCount) pool.Acquire(&size);
    auto blocked = std::async(std::launch::async, [&] { return pool.Acquire(&size); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    pool.Release(b2);
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(blocked.get(), b2);
}

TEST(AsyncLoaderLifeCycle, ThreadsStopOnOneStopPacketAndAStoppedLoaderRefusesReads) {
    qv_File_Init();
    AsyncContentLoader& loader = AsyncContentLoader::Instance();
    ASSERT_TRUE(loader.StartThreads(3));
    for (int i = 0; i < 2000 && loader.GetThreadCount() < 3; ++i) std::this_thread::yield();
    EXPECT_NE(loader.GetRegister(kContentType_Image), nullptr);
    EXPECT_EQ(loader.GetRegister(kContentType_Raw), nullptr);
    EXPECT_TRUE(loader.Shutdown());
    EXPECT_EQ(loader.GetThreadCount(), 0);
    EXPECT_EQ(loader.GetQueue(), nullptr);

    // Stopped: reads are refused.
    Seen seen;
    auto* request = new AsyncContextRaw("any.bin", seen.Data(), 0, RawContext());
    loader.Submit(request);
    request->Release();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.status, AsyncStatus_ErrorAddingToIOCP);
    EXPECT_TRUE(loader.Shutdown());
}

}  // namespace qv_asyncloader_test

// The asynchronous mount queue: argument checks, the status the callback gets, refusal once the shutdown
// began, and the shutdown waiting for running commands. (The job system is not running here, so commands
// run on the submitting thread.)
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace qv_asyncmount_test {

using namespace QV;

std::vector<int> g_mount_statuses;
bool g_shutdown_inside_run = true;

void QvMountTestRecord(int status, void*, int, int) { g_mount_statuses.push_back(status); }
void QvMountTestShutDownInside(int status, void*, int, int) {
    g_mount_statuses.push_back(status);
    g_shutdown_inside_run = AsyncContentLoader::Instance().ShutdownWithMounts();
}


TEST(ContentAsyncMount, CallbacksGetTheMountsOutcomeAndSubmitsStopWithTheShutdown) {
    qv_File_Init();
    TempFolder dir;
    qv_zip_test::TestArchive archive;
    archive.entries = {qv_zip_test::Entry("inside.txt", "in")};
    WriteBytes(dir / "a.zad", qv_zip_test::WriteZip(archive));
    WriteBytes(dir / "loose/l.txt", "l");
    qv_Content_Init(1);
    qv_Content_SetEnabled(true);
    g_mount_statuses.clear();
    ContentAsyncCompletion record;
    record.callback = QvMountTestRecord;

    EXPECT_EQ(ContentAsync::SubmitArchive(nullptr, "x", nullptr, 1, nullptr, &record), -2);
    EXPECT_EQ(ContentAsync::SubmitLooseFolder((dir / "loose").c_str(), nullptr, true, 1, nullptr, &record), -2);
    EXPECT_EQ(ContentAsync::SubmitArchive((dir / "a.zad").c_str(), "x", nullptr, 1, nullptr, &record), 1);
    EXPECT_EQ(ContentAsync::SubmitLooseFolder((dir / "loose").c_str(), "y", true, 1, nullptr, &record), 1);
    EXPECT_EQ(ContentAsync::SubmitArchive((dir / "missing.zad").c_str(), "z", nullptr, 1, nullptr, &record), 1);
    auto odd = std::make_unique<ContentAsyncCommand>();
    odd->kind = 7;
    odd->completion = record;
    EXPECT_EQ(ContentAsync::SubmitCommand(std::move(odd)), 1);
    EXPECT_EQ(g_mount_statuses, (std::vector<int>{2, 2, -5, -3})) << "a failed mount says so; kind 7 is not a mount";
    EXPECT_NE(qv_Content_FindNode("x\\inside.txt", nullptr), nullptr);
    EXPECT_NE(qv_Content_FindNode("y\\l.txt", nullptr), nullptr);

    // The WAD kinds: an image registered, then the WAD mounted (from it), and a missing one.
    qv_WAD_SetSignatureCheck(false);
    qv_wad_test::WadLayout layout;
    layout.root.entries = {qv_wad_test::Entry("W.TXT", "w", false)};
    WriteBytes(dir / "Pack.WAD", qv_wad_test::WriteWad(layout));
    g_mount_statuses.clear();
    EXPECT_EQ(ContentAsync::SubmitWad(nullptr, nullptr, nullptr, 1, &record), -2);
    EXPECT_EQ(ContentAsync::SubmitWadImage((dir / "Pack.any").c_str(), &record), 1);
    EXPECT_EQ(ContentAsync::SubmitWad((dir / "Pack.any").c_str(), "ROOT", "packed", 1, &record), 1);
    EXPECT_EQ(ContentAsync::SubmitWadFromFile((dir / "Missing.any").c_str(), nullptr, nullptr, 1, &record), 1);
    EXPECT_EQ(g_mount_statuses, (std::vector<int>{2, 2, -5}));
    EXPECT_NE(qv_Content_FindNode("packed\\W.TXT", nullptr), nullptr);
    qv_Content_ClearAll();
    qv_WAD_SetSignatureCheck(true);

    // A command running while the shutdown is asked keeps the content system up.
    ContentAsyncCompletion inside;
    inside.callback = QvMountTestShutDownInside;
    EXPECT_EQ(ContentAsync::SubmitArchive((dir / "a.zad").c_str(), "w", nullptr, 1, nullptr, &inside), 1);
    EXPECT_FALSE(g_shutdown_inside_run);
    EXPECT_TRUE(AsyncContentLoader::Instance().IsStopping());
    g_mount_statuses.clear();
    EXPECT_EQ(ContentAsync::SubmitArchive((dir / "a.zad").c_str(), "v", nullptr, 1, nullptr, &record), -4);
    EXPECT_TRUE(g_mount_statuses.empty()) << "a refused submit never calls back";
    qv_Content_SetEnabled(false);
    EXPECT_TRUE(qv_Content_Shutdown()) << "nothing runs any more";
}

}  // namespace qv_asyncmount_test

// Content load requests: name resolution and the raw-path bit, the lump's private folder macro, material
// look-ups that answer without a read, and manual handles that make later requests wait (from one thread,
// and from several at once).
namespace qv_asyncrequests_test {

using namespace QV;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

class ContentRequests : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(2);
        qv_Content_SetEnabled(true);
        WriteBytes(m_dir / "Data/Levels/L1/scene.CNT", "not an object file");
        WriteBytes(m_dir / "Data/Cars/wheel.MDL", "not a model file");
        ASSERT_EQ(qv_Content_AddLooseFolder(m_dir.Path().c_str(), "", true, 1), 0);
    }
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    // Waits (generous bound) until the request is no longer Pending.
    template <typename T>
    static bool Settled(const AsyncLoadHandler<T>& handle) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (handle.GetStatus() == AsyncStatus_Pending || handle.GetStatus() == AsyncStatus_None) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    TempFolder m_dir;
};

// Drops every reference left on a model: how many there were.
int DropAll(Model* model) {
    int count = 1;
    while (!model->Release()) ++count;
    return count;
}

TEST_F(ContentRequests, LumpRequestsResolveTheNameAndKnowTheirFolder) {
    LumpContext context;
    AsyncLoadHandler<Lump> handle;
    qv_Lump_LoadAsync(handle, "Data\\Levels\\L1\\scene", context, nullptr, 0);
    ASSERT_TRUE(handle.IsValid());
    auto* request = static_cast<AsyncContextLump*>(handle.GetRequest());
    EXPECT_NE(request->GetName().find("scene.CNT"), std::string::npos) << request->GetName();
    ASSERT_NE(request->GetLumpContext().GetMacro(kMacro_CurrentCntFolder), nullptr);
    EXPECT_STREQ(request->GetLumpContext().GetMacro(kMacro_CurrentCntFolder), "Data\\Levels\\L1\\");
    EXPECT_EQ(context.GetMacro(kMacro_CurrentCntFolder), nullptr) << "the caller's context is unchanged";
    ASSERT_TRUE(Settled(handle));
    EXPECT_EQ(handle.GetStatus(), AsyncStatus_OK);
    EXPECT_EQ(handle.GetObject(), nullptr) << "not an object file: no lump";

    AsyncLoadHandler<Lump> missing;
    qv_Lump_LoadAsync(missing, "Data\\nowhere", context, nullptr, 0);
    ASSERT_TRUE(Settled(missing));
    EXPECT_EQ(missing.GetStatus(), AsyncStatus_ErrorNotFound) << "an unresolved name reads nothing";
}

TEST_F(ContentRequests, TheRawPathBitUsesTheNameAsGiven) {
    AsyncLoadHandler<Model> resolved;
    qv_Model_LoadAsync(resolved, "Data\\Cars\\wheel", ModelContext(), nullptr, 0);
    EXPECT_NE(resolved.GetRequest()->GetName().find("wheel.MDL"), std::string::npos) << resolved.GetRequest()->GetName();
    AsyncLoadHandler<Model> raw;
    qv_Model_LoadAsync(raw, "Data\\Cars\\wheel", ModelContext(kModelFlag_RawPath), nullptr, 0);
    EXPECT_EQ(raw.GetRequest()->GetName(), "Data\\Cars\\wheel");
    ASSERT_TRUE(Settled(resolved));
    ASSERT_TRUE(Settled(raw));
}

TEST_F(ContentRequests, AMaterialLookUpAnswersWithoutReading) {
    Material* supplied = new Material("rust");
    MaterialContext context;
    int asked = 0;
    context.materialLookup = [&](const char* name, Material** out) {
        ++asked;
        EXPECT_STREQ(name, "Data\\rust");
        *out = supplied;
        return false;
    };
    AsyncLoadHandler<Material> handle;
    qv_Material_LoadAsync(handle, "Data\\rust.MT2", context, nullptr, 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(handle.GetStatus(), AsyncStatus_OK);
    EXPECT_EQ(handle.GetObject(), supplied);
    EXPECT_TRUE(handle.Release()) << "the request gives its reference back";
    supplied->Release();  // the reference handed to the caller
    EXPECT_TRUE(supplied->Release()) << "ours was the last";
}

TEST_F(ContentRequests, ASecondManualHandleWaitsForTheFirst) {
    ManualLoadHandler<Model> first = qv_Model_ManualLoad("Data\\Cars\\wheel.MDL", false);
    EXPECT_EQ(first.GetStatus(), AsyncStatus_None) << "this caller reads the file";
    ManualLoadHandler<Model> second = qv_Model_ManualLoad("Data\\Cars\\wheel.MDL", false);
    EXPECT_EQ(second.GetStatus(), AsyncStatus_Pending) << "no second read";
    ManualLoadHandler<Model> own = qv_Model_ManualLoad("Data\\Cars\\wheel.MDL", true);
    EXPECT_EQ(own.GetStatus(), AsyncStatus_None) << "a private registration reads on its own";
    Model* model = qv_Model_Create(3, 1, nullptr, "wheel", 0);
    first.Finalise(model);
    EXPECT_EQ(second.GetStatus(), AsyncStatus_OK);
    EXPECT_EQ(second.GetObject(), model);
    second.Finalise(model);
    own.Finalise(nullptr);
    model->Release();  // the reference second's caller was handed
    EXPECT_TRUE(model->Release());
}

// Several threads ask for one model at once: one of them reads it, the others (and asynchronous requests
// that arrive meanwhile) wait behind it. The waiters wake while the reader is still handing out the result
// and complete their own requests at once; every completion must run once and every reference must come
// back.
TEST_F(ContentRequests, ManyThreadsLoadingOneModelShareOneLoad) {
    constexpr int kThreads = 4;
    constexpr int kAsync = 3;
    const char* const path = "Data\\Cars\\wheel.MDL";
    Model* model = qv_Model_Create(3, 1, nullptr, "wheel", 0);

    std::mutex mutex;
    std::condition_variable changed;
    int registered = 0;
    std::array<std::atomic<int>, kAsync> calls{};
    std::array<AsyncLoadHandler<Model>, kAsync> async;
    struct Outcome {
        ContextBase* request = nullptr;  // with one reference of ours
        bool read = false;
        AsyncStatus status = AsyncStatus_None;
        Model* got = nullptr;
    };
    std::array<Outcome, kThreads> outcomes;

    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Outcome& out = outcomes[t];
            start.arrive_and_wait();
            ManualLoadHandler<Model> handle = qv_Model_ManualLoad(path, false);
            out.request = handle.GetRequest();
            out.request->AddRef();
            out.read = handle.GetStatus() == AsyncStatus_None;
            std::unique_lock<std::mutex> lock(mutex);
            ++registered;
            changed.notify_all();
            if (out.read) {
                // Everyone else is chained: asynchronous requests join the chain, then the model is done.
                if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return registered == kThreads; })) return;
                lock.unlock();
                for (std::uint32_t i = 0; i < kAsync; ++i) {
                    qv_Model_LoadAsync(async[i], path, ModelContext(kModelFlag_RawPath),
                                       [&calls](const char*, AsyncStatus, Model*, std::uint32_t user) { ++calls[user]; }, i);
                }
                handle.Finalise(model);
                out.status = AsyncStatus_OK;
                out.got = model;
                return;
            }
            lock.unlock();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (handle.GetStatus() == AsyncStatus_Pending && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            out.status = handle.GetStatus();
            out.got = handle.GetObject();  // with one reference for this caller
            handle.Finalise(out.got);
        });
    }
    for (std::thread& thread : threads) thread.join();

    int readers = 0;
    for (const Outcome& out : outcomes) {
        readers += out.read ? 1 : 0;
        EXPECT_EQ(out.status, AsyncStatus_OK);
        EXPECT_EQ(out.got, model);
        EXPECT_EQ(out.request->GetRefCount(), 1) << "only ours is left";
        EXPECT_TRUE(out.request->Release());
        if (!out.read && out.got) out.got->Release();
    }
    EXPECT_EQ(readers, 1) << "one read for everyone";
    for (std::uint32_t i = 0; i < kAsync; ++i) {
        EXPECT_EQ(calls[i].load(), 1) << "asynchronous request " << i;
        EXPECT_EQ(async[i].GetStatus(), AsyncStatus_OK) << i;
        EXPECT_EQ(async[i].GetObject(), model) << i;
        EXPECT_EQ(async[i].GetRequest()->GetRefCount(), 1) << "only the handle's is left: " << i;
        if (calls[i].load() > 0) model->Release();  // the reference handed to the completion
        async[i].Release();
    }
    void* found = nullptr;
    EXPECT_EQ(AsyncContentLoader::Instance().GetRegister(kContentType_Model)->Lookup(path, &found), 0);
    EXPECT_EQ(found, model);
    EXPECT_EQ(DropAll(model), 1) << "ours is the only reference left";
}

}  // namespace qv_asyncrequests_test
