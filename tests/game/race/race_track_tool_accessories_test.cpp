// The track tool's accessory edits through the race's "track" object: entries of the level set-up found by
// name, made again, reloaded with every entry of their type, rebuilt all at once and removed. Marker types
// load without files of their own; dynamics start-up happens once per process, so the case runs in a child.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/ILevelSetup.h"
#include "game/levels/accessories/TrackAccessorySet.h"
#include "game/levels/lua/CLuaAccessory.h"
#include "game/race/debug/CGameTrackImp.h"
#include "game/race/debug/RaceScriptObjects.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

class ListsOnlySetup : public ILevelSetup {
public:
    void LoadLevel(CGameTrack&, const LevelSetupRequest&, bool) override {}
    void UnloadLevel() override {}
    std::vector<AccessorySetupEntry>* GetSetupList(int selector) override {
        return selector == kAccessoryList || selector == kPowerupList ? &lists[selector] : nullptr;
    }
    std::vector<AccessorySetupEntry> lists[2];
};
ListsOnlySetup* g_setup = nullptr;

std::unique_ptr<ILevelSetup> MakeSetup(AccessoryPlacementMap&) {
    auto setup = std::make_unique<ListsOnlySetup>();
    g_setup = setup.get();
    return setup;
}

AccessorySetupEntry Entry(CGameTrack& track, const std::string& key, const std::string& type) {
    auto placement = std::make_shared<CAccessoryPlacement>();
    placement->Name = key;
    placement->TypeName = type;
    placement->Active = true;
    track.GetPlacements()[key] = placement;
    return {placement, key};
}

// Runs the chunk in the script host; its one result as text (tostring), or "error: <message>".
std::string RunTool(const std::string& chunk) {
    qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
    auto* lua = static_cast<QV::CLua*>(host->GetScriptState());
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    lua_State* L = lua->GetLuaState();
    const int base = lua_gettop(L);
    std::string result;
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        result = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    } else {
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, -2);
        lua_call(L, 1, 1);
        result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    }
    lua_settop(L, base);
    return result;
}

void RegisterAccessoryClasses() {
    qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
    auto* lua = static_cast<QV::CLua*>(host->GetScriptState());
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    LuaAccessory_Register(lua->GetLuaState());
    LuaAccessoryCollection::LuaRegister(lua->GetLuaState());
}

// The services a track's accessories need, started in the child process's own folder.
void StartTrackToolServices(const qv_test::TempFolder& dir) {
    QV_CHILD_CHECK(chdir(dir.Path().c_str()) == 0);
    qv_File_Init();
    qv_Lua_InstallActiveDataHooks();
    qv_Service_CreateActiveData();
    QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
    QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);
    LevelSetup_SetMaker(MakeSetup);
    RegisterAccessoryClasses();
}

TEST(TrackToolAccessories, EntriesAreResetReloadedWithTheirTypeRebuiltAndRemoved) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        StartTrackToolServices(dir);
        {
            CGameTrack track;
            track.CreateLevelSetup();
            QV_CHILD_CHECK(g_setup != nullptr);
            const AccessorySetupEntry g1 = Entry(track, "g1", "_gate");
            const AccessorySetupEntry g2 = Entry(track, "g2", "_gate");
            const AccessorySetupEntry s1 = Entry(track, "s1", "_sign");
            for (const auto& entry : {g1, g2, s1}) EXPECT_NE(track.IsTypeLoaded(*entry.placement), nullptr);
            g_setup->lists[0] = {g1, g2, s1};
            track.PlaceAccessories();
            CGameTrackImp tool;
            tool.SetTrack(&track);
            Race_PublishScriptObject("track", &tool);
            TrackAccessorySet* set = track.GetAccessorySet();
            QV_CHILD_CHECK(set != nullptr);

            // The set-up's lookups: by position, by key; nothing outside the lists.
            EXPECT_EQ(g_setup->GetSetupEntry(2, 0)->name, "s1");
            EXPECT_EQ(g_setup->GetSetupEntry(3, 0), nullptr);
            EXPECT_EQ(g_setup->GetSetupEntry(-1, 0), nullptr);
            EXPECT_EQ(g_setup->FindSetupEntry("g2", 0)->name, "g2");
            EXPECT_EQ(g_setup->FindSetupEntry("g2", 1), nullptr);
            EXPECT_EQ(g_setup->FindSetupEntry("g2", 4), nullptr);

            // Reset: only the named instance is made again (at its record's placement, which moved without
            // the live accessory); a name the set-up lacks is skipped.
            s1.placement->Placement.m[3][0] = 5.0f;
            g1.placement->Placement.m[3][0] = 5.0f;
            EXPECT_EQ(set->FindByName("s1")->localMatrix.m[3][0], 0.0f);
            int loads = track.GetAccessoryTypes().GetLoadCount();
            EXPECT_EQ(RunTool("local r = track:resetAccessories(0, 's1', 'nobody') return r.s1.name .. ',' .. tostring(r.nobody)"),
                      "s1,nil");
            ASSERT_NE(set->FindByName("s1"), nullptr);
            EXPECT_EQ(set->FindByName("s1")->localMatrix.m[3][0], 5.0f) << "made again";
            EXPECT_EQ(set->FindByName("g1")->localMatrix.m[3][0], 0.0f) << "the others stay";
            EXPECT_EQ(track.GetAccessoryTypes().GetLoadCount(), loads) << "a reset loads no type";
            EXPECT_EQ(RunTool("return next(track:resetAccessories(1, 's1'))"), "nil") << "not in the powerup set-up";

            // Reload of a named entry: its type once, every entry of that type made again and returned.
            EXPECT_EQ(RunTool("local r = track:reloadAccessories(0, 'g1', 'g2') local n = 0 for _ in pairs(r) do n = n + 1 end "
                          "return n .. ',' .. r.g1.type .. ',' .. r.g2.name .. ',' .. tostring(r.s1)"),
                      "2,_gate,g2,nil");
            EXPECT_EQ(track.GetAccessoryTypes().GetLoadCount(), loads + 1) << "g2 came with g1's type";
            ASSERT_NE(set->FindByName("g1"), nullptr);
            EXPECT_EQ(set->FindByName("g1")->localMatrix.m[3][0], 5.0f) << "made again";
            EXPECT_NE(set->FindByName("g2"), nullptr);

            // Without a named entry every accessory is rebuilt and the set-up comes back (nil for no set-up).
            loads = track.GetAccessoryTypes().GetLoadCount();
            EXPECT_EQ(RunTool("local c = track:reloadAccessories(0, 'nobody') return c.s1.name"), "s1");
            EXPECT_EQ(track.GetAccessoryTypes().GetLoadCount(), loads + 2) << "both types again";
            set = track.GetAccessorySet();
            EXPECT_EQ(RunTool("return tostring(track:reloadAccessories(7))"), "nil");

            // Remove: the instance goes and so does the entry; a second removal finds nothing.
            set = track.GetAccessorySet();
            EXPECT_EQ(RunTool("return select('#', track:removeAccessories(0, 'g2', 'nobody'))"), "0");
            EXPECT_EQ(set->FindByName("g2"), nullptr);
            EXPECT_NE(set->FindByName("g1"), nullptr);
            ASSERT_EQ(g_setup->lists[0].size(), 2u);
            EXPECT_EQ(g_setup->FindSetupEntry("g2", 0), nullptr);
            EXPECT_EQ(RunTool("return select('#', track:removeAccessories(0, 'g2'))"), "0");
            EXPECT_EQ(g_setup->lists[0].size(), 2u);
            EXPECT_EQ(RunTool("return select('#', track:focusAccessory(0, 'g1'))"), "0");

            Race_PublishScriptObject("track", static_cast<CGameTrackImp*>(nullptr));
            track.ClearRaceObjects();
        }
        LevelSetup_SetMaker(nullptr);
        qv_DynPool_DestroyRoot();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        qv_Service_DeleteActiveData();
        qv_ActiveData_SetScriptHooks(nullptr);
    });
}

// The collection as a global of the script host (it stays the caller's).
void PublishCollection(const char* name, LuaAccessoryCollection* collection) {
    qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
    QV::CStack stack(*static_cast<QV::CLua*>(host->GetScriptState()));
    QV::qv_Lua_PushCollection(stack, collection);
    lua_setglobal(stack.getState(), name);
}

// A table assigned to a handle goes through the handle's fields, and the live accessory of the handle's
// name follows them once the record is whole: tinted, moved (made again) and kept even when the table
// gives its transform before its type, which the record has just lost.
TEST(TrackToolAccessories, ATableAssignedToAHandleMovesAndTintsItsLiveAccessory) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        StartTrackToolServices(dir);
        {
            CGameTrack track;
            track.CreateLevelSetup();
            QV_CHILD_CHECK(g_setup != nullptr);
            const AccessorySetupEntry s1 = Entry(track, "s1", "_sign");
            const AccessorySetupEntry g1 = Entry(track, "g1", "_gate");
            for (const auto& entry : {s1, g1}) EXPECT_NE(track.IsTypeLoaded(*entry.placement), nullptr);
            g_setup->lists[0] = {s1, g1};
            track.PlaceAccessories();
            CGameTrack::SetCurrent(&track);  // where a handle finds the live accessory of its name
            TrackAccessorySet* set = track.GetAccessorySet();
            QV_CHILD_CHECK(set != nullptr);
            LuaAccessoryCollection handles;
            handles.Append(CLuaAccessory{s1.placement, "s1"});
            handles.SetName("s1", 0);
            handles.Append(CLuaAccessory{g1.placement, "g1"});
            handles.SetName("g1", 1);
            PublishCollection("acc", &handles);

            // Padding keys (no field of a record) until the table's traversal meets the transform first.
            EXPECT_EQ(RunTool("for i = 1, 64 do\n"
                              "  local t = { type = '_sign', colour = { 0, 0, 255 },\n"
                              "              transform = { {1,0,0}, {0,1,0}, {0,0,1}, {3,0,4} } }\n"
                              "  t['pad' .. i] = true\n"
                              "  for k in pairs(t) do\n"
                              "    if k == 'type' then break end\n"
                              "    if k == 'transform' then acc.s1 = t return 'transform first' end\n"
                              "  end\n"
                              "end\n"
                              "return 'never'"),
                      "transform first");
            QV::Lump* sign = set->FindByName("s1");
            ASSERT_NE(sign, nullptr) << "made again with its type";
            EXPECT_EQ(sign->localMatrix.m[3][0], 3.0f);
            EXPECT_EQ(sign->localMatrix.m[3][2], 4.0f);
            EXPECT_EQ(s1.placement->TypeName, "_sign");
            EXPECT_EQ(s1.placement->Colour, 0xFF0000FFu);
            EXPECT_FLOAT_EQ(sign->GetColour()->b, 1.0f) << "tinted";
            EXPECT_FLOAT_EQ(sign->GetColour()->r, 0.0f);

            // Fields without a live effect change only the record; the other accessory stays put.
            QV::Lump* gate = set->FindByName("g1");
            ASSERT_NE(gate, nullptr);
            EXPECT_EQ(RunTool("acc.g1 = { type = '_gate', layer = 'Race2' } return acc.g1.layer"), "Race2");
            EXPECT_EQ(set->FindByName("g1"), gate) << "not made again";
            EXPECT_FLOAT_EQ(gate->GetColour()->g, 1.0f) << "a colour it was not given leaves its tint";

            PublishCollection("acc", static_cast<LuaAccessoryCollection*>(nullptr));
            CGameTrack::SetCurrent(nullptr);
            track.ClearRaceObjects();
        }
        LevelSetup_SetMaker(nullptr);
        qv_DynPool_DestroyRoot();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        qv_Service_DeleteActiveData();
        qv_ActiveData_SetScriptHooks(nullptr);
    });
}

// A level's set-up hands its scripts the game audio as "audio" (its ".audio" module declares through it).
TEST(TrackToolAccessories, TheLevelsScriptsReachTheGameAudio) {
    QV_RUN_IN_CHILD({
        qv_Lua_InstallActiveDataHooks();
        qv_Service_CreateActiveData();
        LevelSetup_SetMaker(MakeSetup);
        {
            CGameTrack track;
            track.CreateLevelSetup();
            QV_CHILD_CHECK(RunTool("return type(audio)") == "nil") << "no game audio: nothing published";
            qvGameAudioSetup audio(nullptr);
            track.CreateLevelSetup();
            QV_CHILD_CHECK(RunTool("return type(audio)") == "table") << RunTool("return type(audio)");
            QV_CHILD_CHECK(RunTool("return type(audio.play_event)") == "function");
        }
        LevelSetup_SetMaker(nullptr);
        qv_Service_DeleteActiveData();
        qv_ActiveData_SetScriptHooks(nullptr);
    });
}

}  // namespace
