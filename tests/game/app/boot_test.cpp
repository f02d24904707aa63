// The application boots: the real start-up on a copy of the sample data, both lanes to their end, into
// the front end, a few front-end frames, then the window's close ends the run and everything shuts down.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Timer.h"
#include "game/app/CRustpail.h"
#include "game/frontend/CGameStateGameSetup.h"
#include "game/race/CActionReplayConfig.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

// The front-end frames the run lasts.
constexpr std::uint32_t kFrontEndFrames = 5;

// The positions of the lines in the text, each searched after the previous one; npos for a missing one.
std::vector<std::size_t> FindInOrder(const std::string& text, const std::vector<std::string>& lines) {
    std::vector<std::size_t> found;
    std::size_t from = 0;
    for (const std::string& line : lines) {
        const std::size_t at = text.find(line, from);
        found.push_back(at);
        if (at != std::string::npos) from = at + line.size();
    }
    return found;
}

TEST(Boot, TheApplicationBootsIntoTheFrontEndAndShutsDownCleanly) {
    qv_test::TempFolder folder("qv_boot");
    std::filesystem::copy(QV_SAMPLE_DATA_DIR, folder.Path(), std::filesystem::copy_options::recursive);
    qv_test::ChildProcess([&] {
        QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
        qv_File_Init();
        qv_PathResolver_Clear();
        qv_Timer_SetClockSource(nullptr);  // frames are paced on the engine's own clock
        std::uint32_t frames = 0;
        {
            CRustpail application(nullptr, "-dumplogs LOGS");
            const std::uint32_t start = qv_System_GetFrameCount();
            qv_Window_SetCloseAfterFrames(start + kFrontEndFrames);
            application.MainLoop();
            frames = qv_System_GetFrameCount() - start;
            QV_CHILD_CHECK(qv_Window_IsClosing()) << "the run ended on the window's close";
            QV_CHILD_CHECK(dynamic_cast<CGameStateGameSetup*>(application.GetCurrentState()) != nullptr)
                << "start-up did not leave the front end current";
            QV_CHILD_CHECK(application.GetLoadingFrameMode() == 1);
            QV_CHILD_CHECK(application.GetSetupInfo() != nullptr);
            // The game load made the replay control, its ring sized by the configuration the setup info
            // loaded and the machine's memory.
            QV_CHILD_CHECK(application.GetReplayControl() != nullptr);
            const CActionReplayConfig* config = application.GetSetupInfo()->GetActionReplayConfig();
            QV_CHILD_CHECK(config != nullptr);
            QV_CHILD_CHECK(static_cast<std::int64_t>(qv_AR_GetRingSize()) ==
                           CActionReplayControl::RingBytes(config->BufferSizeMB, application.GetPhysicalMemoryMB()))
                << qv_AR_GetRingSize();
            QV_CHILD_CHECK(qv_AR_GetState() == 3) << "recording is suspended until a race records";
        }
        QV_CHILD_CHECK(frames == kFrontEndFrames) << "front-end frames run: " << frames;
        QV_CHILD_CHECK(!qv_Engine_IsRunning());
        QV_CHILD_CHECK(std::filesystem::exists("config.lua")) << "the configuration was not written back";

        const std::string log = qv_test::ReadAll("LOGS/SESSION_LOG.TXT");
        const std::vector<std::string> steps = {
            "Load user config.", "Physical RAM : ", "64bit OS     : ", "Num worker threads : ", "-> ...",
            "Fetch player profile.", "Create game setup info.", "-> ...", "Initialise input.", "Game:Load.",
            "Game:Load left.", "Game:Startup left."};
        const std::vector<std::size_t> at = FindInOrder(log, steps);
        for (std::size_t i = 0; i < steps.size(); ++i)
            QV_CHILD_CHECK(at[i] != std::string::npos) << "missing or out of order: " << steps[i] << "\n" << log;
    }, 120).Finish();
}

}  // namespace
