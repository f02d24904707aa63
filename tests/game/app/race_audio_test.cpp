// The sample race's sound, through the game's own start-up and race on a copy of the sample data: the
// benchmark's race is set up, the loading screen let go, and the race runs. The cars' engine events, the
// soundtrack and the capture of the mix are inspected at the sound layer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "game/app/CRustpail.h"
#include "game/core/core_test_support.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/race/CGameRace.h"
#include "platform/fmod/qvFmod.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace race_audio_test {
namespace {

constexpr int kMaxPasses = 50000000;
// The race frames watched once the race runs.
constexpr std::uint32_t kRaceFrames = 300;

qvFMODInspect InspectSound() {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || !audio->system) return {};
    return qvFMOD_Inspect(audio->system->GetFMODSystem());
}

// The peak sample of a 16-bit PCM capture file's data (0 for a file without any).
int CapturePeak(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int peak = 0;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
}

// The benchmark's race (six sample cars on the sample level) through the game's start-up, on the real clock:
// once the race runs, every car's engine event plays the engine's loop through the sound layer, the
// soundtrack streams its track in the music group, and the capture of the mix holds sound.
TEST(RaceAudio, TheSampleRacesEnginesAndSoundtrackPlayThroughTheSoundLayer) {
    qv_test::TempFolder folder("qv_race_audio");
    std::filesystem::copy(QV_SAMPLE_DATA_DIR, folder.Path(), std::filesystem::copy_options::recursive);
    qv_test::ChildProcess([&] {
        QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
        qv_File_Init();
        qv_PathResolver_Clear();
        std::string why;
        QV_CHILD_CHECK(qvFMOD_StartCaptureFile("race.wav", &why)) << why;
        std::map<std::string, std::string> seen;  // every sound seen playing, and its group
        int engines = 0;                          // the most engine loops playing at once
        {
            CRustpail application(nullptr, "-dumplogs LOGS -bench sample:race_lap");
            application.StartupStepTable();
            qv_System_RecordFrame();
            const auto passUntil = [&](const auto& condition) {
                for (int pass = 0; pass < kMaxPasses; ++pass) {
                    if (condition()) return true;
                    if (!application.NextMainLoopPass()) return condition();
                }
                return false;
            };
            const auto race = [&] { return dynamic_cast<CGameRace*>(application.GetCurrentState()); };
            QV_CHILD_CHECK(passUntil([&] { return race() && race()->GetRaceState() == RaceState_LoadingFinished; }));
            // The loading screen's "go on" (the sample has no loading screen to press it).
            GameSetup_WriteBool(SettingKeys::loading_screen_ready(), true);
            QV_CHILD_CHECK(passUntil([&] { return race()->GetRaceState() == RaceState_InProgress; }));
            const std::uint32_t from = qv_System_GetFrameCount();
            bool running = true;
            while (running && qv_System_GetFrameCount() - from < kRaceFrames) {
                running = application.NextMainLoopPass();
                int loops = 0;
                for (const qvFMODInspect::ChannelInfo& channel : InspectSound().channels) {
                    seen[channel.sound] = channel.group;
                    if (channel.sound == "Engines\\ironclad_v8_loop.wav" && !channel.paused) ++loops;
                }
                engines = std::max(engines, loops);
            }
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "Application:Quit()") == "");
            while (application.NextMainLoopPass()) {
            }
            qv_System_ClearRecording();
        }
        qvFMOD_StopCaptureFile();
        std::string sounds;
        for (const auto& [sound, group] : seen) sounds += sound + " in " + group + "\n";
        // The event project's engine group plays its one layer in the event's own group.
        QV_CHILD_CHECK(seen.count("Engines\\ironclad_v8_loop.wav") && seen["Engines\\ironclad_v8_loop.wav"] == "engine_main") << sounds;
        QV_CHILD_CHECK(engines == 6) << "engine loops at once: " << engines << "\n" << sounds;
        // The race playlist's track, found through the content folder's macro (and not the tree's own path).
        QV_CHILD_CHECK(seen.count("[CONTENT_PATHS]\\Audio\\Music\\sample_theme.mp3") &&
                       seen["[CONTENT_PATHS]\\Audio\\Music\\sample_theme.mp3"] == "music") << sounds;
        QV_CHILD_CHECK(CapturePeak("race.wav") > 1000) << "the capture is silent";
    }, 300).Finish();
}

}  // namespace
}  // namespace race_audio_test
