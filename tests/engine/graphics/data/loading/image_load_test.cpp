// Images from file data: TDX and IMG data by name, textures made for GPU images, the context's hooks
// (name override, post-load, fallback), files by name, and views of pages.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace image_load_test {

using Bytes = std::vector<std::uint8_t>;
using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;

// Builds a whole IMG file in memory: a short header with the text IMAGEMAP at 0, the version at 8,
// the encoding at 12, the data size at 16, the width at 20 and the height at 22, then the pixels.
// Record8888(4, 2, 7) has 4 * 2 * 4 = 32 bytes of 7 after the header.
Bytes Record8888(int w, int h, std::uint8_t v) {
    Bytes out(kQvImgShortHeaderSize, 0);
    std::memcpy(out.data(), "IMAGEMAP", 8);
    QV::LittleEndian::WriteU16(out.data() + 8, kQvImgVersionShort);
    out[12] = kQvImgEncoding8888;
    // The size counts the pixels alone, not the header.
    QV::LittleEndian::WriteU32(out.data() + 16, static_cast<std::uint32_t>(w * h * 4));
    QV::LittleEndian::WriteU16(out.data() + 20, static_cast<std::uint16_t>(w));
    QV::LittleEndian::WriteU16(out.data() + 22, static_cast<std::uint16_t>(h));
    out.insert(out.end(), static_cast<std::size_t>(w) * h * 4, v);
    return out;
}

// The hooks are static functions with no object behind them, so what they count or hand out lives
// in function-local statics shared by the tests; SetUp sets both back.
struct Hooks {
    static int& PostLoads() {
        static int count = 0;
        return count;
    }
    static qvImage*& Supplied() {
        static qvImage* image = nullptr;
        return image;
    }
    static void AfterLoad(qvImage*, const char*) { ++PostLoads(); }
    static qvImage* Fallback(const char* name) { return qv_Image_Create(1, 1, QV_IMAGE_ALPHA, kQvImageCreate_CpuOnly, name, nullptr); }
    // With nothing supplied it writes null and returns false; otherwise it lends the image without
    // adding a reference.
    static bool Override(char*, qvImage** out) {
        *out = Supplied();
        return Supplied() != nullptr;
    }
};

class ImageLoad : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        qv_PendingWork_Reset(std::thread::id());
        Hooks::PostLoads() = 0;
        Hooks::Supplied() = nullptr;
    }
};

TEST_F(ImageLoad, FileDataByNameBecomesTextures) {
    // Only this test makes a device, because its images need textures; the loads in the other
    // tests ask for CPU-only images.
    HeadlessGraphics graphics;
    QV::ImageContext context;
    context.imageAfterLoad = &Hooks::AfterLoad;
    const Bytes img = Record8888(8, 8, 0x40);
    ImageRef fromImg(qv_Image_LoadFromMemory("pic.img", img.data(), img.size(), &context, nullptr));
    ASSERT_TRUE(fromImg);
    EXPECT_NE(fromImg->texture, nullptr) << "an IMG image that keeps no CPU pixels gets its texture at once";
    EXPECT_EQ(Hooks::PostLoads(), 1);

    qv_image_test::TdxBuilder tdx;
    const Bytes tdxBytes = tdx.Build();
    QV::ImageContext full(kQvTdxLoad_FullResolution);
    // The mixed case of the ending shows that it is matched without regard to case.
    ImageRef fromTdx(qv_Image_LoadFromMemory("pic.TdX", tdxBytes.data(), tdxBytes.size(), &full, nullptr));
    ASSERT_TRUE(fromTdx);
    EXPECT_TRUE(fromTdx->flagsB & kQvImageB_FromTdx);
    EXPECT_TRUE(fromTdx->flagsB & kQvImageB_NonPowerOfTwoOk);
    EXPECT_TRUE(fromTdx->flagsC & kQvImageC_Ready);

    // A null name and null data are each refused, the second even though its size says 4 bytes.
    EXPECT_EQ(qv_Image_LoadFromMemory(nullptr, img.data(), img.size(), &context, nullptr), nullptr);
    EXPECT_EQ(qv_Image_LoadFromMemory("x.img", nullptr, 4, &context, nullptr), nullptr);
}

TEST_F(ImageLoad, HooksSupplyOrStandIn) {
    QV::ImageContext context(kQvImgLoad_CpuOnly);
    context.imageHookC = &Hooks::Fallback;
    context.imageAfterLoad = &Hooks::AfterLoad;
    // Forty bytes of 0x5A do not begin with IMAGEMAP, so they cannot pass as an image record.
    const Bytes junk(40, 0x5A);
    ImageRef standIn(qv_Image_LoadFromMemory("junk.img", junk.data(), junk.size(), &context, nullptr));
    ASSERT_TRUE(standIn) << "the fallback loader stands in for data that give no image";
    EXPECT_EQ(standIn->width, 1);
    EXPECT_EQ(Hooks::PostLoads(), 1) << "the post-load hook runs on the stand-in";

    ImageRef supplied(qv_Image_Allocate("supplied"));
    Hooks::Supplied() = supplied.Get();
    context.imageLookup = &Hooks::Override;
    const Bytes img = Record8888(2, 2, 1);
    // The result is only compared, not put into an ImageRef: the reference already belongs to
    // supplied, and a second owner would release it twice.
    EXPECT_EQ(qv_Image_LoadFromMemory("pic.img", img.data(), img.size(), &context, nullptr), supplied.Get());
    // A context that switches its hooks off loads the data itself.
    QV::ImageContext plain(kQvImgLoad_CpuOnly | QV::kImageFlag_NoImageLookup);
    plain.imageLookup = &Hooks::Override;
    ImageRef own(qv_Image_LoadFromMemory("pic.img", img.data(), img.size(), &plain, nullptr));
    ASSERT_TRUE(own);
    EXPECT_NE(own.Get(), supplied.Get());
}

TEST_F(ImageLoad, FilesByName) {
    qv_files_test::TempFolder folder;
    const Bytes img = Record8888(4, 2, 7);
    qv_files_test::WriteBytes(folder.Path() + "/pic.img", std::string(img.begin(), img.end()));
    QV::ImageContext context(kQvImgLoad_CpuOnly);
    // Both spellings must find the one file: the name may come with its .img ending or without it.
    for (const std::string& name : {folder.Path() + "/pic", folder.Path() + "/pic.img"}) {
        ImageRef image(qv_Img_LoadFile(name.c_str(), &context));
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->width, 4);
        EXPECT_TRUE(image->flagsC & kQvImageC_Ready);
    }
    EXPECT_EQ(qv_Img_LoadFile((folder.Path() + "/missing").c_str(), &context), nullptr);
    qv_files_test::WriteBytes(folder.Path() + "/empty.img", "");
    EXPECT_EQ(qv_Img_LoadFile((folder.Path() + "/empty").c_str(), &context), nullptr);
    EXPECT_EQ(qv_Img_LoadDdsFile((folder.Path() + "/pic").c_str(), &context), nullptr) << "no pic.dds";
}

TEST_F(ImageLoad, ViewsInsetByHalfATexel) {
    ImageRef page(qv_Image_Create(256, 128, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "page", nullptr));
    ASSERT_TRUE(page);
    // The edges move half a texel inwards: at x 0 and width 64 on a page 256 wide, u runs from 0.5
    // / 256 to (64 - 0.5) / 256, which is 63.5 / 256.
    ImageRef view(qv_Image_CreateView(page.Get(), "view", 0, 0, 64, 32));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width, 64);
    EXPECT_EQ(view->height, 32);
    EXPECT_EQ(view->format, QV_IMAGE_8888);
    EXPECT_EQ(view->parent, page.Get());
    EXPECT_FLOAT_EQ(view->umin, 0.5f / 256);
    EXPECT_FLOAT_EQ(view->umax, 63.5f / 256);
    EXPECT_FLOAT_EQ(view->vmin, 0.5f / 128);
    EXPECT_FLOAT_EQ(view->vmax, 31.5f / 128);
    EXPECT_EQ(page->GetRefCount(), 2) << "the view holds its page";
    view.Reset();
    EXPECT_EQ(page->GetRefCount(), 1);

    // A page whose load failed is ready with no size: no view, and no wait for ever.
    ImageRef failed(qv_Image_Allocate("failed"));
    // The image has only been allocated, so ready is set by hand; the refusal below must not leave
    // a reference on the page behind.
    qv_Image_SetReady(failed.Get(), true);
    EXPECT_EQ(qv_Image_CreateView(failed.Get(), "v", 0, 0, 1, 1), nullptr);
    EXPECT_EQ(failed->GetRefCount(), 1);
}

}  // namespace image_load_test
