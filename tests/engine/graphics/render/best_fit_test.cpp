// The compositor's best-fit choice of a pooled render target.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/loading/qv_ImageDecode.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/render/qv_RenderTargetBestFit.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <cstdint>
#include <string>

namespace {

// Owns one reference to each image in `all` and gives it back at scope end. The pools in these
// tests hold bare pointers, so an image taken out of a pool is still released here, once.
struct Images {
    std::vector<qvImage*> all;
    ~Images() {
        for (qvImage* image : all) qv_Image_Release(image);
    }
    qvImage* Make(int width, int height) {
        qvImage* image = qv_Image_CreateEmpty(width, height, QV_IMAGE_8888, nullptr);
        all.push_back(image);
        return image;
    }
};

TEST(RenderTargetBestFit, TakesExactOrLeastWastefulFit) {
    qv_ImageMaps_Open();
    Images images;
    struct Case {
        const char* name;
        std::vector<int> sides;  // square pool images in order
        int chosen;              // index, or -1
    };
    // Each case asks for 100 x 100. With sides 256 and 128 both hold it, but 128 leaves 16384 -
    // 10000 = 6384 pixels spare against 55536, so index 1 is expected.
    const Case cases[] = {
        {"the exact size wins", {256, 128, 100}, 2},
        {"the smallest that holds it", {256, 128}, 1},
        {"nothing fits", {64}, -1},
        {"an empty pool", {}, -1},
        {"ties keep the earlier", {128, 128}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qvImage*> pool;
        for (int side : c.sides) pool.push_back(images.Make(side, side));
        // A successful take removes the image from `pool`, so `chosen` has to index this copy of
        // the original order.
        const std::vector<qvImage*> before = pool;
        qvMutex lock;
        qvImage* taken = qv_RenderTargets_TakeBestFit(lock, pool, 100, 100);
        if (c.chosen < 0) {
            EXPECT_EQ(taken, nullptr);
            EXPECT_EQ(pool, before);
            continue;
        }
        EXPECT_EQ(taken, before[static_cast<std::size_t>(c.chosen)]);
        EXPECT_EQ(pool.size(), before.size() - 1);
    }
}

TEST(RenderTargetBestFit, WaitsForALoadingImageOutsideThePoolLock) {
    qv_ImageMaps_Open();
    Images images;
    // Starts at 0 x 0 and not ready, so its size can't be judged until the wait ends; the 256 x
    // 256 beside it would fit at once.
    qvImage* loading = images.Make(0, 0);
    qv_Image_SetReady(loading, false);
    std::vector<qvImage*> pool{loading, images.Make(256, 256)};
    qvMutex lock;
    std::latch waiting(1);
    qvImage* taken = nullptr;
    std::thread taker([&] {
        waiting.count_down();
        taken = qv_RenderTargets_TakeBestFit(lock, pool, 100, 100);
    });
    waiting.wait();
    // The pool's lock stays free while the taker waits: putting an image back does not block.
    {
        // Readiness is only signalled further down, so a taker that kept the lock while waiting
        // would hang the test here.
        qvLockGuard hold(lock);
    }
    // The size is stored before the image turns ready, so the woken taker compares 100 x 100, an
    // exact fit that beats 256 x 256.
    loading->width.store(100);
    loading->height.store(100);
    qv_Image_SetReady(loading, true);
    // `taken` is a plain pointer written by the other thread; joining first makes it sound to
    // read.
    taker.join();
    EXPECT_EQ(taken, loading);
    EXPECT_EQ(loading->GetRefCount(), 1) << "the wait's own reference went back";
}

TEST(RenderTargetBestFit, TakesAnImageOnceTheDecodeThreadHasDecodedIt) {
    // Declared first and so destroyed last, after `images` has released its images.
    qv_image_test::HeadlessGraphics graphics;
    qv_File_Init();
    qv_PendingWork_Reset(std::thread::id());
    qv_files_test::TempFolder folder;
    qv_image_test::TdxBuilder tdx;
    tdx.width = tdx.height = 128;
    const std::vector<std::uint8_t> bytes = tdx.Build();
    const std::string path = folder.Path() + "/target.tdx";
    qv_files_test::WriteBytes(path, std::string(bytes.begin(), bytes.end()));
    // Switched on before the load, so that the decode can still be under way when the pool is
    // searched.
    qv_ImageDecode_EnableAsync();
    Images images;
    images.all.push_back(qv_Image_LoadTdxFile("target", path.c_str(), 0, nullptr));
    qvImage* decoding = images.all.back();
    ASSERT_NE(decoding, nullptr);
    std::vector<qvImage*> pool{decoding, images.Make(256, 256)};
    qvMutex lock;
    // Nothing here waits for the decode, so the call itself has to before it can compare 128 with
    // 256.
    EXPECT_EQ(qv_RenderTargets_TakeBestFit(lock, pool, 100, 100), decoding) << "the decoded 128 x 128 fits best";
    EXPECT_EQ(decoding->width, 128);
    EXPECT_EQ(decoding->GetRefCount(), 1) << "the wait's own reference went back";
    qv_ImageDecode_Shutdown();
}

}  // namespace
