// The main job loads the sample's own content, both ways the game runs: from the archives of "ZAD" (the
// default) and from the loose folders ("-use_zads 0"); and each way on its own, on a copy of the sample
// that holds only the archives or only the loose content folder. The program's script log names no file
// the sample has as missing, and its session log lists every start-up step. The racing runs of the main job
// (the scripted run through the menus into a race on the loop, the loop's benchmark race and the arena's
// derby benchmark) write no error or warning line. The scripted run also shows, through the developer
// console, that its human's car takes the old wheel model from the car's handling file and that the race
// loaded the sample's run-length coded images and its bitmap font. Run in a child of the test,
// the same start-up shows where the values came from: the tuning objects hold what the sample's
// parameter scripts set, the memory pools are the sample's table, the title comes from its text file.
#include "main_job_support.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "game/app/CRustpail.h"
#include "game/cameras/setup/CCameraSetupManager.h"
#include "game/core/content/CContent.h"
#include "game/frontend/CGameSetupInfo.h"
#include "game/race/CActionReplayConfig.h"
#include "game/race/CActionReplayControl.h"
#include "game/race/config/CLuaRaceConfig.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CRecoveryParameters.h"
#include "game/tuning/CSlickStuntParameters.h"
#include "game/vehicles/vehicle/setup/VehicleDefaultConfig.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace qv_main_job_test {

namespace {

// One way to run the game: its options, and what the copy of the sample lacks.
struct Way {
    const char* what;
    std::vector<std::string> options;
    const char* removed;  // a folder of the sample the copy does not hold, or null
};

const Way kWays[] = {
    {"from the archives", {}, nullptr},
    {"from the archives alone", {}, "Data_Core"},
    {"from the loose folders", {"-use_zads", "0"}, nullptr},
    {"from the loose folders alone", {"-use_zads", "0"}, "ZAD"},
};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether the file exists below root, each component matched without regard to case ("\" or "/").
bool ExistsIgnoringCase(const fs::path& root, const std::string& relative) {
    fs::path at = root;
    std::stringstream parts(relative);
    for (std::string part; std::getline(parts, part, '/');) {
        if (part.empty()) continue;
        std::error_code failed;
        bool found = false;
        for (const fs::directory_entry& entry : fs::directory_iterator(at, failed)) {
            if (Lower(entry.path().filename().string()) != Lower(part)) continue;
            at = entry.path();
            found = true;
            break;
        }
        if (!found) return false;
    }
    return true;
}

std::string Slashed(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// What in a script log shows that the run missed something the sample has, one text per finding.
std::vector<std::string> Misses(const std::string& log, const fs::path& runFolder) {
    std::vector<std::string> misses;
    std::stringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Could not load ") != std::string::npos) {
            misses.push_back(line);
        } else if (const std::size_t end = line.find(" not mounted (error "); end != std::string::npos) {
            const std::size_t start = line.find(": ");
            const std::string path = start < end ? line.substr(start + 2, end - start - 2) : line;
            // An archive the run's folder does not hold is rightly not mounted.
            if (ExistsIgnoringCase(runFolder, Slashed(path))) misses.push_back(line);
        } else {
            for (const char* fault : {"Localisation file not found", "WARNING! ", "ActionReplay: BufferSizeMB"})
                if (line.find(fault) != std::string::npos) misses.push_back(line);
        }
    }
    return misses;
}

// A copy of the sample without the way's missing folder.
void PrepareCopy(const WorkFolder& folder, const Way& way) {
    if (!way.removed) return;
    std::error_code failed;
    fs::remove_all(fs::path(folder.Path()) / way.removed, failed);
    EXPECT_FALSE(failed) << failed.message();
}

std::string CommandLine(const std::vector<std::string>& options) {
    std::string text;
    for (const std::string& option : options) text += (text.empty() ? "" : " ") + option;
    return text;
}

}  // namespace

TEST(SampleContent, TheMainJobFindsEverythingTheSampleHasBothWays) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.what);
        WorkFolder folder;
        PrepareCopy(folder, way);
        std::vector<std::string> options = {"-dumplogs", "RUNLOGS"};
        options.insert(options.end(), way.options.begin(), way.options.end());
        const Ended ended = RunGame(folder.Path(), 0, std::string(), options);
        ASSERT_TRUE(ended.exited && ended.code == 0) << ended.code << " " << ended.err;
        const std::string script = ReadAll(folder.Path() + "/RUNLOGS/SCRIPT_LOG.TXT");
        std::string found;
        for (const std::string& miss : Misses(script, folder.Path())) found += miss + "\n";
        EXPECT_EQ(found, "") << "the whole script log:\n" << script;
        // The sample's menu packages load too: the loader reports nothing it could not load.
        EXPECT_EQ(script.find("Could not load"), std::string::npos) << script;
        const std::string session = ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
        EXPECT_EQ(MissingStartupStep(session), "") << "missing or out of order\n" << session;
    }
}

namespace {

// What in a script log reads as an error or a warning: the words the game's messages use for a fault,
// or a line the Lua layer reported ("[lua] " with a script's error or a missing module).
const std::regex kFaultWords(
    R"(error|warning|could ?n[o']t|can'?t|cannot|not found|no model|no vertices|illegal|not positive|gave no|)"
    R"(does not contain|has no|non-detachable|\bbad\b|failed|missing|refused|invalid|^\[lua\] )",
    std::regex::icase);

// The lines of the log that read as errors or warnings.
std::string FaultLines(const std::string& log) {
    std::string found;
    std::stringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, kFaultWords)) found += line + "\n";
    }
    return found;
}

// The runs of the main job that go into a race: the scripted run (scripts/run.sh's keys: select on the
// legal notice, the start screen and the race set-up, then the accelerator), the loop's benchmark race and
// the arena's derby, run to its end as a benchmark.
struct RaceRun {
    const char* what;
    const char* keys;     // QV_SCRIPTED_KEYS, or null
    const char* console;  // QV_SCRIPTED_CONSOLE, or null
    std::vector<std::string> options;
};

// The scripted run's console lines, once its race runs: the human's car (Vanguard_R) takes the handling
// file beside its set-up, the set-up is saved back, and the images the race holds are listed.
constexpr const char* kScriptedConsole =
    "Exec Data_Core\\Content\\Vehicles\\Vanguard_R\\handling@race+1; CarHandling save handling_after@race+40; "
    "TexDump texdump@race+60";

const RaceRun kRaceRuns[] = {
    {"the scripted run", "RETURN@10 RETURN@20 RETURN@30 UP@70-200", kScriptedConsole, {}},
    {"the benchmark race", nullptr, nullptr, {"-bench", "sample:race_lap"}},
    {"the arena's derby", nullptr, nullptr, {"-bench", "arena:race_derby"}},
};

// The header of the first record of an IMG file: flags A, flags B and, with an extra block, the first
// word of that block; false when the file is too short.
struct ImgRecord {
    std::uint8_t flagsA = 0;
    std::uint8_t flagsB = 0;
    bool extra = false;
    std::uint32_t extraWord = 0;
};
bool ReadImgRecord(const std::string& bytes, ImgRecord* out) {
    const auto u8 = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(u8(at)) | static_cast<std::uint32_t>(u8(at + 1)) << 8 |
               static_cast<std::uint32_t>(u8(at + 2)) << 16 | static_cast<std::uint32_t>(u8(at + 3)) << 24;
    };
    if (bytes.size() < 24 || bytes.compare(0, 8, "IMAGEMAP") != 0) return false;
    const std::size_t header = (u8(8) | u8(9) << 8) == 257 ? 28 : 24;
    out->flagsA = u8(10);
    out->flagsB = u8(11);
    const std::uint8_t encoding = u8(12);
    const std::size_t palette = encoding == 3 ? 48 : encoding == 4 ? 768 : 0;
    const std::size_t end = header + palette + u32(16);
    out->extra = (out->flagsA & 0x10) != 0;
    if (out->extra) {
        if (bytes.size() < end + 8) return false;
        out->extraWord = u32(end + 4);
    }
    return true;
}

// What the scripted run's console lines left: the console ran the handling file, the saved set-up has the
// old wheel model on, and the race held the sample's run-length coded images (the decal atlases, the
// cars' shadow, the level's map) and its bitmap font, each coded as the file says.
void ExpectTheConsoleShowsTheSampleLoaded(const WorkFolder& folder, const std::string& session) {
    EXPECT_NE(session.find("\"Exec Data_Core\\Content\\Vehicles\\Vanguard_R\\handling\" ran as a console line"),
              std::string::npos)
        << session;
    const std::string saved = ReadAll(folder.Path() + "/handling_after.cfg");
    EXPECT_NE(saved.find("\nOldWheelModel on\n"), std::string::npos) << "the saved set-up:\n" << saved;
    const std::string images = ReadAll(folder.Path() + "/texdump.csv");
    const std::string content = folder.Path() + "/Data_Core/Content/";
    struct Image {
        const char* listed;  // the image's name in the texture report
        const char* file;    // below the content folder
    };
    const Image runLength[] = {
        {", Data_Core\\Content\\TEXTURES\\vehicle_decals_diffuse,", "TEXTURES/vehicle_decals_diffuse.img"},
        {", Data_Core\\Content\\TEXTURES\\vehicle_decals_normal,", "TEXTURES/vehicle_decals_normal.img"},
        {", Data_Core\\Content\\TEXTURES\\vehicle_ambient_shadow,", "TEXTURES/vehicle_ambient_shadow.img"},
        {", MAP_IMAGE,", "map_image.img"},
    };
    for (const Image& image : runLength) {
        SCOPED_TRACE(image.file);
        EXPECT_NE(images.find(image.listed), std::string::npos) << "the texture report:\n" << images;
        ImgRecord record;
        ASSERT_TRUE(ReadImgRecord(ReadAll(content + image.file), &record));
        // Compressed (flags A 0x02) with the run-length code (method 0 in flags B's low bits).
        EXPECT_TRUE((record.flagsA & 0x02) != 0 && (record.flagsB & 0x07) == 0) << int(record.flagsA) << " " << int(record.flagsB);
    }
    EXPECT_NE(images.find(", Data_Core\\Content\\TEXTURES\\sample_font,"), std::string::npos) << images;
    ImgRecord font;
    ASSERT_TRUE(ReadImgRecord(ReadAll(content + "TEXTURES/sample_font.img"), &font));
    // The glyph layout travels with the image: a version-0 block, the character cells of a bitmap font.
    EXPECT_TRUE(font.extra && (font.extraWord >> 16) == 0) << font.extraWord;
}

}  // namespace

TEST(SampleContent, TheRacingRunsOfTheMainJobWriteNoErrorOrWarning) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole game program loads its race too slowly under ThreadSanitizer for this run's frame count";
#endif
    // A benchmark run leaves the game-wide managers to the end of the process (it quits right after its
    // report), so a leak check of the child would list them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string kept = asan ? asan : "";
    setenv("ASAN_OPTIONS", (kept.empty() ? std::string("detect_leaks=0") : kept + ":detect_leaks=0").c_str(), 1);
    for (const RaceRun& run : kRaceRuns) {
        SCOPED_TRACE(run.what);
        WorkFolder folder;
        if (run.keys) setenv("QV_SCRIPTED_KEYS", run.keys, 1);
        if (run.console) setenv("QV_SCRIPTED_CONSOLE", run.console, 1);
        std::vector<std::string> options = {"-dumplogs", "RUNLOGS"};
        options.insert(options.end(), run.options.begin(), run.options.end());
        // The scripted run's console lines wait for its race to be racing, which on a loaded machine came
        // after its 300th frame (the race held 222 updates and never left its start): it gets more frames.
        const Ended ended = RunGame(folder.Path(), 0, std::string(), options, run.console ? "600" : "300");
        unsetenv("QV_SCRIPTED_KEYS");
        unsetenv("QV_SCRIPTED_CONSOLE");
        ASSERT_TRUE(ended.exited && ended.code == 0) << ended.code << " " << ended.err;
        const std::string session = ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
        EXPECT_NE(session.find("Destruct Race(exit)"), std::string::npos) << "the run raced\n" << session;
        const std::string script = ReadAll(folder.Path() + "/RUNLOGS/SCRIPT_LOG.TXT");
        EXPECT_EQ(FaultLines(script), "") << "the whole script log:\n" << script;
        if (run.console) ExpectTheConsoleShowsTheSampleLoaded(folder, session);
    }
    if (asan) {
        setenv("ASAN_OPTIONS", kept.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
}

// The same start-up in a child of the test, so that the objects it made can be read before shut-down.
TEST(SampleContent, TheTuningObjectsHoldWhatTheSampleScriptsSet) {
    for (const Way& way : kWays) {
        SCOPED_TRACE(way.what);
        WorkFolder folder;
        PrepareCopy(folder, way);
        const std::string commandLine = CommandLine(way.options);
        const bool archives = way.options.empty();
        qv_test::ChildProcess([&] {
            QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
            qv_File_Init();
            qv_PathResolver_Clear();
            CRustpail application(nullptr, commandLine.c_str());
            qv_Window_SetCloseAfterFrames(qv_System_GetFrameCount() + 3);
            application.MainLoop();

            // CActionReplayConfig.lua: the ring size and the rates; the ring was made from it.
            const CGameSetupInfo* setup = application.GetSetupInfo();
            QV_CHILD_CHECK(setup && setup->GetActionReplayConfig() && setup->GetGameParameters() &&
                           setup->GetRecoveryParameters());
            const CActionReplayConfig& replay = *setup->GetActionReplayConfig();
            QV_CHILD_CHECK(replay.BufferSizeMB == 16 && replay.FastRate == 4 && replay.GotoFastRate == 8)
                << replay.BufferSizeMB << " " << replay.FastRate << " " << replay.GotoFastRate;
            QV_CHILD_CHECK(static_cast<std::int64_t>(qv_AR_GetRingSize()) ==
                           CActionReplayControl::RingBytes(16, application.GetPhysicalMemoryMB()))
                << qv_AR_GetRingSize();
            // CGameParameters.lua, CRecoveryParameters.lua, CSlickStuntParameters.lua.
            QV_CHILD_CHECK(setup->GetGameParameters()->Collision_TimeBetweenChainedCollisions == 250);
            QV_CHILD_CHECK(setup->GetGameParameters()->RepairRate == 0.5f);
            QV_CHILD_CHECK(setup->GetRecoveryParameters()->MinTilt == 60);
            const CSlickStuntParameters* stunts = CSlickStuntParameters::Current();
            QV_CHILD_CHECK(stunts && stunts->Gap == 3 && stunts->UpsideDowniness == -30);
            QV_CHILD_CHECK(std::fabs(stunts->SinUpsideDowniness + 0.5f) < 1e-5f) << stunts->SinUpsideDowniness;
            // "vehicles.default_config" and the two camera modules.
            QV_CHILD_CHECK(application.GetVehicleDefaults() &&
                           application.GetVehicleDefaults()->GetWorldCollisionForce() == 2.5f);
            QV_CHILD_CHECK(application.GetCameraSetupManager() && application.GetCameraSetupManager()->GetSetup() &&
                           application.GetCameraSetupManager()->GetSettings());
            // "[SCRIPTS]\AutoPools.xml": 24 size classes from 1 to 2048 bytes.
            const std::vector<MemoryPoolRange>& pools = application.GetMemoryPoolRanges();
            QV_CHILD_CHECK(pools.size() == 24u) << pools.size();
            QV_CHILD_CHECK(pools.front().fromSize == 1 && pools.front().toSize == 16 &&
                           pools.front().elementsPerBunch == 1024 && pools.back().toSize == 2048);
            // "[TEXT_PATH]\_text": the title.
            const std::u16string* title = nullptr;
            QV_CHILD_CHECK(application.GetStringTable() && application.GetStringTable()->FindString("APPLICATION_TITLE", &title) &&
                           title && *title == u"Wrakkmonger: Deep Havoc");
            // The race catalogue: each level's one layout (and the list's closing entry) under its own
            // environment, the loop's and the arena's; the content root's folders are no levels.
            const CLuaRaceConfig* races = application.GetRaceConfig();
            QV_CHILD_CHECK(races && races->GetRaceTree().size() == 2u && races->GetMaxUpgradePups() == -1);
            const RaceEntry* lap = races->FindRace("sample", "sample", "race_lap");
            QV_CHILD_CHECK(lap && lap->number == 1 && lap->name == u"Sample lap");
            QV_CHILD_CHECK(races->GetRaceTree().at("sample").at("sample").size() == 2u);
            const RaceEntry* derby = races->FindRace("arena", "arena", "race_derby");
            QV_CHILD_CHECK(derby && derby->number == 2 && derby->name == u"Arena derby");
            QV_CHILD_CHECK(races->GetRaceTree().at("arena").at("arena").size() == 2u);
            QV_CHILD_CHECK(!races->FindEntityName(CLuaRaceConfig::HashEntityName("data_core")));
            QV::CLua* menus = application.GetGameUI() ? application.GetGameUI()->GetLuaContext() : nullptr;
            QV_CHILD_CHECK(menus);
            {
                QV::CLuaState stack(*menus);
                lua_getglobal(stack.getState(), "race_config");
                QV_CHILD_CHECK(!lua_isnil(stack.getState(), -1)) << "published by the game load";
                lua_pop(stack.getState(), 1);
            }
            // The menus' font is the sample's bitmap font: its image carries the glyphs' cells.
            const qvFont* font = qv_Font_FindByName("sample_font");
            if (!font) font = qv_Font_FindByName("sample_font.img");
            QV_CHILD_CHECK(font && font->kind == kQvFontKind_Cells) << (font ? font->kind : -1);
            // The sample's archives are the release's: saving stays on.
            if (archives) QV_CHILD_CHECK(application.GetContent() && !application.GetContent()->IsModified());
        }, 120).Finish();
    }
}

}  // namespace qv_main_job_test
