// An automated race of the whole game, as the race tests run one: in a child process working in a copy of
// the sample data, the game started with a task file ("-process_tasks"), its main loop passed until a
// condition holds, and the loading screen let go once the race has loaded.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "engine/files/io/qv_FileIO.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "game/app/CRustpail.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/race/CGameRace.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/sample_copy.h"

namespace automated_race {

// Main-loop passes a test waits through at most for one condition.
inline constexpr int kMaxPasses = 50000000;

// The running game of one test.
class Run {
public:
    // `beforePass`, when given, runs before every main-loop pass (a test's own clock moving on).
    explicit Run(CRustpail& application, std::function<void()> beforePass = {})
        : m_application(application), m_beforePass(std::move(beforePass)) {}

    // Passes the main loop until the condition holds or the game ends; whether it held.
    template <class Condition>
    bool PassUntil(const Condition& condition) {
        for (int pass = 0; m_running && pass < kMaxPasses; ++pass) {
            if (condition()) return true;
            if (m_beforePass) m_beforePass();
            m_running = m_application.NextMainLoopPass();
        }
        return condition();
    }
    // Whether the game is still running (it has not ended by itself or been quit).
    bool Running() const { return m_running; }
    // The race being run, or null outside one.
    CGameRace* Race() const { return dynamic_cast<CGameRace*>(m_application.GetCurrentState()); }
    // The race loads, the loading screen lets it go and it runs; false (with a failed check) when not.
    // `whileLoading`, when given, runs once the race has loaded, before the loading screen lets it go.
    bool UntilRacing(const std::function<void()>& whileLoading = {}) {
        QV_CHILD_CHECK(PassUntil([&] { return Race() && Race()->GetRaceState() == RaceState_LoadingFinished; }))
            << "the race did not load";
        if (whileLoading) whileLoading();
        GameSetup_WriteBool(SettingKeys::loading_screen_ready(), true);
        const bool racing = PassUntil([&] { return Race() && Race()->GetRaceState() == RaceState_InProgress; });
        QV_CHILD_CHECK(racing) << "the race did not start";
        return racing;
    }
    CRustpail& Application() { return m_application; }

private:
    CRustpail& m_application;
    std::function<void()> m_beforePass;
    bool m_running = true;
};

// Copies the sample into the folder, writes the task file "race_tasks.lua" there and runs the game on it
// with the options (after "-dumplogs LOGS -process_tasks race_tasks.lua") in a child process, calling body
// once the game has started; afterwards the main loop is passed until the game ends.
inline void RunInChild(const qv_test::TempFolder& folder, const std::string& tasks, const std::string& options,
                       const std::function<void(Run&)>& body, int timeoutSeconds = 600) {
    qv_test::CopySampleData(QV_SAMPLE_DATA_DIR, folder.Path());
    { std::ofstream(folder.path / "race_tasks.lua") << tasks; }
    qv_test::ChildProcess([&] {
        QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
        qv_File_Init();
        {
            CRustpail application(nullptr, ("-dumplogs LOGS -process_tasks race_tasks.lua " + options).c_str());
            application.StartupStepTable();
            qv_System_RecordFrame();
            Run run(application);
            body(run);
            run.PassUntil([] { return false; });
            qv_System_ClearRecording();
        }
    }, timeoutSeconds).Finish();
}

}  // namespace automated_race
