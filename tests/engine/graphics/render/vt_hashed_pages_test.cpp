// Virtual texturing over the real content system: the hashed page loader reads page files that an
// archive mounts by their content hashes, inside one load batch, and pages of equal content share a load.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/content/async/qv_ContentBatchLoader.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip_test_writer.h"
#include "engine/graphics/render/vt/qv_VtLayerLoader.h"
#include "engine/graphics/render/vt/qv_VtTypes.h"

namespace {

using QV::qv_Vt_PageId;

class VtHashedPages : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(1);
        qv_Content_SetEnabled(true);
        tree = qv_Content_NewContentTree();
        ASSERT_NE(tree, nullptr);
    }
    void TearDown() override {
        qv_Content_DeleteContentTree(tree);
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    // Polls the handler until it completes (the read lands on the content I/O thread).
    static bool WaitComplete(QV::IVtLoadHandler& handler) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!handler.IsComplete()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            handler.Poll();
            std::this_thread::yield();
        }
        return true;
    }

    qv_files_test::TempFolder dir;
    QV::IContentTree* tree = nullptr;
};

TEST_F(VtHashedPages, EqualContentSharesOneLoadAndUnlistedPagesNeedNoFile) {
    qv_zip_test::TestArchive archive;
    const std::string page(4000, 'p');
    archive.entries.push_back(qv_zip_test::Entry("0000abcd_D.TDX", page));
    archive.entries.push_back(qv_zip_test::Entry("00001234_N.TDX", std::string(100, 'n')));
    const std::string path = dir / "Pages_0.ZAD";
    qv_files_test::WriteBytes(path, qv_zip_test::WriteZip(archive));
    ASSERT_EQ(tree->AddArchiveEntries(path.c_str(), "*_D.TDX", 1), 0);

    const std::uint32_t a = qv_Vt_PageId(1, 1, 1), b = qv_Vt_PageId(2, 1, 1), missing = qv_Vt_PageId(3, 1, 1);
    QV::CVtHashedPageLoader loader(tree, "VirtualTextures", "E", 0, true,
                                   {{a, 0xABCDu}, {b, 0xABCDu}, {missing, 0x1234u}});
    QV::ContentBatchLoader& batches = QV::ContentBatchLoader::Global();
    QV::BatchContext* batch = batches.BeginLoadBatch();
    ASSERT_NE(batch, nullptr);
    QV::VtLoadHandlerRef first = loader.GetHandler(a, batch);
    QV::VtLoadHandlerRef second = loader.GetHandler(b, batch);
    // The normal layer's file is not in the diffuse tree: that request is refused.
    QV::VtLoadHandlerRef absent = loader.GetHandler(missing, batch);
    QV::VtLoadHandlerRef unlisted = loader.GetHandler(qv_Vt_PageId(9, 9, 1), batch);
    batches.EndLoadBatch(batch);

    ASSERT_TRUE(first && second && absent && unlisted);
    EXPECT_EQ(first, second) << "pages of equal content share one load";
    EXPECT_FALSE(absent->IsValid());
    EXPECT_TRUE(unlisted->IsComplete());
    EXPECT_EQ(unlisted->GetData().size, 0u);
    ASSERT_TRUE(WaitComplete(*first));
    ASSERT_EQ(first->GetData().size, page.size());
    EXPECT_EQ(std::string(static_cast<const char*>(first->GetData().data), page.size()), page);
    loader.Update();
    EXPECT_EQ(loader.GetInFlightCount(), 0u);
}

}  // namespace
