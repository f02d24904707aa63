// The movie library stand-in: the test container's reader and writer (every header check, frames that
// run past the data), and the calls over it: frame buffers, decoding into alternating sets, pacing by
// the I/O module's clock, skipping, looping, pausing, jumping, and opening by name or from memory.
#include "platform/bink/qvBink_Container.h"
#include "platform/bink/qvBink_Movie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bink_test {

// Frame f's planes: every Y byte 10 + f, cR 100 + f, cB 200 + f, A 50 + f; the first Y row counts up
// so that raw and run-length coding both occur.
qvBinkFramePlanes Frame(const qvBinkContainerHeader& header, int f) {
    qvBinkFramePlanes frame;
    const std::uint8_t fill[kQvBinkPlaneCount] = {static_cast<std::uint8_t>(10 + f), static_cast<std::uint8_t>(100 + f),
                                                 static_cast<std::uint8_t>(200 + f), static_cast<std::uint8_t>(50 + f)};
    const int planes = (header.flags & kQvBinkContainerFlag_Alpha) ? 4 : 3;
    for (int p = 0; p < planes; ++p) {
        std::uint32_t w = 0, h = 0;
        qvBink_PlaneSize(header, p, &w, &h);
        frame.planes[p].assign(static_cast<std::size_t>(w) * h, fill[p]);
    }
    for (std::uint32_t x = 0; x < header.width; ++x) frame.planes[kQvBinkPlane_Y][x] = static_cast<std::uint8_t>(x);
    return frame;
}

qvBinkContainerHeader Header(std::uint32_t w, std::uint32_t h, bool alpha, std::uint32_t rate = 25) {
    qvBinkContainerHeader header;
    header.width = w;
    header.height = h;
    header.flags = alpha ? kQvBinkContainerFlag_Alpha : 0;
    header.frameRate = rate;
    header.frameRateDivisor = 1;
    return header;
}

std::vector<std::uint8_t> Movie(std::uint32_t w, std::uint32_t h, int frames, bool alpha, std::uint32_t rate = 25) {
    const qvBinkContainerHeader header = Header(w, h, alpha, rate);
    std::vector<qvBinkFramePlanes> list;
    for (int f = 0; f < frames; ++f) list.push_back(Frame(header, f));
    return qvBink_WriteContainer(header, list);
}

void PutU32At(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// ---- Container ------------------------------------------------------------------------------------------

TEST(BinkContainer, WrittenMoviesReadBackPlaneForPlane) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "alpha" : "no alpha");
        const std::vector<std::uint8_t> bytes = Movie(7, 5, 3, alpha);
        qvBinkContainer container;
        ASSERT_EQ(qvBink_ReadContainer(bytes.data(), bytes.size(), &container), nullptr);
        EXPECT_EQ(container.header.width, 7u);
        EXPECT_EQ(container.header.height, 5u);
        EXPECT_EQ(container.frames.size(), 3u);
        EXPECT_EQ(container.HasAlpha(), alpha);
        const qvBinkFramePlanes expected = Frame(container.header, 2);
        for (int p = 0; p < container.PlaneCount(); ++p) {
            std::uint32_t w = 0, h = 0;
            qvBink_PlaneSize(container.header, p, &w, &h);
            const std::uint32_t pitch = w + 3;  // a wider pitch leaves the padding alone
            std::vector<std::uint8_t> plane(static_cast<std::size_t>(pitch) * h, 0xEE);
            ASSERT_TRUE(qvBink_DecodePlane(container, 2, p, plane.data(), pitch));
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) EXPECT_EQ(plane[y * pitch + x], expected.planes[p][y * w + x]);
                EXPECT_EQ(plane[y * pitch + w], 0xEE);
            }
        }
        EXPECT_FALSE(qvBink_DecodePlane(container, 3, 0, nullptr, 8));
        EXPECT_EQ(qvBink_DecodePlane(container, 0, kQvBinkPlane_A, std::vector<std::uint8_t>(64).data(), 8), alpha);
    }
}

TEST(BinkContainer, BadHeadersAreRefusedWithTheirReason) {
    const std::vector<std::uint8_t> good = Movie(4, 4, 1, false);
    struct Case {
        const char* name;
        std::size_t at;   // word to change (or the size to cut to when cut is set)
        std::uint32_t value;
        bool cut;
        const char* reason;
    };
    const Case cases[] = {
        {"other magic", 0, 0x4B324B42u, false, "unsupported movie format"},
        {"cut header", 20, 0, true, "truncated movie header"},
        {"four bytes", 4, 0, true, "truncated movie header"},
        {"version 2", 4, 0x00000002u, false, "unsupported movie version"},
        {"width 0", 8, 0, false, "bad movie size"},
        {"height 4097", 12, 4097, false, "bad movie size"},
        {"no frames", 16, 0, false, "bad movie size"},
        {"rate 0", 20, 0, false, "bad movie frame rate"},
        {"divisor 0", 24, 0, false, "bad movie frame rate"},
        {"header only", kQvBinkContainerHeaderSize, 0, true, "movie holds no whole frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = good;
        if (c.cut) {
            bytes.resize(c.at);
        } else {
            PutU32At(bytes, c.at, c.value);
        }
        qvBinkContainer container;
        const char* reason = qvBink_ReadContainer(bytes.data(), bytes.size(), &container);
        ASSERT_NE(reason, nullptr);
        EXPECT_STREQ(reason, c.reason);
        EXPECT_TRUE(container.frames.empty());
    }
}

TEST(BinkContainer, AFrameThatDoesNotFitEndsTheMovieBeforeIt) {
    const std::vector<std::uint8_t> whole = Movie(4, 4, 3, false);
    qvBinkContainer container;
    ASSERT_EQ(qvBink_ReadContainer(whole.data(), whole.size(), &container), nullptr);
    const std::size_t third = container.frames[2].planes[0].offset - 5;  // the third frame's first plane header
    // Cut inside the third frame: two frames remain.
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(third + 3));
    ASSERT_EQ(qvBink_ReadContainer(cut.data(), cut.size(), &container), nullptr);
    EXPECT_EQ(container.frames.size(), 2u);
    // A payload length that claims more than the file holds, in the second frame.
    std::vector<std::uint8_t> lying = whole;
    ASSERT_EQ(qvBink_ReadContainer(whole.data(), whole.size(), &container), nullptr);
    const std::size_t second = container.frames[1].planes[1].offset - 4;
    PutU32At(lying, second, 0xFFFFFFF0u);
    ASSERT_EQ(qvBink_ReadContainer(lying.data(), lying.size(), &container), nullptr);
    EXPECT_EQ(container.frames.size(), 1u);
    // Runs that do not make the plane, a raw plane of the wrong size, an unknown coding.
    for (const std::uint8_t coding : {kQvBinkPlaneCoding_RunLength, kQvBinkPlaneCoding_Raw, std::uint8_t{7}}) {
        SCOPED_TRACE(static_cast<int>(coding));
        const qvBinkContainerHeader header = Header(4, 4, false);
        std::vector<std::uint8_t> bytes = qvBink_WriteContainer(header, {Frame(header, 0)});
        const std::uint8_t y[] = {coding, 2, 0, 0, 0, 3, 9};  // three bytes of a sixteen-byte plane
        bytes.insert(bytes.end(), y, y + sizeof(y));
        PutU32At(bytes, 16, 2);  // the header counts a second frame
        ASSERT_EQ(qvBink_ReadContainer(bytes.data(), bytes.size(), &container), nullptr);
        EXPECT_EQ(container.frames.size(), 1u);
    }
}

// ---- The library calls -----------------------------------------------------------------------------------

// A clock and a file table the tests drive.
struct FakeIO {
    static inline std::uint32_t ms = 5000;
    static inline std::map<std::string, std::vector<std::uint8_t>> files;
    struct File {
        const std::vector<std::uint8_t>* bytes;
        std::size_t at;
    };
    static void* Open(const char* name) {
        auto found = files.find(name);
        return found == files.end() ? nullptr : new File{&found->second, 0};
    }
    static std::uint64_t Size(void* file) { return static_cast<File*>(file)->bytes->size(); }
    static std::size_t Read(void* file, void* buffer, std::size_t n) {
        File* f = static_cast<File*>(file);
        const std::size_t take = std::min(n, f->bytes->size() - f->at);
        std::memcpy(buffer, f->bytes->data() + f->at, take);
        f->at += take;
        return take;
    }
    static void Close(void* file) { std::unique_ptr<File> closed(static_cast<File*>(file)); }
    static std::uint32_t Milliseconds() { return ms; }
    static const qvBinkIO& Table() {
        static const qvBinkIO table = {&Open, &Size, &Read, &Close, &Milliseconds};
        return table;
    }
};

class BinkCalls : public ::testing::Test {
protected:
    void SetUp() override {
        FakeIO::ms = 5000;
        FakeIO::files.clear();
        BinkSetIO(&FakeIO::Table());
    }
    void TearDown() override {
        BinkClose(bink);
        BinkSetIO(nullptr);
        BinkSetSoundTrack(0, nullptr);
    }
    // Opens bytes from memory and registers buffers for every wanted plane.
    void OpenAndRegister(const std::vector<std::uint8_t>& bytes) {
        movie = bytes;
        bink = BinkOpen(movie.data(), movie.size(), QVBINK_FROM_MEMORY | 0x2104400u);
        ASSERT_NE(bink, nullptr) << BinkGetError();
        BinkGetFrameBuffersInfo(bink, &buffers);
        for (int s = 0; s < buffers.totalFrames; ++s) {
            qvBinkPlane* planes[] = {&buffers.frames[s].yPlane, &buffers.frames[s].crPlane, &buffers.frames[s].cbPlane,
                                     &buffers.frames[s].aPlane};
            for (int p = 0; p < 4; ++p) {
                if (!planes[p]->allocate) continue;
                const bool chroma = p == 1 || p == 2;
                const std::uint32_t w = chroma ? buffers.crcbWidth : buffers.yaWidth;
                const std::uint32_t h = chroma ? buffers.crcbHeight : buffers.yaHeight;
                memory[s][p].assign(static_cast<std::size_t>(w) * h, 0);
                planes[p]->buffer = memory[s][p].data();
                planes[p]->bufferPitch = w;
            }
        }
        BinkRegisterFrameBuffers(bink, &buffers);
    }
    // The second Y byte of the set that holds the last decoded frame: 10 + its frame index.
    int LastDecodedFill() const { return memory[buffers.frameNum][0][buffers.yaWidth]; }

    std::vector<std::uint8_t> movie;
    HBINK bink = nullptr;
    qvBinkFrameBuffers buffers;
    std::vector<std::uint8_t> memory[QVBINK_FRAME_SETS][4];
};

TEST_F(BinkCalls, FrameBuffersNameThePlanesOfTheMovie) {
    OpenAndRegister(Movie(9, 5, 2, false));
    EXPECT_EQ(bink->width, 9u);
    EXPECT_EQ(bink->frames, 2u);
    EXPECT_EQ(bink->frameRate, 25u);
    EXPECT_EQ(buffers.totalFrames, 2);
    EXPECT_EQ(buffers.yaWidth, 9u);
    EXPECT_EQ(buffers.yaHeight, 5u);
    EXPECT_EQ(buffers.crcbWidth, 5u);
    EXPECT_EQ(buffers.crcbHeight, 3u);
    for (const qvBinkFrameSet& set : buffers.frames) {
        EXPECT_EQ(set.yPlane.allocate, 1);
        EXPECT_EQ(set.cbPlane.allocate, 1);
        EXPECT_EQ(set.aPlane.allocate, 0);
    }
    BinkClose(bink);
    bink = nullptr;
    OpenAndRegister(Movie(4, 4, 1, true));
    EXPECT_EQ(buffers.frames[1].aPlane.allocate, 1);
}

TEST_F(BinkCalls, FramesDecodeIntoAlternatingSets) {
    OpenAndRegister(Movie(4, 4, 3, true));
    ASSERT_EQ(BinkDoFrame(bink), 0);
    EXPECT_EQ(buffers.frameNum, 0u);
    EXPECT_EQ(LastDecodedFill(), 10);
    EXPECT_EQ(memory[0][1][0], 100);
    EXPECT_EQ(memory[0][3][0], 50);
    BinkNextFrame(bink);
    ASSERT_EQ(BinkDoFrame(bink), 0);
    EXPECT_EQ(buffers.frameNum, 1u);
    EXPECT_EQ(LastDecodedFill(), 11);
    EXPECT_EQ(memory[0][0][4], 10);  // the other set keeps the earlier frame
    BinkNextFrame(bink);
    BinkNextFrame(bink);
    EXPECT_EQ(bink->frameNum, 1u);  // after the last frame, the first
    BinkRegisterFrameBuffers(bink, nullptr);
    EXPECT_EQ(BinkDoFrame(bink), -1);
}

TEST_F(BinkCalls, PacingSkippingPausingAndJumpingFollowTheClock) {
    OpenAndRegister(Movie(4, 4, 5, false, 25));  // 40 ms a frame
    EXPECT_EQ(BinkWait(bink), 0);  // the first wait starts the clock: frame 1 is due
    EXPECT_EQ(BinkShouldSkip(bink), 0);
    BinkNextFrame(bink);
    EXPECT_EQ(BinkWait(bink), 1);
    FakeIO::ms += 39;
    EXPECT_EQ(BinkWait(bink), 1);
    FakeIO::ms += 1;
    EXPECT_EQ(BinkWait(bink), 0);
    // Two frame lengths later frame 3 is due too: the library says skip.
    FakeIO::ms += 40;
    EXPECT_EQ(BinkShouldSkip(bink), 1);
    BinkNextFrame(bink);
    EXPECT_EQ(BinkShouldSkip(bink), 0);
    // A pause stops the movie's clock.
    EXPECT_EQ(BinkPause(bink, 1), 1);
    EXPECT_EQ(BinkWait(bink), 1);
    FakeIO::ms += 1000;
    EXPECT_EQ(BinkPause(bink, 0), 0);
    BinkNextFrame(bink);  // frame 4, due 40 ms after frame 3
    EXPECT_EQ(BinkWait(bink), 1);
    FakeIO::ms += 40;
    EXPECT_EQ(BinkWait(bink), 0);
    // The last frame is never skipped, however late.
    BinkNextFrame(bink);
    FakeIO::ms += 10000;
    EXPECT_EQ(BinkShouldSkip(bink), 0);
    // A jump restarts the pacing at the next wait.
    EXPECT_EQ(BinkGoto(bink, 9, 0), 0);
    EXPECT_EQ(bink->frameNum, 5u);
    EXPECT_EQ(BinkGoto(bink, 0, 0), 0);
    EXPECT_EQ(bink->frameNum, 1u);
    EXPECT_EQ(BinkWait(bink), 0);
    BinkNextFrame(bink);
    EXPECT_EQ(BinkWait(bink), 1);
    EXPECT_EQ(BinkDoFrameAsyncWait(bink, -1), 1);
}

TEST_F(BinkCalls, OpensByNameThroughTheIOModuleAndRefusesOtherFormats) {
    FakeIO::files["movies\\intro.bk2"] = Movie(4, 2, 2, false);
    FakeIO::files["movies\\closed.bk2"] = {'K', 'B', '2', 'j', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint32_t track = 3;
    BinkSetSoundTrack(1, &track);
    bink = BinkOpen("movies\\intro.bk2", 0x2104400u);
    ASSERT_NE(bink, nullptr) << BinkGetError();
    EXPECT_EQ(bink->frames, 2u);
    EXPECT_EQ(bink->soundTrackCount, 1u);
    EXPECT_EQ(bink->soundTrack, 3u);
    const std::uint32_t speakers[] = {0, 1};
    const std::int32_t volumes[] = {0x8000, 0x4000};
    BinkSetSpeakerVolumes(bink, 0, speakers, volumes, 2);
    BinkSetVolume(bink, 0, 0x8000);
    EXPECT_EQ(bink->speakerVolumes[1], 0x4000);
    EXPECT_EQ(bink->volume, 0x8000);

    EXPECT_EQ(BinkOpen("movies\\closed.bk2", 0), nullptr);
    EXPECT_STREQ(BinkGetError(), "unsupported movie format");
    EXPECT_EQ(BinkOpen("movies\\missing.bk2", 0), nullptr);
    EXPECT_STREQ(BinkGetError(), "cannot open movie file");
    const std::vector<std::uint8_t>& bytes = FakeIO::files["movies\\intro.bk2"];
    EXPECT_EQ(BinkOpen(bytes.data(), bytes.size(), 0), nullptr);  // memory without the flag
    HBINK cut = BinkOpen(bytes.data(), bytes.size() - 1, QVBINK_FROM_MEMORY);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->frames, 1u);  // the second frame runs past the data
    BinkClose(cut);
}

TEST(BinkSound, NoSoundSystemIsAvailable) {
    EXPECT_EQ(BinkSetSoundSystem(&BinkOpenXAudio2, 0), 0);
    EXPECT_EQ(BinkSetSoundSystem(&BinkOpenWaveOut, 0), 0);
    EXPECT_EQ(BinkSetSoundSystem(nullptr, 0), 0);
}

}  // namespace bink_test
