// The deferred graphics work: the upload budget per call and per queue, uploads that fail, font set-ups
// that wait for their image, texture holders and handles, and waits on the device thread that run the
// queue they wait for.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/qv_PostponedQueues.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace pending_work_test {

using Bytes = std::vector<std::uint8_t>;
using qv_image_test::ImageRef;

// One raw ALPHA record of w x h pixels of value v.
Bytes AlphaRecord(int w, int h, std::uint8_t v) {
    // The vector starts as a zeroed header, so each header byte not written below stays 0; the
    // pixels are appended behind it.
    Bytes out(kQvImgShortHeaderSize, 0);
    std::memcpy(out.data(), "IMAGEMAP", 8);
    QV::LittleEndian::WriteU16(out.data() + 8, kQvImgVersionShort);
    out[12] = kQvImgEncodingAlpha;
    // The payload length is w * h because an ALPHA pixel takes one byte: 1024 x 384 gives 0x60000.
    QV::LittleEndian::WriteU32(out.data() + 16, static_cast<std::uint32_t>(w * h));
    QV::LittleEndian::WriteU16(out.data() + 20, static_cast<std::uint16_t>(w));
    QV::LittleEndian::WriteU16(out.data() + 22, static_cast<std::uint16_t>(h));
    out.insert(out.end(), static_cast<std::size_t>(w) * h, v);
    return out;
}

// The pending queues are process-wide state, so the fixture resets them on both sides of each
// test. A default-constructed thread id matches no running thread, which lets the test thread
// itself queue uploads.
class PendingWork : public ::testing::Test {
protected:
    void SetUp() override {
        qv_ImageMaps_Open();
        // No device thread: the test thread may queue uploads.
        qv_PendingWork_Reset(std::thread::id());
    }
    // Some tests name their own thread as the device thread; without this reset that choice, and
    // references still held by the queues, would reach the next test.
    void TearDown() override { qv_PendingWork_Reset(std::thread::id()); }

    // The ImageRef takes over the one reference the allocation returns, so an image that no queue
    // holds counts 1.
    static ImageRef Placeholder(const char* name) { return ImageRef(qv_Image_Allocate(name)); }
    // With the CPU-only flag the decoded pixels land in cpuPixels, which lets the tests check them
    // without a graphics device.
    QV::ImageContext m_cpu{kQvImgLoad_CpuOnly};
};

// Each record is a little over 0x60000 bytes, so two come to just over 0xC0000 and three to just
// over 0x120000. One call has to stop between those totals.
TEST_F(PendingWork, UploadsRunWithinTheBudgetPerCall) {
    ImageRef images[3] = {Placeholder("textures\\tex"), Placeholder("b"), Placeholder("c")};
    std::uint64_t size = 0;
    for (int i = 0; i < 3; ++i) {
        Bytes data = AlphaRecord(1024, 384, static_cast<std::uint8_t>(i + 1));  // 0x60000 bytes of pixels
        // The size is read before queuing, because a successful call empties the vector.
        size = data.size();
        ASSERT_TRUE(qv_Image_QueueUpload("tex.img", "tex", images[i].Get(), data, &m_cpu));
        EXPECT_TRUE(data.empty()) << "the queue took the data";
        EXPECT_TRUE(images[i]->flagsE & kQvImageE_UploadPending);
        EXPECT_FALSE(images[i]->flagsC & kQvImageC_Ready);
        EXPECT_EQ(images[i]->width, 1024) << "the size is known while the upload waits";
        EXPECT_EQ(images[i]->height, 384);
    }
    // The counter covers whole records, header included, not just the pixels.
    EXPECT_EQ(qv_PendingWork_GetCounters().queuedBytes, 3 * size);

    qv_Graphics_ProcessPendingWork();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(images[i]->flagsC & kQvImageC_Ready) << i;
        EXPECT_FALSE(images[i]->flagsE & kQvImageE_UploadPending) << i;
        ASSERT_NE(images[i]->cpuPixels, nullptr);
        // Image i was filled with the value i + 1, so this also shows that each image got its own
        // record and that the uploads ran in queue order.
        EXPECT_EQ(images[i]->cpuPixels[0], i + 1);
    }
    EXPECT_TRUE(images[2]->flagsE & kQvImageE_UploadPending) << "the budget ran out after the second";
    EXPECT_EQ(qv_PendingWork_GetCounters().queuedBytes, size);

    // The budget starts afresh with each call, so the record left over now fits.
    qv_Graphics_ProcessPendingWork();
    EXPECT_TRUE(images[2]->flagsC & kQvImageC_Ready);
    const qvPendingWorkCounters counters = qv_PendingWork_GetCounters();
    EXPECT_EQ(counters.queuedBytes, 0u);
    EXPECT_EQ(counters.uploadsProcessed, 3);
    EXPECT_EQ(counters.largestUpload, size);
    EXPECT_STREQ(images[0]->requestedName, "tex");
}

// A record of 0x900000 bytes is accepted while nothing is queued, however large it is; once it is
// in, even one more byte is refused. Otherwise a record above the limit could never be loaded at
// all.
TEST_F(PendingWork, ALargeUploadWaitsForAnEmptyQueueAndFailuresAreDroppedOnce) {
    qv_test::LogCapture log;
    ImageRef first = Placeholder("first"), second = Placeholder("second");
    // Bytes of 0xAB carry no IMAGEMAP tag, so the record can be queued but not decoded.
    Bytes junk(0x900000, 0xAB);
    EXPECT_TRUE(qv_Image_CanQueueUpload(junk.size()));
    ASSERT_TRUE(qv_Image_QueueUpload("junk.img", "junk", first.Get(), junk, &m_cpu));
    EXPECT_FALSE(qv_Image_CanQueueUpload(0x900000));
    EXPECT_FALSE(qv_Image_CanQueueUpload(1)) << "a queue over its limit takes nothing more";

    std::atomic<bool> queued{false};
    // Queuing blocks until there is room, so it needs a second thread: the test thread is the one
    // that must make the room. The lambda captures locals by reference, so the thread has to be
    // joined before they go out of scope.
    std::thread other([&] {
        Bytes more(0x900000, 0xCD);
        EXPECT_TRUE(qv_Image_QueueUpload("more.img", "more", second.Get(), more, &m_cpu));
        queued = true;
    });
    // This holds whether the other thread has yet to start or is already waiting, since in both
    // cases just the first record is counted.
    EXPECT_EQ(qv_PendingWork_GetCounters().queuedBytes, 0x900000u) << "the second waits for room";
    // The junk never becomes an image: one attempt, then it is dropped, which lets the second in.
    qv_Graphics_ProcessPendingWork();
    other.join();
    EXPECT_TRUE(queued);
    // Ready means that loading has ended, not that it succeeded. Whoever waits for it must still
    // look at the texture, which stays null after a failure.
    EXPECT_TRUE(first->flagsC & kQvImageC_Ready) << "a failed upload leaves no waiter hanging";
    EXPECT_FALSE(first->flagsE & kQvImageE_UploadPending);
    EXPECT_EQ(first->texture, nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("IMG: Failed to load \"junk\""), 1) << "logged once";
    EXPECT_EQ(qv_PendingWork_GetCounters().queuedBytes, 0x900000u);
    qv_Graphics_ProcessPendingWork();
    EXPECT_EQ(qv_PendingWork_GetCounters().queuedBytes, 0u);
    // Both records were junk and left the queue, yet neither counts as processed: the counter
    // tracks successful uploads.
    EXPECT_EQ(qv_PendingWork_GetCounters().uploadsProcessed, 0);
}

TEST_F(PendingWork, RefusedUploads) {
    ImageRef image = Placeholder("x");
    Bytes data = AlphaRecord(2, 2, 1);
    Bytes empty;
    EXPECT_FALSE(qv_Image_QueueUpload("x.img", "x", image.Get(), empty, &m_cpu));
    EXPECT_FALSE(qv_Image_QueueUpload("x.img", "x", nullptr, data, &m_cpu));
    // Queuing may block until the device thread makes room, so a call from that thread is refused
    // instead.
    qv_PendingWork_Reset(std::this_thread::get_id());
    EXPECT_FALSE(qv_Image_QueueUpload("x.img", "x", image.Get(), data, &m_cpu)) << "the device thread would wait on itself";
    EXPECT_FALSE(data.empty()) << "a refused upload leaves the caller its data";
}

TEST_F(PendingWork, WaitingOnTheDeviceThreadRunsTheQueue) {
    // The test thread becomes the device thread before the loader starts, so the loader counts as
    // an ordinary thread and may queue.
    qv_PendingWork_Reset(std::this_thread::get_id());
    ImageRef image = Placeholder("waited");
    std::thread loader([&] {
        Bytes data = AlphaRecord(8, 4, 9);
        EXPECT_TRUE(qv_Image_QueueUpload("waited.img", "waited", image.Get(), data, &m_cpu));
    });
    // Joining first makes sure the upload is in the queue when the wait begins. No other thread is
    // left to process it, so the wait has to do so itself.
    loader.join();
    EXPECT_TRUE(qv_Image_WaitUntilLoaded(image.Get()));
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->cpuPixels[0], 9);
}

// The builder is a plain function pointer without room for captured state, so the calls are
// recorded in a function-local static. It outlives a test and must be cleared before use.
struct Built {
    static std::vector<int>& Fonts() {
        static std::vector<int> fonts;
        return fonts;
    }
    // The tests pass the address of an int as the font; its value goes into the list, which
    // therefore shows both which fonts were built and in what order.
    static void Build(void* font, qvImage*, const char*, std::uint32_t) { Fonts().push_back(*static_cast<int*>(font)); }
};

TEST_F(PendingWork, FontSetUpsSkipImagesStillUploading) {
    Built::Fonts().clear();
    int fontA = 1, fontB = 2;
    ImageRef uploading = Placeholder("uploading"), ready = Placeholder("ready");
    // The flag is set by hand with no upload behind it, so processing the queue cannot clear it
    // and the test decides when the image is done.
    uploading->flagsE |= kQvImageE_UploadPending;
    EXPECT_TRUE(qv_Font_QueueSetup(&fontA, uploading.Get(), "a", 0));
    EXPECT_TRUE(qv_Font_QueueSetup(&fontB, ready.Get(), nullptr, 0));
    qv_Graphics_ProcessPendingWork();
    EXPECT_TRUE(Built::Fonts().empty()) << "without the fonts' builder the entries wait";
    qv_Font_SetSetupBuilder(&Built::Build);
    qv_Graphics_ProcessPendingWork();
    // Font 2 is built although font 1 was queued first: a waiting entry is skipped and stays
    // queued, and does not hold up those behind it.
    EXPECT_EQ(Built::Fonts(), std::vector<int>{2});
    EXPECT_TRUE(qv_Font_IsSetupQueued(&fontA));
    EXPECT_FALSE(qv_Font_IsSetupQueued(&fontB));
    uploading->flagsE &= static_cast<std::uint8_t>(~kQvImageE_UploadPending);
    qv_Graphics_ProcessPendingWork();
    EXPECT_EQ(Built::Fonts(), (std::vector<int>{2, 1}));
}

// The count starts at 1 for the test's own reference. Taking a reference fails once the count is
// 0, so a queue cannot revive a holder that is going away. Releasing just decrements and deletes
// nothing, which lets the tests keep holders on the stack.
class Holder : public qvTextureHolder {
public:
    bool TryAddHolderRef() override {
        if (count == 0) return false;
        ++count;
        return true;
    }
    void ReleaseHolderRef() override { --count; }
    int GetTextureSlotCount() const override { return 2; }
    qvImage* GetTextureSlot(int slot) const override { return slots[slot]; }
    int count = 1;
    qvImage* slots[2] = {};
};

TEST_F(PendingWork, TextureHoldersStayUntilTheirTexturesAreUp) {
    ImageRef image = Placeholder("slot");
    Holder holder;
    // Slot 0 stays null, so the check for pending textures must step over an empty slot to find
    // the image in slot 1.
    holder.slots[1] = image.Get();
    image->flagsE |= kQvImageE_UploadPending;
    EXPECT_TRUE(qv_Graphics_QueueTextureHolder(&holder));
    EXPECT_TRUE(qv_Graphics_QueueTextureHolder(&holder));
    EXPECT_EQ(holder.count, 2) << "queued twice: one entry, one reference";
    EXPECT_FALSE(qv_TextureHolder_HasNoPendingTextures(&holder));
    qv_Graphics_ProcessPendingWork();
    EXPECT_EQ(holder.count, 2);
    image->flagsE &= static_cast<std::uint8_t>(~kQvImageE_UploadPending);
    qv_Graphics_ProcessPendingWork();
    EXPECT_EQ(holder.count, 1) << "the queue's reference is given back";
    Holder gone;
    gone.count = 0;
    EXPECT_FALSE(qv_Graphics_QueueTextureHolder(&gone));
    EXPECT_FALSE(qv_Graphics_QueueTextureHolder(nullptr));
}

TEST_F(PendingWork, HandlesAreEmptiedAndReleasesKeepOneReference) {
    const std::uint32_t values[] = {1, 2, 3};
    qv_Graphics_QueueHandles(3, values);
    {
        qvRWSpinLockWriteGuard guard;
        // The list may be read while the guard is held. The enclosing braces end the guard before
        // the processing below, which empties the same list.
        EXPECT_EQ(qv_Postponed_LockValues(guard).items.size(), 3u);
    }
    qv_Graphics_ProcessPendingWork();
    {
        qvRWSpinLockWriteGuard guard;
        EXPECT_TRUE(qv_Postponed_LockValues(guard).items.empty());
    }
    ImageRef image = Placeholder("later");
    EXPECT_TRUE(qv_Image_QueueRelease(image.Get()));
    EXPECT_TRUE(qv_Image_QueueRelease(image.Get()));
    // One reference is the test's and one the set's; the second request found the image already
    // listed and added none.
    EXPECT_EQ(image->GetRefCount(), 2);
    qv_PendingWork_Reset(std::thread::id());
    EXPECT_EQ(image->GetRefCount(), 1) << "the reset gives the set's reference back";
}

}  // namespace pending_work_test
