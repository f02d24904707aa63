// Reloading images and materials in place: chains of different lengths, images without a file, the
// image-list counts, and materials that see new pixels through the same objects.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_Material.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/loading/qv_ImageDecode.h"
#include "engine/graphics/data/loading/qv_ImageReload.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace image_reload_test {

using qv_image_test::ImageRef;
using qv_image_test::ImgFile;

// Images of a content root over a temporary folder, on a headless device.
class ImageReload : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        // A default-constructed thread id matches no running thread, so no thread is named as the
        // owner of pending work when a test starts.
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
    }
    void TearDown() override {
        // The reload name outlives a single test, so it is cleared here; otherwise the check that
        // nothing is reloaded while no name is set would depend on test order.
        qv_Image_SetReloadName(nullptr);
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    void Write(const std::string& relative, const std::string& bytes) { qv_files_test::WriteBytes(dir / relative, bytes); }
    // A failed ASSERT in this helper returns from the helper only, so the calling test records the
    // failure but still runs on.
    void Mount() { ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0); }
    // The first byte of the image's texture, read back from the device.
    static int FirstByte(qvImage* image) {
        const std::vector<std::uint8_t> bytes = qv_image_test::ReadBack(image->texture);
        // Bytes range from 0 to 255, so -1 cannot be mistaken for a pixel value when the read-back
        // gives nothing.
        return bytes.empty() ? -1 : bytes[0];
    }

    // Members are destroyed in reverse order after TearDown, so content is shut down first, then
    // the folder goes, and the device goes last.
    qv_image_test::HeadlessGraphics graphics;
    qv_files_test::TempFolder dir;
};

TEST_F(ImageReload, AShorterChainExchangesWhatBothHave) {
    // Images written back to back in one file load as one chain: a 4x4 root, a 4x4 follower and an
    // 8x8 follower, all filled with 7. The differing last size makes it recognisable after the
    // reload.
    Write("tex/frames.img", ImgFile(4, 4, 7) + ImgFile(4, 4, 7) + ImgFile(8, 8, 7));
    Mount();
    ImageRef frames(qv_Image_Load("tex\\frames", nullptr));
    ASSERT_TRUE(frames);
    qvImage* first = frames->next;
    ASSERT_TRUE(first && first->next);
    qvImage* second = first->next;
    qvD3D11Texture2D* secondTexture = second->texture;
    const char* name = frames->name;  // compared as a pointer only: it goes with the old contents
    // The text is copied while the old name is still alive, since the reload replaces that string.
    const std::string nameText = name;
    ASSERT_EQ(FirstByte(frames.Get()), 7);

    // Two images now stand against a chain of three. The root and first follower take the 2x2
    // contents filled with 9, while the second follower has no counterpart and stays 8 wide with
    // its old texture. The folder is not mounted again, so the reload has to pick up the rewritten
    // file by itself.
    Write("tex/frames.img", ImgFile(2, 2, 9) + ImgFile(2, 2, 9));
    ASSERT_TRUE(qv_Image_Reload(frames.Get(), false));
    EXPECT_EQ(frames->next, first) << "the objects stay";
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(frames->width, 2);
    EXPECT_EQ(first->height, 2);
    EXPECT_EQ(FirstByte(frames.Get()), 9) << "holders see the new pixels";
    EXPECT_EQ(FirstByte(first), 9);
    EXPECT_EQ(second->texture, secondTexture) << "the second follower keeps its contents";
    EXPECT_EQ(second->width, 8);
    EXPECT_EQ(nameText, frames->name) << "the same name, from the fresh copy";
    EXPECT_NE(frames->name, name);
    EXPECT_TRUE(qv_Image_IsReady(frames.Get()));
}

TEST_F(ImageReload, ALongerChainIsTakenOver) {
    Write("tex/one.img", ImgFile(4, 4, 7));
    Mount();
    ImageRef one(qv_Image_Load("tex\\one", nullptr));
    ASSERT_TRUE(one);
    ASSERT_EQ(one->next, nullptr);
    // The file grows from one image to two, so the reload has to add a follower to a root that had
    // none.
    Write("tex/one.img", ImgFile(4, 4, 5) + ImgFile(2, 2, 5));
    ASSERT_TRUE(qv_Image_Reload(one.Get(), true));
    ASSERT_NE(one->next, nullptr);
    // The new follower must point back at the object the caller holds, not at whatever the fresh
    // contents were loaded into.
    EXPECT_EQ(one->next->previous, one.Get());
    EXPECT_EQ(one->next->width, 2);
    EXPECT_EQ(FirstByte(one->next), 5);
}

TEST_F(ImageReload, ImagesWithoutFileAreMadeAgainAndMissingFilesChangeNothing) {
    Mount();
    // Nothing is written under this name, so a reload has no file to take pixels from and works
    // from the image's own size and format.
    ImageRef made(qv_Image_Create(8, 4, QV_IMAGE_8888, kQvImageCreate_GpuOnly, "nowhere\\made", nullptr));
    ASSERT_TRUE(made);
    qvD3D11Texture2D* texture = made->texture;
    const char* name = made->name;
    ASSERT_TRUE(qv_Image_Reload(made.Get(), true));
    EXPECT_NE(made->texture, texture) << "a blank texture of the same description";
    EXPECT_EQ(made->width, 8);
    EXPECT_EQ(made->height, 4);
    // This compares addresses: the very same string stays when the second argument is true,
    // whereas the shorter-chain test passes false and gets a new one.
    EXPECT_EQ(made->name, name) << "kept with keepSecondName";

    EXPECT_FALSE(qv_Image_Reload(nullptr, false));
    qvImage* view = qv_Image_CreateEmpty(2, 2, QV_IMAGE_8888, "view");
    view->parent = made.Get();
    EXPECT_FALSE(qv_Image_Reload(view, false)) << "views are not reloaded";
    // The parent was assigned by hand without taking a reference, so it is unhooked before the
    // view is released.
    view->parent = nullptr;
    qv_Image_Release(view);
}

TEST_F(ImageReload, TheNamedImageIsReloadedWhenImagesAreGpuOnly) {
    Write("tex/named.img", ImgFile(4, 4, 7));
    Mount();
    ImageRef named(qv_Image_Load("tex\\named", nullptr));
    ASSERT_TRUE(named);
    // The count is taken as a baseline because the test relies only on the difference that one
    // more image makes.
    const int gpuOnly = qv_Image_CountGpuOnly();
    ImageRef extra(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_GpuOnly, "extra", nullptr));
    EXPECT_EQ(qv_Image_CountGpuOnly(), gpuOnly + 1);
    // At least one GPU-only image exists by now, so the refusal comes from the missing name and
    // not from the count.
    EXPECT_FALSE(qv_Image_ReloadNamedIfGpuOnly()) << "no name set";
    Write("tex/named.img", ImgFile(4, 4, 3));
    qv_Image_SetReloadName("tex\\named");
    EXPECT_TRUE(qv_Image_ReloadNamedIfGpuOnly());
    EXPECT_EQ(FirstByte(named.Get()), 3);
}

TEST_F(ImageReload, MaterialsReloadTheirTexturesAndDefinitions) {
    Write("tex/skin.img", ImgFile(4, 4, 7));
    Write("mat/paint.MT2", "<Material><Effect Value=\"car\"/><Texture Alias=\"DiffuseMap\" FileName=\"tex\\skin\"/></Material>");
    Mount();
    QV::Material* paint = qv_Material_Load("mat\\paint", nullptr, 0, nullptr);
    ASSERT_NE(paint, nullptr);
    auto* skin = dynamic_cast<qvImage*>(paint->GetTexture(0));
    ASSERT_NE(skin, nullptr);
    // This separate reference keeps skin valid for the later checks, whatever the material does
    // with its own reference during the reload.
    ImageRef keep(qv_Image_TryAddRef(skin));
    auto* link = new QV::Material("link");
    paint->mSourceKey = link;

    // Both the pixels and the definition change before a single reload, which must therefore bring
    // in the 1-filled texture as well as the glass effect.
    Write("tex/skin.img", ImgFile(4, 4, 1));
    Write("mat/paint.MT2", "<Material><Effect Value=\"glass\"/><Texture Alias=\"DiffuseMap\" FileName=\"tex\\skin\"/></Material>");
    EXPECT_EQ(qv_Material_Reload(paint, false), 0);
    EXPECT_EQ(paint->GetEffectName(), "glass");
    EXPECT_EQ(paint->mSourceKey, link) << "the link stays";
    auto* now = dynamic_cast<qvImage*>(paint->GetTexture(0));
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(FirstByte(now), 1);
    EXPECT_EQ(FirstByte(skin), 1) << "the image held before sees the new pixels too";
    qv_Material_Release(paint);  // releases the link

    // This material is built in code and has no definition file in the folder. Only the first of
    // its two layers gets an image. The reload returns 2 here instead of 0, yet the layer's image
    // still receives the new pixels.
    QV::Material* old = new QV::Material("old");
    old->SetLayerCount(2);
    old->GetLayers()[0].SetImage(skin);
    Write("tex/skin.img", ImgFile(4, 4, 2));
    EXPECT_EQ(qv_Material_Reload(old, false), 2);
    EXPECT_EQ(FirstByte(skin), 2);
    qv_Material_Release(old);
}

}  // namespace image_reload_test

namespace image_reload_test {

TEST(ImageList, AppendingCountingRenamingAndTheSwitches) {
    qvImage* first = qv_Image_Allocate("first");
    qvImage* second = qv_Image_Allocate("second");
    qvImage* third = qv_Image_Allocate("third");
    EXPECT_EQ(qv_List_Count(first), 1);
    EXPECT_EQ(qv_Image_AppendToChain(first, second), 0);
    // The root is passed again, not the tail, so appending has to walk to the end: third lands
    // behind second and does not replace it.
    EXPECT_EQ(qv_Image_AppendToChain(first, third), 0);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->next, third);
    EXPECT_EQ(third->previous, second);
    EXPECT_EQ(third->next, nullptr);
    EXPECT_TRUE(first->flagsB & kQvImageB_Chained);
    EXPECT_EQ(qv_List_Count(first), 3);
    EXPECT_EQ(qv_List_Count(static_cast<qvImage*>(nullptr)), 0);
    EXPECT_EQ(qv_Image_GetRoot(third), first);

    // Only the extension is cut from the name; the folder, the backslash and the letter case stay.
    qv_Image_Rename(second, "Folder\\renamed.tga");
    EXPECT_STREQ(second->name, "Folder\\renamed");
    // The chain goes with its root: the root releases its followers.
    qv_Image_Release(first);

    qv_Image_SetCreationFlag8Switch(true);
    EXPECT_TRUE(qv_Image_GetAddFlag8ToAll());
    qv_Image_SetCreationFlag8Switch(false);
    EXPECT_FALSE(qv_Image_GetAddFlag8ToAll());

    // Both start as true so that the false values below prove the outputs are written even when
    // the call returns false.
    bool normal = true, specular = true;
    EXPECT_FALSE(qv_GetFastLoadFlags(&normal, &specular));
    EXPECT_FALSE(normal);
    EXPECT_FALSE(specular);
    // One output is expected off and the other on, so swapped outputs would fail the checks.
    qv_Image_SetPlaceholderSwitches(true, false, true);
    EXPECT_TRUE(qv_GetFastLoadFlags(&normal, &specular));
    EXPECT_FALSE(normal);
    EXPECT_TRUE(specular);
    // Callers that need only the overall answer may pass null for both outputs.
    EXPECT_TRUE(qv_GetFastLoadFlags(nullptr, nullptr));
    // The switches are global, so they are turned off again for whatever runs next in this
    // process.
    qv_Image_SetPlaceholderSwitches(false, false, false);
}

}  // namespace image_reload_test
