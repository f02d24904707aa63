// Fuzzes a level's set-up text, the "level" file a level folder (or a mod's) ships: the input is the file's
// text, whose load sections ("VIDEO", "LUMP", "INTROS", "CUSTOM_SETUP", "FLAGMAN_OFFSET") the level set-up
// reads into a track of the sample level's folder for its race "race_lap" (so that a "LUMP" naming "ground"
// loads the sample's own level model).
// Properties checked: the read never crashes or hangs; the flag man's offset is finite; the race gets no
// more intros than the text has lines; a lump name the track keeps from the text is a line of the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/frontend/levelsetup/CLevelSetupManager.h"
#include "game/levels/CGameTrack.h"

namespace {

constexpr std::size_t kQvFuzzLevelTextBytes = 1 << 16;
constexpr const char* kQvFuzzRace = "race_lap";
constexpr const char* kQvFuzzLumpBefore = "lump_before";

std::vector<std::string> QvFuzzLevelTextSeeds() {
    std::vector<std::string> seeds;
    std::string sample = qv_fuzz::SampleFile("Data_Core/Content/Levels/sample/level.txt");
    if (!sample.empty()) seeds.push_back(std::move(sample));
    seeds.push_back(
        "[VIDEO]\r\nscreens.bik\r\n..\\..\\secret.bik\r\n[LUMP]\r\nground\r\n[INTROS]\r\n<race_lap>\r\nsweep.rba\r\n"
        "close.rba\r\n<other>\r\nx.rba\r\n[CUSTOM_SETUP]\r\n<race_lap>\r\nnight_setup\r\n[FLAGMAN_OFFSET]\r\n<race_lap>\r\n"
        "1.5, 2, -3\r\n");
    seeds.push_back("[FLAGMAN_OFFSET]\n<race_lap>\nnan, inf, 1e999\n[LUMP]\n\n[INTROS]\n<RACE_LAP>\n}\n[LUMP]\nc:\\x\n");
    seeds.push_back("[LUMP]\n..\\sample\\ground\n[INTROS]\n[CUSTOM_SETUP]\n<race_lap>\n");
    return seeds;
}

// The text reader ends a line at any byte below a blank (a NUL or a vertical tab too).
std::size_t QvFuzzLineCount(const std::string& text) {
    std::size_t lines = 1;
    for (const char c : text) lines += static_cast<unsigned char>(c) < 0x20;
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzLevelTextSeeds());
    qv_File_Init();
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzLevelTextBytes) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    qvScript* script = qv_Scripting_FromString(text);
    if (!script) return 0;
    CGameTrack track;
#ifdef QV_FUZZ_SAMPLE_DIR
    track.SetLevelPath((std::string(QV_FUZZ_SAMPLE_DIR) + "/Data_Core/Content/Levels/sample/").c_str());
#endif
    track.SetRaceName(kQvFuzzRace);
    track.SetLumpName(kQvFuzzLumpBefore);
    CLevelSetupManager::ReadLevelText(track, script);
    qv_Scripting_Close(script);
    const qvV3& offset = track.GetFlagmanOffset();
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y) || !std::isfinite(offset.z))
        qv_fuzz::Fail("a flag man offset that is not finite was kept");
    if (track.GetIntros().size() > QvFuzzLineCount(text)) qv_fuzz::Fail("more intros than the text has lines");
    if (track.GetLumpName() != kQvFuzzLumpBefore && text.find(track.GetLumpName()) == std::string::npos)
        qv_fuzz::Fail("a lump name that the text does not hold");
    return 0;
}
