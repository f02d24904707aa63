// The splash movie: its rectangle on the back buffer, play to the end through the status calls, the
// drawing it queues, and every call without the splash file.
#include "movie/movie_test_support.h"

#include "engine/content/front/qv_Content.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace splash_test {

using namespace QV::MovieDecoder;
using qv_movie_test::FakeClock;
using qv_movie_test::kFrameMs;
using qv_movie_test::MovieBytes;

// The fit takes the full back buffer height and scales the width by the same factor. The picture
// keeps its proportions, and x goes negative when the result is wider than the screen.
TEST(SplashRectangle, FitsTheBackBufferHeightAndCentresAcross) {
    struct Case {
        int imageWidth, imageHeight, backWidth, backHeight;
        qvSplashRect expected;
    };
    // Second row: 960 * 1080 / 720 gives a width of 1440, and (1920 - 1440) / 2 puts x at 240.
    // Third row: 100 * 720 / 30 gives 2400, so x is (1280 - 2400) / 2 = -560. The last row has a
    // zero divisor and must still give a rectangle, of width 0 at the middle, 960.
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

// The hook takes no arguments, so its count has to live in a global; SetUp zeroes it so that no
// test sees another's calls.
int g_hookCalls = 0;
void CountHook() { ++g_hookCalls; }

// The content system over the test folder, whose "Movies" folder the movies' content path names.
class Splash : public qv_movie_test::MovieWorld {
protected:
    void SetUp() override {
        MovieWorld::SetUp();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_Content_AddSectionEntry("#MOVIES", "Movies", "Default");
        std::filesystem::create_directories(folder.path / "Movies");
        g_hookCalls = 0;
        qv_Splash_SetDrawHook(&CountHook);
    }
    // Undone in reverse: the hook goes first, then the base resets the movies while the content
    // system is still up, and the content system shuts down last.
    void TearDown() override {
        qv_Splash_SetDrawHook(nullptr);
        MovieWorld::TearDown();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    // Each test calls this itself, after writing any movie file it needs. A failed ASSERT here
    // only returns from Mount; the test body carries on.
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
    // With no movie, Draw queues nothing at all, not even the black screen, and leaves the hook
    // uncalled.
    qv_Splash_Draw();
    EXPECT_TRUE(qv_2d_test::DrainLists().empty());
    EXPECT_EQ(g_hookCalls, 0);
    EXPECT_EQ(qv_Splash_Stop(), 0);
    EXPECT_EQ(qv_Splash_Release(), 0);
}

TEST_F(Splash, PlaysOnceDrawsOverBlackAndFinishesOnce) {
    // 48 x 36 is a 4:3 picture, so on the 1920 x 1080 back buffer it becomes 48 * 1080 / 36 = 1440
    // wide with 240 free on each side.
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
    // The clock has not moved since Play, yet the first Draw already brings the current frame to 2
    // and converts one picture.
    EXPECT_EQ(qv_Splash_GetCurrentFrame(), 2u);
    EXPECT_EQ(pass.calls, 1);
    EXPECT_EQ(g_hookCalls, 1);
    const std::vector<qv_2d_test::SeenList> lists = qv_2d_test::DrainLists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].commands.size(), 2u);
    EXPECT_EQ(lists[0].commands[0].textureImage, nullptr);
    EXPECT_EQ(lists[0].commands[1].textureImage, movie->GetImage());
    const auto black = qv_2d_test::VerticesOf<qv2DVertexTwoTextures>(lists[0].commands[0].vertexData);
    ASSERT_EQ(black.size(), 4u);
    EXPECT_EQ(black[0].colour, 0xFF000000u);
    // The largest x and y are searched for so that the check does not depend on corner order.
    // Black must reach the whole back buffer, because the picture covers only x 240 to 1680.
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

    for (int frame = 0; frame < 2; ++frame) {
        FakeClock::Advance(kFrameMs);
        qv_Splash_Draw();
        qv_2d_test::DrainLists();
    }
    // The state is read from the movie before asking for the status, because the status call
    // itself changes it from finished to stopped.
    EXPECT_EQ(movie->GetState(), kMovieState_Finished);
    EXPECT_EQ(qv_Splash_GetStatus(), kQvSplash_Finished);
    EXPECT_EQ(movie->GetState(), kMovieState_Stopped) << "the status call rewound it";
    EXPECT_EQ(qv_Splash_GetCurrentFrame(), 1u);
    // Finished is reported a single time: a second call finds the rewound movie and answers
    // running, so a caller must act on the first answer.
    EXPECT_EQ(qv_Splash_GetStatus(), kQvSplash_Running);

    EXPECT_EQ(qv_Splash_Stop(), 0);
    EXPECT_EQ(qv_Splash_GetStatus(), kQvSplash_None);
    // Stop has let go of the splash's hold, but this test still shares ownership; its pointer must
    // go before the list can be expected to be empty.
    movie.reset();
    qv_Movie_UpdateAll(nullptr);
    EXPECT_EQ(qv_Movie_CountListed(), 0u) << "the splash movie is gone once dropped";
}

TEST_F(Splash, ReleaseDropsTheMovieWithoutRewinding) {
    qv_test::WriteBytes(folder.path / "Movies" / kQvSplashMovieName, MovieBytes(32, 18, 2, false));
    Mount();
    ASSERT_EQ(qv_Splash_Play(), 0);
    // A weak pointer does not keep the movie alive, so its expiry right after Release shows that
    // no other owner was left, with no update step in between.
    std::weak_ptr<IMovie> movie = qv_Splash_GetMovie();
    qv_Splash_Draw();
    EXPECT_EQ(qv_Splash_Release(), 0);
    EXPECT_TRUE(movie.expired());
    EXPECT_EQ(qv_Splash_GetStatus(), kQvSplash_None);
}

}  // namespace splash_test
