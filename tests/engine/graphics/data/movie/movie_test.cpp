// Movies: the formats a movie's images take, its play states against the clock, the planes that reach the
// display textures, the movie list and the data registry, and loads that fail.
#include "movie/movie_test_support.h"

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace movie_test {

using QV::MovieDecoder::Bink_PC;
using QV::MovieDecoder::IMovie;
using namespace QV::MovieDecoder;
using qv_movie_test::MovieBytes;
using qv_movie_test::MovieWorld;
using qv_movie_test::kFrameMs;

class Movies : public MovieWorld {
protected:
    // Loads a movie file of the folder by name.
    std::shared_ptr<IMovie> Load(const std::string& name, const std::vector<std::uint8_t>& bytes,
                                 std::uint32_t flags = kMovieOpen_ByName) {
        return qv_Movie_Load(flags, WriteMovie(name, bytes));
    }
    static Bink_PC* Decoder(const std::shared_ptr<IMovie>& movie) { return dynamic_cast<Bink_PC*>(movie.get()); }
};

TEST_F(Movies, TheOutputImageAndShaderFollowTheAlphaPlane) {
    struct Case {
        bool alpha;
        int format;
        bool hasAlpha;
        std::int32_t shader;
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
            const bool present = plane < c.planes;
            EXPECT_EQ(decoder->GetPlaneImage(1, plane) != nullptr, present) << plane;
            qvImage* texture = decoder->GetDisplayTexture(plane);
            ASSERT_EQ(texture != nullptr, present) << plane;
            if (!present) continue;
            EXPECT_EQ(texture->format, QV_IMAGE_A8);
            EXPECT_EQ(texture->creationFlags, 0x882u);
            EXPECT_EQ(texture->width.load(), plane == 1 || plane == 2 ? 4 : 8);
        }
        EXPECT_STREQ(qv_Image_GetName(decoder->GetDisplayTexture(0)), "Bink YPlane");
        EXPECT_STREQ(qv_Image_GetName(decoder->GetPlaneImage(0, 2)), "Bink cBPlane");
        EXPECT_EQ(decoder->GetPlaneImage(0, 0)->creationFlags, 0x26u);
        movie->SetShader(12);
        EXPECT_EQ(decoder->GetConversionShader(), 12);
        // The sound: none, at full volume.
        EXPECT_EQ(decoder->GetHandle()->speakerVolumes[7], 0x10000);
        EXPECT_EQ(decoder->GetHandle()->volume, 0x10000);
    }
}

TEST_F(Movies, PlayRunsToTheLastFrameUnlessItLoops) {
    std::shared_ptr<IMovie> movie = Load("m.bk2", MovieBytes(4, 4, 3, false));
    ASSERT_TRUE(movie);
    Step();
    EXPECT_EQ(movie->GetCurrentFrame(), 1u) << "a stopped movie does not move";
    movie->Play(0);
    EXPECT_EQ(movie->GetState(), kMovieState_Playing);
    Step();                                    // frame 1 shown
    EXPECT_EQ(movie->GetCurrentFrame(), 2u);
    Step(kFrameMs / 2);                        // frame 2 not due yet
    EXPECT_EQ(movie->GetCurrentFrame(), 2u);
    Step(kFrameMs / 2);                        // frame 2 shown
    EXPECT_EQ(movie->GetState(), kMovieState_Playing);
    Step();                                    // frame 3, the last: finished on this update
    EXPECT_EQ(movie->GetState(), kMovieState_Finished);
    EXPECT_EQ(movie->GetCurrentFrame(), 3u);
    EXPECT_EQ(pass.calls, 3);
    Step();
    EXPECT_EQ(pass.calls, 3) << "a finished movie shows nothing more";

    // Rewind goes back to frame 1 and stops; Play starts it again.
    movie->Rewind();
    EXPECT_EQ(movie->GetState(), kMovieState_Stopped);
    EXPECT_EQ(movie->GetCurrentFrame(), 1u);
    movie->Play(kMoviePlay_Loop);
    for (int i = 0; i < 12; ++i) {
        Step();
        ASSERT_EQ(movie->GetState(), kMovieState_Playing) << "a looping movie never finishes (update " << i << ")";
    }
    EXPECT_EQ(pass.calls, 15);
    // Pause and resume; paused, the movie stands still however long.
    movie->Pause();
    EXPECT_EQ(movie->GetState(), kMovieState_Paused);
    const std::uint32_t frame = movie->GetCurrentFrame();
    Step(10 * kFrameMs);
    EXPECT_EQ(movie->GetCurrentFrame(), frame);
    movie->Resume();
    EXPECT_EQ(movie->GetState(), kMovieState_Playing);
    Step(kFrameMs - 1);
    EXPECT_EQ(movie->GetCurrentFrame(), frame) << "the pause does not count as time played";
    Step(1);
    EXPECT_NE(movie->GetCurrentFrame(), frame);
}

TEST_F(Movies, AFrameThatFallsBehindIsSkipped) {
    std::shared_ptr<IMovie> movie = Load("m.bk2", MovieBytes(4, 4, 6, false));
    movie->Play(0);
    Step();                   // frame 1; the clock starts
    Step(3 * kFrameMs);       // frames 2 to 4 are due: 2 and 3 are skipped, 4 is shown
    EXPECT_EQ(movie->GetCurrentFrame(), 5u);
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
    ASSERT_EQ(y.size(), 32u);
    EXPECT_EQ(y[0], 0);
    EXPECT_EQ(y[7], 7);
    EXPECT_EQ(y[8], 10);
    EXPECT_EQ(qv_image_test::ReadBack(decoder->GetDisplayTexture(2)->texture)[0], 150);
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
    EXPECT_EQ(pass.calls, 2);
    EXPECT_EQ(qv_image_test::ReadBack(decoder->GetDisplayTexture(0)->texture)[8], 11);
}

TEST(MoviePlaneCopy, EqualPitchesCopyOneBlockOtherwiseRowsOfTheSmallerPitch) {
    struct Case {
        const char* name;
        std::uint32_t destinationPitch, sourcePitch;
    };
    const Case cases[] = {{"equal", 6, 6}, {"wider texture", 8, 6}, {"wider plane", 5, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t rows = 3;
        std::vector<std::uint8_t> source(c.sourcePitch * rows);
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i);
        std::vector<std::uint8_t> destination(c.destinationPitch * rows + 4, 0xEE);
        qv_Movie_CopyPlane(destination.data(), c.destinationPitch, source.data(), c.sourcePitch, rows);
        const std::uint32_t row = std::min(c.destinationPitch, c.sourcePitch);
        for (std::uint32_t y = 0; y < rows; ++y) {
            for (std::uint32_t x = 0; x < row; ++x)
                EXPECT_EQ(destination[y * c.destinationPitch + x], source[y * c.sourcePitch + x]);
            for (std::uint32_t x = row; x < c.destinationPitch; ++x) EXPECT_EQ(destination[y * c.destinationPitch + x], 0xEE);
        }
        EXPECT_EQ(destination[c.destinationPitch * rows], 0xEE) << "nothing past the last row";
    }
}

TEST_F(Movies, TheListKeepsEachLoadAndForgetsTheDeadOnTheNextUpdate) {
    const std::vector<std::uint8_t> bytes = MovieBytes(4, 4, 4, false);
    std::shared_ptr<IMovie> first = Load("twice.bk2", bytes);
    std::shared_ptr<IMovie> second = Load("twice.bk2", bytes);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(qv_Movie_CountListed(), 2u);
    first->Play(0);
    second->Play(0);
    first.reset();
    EXPECT_EQ(qv_Movie_CountListed(), 2u);
    Step();
    EXPECT_EQ(qv_Movie_CountListed(), 1u);
    EXPECT_EQ(second->GetCurrentFrame(), 2u) << "the other one plays on";
    // Nothing moves while 2D drawing is unavailable.
    qv_Graphics_Suppress2D();
    Step();
    EXPECT_EQ(second->GetCurrentFrame(), 2u);
    qv_Graphics_Unsuppress2D();
    Step();
    EXPECT_EQ(second->GetCurrentFrame(), 4u) << "frame 2 fell behind meanwhile and is skipped";
}

TEST_F(Movies, FindLoadedMatchesNamesWithoutCaseAndReportsUnloadedOnes) {
    std::shared_ptr<IMovie> movie = Load("Intro.bk2", MovieBytes(4, 4, 1, false));
    qv_test::LogCapture log;
    std::string upper = movie->GetName();
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(qv_Movie_FindLoaded(upper), movie);
    EXPECT_EQ(qv_Movie_FindLoaded("x"), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("Unable to play unloaded movie x - crash immimnent. Remove the material that "
                                         "uses it or add it to level.txt"),
              1);
    movie.reset();
    EXPECT_EQ(qv_Movie_FindLoaded(upper), nullptr) << "a dead movie is not found";
}

TEST_F(Movies, LoadsThatFailGiveNothing) {
    // The closed format, a file that is not there, a preload of a missing file.
    const std::vector<std::uint8_t> closed = {'K', 'B', '2', 'j', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(Load("closed.bk2", closed), nullptr);
    EXPECT_EQ(qv_Movie_Load(kMovieOpen_ByName, folder / "missing.bk2"), nullptr);
    EXPECT_EQ(qv_Movie_Load(kMovieOpen_Preload, folder / "missing.bk2"), nullptr);
    EXPECT_EQ(qv_Movie_CountListed(), 0u);
    // A movie whose open failed counts no frames.
    Bink_PC failed("nothing", 0, nullptr);
    EXPECT_FALSE(failed.Open(nullptr, kMovieOpen_ByName));
    EXPECT_EQ(failed.GetFrameCount(), 0u);
    EXPECT_EQ(failed.GetCurrentFrame(), 0u);
    EXPECT_EQ(failed.GetFrameRate(), 0u);
    // Without a registered decoder nothing is made.
    qv_Movie_Reset();
    std::shared_ptr<IMovie> none = std::make_shared<Bink_PC>("x", 0, nullptr);
    qv_Movie_Create(none, WriteMovie("fine.bk2", MovieBytes(4, 4, 1, false)), kMovieOpen_ByName);
    EXPECT_EQ(none, nullptr);
}

// Without a device there is no output image to show a movie in: the open fails rather than leave a movie
// without a picture.
TEST(MovieWithoutDevice, DoesNotOpen) {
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
    std::shared_ptr<qvMovieData> data = qv_Movie_GetData(kMovieOpen_Preload, path);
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
    std::shared_ptr<qvMovieData> other = qv_Movie_GetData(kMovieOpen_Preload | kMovieOpen_NoSound, path);
    EXPECT_NE(other, pre1) << "other flags get a record of their own";
    EXPECT_EQ(other->flags, kMovieOpen_Preload | kMovieOpen_NoSound);
    EXPECT_EQ(named1->size, 0u);
    EXPECT_EQ(named1->bytes, nullptr);
    pre1.reset();
    pre2.reset();
    other.reset();
    named1.reset();
    named2.reset();
    EXPECT_EQ(qv_Movie_CountLiveData(), 0u) << "records die with their last holder";
}

}  // namespace movie_test
