// The sample movie and the start-up's splash movie: the checked-in files are what the generator makes, and
// the engine plays each from the sample's content folder to its last frame.
#include "tests/engine/graphics/data/movie/movie_test_support.h"
#include "tests/engine/files/files_test_support.h"
#include "tools/datagen/qv_SampleMovie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each movie is checked twice: once as bytes, where the freshly made data is compared with the
// file and parsed as a container, and once by playing the file from disk. The frame counts in the
// generator's header are the common yardstick for the parsed container, the count the loaded movie
// reports and the number of steps played. Changing a length there without regenerating the files
// therefore fails in both places.
const std::string kMovieFile = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/MOVIES/sample_movie.bk2";
const std::string kSplashFile = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/MOVIES/ferrowood_splash.bik";

TEST(SampleMovie, TheCheckedInFileIsWhatTheGeneratorMakes) {
    const std::vector<std::uint8_t> movie = qv_Datagen_SampleMovie();
    const std::string checkedIn = qv_files_test::ReadBytes(kMovieFile);
    EXPECT_EQ(std::string(movie.begin(), movie.end()), checkedIn) << "run: datagen data/sample";
    qvBinkContainer container;
    // A null return means the container parsed; it is asserted because the checks below read the
    // filled structure.
    ASSERT_EQ(qvBink_ReadContainer(movie.data(), movie.size(), &container), nullptr);
    EXPECT_EQ(container.frames.size(), static_cast<std::size_t>(kQvSampleMovieFrames));
    EXPECT_EQ(container.header.width, static_cast<std::uint32_t>(kQvSampleMovieWidth));
    EXPECT_FALSE(container.HasAlpha());
}

TEST(SampleMovie, TheCheckedInSplashIsWhatTheGeneratorMakes) {
    const std::vector<std::uint8_t> splash = qv_Datagen_SampleSplash();
    EXPECT_EQ(std::string(splash.begin(), splash.end()), qv_files_test::ReadBytes(kSplashFile)) << "run: datagen data/sample";
    qvBinkContainer container;
    ASSERT_EQ(qvBink_ReadContainer(splash.data(), splash.size(), &container), nullptr);
    EXPECT_EQ(container.frames.size(), static_cast<std::size_t>(kQvSampleSplashFrames));
}

// The playing tests need a suite of their own, since GoogleTest does not let TEST and TEST_F share
// one suite name.
class SampleMoviePlays : public qv_movie_test::MovieWorld {};

TEST_F(SampleMoviePlays, FromTheSampleDataToItsLastFrame) {
    std::shared_ptr<QV::MovieDecoder::IMovie> movie = qv_Movie_Load(QV::MovieDecoder::kMovieOpen_Preload, kMovieFile);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->GetFrameCount(), static_cast<std::uint32_t>(kQvSampleMovieFrames));
    movie->Play(0);
    // One step for each frame and none to spare: a movie that needs an extra step to reach its
    // finished state fails below.
    for (int frame = 0; frame < kQvSampleMovieFrames; ++frame) Step();
    EXPECT_EQ(movie->GetState(), QV::MovieDecoder::kMovieState_Finished);
    // The total matches the frame count, so a dropped frame or one handled twice shows up here.
    EXPECT_EQ(pass.calls, kQvSampleMovieFrames);
}

TEST_F(SampleMoviePlays, TheSplashFromTheSampleDataToItsLastFrame) {
    std::shared_ptr<QV::MovieDecoder::IMovie> movie = qv_Movie_Load(QV::MovieDecoder::kMovieOpen_Preload, kSplashFile);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->GetFrameCount(), static_cast<std::uint32_t>(kQvSampleSplashFrames));
    movie->Play(1);
    // As above, the movie must be finished after exactly as many steps as it has frames.
    for (int frame = 0; frame < kQvSampleSplashFrames; ++frame) Step();
    EXPECT_EQ(movie->GetState(), QV::MovieDecoder::kMovieState_Finished);
}

}  // namespace
