// The race's intro cameras (the scripted moves of the level's intro camera module) and the block of the
// session log that says what a race session is made of.
#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/grip/IntroCameras.h"
#include "game/cameras/mounts/ICameraMount.h"
#include "game/core/targets/ICameraTarget.h"
#include "game/core/IGameApplication.h"
#include "game/core/content/CContent.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/core/settings/GameSetupData.h"
#include "game/levels/CGameTrack.h"
#include "game/race/CGameRace.h"
#include "game/race/RaceAudio.h"
#include "game/race/RaceSessionLog.h"
#include "platform/win32/qvWin_SystemInfo.h"

namespace {

std::string IntroLower(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char holding a non-ASCII byte can give.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IntroSameName(const std::string& a, const std::string& b) { return IntroLower(a) == IntroLower(b); }

std::string Narrow(const std::u16string& text) {
    std::string narrow;
    qv_WideToString(narrow, text.c_str());
    return narrow;
}

GameSetupData* SetupOfApplication() {
    IGameApplication* application = IGameApplication::GetInstance();
    return application ? application->GetGameSetup() : nullptr;
}

// The swing round the car: half a turn in 3 s, from the far side of the car back to where the chase camera
// stands, eased to start fast and settle.
constexpr float kQvSwingSeconds = 3.0f;
// Tied to the start offset worked out in SetupRotatingIntroCameras: that offset is the chase
// camera's turned by half a turn, so another value here would no longer end the swing where the
// chase camera stands.
constexpr float kQvSwingTurns = 0.5f;
constexpr qvV2 kQvSwingEasing[] = {{0.0f, 0.0f}, {0.0312182f, 0.796116f}, {0.694546f, 1.0f}, {1.0f, 0.990291f}};
// The level's solid geometry, as the swing's clearance ray sees it.
constexpr QV::LumpRayFilter kQvSwingRayFilter = {QV::kRayFilter_Owner | QV::kRayFilter_Material | QV::kRayFilter_Shape, 0, 0,
                                                 0x040000F0u, 16u, 0, 0};

// Rows 0 to 2 of a world matrix are used below as the object's axes and row 3 as its position.
qvV3 MatrixRow(const qvM34& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// Without an application or its content the answer is true, so ResetIntroCameras then keeps the
// moves already loaded.
bool RunsFromArchives() {
    IGameApplication* application = IGameApplication::GetInstance();
    const CContent* content = application ? application->GetContent() : nullptr;
    return content ? content->GetUseArchives() : true;
}

}  // namespace

// Finds the level's camera table, picks the entries for this race and adds one move per entry to
// every local player's grip. It only adds: whoever calls it a second time has to clear the grips
// first, as ResetIntroCameras does.
void CGameRace::LoadIntroCamScript() {
    if (IsNetworked() || IsMinimal() || !m_track) return;
    // The whole module name is lowered, so a level called "Harbor" is looked up as
    // "levels.harbor.introcamscript".
    const std::string module = IntroLower("levels." + m_track->GetLevelName() + ".introcamscript");
    const std::string& race = m_track->GetRaceName();
    // A state of its own: the module's globals go with it.
    QV::CLua lua;
    lua_State* L = lua.GetLuaState();
    QV::CDataObject root;
    {
        // The lock covers only the work on the Lua stack. The entries are read from root after it
        // is released, and root, declared after lua, is destroyed before it.
        std::lock_guard<QV::CLuaLock> lock(*lua.GetLuaLock());
        lua.requireOptional(module.c_str());
        qv_LuaGetGlobalPath(L, module.c_str());
        if (lua_istable(L, -1)) root.FromLuaTop(L);
        // Popped whether or not the value was a table, which keeps the stack balanced.
        lua_pop(L, 1);
    }
    QV::CDataObject* cameras = root.FindChild("cameras");
    if (!cameras) return;
    for (const auto& entry : cameras->GetListedChildren()) {
        if (!entry) continue;
        const QV::CDataObject* name = entry->FindChild("race");
        // An entry without a text "race" is skipped, and case does not matter in the match. The
        // loop does not stop at a match, so several entries for one race are all added, in list
        // order.
        if (!name || name->GetType() != QV::CDataObject::kString || !IntroSameName(name->GetString(), race)) continue;
        // Zeroed afresh for each entry, so no position carries over from the entry before.
        qvV3 startPosition{}, endPosition{}, startLookAt{}, endLookAt{};
        entry->GetVector3("start_pos", &startPosition);
        entry->GetVector3("end_pos", &endPosition);
        entry->GetVector3("start_look_at", &startLookAt);
        entry->GetVector3("end_look_at", &endLookAt);
        const QV::CDataObject* time = entry->FindChild("time");
        // An entry without "time" gets a move of zero seconds.
        const float seconds = time ? static_cast<float>(time->GetDouble()) : 0.0f;
        for (std::int32_t i = 0; i < m_localPlayerCount; ++i) {
            CGameCameraGrip* grip = GetCameraGrip(i);
            if (!grip) continue;
            // The move's end switches the soundtrack to the race playlist.
            grip->AddIntroCamera(std::make_unique<CIntroCamSimple>(startPosition, endPosition, startLookAt, endLookAt,
                                                                   seconds, [] {
                                                                       // The audio is looked up when the callback runs, and
                                                                       // nothing is captured, so the camera holds no
                                                                       // pointer that could go stale.
                                                                       if (IRaceAudio* audio = Race_GetAudio())
                                                                           audio->SelectRaceMusic();
                                                                   }));
        }
    }
}

// With archives in use only the block flag is cleared. With loose files the order is clear, load,
// reset, so that the reset also reaches the moves just read.
void CGameRace::ResetIntroCameras() {
    m_introCameraBlock = false;
    // Loose files may have changed since the last run: the moves are read again. The old scripted moves go
    // first, so a second set-up does not play every move twice.
    if (RunsFromArchives()) return;
    for (std::int32_t i = 0; i < m_localPlayerCount; ++i) {
        if (CGameCameraGrip* grip = GetCameraGrip(i)) grip->ClearIntroCameras();
    }
    LoadIntroCamScript();
    for (std::int32_t i = 0; i < m_localPlayerCount; ++i) {
        if (CGameCameraGrip* grip = GetCameraGrip(i)) grip->ResetIntroCameras();
    }
}

// Builds one swing per local player from that player's own target and chase camera. The block flag
// is set first, even if no grip turns out to have both.
void CGameRace::SetupRotatingIntroCameras() {
    m_introCameraBlock = true;
    for (std::int32_t i = 0; i < m_localPlayerCount; ++i) {
        CGameCameraGrip* grip = GetCameraGrip(i);
        ICameraTarget* target = grip ? grip->GetTarget() : nullptr;
        ICameraMount* mount = grip ? grip->GetCurrentMount() : nullptr;
        if (!target || !mount) continue;
        // The chase camera where it stands this frame.
        mount->SetTarget(target);
        mount->Update();
        QV::Lump* lump = mount->GetCameraLump();
        if (!lump) continue;
        // The camera's position is read from this matrix further down, so it has to reflect the
        // mount's update above.
        lump->UpdateWorldMatrix();
        qvM34 world{};
        target->GetMatrix(&world);
        qvV3 pivot{};
        target->GetLookPivot(&pivot);
        const qvV3 origin = MatrixRow(world, 3), x = MatrixRow(world, 0), y = MatrixRow(world, 1), z = MatrixRow(world, 2);
        // The pivot is given along the target's own axes and is carried into the world here. With
        // origin (10, 0, 5), x axis (0, 0, -1), y axis (0, 1, 0), z axis (1, 0, 0) and pivot (0,
        // 1, 2), the focus is (12, 1, 5).
        const qvV3 focus = {origin.x + pivot.x * x.x + pivot.y * y.x + pivot.z * z.x,
                            origin.y + pivot.x * x.y + pivot.y * y.y + pivot.z * z.y,
                            origin.z + pivot.x * x.z + pivot.y * y.z + pivot.z * z.z};
        const qvV3 camera = MatrixRow(lump->worldMatrix, 3);
        const qvV3 r = {camera.x - focus.x, camera.y - focus.y, camera.z - focus.z};
        // The swing starts on the far side of the car and ends at the chase camera. Its quarter-way point lies
        // on one side or the other: the side the level leaves clear.
        const qvV3 start = {-r.x, r.y, -r.z};
        const qvV3 quarter = {r.z, r.y, -r.x};
        QV::Lump* root = m_track ? m_track->GetTrackRoot() : nullptr;
        QV::LumpRayHit hit{};
        float distance = 0.0f;
        const QV::LumpRay ray{focus, quarter, 0};
        // Without a track root the ray is not cast and the side counts as clear.
        const bool clear = !root || !QV::Lump::RayIntersectDetailed(root, ray, &kQvSwingRayFilter, &hit, &distance);
        // The empty function means the swing's end triggers nothing, unlike the scripted moves,
        // which switch the music.
        grip->AddIntroCamera(std::make_unique<CIntroCamRotate>(start, focus, kQvSwingSeconds, qvV3{0.0f, 1.0f, 0.0f},
                                                               kQvSwingTurns, clear, static_cast<int>(std::size(kQvSwingEasing)),
                                                               kQvSwingEasing, 0.0f, std::function<void()>()));
    }
}

// Builds the text without logging it. Missing track or set-up leaves fields blank rather than
// stopping the report.
std::string CGameRace::BuildRaceSessionInfo() const {
    GameSetupData* setup = SetupOfApplication();
    const std::string level = m_track ? m_track->GetLevelName() : std::string();
    const std::string race = m_track ? m_track->GetRaceName() : std::string();
    std::string text = std::string("Setting up race session (minimal: ") + (IsMinimal() ? "true" : "false") + ")\n";
    text += " level:          " + level + "\n";
    text += " race:           " + race + "\n\n";
    text += "Game rules: " + (setup ? setup->gameType : std::string()) + "\n";
    if (setup) {
        for (const auto& [key, value] : setup->ListRulesParameters()) text += " " + key + " : " + value + "\n";
    }
    text += "\n";
    // A minimal race reports neither players nor cops.
    if (IsMinimal()) return text;
    INetworkGameLink* link = NetworkGameLink_Get();
    // Both are needed: a network session without a link is listed from the set-up's participants,
    // under the local heading.
    if (IsInNetworkSession() && link) {
        const std::vector<NetworkRacePlayer> players = link->GetRacePlayers();
        text += "Network game " + std::to_string(players.size()) + " players \n";
        for (std::size_t n = 0; n < players.size(); ++n) {
            const NetworkRacePlayer& player = players[n];
            // Network players are numbered from 1, while the local list below prints the slot
            // index from 0.
            text += " " + std::to_string(n + 1) + ")  name: " + player.name;
            text += player.local ? "  type: local (" + qvWin_GetComputerName() + ") " : std::string("  type: remote ");
            if (player.vehicle.empty()) {
                text += "no vehicle info! ";
            } else {
                text += " car:" + player.vehicle + "  paint job: " + player.paintJob + "  driver: " + player.driver;
            }
            text += "\n";
        }
    } else {
        text += "Local game\n";
        if (setup) {
            for (std::size_t n = 0; n < setup->participants.size(); ++n) {
                const GameSetupSlot& slot = setup->participants[n];
                // Free slots are skipped but keep their index: with slots 0 and 2 taken, the list
                // shows 0) and 2).
                if (slot.type == kQvSlotFree) continue;
                const char* type = slot.type == kQvSlotHuman ? "local human" : slot.type == kQvSlotComputer ? "AI" : "";
                text += " " + std::to_string(n) + ")   name: " + Narrow(slot.name) + "   car:" + slot.car + "  paint job: " +
                        slot.paintJob + "  type: " + type + "  driver: " + slot.driver + "\n";
            }
        }
        text += "\n";
    }
    const CZorvProperty* cops = setup ? setup->FindRulesParameter("cops_enabled", false) : nullptr;
    // Cops count as enabled only when both the rules parameter and the race option say so. A
    // non-null cops implies a non-null setup, so the last test needs no check of its own.
    const bool copsEnabled = cops && cops->getBool() && setup->raceOptions.cops;
    text += std::string(" cops enabled: ") + (copsEnabled ? "true" : "false") + "\n";
    return text;
}

void CGameRace::LogRaceSessionInfo() { RaceSessionLog(BuildRaceSessionInfo().c_str(), false); }
