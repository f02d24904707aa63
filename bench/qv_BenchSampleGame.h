#pragma once
// The whole game run by a benchmark on a copy of data/sample: the copy (a fresh folder per process, made
// the working folder while the game runs), the main loop run until a condition holds, and the quit a
// player's closing of the window makes.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "game/app/CRustpail.h"

namespace qv_bench {

// A copy of the sample data in the temporary folder, the working folder for its life.
class SampleGameFolder {
public:
    explicit SampleGameFolder(const std::string& name)
        : m_folder(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))),
          m_before(std::filesystem::current_path()) {
        std::filesystem::remove_all(m_folder);
        std::filesystem::copy(QV_SAMPLE_DATA_DIR, m_folder, std::filesystem::copy_options::recursive);
        std::filesystem::current_path(m_folder);
    }
    ~SampleGameFolder() {
        std::filesystem::current_path(m_before);
        std::filesystem::remove_all(m_folder);
    }
    SampleGameFolder(const SampleGameFolder&) = delete;
    SampleGameFolder& operator=(const SampleGameFolder&) = delete;
    const std::filesystem::path& Path() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_before;
};

// The game's main loop, pass by pass, until the condition holds or the game ends (running turns false).
class SampleGameLoop {
public:
    explicit SampleGameLoop(CRustpail& application) : m_application(application) {}
    template <class Condition>
    bool PassUntil(const Condition& condition) {
        constexpr int kMaxPasses = 50000000;
        for (int pass = 0; m_running && pass < kMaxPasses; ++pass) {
            if (condition()) return true;
            m_running = m_application.NextMainLoopPass();
        }
        return condition();
    }
    // One main-loop frame: passes until the frame count moves.
    void RunFrame() {
        const std::uint32_t frame = qv_System_GetFrameCount();
        PassUntil([&] { return qv_System_GetFrameCount() != frame; });
    }
    // As a player's quit: the window closes at the next frame, the loop ends and the game shuts down.
    void Quit() {
        qv_Window_SetCloseAfterFrames(qv_System_GetFrameCount() + 1);
        while (m_application.NextMainLoopPass()) {
        }
    }
    bool IsRunning() const { return m_running; }

private:
    CRustpail& m_application;
    bool m_running = true;
};

}  // namespace qv_bench
