// Movies and the splash screen.
#include "engine/content/front/qv_Content.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/movie/qv_Movie.h"
#include "movie/movie_test_support.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

// Movies: the formats a movie's images take, its play states against the clock, the planes that reach the
// display textures, the movie list and the data registry, and loads that fail.
namespace movie_test {

using QV::MovieDecoder::Bink_PC;
using QV::MovieDecoder::IMovie;
using namespace QV::MovieDecoder;
using qv_movie_test::MovieBytes;
using qv_movie_test::MovieWorld;
using qv_movie_test::kFrameMs;

// Gives the tests a load by name and a way to the decoder behind the interface; the folder, the
// clock steps and the recorded conversion pass come from MovieWorld.
class Movies : public MovieWorld {
protected:
    // Loads a movie file of the folder by name.
    std::shared_ptr<IMovie> Load(const std::string& name, const std::vector<std::uint8_t>& bytes,
                                 std::uint32_t flags = kMovieOpen_ByName) {
        // The file is written first, then loaded. The result goes back unchecked, so a test can
        // expect null from a load that fails.
        return qv_Movie_Load(flags, WriteMovie(name, bytes));
    }
    // Gives null for an empty movie or another decoder type, and the tests use the result without
    // a check, so assert the movie first. The pointer owns nothing and is good only while the
    // shared pointer lives.
    static Bink_PC* Decoder(const std::shared_ptr<IMovie>& movie) { return dynamic_cast<Bink_PC*>(movie.get()); }
};

TEST_F(Movies, TheOutputImageAndShaderFollowTheAlphaPlane) {
    struct Case {
        bool alpha;
        int format;
        bool hasAlpha;
        std::int32_t shader;
        // Planes 0 to 2 are there in both cases; plane 3 carries the alpha and exists only in the
        // second.
        int planes;
    };
    const Case cases[] = {{false, QV_IMAGE_888, false, 26, 3}, {true, QV_IMAGE_8888, true, 27, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha ? "alpha" : "no alpha");
        std::shared_ptr<IMovie> movie = Load(c.alpha ? "a.bk2" : "b.bk2", MovieBytes(8, 6, 2, c.alpha));
        ASSERT_TRUE(movie);
        qvImage* output = movie->GetImage();
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->format, c.format);
        EXPECT_EQ(output->creationFlags, 0x100082u);
        EXPECT_EQ(output->width.load(), 8);
        EXPECT_EQ(output->height.load(), 6);
        EXPECT_EQ(movie->HasAlpha(), c.hasAlpha);
        EXPECT_EQ(movie->GetState(), kMovieState_Stopped);
        EXPECT_EQ(movie->GetFrameCount(), 2u);
        EXPECT_EQ(movie->GetFrameRate(), 25u);
        Bink_PC* decoder = Decoder(movie);
        EXPECT_EQ(decoder->GetConversionShader(), c.shader);
        // The plane images of both sets and the display textures, named and sized like their planes.
        for (int plane = 0; plane < 4; ++plane) {
            // With 3 planes, plane 3 must be null in both lookups; with 4 it must be there.
            const bool present = plane < c.planes;
            EXPECT_EQ(decoder->GetPlaneImage(1, plane) != nullptr, present) << plane;
            qvImage* texture = decoder->GetDisplayTexture(plane);
            // An assert, because the lines below read through the texture.
            ASSERT_EQ(texture != nullptr, present) << plane;
            if (!present) continue;
            EXPECT_EQ(texture->format, QV_IMAGE_A8);
            EXPECT_EQ(texture->creationFlags, 0x882u);
            // The colour planes 1 and 2 are half as wide as the picture, 8 / 2 = 4, while planes 0
            // and 3 keep the full 8.
            EXPECT_EQ(texture->width.load(), plane == 1 || plane == 2 ? 4 : 8);
        }
        EXPECT_STREQ(qv_Image_GetName(decoder->GetDisplayTexture(0)), "Bink YPlane");
        // Presence was checked on set 1, so names and flags are read from set 0 to touch both
        // sets. The cB plane is number 2, not 1.
        EXPECT_STREQ(qv_Image_GetName(decoder->GetPlaneImage(0, 2)), "Bink cBPlane");
        EXPECT_EQ(decoder->GetPlaneImage(0, 0)->creationFlags, 0x26u);
        // A shader set by hand replaces the one the open chose from the alpha plane.
        movie->SetShader(12);
        EXPECT_EQ(decoder->GetConversionShader(), 12);
        // The sound: none, at full volume.
        EXPECT_EQ(decoder->GetHandle()->speakerVolumes[7], 0x10000);
        EXPECT_EQ(decoder->GetHandle()->volume, 0x10000);
    }
}

// The speaker volumes a movie opens with are the installed fill's (the game's audio set-up at run time);
// the first one is the sound track's volume.
TEST_F(Movies, TheSpeakerVolumesAreTheInstalledFills) {
    // Each speaker gets a value of its own, so a shifted or repeated entry would show: entry 7
    // must read 0x8000 + 7 = 0x8007.
    qv_Movie_SetSpeakerVolumeFill([](std::int32_t* volumes, int count) {
        for (int i = 0; i < count; ++i) volumes[i] = 0x8000 + i;
    });
    std::shared_ptr<IMovie> movie = Load("loud.bk2", MovieBytes(4, 4, 3, false));
    // The fill is global state. It is taken out before the first assert, since a failing assert
    // leaves the test at once and would leave the fill in place for later tests.
    qv_Movie_SetSpeakerVolumeFill(nullptr);
    ASSERT_TRUE(movie);
    const auto* handle = Decoder(movie)->GetHandle();
    EXPECT_EQ(handle->speakerVolumes[0], 0x8000);
    EXPECT_EQ(handle->speakerVolumes[7], 0x8007);
    EXPECT_EQ(handle->volume, 0x8000);
}

TEST_F(Movies, PlayRunsToTheLastFrameUnlessItLoops) {
    std::shared_ptr<IMovie> movie = Load("m.bk2", MovieBytes(4, 4, 3, false));
    ASSERT_TRUE(movie);
    Step();
    // Frames count from 1, and the current frame is the next one to be shown, not the last one
    // shown.
    EXPECT_EQ(movie->GetCurrentFrame(), 1u) << "a stopped movie does not move";
    movie->Play(0);
    EXPECT_EQ(movie->GetState(), kMovieState_Playing);
    // The first update after Play shows frame 1 without waiting, and that starts the timing for
    // the frames after it.
    Step();                                    // frame 1 shown
    EXPECT_EQ(movie->GetCurrentFrame(), 2u);
    // Two half steps must add up to one whole frame, which shows that the clock decides and not
    // the number of updates. This needs an even kFrameMs: an odd one would lose a millisecond in
    // the division.
    Step(kFrameMs / 2);                        // frame 2 not due yet
    EXPECT_EQ(movie->GetCurrentFrame(), 2u);
    Step(kFrameMs / 2);                        // frame 2 shown
    EXPECT_EQ(movie->GetState(), kMovieState_Playing);
    Step();                                    // frame 3, the last: finished on this update
    EXPECT_EQ(movie->GetState(), kMovieState_Finished);
    // After the last frame the number stays at 3 and does not run on to 4.
    EXPECT_EQ(movie->GetCurrentFrame(), 3u);
    // The pass runs once for each frame shown, so its count tells shown frames from skipped ones.
    EXPECT_EQ(pass.calls, 3);
    Step();
    EXPECT_EQ(pass.calls, 3) << "a finished movie shows nothing more";

    // Rewind goes back to frame 1 and stops; Play starts it again.
    movie->Rewind();
    EXPECT_EQ(movie->GetState(), kMovieState_Stopped);
    EXPECT_EQ(movie->GetCurrentFrame(), 1u);
    movie->Play(kMoviePlay_Loop);
    // Twelve updates take the three frames round four times, so the wrap from the last frame to
    // the first is crossed repeatedly.
    for (int i = 0; i < 12; ++i) {
        Step();
        ASSERT_EQ(movie->GetState(), kMovieState_Playing) << "a looping movie never finishes (update " << i << ")";
    }
    // 3 frames from the first run and 12 from the loop; the count is not cleared by Rewind.
    EXPECT_EQ(pass.calls, 15);
    // Pause and resume; paused, the movie stands still however long.
    movie->Pause();
    EXPECT_EQ(movie->GetState(), kMovieState_Paused);
    const std::uint32_t frame = movie->GetCurrentFrame();
    // Ten frames' worth of time would move a playing movie on, so a still frame number here comes
    // from the pause.
    Step(10 * kFrameMs);
    EXPECT_EQ(movie->GetCurrentFrame(), frame);
    movie->Resume();
    EXPECT_EQ(movie->GetState(), kMovieState_Playing);
    // The pause came right after a frame was shown, so a whole frame time is still owed after
    // Resume: one millisecond short of it nothing moves, and the next millisecond brings the
    // frame.
    Step(kFrameMs - 1);
    EXPECT_EQ(movie->GetCurrentFrame(), frame) << "the pause does not count as time played";
    Step(1);
    EXPECT_NE(movie->GetCurrentFrame(), frame);
}

TEST_F(Movies, AFrameThatFallsBehindIsSkipped) {
    std::shared_ptr<IMovie> movie = Load("m.bk2", MovieBytes(4, 4, 6, false));
    movie->Play(0);
    Step();                   // frame 1; the clock starts
    // Frame 1 was shown at time 0, so frames 2, 3 and 4 fall due at 1, 2 and 3 frame times. The
    // newest of them is shown and the next becomes 5, well short of the end at 6.
    Step(3 * kFrameMs);       // frames 2 to 4 are due: 2 and 3 are skipped, 4 is shown
    EXPECT_EQ(movie->GetCurrentFrame(), 5u);
    // One call for frame 1 and one for frame 4; skipped frames never reach the conversion pass.
    EXPECT_EQ(pass.calls, 2);
}

TEST_F(Movies, DecodedPlanesReachTheDisplayTexturesAndTheConversionPass) {
    std::shared_ptr<IMovie> movie = Load("m.bk2", MovieBytes(8, 4, 2, true));
    Bink_PC* decoder = Decoder(movie);
    movie->Play(0);
    Step();
    ASSERT_EQ(pass.calls, 1);
    EXPECT_EQ(pass.output, movie->GetImage());
    EXPECT_EQ(pass.lastShader, 27);
    EXPECT_EQ(pass.planeCount, 4);
    EXPECT_EQ(pass.lastConstant, 4.0f);
    const std::vector<std::uint8_t> y = qv_image_test::ReadBack(decoder->GetDisplayTexture(0)->texture);
    // 8 by 4 pixels with no padding between rows make 32 bytes. The size is asserted because the
    // lines below index into the data.
    ASSERT_EQ(y.size(), 32u);
    // The bytes checked fit column + 10 * row + frames already shown: byte 7 is column 7 of row 0,
    // and byte 8 is column 0 of row 1, which gives 10 in frame 1 and 11 in frame 2.
    EXPECT_EQ(y[0], 0);
    EXPECT_EQ(y[7], 7);
    EXPECT_EQ(y[8], 10);
    EXPECT_EQ(qv_image_test::ReadBack(decoder->GetDisplayTexture(2)->texture)[0], 150);
    // Byte 31 is the last one of the alpha plane, which is as large as plane 0, so the whole plane
    // must have been copied.
    EXPECT_EQ(qv_image_test::ReadBack(decoder->GetDisplayTexture(3)->texture)[31], 200);
    Step();
    EXPECT_EQ(qv_image_test::ReadBack(decoder->GetDisplayTexture(0)->texture)[8], 11);

    // With render-frames off the movie goes on to its end, but nothing reaches the textures.
    movie->Rewind();
    movie->SetRenderFrames(false);
    movie->Play(0);
    Step();
    Step();
    EXPECT_EQ(movie->GetState(), kMovieState_Finished);
    // Both calls belong to the first run. The texture likewise keeps the 11 that frame 2 left
    // there.
    EXPECT_EQ(pass.calls, 2);
    EXPECT_EQ(qv_image_test::ReadBack(decoder->GetDisplayTexture(0)->texture)[8], 11);
}

TEST(MoviePlaneCopy, EqualPitchesCopyOneBlockOtherwiseRowsOfTheSmallerPitch) {
    struct Case {
        const char* name;
        std::uint32_t destinationPitch, sourcePitch;
    };
    // With 8 and 6 the last two bytes of each texture row stay untouched; with 5 and 7 the last
    // two bytes of each plane row are dropped.
    const Case cases[] = {{"equal", 6, 6}, {"wider texture", 8, 6}, {"wider plane", 5, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t rows = 3;
        std::vector<std::uint8_t> source(c.sourcePitch * rows);
        // The largest source has 7 * 3 = 21 bytes, so the values 0 to 20 are all different and a
        // byte copied from the wrong place shows up.
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i);
        // The filler 0xEE lies above every source value, so it cannot be mistaken for copied data.
        // Four extra bytes behind the last row catch a copy that runs too far.
        std::vector<std::uint8_t> destination(c.destinationPitch * rows + 4, 0xEE);
        qv_Movie_CopyPlane(destination.data(), c.destinationPitch, source.data(), c.sourcePitch, rows);
        const std::uint32_t row = std::min(c.destinationPitch, c.sourcePitch);
        for (std::uint32_t y = 0; y < rows; ++y) {
            for (std::uint32_t x = 0; x < row; ++x)
                EXPECT_EQ(destination[y * c.destinationPitch + x], source[y * c.sourcePitch + x]);
            // Empty unless the texture row is the wider one; then the padding must still hold the
            // filler.
            for (std::uint32_t x = row; x < c.destinationPitch; ++x) EXPECT_EQ(destination[y * c.destinationPitch + x], 0xEE);
        }
        // For pitches 5 and 7 this is byte 15, which a single block of 21 source bytes would have
        // overwritten.
        EXPECT_EQ(destination[c.destinationPitch * rows], 0xEE) << "nothing past the last row";
    }
}

TEST_F(Movies, TheListKeepsEachLoadAndForgetsTheDeadOnTheNextUpdate) {
    const std::vector<std::uint8_t> bytes = MovieBytes(4, 4, 4, false);
    std::shared_ptr<IMovie> first = Load("twice.bk2", bytes);
    // Loading the same file again makes a second movie with its own play state, not another
    // reference to the first.
    std::shared_ptr<IMovie> second = Load("twice.bk2", bytes);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(qv_Movie_CountListed(), 2u);
    first->Play(0);
    second->Play(0);
    first.reset();
    // The list does not keep a movie alive, but the entry of a dead one is still counted until the
    // next update clears it out.
    EXPECT_EQ(qv_Movie_CountListed(), 2u);
    Step();
    EXPECT_EQ(qv_Movie_CountListed(), 1u);
    EXPECT_EQ(second->GetCurrentFrame(), 2u) << "the other one plays on";
    // Nothing moves while 2D drawing is unavailable.
    qv_Graphics_Suppress2D();
    // The clock moves on although the movie does not, so the time missed here counts against it on
    // the next update.
    Step();
    EXPECT_EQ(second->GetCurrentFrame(), 2u);
    qv_Graphics_Unsuppress2D();
    Step();
    // Frame 1 was shown on the first step; now frames 2 and 3 are both due, 3 is shown, and 4 is
    // next.
    EXPECT_EQ(second->GetCurrentFrame(), 4u) << "frame 2 fell behind meanwhile and is skipped";
}

TEST_F(Movies, FindLoadedMatchesNamesWithoutCaseAndReportsUnloadedOnes) {
    std::shared_ptr<IMovie> movie = Load("Intro.bk2", MovieBytes(4, 4, 1, false));
    // Capturing starts before the lookups, so the count of 1 below also shows that the successful
    // lookup logged nothing.
    qv_test::LogCapture log;
    std::string upper = movie->GetName();
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(qv_Movie_FindLoaded(upper), movie);
    EXPECT_EQ(qv_Movie_FindLoaded("x"), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("Unable to play unloaded movie x - crash immimnent. Remove the material that "
                                         "uses it or add it to level.txt"),
              1);
    movie.reset();
    // No update has run since the reset, so the lookup itself must pass over the dead entry that
    // may still be in the list.
    EXPECT_EQ(qv_Movie_FindLoaded(upper), nullptr) << "a dead movie is not found";
}

TEST_F(Movies, LoadsThatFailGiveNothing) {
    // The closed format, a file that is not there, a preload of a missing file.
    const std::vector<std::uint8_t> closed = {'K', 'B', '2', 'j', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(Load("closed.bk2", closed), nullptr);
    EXPECT_EQ(qv_Movie_Load(kMovieOpen_ByName, folder / "missing.bk2"), nullptr);
    EXPECT_EQ(qv_Movie_Load(kMovieOpen_Preload, folder / "missing.bk2"), nullptr);
    // None of the three failed loads leaves an entry behind.
    EXPECT_EQ(qv_Movie_CountListed(), 0u);
    // A movie whose open failed counts no frames.
    Bink_PC failed("nothing", 0, nullptr);
    // This decoder is built directly, not through the loader. Its getters must answer 0 after the
    // failed open, even the current frame, which otherwise starts at 1.
    EXPECT_FALSE(failed.Open(nullptr, kMovieOpen_ByName));
    EXPECT_EQ(failed.GetFrameCount(), 0u);
    EXPECT_EQ(failed.GetCurrentFrame(), 0u);
    EXPECT_EQ(failed.GetFrameRate(), 0u);
    // Without a registered decoder nothing is made.
    qv_Movie_Reset();
    // Starts as a real object, so the null afterwards proves that qv_Movie_Create cleared the
    // pointer it was given. The file is a good one, which leaves the missing decoder as the cause.
    std::shared_ptr<IMovie> none = std::make_shared<Bink_PC>("x", 0, nullptr);
    qv_Movie_Create(none, WriteMovie("fine.bk2", MovieBytes(4, 4, 1, false)), kMovieOpen_ByName);
    EXPECT_EQ(none, nullptr);
}

// Without a device there is no output image to show a movie in: the open fails rather than leave a movie
// without a picture.
TEST(MovieWithoutDevice, DoesNotOpen) {
    // A plain test without the MovieWorld fixture, so files, image maps and the decoder are set up
    // by hand and the device is left out. The Reset at the end undoes the registration for later
    // tests.
    qv_File_Init();
    qv_ImageMaps_Open();
    qv_Movie_RegisterBinkDecoder();
    qv_test::TempFolder folder{"qv_movie_nodevice"};
    qv_test::WriteBytes(folder / "m.bk2", MovieBytes(4, 4, 1, false));
    EXPECT_EQ(qv_Movie_Load(kMovieOpen_ByName, folder / "m.bk2"), nullptr);
    EXPECT_EQ(qv_Movie_CountListed(), 0u);
    qv_Movie_Reset();
}

TEST_F(Movies, PreloadedMoviesPlayFromMemory) {
    const std::string path = WriteMovie("pre.bk2", MovieBytes(4, 4, 2, false));
    std::shared_ptr<IMovie> movie = qv_Movie_Load(kMovieOpen_Preload, path);
    ASSERT_TRUE(movie);
    // Asks with the flags and path of the load, as preloaded records are shared between requests
    // that agree in both.
    std::shared_ptr<qvMovieData> data = qv_Movie_GetData(kMovieOpen_Preload, path);
    // The record holds the whole file, so its size is that of the bytes written and not of one
    // frame.
    EXPECT_EQ(data->size, static_cast<std::uint32_t>(MovieBytes(4, 4, 2, false).size()));
    ASSERT_NE(data->bytes, nullptr);
    movie->Play(0);
    Step();
    Step();
    EXPECT_EQ(movie->GetState(), kMovieState_Finished);
}

TEST_F(Movies, DataRecordsAreSharedExceptForOpensByName) {
    const std::string path = WriteMovie("d.bk2", MovieBytes(4, 4, 1, false));
    std::shared_ptr<qvMovieData> named1 = qv_Movie_GetData(kMovieOpen_ByName, path);
    std::shared_ptr<qvMovieData> named2 = qv_Movie_GetData(kMovieOpen_ByName, path);
    EXPECT_NE(named1, named2) << "two by-name requests get two records";
    std::shared_ptr<qvMovieData> pre1 = qv_Movie_GetData(kMovieOpen_Preload, path);
    std::shared_ptr<qvMovieData> pre2 = qv_Movie_GetData(kMovieOpen_Preload, path);
    EXPECT_EQ(pre1, pre2) << "the same flags share a preloaded record";
    // The flags are part of what identifies a record: the same path with one more flag gives a new
    // one.
    std::shared_ptr<qvMovieData> other = qv_Movie_GetData(kMovieOpen_Preload | kMovieOpen_NoSound, path);
    EXPECT_NE(other, pre1) << "other flags get a record of their own";
    EXPECT_EQ(other->flags, kMovieOpen_Preload | kMovieOpen_NoSound);
    // A by-name record carries no file contents, unlike a preloaded one.
    EXPECT_EQ(named1->size, 0u);
    EXPECT_EQ(named1->bytes, nullptr);
    // Every holder has to let go before the count below can reach 0; the registry itself keeps no
    // record alive.
    pre1.reset();
    pre2.reset();
    other.reset();
    named1.reset();
    named2.reset();
    EXPECT_EQ(qv_Movie_CountLiveData(), 0u) << "records die with their last holder";
}

}  // namespace movie_test

// The splash movie: its rectangle on the back buffer, play to the end through the status calls, the
// drawing it queues, and every call without the splash file.
namespace splash_test {

using namespace QV::MovieDecoder;
using qv_movie_test::FakeClock;
using qv_movie_test::kFrameMs;
using qv_movie_test::MovieBytes;

// The height is the back buffer's, the width follows from the image's proportions, and half of the
// width left over goes to the left edge.
TEST(SplashRectangle, FitsTheBackBufferHeightAndCentresAcross) {
    struct Case {
        int imageWidth, imageHeight, backWidth, backHeight;
        qvSplashRect expected;
    };
    // Second case: 960 * 1080 / 720 = 1440 wide, and (1920 - 1440) / 2 = 240 from the left. Third
    // case: 100 * 720 / 30 = 2400 wide, and (1280 - 2400) / 2 = -560. In the last case the zero
    // height must not be divided by; the width is 0 and the left edge is the middle, 960.
    const Case cases[] = {
        {1280, 720, 1920, 1080, {0, 0, 1920, 1080}},
        {960, 720, 1920, 1080, {240, 0, 1440, 1080}},
        {100, 30, 1280, 720, {-560, 0, 2400, 720}},  // wider than the screen: overhangs both sides
        {64, 0, 1920, 1080, {960, 0, 0, 1080}},      // no height yet: no width
    };
    for (const Case& c : cases) {
        const qvSplashRect rect = qv_Splash_FitToBackBuffer(c.imageWidth, c.imageHeight, c.backWidth, c.backHeight);
        EXPECT_EQ(rect.x, c.expected.x);
        EXPECT_EQ(rect.y, c.expected.y);
        EXPECT_EQ(rect.width, c.expected.width);
        EXPECT_EQ(rect.height, c.expected.height);
    }
}

// Global because the hook is a plain function without any object to count in; SetUp sets it back
// to zero for each test.
int g_hookCalls = 0;
void CountHook() { ++g_hookCalls; }

// The content system over the test folder, whose "Movies" folder the movies' content path names.
class Splash : public qv_movie_test::MovieWorld {
protected:
    // The movie set-up of the base runs first, then the content system is built over its folder.
    // Nothing is mounted yet, so a test can still put the splash file in place.
    void SetUp() override {
        MovieWorld::SetUp();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_Content_AddSectionEntry("#MOVIES", "Movies", "Default");
        std::filesystem::create_directories(folder.path / "Movies");
        g_hookCalls = 0;
        qv_Splash_SetDrawHook(&CountHook);
    }
    // The hook is global, so it is removed first and cannot be called from a later test. The
    // content system is shut down after the base has cleaned up.
    void TearDown() override {
        qv_Splash_SetDrawHook(nullptr);
        MovieWorld::TearDown();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    // Called by each test after it has written its files. An assert that fails in here ends this
    // helper, not the test that called it.
    void Mount() { ASSERT_EQ(qv_Content_AddLooseFolder(folder.Path().c_str(), "", true, 1), 0); }
};

TEST_F(Splash, WithoutTheFileNothingPlays) {
    Mount();
    EXPECT_EQ(qv_Splash_Play(), kQvSplashNotLoaded);
    EXPECT_EQ(qv_Splash_GetMovie(), nullptr);
    EXPECT_EQ(qv_Splash_GetStatus(), kQvSplash_None);
    EXPECT_EQ(qv_Splash_GetFrameCount(), 0u);
    EXPECT_EQ(qv_Splash_GetFrameRate(), 0u);
    EXPECT_EQ(qv_Splash_GetCurrentFrame(), 0u);
    // With no movie the draw queues not even the black screen, and the hook is not called.
    qv_Splash_Draw();
    EXPECT_TRUE(qv_2d_test::DrainLists().empty());
    EXPECT_EQ(g_hookCalls, 0);
    // Both calls succeed with nothing loaded, so a caller need not ask first whether the splash is
    // playing.
    EXPECT_EQ(qv_Splash_Stop(), 0);
    EXPECT_EQ(qv_Splash_Release(), 0);
}

TEST_F(Splash, PlaysOnceDrawsOverBlackAndFinishesOnce) {
    // 48 by 36 is a 4:3 picture: at height 1080 it is 48 * 1080 / 36 = 1440 wide and starts at
    // 240.
    qv_test::WriteBytes(folder.path / "Movies" / kQvSplashMovieName, MovieBytes(48, 36, 3, false));
    Mount();
    ASSERT_EQ(qv_Splash_Play(), 0);
    std::shared_ptr<IMovie> movie = qv_Splash_GetMovie();
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->GetState(), kMovieState_Playing);
    const qvSplashRect rect = qv_Splash_GetRectangle();
    EXPECT_EQ(rect.x, 240);
    EXPECT_EQ(rect.width, 1440);
    EXPECT_EQ(rect.height, 1080);
    EXPECT_EQ(qv_Splash_GetFrameCount(), 3u);
    EXPECT_EQ(qv_Splash_GetFrameRate(), 25u);
    EXPECT_EQ(qv_Splash_GetStatus(), kQvSplash_Running);

    // Drawing steps the movie and queues the black screen, then the picture, then calls the hook.
    qv_Splash_Draw();
    // The first draw shows frame 1 without any clock advance, so frame 2 is next.
    EXPECT_EQ(qv_Splash_GetCurrentFrame(), 2u);
    EXPECT_EQ(pass.calls, 1);
    EXPECT_EQ(g_hookCalls, 1);
    const std::vector<qv_2d_test::SeenList> lists = qv_2d_test::DrainLists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].commands.size(), 2u);
    // The order matters: the untextured black goes in first, and the picture after it is drawn on
    // top.
    EXPECT_EQ(lists[0].commands[0].textureImage, nullptr);
    EXPECT_EQ(lists[0].commands[1].textureImage, movie->GetImage());
    const auto black = qv_2d_test::VerticesOf<qv2DVertexTwoTextures>(lists[0].commands[0].vertexData);
    ASSERT_EQ(black.size(), 4u);
    EXPECT_EQ(black[0].colour, 0xFF000000u);
    // Takes the largest coordinates of the four corners, so the check does not depend on the order
    // of the vertices.
    float right = 0.0f, bottom = 0.0f;
    for (const qv2DVertexTwoTextures& corner : black) {
        right = std::max(right, corner.x);
        bottom = std::max(bottom, corner.y);
    }
    EXPECT_EQ(right, 1920.0f);
    EXPECT_EQ(bottom, 1080.0f);
    const auto picture = qv_2d_test::VerticesOf<qv2DVertexTwoTextures>(lists[0].commands[1].vertexData);
    ASSERT_EQ(picture.size(), 4u);
    EXPECT_EQ(picture[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(std::min({picture[0].x, picture[1].x, picture[2].x, picture[3].x}), 240.0f);

    // The first draw showed frame 1, so two more bring the three-frame movie to its end. The lists
    // are emptied each time so that they do not pile up.
    for (int frame = 0; frame < 2; ++frame) {
        FakeClock::Advance(kFrameMs);
        qv_Splash_Draw();
        qv_2d_test::DrainLists();
    }
    // The state has to be read before the status, because the status call that reports the end
    // also rewinds the movie.
    EXPECT_EQ(movie->GetState(), kMovieState_Finished);
    EXPECT_EQ(qv_Splash_GetStatus(), kQvSplash_Finished);
    EXPECT_EQ(movie->GetState(), kMovieState_Stopped) << "the status call rewound it";
    EXPECT_EQ(qv_Splash_GetCurrentFrame(), 1u);
    // The end is reported once. After that the status is running again although the movie is
    // stopped, so a caller must act on the first finished answer; it turns to none after Stop.
    EXPECT_EQ(qv_Splash_GetStatus(), kQvSplash_Running);

    EXPECT_EQ(qv_Splash_Stop(), 0);
    EXPECT_EQ(qv_Splash_GetStatus(), kQvSplash_None);
    // The test holds a reference of its own, so the movie dies here and not in Stop. The update
    // then clears its entry from the list.
    movie.reset();
    qv_Movie_UpdateAll(nullptr);
    EXPECT_EQ(qv_Movie_CountListed(), 0u) << "the splash movie is gone once dropped";
}

TEST_F(Splash, ReleaseDropsTheMovieWithoutRewinding) {
    qv_test::WriteBytes(folder.path / "Movies" / kQvSplashMovieName, MovieBytes(32, 18, 2, false));
    Mount();
    ASSERT_EQ(qv_Splash_Play(), 0);
    // A weak pointer, so that the test does not keep the movie alive. If it has expired after
    // Release, the splash held the last owning reference, and neither the movie list nor the
    // queued drawing holds one.
    std::weak_ptr<IMovie> movie = qv_Splash_GetMovie();
    qv_Splash_Draw();
    EXPECT_EQ(qv_Splash_Release(), 0);
    EXPECT_TRUE(movie.expired());
    EXPECT_EQ(qv_Splash_GetStatus(), kQvSplash_None);
}

}  // namespace splash_test
