// The splash movie in the start-up steps: played once the display is open, stepped by the loading frames
// until it has come to its end, released when the front end starts; and a start-up without the movie,
// whose wait finishes at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/graphics/data/movie/qv_Movie.h"
#include "engine/graphics/data/movie/qv_Splash.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/system/time/time_FakeClock.h"
#include "game/app/CRustpail.h"
#include "game/core/CConfig.h"
#include "platform/bink/qvBink_Container.h"
#include "platform/d3d11/qvD3D_Types.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace splash_movie_test {

using qv_clocks_test::FakeClock;

constexpr const char* kQvMoviesFolder = "Data_Core/Content/Movies";

// A three-frame movie at 25 frames a second.
std::vector<std::uint8_t> SplashMovie() {
    qvBinkContainerHeader header;
    header.width = 32;
    header.height = 18;
    header.frameRate = 25;
    std::vector<qvBinkFramePlanes> frames(3);
    for (qvBinkFramePlanes& frame : frames) {
        for (int plane = 0; plane < 3; ++plane) {
            std::uint32_t w = 0, h = 0;
            qvBink_PlaneSize(header, plane, &w, &h);
            frame.planes[plane].assign(static_cast<std::size_t>(w) * h, 0x80);
        }
    }
    return qvBink_WriteContainer(header, frames);
}

// A working folder of its own with the tuning files start-up reads, and the loose movies folder.
class SplashStartup : public ::testing::Test {
protected:
    SplashStartup() {
        qv_File_Init();
        char previous[PATH_MAX];
        if (getcwd(previous, sizeof previous)) m_previous = previous;
        EXPECT_EQ(chdir(m_folder.Path().c_str()), 0);
        qv_PathResolver_Clear();
        Write(kQvMiscMapsFile, "texture_map = { _3GB = { cars = 1 } }");
        Write(kQvGraphicsProfilesFile, "settings_version = 2\nprofiles = { balanced = { shadow_quality = 2 } }");
        std::filesystem::create_directories(kQvMoviesFolder);
    }
    ~SplashStartup() override {
        if (!m_previous.empty()) {
            EXPECT_EQ(chdir(m_previous.c_str()), 0);
        }
        qv_PathResolver_Clear();
    }
    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        qv_test::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // The engine up without archives, an open display on the headless device, the movies' content path
    // and a clock the test moves.
    static void StartWithDisplay(CRustpail& application) {
        QV_CHILD_CHECK(application.StepStartEngine());
        QV_CHILD_CHECK(application.StepReadCommandLine());
        qv_Timer_SetClockSource(&FakeClock::Source());
        qv_Timer_Init();
        QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_11_0);
        qv_Display_SetBackBufferSize(1280, 720);
        qv_Display_SetOpen(true);
        // The game's content definitions name the movies' folder and turn the content look-ups on; the test
        // does both itself.
        qv_Content_SetEnabled(true);
        qv_Content_AddSectionEntry("#MOVIES", "Data_Core\\Content\\Movies", "Movies");
    }

    qv_test::TempFolder m_folder{"qv_game_splash"};
    std::string m_previous;
};

TEST_F(SplashStartup, TheLoadingFramesPlayTheSplashToItsEndAndTheFrontEndReleasesIt) {
    qv_test::WriteBytes(std::string(kQvMoviesFolder) + "/" + kQvSplashMovieName, SplashMovie());
    QV_RUN_IN_CHILD({
        CRustpail application(nullptr, "-use_zads 0");
        StartWithDisplay(application);
        QV_CHILD_CHECK(application.StepPlaySplashMovie());
        std::shared_ptr<QV::MovieDecoder::IMovie> movie = qv_Splash_GetMovie();
        QV_CHILD_CHECK(movie != nullptr) << "the splash movie plays";
        QV_CHILD_CHECK(movie->GetState() == QV::MovieDecoder::kMovieState_Playing);
        QV_CHILD_CHECK(qv_Splash_GetRectangle().width == 1280);
        QV_CHILD_CHECK(!application.StepWaitSplashMovie()) << "the wait holds while the movie runs";
        int frames = 0;
        while (!application.StepWaitSplashMovie() && frames < 20) {
            FakeClock::Advance(40);
            application.DrawLoadingFrame();
            ++frames;
        }
        QV_CHILD_CHECK(frames == 3) << frames << " loading frames";
        QV_CHILD_CHECK(movie->GetState() == QV::MovieDecoder::kMovieState_Stopped) << "stopped and rewound";
        QV_CHILD_CHECK(movie->GetCurrentFrame() == 1u);
        movie.reset();
        QV_CHILD_CHECK(application.StepEnterFrontEnd());
        QV_CHILD_CHECK(qv_Splash_GetMovie() == nullptr) << "the front end releases the splash movie";
    });
}

TEST_F(SplashStartup, WithoutTheSplashMovieTheWaitFinishesAtOnce) {
    QV_RUN_IN_CHILD({
        CRustpail application(nullptr, "-use_zads 0");
        StartWithDisplay(application);
        QV_CHILD_CHECK(application.StepPlaySplashMovie());
        QV_CHILD_CHECK(qv_Splash_GetMovie() == nullptr);
        QV_CHILD_CHECK(application.StepWaitSplashMovie());
    });
}

}  // namespace splash_movie_test
