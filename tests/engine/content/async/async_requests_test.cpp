// Content load requests: name resolution and the raw-path bit, the lump's private folder macro, material
// look-ups that answer without a read, and manual handles that make later requests wait.
#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentLoadRequests.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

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

}  // namespace qv_asyncrequests_test
