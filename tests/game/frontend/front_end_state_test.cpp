// The front-end game state and its Lua object "setup": the game-rules list, leaving the front end and the
// player slots it builds, the display settings of message 11, the menu-texture preload, and the methods
// the menu scripts call.
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/system/platform/qv_Window.h"
#include "game/graphics/CGraphics.h"
#include "platform/d3d11/qvDXGI_Enumeration.h"
#include "tests/support/child_process.h"
#include "game/profile/CCarRecord.h"
#include "game/core/core_test_support.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/files_test_support.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"
#include "game/core/CConfig.h"
#include "game/core/VersionDisplay.h"
#include "game/input/CInput.h"
#include "engine/input/qv_InputDevice.h"
#include "engine/input/qv_InputTable.h"
#include "support/child_process.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/frontend/CGameSetupInfo.h"
#include "game/core/CGameUI.h"
#include "game/frontend/CGameStateGameSetup.h"
#include "game/frontend/CLuaOpponent.h"
#include "game/frontend/carlot/CLuaCarLotCarSkinned.h"
#include "game/frontend/carlot/CLuaCarLotManager.h"
#include "game/frontend/carlot/CarLotScript.h"
#include "support/system/log_capture.h"

#include <gtest/gtest.h>

#include "game/core/content/CContent.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// An application that also hands out a game setup info.
class FrontEndApplication : public core_test::TestApplication {
public:
    using TestApplication::TestApplication;
    // Returns null until a fixture assigns the pointer. The application does not own the setup
    // info or the content, so whoever installs one keeps it alive while code under test runs.
    GameSetupData* GetGameSetup() override { return setup; }
    CContent* GetContent() override { return content; }
    GameSetupData* setup = nullptr;
    CContent* content = nullptr;
};

// A working folder, the settings store, local player 0's profile and a setup info, all installed.
class FrontEnd : public ::testing::Test {
protected:
    // The pointers are set in the body because the store, the profile parts and the setup info are
    // declared after the application and do not exist yet when it is constructed. The store goes
    // in before the first GameSetup write, which needs somewhere to put its value.
    FrontEnd() {
        application.settings = &store;
        application.setup = &setup;
        application.profiles[0] = {&options, &slot};
        GameSetup_WriteS32(SettingKeys::number_player_cars(), 1);
    }

    // The order of these members matters: config comes before the application that takes its
    // address, and folder comes first so that it outlives the rest.
    core_test::WorkingFolder folder;
    CConfig config;
    FrontEndApplication application{&config};
    CZorvProperties store;
    QV::CDataObject options;
    QV::CDataObject slot;
    CGameSetupInfo setup;
};

TEST_F(FrontEnd, TheGameRulesListHoldsEachScriptOnceInLowerCase) {
    // race.lua and RACE.lol differ in case and extension but both reduce to "race", and notes.txt
    // does not match the pattern, so the four files give two entries.
    for (const char* name : {"race.lua", "RACE.lol", "death_race.lua", "notes.txt"}) core_test::WriteFile("rules/" + std::string(name), "-- rules");
    core_test::WriteFile("rules/folder.lua/inner.lua", "-- a folder is not a script");
    std::vector<std::string> names;
    for (const GameRulesEntry& entry : CGameStateGameSetup::ScanGameRules("rules", CGameStateGameSetup::kGameRulesPattern)) {
        names.push_back(entry.name);
        EXPECT_TRUE(entry.description.empty());
    }
    // Sorted before the comparison because the scan promises no particular order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"death_race", "race"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(CGameStateGameSetup::ScanGameRules("missing", "*.l??").empty());
}

TEST_F(FrontEnd, MakingTheStateSetsTheStartSettingsAndTheCameraModes) {
    using namespace SettingKeys;
    // Set to true beforehand so that the false expected below shows that making the state cleared
    // it.
    GameSetup_WriteBool(minimal_level(), true);
    {
        // This state has to come before the one with a display: both write to the same store, and
        // a version text written earlier would still be there. The property can be fetched even
        // when nothing was written, and then has no type.
        CGameStateGameSetup withoutDisplay(true);
        EXPECT_EQ(GameSetup_GetProperty(version_message())->getType(), kQvPropertyType_None)
            << "no version display, no version message";
    }
    VersionDisplay display;
    application.versionDisplay = &display;
    CGameStateGameSetup state(true);
    EXPECT_TRUE(GameSetup_ReadBool(first_run()));
    EXPECT_TRUE(GameSetup_ReadBool(destroyed_game()));
    EXPECT_FALSE(GameSetup_ReadBool(minimal_level()));
    EXPECT_FALSE(GameSetup_ReadBool(enable_vfx_testbed()));
    EXPECT_EQ(std::u16string(GameSetup_GetProperty(version_message())->getWideString()), u"v1.0.0.9902");
    EXPECT_EQ(state.GetCameraModes(), (std::vector<std::string>{"Rotating", "Still", "UpLifting"}));
    EXPECT_EQ(state.GetAdvanceRequest(), CGameStateGameSetup::kAdvanceNone);
    // Made while the first state still exists. Both share the store, so the setting now follows
    // the newer state's argument.
    CGameStateGameSetup again(false);
    EXPECT_FALSE(GameSetup_ReadBool(first_run()));
}

// A first run shows the legal notice: the set-up pushes its menu; a later run does not.
TEST_F(FrontEnd, AFirstRunPushesTheLegalMenu) {
    CGameUI ui;
    ui.Start();
    application.gameUI = &ui;
    // The menu has to be created before a state is made, since the set-up pushes it by name from
    // the constructor.
    ASSERT_EQ(core_test::MenusRun(ui, "ui:create_menu('frontend.legal', {name = 'frontend.legal'})\n"), "");
    {
        // The later run is checked first, while no menu has the focus. After the first run a legal
        // menu still on the stack would spoil the null check.
        CGameStateGameSetup later(false);
        EXPECT_EQ(ui.GetWrapper()->GetFocusMenuName(), nullptr);
    }
    {
        CGameStateGameSetup first(true);
        // The focus name may be null. The fallback text makes a failure readable.
        const char* focus = ui.GetWrapper()->GetFocusMenuName();
        EXPECT_STREQ(focus ? focus : "(none)", "frontend.legal");
    }
    // The UI is local to this test while the application lives on in the fixture, so the pointer
    // is withdrawn before the UI is destroyed.
    application.gameUI = nullptr;
}

TEST_F(FrontEnd, LeavingTheFrontEndPostsItsMessageOnce) {
    // One opponent and one computer car are configured from the start, so the empty list after the
    // restart shows that the build was skipped, not that there was nothing to build from.
    setup.opponents = {{"RAT", "red"}};
    GameSetup_WriteS32(SettingKeys::number_ai_cars(), 1);
    {
        CGameStateGameSetup state(true);
        // Update runs with the request still at its initial kAdvanceNone, so it must not leave the
        // front end.
        state.Update();
        EXPECT_TRUE(application.posted.empty()) << "no request, no message";
        state.SetAdvanceRequest(CGameStateGameSetup::kAdvanceRestart);
        state.AdvanceToGame();
        // The whole list is compared, so a second posting of the same message would fail too. That
        // is why the list is cleared before each of the following passes.
        EXPECT_EQ(application.posted, std::vector<int>{kGameMessageFrontEnd});
        EXPECT_TRUE(setup.participants.empty()) << "a restart builds no slots";
        EXPECT_TRUE(GameSetup_ReadBool(SettingKeys::triad_display()));
    }
    application.posted.clear();
    {
        // Inside a network session the slots stay as the session made them.
        GameSetup_WriteBool(SettingKeys::in_network_session(), true);
        // Three slots differ from the two that the settings would produce (the player and one
        // opponent), so a rebuild inside the session would show in the count.
        setup.participants.resize(3);
        CGameStateGameSetup state(true);
        state.SetAdvanceRequest(CGameStateGameSetup::kAdvanceToRace);
        state.AdvanceToGame();
        EXPECT_EQ(application.posted, std::vector<int>{kGameMessageStartRace});
        EXPECT_EQ(setup.participants.size(), 3u);
        // The restart above left this true in the shared store, so false here means that the race
        // pass wrote it.
        EXPECT_FALSE(GameSetup_ReadBool(SettingKeys::triad_display()));
        EXPECT_NE(std::find(application.lines.begin(), application.lines.end(), "AdvanceToGame"), application.lines.end());
    }
    application.posted.clear();
    // With the session flag still set the three slots from the previous pass would stay. Once it
    // is cleared they are replaced by one human and one computer slot.
    GameSetup_WriteBool(SettingKeys::in_network_session(), false);
    CGameStateGameSetup state(true);
    state.SetAdvanceRequest(CGameStateGameSetup::kAdvanceToRace);
    state.AdvanceToGame();
    EXPECT_EQ(application.posted, std::vector<int>{kGameMessageStartRace});
    EXPECT_EQ(setup.participants.size(), 2u) << "the local player and the one opponent";
}

TEST_F(FrontEnd, ThePlayerSlotsHoldTheLocalPlayerWhereConfiguredAndTheOpponentsAround) {
    // The slot names the car, and the paint job and wheel sit in a record kept for that car.
    // CarRecord is called first so that the record exists when FindCarRecord looks it up; its
    // result is dereferenced without a check.
    ProfileSlot_SetCar(slot, "Ratmobile");
    ProfileSetting_SetText(PlayerProfile_CarRecord(slot, "Ratmobile"), "paint_job", "rust");
    ProfileSetting_SetText(*PlayerProfile_FindCarRecord(slot, "Ratmobile"), "wheel", "spoked");
    ProfileSetting_SetText(slot, "Driver", "Gus");
    setup.opponents = {{"HEARSE", "black"}, {"TANK", "green"}};

    // The number of slots is one plus the smaller of the asked computer cars and the opponents:
    // five asked with two opponents gives three slots. Of those three, player slot 2 puts the
    // human at index 1 and -1 at index 2, while 0 and 9 name no slot and fall back to index 0.
    const struct {
        std::int32_t aiCars;
        std::int32_t playerSlot;  // "player1_slot" as the menus store it (one-based)
        std::vector<std::int32_t> types;
        std::size_t humanAt;
    } rows[] = {
        {0, 1, {kQvSlotHuman}, 0},
        {5, 1, {kQvSlotHuman, kQvSlotComputer, kQvSlotComputer}, 0},  // more asked than there are opponents
        {2, 0, {kQvSlotHuman, kQvSlotComputer, kQvSlotComputer}, 0},
        {2, 2, {kQvSlotComputer, kQvSlotHuman, kQvSlotComputer}, 1},
        {2, 9, {kQvSlotHuman, kQvSlotComputer, kQvSlotComputer}, 0},  // beyond the slots: the first
        {2, -1, {kQvSlotComputer, kQvSlotComputer, kQvSlotHuman}, 2},  // counted from the end
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "ai " << row.aiCars << ", slot " << row.playerSlot);
        GameSetup_WriteS32(SettingKeys::number_ai_cars(), row.aiCars);
        GameSetup_WriteS32(SettingKeys::player1_slot(), row.playerSlot);
        // Each build replaces the previous list. If it appended, the second row would find four
        // slots instead of three.
        CGameStateGameSetup::BuildPlayerSlots();
        std::vector<std::int32_t> types;
        for (const GameSetupSlot& s : setup.participants) types.push_back(s.type);
        // Asserted, not just expected, because the lines below index the list with humanAt and
        // would read outside a list of the wrong length.
        ASSERT_EQ(types, row.types);

        const GameSetupSlot& human = setup.participants[row.humanAt];
        EXPECT_EQ(human.car, "Ratmobile");
        EXPECT_EQ(human.paintJob, "rust");
        EXPECT_EQ(human.wheel, "spoked");
        EXPECT_EQ(human.driver, "Gus");
        // The human is number 1 wherever the seat is, and the computer cars count on from 2 in
        // opponent order. With the human in the middle the three slots are therefore numbered 2,
        // 1, 3.
        EXPECT_EQ(human.playerNumber, 1);
        EXPECT_EQ(human.localOrder, 0);
        // Counts computer slots alone, so that it stays in step with setup.opponents when the
        // human sits between them.
        std::size_t opponent = 0;
        for (const GameSetupSlot& s : setup.participants) {
            if (s.type != kQvSlotComputer) continue;
            EXPECT_EQ(s.car, setup.opponents[opponent].carName);
            EXPECT_EQ(s.paintJob, setup.opponents[opponent].paintJob);
            EXPECT_EQ(s.wheel, "default");
            EXPECT_EQ(s.playerNumber, static_cast<std::int32_t>(opponent) + 2);
            // Local order 0 marks the first player on this machine; computer drivers have no local
            // place and carry -1.
            EXPECT_EQ(s.localOrder, -1);
            EXPECT_TRUE(s.driver.empty());
            ++opponent;
        }
    }
}

TEST_F(FrontEnd, APlayerWhoHasChosenNoDriverLeavesTheSeatToTheCarsOwnDrivers) {
    // Without computer cars the single slot is the human's, so index 0 below needs no search.
    GameSetup_WriteS32(SettingKeys::number_ai_cars(), 0);
    ProfileSetting_SetText(slot, "Driver", "NONE");
    CGameStateGameSetup::BuildPlayerSlots();
    ASSERT_EQ(setup.participants.size(), 1u);
    EXPECT_EQ(setup.participants[0].driver, "") << "the profile's no-driver marker is no ped type";
}

TEST_F(FrontEnd, ComputerDriversTakeTheirNamesFromTheCarLot) {
    // The lot files "BIG RAT" as "big_rat"; without a string table a driver's name is its tag.
    setup.GetCarLot()->GetOrCreateCar("big_rat");
    // The opponent's name is matched to the lot in the lot's own form, lower case with an
    // underscore for the space. The second car is left out of the lot on purpose.
    setup.opponents = {{"BIG RAT", "red"}, {"UNKNOWN", "blue"}};
    GameSetup_WriteS32(SettingKeys::number_ai_cars(), 2);
    CGameStateGameSetup state(true);
    state.SetAdvanceRequest(CGameStateGameSetup::kAdvanceToRace);
    state.AdvanceToGame();
    ASSERT_EQ(setup.participants.size(), 3u);
    // No player slot is configured, so the human takes index 0 and the opponents follow at 1 and
    // 2. The tag is built from the car name: "BIG RAT" becomes BIG_RAT between the driver prefix
    // and the case suffix.
    EXPECT_EQ(setup.participants[1].name, u"FE_DRIVER_BIG_RAT_UCASE");
    EXPECT_EQ(setup.participants[1].shortName, u"FE_DRIVER_BIG_RAT_SHORT_UCASE");
    EXPECT_EQ(setup.participants[1].narrowName, "FE_DRIVER_BIG_RAT_UCASE");
    EXPECT_TRUE(setup.participants[2].name.empty()) << "a car the lot does not know has no driver name";
}

TEST_F(FrontEnd, ThePlayerWithoutASectionForTheCarDrivesTheDefaults) {
    // The car is chosen but no record is made for it, so paint job and wheel have nothing to be
    // read from and become "default".
    ProfileSlot_SetCar(slot, "Tank");
    GameSetup_WriteS32(SettingKeys::number_ai_cars(), 0);
    CGameStateGameSetup::BuildPlayerSlots();
    ASSERT_EQ(setup.participants.size(), 1u);
    EXPECT_EQ(setup.participants[0].paintJob, "default");
    EXPECT_EQ(setup.participants[0].wheel, "default");
}

TEST_F(FrontEnd, MessageElevenReadsTheDisplaySettingsAndStoresTheAspectRatio) {
    using namespace SettingKeys;
    // The dot separates two whole numbers, here width and height; it is not a decimal point.
    GameSetup_WriteText(resolution(), "1920.1080");
    GameSetup_WriteText(aspect_ratio(), "16:9");
    GameSetup_WriteBool(full_screen(), true);
    GameSetup_WriteBool(vsync(), true);
    // The refresh rate is a fraction written as numerator, dot, denominator: "60.1" is 60/1, not
    // 60.1 Hz, and "59940.1000" is 59940/1000, that is 59.94 Hz. "N/A" gives 0/0, which states no
    // rate.
    const struct {
        const char* refresh;
        std::int32_t numerator;
        std::int32_t denominator;
    } rows[] = {{"N/A", 0, 0}, {"60.1", 60, 1}, {"59940.1000", 59940, 1000}};
    for (const auto& row : rows) {
        GameSetup_WriteText(refresh_rate(), row.refresh);
        const DisplayModeRequest request = CGameStateGameSetup::ReadDisplayRequest();
        EXPECT_EQ(request.width, 1920);
        EXPECT_EQ(request.height, 1080);
        EXPECT_TRUE(request.fullScreen && request.vsync);
        EXPECT_EQ(request.aspectRatio, "16:9");
        EXPECT_EQ(request.refreshNumerator, row.numerator) << row.refresh;
        EXPECT_EQ(request.refreshDenominator, row.denominator) << row.refresh;
    }
    CGameStateGameSetup state(true);
    // This test installs no graphics object, so what it checks is the configuration entry, which
    // is written all the same.
    state.HandleMessage(kGameMessageApplyDisplay);
    EXPECT_EQ(config.ReadString("display.aspect_ratio"), "16:9");
    state.HandleMessage(kGameMessageStartRace);  // not the front end's: nothing happens
    EXPECT_TRUE(application.posted.empty());
}

TEST_F(FrontEnd, MessageElevenAppliesTheModeThroughTheGraphicsObject) {
    using namespace SettingKeys;
    GameSetup_WriteText(resolution(), "1280.720");
    GameSetup_WriteText(aspect_ratio(), "auto");
    GameSetup_WriteBool(full_screen(), false);
    GameSetup_WriteBool(vsync(), true);
    GameSetup_WriteText(refresh_rate(), "60.1");
    // The device, window and graphics system are state of the whole process. In a child process
    // they are set up and torn down without touching the tests that follow.
    qv_test::RunInChild([this] {
        // The adapter profile and the resets come before CGraphics is made, so that it starts from
        // known device and window state.
        qvDXGI_SetProfile(qvDXGI_DefaultProfile());
        qv_GraphicsDevice_ResetState();
        qv_Window_ResetState();
        qv_Window_SetGraphicsEnabled(true);
        CGraphics graphics(&config);
        // Installed before the message is handled, because the handler reaches the graphics object
        // through the application.
        application.graphics = &graphics;
        CGameStateGameSetup state(true);
        state.HandleMessage(kGameMessageApplyDisplay);
        std::int32_t width = 0, height = 0;
        graphics.GetDisplaySize(&width, &height);
        QV_CHILD_CHECK(width == 1280 && height == 720) << width << " x " << height;
        // With full_screen false the size has to appear in three places: in the graphics object,
        // in the windowed flag and under the windowed keys of the configuration, from which the
        // next start can read it.
        QV_CHILD_CHECK(graphics.GetModeFlags() == kQvGraphicsModeWindowed);
        QV_CHILD_CHECK(config.ReadInt("display.windowed.width") == 1280 && !config.ReadBool("display.start_in_fullscreen"));
        // The graphics object dies with this block, while the application still refers to it.
        application.graphics = nullptr;
        QV::GraphicSystem::Destroy();
    });
}

// A content tree of menu textures with known sizes.
class Preload : public FrontEnd {
protected:
    // The eligible textures are 300, 200, 100 and 10 bytes, 610 in all. The two files to be
    // rejected are larger than any of them, 1000 by its folder and 5000 by its extension, so a
    // broken filter would put them first. The files are written before the folder is added, so
    // that they are there to be found.
    void SetUp() override {
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        Texture("a.tdx", 100);
        Texture("sub/b.tdx", 300);
        Texture("c.tdx", 200);
        Texture("background_images/d.tdx", 1000);
        Texture("small.tdx", 10);
        Texture("e.png", 5000);
        ASSERT_EQ(qv_Content_AddLooseFolder(folder.Path().c_str(), "Data_Core\\Content", true, 1), 0);
    }
    // The content system is global, so it is shut down after each test. TearDown runs before the
    // fixture's members are destroyed, so the working folder still exists when the content lets go
    // of it.
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        qv_ZipMemoryArchives_Clear();
    }
    // The size is all that counts here; the bytes are no real image. The path is relative to the
    // working folder, which the content system sees as Data_Core\Content.
    static void Texture(const std::string& name, std::size_t size) {
        core_test::WriteFile("UI/" + name, std::string(size, 'x'));
    }
    // Cuts each result down to its file name, accepting either slash, and keeps the order, because
    // the order of picking is part of what is tested.
    static std::vector<std::string> Pick(std::uint32_t minimum, std::uint32_t budget) {
        std::vector<std::string> names;
        for (const std::string& name : PreloadFilesOverSize("Data_Core\\Content\\UI", "*.tdx", "background_images", minimum, budget)) {
            const std::size_t slash = name.find_last_of("\\/");
            names.push_back(slash == std::string::npos ? name : name.substr(slash + 1));
        }
        return names;
    }
};

TEST_F(Preload, TheLargestTexturesAreTakenWhileTheyFitTheBudget) {
    EXPECT_EQ(Pick(0, 0xFFFFFFFFu), (std::vector<std::string>{"b.tdx", "c.tdx", "a.tdx", "small.tdx"}));
    EXPECT_EQ(Pick(10, 0xFFFFFFFFu), (std::vector<std::string>{"b.tdx", "c.tdx", "a.tdx"})) << "strictly above";
    // 300 + 200 = 500 is below 501, and the next texture would bring the total to 600.
    EXPECT_EQ(Pick(0, 501), (std::vector<std::string>{"b.tdx", "c.tdx"}));
    // Adding 200 to 300 reaches exactly 500, which is not below the budget. Picking ends there:
    // the 100-byte texture would still fit (400) but is not taken, so textures that fit are not
    // searched for further down the list.
    EXPECT_EQ(Pick(0, 500), (std::vector<std::string>{"b.tdx"})) << "the total must stay below the budget";
    // The 300-byte texture already equals the budget, and the smaller ones after it are not tried.
    EXPECT_TRUE(Pick(0, 300).empty()) << "a budget below the largest texture takes nothing";
}

TEST_F(Preload, ThePickedTexturesAreHeldByTheMenuImageList) {
    // The image list belongs to this interface, so it has to exist before the preload can put
    // entries into it.
    CZorvGFXInterface::Create();
    const std::vector<std::string> picked =
        PreloadFilesOverSize("Data_Core\\Content\\UI", "*.tdx", "background_images", 0, 501);
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(CZorvGFXInterface::GetEntryCount(), 2);
    for (const std::string& name : picked) {
        // The returned name is used unchanged, so the preload's result and the key of the list
        // entry must agree.
        const CZorvImageEntry* entry = CZorvGFXInterface::FindEntry(name.c_str());
        ASSERT_NE(entry, nullptr) << name;
        // The one reference comes from the preload, as no menu has asked for the image. It is what
        // holds the texture until a menu needs it.
        EXPECT_EQ(entry->referenceCount.load(), 1) << name;
    }
    CZorvGFXInterface::Destroy();
}

// The Lua object "setup" as the menu scripts see it.
class SetupScripts : public qv_luatest::LuaTest {
protected:
    // As a member, frontEnd is already constructed when this body runs, which is before the store
    // and the setup info are installed. It was given no Lua object, so the global "setup" is set
    // here by hand.
    SetupScripts() {
        application.settings = &store;
        application.setup = &setup;
        application.profiles[0] = {&options, &slot};
        CGameSetupInterface::SetGlobal(state, "setup", &frontEnd.GetInterface());
    }
    // The Lua state belongs to the base class and outlives frontEnd, so the global is withdrawn
    // before the object behind it is destroyed.
    ~SetupScripts() override { CGameSetupInterface::SetGlobal(state, "setup", nullptr); }

    core_test::WorkingFolder folder;
    CConfig config;
    FrontEndApplication application{&config};
    CZorvProperties store;
    QV::CDataObject options;
    QV::CDataObject slot;
    CGameSetupInfo setup;
    CGameStateGameSetup frontEnd{true};
};

TEST_F(SetupScripts, TheMethodTableIsInItsOrder) {
    const char* const names[] = {
        "set_car", "end_setup", "set_max_ai_triad", "get_num_cars", "get_car_path", "get_car_model_path",
        "get_car_name", "get_cars", "get_paint_jobs", "get_graphical_drivers", "get_game_type",
        "get_next_game_type", "get_current_car_path", "get_current_car_name", "mp_car_select_enabled",
        "get_num_cosmetic_items", "get_num_upgrades", "get_reverse_camera_mode", "get_mod_list",
        "toggle_mod_enabled", "mp_peds_enabled", "get_player_name", "set_opponents", "populate_opponents",
        "store_dev_options", "restore_dev_options", "set_network_enabled", "set_stealworthy_cars",
        "interactive_tutorial_done", "cheat_tutorial", "is_modified", "preload_files_over_size"};
    // Asserted because the loop takes its bound from kMethodCount and indexes names with it; a
    // longer method table would read past the end of the array.
    ASSERT_EQ(std::size(names), static_cast<std::size_t>(CGameSetupInterface::kMethodCount));
    for (int i = 0; i < CGameSetupInterface::kMethodCount; ++i)
        EXPECT_STREQ(CGameSetupInterface::kLuaMethods[i].name, names[i]);
    // The table has one entry more than kMethodCount, with a null name to mark its end.
    EXPECT_EQ(CGameSetupInterface::kLuaMethods[CGameSetupInterface::kMethodCount].name, nullptr);
}

// The lobby's opponents: the car lot's developer cars, each a read-only record the scripts see.
TEST_F(SetupScripts, OpponentsAreListedAsRecordsAndTooFewCarsAreLogged) {
    GameSetup_SetNumberAICars(3);
    // The capture starts before the call, so that the one warning is counted. select('#', ...)
    // counts the returned values: 0 means that nothing came back, not even nil.
    qv_test::LogCapture capture;
    EXPECT_EQ(Eval("select('#', setup:populate_opponents())"), "0") << "no car lot, no developer cars";
    EXPECT_EQ(qv_test::LogCapture::Count("Have more ai players than cars (3 > 0), will be playing with reduced grid"), 1);
    EXPECT_TRUE(frontEnd.GetOpponents().empty());

    CLuaOpponent opponent(u"Rusty", CLuaOpponent::kPlaceholderImage);
    CLuaOpponent::SetGlobal(state, "opponent", &opponent);
    EXPECT_EQ(Eval("opponent:get_name()"), "Rusty");
    EXPECT_EQ(Eval("opponent:get_car_image_path()"), "car_placeholder");
    EXPECT_EQ(Eval("opponent"), "CLuaOpponent");
    EXPECT_NE(Eval("opponent.get_name()").find("did you type '.' instead of ':'"), std::string::npos)
        << Eval("opponent.get_name()");
    // The opponent is a local object, so its global is taken away before it goes out of scope.
    CLuaOpponent::SetGlobal(state, "opponent", nullptr);
}

// The scripts' chosen opponents: each skinned car of the table, in order, becomes an opponent with its car
// and the skin as its paint job; a skin of no car is passed over, and an empty table leaves none.
TEST_F(SetupScripts, TheScriptsSkinnedCarsBecomeTheOpponents) {
    CLuaCarLotManager* lot = setup.GetCarLot();
    ASSERT_NE(lot, nullptr);
    CLuaCarLotCarSkinned red(lot->GetOrCreateCar("RAT"), "red", "");
    CLuaCarLotCarSkinned green(lot->GetOrCreateCar("TANK"), "green", "");
    // This skin has no car. It goes in the middle of the table to show that the loop passes over
    // it and carries on, since stopping there would lose the green tank.
    CLuaCarLotCarSkinned loose;
    CarLot_RegisterScriptClasses(L());
    lua_newtable(L());
    CLuaCarLotCarSkinned* skins[] = {&red, &loose, &green};
    for (int i = 0; i < 3; ++i) {
        CarLot_PushSkin(L(), skins[i]);
        // The pushed skin is on top, so the table is at -2; rawseti pops the skin again. Lua
        // arrays begin at 1, hence i + 1.
        lua_rawseti(L(), -2, i + 1);
    }
    lua_setglobal(L(), "grid");
    ASSERT_EQ(Run("setup:set_opponents(grid)"), "");
    ASSERT_EQ(setup.opponents.size(), 2u);
    EXPECT_EQ(setup.opponents[0].carName, "rat") << "the lot keeps car names in lower case";
    EXPECT_EQ(setup.opponents[0].paintJob, "red");
    EXPECT_EQ(setup.opponents[1].carName, "tank");
    EXPECT_EQ(setup.opponents[1].paintJob, "green");
    ASSERT_EQ(Run("setup:set_opponents({})"), "");
    EXPECT_TRUE(setup.opponents.empty());
    // The table and its script objects are collected now, while the local skins they were pushed
    // from still exist.
    ASSERT_EQ(Run("grid = nil collectgarbage()"), "");
}

TEST_F(SetupScripts, TheModListShowsTheRegistrysOptionalModsAndTogglesThem) {
    CContent content(nullptr);
    application.content = &content;
    ModInfo mod;
    mod.id = "pack";
    mod.title = "Desert pack";
    content.AddOptionalMod(mod);
    EXPECT_EQ(Eval("#setup:get_mod_list()"), "1");
    EXPECT_EQ(Eval("setup:get_mod_list()[1].title .. ',' .. setup:get_mod_list()[1].id"), "Desert pack,pack");
    EXPECT_EQ(Eval("tostring(setup:get_mod_list()[1].enabled)"), "false");
    // get_mod_list is called afresh for each check, so it reflects the mod's current state. The
    // change shows in the next list, not in one fetched earlier.
    EXPECT_EQ(Run("setup:toggle_mod_enabled('pack')"), "");
    EXPECT_EQ(Eval("tostring(setup:get_mod_list()[1].enabled)"), "true");
    // An unknown id raises no script error. Had it matched without regard to case, the mod would
    // have been switched off again.
    EXPECT_EQ(Run("setup:toggle_mod_enabled('PACK')"), "");
    EXPECT_TRUE(content.GetMods()[0]->enabled) << "ids match exactly";
    application.content = nullptr;
}

TEST_F(SetupScripts, EndSetupRequestsTheRaceOrARestart) {
    // A call without an argument counts as true and asks for the race; an explicit false asks for
    // the restart.
    const struct {
        const char* call;
        std::int32_t request;
    } rows[] = {{"setup:end_setup()", 2}, {"setup:end_setup(true)", 2}, {"setup:end_setup(false)", 1}};
    for (const auto& row : rows) {
        // Cleared for each row, as otherwise the request left by the row before could satisfy the
        // check.
        frontEnd.SetAdvanceRequest(0);
        EXPECT_EQ(Run(row.call), "") << row.call;
        EXPECT_EQ(frontEnd.GetAdvanceRequest(), row.request) << row.call;
    }
}

TEST_F(SetupScripts, TheCarsAndTheGameTypesAreListed) {
    setup.carList = {{"RAT", "Vehicles\\Rat", "[Vehicles]\\Rat\\car.cnt"}, {"TANK", "Vehicles\\Tank", "[Vehicles]\\Tank\\car.cnt"}};
    const struct {
        const char* expression;
        const char* result;
    } rows[] = {
        {"setup:get_num_cars()", "2"},
        {"setup:get_car_path(2)", "Vehicles\\Tank"},
        {"setup:get_car_model_path(1)", "[Vehicles]\\Rat\\car.cnt"},
        {"setup:get_car_name(1)", "RAT"},
        {"table.concat({setup:get_cars()}, ',')", "RAT,TANK"},
        {"table.concat({setup:get_graphical_drivers()}, ',')", "DRIVER_BODY,DRIVER_BODY_RIVAL"},
        {"table.concat({setup:get_reverse_camera_mode()}, ',')", "Rotating,Still,UpLifting"},
        {"setup:mp_car_select_enabled()", "true"},
        {"setup:get_num_cosmetic_items() + setup:get_num_upgrades()", "20"},
        {"#setup:get_mod_list()", "0"},
        {"setup:is_modified()", "false"},
        {"setup:mp_peds_enabled()", "false"},
        {"select('#', setup:get_game_type(1))", "0"},  // no rules scripts: the list is empty
        {"select('#', setup:get_next_game_type('race'))", "0"},
    };
    for (const auto& row : rows) EXPECT_EQ(Eval(row.expression), row.result) << row.expression;

    // A car index outside the list is a script error that states the valid range, counted from 1.
    // The game type methods differ: outside their list they return no value at all.
    const std::string outside = Run("setup:get_car_name(3)");
    EXPECT_NE(outside.find("index 3 out of range (1..2)"), std::string::npos) << outside;
    EXPECT_NE(Run("setup:get_car_path(0)").find("index 0 out of range (1..2)"), std::string::npos);

    // The path is escaped twice: four backslashes in C++ are two in the Lua source and one in the
    // string that arrives.
    EXPECT_EQ(Run("setup:set_car('Vehicles\\\\Rat')"), "");
    EXPECT_EQ(setup.currentCarPath, "Vehicles\\Rat");
    EXPECT_EQ(Eval("setup:get_current_car_path()"), "Vehicles\\Rat");
    // The name is the last part of the path, "Rat", and not the list's name for that car, "RAT".
    EXPECT_EQ(Eval("setup:get_current_car_name()"), "Rat");
    // A path without a separator is its own last part and comes back whole.
    setup.currentCarPath = "Rat";
    EXPECT_EQ(Eval("setup:get_current_car_name()"), "Rat");
}

TEST_F(SetupScripts, TheGameTypesWrapRoundTheRulesList) {
    core_test::WriteFile("rules/race.lua", "");
    core_test::WriteFile("rules/derby.lua", "");
    core_test::WriteFile("rules/chase.lol", "");
    // The scan's order is the search's; the methods follow it, whatever it is.
    const std::vector<GameRulesEntry> rules = CGameStateGameSetup::ScanGameRules("rules", "*.l??");
    ASSERT_EQ(rules.size(), 3u);
    // frontEnd was made before these files were written, so their list is put in by hand, through
    // the const reference that is its accessor.
    const_cast<std::vector<GameRulesEntry>&>(frontEnd.GetGameRules()) = rules;
    // The index counts from 1, and 0 and 4 return nothing. The next type after the last entry is
    // the first one, and a name that is not in the list also leads to the first.
    const struct {
        std::string expression;
        std::string result;
    } rows[] = {
        {"setup:get_game_type(1)", rules[0].name},
        {"setup:get_game_type(3)", rules[2].name},
        {"select('#', setup:get_game_type(0))", "0"},
        {"select('#', setup:get_game_type(4))", "0"},
        {"setup:get_next_game_type('" + rules[0].name + "')", rules[1].name},
        {"setup:get_next_game_type('" + rules[2].name + "')", rules[0].name},
        {"setup:get_next_game_type('unknown')", rules[0].name},
    };
    for (const auto& row : rows) EXPECT_EQ(Eval(row.expression), row.result) << row.expression;
}

TEST_F(SetupScripts, CallsAreCheckedForTheObjectAndTheirArgumentCount) {
    // Called with a dot, the method gets no object as its first argument. The error names the
    // method and the class so that the script's author can find the call.
    const std::string dot = Run("setup.get_cars()");
    EXPECT_NE(dot.find("Attempt to call null object (did you type '.' instead of ':') method get_cars in class GameSetup?"),
              std::string::npos)
        << dot;
    // The sevens make any write visible: untouched, the three values would add up to 21.
    setup.maxAiTriad[0] = setup.maxAiTriad[1] = setup.maxAiTriad[2] = 7;
    const std::string one = Run("setup:set_max_ai_triad(4)");
    EXPECT_NE(one.find("call parameter mismatch - too many or too few a parameter count declared, method "
                       "set_max_ai_triad in class GameSetup"),
              std::string::npos)
        << one;
    // The wrong argument count is reported after the defaults have been stored, so a failed call
    // still changes the limits.
    EXPECT_EQ(setup.maxAiTriad[0] + setup.maxAiTriad[1] + setup.maxAiTriad[2], 3) << "1, 1, 1 stored first";
    EXPECT_EQ(Run("setup:set_max_ai_triad(2, 3, 4)"), "");
    // Packed into one number, 2 * 100 + 3 * 10 + 4 = 234, so that exchanged values would be
    // noticed as well.
    EXPECT_EQ(setup.maxAiTriad[0] * 100 + setup.maxAiTriad[1] * 10 + setup.maxAiTriad[2], 234);
    // These three methods accept a call without arguments and do nothing that fails. Too many
    // arguments, or a string where a table is wanted, give the mismatch error below.
    EXPECT_EQ(Run("setup:toggle_mod_enabled() setup:set_network_enabled() setup:set_stealworthy_cars()"), "");
    EXPECT_NE(Run("setup:set_network_enabled(true, false)").find("call parameter mismatch"), std::string::npos);
    EXPECT_NE(Run("setup:set_stealworthy_cars('RAT')").find("call parameter mismatch"), std::string::npos);
}

TEST_F(SetupScripts, StealworthyCarsAreReplaced) {
    // The old entry shows that the call replaces the set instead of adding to it; the new names
    // are stored in lower case.
    setup.SetStealworthyCars({"old"});
    EXPECT_EQ(Run("setup:set_stealworthy_cars({'Rat', 'TANK'})"), "");
    EXPECT_EQ(setup.stealworthyCars, (std::set<std::string>{"rat", "tank"}));
}

TEST_F(SetupScripts, TheDeveloperOptionsGoToTheProfileAndBack) {
    using namespace SettingKeys;
    // Nothing stored yet: the defaults come back.
    EXPECT_EQ(Run("setup:restore_dev_options()"), "");
    EXPECT_EQ(GameSetup_ReadText(environment()), "Rustport_city");
    EXPECT_EQ(GameSetup_ReadText(level()), "outskirts");
    EXPECT_EQ(GameSetup_ReadText(race()), "race01");
    EXPECT_EQ(GameSetup_ReadS32(number_player_cars()), 1);
    EXPECT_EQ(GameSetup_ReadS32(number_ai_cars()), 5);
    EXPECT_TRUE(GameSetup_ReadBool(peds()) && GameSetup_ReadBool(cops()));
    EXPECT_EQ(GameSetup_ReadText(game_type()), "dev_race_multiplayer");

    GameSetup_WriteText(level(), "docks");
    GameSetup_WriteS32(number_ai_cars(), 3);
    GameSetup_WriteBool(cops(), false);
    EXPECT_EQ(Run("setup:store_dev_options()"), "");
    // The false asks for no new section, so a result that is not null shows that store_dev_options
    // made it. It lies in the options part of the profile, not in the save slot.
    QV::CDataObject* developer = PlayerProfile_GetSection(options, "developer", false);
    ASSERT_NE(developer, nullptr);
    EXPECT_EQ(ProfileSetting_GetText(*developer, "level"), "docks");
    EXPECT_EQ(ProfileSetting_GetInt(*developer, "num_ai"), 3);
    EXPECT_FALSE(ProfileSetting_GetBool(*developer, "cops_enabled"));

    // The count was stored as an integer and is now a float; restoring cuts 6.75 down to 6 and
    // does not round it to 7.
    ProfileSetting_SetFloat(*developer, "num_ai", 6.75f);  // another kind converts
    // Changed after storing, so that "docks" can only come back from the profile.
    GameSetup_WriteText(level(), "elsewhere");
    EXPECT_EQ(Run("setup:restore_dev_options()"), "");
    EXPECT_EQ(GameSetup_ReadText(level()), "docks");
    EXPECT_EQ(GameSetup_ReadS32(number_ai_cars()), 6);
    EXPECT_FALSE(GameSetup_ReadBool(cops()));
}

TEST_F(SetupScripts, TheTutorialProgressIsReadAndCheated) {
    // Without the tutorial's module the call fails as a script error and nothing is written.
    EXPECT_NE(Run("setup:cheat_tutorial()"), "");
    EXPECT_EQ(options.FindChild("next_sequence_lesson"), nullptr);
    // A module placed in package.loaded is found without any script file. Returning 5 instead of a
    // table must end in a script error, not in a wrong answer.
    ASSERT_EQ(Run("package.loaded.interactive_tutorial = { get_initialising_data = function() return 5 end }"), "");
    EXPECT_NE(Run("setup:interactive_tutorial_done()").find("gave no table"), std::string::npos);
    ASSERT_EQ(Run("package.loaded.interactive_tutorial = { get_initialising_data = function() "
                  "return { number_of_sequence_lessons = 4, number_of_concurrency_lessons = 2 } end }"),
              "");
    // With four lessons the valid next lessons are 0 to 3, so 3 is still open and 4 is done. Any
    // value outside that range, -1 included, counts as done.
    const struct {
        std::int32_t next;
        const char* done;
    } rows[] = {{0, "false"}, {3, "false"}, {4, "true"}, {9, "true"}, {-1, "true"}};
    for (const auto& row : rows) {
        ProfileSetting_SetInt(options, "next_sequence_lesson", row.next);
        EXPECT_EQ(Eval("setup:interactive_tutorial_done()"), row.done) << row.next;
    }
    ProfileSetting_SetInt(options, "next_sequence_lesson", 1);
    EXPECT_EQ(Run("setup:cheat_tutorial() setup:cheat_tutorial()"), "");
    // The next lesson is set to the number of lessons, not increased, so a second cheat leaves it
    // at 4. The list of learnt concurrency lessons, in contrast, grows with each call.
    EXPECT_EQ(ProfileSetting_GetInt(options, "next_sequence_lesson"), 4);
    QV::CDataObject* learnt = options.FindChild("concurrency_lessons_learnt");
    ASSERT_NE(learnt, nullptr);
    std::vector<int> lessons;
    // Children are counted from 1, and a null result ends the list.
    for (std::uint32_t i = 1; learnt->GetChildByIndex(i); ++i) lessons.push_back(learnt->GetChildByIndex(i)->GetInt());
    EXPECT_EQ(lessons, (std::vector<int>{1, 2, 1, 2})) << "each cheat appends the lessons again";
    EXPECT_EQ(Eval("setup:interactive_tutorial_done()"), "true");
}

// The player shows and hides the build number with its action once the game load enabled the display
// (here F10 in the keyboard mapping the input initialisation loads).
TEST_F(FrontEnd, TheVersionActionTogglesTheBuildNumberOnceEnabled) {
    constexpr int kQvKeyF10 = 68;
    // The mapping has to be on disk before the input is initialised, because it is read then and
    // gives the action its key.
    core_test::WriteFile("Data_Misc/default_controls/Controls_PC_Keyboard_Default.txt", "[VERSION_DISPLAY]\nPC_F10\n");
    // Input devices are state of the whole process, so the test runs in a child process and leaves
    // none of it behind.
    QV_RUN_IN_CHILD({
        qv_Input_SetProcessWhileInactive(true);
        qv_Input_Init();
        CInput input;
        QV_CHILD_CHECK(input.InitialiseInput() == 0);
        VersionDisplay display;
        display.actionIndex = input.GetActionIndex("VERSION_DISPLAY");
        application.versionDisplay = &display;
        CGameStateGameSetup state(true, &input);
        qv_Input_GetKeyboardRecord()->keyRecords[kQvKeyF10].keyFlags |= kQvKeyDown;
        state.Update();
        QV_CHILD_CHECK(!display.shown) << "a display the game load has not enabled stays hidden";
        display.enabled = true;
        for (const bool shown : {true, false}) {
            // The key is still down from the previous press. One update with it released is needed
            // before the next can count as a new press.
            qv_Input_GetKeyboardRecord()->keyRecords[kQvKeyF10].keyFlags &= ~kQvKeyDown;
            state.Update();
            qv_Input_GetKeyboardRecord()->keyRecords[kQvKeyF10].keyFlags |= kQvKeyDown;
            state.Update();
            QV_CHILD_CHECK(display.shown == shown) << "each press flips it";
            state.Update();
            QV_CHILD_CHECK(display.shown == shown) << "holding the key flips it once";
        }
        qv_Input_Shutdown();
    });
}

TEST(FrontEndLua, TheStatePublishesSetupAndWithdrawsItWhenItEnds) {
    // Declared outside the block so that it outlives the state, and the global can be looked at
    // again after the state's destructor has run.
    QV::CLua lua;
    {
        CGameStateGameSetup state(true, nullptr, &lua);
        QV::CLuaState stack(lua);
        lua_getglobal(stack.getState(), "setup");
        EXPECT_TRUE(lua_istable(stack.getState(), -1));
        lua_pop(stack.getState(), 1);
    }
    QV::CLuaState stack(lua);
    lua_getglobal(stack.getState(), "setup");
    // Withdrawing leaves nil, so a script that runs later finds no "setup" instead of an object
    // that is gone.
    EXPECT_TRUE(lua_isnil(stack.getState(), -1));
    lua_pop(stack.getState(), 1);
}

class FrontEndRules : public qv_luacontext::ContextTest {};

TEST_F(FrontEndRules, EveryRulesModuleIsLoadedAndItsDeclarationOnlyMarksItsTable) {
    // The scripts have to exist before the state is made, since its constructor loads them. Each
    // module calls game_rules_definition at load time, which package.seeall lets it find among the
    // globals.
    Script("game_rules\\classic.lua",
           "module('game_rules.classic', package.seeall)\ngame_rules_definition(_M)\ndeclared = true\n");
    Script("game_rules\\fox.lua", "module('game_rules.fox', package.seeall)\ngame_rules_definition(_M)\n");
    CGameStateGameSetup state(true, nullptr, &lua);
    QV::CLuaState stack(lua);
    lua_State* L = stack.getState();
    for (const char* module : {"game_rules.classic", "game_rules.fox"}) {
        // Looks in package.loaded instead of calling require, which would load the module itself
        // and hide that the state had not.
        ASSERT_EQ(luaL_loadstring(L, (std::string("return package.loaded['") + module + "']").c_str()), 0);
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
        ASSERT_TRUE(lua_istable(L, -1)) << module << " " << Printed();
        lua_getfield(L, -1, "frontend");
        EXPECT_TRUE(lua_toboolean(L, -1)) << module;
        // The frontend value now lies on top of the module table, so the table has moved from -1
        // to -2.
        lua_getfield(L, -2, "events");
        EXPECT_TRUE(lua_isnil(L, -1)) << "the race's tables are not added in the front end";
        // Drops the module table and both fields, so that the relative indices are right again for
        // the next module.
        lua_settop(L, 0);
    }
}

}  // namespace
