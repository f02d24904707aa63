// Where the mix goes: the WAV capture of a run and the device sink of the "detect" output.
#include "platform/fmod/qvFmod.h"
#include "qvFmod_TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace qvFMOD;
using fmodtest::ManualClock;
using fmodtest::MemoryFiles;

namespace {

// Checks the two places a mix can go, a WAV file and a device callback. A test starts a system,
// attaches one of them, plays a sine and moves the clock with Advance, then compares the file's
// bytes or the logged frames with the time passed, at 48 frames per millisecond. Header fields are
// rebuilt byte by byte from little-endian order, so the host's own byte order does not matter. The
// capture and the sink are set outside any one system, so TearDown detaches both.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
// The low byte comes first: 0x34, 0x12 gives 0x1234. Samples read this way still need a cast to a
// signed type.
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

// The counters are static and so outlive a test; SetUp zeroes the two that add up, while rate and
// channels are overwritten by each call.
struct SinkLog {
    static inline int calls = 0;
    static inline long frames = 0;
    static inline int rate = 0;
    static inline int channels = 0;
    static void Sink(const float*, int f, int c, int r, void*) {
        ++calls;
        frames += f;
        rate = r;
        channels = c;
    }
};

class FmodOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        fmodtest::ResetLayer();
        char pattern[] = "/tmp/qv_fmod_output_XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable array, and folder is copied
        // only afterwards.
        ASSERT_TRUE(mkdtemp(pattern));
        folder = pattern;
        SinkLog::calls = 0;
        SinkLog::frames = 0;
    }
    void TearDown() override {
        // Ends the capture before the folder is deleted. It may also be called when none is
        // running, and then returns 0.
        qvFMOD_StopCaptureFile();
        qvFMOD_SetDeviceSink(nullptr, nullptr);
        if (system) system->release();
        qvFMOD_ResetSwitches();
        std::system(("rm -rf " + folder).c_str());
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void Start(int output) {
        ASSERT_EQ(System_Create(&system), kResultOk);
        MemoryFiles::Install(system);
        ASSERT_EQ(system->setOutput(output), kResultOk);
        ASSERT_EQ(system->init(8, 0, nullptr), kResultOk);
    }
    void Advance(std::uint32_t ms) {
        ManualClock::now += ms;
        ASSERT_EQ(system->update(), kResultOk);
    }
    // A loud looping sine on its own channel.
    void PlaySine() {
        // 48 frames per cycle at 48000 Hz is 1000 Hz. The sound holds 1000 whole cycles, so it
        // loops without a jump.
        MemoryFiles::files["sine.wav"] =
            fmodtest::Wav(48000, 1, 48000, [](std::uint32_t i) { return std::sin(2.0 * M_PI * i / 48.0); });
        Sound* sine = nullptr;
        ASSERT_EQ(system->createSound("sine.wav", kModeLoopNormal | kMode2D, nullptr, &sine), kResultOk);
        Channel* channel = nullptr;
        ASSERT_EQ(system->playSound(-1, sine, false, &channel), kResultOk);
        // The clock has not moved, so this adds no frames to the totals the tests count.
        system->update();
    }
    System* system = nullptr;
    std::string folder;
};

TEST_F(FmodOutputTest, TheCaptureFileHoldsTheMixAsPcmAndIsSilentWhileTheMasterIsPaused) {
    Start(kOutputNoSound);
    const std::string path = folder + "/run.wav";
    std::string why;
    ASSERT_TRUE(qvFMOD_StartCaptureFile(path.c_str(), &why)) << why;
    PlaySine();
    Advance(100);
    ChannelGroup* master = nullptr;
    system->getMasterChannelGroup(&master);
    master->setPaused(true);
    Advance(100);
    // A paused master still yields frames: 200 ms * 48 = 9600, the second half silent.
    EXPECT_EQ(qvFMOD_StopCaptureFile(), 9600);

    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 44u + 9600u * 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36. A stereo
    // 16-bit frame takes 4 bytes.
    EXPECT_EQ(Le32(bytes, 4), 36u + 9600u * 4u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le16(bytes, 20), 1);   // PCM
    EXPECT_EQ(Le16(bytes, 22), 2);   // stereo
    EXPECT_EQ(Le32(bytes, 24), 48000u);
    EXPECT_EQ(Le16(bytes, 34), 16);
    EXPECT_EQ(Le32(bytes, 40), 9600u * 4u);
    // Looks at the left channel only, over frames first up to but not including last.
    auto peak = [&bytes](std::size_t first, std::size_t last) {
        int most = 0;
        for (std::size_t f = first; f < last; ++f)
            most = std::max(most, std::abs(int(std::int16_t(Le16(bytes, 44 + f * 4)))));
        return most;
    };
    EXPECT_GT(peak(0, 4800), 30000);
    EXPECT_EQ(peak(4800, 9600), 0);
}

TEST_F(FmodOutputTest, TheHeaderIsWholeAfterEveryBlockSoAnAbruptEndLeavesAReadableFile) {
    Start(kOutputNoSound);
    const std::string path = folder + "/cut.wav";
    ASSERT_TRUE(qvFMOD_StartCaptureFile(path.c_str(), nullptr));
    PlaySine();
    Advance(50);
    // Read while still capturing: the sizes already cover what was written.
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 50 ms * 48 = 2400 frames.
    ASSERT_EQ(bytes.size(), 44u + 2400u * 4u);
    EXPECT_EQ(Le32(bytes, 40), 2400u * 4u);
    EXPECT_EQ(Le32(bytes, 4), 36u + 2400u * 4u);
}

TEST_F(FmodOutputTest, AFileThatCannotBeMadeIsRefusedWithItsName) {
    // The folder "missing" is never made, so the file cannot be opened.
    const std::string path = folder + "/missing/run.wav";
    std::string why;
    EXPECT_FALSE(qvFMOD_StartCaptureFile(path.c_str(), &why));
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_EQ(qvFMOD_StopCaptureFile(), 0);
}

TEST_F(FmodOutputTest, OnlyTheDetectOutputFeedsTheDeviceAtTheMixersRate) {
    qvFMOD_SetDeviceSink(SinkLog::Sink, nullptr);
    Start(kOutputNoSound);
    PlaySine();
    Advance(100);
    EXPECT_EQ(SinkLog::calls, 0);
    system->release();
    // Cleared so that TearDown cannot release it twice if the next Start fails.
    system = nullptr;

    qvFMOD_SetDeviceAvailable(true);
    Start(kOutputAutoDetect);
    PlaySine();
    Advance(100);
    // The number of calls depends on the block size, so only the frame total is exact.
    EXPECT_GT(SinkLog::calls, 0);
    EXPECT_EQ(SinkLog::frames, 4800);
    EXPECT_EQ(SinkLog::rate, 48000);
    EXPECT_EQ(SinkLog::channels, 2);
}

}  // namespace
