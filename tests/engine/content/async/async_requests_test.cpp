// Content load requests: name resolution and the raw-path bit, the lump's private folder macro, material
// look-ups that answer without a read, and manual handles that make later requests wait (from one thread,
// and from several at once).
#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentLoadRequests.h"
#include "engine/content/async/qv_ContentRegister.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
