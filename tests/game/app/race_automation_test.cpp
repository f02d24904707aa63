// The automation's picture operations through the game's own start-up and an automated race on a copy of
// the sample data: once the race runs, the task script renders a thumbnail of every accessory of the
// sample's "Accessories" folder through the auto camera (one engine frame each, written at once), takes a
// screenshot of the parallel camera's view with its framed box beside it, sets out the balls of the
// sample's crush script 0 (and the race ends cleanly with them in its level) and lists the loaded textures.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/vehicles/crushtest/CrushTestController.h"
#include "tests/game/app/automated_race_support.h"

namespace race_automation_test {
namespace {

// The race, then as soon as it runs the thumbnails along a parallel camera, a screenshot of that view with
// its bounds (written at the end of the frame) and crush script 0; a little later the texture list, and
// the race quits.
const char* const kRaceTasks =
    "tasks = { boot_to_game = { level = \"sample\", race = \"race_lap\",\n"
    "  players = {{ human = true, car = \"Ironclad\" }},\n"
    "  game_type = \"classic\", game_settings = { laps = 5 },\n"
    "  peds_enabled = false, cops_enabled = false, damage_enabled = true, benchmarking_enabled = false },\n"
    "  in_game_tasks = {{ delay = 100, do_task = function()\n"
    "    auto:create_accessory_thumbnails{ width = 64, height = 48, target_path = \"thumbs\",\n"
    "      search_path = \"[CONTENT_PATHS]\\\\Accessories\", camera = { is_parallel = true, direction = { 0, -1, 0 } } }\n"
    "    auto:screenshot{ width = 32, height = 32, name = \"shots\\\\top\", save_bounds = true }\n"
    "    auto:activate_crush_test()\n"
    "    auto:run_crush_script(0)\n"
    "  end }, { delay = 1, do_task = function()\n"
    "    auto:log_common_textures(\"textures.txt\")\n"
    "    auto:quit()\n"
    "  end }} }\n";

// A TGA file's width and height (0 x 0 when it is not one).
std::pair<int, int> TgaSize(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[18] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header) || header[2] != 2) return {0, 0};
    return {header[12] | header[13] << 8, header[14] | header[15] << 8};
}

TEST(RaceAutomation, ThumbnailsOfEveryAccessoryAScreenshotWithItsBoundsACrushScriptAndTheTextureList) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    qv_test::TempFolder folder("qv_race_automation");
    automated_race::RunInChild(folder, kRaceTasks, "-renderer record -disable_game_threading", [](automated_race::Run& run) {
        run.UntilRacing();
        QV_CHILD_CHECK(run.PassUntil([] { return std::filesystem::exists("textures.txt"); })) << "the task never ran";
        const CrushTestController* crush = run.Race() ? run.Race()->GetCrushTest() : nullptr;
        QV_CHILD_CHECK(crush && crush->balls.size() == 2u) << "the sample's crush script 0 set out "
                                                          << (crush ? crush->balls.size() : 0u) << " balls";
        // The race then ends with its balls in the level: the level's tear-down leaves them to the crush test.
    });

    // One picture per accessory folder of the sample, named after the folder, of the asked size.
    std::vector<std::string> accessories;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path / "Data_Core" / "Content" / "Accessories"))
        if (std::filesystem::exists(entry.path() / "accessory.CNT")) accessories.push_back(entry.path().filename().string());
    ASSERT_FALSE(accessories.empty());
    for (std::string name : accessories) {
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::filesystem::path thumbnail = folder.path / "thumbs" / (name + ".tga");
        EXPECT_EQ(TgaSize(thumbnail), std::make_pair(64, 48)) << thumbnail;
    }
    EXPECT_EQ(TgaSize(folder.path / "shots" / "top.tga"), std::make_pair(32, 32));
    std::ifstream bounds(folder.path / "shots" / "top_bounds.lua");
    std::stringstream text;
    text << bounds.rdbuf();
    EXPECT_EQ(text.str().rfind("bounds = { \n  min = { ", 0), 0u) << text.str();
    std::ifstream textures(folder.path / "textures.txt");
    std::string line;
    ASSERT_TRUE(std::getline(textures, line)) << "the race loaded no texture";
    EXPECT_EQ(line.rfind(" \"+:\\\\content\\\\textures\\\\", 0), 0u) << line;
}

}  // namespace
}  // namespace race_automation_test
