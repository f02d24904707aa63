// The sample race's HUD, through the game's own start-up and an automated race on a copy of the sample
// data: the HUD controller runs its elements from the sample "hud.main" package, and they follow the race.
// The count-down counts on the player's announcer while the race holds the car; once the car drives, the
// speedometer reads its speed, the HUD's elapsed time runs from the start and the minimap shows the
// player's place, as the menu properties the HUD scripts draw from. The sample menu's item shows them:
// its texts follow the properties (the laps line and race position of the race status pane, the race
// order, the count-down with its last step fading out, the speed), and the menus' draw puts them in the
// 2D lists as the sample font's glyphs, with the minimap's frame and markers. While the interactive tutorial
// teaches, the item shows the lesson's name and its step's instruction, and both go once the lesson is learnt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/parts/qv_ZorvPartImages.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/CGameUI.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/players/PlayerAnnouncer.h"
#include "game/race/CGameRace.h"
#include "game/rules/events/GameEvent.h"
#include "support/child_process.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"
#include "sample_race_TestSupport.h"

namespace race_hud_test {
namespace {

const std::string kRaceTasks = sample_race_test::RaceTasks(sample_race_test::kPlayerAlone, false);

const CZorvProperty* Property(const std::string& name) {
    return GameSetup_GetProperty(SettingKey_Compute(name.c_str(), name.size()));
}

// The speedometer's text as a number (0 when it has none yet).
double SpeedShown() {
    const CZorvProperty* speed = Property("speed_value[1]");
    const char* text = speed ? speed->getString() : nullptr;
    return text ? std::atof(text) : 0.0;
}


std::string ElapsedShown() { return GameSetup_ReadText(SettingKey_Compute("elapsed_time", 12)); }

float MinimapOwnerX() {
    const CZorvProperty* x = Property("mini_map_owner_position_x[1]");
    return x ? x->getFloat() : 0.0f;
}

float MinimapOwnerY() {
    const CZorvProperty* y = Property("mini_map_owner_position_y[1]");
    return y ? y->getFloat() : 0.0f;
}

// The texts of the sample HUD item's parts, by part id, joined with "|": laps line, position, count-down,
// speed, then the four race order lines (the texts hold no "|").
const char* const kPanelTexts =
    "local item = ui:get_menu('hud.main'):get_item_by_id(1)\n"
    "local texts = {}\n"
    "for _, id in ipairs({1, 2, 3, 4, 10, 11, 12, 13}) do\n"
    "  local part = item and item:get_part_by_id(id)\n"
    "  texts[#texts + 1] = part and tostring(part:get_text()) or '?'\n"
    "end\n"
    "result = table.concat(texts, '|')\n";

std::vector<std::string> PanelTexts(CGameUI& ui) {
    const std::string joined = core_test::MenusResult(ui, kPanelTexts);
    std::vector<std::string> texts;
    std::size_t from = 0;
    for (std::size_t bar; (bar = joined.find('|', from)) != std::string::npos; from = bar + 1)
        texts.push_back(joined.substr(from, bar - from));
    texts.push_back(joined.substr(from));
    return texts;
}

// The texts of the item's tutorial parts: the lesson's name, then the step's instruction.
std::vector<std::string> TutorialTexts(CGameUI& ui) {
    const std::string joined = core_test::MenusResult(
        ui, "local item = ui:get_menu('hud.main'):get_item_by_id(1)\n"
            "local function text(id) local part = item and item:get_part_by_id(id) return part and tostring(part:get_text()) or '?' end\n"
            "result = text(7) .. '|' .. text(8)\n");
    const std::size_t bar = joined.find('|');
    if (bar == std::string::npos) return {joined};
    return {joined.substr(0, bar), joined.substr(bar + 1)};
}

// What one draw of the menus puts in the 2D lists, by the image each command draws from.
struct HudDraw {
    std::uint32_t glyphs = 0;   // quads of the sample font's atlas
    std::uint32_t markers = 0;  // commands of the minimap markers' image
    std::uint32_t maps = 0;     // commands of the level's map image under the minimap
};

bool Named(const qvImage* image, const char* part) {
    if (!image || !image->name) return false;
    std::string name = image->name;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name.find(part) != std::string::npos;
}

// The menus drawn once on their own: the lists the frame left are emptied first, so what is read back is
// exactly the menus' draw (the renderer then finds nothing of it).
HudDraw DrawMenus(CGameUI& ui) {
    qv_2d_test::DrainLists();
    ui.Draw();
    HudDraw drawn;
    for (const qv_2d_test::SeenList& list : qv_2d_test::DrainLists()) {
        for (const qv2DCommand& command : list.commands) {
            const qvImage* image = command.heldImage ? command.heldImage : command.textureImage;
            if (Named(image, "sample_font") && command.kind == kQv2DKind_Triangles) drawn.glyphs += command.primitiveCount / 2;
            if (Named(image, "sample_grid")) ++drawn.markers;
            if (Named(image, "map_image")) ++drawn.maps;
        }
    }
    return drawn;
}

std::uint32_t Glyphs(const std::vector<std::string>& texts) {
    std::uint32_t count = 0;
    for (const std::string& text : texts)
        count += static_cast<std::uint32_t>(std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; }));
    return count;
}

TEST(RaceHud, TheSampleHudFollowsTheRaceFromTheCountDownToTheDrive) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's race";
#endif
    sample_race_test::RaceHooks hooks;
    // The map image loads in the background (longer on a loaded machine), and the minimap draws it only once
    // it is there: the loading screen waits for it, as the race's clock does not run yet.
    hooks.whileLoading = [](CGameRace* race, automated_race::Run& run) {
        QV_CHILD_CHECK(run.PassUntil([&] { return qv_ZorvImage_IsReady(race->GetMapImage()); })) << "no map image";
    };
    sample_race_test::RunSampleRace("qv_race_hud", kRaceTasks, [](CGameRace* race, const auto& passUntil) {
        CGamePlayerManager* players = race->GetPlayerManager();
        QV_CHILD_CHECK(players && !players->GetHumans().empty());
        const CGamePlayer& player = *players->GetHumans().front();
        IPlayerAnnouncer* announcer = Players_GetAnnouncer();
        QV_CHILD_CHECK(announcer != nullptr) << "the race made no HUD";

        CGameUI& ui = *GameUI_Get();
        // No lesson is taught in an automated race, so nothing shows; switched on as the race's start
        // switches it on, the tutorial teaches its first step: the lesson's name and the step's instruction,
        // in the sample's texts, are drawn with the rest of the item. (While the count-down holds the car, so
        // that no checkpoint of the drive ends the lesson first.)
        const std::vector<std::string> none = {"", ""};
        QV_CHILD_CHECK(TutorialTexts(ui) == none) << TutorialTexts(ui)[0];
        IInteractiveTutorial* tutorial = race->GetInteractiveTutorial();
        QV_CHILD_CHECK(tutorial != nullptr) << "the race has no tutorial";
        QV_CHILD_CHECK(core_test::MenusResult(ui, "interactive_tutorial_manager:set_active(true) result = 'on'") == "on");
        const std::vector<std::string> taught = {"Driving", "Drive through the first checkpoint."};
        int frames = 0;
        passUntil([&] { return TutorialTexts(ui) == taught || ++frames > 50; });
        const std::vector<std::string> shown = TutorialTexts(ui);
        QV_CHILD_CHECK(shown == taught) << "the HUD shows '" << shown[0] << "' / '" << (shown.size() > 1 ? shown[1] : "") << "'";
        QV_CHILD_CHECK(!race->IsRacingStarted()) << "the count-down was over before the lesson showed";
        std::vector<std::string> withLesson = PanelTexts(ui);
        withLesson.insert(withLesson.end(), shown.begin(), shown.end());
        const HudDraw drawnWithLesson = DrawMenus(ui);
        QV_CHILD_CHECK(drawnWithLesson.glyphs == Glyphs(withLesson))
            << drawnWithLesson.glyphs << " glyphs for " << Glyphs(withLesson) << " characters";
        // The car through a checkpoint: the step is done, the lesson learnt, the tutorial off and its texts gone.
        tutorial->QueueVehicleEvent(kGameEvent_Checkpoint, player.GetId());
        frames = 0;
        passUntil([&] { return TutorialTexts(ui) == none || ++frames > 50; });
        QV_CHILD_CHECK(TutorialTexts(ui) == none) << "the learnt lesson still shows: " << TutorialTexts(ui)[0];
        QV_CHILD_CHECK(core_test::MenusResult(ui, "result = tostring(properties.interactive_tutorial_active)") == "false");

        // The accelerator held through the count-down: the HUD counts it down while the car waits.
        const std::uint32_t start = qv_System_GetFrameCount();
        const std::string keys = "UP@" + std::to_string(start + 1) + "-" + std::to_string(start + 100000);
        QV_CHILD_CHECK(qv_Window_SetScriptedKeys(keys.c_str())) << keys;
        std::int32_t highestCount = -1;
        std::set<std::string> countDownShown;
        const std::int32_t from = qv_Time_GetGameTimeMs();
        // What the menu's count-down text shows, pass by pass (its last step may come after the start).
        const auto noteCountDown = [&] {
            if (countDownShown.count("GO!")) return;
            const std::vector<std::string> texts = PanelTexts(ui);
            if (texts.size() > 2 && !texts[2].empty()) countDownShown.insert(texts[2]);
        };
        QV_CHILD_CHECK(passUntil([&] {
            highestCount = std::max(highestCount, announcer->GetCountDown(player));
            noteCountDown();
            return race->IsRacingStarted() || qv_Time_GetGameTimeMs() - from > 20000;
        }) && race->IsRacingStarted()) << "the count-down never ended";
        QV_CHILD_CHECK(highestCount >= 1) << "the HUD showed no count-down (highest " << highestCount << ")";
        const float gridX = MinimapOwnerX();
        QV_CHILD_CHECK(ElapsedShown() <= "00:00.5") << "the race's time ran before the start: " << ElapsedShown();

        // Three seconds of driving: the elements follow the car.
        const std::int32_t driving = qv_Time_GetGameTimeMs();
        passUntil([&] {
            noteCountDown();
            return qv_Time_GetGameTimeMs() - driving > 3000;
        });
        QV_CHILD_CHECK(countDownShown.count("3") && countDownShown.count("2") && countDownShown.count("1") &&
                       countDownShown.count("GO!"))
            << "the HUD menu's count-down text showed only " << [&] {
                   std::string shown;
                   for (const std::string& text : countDownShown) shown += "'" + text + "' ";
                   return shown;
               }();
        QV_CHILD_CHECK(SpeedShown() > 5.0) << "the speedometer reads " << SpeedShown();
        const std::string elapsed = ElapsedShown();
        QV_CHILD_CHECK(elapsed >= "00:02.5" && elapsed <= "00:04.0") << "after three seconds the HUD's time reads " << elapsed;
        QV_CHILD_CHECK(MinimapOwnerX() != gridX) << "the minimap's player stayed at " << gridX;
        QV_CHILD_CHECK(announcer->GetCountDown(player) <= 0) << "the count-down went on after the start";

        // The elements' properties: the race status pane's laps line and place, the race order's item.
        const CZorvProperty* laps = Property("player_score1[1]");
        const std::string lapsLine = laps && laps->getWideString() ? qv_WideToUTF8(laps->getWideString()) : "";
        QV_CHILD_CHECK(lapsLine.rfind("1/", 0) == 0 && lapsLine.size() > 2) << "the laps line is not the first lap: " << lapsLine;
        const CZorvProperty* place = Property("player_race_position_value[1]");
        QV_CHILD_CHECK(place && place->getU32() == 1u) << "the race status pane has no place";
        const std::string itemName = "race_order_item_name[" + std::to_string(player.GetId()) + "]";
        const CZorvProperty* orderName = Property(itemName);
        QV_CHILD_CHECK(orderName && orderName->getWideString() && orderName->getWideString()[0] != 0)
            << "the race order names nobody";
        // The menu's item shows them, the speed as the speedometer wrote it in this frame.
        const std::vector<std::string> texts = PanelTexts(ui);
        QV_CHILD_CHECK(texts.size() == 8u) << core_test::MenusResult(ui, kPanelTexts);
        QV_CHILD_CHECK(texts[0] == "LAP " + lapsLine) << texts[0];
        QV_CHILD_CHECK(texts[1] == "POS 1") << texts[1];
        QV_CHILD_CHECK(texts[2].empty()) << "the count-down's last step did not fade out: " << texts[2];
        // The menus update before the game's update, so the item shows the speed of one frame before.
        QV_CHILD_CHECK(std::abs(std::atof(texts[3].c_str()) - SpeedShown()) <= 2.0) << texts[3] << " for " << SpeedShown();
        QV_CHILD_CHECK(texts[4].rfind("1 ", 0) == 0 && texts[4].find(lapsLine) != std::string::npos && texts[5].empty())
            << "the race order shows " << texts[4] << " / " << texts[5];
        // The menus' draw: one glyph quad for every visible character of the texts, the minimap's map
        // image and the player's marker with the markers of what the minimap shows around it.
        const HudDraw drawn = DrawMenus(ui);
        QV_CHILD_CHECK(drawn.glyphs == Glyphs(texts)) << drawn.glyphs << " glyphs for " << Glyphs(texts) << " characters";
        QV_CHILD_CHECK(drawn.maps >= 1u) << "the minimap's map image was not drawn";
        // The map image is scrolled so that the player stands in the minimap's middle: the level area
        // (400 x 270 on the sample, north up) seen from the player is the owner position.
        const std::string uv = core_test::MenusResult(
            ui, "local uv = hud.panel.map_uv or {} result = string.format('%.4f %.4f', "
                "((uv[1] or 0) + (uv[3] or 0)) / 2, ((uv[2] or 0) + (uv[4] or 0)) / 2)");
        float u = 0.0f, v = 0.0f;
        QV_CHILD_CHECK(std::sscanf(uv.c_str(), "%f %f", &u, &v) == 2) << uv;
        QV_CHILD_CHECK(std::abs(u - (0.5f - MinimapOwnerX() / 400.0f)) < 0.002f && u > 0.0f && u < 1.0f)
            << "the map's middle is at u " << u << " for the owner's x " << MinimapOwnerX();
        QV_CHILD_CHECK(std::abs(v - (0.5f + MinimapOwnerY() / 270.0f)) < 0.002f && v > 0.0f && v < 1.0f)
            << "the map's middle is at v " << v << " for the owner's y " << MinimapOwnerY();
        const std::string markersShown = core_test::MenusResult(ui, "result = hud.panel.markers_shown");
        QV_CHILD_CHECK(std::atoi(markersShown.c_str()) >= 1) << "the minimap shows nothing around the player";
        QV_CHILD_CHECK(drawn.markers == 1u + static_cast<std::uint32_t>(std::atoi(markersShown.c_str())))
            << drawn.markers << " marker commands for " << markersShown << " markers and the player's";
    }, hooks);
}

}  // namespace
}  // namespace race_hud_test
