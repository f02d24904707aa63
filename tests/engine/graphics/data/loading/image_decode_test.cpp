// The image decode thread: TDX files queued while decoding is asynchronous, synchronous loads while it is
// suspended, releases that wait for the decodes queued before them, and placeholder textures.
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_ImageDecode.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/system/objects/qv_ReferenceCount.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace image_decode_test {

using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;

// The fixture puts a one-image TDX file of 8 x 4 texels on disk for the load tests. TearDown runs
// before the members are destroyed, so the decode thread is shut down while the headless device
// and the temporary folder still exist.
class ImageDecode : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        // A default thread id matches no running thread, so the test thread is not taken for the
        // device thread.
        qv_PendingWork_Reset(std::thread::id());
        qv_image_test::TdxBuilder tdx;
        tdx.width = 8;
        tdx.height = 4;
        const std::vector<std::uint8_t> bytes = tdx.Build();
        m_path = m_folder.Path() + "/body.tdx";
        qv_files_test::WriteBytes(m_path, std::string(bytes.begin(), bytes.end()));
    }
    void TearDown() override { qv_ImageDecode_Shutdown(); }

    HeadlessGraphics m_graphics;
    qv_files_test::TempFolder m_folder;
    std::string m_path;
};

// Records, when the decode thread drops the last reference, whether the watched images were ready.
class Watcher : public QV::ThreadedReferenceCount {
public:
    Watcher(qvImage* a, qvImage* b, std::atomic<int>* seen) : m_a(a), m_b(b), m_seen(seen) {}
    // The value says how the destructor ran: 1 with both images ready, -1 with either one not, and
    // the caller's 0 if it has not run. The image pointers are borrowed, so both images must
    // outlive the watcher.
    ~Watcher() override { *m_seen = (m_a->flagsC & kQvImageC_Ready) && (m_b->flagsC & kQvImageC_Ready) ? 1 : -1; }

private:
    qvImage* m_a;
    qvImage* m_b;
    std::atomic<int>* m_seen;
};

TEST_F(ImageDecode, AsynchronousLoadsAreReadyOnceDecoded) {
    qv_ImageDecode_EnableAsync();
    ASSERT_TRUE(qv_ImageDecode_IsAsync());
    ImageRef image(qv_Image_LoadTdxFile("body", m_path.c_str(), 0, nullptr));
    ASSERT_TRUE(image);
    // The load may hand the image out before its decode has run, so the fields below are read only
    // after this wait.
    EXPECT_TRUE(qv_Image_WaitUntilLoaded(image.Get()));
    EXPECT_TRUE(image->flagsC & kQvImageC_Ready);
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->height, 4);
    EXPECT_NE(image->texture, nullptr);
    EXPECT_EQ(image->extra, nullptr) << "the file data went with the decode";

    // Suspended, the same load decodes before it returns.
    qv_ImageDecode_Suspend();
    EXPECT_FALSE(qv_ImageDecode_IsAsync());
    ImageRef direct(qv_Image_LoadTdxFile("body", m_path.c_str(), 0, nullptr));
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->width, 8);
    EXPECT_TRUE(direct->flagsC & kQvImageC_Ready);
    qv_ImageDecode_Resume();

    qv_ImageDecode_DisableAsync();
    EXPECT_FALSE(qv_ImageDecode_IsBusy());
    EXPECT_EQ(qv_ImageDecode_GetState(), kQvDecodeSync);
    EXPECT_EQ(qv_Image_LoadTdxFile("none", (m_folder.Path() + "/none.tdx").c_str(), 0, nullptr), nullptr);
}

TEST_F(ImageDecode, ReleasesRunAfterTheDecodesBeforeThem) {
    qv_ImageDecode_EnableAsync();
    ImageRef first(qv_Image_LoadTdxFile("one", m_path.c_str(), 0, nullptr));
    ImageRef second(qv_Image_LoadTdxFile("two", m_path.c_str(), 0, nullptr));
    ASSERT_TRUE(first && second);
    std::atomic<int> seen{0};
    // The object starts with the test's reference and the queue adds its own. Once the test gives
    // its reference up, the destructor can run only when the queue lets go.
    auto* watcher = new Watcher(first.Get(), second.Get(), &seen);
    qv_ImageDecode_EnqueueRelease(watcher);
    watcher->Release();  // the queue's reference is the last
    // Moving the second decode forward must not bring the release forward with it: seen still has
    // to end as 1.
    qv_Image_PrioritiseLoad(second.Get());
    // Without this wait seen could be read while it is still 0, before the queued release has run.
    qv_ImageDecode_WaitIdle();
    EXPECT_EQ(seen.load(), 1) << "released after both decodes";
}

TEST_F(ImageDecode, PlaceholdersStandInForSpecularAndNormalMaps) {
    qv_Image_SetPlaceholderSwitches(true, true, true);
    const struct {
        const char* name;
        std::uint8_t bytes[4];
    } cases[] = {{"car_S", {0x55, 0x55, 0x55, 0xFF}}, {"car_N", {0x80, 0x80, 0xFF, 0x00}}};
    for (const auto& c : cases) {
        // There is no file to read, so a non-null image can only be the placeholder, picked by the
        // _S or _N at the end of the name.
        ImageRef image(qv_Image_LoadTdxFile(c.name, "no such file", 0, nullptr));
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->width, 4);
        EXPECT_TRUE(image->flagsB & kQvImageB_FromTdx);
        const std::vector<std::uint8_t> texels = qv_image_test::ReadBack(image->texture);
        ASSERT_GE(texels.size(), 4u);
        EXPECT_EQ(std::vector<std::uint8_t>(texels.begin(), texels.begin() + 4),
                  std::vector<std::uint8_t>(c.bytes, c.bytes + 4)) << c.name;
    }
    qv_Image_SetPlaceholderSwitches(true, false, true);
    EXPECT_EQ(qv_Image_LoadTdxFile("car_N", "no such file", 0, nullptr), nullptr) << "normal maps load for real";
    // The switches outlive the test, so they are put back for the tests that follow.
    qv_Image_SetPlaceholderSwitches(false, false, false);
}

TEST_F(ImageDecode, TdxFromMemory) {
    qv_image_test::TdxBuilder tdx;
    const std::vector<std::uint8_t> bytes = tdx.Build();
    ImageRef image(qv_Tdx_LoadFromMemory(bytes.data(), bytes.size(), "mem", kQvTdxLoad_FullResolution, nullptr));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->flagsB & kQvImageB_NonPowerOfTwoOk);
    EXPECT_TRUE(image->flagsC & kQvImageC_Ready);
    EXPECT_EQ(qv_Tdx_LoadFromMemory(bytes.data(), 16, "short", 0, nullptr), nullptr);
    // Counted before the cut load: an image left in the register after that failure would make the
    // second count one higher.
    const int listed = qv_ImageMaps_GetCount();
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + 20);
    EXPECT_EQ(qv_Tdx_LoadFromMemory(cut.data(), cut.size(), "cut", 0, nullptr), nullptr);
    EXPECT_EQ(qv_ImageMaps_GetCount(), listed) << "the image made for it is released";
}

}  // namespace image_decode_test
