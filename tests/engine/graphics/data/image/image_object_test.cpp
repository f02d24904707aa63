// The image record and the image list: names, creation flags, CPU pixels, chains and views, the leak
// report, and the descriptions that are refused.
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/system/hash/qv_Hash.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace image_object_test {

using qv_image_test::ImageRef;

// Checks the life of an image record from allocation to its last release, mostly on CPU-only
// images or records whose fields are set by hand, so no graphics device is needed. An allocated
// image starts with one reference and is entered in a shared list, where it can be found by name
// until its count reaches 0. The fixture opens that list, notes how many images it holds and
// expects the same number after each test. Most tests hold images in an ImageRef, which releases
// them at the end of its scope; those about releasing use raw pointers and must balance the count
// themselves.
class ImageObject : public ::testing::Test {
protected:
    void SetUp() override {
        qv_ImageMaps_Open();
        // Counting from a baseline lets a test pass even if images were already listed before it.
        m_listed = qv_ImageMaps_GetCount();
    }
    // Runs after the test body has returned, so the body's ImageRefs have already let go of their
    // images.
    void TearDown() override { EXPECT_EQ(qv_ImageMaps_GetCount(), m_listed) << "every image of the test was released"; }
    int m_listed = 0;
};

TEST_F(ImageObject, NamesAndHashes) {
    ImageRef body(qv_Image_Allocate("textures\\car\\body.img"));
    EXPECT_STREQ(body->name, "textures\\car\\body");
    // The hash is taken from the name without its extension, so a hash of the full file name would
    // not match.
    EXPECT_EQ(body->nameHash, qv_HashNameRotXor("textures\\car\\body"));
    ImageRef plain(qv_Image_Allocate("dir.x\\plain"));
    EXPECT_STREQ(plain->name, "dir.x\\plain") << "a dot in a folder is no extension";
    ImageRef unnamed(qv_Image_Allocate(nullptr));
    EXPECT_EQ(unnamed->name, nullptr);
    // An image without a name gets a hash with all bits set instead of the hash of some text.
    EXPECT_EQ(unnamed->nameHash, 0xFFFFFFFFu);

    qv_Image_SetRequestedName(body.Get(), "BODY.IMG");
    // The requested name is no copy: it points into the image's own name, here 13 characters in,
    // at "body". The match ignores case and the extension of the request.
    EXPECT_EQ(body->requestedName, body->name + std::strlen("textures\\car\\"));
    qv_Image_SetRequestedName(body.Get(), "wheel.img");
    EXPECT_STREQ(body->requestedName, "body") << "no matching tail leaves it unchanged";
    // Lookup ignores case but needs the whole name, so the shorter "bod" below finds nothing. It
    // adds no reference: the result must not be released.
    EXPECT_EQ(qv_ImageMaps_FindByName("TEXTURES\\CAR\\BODY"), body.Get());
    EXPECT_EQ(qv_ImageMaps_FindByName("textures\\car\\bod"), nullptr);
    EXPECT_EQ(qv_ImageMaps_FindByRequestedName("Body"), body.Get());
    EXPECT_EQ(qv_Image_GetName(nullptr), nullptr);
}

// One set of creation flags is spread over several flag bytes of the record, and the pixel format
// adds bits of its own.
TEST_F(ImageObject, CreationFlagsBecomeFlagBytes) {
    qvTextureDesc desc;
    qv_TextureDesc_Init(&desc);
    EXPECT_EQ(desc.depth, 1);
    EXPECT_EQ(desc.sampleWord, 1);

    // A CPU-only render target: its flag bytes gain 0x1, 0x4 and 0x8, its creation flags stay as given.
    ImageRef target(qv_Image_Create(8, 8, QV_IMAGE_8888, kQvImageCreate_RenderTarget | kQvImageCreate_CpuOnly, "rt", nullptr));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->creationFlags, kQvImageCreate_RenderTarget | kQvImageCreate_CpuOnly);
    // HasAlpha comes from the 8888 format and not from a creation flag; the 888 image below does
    // not get it.
    EXPECT_EQ(target->flagsA, kQvImageA_GpuOnly | kQvImageA_KeepUncompressed | kQvImageA_Flag80 |
                                  kQvImageA_RenderTarget | kQvImageA_HasAlpha);
    ImageRef staging(qv_Image_Create(8, 8, QV_IMAGE_888, kQvImageCreate_Staging | kQvImageCreate_CpuOnly, "s", nullptr));
    ASSERT_TRUE(staging);
    EXPECT_EQ(staging->flagsA, kQvImageA_GpuOnly);
    // Staging is recorded in a byte of its own and leaves only GpuOnly in the first one.
    EXPECT_EQ(staging->flagsE, kQvImageE_Staging);

    ImageRef cube(qv_Image_Create(256, 64, QV_IMAGE_8888, kQvImageCreate_Cube | kQvImageCreate_CpuOnly, "cube", nullptr));
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->kind, kQvImageKindCube);
    // Cube faces are square, so the width of 256 replaces the given height of 64.
    EXPECT_EQ(cube->height, 256);

    ImageRef rgb(qv_Image_Create(10, 3, QV_IMAGE_888, kQvImageCreate_CpuOnly, "rgb", nullptr));
    ASSERT_TRUE(rgb);
    // An 888 image keeps four bytes a pixel in CPU memory, so a row of 10 takes 40 bytes and not
    // 30.
    EXPECT_EQ(rgb->pitch, 40u);
    EXPECT_EQ(rgb->bytesPerPixel, 4);
    EXPECT_NE(rgb->cpuPixels, nullptr);

    ImageRef alpha(qv_Image_Create(4, 4, QV_IMAGE_ALPHA, kQvImageCreate_CpuOnly | kQvImageCreate_SRGB | kQvImageCreate_Array,
                                   "a", nullptr));
    ASSERT_TRUE(alpha);
    // AlphaOnly follows from the format, SRGB from the creation flag, and the array flag lands in
    // the next byte.
    EXPECT_EQ(alpha->flagsD, kQvImageD_AlphaOnly | kQvImageD_SRGB);
    EXPECT_EQ(alpha->flagsE, kQvImageE_Array);

    // The global switch adds 0x8 to every creation.
    qv_Image_SetAddFlag8ToAll(true);
    ImageRef switched(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "w", nullptr));
    // The switch is global, so it is turned off before the assertion, which would otherwise leave
    // it on for later tests when it fails.
    qv_Image_SetAddFlag8ToAll(false);
    ASSERT_TRUE(switched);
    EXPECT_TRUE(switched->flagsA & kQvImageA_Flag80);
}

TEST_F(ImageObject, RefusedDescriptions) {
    // Each row names one reason for refusal and the error it must leave. In the overflow row a
    // single face takes 32767 * 32767 * 4 = 4294705156 bytes, just below 2^32, and it is the six
    // faces of the cube that exceed it. The side of 40000 is beyond the largest signed 16-bit
    // value, 32767.
    struct Case {
        const char* what;
        int width, height, format;
        std::uint32_t flags;
        int error;
    } cases[] = {
        {"a CPU-only format without CPU size", 16, 16, QV_IMAGE_DXT1, kQvImageCreate_CpuOnly, kQvImageErrorNoFormat},
        {"a size whose bytes overflow 32 bits", 32767, 32767, QV_IMAGE_8888, kQvImageCreate_Cube | kQvImageCreate_CpuOnly,
         kQvImageErrorNoFormat},
        {"a side beyond 16 bits", 40000, 4, QV_IMAGE_8888, kQvImageCreate_CpuOnly, kQvImageErrorNoFormat},
        {"no side", 0, 4, QV_IMAGE_8888, kQvImageCreate_CpuOnly, kQvImageErrorNoFormat},
        {"a GPU image without device", 4, 4, QV_IMAGE_8888, 0, kQvImageErrorNoDevice},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so an error left by the case before cannot pass for the expected
        // one.
        qv_Image_SetError(0);
        const int before = qv_Image_GetCount();
        EXPECT_EQ(qv_Image_Create(c.width, c.height, c.format, c.flags, "refused", nullptr), nullptr) << c.what;
        EXPECT_EQ(qv_Image_GetError(), c.error) << c.what;
        EXPECT_EQ(qv_Image_GetCount(), before) << c.what << ": the image made for it is freed";
        EXPECT_EQ(qv_ImageMaps_FindByName("refused"), nullptr) << c.what;
    }
    // An existing image is left to its caller.
    ImageRef existing(qv_Image_Allocate("existing"));
    // The last argument is an image to fill instead of a new one. When the call fails, that image
    // stays listed and its reference still belongs to the caller, here the ImageRef.
    EXPECT_EQ(qv_Image_Create(16, 16, QV_IMAGE_DXT1, kQvImageCreate_CpuOnly, nullptr, existing.Get()), nullptr);
    EXPECT_EQ(qv_ImageMaps_FindByName("existing"), existing.Get());
    // Null images give null, false or nothing.
    EXPECT_EQ(qv_Image_TryAddRef(nullptr), nullptr);
    EXPECT_EQ(qv_Image_Release(nullptr), nullptr);
    EXPECT_FALSE(qv_Image_IsReady(nullptr));
    EXPECT_FALSE(qv_Image_UploadIfNeeded(nullptr));
    EXPECT_FALSE(qv_Image_InitFromDesc(nullptr, nullptr));
    EXPECT_EQ(qv_Image_CreateFromDesc(nullptr, nullptr), nullptr);
    qv_Image_SetName(nullptr, "x");
}

// Linked images share one lifetime: references taken or dropped through any member are counted on
// the first one. The members are raw pointers because one final release frees all three, and
// releasing them singly as well would touch freed memory.
TEST_F(ImageObject, ChainsCountOnTheirRoot) {
    qvImage* root = qv_Image_Allocate("chain");
    qvImage* second = qv_Image_Allocate("chain #1");
    qvImage* third = qv_Image_Allocate("chain #2");
    root->next = second;
    second->previous = root;
    second->next = third;
    third->previous = second;
    // The call follows the previous links from the third image and returns the root, so the result
    // differs from the pointer passed in.
    EXPECT_EQ(qv_Image_TryAddRef(third), root);
    EXPECT_EQ(root->GetRefCount(), 2);
    EXPECT_EQ(qv_Image_Release(third), root) << "releasing any member counts on the root";
    EXPECT_EQ(root->GetRefCount(), 1);
    // The members keep the count of 1 they were allocated with; it plays no part while they are
    // linked.
    EXPECT_EQ(second->GetRefCount(), 1);
    const int before = qv_Image_GetCount();
    // The root's count goes from 1 to 0 although the second image was passed, and all three
    // pointers are dead afterwards.
    EXPECT_EQ(qv_Image_Release(second), nullptr) << "the chain dies with its root's last reference";
    EXPECT_EQ(qv_Image_GetCount(), before - 3);
    EXPECT_EQ(qv_ImageMaps_FindByName("chain #2"), nullptr);
}

// A view keeps its page alive by mirroring its references. The page's count runs 1, 2 with the
// view's own hold, 4 after two more references on the view, 2 after two releases, and 1 once the
// view is gone.
TEST_F(ImageObject, ViewsHoldTheirPage) {
    ImageRef page(qv_Image_Allocate("page"));
    qvImage* view = qv_Image_Allocate("view");
    view->parent = page.Get();
    page->AddRef();  // the view's own reference on its page, taken when a view is made
    EXPECT_EQ(page->GetRefCount(), 2);
    // Unlike a chain member, a view is returned itself and not the image it depends on.
    EXPECT_EQ(qv_Image_TryAddRef(view), view);
    EXPECT_EQ(qv_Image_TryAddRef(view), view);
    EXPECT_EQ(page->GetRefCount(), 4) << "each reference on the view adds one on the page";
    qv_Image_Release(view);
    qv_Image_Release(view);
    EXPECT_EQ(page->GetRefCount(), 2);
    // The view's last release destroys it and also drops the hold taken by hand above, so the page
    // must not be released for it again.
    EXPECT_EQ(qv_Image_Release(view), nullptr);
    EXPECT_EQ(page->GetRefCount(), 1) << "the page is back at its own count";
}

TEST_F(ImageObject, WhatMaterialsReadThroughTheResourceFace) {
    ImageRef page(qv_Image_Allocate("page.tga"));
    // An image converts to this base type, and the calls below go through it alone, without
    // knowledge of the image's fields.
    QV::Graphics::GpuResource* resource = page.Get();
    EXPECT_STREQ(resource->GetResourceName(), "page");
    EXPECT_EQ(resource->GetAtlasRectangle(), nullptr);
    page->atlasRect = new qvAtlasRect{1, 2, 3, 4, 0.5f, 0.25f, 0.125f, 0.0625f};
    ASSERT_NE(resource->GetAtlasRectangle(), nullptr);
    // The rectangle is read as a run of eight floats: the four whole numbers come first, so 0.5 is
    // at index 4 and 0.0625 at index 7.
    EXPECT_EQ(resource->GetAtlasRectangle()[4], 0.5f);
    EXPECT_EQ(resource->GetAtlasRectangle()[7], 0.0625f);
    page->width = 64;
    page->height = 32;
    EXPECT_EQ(resource->GetImageHeight(), 32);
    EXPECT_TRUE(resource->IsReadyForUse());
    resource->WaitUntilReadyForUse();  // ready: returns at once
}

TEST_F(ImageObject, TryAddRefRefusesAnImageOnItsWayOut) {
    // An image whose count reached 0 is still listed while its destructor waits for it to be ready;
    // nobody may take it back meanwhile.
    qvImage* image = qv_Image_Allocate("leaving");
    // Marked not ready so that the destructor has to wait, which holds the image in the state
    // under test.
    qv_Image_SetReady(image, false);
    image->width = 0;
    // The release blocks inside the destructor, so it needs a thread of its own; on this one the
    // test would never reach the line that makes the image ready.
    std::thread releaser([image] { qv_Image_Release(image); });
    while (qv_ImageMaps_FindByName("leaving") != nullptr) std::this_thread::yield();
    // Removed from the list at count 0; the destructor now waits for readiness.
    EXPECT_EQ(qv_Image_TryAddRef(image), nullptr);
    // This lets the destructor finish, so the image may be gone at any moment from here on and
    // must not be touched again.
    qv_Image_SetReady(image, true);
    // The join comes before the fixture's count and before the captured pointer goes out of scope.
    releaser.join();
}

TEST_F(ImageObject, LeakReport) {
    char buffer[kQvImageMapsReportChars];
    qv_files_test::LogCapture log;
    // With the list closed the report returns 0, the same as for an empty list; only the text in
    // the buffer tells the two apart.
    qv_ImageMaps_Close();
    EXPECT_EQ(qv_ImageMaps_ReportLeaks(buffer), 0);
    EXPECT_STREQ(buffer, "ImageMaps::Image map library not open.");
    qv_ImageMaps_Open();
    EXPECT_EQ(qv_ImageMaps_ReportLeaks(buffer), 0);
    EXPECT_EQ(log.Lines(), "") << "nothing listed, nothing logged";
    {
        ImageRef named(qv_Image_Allocate("a"));
        ImageRef unnamed(qv_Image_Allocate(nullptr));
        // The report only counts and logs. Both images are still owned by their ImageRefs, which
        // release them at the end of this block.
        EXPECT_EQ(qv_ImageMaps_ReportLeaks(buffer), 2);
    }
    // Images appear in the order they were allocated, one without a name gets a line of its own,
    // and an empty line ends the report.
    EXPECT_EQ(log.Lines(), "ImageMaps::Not all image maps were deleted. qvgImage_count == 2\n"
                           "Image map not deleted, name[a].\n"
                           "Image map not deleted, there was no name availble.\n"
                           "\n");
}

TEST_F(ImageObject, ForEachLockedMayReleaseTheImagesItVisits) {
    // The returned pointers are dropped on purpose: each image keeps its first reference, which
    // the callback below gives up.
    for (int i = 0; i < 4; ++i) qv_Image_Allocate(("walked " + std::to_string(i)).c_str());
    std::vector<std::string> seen;
    // The callback drops the last reference of every walked image: each leaves the list under the same
    // write lock, and the walk carries on with the next.
    qv_ImageMaps_ForEachLocked(
        [](qvImage* image, void* user) {
            // The check for a name comes first because unnamed images hold null, and the prefix
            // keeps the walk from releasing images that belong to others.
            if (image->name && std::strncmp(image->name, "walked", 6) == 0) {
                // The name is copied into a string before the release, which frees the image
                // together with its name.
                static_cast<std::vector<std::string>*>(user)->push_back(image->name);
                qv_Image_Release(image);
            }
            // Zero means carry on; any other value ends the walk and becomes its result, as the
            // last check shows with 7.
            return 0;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"walked 0", "walked 1", "walked 2", "walked 3"}));
    ImageRef one(qv_Image_Allocate("one"));
    EXPECT_EQ(qv_ImageMaps_ForEachLocked([](qvImage*, void*) { return 7; }, nullptr), 7) << "the first non-zero answer";
}

// Four threads add, look up and remove 200 images each while also running the accumulation over
// the shared list.
TEST_F(ImageObject, ListChurnFromSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // Thread and round number make each name unique, so a lookup can only return the
                // image this thread has just made and still holds.
                const std::string name = "churn " + std::to_string(t) + " " + std::to_string(i);
                qvImage* image = qv_Image_Allocate(name.c_str());
                EXPECT_EQ(qv_ImageMaps_FindByName(name.c_str()), image);
                qv_ImageMaps_Accumulate();
                qv_Image_Release(image);
            }
        });
    }
    // All threads must end before the fixture compares the list's count with its baseline.
    for (std::thread& thread : threads) thread.join();
}

}  // namespace image_object_test
