// The asynchronous content loader: reads on the I/O threads, buffers and unpacking, failures, shared
// requests through the registers, load handlers, status names, the page buffer pool and the life cycle.
#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentRegister.h"
#include "engine/content/async/qv_LoadHandler.h"
#include "engine/content/async/qv_LoadRequest.h"
#include "engine/content/async/qv_PageBufferPool.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip_test_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace qv_asyncloader_test {

using namespace QV;

// What a completion callable saw; Wait blocks until it was called (generous timeout).
struct Seen {
    // Completions write the fields below under this mutex and raise calls last, so a test that
    // came back from a successful Wait can read them without locking.
    std::mutex mutex;
    std::condition_variable done;
    int calls = 0;
    AsyncStatus status = AsyncStatus_None;
    std::string bytes;
    // Kept for pointer comparisons only. The buffer belongs to the request or to the caller, which
    // is why the bytes are copied out while the completion runs.
    std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    bool terminated = false;
    void* object = nullptr;

    // The callable captures this, so the Seen has to outlive the completion; the tests wait before
    // it leaves scope. Pass text only for text requests, because the check reads d[n], one byte
    // past the reported size.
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
            // Counting and notifying both happen while the lock is held. A waiter therefore cannot
            // return from Wait and destroy this local Seen in the middle of the notify.
            ++calls;
            done.notify_all();
        };
    }
    ModelCompletion ForModel() {
        // The model pointer is stored without adding a reference. The one that comes with a
        // successful completion passes to the test, which has to release it.
        return [this](const char*, AsyncStatus s, Model* model, std::uint32_t) {
            std::lock_guard<std::mutex> guard(mutex);
            status = s;
            object = model;
            ++calls;
            done.notify_all();
        };
    }
    // The count is cumulative, so a completion that ran before Wait was called still satisfies it.
    // False means that 20 seconds passed without enough calls.
    bool Wait(int count = 1) {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(20), [&] { return calls >= count; });
    }
};

// A raw request that records the read size the loader chose.
class MeasuredRaw : public AsyncContextRaw {
public:
    using AsyncContextRaw::AsyncContextRaw;
    // The size is copied out through a pointer because the request may already be destroyed when
    // the test looks. The pointer must be set before Submit, as it is written through unchecked.
    void OnReadFinished(std::uint32_t) override { *measured = readSize; }
    std::uint64_t* measured = nullptr;
};

// A request of a type the loader has no builder for.
class OddRequest : public ContextBase {
public:
    // Type 9 lies beyond the named types: GetTypeName knows 5 and gives an empty name for 6.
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
    // The folder is mounted under an empty name, so a file written as note.txt is also requested
    // as note.txt. Nothing here is useful without running I/O threads, hence the fatal check
    // before the mount.
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(2);
        qv_Content_SetEnabled(true);
        ASSERT_TRUE(AsyncContentLoader::Instance().IsRunning());
        ASSERT_EQ(qv_Content_AddLooseFolder(m_dir.Path().c_str(), "", true, 1), 0);
    }
    void TearDown() override {
        // The builder is static and would outlive this fixture. Left installed, it would break the
        // test that expects a model load without a builder to end as an unsupported type.
        AsyncContentLoader::SetModelBuilder(nullptr);
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    void Write(const std::string& name, const std::string& bytes) {
        WriteBytes(m_dir / name, bytes);
        // The folder was mounted while still empty, so the trees are rebuilt after each write for
        // the new file to be found.
        qv_Content_RebuildTrees();
    }
    // Answers these tests rely on: 0 completed at once from a loaded object, 1 chained behind a
    // load in progress, 2 goes ahead as its own load, 3 null request, 4 empty path. The result
    // itself arrives through the completion, not through this number.
    static int Submit(ContextBase* request) {
        const int answer = AsyncContentLoader::Instance().Submit(request);
        return answer;
    }

    // As a member, the folder is destroyed after TearDown, so it stays in place until the content
    // system that mounts it has shut down.
    TempFolder m_dir;
};

// Waits (generous bound) until the loader has let go of the request.
bool OnlyOurReferenceLeft(const ContextBase* request) {
    // The caller must hold a reference of its own, or the request could be destroyed while it is
    // polled. The deadline turns a leaked reference into a failed test instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (request->GetRefCount() != 1) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Drops every reference left on a model: how many there were.
int DropAll(Model* model) {
    // Release answers true for the last reference, and that call is not counted by the loop, so
    // the count starts at 1. With three references it answers false, false, true, giving 1 + 2 =
    // 3. The pointer dangles afterwards.
    int count = 1;
    while (!model->Release()) ++count;
    return count;
}

Model* g_built_model = nullptr;
// Raised on an I/O thread. A plain int is enough because the test reads it only after waiting for
// the completions that follow the build.
int g_builds = 0;
// The path and the bytes are ignored, so the file behind a request can hold anything.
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
    // Dropping the creator's reference before Submit works only because the handler already holds
    // its own; without the handler, the request would be gone here.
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
    // The pattern repeats every 26 bytes, which does not divide 4096: byte 4096 is 'a' + 14 = 'o',
    // not 'a'. A block copied to the wrong page would therefore show up in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    Write("big.bin", big);
    std::uint8_t room[6000] = {};
    std::uint8_t small[100] = {};
    // The 5000 bytes of the file fit into 6000 but not into 100.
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
        // No handler is used here, so after this line the request lives on the loader's reference
        // alone until it has completed.
        rawRequest->Release();
        ASSERT_TRUE(raw.Wait());
        EXPECT_EQ(raw.status, c.status) << c.size;
        if (c.status == AsyncStatus_OK) {
            // The completion gets the caller's own pointer, not a separate buffer.
            EXPECT_EQ(raw.data, c.buffer);
            EXPECT_EQ(raw.bytes, big);
        }
    }
    // The array starts zeroed and the file starts with 'a', so a zero here means that the first
    // byte was never written.
    EXPECT_EQ(small[0], 0) << "a failed unpack leaves the caller's buffer alone";
}

TEST_F(AsyncLoader, UnbufferedReadsRoundTheBufferToBlocksAndKeepTheFileSize) {
    // 5000 has to round up to two blocks of 4096, which is 8192. 4096 is already a whole block and
    // must stay as it is, which catches rounding that adds a block too many.
    for (const std::size_t size : {std::size_t{5000}, std::size_t{4096}}) {
        const std::string bytes(size, 'u');
        Write("page.bin", bytes);
        Seen seen;
        RawContext context;
        context.SetRawFlags(1);
        std::uint64_t measured = 0;
        auto* request = new MeasuredRaw("page.bin", seen.Data(), 0, context);
        // Set before Submit, because the read may finish on an I/O thread before the next line
        // runs here.
        request->measured = &measured;
        Submit(request);
        request->Release();
        ASSERT_TRUE(seen.Wait());
        EXPECT_EQ(seen.status, AsyncStatus_OK) << size;
        EXPECT_EQ(measured, size == 5000 ? 8192u : 4096u);
        // The completion reports the size of the file, not the rounded read size: 5000 and not
        // 8192.
        EXPECT_EQ(seen.size, size);
        EXPECT_EQ(seen.bytes, bytes);
    }
}

TEST_F(AsyncLoader, ArchiveEntriesAreUnpackedOnTheIoThreads) {
    std::string text;
    // Gives 18890 bytes of repetitive text: 2000 times 6 fixed characters plus 6890 digits.
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    qv_zip_test::TestArchive archive;
    // In the zip format, method 8 is deflate and 0 is stored. The broken entry is declared as
    // deflate, but its data is all 0xff bytes: the first three bits already announce the reserved
    // block type 3, so unpacking fails at once.
    archive.entries = {qv_zip_test::Entry("deflated.txt", text, 8), qv_zip_test::Entry("packed.txt", text, 56),
                       qv_zip_test::Entry("stored.txt", text, 0),
                       qv_zip_test::Entry("broken.txt", text, 8).CompressedOverride(std::string(64, '\xff'))};
    WriteBytes(m_dir / "pack.zad", qv_zip_test::WriteZip(archive));
    ASSERT_EQ(qv_Content_AddArchive((m_dir / "pack.zad").c_str(), "z", nullptr, 5), 0);
    struct Case {
        const char* name;
        AsyncStatus status;
    } cases[] = {{"z\\deflated.txt", AsyncStatus_OK},
                 {"z\\packed.txt", AsyncStatus_OK},
                 {"z\\stored.txt", AsyncStatus_OK},
                 {"z\\broken.txt", AsyncStatus_ErrorDecompressingFile}};
    for (const Case& c : cases) {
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
        }
    }
}

TEST_F(AsyncLoader, FailuresCompleteTheRequestWithTheirStatus) {
    AsyncContentLoader& loader = AsyncContentLoader::Instance();
    // There is no request to complete, so the answer is the only sign of this failure.
    EXPECT_EQ(loader.Submit(nullptr), 3);

    Seen missing;
    auto* absent = new AsyncContextRaw("absent.bin", missing.Data(), 0, RawContext());
    // The answer 2 does not promise success: that the file is absent shows only when it is opened,
    // and the completion reports it.
    EXPECT_EQ(Submit(absent), 2);
    absent->Release();
    ASSERT_TRUE(missing.Wait());
    EXPECT_EQ(missing.status, AsyncStatus_ErrorOpenFileFailed);

    Seen unnamed;
    auto* nameless = new AsyncContextRaw("", unnamed.Data(), 0, RawContext());
    // Even a request turned away at submit is completed, so a caller must expect its callback for
    // the answer 4 as well.
    EXPECT_EQ(Submit(nameless), 4);
    nameless->Release();
    ASSERT_TRUE(unnamed.Wait());
    EXPECT_EQ(unnamed.status, AsyncStatus_ErrorNotFound);

    // The file exists, so the open succeeds and the type is what fails.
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
    // The manual load now has the register entry, and this thread owes it an object. Until
    // Finalise, requests for the same model wait behind it.
    EXPECT_EQ(loader.SubmitManual(manual), 2);
    EXPECT_EQ(loading.GetStatus(), AsyncStatus_None) << "this thread loads it";
    EXPECT_EQ(models->Lookup("\\\\cars\\wheel.mdl", nullptr), 1) << "case, extension and leading separators do not matter";

    Seen chained;
    auto* waiting = new AsyncContextModel("cars\\WHEEL", chained.ForModel(), 0, ModelContext());
    EXPECT_EQ(Submit(waiting), 1);
    EXPECT_EQ(waiting->GetStatus(), AsyncStatus_Pending);
    waiting->Release();

    Model* model = qv_Model_Create(3, 1, nullptr, "wheel", 0);
    // Publishes the model in the register and completes the chained request with the same pointer.
    loading.Finalise(model);
    ASSERT_TRUE(chained.Wait());
    EXPECT_EQ(chained.status, AsyncStatus_OK);
    EXPECT_EQ(chained.object, model);

    void* found = nullptr;
    // Lookup adds no reference: the count of 3 below has no room for one.
    EXPECT_EQ(models->Lookup("Cars\\Wheel.MDL", &found), 0);
    EXPECT_EQ(found, model);
    Seen again;
    auto* later = new AsyncContextModel("Cars\\Wheel.MDL", again.ForModel(), 0, ModelContext());
    EXPECT_EQ(Submit(later), 0) << "already loaded: completed at once";
    later->Release();
    // Read without Wait, because the completion already ran inside Submit.
    ASSERT_EQ(again.calls, 1);
    EXPECT_EQ(again.object, model);
    // A private request gets its own entry and read.
    ModelContext unshared(0x80000000u);
    // This request is never submitted; only the effect of the context flag on IsPrivate is
    // checked.
    auto* own = new AsyncContextModel("Cars\\Wheel.MDL", nullptr, 0, unshared);
    EXPECT_TRUE(own->IsPrivate());
    own->Release();

    // An entry is removed only for the object it holds. The made-up pointer does not match, so the
    // model stays registered.
    EXPECT_FALSE(models->Remove(reinterpret_cast<void*>(0x10), "Cars\\Wheel.MDL"));
    // Ours, and one handed to each completed request's caller; the requests gave theirs back.
    EXPECT_EQ(DropAll(model), 3);
    // The register does not own the model, or DropAll would have counted 4. Destroying the model
    // is what clears the entry.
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
    // Depending on timing, this one is chained behind the first or finds the finished model. Both
    // ways lead to one build, so the answers are not checked.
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
        // Declared outside the inner scope, because in the second round the completion comes only
        // when the handler is destroyed at the end of that scope.
        Seen chained;
        {
            ManualLoadHandler<Model> loading(manual);
            manual->Release();
            // The answer 2 in the second round also shows that the failed first round left no
            // entry behind. No bolt.mdl is written, as nothing reads it.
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
    // The first request must own the entry before the other thread starts, or the second could
    // become the loader instead of the waiter.
    ASSERT_EQ(loader.SubmitManual(firstRequest), 2);

    std::promise<void> chainedUp;
    auto waiter = std::async(std::launch::async, [&] {
        auto* secondRequest = new SynchronousContextModel("shared.mdl", false);
        ManualLoadHandler<Model> second(secondRequest);
        secondRequest->Release();
        const int answer = loader.SubmitManual(secondRequest);
        // Signals that the second request is chained. If the model were finalised earlier, the
        // second submit would find it loaded and not answer 1.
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
    // Two references are left to drop: the one GetObject gave the second caller, and the one from
    // creating the model.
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
        // One for the creator and one for b. The move handed over a's reference instead of adding
        // another, which would make 3.
        EXPECT_EQ(request->GetRefCount(), 2);
    }
    EXPECT_EQ(request->GetRefCount(), 1) << "moved and destroyed: released once";
    AsyncLoadHandler<Model> last(request);
    request->Release();
    EXPECT_TRUE(last.Release()) << "the last reference";
    // The first Release emptied the handler, so a second one has nothing to drop, and the queries
    // below fall back to None and null.
    EXPECT_FALSE(last.Release());
    EXPECT_EQ(last.GetStatus(), AsyncStatus_None);
    EXPECT_EQ(last.GetObject(), nullptr);
}

TEST(AsyncLoaderNames, TypeStatusAndRegisterStateNames) {
    EXPECT_STREQ(ContextBase::GetTypeName(0), "AsyncLoadRaw");
    EXPECT_STREQ(ContextBase::GetTypeName(5), "AsyncLoadLump");
    EXPECT_STREQ(ContextBase::GetTypeName(6), "");
    EXPECT_STREQ(ContextBase::GetStatusName(2), "OK");
    // -16 is the lowest named status; -17 already gets the fallback text.
    EXPECT_STREQ(ContextBase::GetStatusName(-16), "ErrorNotFound");
    EXPECT_STREQ(ContextBase::GetStatusName(-17), "<Unkown>");
    const std::string padded = qv_AsyncStatus_GetName(-16);
    // Names from this function are padded with spaces to a fixed width: 25 characters plus 10
    // spaces make 35. Comparing them with an unpadded name would fail.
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
    // Buffers 0, 1 and 2 were handed out, so the scan goes on to 3 although 1 is free again.
    // Buffer 1 comes up only once the scan has wrapped round, which the filling loop below relies
    // on.
    EXPECT_EQ(PageBufferPool::IndexOf(pool.Acquire(&size)), 3u) << "not buffer 1: the scan starts at the cursor";
    EXPECT_EQ(PageBufferPool::IndexOf(b2), 2u);
    while (pool.InUse() < PageBufferPool::kBufferCount) pool.Acquire(&size);
    auto blocked = std::async(std::launch::async, [&] { return pool.Acquire(&size); });
    // Still waiting after 100 ms: a full pool blocks the caller and does not answer null.
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    pool.Release(b2);
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // With every other buffer in use, the one just released is the only one the waiter can get.
    EXPECT_EQ(blocked.get(), b2);
}

TEST(AsyncLoaderLifeCycle, ThreadsStopOnOneStopPacketAndAStoppedLoaderRefusesReads) {
    qv_File_Init();
    AsyncContentLoader& loader = AsyncContentLoader::Instance();
    ASSERT_TRUE(loader.StartThreads(3));
    // Gives the threads a chance to count themselves in before the shutdown. The loop is bounded
    // and the count is not checked afterwards.
    for (int i = 0; i < 2000 && loader.GetThreadCount() < 3; ++i) std::this_thread::yield();
    // Images are shared through a register, while raw reads have none, so each raw request stands
    // alone.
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
    // The refusal completes the request inside Submit, so no Wait is needed.
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.status, AsyncStatus_ErrorAddingToIOCP);
    // Shutting down a loader that is already stopped succeeds as well.
    EXPECT_TRUE(loader.Shutdown());
}

}  // namespace qv_asyncloader_test
