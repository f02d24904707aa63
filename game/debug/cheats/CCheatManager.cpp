/*
 * Runs a race's cheat and debug commands, each a name tied to a handler and, once configured, a
 * keyboard shortcut. The manager's constructor fills its groups from a built-in table, then lets a
 * Lua configuration module bind shortcuts or add powerup gifts. Update reads the held modifiers,
 * polls the groups in order and runs at most one command per call, while RunCheat runs one by name
 * for scripts. Handlers get just the command name, so several names can share one; they look up
 * the current race, player or renderer on each call and do nothing when it is absent. The switches
 * at file scope outlive a single manager, and PostUpdate prints the reports that are switched on.
 */
#include "game/debug/cheats/CCheatManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <lua.hpp>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/debugging/qv_DebugDiagnostics.h"
#include "engine/graphics/device/qv_DisplayEnumeration.h"
#include "engine/graphics/render/occlusion/qv_OcclusionSettings.h"
#include "engine/graphics/render/occlusion/qv_OcclusionState.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/input/qv_KeyNames.h"
#include "engine/navigation/qv_NavDisplay.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_Format.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/time/qv_TimeFrameStats.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/ai/navigation/CLevelNavMap.h"
#include "game/cameras/ICamera.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/grip/CameraTypes.h"
#include "game/core/CDeferredMessageQueue.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/hud/IInGameHud.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/core/powerups/IPowerupServices.h"
#include "game/core/rules/RulesPropertyKeys.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/graphics/CGraphics.h"
#include "game/levels/CGameTrack.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/players/PlayerCredits.h"
#include "game/peds/ped/PedCoarseCulling.h"
#include "game/profile/CGameStats.h"
#include "game/race/CGameRace.h"
#include "game/race/debug/CRaceDebugPages.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"
#include "game/vehicles/vehicle/network/VehicleDamageState.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/object/CarCullingManager.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"

namespace {

constexpr const char* kQvCheatConfigModule = "scripts.cheat_config";
// The vehicle's input event that gives a powerup by name on every machine.
constexpr int kQvGivePowerupEvent = 4;

// Decides who Cheat_GivePowerUp serves: the first player while true, the computer players while
// false. The manager's constructor does not reset it, so a choice made in one race carries over to
// the next.
bool g_destinationIsPlayer = true;

// The built-in commands of the groups 1 to 9: group, name, handler (null: not built, the command does
// nothing), allowed in a networked game. Every name is listed, so a configured shortcut reaches its command
// rather than becoming a powerup gift.
struct BuiltInCommand {
    int group;
    const char* name;
    // Called with a pointer to the command's own name, which shared handlers compare to choose
    // their action.
    CheatHandler handler;
    bool network;
};

void CheatNothing(const std::string*) {}
void CheatToggleDestination(const std::string*) { g_destinationIsPlayer = !g_destinationIsPlayer; }

void CheatLose(const std::string*) {
    // The current race is looked up at each use and may be null, for the script object can run a
    // command outside a race as well.
    if (CGameRace* race = CGameRace::GetCurrent()) race->EndRace();
}

void CheatDumpCubeMap(const std::string*) {
    IGameApplication* application = IGameApplication::GetInstance();
    if (CGraphics* graphics = application ? application->GetGraphics() : nullptr) graphics->DumpCubeMap();
}

// The first player's result of the race (the rules' end-game message) for each of these, then the end.
void CheatFinishWithResult(const std::string* name) {
    // The order of this list is part of its meaning, because the position found below becomes the
    // message number. The loop bound of 10 has to follow any change in its length.
    static const char* const kResults[] = {"WIN_WRECKS", "WIN_PEDS",   "WIN_LAPS",   "WIN_CHECKPOINTS", "WIN_FOXTIME",
                                           "FINISH_2ND", "FINISH_3RD", "FINISH_4TH", "FINISH_5TH",      "FINISH_6TH"};
    CGameRace* race = CGameRace::GetCurrent();
    CGamePlayerManager* players = race ? race->GetPlayerManager() : nullptr;
    if (!players || players->GetAllPlayers().empty()) return;
    for (int i = 0; i < 10; ++i) {
        if (*name != kResults[i]) continue;
        // The message number is the list position plus 3: WIN_WRECKS at 0 gives 3, FINISH_2ND at 5
        // gives 8 and FINISH_6TH at 9 gives 12. It is set before EndRace, so the player already
        // holds the result when the race ends.
        players->GetAllPlayers().front()->SetEndGameMessage(3 + i);
        race->EndRace();
        return;
    }
}

void CheatPostDeferred(const std::string* name) {
    // The race's deferred messages: 3 toggles its timer, 4 drops the car at the camera, 5 at the fixed place.
    const int id = *name == "RACETIMER" ? 3 : *name == "DROPCAR" ? 4 : 5;
    PostDeferredMessage(id);
}

void CheatAutoWin(const std::string* name) {
    CGameRace* race = CGameRace::GetCurrent();
    // The race hands out its cheats as the general interface, while the auto-win mode exists on
    // this manager alone. The cast gives null for another implementation, and the command then
    // does nothing.
    auto* manager = race ? dynamic_cast<CCheatManager*>(race->GetCheats()) : nullptr;
    if (!manager) return;
    // Mode 1 is for WIN_REALISTIC and 2 for WIN_PEDS_REALISTIC; whatever other name reaches this
    // handler gives 3, which in the built-in table is WIN_LAPS_REALISTIC.
    manager->SetAutoWinMode(*name == "WIN_REALISTIC" ? 1 : *name == "WIN_PEDS_REALISTIC" ? 2 : 3);
}

void CheatFreezeOpponents(const std::string*) {
    CGameRace* race = CGameRace::GetCurrent();
    CGamePlayerManager* players = race ? race->GetPlayerManager() : nullptr;
    if (!players) return;
    // The player manager's own condition tells which way to switch, so no second flag is kept here
    // that could drift from it when something else adds or removes FROZEN.
    if (players->TestForCondition("FROZEN")) {
        players->RemoveConditionByName("FROZEN");
        race->AnnounceToFirstPlayer("UI_IG_ANNOUNCE_AI_DEFROSTED");
    } else {
        players->AddConditionByName("FROZEN");
        race->AnnounceToFirstPlayer("UI_IG_ANNOUNCE_AI_FROZEN");
    }
}

void CheatSlaughterhouse(const std::string*) {
    if (CGameStats* stats = GameStats_Get()) stats->RecordStatByName("peds_killed", 10000, false);
}

// The occlusion culling's debug controls.
void CheatOcclusionPause(const std::string*) { qv_Occlusion_ToggleLiveUpdate(); }
void CheatOcclusionMode(const std::string*) { qv_Occlusion_CycleMode(); }
void CheatOcclusionSwitchTome(const std::string*) { qv_Occlusion_SwitchTome(); }

void CheatOcclusionShadowDistance(const std::string* name) {
    // A name that does not end in "_INC" counts as a decrease, so a new name sent here must keep
    // the suffix if it is to raise the value.
    const int step = name->ends_with("_INC") ? 5 : -5;
    // The lower end is held at 0 and no upper end is set here: from 3, a decrease computes -2 and
    // stores 0. After such a clamp an increase gives 5, not the former 3.
    qv_OcclusionSettings_SetShadowCullingPercentage(std::max(0, qv_OcclusionSettings_GetShadowCullingPercentage() + step));
}

void CheatOcclusionUncertainty(const std::string* name) {
    const float step = name->ends_with("_INC") ? 0.1f : -0.1f;
    // The value moves by 0.1 and stops at 0: a decrease from 0.05 would give -0.05, so 0 is
    // stored.
    qv_OcclusionSettings_SetCameraTranslationUncertainty(std::max(0.0f, qv_OcclusionSettings_GetCameraTranslationUncertainty() + step));
}

void CheatOcclusionThreshold(const std::string* name) {
    const float step = name->ends_with("_INC") ? 5.0f : -5.0f;
    // Unlike the other occlusion steps this one may go down to -1. From 2, a decrease computes -3
    // and stores -1; the next increase then gives 4, so the steps no longer fall on multiples of
    // five.
    qv_OcclusionSettings_SetAccurateOcclusionThreshold(std::max(-1.0f, qv_OcclusionSettings_GetAccurateOcclusionThreshold() + step));
}

void CheatOcclusionCubeMapDistance(const std::string* name) {
    const float step = name->ends_with("_INC") ? 25.0f : -25.0f;
    // Moves in steps of 25 with a floor of 0, so a decrease from 10 stores 0 rather than -15.
    qv_OcclusionSettings_SetCubeMapCullingDistance(std::max(0.0f, qv_OcclusionSettings_GetCubeMapCullingDistance() + step));
}

// ---- Shared by the reward, announcement and camera commands ----

CGamePlayer* FirstPlayer() {
    // Null comes back for no race, no player manager or an empty player list, and callers test for
    // it. Checking for emptiness first is required, because front() on an empty vector is
    // undefined.
    CGameRace* race = CGameRace::GetCurrent();
    CGamePlayerManager* players = race ? race->GetPlayerManager() : nullptr;
    if (!players || players->GetAllPlayers().empty()) return nullptr;
    return players->GetAllPlayers().front();
}

CVehicle* FirstVehicle() {
    CGamePlayer* player = FirstPlayer();
    // Null also covers a player who has no vehicle at the moment, so callers need just one test.
    return player ? player->GetVehicle() : nullptr;
}

std::u16string ByteWidened(const std::string& text) {
    std::u16string wide;
    // Each byte becomes one UTF-16 unit of the same value. Going through unsigned char keeps bytes
    // from 0x80 up positive: 0xE9 becomes 0x00E9, where a signed char would spread its sign and
    // give 0xFFE9. Multi-byte encodings are not decoded, so this suits plain ASCII texts such as
    // "PED SOUNDS PRINTOUT ENABLED".
    for (const char c : text) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return wide;
}

// A text through the race's announcements, for the first player, without a value.
void AnnounceWithKind(const std::u16string& text, int kind, bool forPlayer = true) {
    CGameRace* race = CGameRace::GetCurrent();
    IInGameHud* hud = race ? race->GetHud() : nullptr;
    if (!hud) return;
    // With forPlayer false the HUD gets a null player even when there is a first one; the two
    // kAnnounceAlone entries of the message test rely on this.
    hud->Announce(text.c_str(), kind, nullptr, forPlayer ? FirstPlayer() : nullptr, nullptr);
}

// The first player's own announcement of a tag: only a local human sees it.
void PlayerAnnounceTag(const char* tag, int kind) {
    CGamePlayer* player = FirstPlayer();
    // The kind test keeps the message from computer and remote players, who could otherwise stand
    // first in the list. The tag is passed on as it is, whereas PlayerAnnounceText localises it
    // before the call.
    if (player && player->GetKind() == kVehiclePlayer_LocalHuman) player->AnnounceTag(tag, kind, false, 0, nullptr);
}

// The localised text of a tag through the first player's announcements (a local human's only).
void PlayerAnnounceText(const char* tag, int kind) {
    CGamePlayer* player = FirstPlayer();
    if (player && player->GetKind() == kVehiclePlayer_LocalHuman) player->AnnounceText(VehicleText_Localise(tag), kind);
}

// ---- TRIAD upgrades ----

void CheatShowTriadDebug(const std::string*) {
    // The property key is computed from these exact characters, so the spelling has to match the
    // one used wherever else the property is set or read. A changed letter would address a
    // different property.
    static const std::string name = "triad_debug_visiblity_changed";
    if (CZorvProperty* property = GameSetup_GetProperty(SettingKey_Compute(name.c_str(), name.size())))
        property->setBool(!property->getBool());
}

void CheatTriadStep(const std::string* name) {
    // The direction comes from the text of the name: INCREASE gives 1, DECREASE gives -1, and
    // neither gives 0, which ends the command below before the vehicle is touched.
    const int step = name->find("INCREASE") != std::string::npos ? 1 : name->find("DECREASE") != std::string::npos ? -1 : 0;
    CVehicle* vehicle = FirstVehicle();
    if (step == 0 || !vehicle) return;
    // The position in this list is the category number handed to the vehicle, so the order must
    // not change. DECREASEPOWER, for example, finds POWER at 1 and calls ApplyTriadLevel(1, -1,
    // true).
    static const char* const kCategories[] = {"ARMOR", "POWER", "OFFENSIVE"};
    for (int category = 0; category < 3; ++category) {
        if (name->find(kCategories[category]) != std::string::npos) vehicle->ApplyTriadLevel(category, step, true);
    }
}

// ---- Bonus and number announcements ----

void CheatPendingBonus(const std::string* name) {
    // The command name is itself the localisation tag, so a further bonus needs no more than a row
    // in the built-in table. These go through the player's bonus queue, while CheatNumberBonus
    // announces at once.
    if (CGamePlayer* player = FirstPlayer()) player->QueueBonus(VehicleText_Localise(name->c_str()), 10);
}

void CheatNumberBonus(const std::string* name) {
    // The name is the number to show, such as "7". It is widened byte by byte and not localised,
    // as it is no tag.
    if (CGamePlayer* player = FirstPlayer()) player->AnnounceBonusNow(ByteWidened(*name), 12);
}

// ---- Money and checkpoints ----

void CheatSpendMoney(const std::string*) {
    // Networked, the cost travels as the vehicle's credit event; otherwise it is charged here, allowed to go
    // below zero. Both announce the cost and pulse the credits display; neither acts during a replay.
    if (CGamePlayer* player = FirstPlayer()) player->SpendCreditsNetworked(1000, kCostGeneric, true);
}

void CheatAwardMoney(const std::string*) {
    if (CGamePlayer* player = FirstPlayer()) player->AwardCheatCredits();
}

void CheatAnnounceOwnName(const std::string* name) { PlayerAnnounceTag(name->c_str(), 0); }

// ---- The HUD message test ----

constexpr int kQvHudMessageCount = 24;
// Position in the test cycle, shared by the "next" and "show" commands and kept within 0 to 23,
// since it indexes the table directly. It lives at file scope and is not reset when a new manager
// is made.
int g_hudMessageIndex = 0;

// Wraps at the end of the table: from 23 the sum is 24 and the remainder brings it back to 0.
void NextHudMessage() { g_hudMessageIndex = (g_hudMessageIndex + 1) % kQvHudMessageCount; }

// One entry of the test cycle: what it shows, and how.
struct HudMessage {
    // kSkip comes first and so has the value 0. Table rows left out of the fixed-size array are
    // zero-filled and therefore read as skips. The other values select which announcement helper
    // shows the text.
    enum How { kSkip, kPlayerText, kPlayerTag, kAnnounce, kAnnounceAlone };
    How how;
    const char* text;
    int kind;
};
// The array has a fixed size, so one row too many does not compile and one too few ends in a skip.
// Text is null in the skipped rows only, and the show command never reads it there.
constexpr HudMessage kHudMessages[kQvHudMessageCount] = {
    {HudMessage::kPlayerText, "UI_IG_PLAYER_WRECKED_MP_UCASE", 10},
    {HudMessage::kSkip, nullptr, 0},
    {HudMessage::kPlayerText, "UI_IG_FINAL_LAP_UCASE", 17},
    {HudMessage::kSkip, nullptr, 0},
    {HudMessage::kSkip, nullptr, 0},
    {HudMessage::kPlayerText, "UI_IG_YOU_ARE_THE_FOX_UCASE", 20},
    {HudMessage::kPlayerText, "UI_IG_PLAYER_IS_THE_FOX_UCASE", 20},
    {HudMessage::kPlayerText, "UI_IG_PLAYER_IS_THE_FOX_UCASE", 20},
    {HudMessage::kPlayerTag, "UI_IG_PENALISE_POINTS_UCASE", 14},
    {HudMessage::kSkip, nullptr, 0},
    {HudMessage::kSkip, nullptr, 0},
    {HudMessage::kPlayerText, "UI_IG_YOU_SPLATTED_THE_PED_UCASE", 22},
    {HudMessage::kPlayerText, "UI_IG_PLAYER_GOT_THE_CHECKPOINT_UCASE", 13},
    {HudMessage::kPlayerText, "UI_IG_PLAYER_WRECKED_MP_UCASE", 14},
    {HudMessage::kPlayerTag, "UI_IG_JUMP_START_BOY_UCASE", 27},
    {HudMessage::kPlayerTag, "UI_IG_JUMP_START_GIRL_UCASE", 27},
    {HudMessage::kAnnounce, "UI_IG_RECOVERY_HINT_UCASE", 13},
    {HudMessage::kAnnounce, "UI_IG_REPAIR_HINT_UCASE", 13},
    {HudMessage::kSkip, nullptr, 0},
    {HudMessage::kPlayerText, "UI_IG_DRIVE_FASTER_FOX_HINT_UCASE", 20},
    {HudMessage::kAnnounceAlone, "5", 25},
    {HudMessage::kAnnounceAlone, "5", 26},
    {HudMessage::kPlayerText, "UI_IG_PLAYER_SUICIDED_MP_UCASE", 13},
    {HudMessage::kPlayerText, "UI_IG_HURRY_UP_UCASE", 21},
};

void CheatHudMessageNext(const std::string*) { NextHudMessage(); }

void CheatHudMessageShow(const std::string*) {
    // A skipped entry moves the index on to the next one, which is shown instead (the table never has
    // two skips that end the cycle, so this ends).
    for (int tries = 0; tries < kQvHudMessageCount; ++tries) {
        // The index stays on the entry that was shown, so showing again repeats it until the
        // "next" command moves on. Starting at 3, entries 3 and 4 are skipped, 5 is shown and the
        // index remains 5.
        const HudMessage& message = kHudMessages[g_hudMessageIndex];
        switch (message.how) {
        case HudMessage::kSkip:
            NextHudMessage();
            // Inside the switch this continues the surrounding loop, whereas a break would only
            // leave the switch.
            continue;
        case HudMessage::kPlayerText:
            PlayerAnnounceText(message.text, message.kind);
            return;
        case HudMessage::kPlayerTag:
            PlayerAnnounceTag(message.text, message.kind);
            return;
        case HudMessage::kAnnounce:
            AnnounceWithKind(VehicleText_Localise(message.text), message.kind);
            return;
        case HudMessage::kAnnounceAlone:
            // The text of these entries is a literal such as "5" and not a tag, so it is widened
            // rather than localised, and no player is named.
            AnnounceWithKind(ByteWidened(message.text), message.kind, false);
            return;
        }
    }
}

// ---- Occlusion switches and the in-car camera ----

void CheatOcclusionToggleShadowCull(const std::string*) {
    // Just methods 0 and 1 are ever set here. If another method is active, the first press goes to
    // 0 and the second to 1.
    qv_OcclusionSettings_SetShadowCullingMethod(qv_OcclusionSettings_GetShadowCullingMethod() == 0 ? 1 : 0);
}

void CheatInCarCamera(const std::string* name) {
    CVehicle* vehicle = FirstVehicle();
    if (!vehicle) return;
    // The offset is copied, moved and then written back as a whole, so one press changes a single
    // axis by 0.01 and leaves the other two as they were. A name that matches no direction writes
    // the same offset back.
    qvV3 offset = vehicle->GetInCarCameraOffset();
    const std::string& n = *name;
    if (n == "INCARCAM_UP") offset.y += 0.01f;
    else if (n == "INCARCAM_DOWN") offset.y -= 0.01f;
    else if (n == "INCARCAM_LEFT") offset.x -= 0.01f;
    else if (n == "INCARCAM_RIGHT") offset.x += 0.01f;
    else if (n == "INCARCAM_FORWARD") offset.z += 0.01f;
    else if (n == "INCARCAM_BACKWARD") offset.z -= 0.01f;
    vehicle->SetInCarCameraOffset(offset);
}

// The memory manager's scan of its pools; what it adds up is not shown.
void CheatDumpAutoPoolUsage(const std::string*) { (void)qv_Mem_DumpAutoPoolUsage(); }

void CheatInCarCameraSave(const std::string*) {
    if (CVehicle* vehicle = FirstVehicle()) vehicle->SaveInCarCameraOffset();
}

bool g_ejectCamera = false;

void CheatToggleEjectCamera(const std::string*) {
    g_ejectCamera = !g_ejectCamera;
    // left out(game/vehicles): the graphical driver's eject-camera flag that the switch is copied into: the
    // drivers are described with no such flag, nor with anything that would read it.
}

// ---- Race, vehicle and graphics switches of groups 1 and 2 ----

bool g_pedSoundsPrintout = false;

void CheatTogglePedSoundsPrintout(const std::string*) {
    // Without a race the command leaves before the flip, so the switch cannot change without the
    // announcement that tells its state.
    if (!CGameRace::GetCurrent()) return;
    g_pedSoundsPrintout = !g_pedSoundsPrintout;
    AnnounceWithKind(ByteWidened(g_pedSoundsPrintout ? "PED SOUNDS PRINTOUT ENABLED" : "PED SOUNDS PRINTOUT DISABLED"), 22);
}

void CheatAllowLossOnPowerupBuy(const std::string*) {
    CZorvProperty* property = GameSetup_GetProperty(PropKey_AllowLossOnPupBuy());
    if (!property) return;
    const bool was = property->getBool();
    property->setBool(!was);
    // The text follows the old value: if loss was allowed until now, it has just been forbidden
    // and the "prevent" text is the right one. Reading the property again at this point would swap
    // the two messages.
    AnnounceWithKind(VehicleText_Localise(was ? "UI_IG_PREVENT_LOSS_ON_PUP_BUY_UCASE" : "UI_IG_ALLOW_LOSS_ON_PUP_BUY_UCASE"), 0);
}

void CheatTestResyncDamage(const std::string*) {
    // The damage state packed as a resynchronisation would send it, and read back into the same car.
    CVehicle* vehicle = FirstVehicle();
    if (!vehicle) return;
    std::vector<std::uint8_t> buffer;
    // The state is loaded back only when saving reported more than zero. Otherwise the buffer
    // holds nothing to apply and the car is left as it is.
    if (VehicleDamageState_Save(vehicle, 1000, &buffer) > 0) VehicleDamageState_Load(vehicle, buffer.data(), buffer.size());
}

void CheatCollisionShape(const std::string*) {
    if (CVehicle* vehicle = FirstVehicle()) vehicle->CycleCollisionDisplay();
}

void CheatCarDamageHud(const std::string*) {
    CVehicle_CycleDamageHudMode();
    // left out(game/hud): a display that shows the car's damage in the stepped mode: no HUD element is
    // described that reads the mode, nor what any of its four modes would show.
}

// The splat tests work on the first vehicle's bodywork decals.
VehicleDecal* FirstVehicleDecal() {
    CVehicle* vehicle = FirstVehicle();
    return vehicle ? vehicle->GetDecal() : nullptr;
}

void CheatAddSplat(const std::string*) {
    if (VehicleDecal* decal = FirstVehicleDecal()) decal->AddTestDecal();
}

void CheatSplatHistory(const std::string* name) {
    VehicleDecal* decal = FirstVehicleDecal();
    if (!decal) return;
    // Of the two names sent here only the forward one is compared; the other branch takes whatever
    // else arrives, in the built-in table SPLATHISTORYBACK.
    if (*name == "SPLATHISTORYFWD") decal->PaintOneMore();
    else decal->PaintOneFewer();
}

void CheatSwitchCar(const std::string* name) {
    CGameRace* race = CGameRace::GetCurrent();
    CGamePlayerManager* players = race ? race->GetPlayerManager() : nullptr;
    if (!players) return;
    if (*name == "SWITCHNEXTCAR") players->SwitchToNextCar();
    else players->SwitchToPreviousCar();
}

void CheatAnnouncePosition(const std::string*) {
    CGameRace* race = CGameRace::GetCurrent();
    // View 0 is the first camera grip. Each link from race to grip, camera and lump may be null,
    // and one test on the last of them covers the whole chain.
    CGameCameraGrip* grip = race ? race->GetCameraGrip(0) : nullptr;
    ICamera* camera = grip ? grip->GetCamera() : nullptr;
    QV::Lump* lump = camera ? camera->GetLump() : nullptr;
    if (!lump) return;
    qvM34 world;
    lump->GetWorldMatrix(&world);
    char text[256];
    // Row 3 of the matrix holds the translation, so these are the camera's world coordinates. The
    // buffer has to have 256 characters because the formatter is written for that size.
    qv_FormatString256(text, "Pos = %.4f , %.4f , %.4f", world.m[3][0], world.m[3][1], world.m[3][2]);
    AnnounceWithKind(ByteWidened(text), 0);
}

CGraphics* GameGraphics() {
    IGameApplication* application = IGameApplication::GetInstance();
    return application ? application->GetGraphics() : nullptr;
}

// The occlusion set-up of "DefaultWorld" between the level's and the default one, and the next debug view.
void CheatOcclusionOnOff(const std::string*) {
    if (CGraphics* graphics = GameGraphics()) graphics->ToggleCaptureSetup();
}
void CheatOcclusionDebugView(const std::string*) { qv_Occlusion_CycleDebugView(); }

// The race's HUD switch, flipped.
void CheatToggleHud(const std::string*) {
    CGameRace* race = CGameRace::GetCurrent();
    IInGameHud* hud = race ? race->GetHud() : nullptr;
    if (!hud) return;
    // The HUD's state is flipped first and then read back for the interface's drawing switch
    // below. Both follow the state the HUD really took, even if it did not accept the change.
    hud->SetHudActive(!hud->IsHudActive());
    GameUI_SetDrawingEnabled(hud->IsHudActive());
    // left out(game/race): the race's HUD scene lump detached from the scene root, or attached again as its
    // first child: the lump is only named, nothing describes what makes it or what it holds, so the race
    // has none.
}

// ---- The navigation map's debug display ----

bool g_navMapPrint = false;

// The display of the current race's level, or null (no race, no level, or a level without one).
CLevelNavMap* NavMapDisplay() {
    CGameRace* race = CGameRace::GetCurrent();
    CGameTrack* track = race ? race->GetTrack() : nullptr;
    return track ? track->GetNavMap() : nullptr;
}

// Where the display commands look: the first view's camera while it is the floating camera, else the
// first player's car.
bool NavMapProbe(qvV3* point) {
    CGameRace* race = CGameRace::GetCurrent();
    CGameCameraGrip* grip = race ? race->GetCameraGrip(0) : nullptr;
    // Other camera types leave this null, and so the car's position is used. Parentheses are not
    // needed, since && binds tighter than the conditional operator.
    ICamera* camera = grip && grip->GetCameraType() == kCameraTypeFloating ? grip->GetCamera() : nullptr;
    if (QV::Lump* lump = camera ? camera->GetLump() : nullptr) {
        qvM34 world;
        lump->GetWorldMatrix(&world);
        *point = {world.m[3][0], world.m[3][1], world.m[3][2]};
        // The point is written only on the paths that return true. After false it is still
        // uninitialised in the callers, so each of them tests the result before using it.
        return true;
    }
    CVehicle* vehicle = FirstVehicle();
    const qvV3* position = vehicle ? vehicle->GetPosition() : nullptr;
    if (!position) return false;
    *point = *position;
    return true;
}

void CheatNavMapOn(const std::string*) {
    CLevelNavMap* display = NavMapDisplay();
    qvV3 point;
    if (!display || !NavMapProbe(&point)) return;
    // The probe has already succeeded here, so the point is valid. The print flag is set after
    // this call and stays off if either the display or the point was not available.
    display->ShowModeAt(-1, point);
    g_navMapPrint = true;
}

void CheatNavMapOff(const std::string*) {
    CLevelNavMap* display = NavMapDisplay();
    if (!display) return;
    // The level's display can exist while its map does not. The print flag below is cleared in
    // both cases, so the trace output stops even without a map.
    if (display->GetMap()) qv_Nav_DisplayOff(display->GetMap());
    g_navMapPrint = false;
}

void CheatNavMapUpdate(const std::string*) {
    CLevelNavMap* display = NavMapDisplay();
    qvV3 point;
    // Changes the selected region alone and leaves the show mode and the print flag as they are.
    if (display && NavMapProbe(&point)) display->SelectRegionAt(point);
}

void CheatNavMapJoins(const std::string*) {
    CLevelNavMap* display = NavMapDisplay();
    qvV3 point;
    if (!display || !NavMapProbe(&point)) return;
    // One join type on (past all of them the filter goes off); without a map the first.
    display->JoinTypeAt(display->GetMap() ? qv_Nav_GetJoinType() + 1 : 0, point);
}

void PrintNavMap() {
    // The texts are fetched anew on every call, so changes to mode or join type show in the next
    // print. A null display is allowed, as Cheat_NavMapTexts has a text for it.
    const CheatNavMapTexts texts = Cheat_NavMapTexts(NavMapDisplay());
    qv_TracePrintf("Navmap debug type is %s", texts.showMode);
    qv_TracePrintf("Navmap Join type is %s", texts.joinType);
}

void CheatToggleCubeMapViews(const std::string*) {
    if (CGraphics* graphics = GameGraphics()) graphics->ToggleCubeMapCameraViews();
}

void CheatToggleAmbientOcclusion(const std::string*) {
    if (CGraphics* graphics = GameGraphics()) graphics->SetAmbientOcclusion(!graphics->IsAmbientOcclusion());
}

void CheatToggleAntiAliasing(const std::string*) {
    if (CGraphics* graphics = GameGraphics()) graphics->SetAntiAliasing(!graphics->IsAntiAliasing());
}

void CheatToggleInstancing(const std::string*) {
    if (QV::Renderer* renderer = qv_GetRenderer()) renderer->SetInstancing(!renderer->GetInstancing());
}

// Damage off, or back on with multi-threaded damage; the new state announced as it stands.
void CheatVisualDamage(const std::string*) { AnnounceWithKind(ByteWidened(Damage_ToggleCheat()), 0); }

void CheatVertexNormalMode(const std::string*) {
    CVehicle* vehicle = FirstVehicle();
    if (!vehicle) return;
    const bool dynamic = vehicle->ToggleDynamicNormals();
    const char* text = dynamic ? "CAR VERTEX NORMALS DYNAMICALLY CALCULATED" : "CAR VERTEX NORMALS REMAIN STATIC";
    AnnounceWithKind(VehicleText_Localise(text), 0);
}

// Deferred shading off (every lit draw forward-shaded) or back on.
void CheatToggleRenderingMode(const std::string*) {
    if (QV::Renderer* renderer = qv_GetRenderer()) renderer->SetRenderingMode(!renderer->IsDeferredShading());
}

// Forward-lit objects take their lights in the view's list order, or the nearest first.
void CheatToggleForwardLightSelectMode(const std::string*) {
    if (QV::Renderer* renderer = qv_GetRenderer()) renderer->SetForwardLightSelectMode(!renderer->GetForwardLightSelectMode());
}

void CheatShadowPoolVisualisation(const std::string*) {
    if (QV::Renderer* renderer = qv_GetRenderer()) renderer->SetShadowPoolVisualised(!renderer->IsShadowPoolVisualised());
}

void CheatDepthBoundTest(const std::string*) {
    if (QV::Renderer* renderer = qv_GetRenderer()) renderer->SetDepthBoundTest(!renderer->GetDepthBoundTest());
}

void CheatPaintJob(const std::string* name) {
    CVehicle* vehicle = FirstVehicle();
    if (!vehicle) return;
    std::vector<std::string> names;
    vehicle->GetPaintJobNames(&names);
    // With four names in the list the count is 3: real paint jobs are 0 to 2, and -1 stands for
    // the vehicle's own paint. The "default" entry must not be counted, or stepping would reach an
    // index past the last paint job.
    const int count = static_cast<int>(names.size()) - 1;  // the list starts with "default"
    int index = vehicle->GetPaintJobIndex(vehicle->GetSkinName());
    if (index >= count) index = -1;  // the vehicle's own paint
    // The stepping function wraps at both ends, so the two commands walk through the same ring in
    // opposite directions and pass the vehicle's own paint once in each round.
    vehicle->ApplySkinByIndex(Cheat_StepPaintJob(index, count, *name == "NEXTPAINTJOB" ? 1 : -1));
}

void CheatShadows(const std::string*) {
    if (CGraphics* graphics = GameGraphics()) graphics->SetSunCastsShadows(!graphics->IsSunCastingShadows());
}

void CheatCaptureBigShadowMap(const std::string*) {
    if (CGraphics* graphics = GameGraphics()) graphics->CaptureBigShadowMap();
}

void CheatShadowFiltering(const std::string*) {
    CGraphics* graphics = GameGraphics();
    // The shadow level belongs to the sun, so there is nothing to step in a scene without one.
    if (!graphics || !graphics->FindSun()) return;
    graphics->SetSunShadowLevel(Cheat_NextShadowFilter(graphics->GetSunShadowLevel()));
}

void CheatCoarseCulling(const std::string* name) {
    CGameRace* race = CGameRace::GetCurrent();
    if (!race) return;
    const bool more = *name == "COARSE_CULLING_LEVEL_MORE";
    // Through the getters: a race that has not looked its values up yet steps from the configured level,
    // not from the "not looked up" marks.
    RacePedCullValues values;
    // Only the count needs special cases, being a whole number that truncation could hold in
    // place. The distance below is a float and scales freely, for instance from 30 to 45 or from
    // 30 to 20.
    values.count = Cheat_CoarseCullCount(PedCull_GetCount(), more);
    const float distance = PedCull_GetDistance();
    // The factors 1.5 and 2/3 undo each other for the distance apart from rounding: 30 goes to 45
    // and back to 30.
    values.distance = more ? distance * 1.5f : distance * 2.0f * 0.33333334f;
    race->SetPedCullValues(values);
    // The values are read through the getters again after being set, so the trace shows what is
    // now in effect rather than what was asked for.
    qv_TracePrintf("Ped coarse culling count now %d; distance %fm", PedCull_GetCount(), static_cast<double>(PedCull_GetDistance()));
}

// The test modes and levels of the race's car culling: "LESS"/"MORE" step the test level, and only in the
// explicit mode; "LESS2"/"MORE2" step the number of cars ranked at the higher levels.
void CheatCarCulling(const std::string* name) {
    CGameRace* race = CGameRace::GetCurrent();
    CarCullingManager* culling = race ? race->GetCarCulling() : nullptr;
    if (!culling) return;
    if (*name == "TOGGLE_CAR_CULLING_TEST_MODE") {
        culling->NextMode();
    } else if (*name == "CAR_CULLING_LEVEL_LESS2") {
        culling->LessDetailed();
    } else if (*name == "CAR_CULLING_LEVEL_MORE2") {
        culling->MoreDetailed();
    } else if (culling->GetMode() == CarCullingManager::kMode_Explicit) {
        if (*name == "CAR_CULLING_LEVEL_LESS")
            culling->Further();
        else
            culling->Nearer();
    }
}

void CheatDumpDiagnostics(const std::string*) { qv_Diagnostics_Dump(); }

// The position report of the manager's post-update: on while "POSITION" leaves it on.
bool g_positionReport = false;

void CheatPositionReport(const std::string*) { g_positionReport = !g_positionReport; }

// Where the first player's car stands: its position, its tilt from upright and the level surface's
// material straight below it (a ray from one unit above, level geometry only).
void ReportPosition() {
    CVehicle* vehicle = FirstVehicle();
    CGraphics* graphics = GameGraphics();
    const qvV3* position = vehicle ? vehicle->GetPosition() : nullptr;
    if (!position) return;
    qvM34 matrix;
    vehicle->GetMatrix(&matrix);
    // Element [1][1] is the vertical part of the car's up axis and thus the cosine of its tilt: 1
    // upright gives 0 degrees, 0 on its side gives 90, and -1 on its roof gives 180. The clamp
    // matters because rounding can leave a value just above 1, for which acos returns NaN.
    const float inclination = std::acos(std::clamp(matrix.m[1][1], -1.0f, 1.0f)) * (180.0f / 3.14159265358979f);
    // Stays in place when there is no scene root, no hit, no model, no valid face or no material.
    // The position and inclination are printed in all of these cases.
    const char* material = "<NONE>";
    QV::Lump* root = graphics ? graphics->GetSceneRootLump() : nullptr;
    QV::Lump* hit = nullptr;
    // Starts at -1 so that a hit which reports no face is told apart from face 0 by the test
    // below.
    int face = -1;
    const QV::LumpRay ray{{position->x, position->y + 1.0f, position->z}, {0.0f, -1.0f, 0.0f}, 1};
    QV::LumpRayFilter filter{};
    filter.mode = QV::kRayFilter_Owner;
    filter.ownerMask = 0xFF;
    filter.ownerValue = 0;
    if (root && QV::Lump::RayIntersect(root, ray, &filter, nullptr, &hit, &face, nullptr, nullptr, nullptr) && hit) {
        QV::LumpObject* object = hit->GetObject();
        const QV::Model* model = object ? object->GetModel() : nullptr;
        if (const QV::Material* found = model && face >= 0 ? qv_Model_GetFaceMaterial(model, face) : nullptr)
            material = found->GetName().c_str();
    }
    qv_TracePrintf("Position = (%.3f, %.3f, %.3f), Inclination = %.2f degrees, Material = '%s'", position->x,
                   position->y, position->z, inclination, material);
}

void CheatMainViewport(const std::string* name) {
    CGraphics* graphics = GameGraphics();
    if (!graphics) return;
    if (*name == "ACTIVATE_MAIN_VIEWPORT") graphics->EnableView(0);
    else graphics->DisableView(0);
}

void CheatDumpRawFrameBuffers(const std::string*) {
    if (CGraphics* graphics = GameGraphics()) graphics->MarkViews();
}

void CheatToggleVSync(const std::string*) {
    if (CGraphics* graphics = GameGraphics()) graphics->SetVSync(!graphics->IsVSync());
}

void CheatVideoAdapterInfo(const std::string*) {
    // Asked for and dropped: the query itself is what a developer watches in a debugger.
    qvVideoAdapterDetails details;
    qv_Display_GetVideoAdapterDetails(&details);
}

void CheatCameraTarget(const std::string* name) {
    // The argument is true for the next target and false for the previous one, so one handler
    // serves both names.
    if (CGameRace* race = CGameRace::GetCurrent()) race->MoveCameraTarget(*name == "NEXT_CAMERA_TARGET");
}

void CheatDiagnosticsPage(const std::string* name) {
    CGameRace* race = CGameRace::GetCurrent();
    if (!race) return;
    CRaceDebugPages& pages = race->GetDebugPages();
    // Leaving the page that shows nothing, either way, starts the frame figures afresh.
    if (pages.GetPage() == 0) qv_FrameStats_ResetFPS();
    if (*name == "DIAGNOSTICS_NEXT") pages.NextPage();
    else pages.PreviousPage();
}

// The names are more than labels. Handlers compare them or search them for parts such as "_INC",
// and the configuration binds shortcuts by them, so a renamed row may silently take another
// branch. The group number indexes the manager's vector and has to stay below its group count. A
// row with a null handler still registers its name, and the constructor substitutes the handler
// that does nothing.
const BuiltInCommand kBuiltIns[] = {
    {1, "POSITION", &CheatPositionReport, false},
    {1, "NAVMAPHUDON", &CheatNavMapOn, false},
    {1, "NAVMAPHUDOFF", &CheatNavMapOff, false},
    {1, "NAVMAPUPDATESPECIFIC", &CheatNavMapUpdate, false},
    {1, "NAVMAPSETVISJOINS", &CheatNavMapJoins, false},
    {1, "DIAGNOSTICS_NEXT", &CheatDiagnosticsPage, false},
    {1, "DIAGNOSTICS_PREV", &CheatDiagnosticsPage, false},
    {1, "ANNOUNCEPOSITION", &CheatAnnouncePosition, false},
    {1, "TOGGLEHUD", &CheatToggleHud, false},
    {1, "TOGGLEPEDSFXPRINTOUT", &CheatTogglePedSoundsPrintout, false},
    {1, "TOGGLECHEATDESTINATION", &CheatToggleDestination, false},
    {2, "ALLOWLOSSONPUPBUY", &CheatAllowLossOnPowerupBuy, false},
    {2, "FREEZEOPPONENTS", &CheatFreezeOpponents, false},
    {2, "RACETIMER", &CheatPostDeferred, false},
    {2, "TOGGLE_UPGRADE_TOKENS_DIAG", nullptr, false},
    {2, "VISUALDAMAGE", &CheatVisualDamage, true},
    {2, "DUMPDIAGNOSTICS", &CheatDumpDiagnostics, true},
    {2, "TESTRESYNCDAMAGE", &CheatTestResyncDamage, true},
    {2, "COLLISIONSHAPE", &CheatCollisionShape, false},
    {2, "CARDAMAGEHUD", &CheatCarDamageHud, false},
    {2, "DROPCAR", &CheatPostDeferred, false},
    {2, "DROPCARATFIXEDPOSITION", &CheatPostDeferred, false},
    {2, "WIN_WRECKS", &CheatFinishWithResult, false},
    {2, "WIN_PEDS", &CheatFinishWithResult, false},
    {2, "WIN_LAPS", &CheatFinishWithResult, false},
    {2, "WIN_CHECKPOINTS", &CheatFinishWithResult, false},
    {2, "WIN_FOXTIME", &CheatFinishWithResult, false},
    {2, "FINISH_2ND", &CheatFinishWithResult, false},
    {2, "FINISH_3RD", &CheatFinishWithResult, false},
    {2, "FINISH_4TH", &CheatFinishWithResult, false},
    {2, "FINISH_5TH", &CheatFinishWithResult, false},
    {2, "FINISH_6TH", &CheatFinishWithResult, false},
    {2, "WIN_REALISTIC", &CheatAutoWin, false},
    {2, "WIN_PEDS_REALISTIC", &CheatAutoWin, false},
    {2, "WIN_LAPS_REALISTIC", &CheatAutoWin, false},
    {2, "LOSE", &CheatLose, false},
    {2, "VERTEXNORMALMODE", &CheatVertexNormalMode, false},
    {2, "SWITCHPREVIOUSCAR", &CheatSwitchCar, false},
    {2, "SWITCHNEXTCAR", &CheatSwitchCar, false},
    {2, "NEXTPAINTJOB", &CheatPaintJob, false},
    {2, "PREVPAINTJOB", &CheatPaintJob, false},
    {2, "SHADOWS", &CheatShadows, false},
    {2, "TOGGLE_INSTANCING", &CheatToggleInstancing, false},
    {2, "CAPTURE_FRUSTUM", &CheatNothing, false},
    {2, "VERTEXCOLOURS", &CheatNothing, false},
    {2, "VTMIPBORDER", &CheatNothing, false},
    {2, "TEXDENSITY", &CheatNothing, false},
    {2, "DEBUG_VIEW_MODES_UP", &CheatNothing, false},
    {2, "DEBUG_VIEW_MODES_DOWN", &CheatNothing, false},
    {2, "ADDSPLAT", &CheatAddSplat, false},
    {2, "SPLATHISTORYFWD", &CheatSplatHistory, false},
    {2, "SPLATHISTORYBACK", &CheatSplatHistory, false},
    {2, "CAPTURE_BIG_SHADOW_MAP", &CheatCaptureBigShadowMap, false},
    {2, "DUMPDYNAMICCUBEMAP", &CheatDumpCubeMap, false},
    {2, "ACTIVATE_MAIN_VIEWPORT", &CheatMainViewport, false},
    {2, "DEACTIVATE_MAIN_VIEWPORT", &CheatMainViewport, false},
    {2, "VIDEOADAPTERINFO", &CheatVideoAdapterInfo, false},
    {2, "TOGGLE_VSYNC", &CheatToggleVSync, false},
    {2, "TOGGLE_AO", &CheatToggleAmbientOcclusion, false},
    {2, "TOGGLE_AA", &CheatToggleAntiAliasing, false},
    {2, "SHADOWFILTERING", &CheatShadowFiltering, false},
    {2, "TOGGLE_RENDERING_MODE", &CheatToggleRenderingMode, false},
    {2, "TOGGLE_FWD_RENDER_LIGHT_SELECT_MODE", &CheatToggleForwardLightSelectMode, false},
    {2, "TOGGLE_SHADOW_MAP_POOL_ALLOCATION_VISUALISATION", &CheatShadowPoolVisualisation, false},
    {2, "TOGGLE_CAR_CULLING_TEST_MODE", &CheatCarCulling, false},
    {2, "CAR_CULLING_LEVEL_LESS", &CheatCarCulling, false},
    {2, "CAR_CULLING_LEVEL_MORE", &CheatCarCulling, false},
    {2, "CAR_CULLING_LEVEL_LESS2", &CheatCarCulling, false},
    {2, "CAR_CULLING_LEVEL_MORE2", &CheatCarCulling, false},
    {2, "COARSE_CULLING_LEVEL_MORE", &CheatCoarseCulling, false},
    {2, "COARSE_CULLING_LEVEL_LESS", &CheatCoarseCulling, false},
    {2, "TOGGLE_DCM_CAMERA_VIEWS", &CheatToggleCubeMapViews, false},
    {2, "DEPTH_BOUND_TEST", &CheatDepthBoundTest, false},
    {2, "DUMP_RAW_FRAME_BUFFERS", &CheatDumpRawFrameBuffers, false},
    {2, "NEXT_CAMERA_TARGET", &CheatCameraTarget, true},
    {2, "PREVIOUS_CAMERA_TARGET", &CheatCameraTarget, true},
    {3, "AFTERTOUCHINGCLOTH", &Cheat_GivePowerUp, true},
    {4, "SHOWTRIADDEBUG", &CheatShowTriadDebug, false},
    {4, "INCREASEARMOR", &CheatTriadStep, false},
    {4, "INCREASEPOWER", &CheatTriadStep, false},
    {4, "INCREASEOFFENSIVE", &CheatTriadStep, false},
    {4, "DECREASEARMOR", &CheatTriadStep, false},
    {4, "DECREASEPOWER", &CheatTriadStep, false},
    {4, "DECREASEOFFENSIVE", &CheatTriadStep, false},
    {5, "UI_IG_BONUS_SLICK_STUNT_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_X_COMBO_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_STRIKE_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_SPLATTER_BONUS_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_ON_YER_EAD_SON_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_THATS_PURE_CLASS_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_LIQUIDIZER_BONUS_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_MINCEMEAT_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_THAT_HAD_TO_HURT_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_SLIDE_IT_IN_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_AERIAL_ATTACK_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_PILEDRIVER_BONUS_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_TAIL_RAM_BONUS_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_PILEDRIVER_TAIL_RAM_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_CRUSH_CLAMP_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_SMEAR_TEST_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_SPAM_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_DOWN_BOY_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_SHUT_UP_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_HIDE_N_SEEK_BONUS_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_LONG_LAUNCH_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_TOSSED_THEM_OFF_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_SPIN_DOCTOR_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_RUN_RABBIT_RUN_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_CLEAN_SHOT_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_SUCK_MY_PARTS_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_SKEWERED_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_KEBABED_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_SPIT_ROAST_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_HAM_CARVER_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_STITCH_THAT_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_AWARD_FOR_OUTSTANDING_ACHIEVEMENT_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_FRYING_TONIGHT_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_DROPPED_LIKE_A_STONE_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_CLEEN_SHOT_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_PED_ON_PED_ACTION_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_GIRL_ON_GIRL_ACTION_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_GREY_HAIR_ACTION_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_ANIMAL_ACTION_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_PED_SURFING_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_PED_FLAPS_OUT_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_COLLATERAL_DAMAGE_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_YOU_WASTED_EM_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_BOTH_BUGGERED_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_HEADBANGER_BONUS_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_HEAD_ON_BONUS_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_TOOK_IT_TAIL_RAM_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_FALLING_FOR_YOU_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_FOR_STYLE_POINTS_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_EXTRA_STYLE_BONUS_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_IMPRESSIVE_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_TWATTED_THEM_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_DIZZY_TART_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_SIDE_SWIPED_YOU_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_VOMIT_BONUS_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_BALLET_BONUS_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_MID_AIR_COLLISION_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_INCOMING_UCASE", &CheatPendingBonus, false},
    {5, "UI_IG_BONUS_TAKEN_DOWN_UCASE", &CheatPendingBonus, false},
    {6, "1", &CheatNumberBonus, false},
    {6, "2", &CheatNumberBonus, false},
    {6, "3", &CheatNumberBonus, false},
    {6, "4", &CheatNumberBonus, false},
    {6, "5", &CheatNumberBonus, false},
    {6, "6", &CheatNumberBonus, false},
    {6, "7", &CheatNumberBonus, false},
    {6, "8", &CheatNumberBonus, false},
    {6, "9", &CheatNumberBonus, false},
    {6, "10", &CheatNumberBonus, false},
    {7, "SPEND_MONEY", &CheatSpendMoney, true},
    {7, "AWARD_MONEY", &CheatAwardMoney, true},
    {7, "UI_IG_CHECKPOINT_UCASE", &CheatAnnounceOwnName, false},
    {7, "UI_IG_WRONG_CHECKPOINT_UCASE", &CheatAnnounceOwnName, false},
    {7, "FINISH_SLAUGHTERHOUSE_CHALLENGE", &CheatSlaughterhouse, false},
    {8, "HUD_MSG_NEXT", &CheatHudMessageNext, false},
    {8, "HUD_MSG_SHOW", &CheatHudMessageShow, false},
    {9, "UMBRA_ON_OFF", &CheatOcclusionOnOff, true},
    {9, "UMBRA_DEBUG_VIEW", &CheatOcclusionDebugView, true},
    {9, "UMBRA_UPDATE_PAUSE", &CheatOcclusionPause, true},
    {9, "UMBRA_UPDATE_MODE", &CheatOcclusionMode, true},
    {9, "UMBRA_SWITCH_TOME", &CheatOcclusionSwitchTome, true},
    {9, "UMBRA_SHADOWCULLDISTANCE_INC", &CheatOcclusionShadowDistance, true},
    {9, "UMBRA_SHADOWCULLDISTANCE_DEC", &CheatOcclusionShadowDistance, true},
    {9, "UMBRA_TOGGLE_SHADOWCULL", &CheatOcclusionToggleShadowCull, true},
    {9, "UMBRA_UNCERTAINTY_INC", &CheatOcclusionUncertainty, false},
    {9, "UMBRA_UNCERTAINTY_DEC", &CheatOcclusionUncertainty, false},
    {9, "UMBRA_THRESHOLD_INC", &CheatOcclusionThreshold, false},
    {9, "UMBRA_THRESHOLD_DEC", &CheatOcclusionThreshold, false},
    {9, "UMBRA_CUBEMAPCULLDISTANCE_INC", &CheatOcclusionCubeMapDistance, false},
    {9, "UMBRA_CUBEMAPCULLDISTANCE_DEC", &CheatOcclusionCubeMapDistance, false},
    {9, "INCARCAM_UP", &CheatInCarCamera, false},
    {9, "INCARCAM_DOWN", &CheatInCarCamera, false},
    {9, "INCARCAM_LEFT", &CheatInCarCamera, false},
    {9, "INCARCAM_RIGHT", &CheatInCarCamera, false},
    {9, "INCARCAM_FORWARD", &CheatInCarCamera, false},
    {9, "INCARCAM_BACKWARD", &CheatInCarCamera, false},
    {9, "INCARCAM_SAVE", &CheatInCarCameraSave, false},
    {9, "INCARCAM_TOGGLE_EJECT_CAM", &CheatToggleEjectCamera, false},
    {9, "DUMP_AUTOPOOL_USAGE", &CheatDumpAutoPoolUsage, false},
    {9, "TOGGLE_TRANSLUCENT_OBJECTS", &CheatNothing, false},
};
// A command whose service no owner describes, so it does nothing:
// left out(game/race): "TOGGLE_UPGRADE_TOKENS_DIAG": the race's upgrade-token diagnostics are named with
// a show flag and nothing else (nothing would read the flag, nothing describes what it shows).

// The keyboard's modifier keys and the flag each sets while held.
struct HeldKey {
    // The code is what qv_Input_IsKeyDown is asked for, and the flag is the bit set in the held
    // mask that shortcuts are compared with.
    int code;
    std::uint32_t flag;
};
// F9 and F10 are treated as modifiers here and in the token table alike, so holding one of them
// counts against a shortcut that asks for exact modifiers and does not name it.
constexpr HeldKey kHeldKeys[] = {
    {0x2A, CCheatManager::kLeftShift}, {0x38, CCheatManager::kLeftAlt},  {0x1D, CCheatManager::kLeftCtrl},
    {0x36, CCheatManager::kRightShift}, {0xB8, CCheatManager::kRightAlt}, {0x9D, CCheatManager::kRightCtrl},
    {0x43, CCheatManager::kF9},         {0x44, CCheatManager::kF10},
};

// A modifier token and the flags it adds.
struct ModifierToken {
    const char* token;
    std::uint32_t flags;
};
// The plain ALT, CTRL and SHIFT carry the same flags as the left-hand names, so the right-hand
// keys have to be named explicitly. Flags of several tokens are combined with OR: CTRL and SHIFT
// give 0x12000000 | 0x42000000 = 0x52000000. NO_CRUSH names no key; it only adds its flag.
constexpr ModifierToken kModifierTokens[] = {
    {"ALT", 0x22000000u},   {"LALT", 0x22000000u},   {"CTRL", 0x12000000u},  {"LCTRL", 0x12000000u},
    {"SHIFT", 0x42000000u}, {"LSHIFT", 0x42000000u}, {"RALT", 0x02400000u},  {"RCTRL", 0x02200000u},
    {"RSHIFT", 0x02800000u}, {"F9", 0x0A000000u},    {"F10", 0x02100000u},   {"NO_CRUSH", 0x04000000u},
};

// Packs the flags into the upper 32 bits and the key into the lower: key 0x1E with flags
// 0x12000000 becomes 0x120000000000001E. The cast has to come before the shift, since shifting a
// 32-bit value by 32 is undefined. ApplyBinding takes the two halves apart again in the same way.
std::uint64_t Shortcut(std::uint32_t key, std::uint32_t flags) { return (static_cast<std::uint64_t>(flags) << 32) | key; }

// The game is networked for the shortcuts when a session of more than one player runs.
bool IsNetworkedGame() {
    CGameRace* race = CGameRace::GetCurrent();
    INetworkGameLink* link = NetworkGameLink_Get();
    // The player count makes a networked race with one player count as local, so all shortcuts
    // work there. Cheat_GivePowerUp asks the race alone and still sends its gift as an event in
    // that case.
    return race && race->IsNetworked() && link && link->GetRacePlayers().size() > 1;
}

void GiveTo(CVehicle* vehicle, const std::string& name, bool networked) {
    if (!vehicle) return;
    if (networked) {
        // The length includes the terminating zero, so the receiver gets a complete C string: a
        // name of five letters travels as six bytes. In a networked race the local powerup service
        // is not called here, and the gift comes from the event.
        vehicle->QueueInputEvent(kQvGivePowerupEvent, name.c_str(), static_cast<int>(name.size() + 1));
        return;
    }
    if (IPowerupServices* powerups = IPowerupServices::Get()) {
        // An empty parameter object: a gift made by cheat passes no settings of its own along with
        // the powerup's name.
        const QV::CDataObject parameters;
        powerups->GiveByName(name.c_str(), vehicle, parameters);
    }
}

}  // namespace

// ---- The script object -----------------------------------------------------------------------------------

const QV::LuaClassMethod<CCheatInterface> CCheatInterface::kLuaMethods[] = {
    {"run", &CCheatInterface::run},
    {"grant_power_up", &CCheatInterface::grant_power_up},
    {nullptr, nullptr},
};

// Script-side wraps may still refer to this object, so they are released while it is being
// destroyed.
CCheatInterface::~CCheatInterface() { Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CCheatInterface>*>(this)); }

int CCheatInterface::run(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    // Whether the name was found is not reported to the script; an unknown name simply has no
    // effect. The manager pointer is tested because the object may have none.
    if (m_manager) m_manager->RunCheat(name);
    return 0;
}

int CCheatInterface::grant_power_up(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    // Needs no manager: the shared function finds the race itself and follows the same destination
    // switch as the shortcuts. The name is used directly and need not be registered in a group.
    Cheat_GivePowerUp(&name);
    return 0;
}

int Cheat_StepPaintJob(int index, int count, int step) {
    index += step;
    // Walks a ring from -1 to count - 1. With a count of 3, stepping up from 2 gives 3, which is
    // past the end and becomes -1; stepping down from -1 gives -2 and becomes 2. With a count of 0
    // both directions end at -1.
    if (index > count - 1) return -1;
    if (index < -1) return count - 1;
    return index;
}

// Cycles through 2, 3 and 4. A level outside that range, and 4 itself, leads to 2, so the first
// press always enters the cycle.
std::int32_t Cheat_NextShadowFilter(std::int32_t kind) { return kind == 2 ? 3 : kind == 3 ? 4 : 2; }

std::int32_t Cheat_CoarseCullCount(std::int32_t count, bool more) {
    // Without the special cases truncation would hold small counts in place: 0 stays 0, and 1 *
    // 1.5 = 1.5 is cut to 1. Upwards the row runs 0, 1, 2, 3, 4, 6, 9.
    if (more) return count <= 0 ? 1 : count == 1 ? 2 : static_cast<std::int32_t>(static_cast<float>(count) * 1.5f);
    // Downwards the row runs 9, 6, 4, 2, 1, 0. Truncation means a step back does not always return
    // to the start: 3 goes up to 4, and 4 goes down to 2.
    return count <= 1 ? 0 : count == 2 ? 1 : static_cast<std::int32_t>(static_cast<float>(count) * 2.0f * 0.33333334f);
}

bool Cheat_GetDestinationIsPlayer() { return g_destinationIsPlayer; }
void Cheat_SetDestinationIsPlayer(bool player) { g_destinationIsPlayer = player; }
int Cheat_GetHudMessageIndex() { return g_hudMessageIndex; }
// The double remainder also brings negative values into range, as % keeps the sign in C++: -1
// gives -1 + 24 = 23, and 25 gives 1 + 24 = 25, which becomes 1. The index can therefore never
// point outside the message table.
void Cheat_SetHudMessageIndex(int index) { g_hudMessageIndex = ((index % kQvHudMessageCount) + kQvHudMessageCount) % kQvHudMessageCount; }

namespace {

const char* HudElementName(CheatHudElement element) {
    // Two elements are known here. A value other than kRecoveryTimer takes the second name, so a
    // further element needs its own case.
    return element == CheatHudElement::kRecoveryTimer ? "recovery_timer" : "network_notification";
}

// The key of "<prefix><element>[1]", built piece by piece as the HUD's indexed keys are.
SettingKey HudElementKey(const char* prefix, CheatHudElement element) {
    // Each call extends the same key, so the order of the pieces matters. Hiding the recovery
    // timer builds the key of "hide_recovery_timer[1]", and an empty prefix gives that of
    // "recovery_timer[1]".
    SettingKey key = 0;
    PropKey_AppendText(key, prefix);
    PropKey_AppendText(key, HudElementName(element));
    PropKey_AppendText(key, "[");
    PropKey_AppendInt(key, 1);
    return PropKey_AppendText(key, "]");
}

// "<element>[1]" set true: the HUD's script reads the element's other properties again.
void MarkHudElementChanged(CheatHudElement element) {
    if (CZorvProperty* changed = GameSetup_GetProperty(HudElementKey("", element))) changed->setBool(true);
}

}  // namespace

void Cheat_HideHudElement(CheatHudElement element) {
    // The property itself is set before the element is marked as changed, because the mark is what
    // makes the script read it. In the other order the script could still see the old value.
    if (CZorvProperty* hide = GameSetup_GetProperty(HudElementKey("hide_", element))) hide->setBool(true);
    MarkHudElementChanged(element);
}

void Cheat_SetHudElementText(CheatHudElement element, const char* text) {
    if (CZorvProperty* property = GameSetup_GetProperty(HudElementKey("change_text_", element)))
        property->setString(text);
    // Comes after the new text for the same reason as in Cheat_HideHudElement. It runs even when
    // the text property does not exist.
    MarkHudElementChanged(element);
}

void Cheat_GivePowerUp(const std::string* name) {
    CGameRace* race = CGameRace::GetCurrent();
    CGamePlayerManager* players = race ? race->GetPlayerManager() : nullptr;
    // Covers a null name, no race and no player manager, so the race can be used without a further
    // test below.
    if (!name || !players) return;
    const bool networked = race->IsNetworked();
    if (g_destinationIsPlayer) {
        const std::vector<CGamePlayer*>& all = players->GetAllPlayers();
        // Only the first player of the list is served. GiveTo accepts a null vehicle, so a player
        // without a car is passed over quietly.
        if (!all.empty() && all.front()) GiveTo(all.front()->GetVehicle(), *name, networked);
        return;
    }
    for (CGamePlayer* player : players->GetAllPlayers()) {
        // Every computer player gets the gift, one call for each. Human players are left out in
        // this mode, the local one included.
        if (player && player->GetKind() == kVehiclePlayer_Computer) GiveTo(player->GetVehicle(), *name, networked);
    }
}

// ---- The manager -----------------------------------------------------------------------------------------

CCheatManager::CCheatManager() {
    if (CGameUI* ui = GameUI_Get()) {
        // Publishes the script object in the menus' Lua context under the global name that the
        // destructor clears. Without a game UI or context the manager still works from shortcuts.
        if (QV::CLua* menus = ui->GetLuaContext()) CCheatInterface::SetGlobal(*menus, CCheatInterface::kGlobalName, &m_interface);
    }
    // These two reports live at file scope and would otherwise go on printing from the previous
    // race. The destination switch and the message index are deliberately not touched here.
    g_positionReport = false;
    g_navMapPrint = false;
    // All groups have to exist before the loop, which indexes them by number. Group 0 gets no
    // built-in commands and is where configured powerups go.
    m_groups.resize(kGroupCount);
    for (const BuiltInCommand& command : kBuiltIns) {
        Entry entry;
        // Each built-in starts without a shortcut and is skipped by the polling until the
        // configuration binds it. The network permission is stored from the start, because
        // ApplyBinding takes it over from the existing entry.
        entry.shortcut = Shortcut(0, kNoShortcut | (command.network ? kNetworkAllowed : 0u));
        entry.handler = command.handler ? command.handler : &CheatNothing;
        m_groups[static_cast<std::size_t>(command.group)].emplace(command.name, entry);
    }
    // Has to follow the filling of the groups: a configured name that is not yet registered would
    // be taken for a powerup.
    LoadConfig();
    ResetAutoWin();
}

// The destructor's body runs before the members are destroyed, so scripts lose the global while
// m_interface still exists.
CCheatManager::~CCheatManager() { GameUI_ClearLuaGlobal(CCheatInterface::kGlobalName); }

void CCheatManager::SetAutoWinMode(std::int32_t mode) {
    m_autoWinMode = mode;
    // Choosing a mode starts its sequence over: the step goes back to -1 and the time counts from
    // now, even if the same mode was already set.
    m_autoWinStep = -1;
    m_autoWinTime = qv_Time_GetMechanicsMs();
}

const CCheatManager::Entry* CCheatManager::FindEntry(const std::string& name) const {
    // Searches from group 0 upwards, so if a name stood in two groups the lower one would win.
    // RunCheat and ApplyBinding search in the same order and therefore agree on the entry.
    for (const Group& group : m_groups) {
        const auto found = group.find(name);
        if (found != group.end()) return &found->second;
    }
    return nullptr;
}

bool CCheatManager::RunCheat(const std::string& name) {
    for (const Group& group : m_groups) {
        const auto found = group.find(name);
        if (found == group.end()) continue;
        // Shortcut flags play no part here: a command run by name ignores modifiers, the crush
        // test and the network permission. The handler gets the name as stored in the group, so
        // its comparisons see the registered text. True means that the name was found.
        if (found->second.handler) found->second.handler(&found->first);
        return true;
    }
    return false;
}

void CCheatManager::LoadConfig() {
    QV::CXMLScriptContext* context = qv_Lua_GetGameScriptContext();
    QV::CLua* lua = context ? context->GetLua() : nullptr;
    // Without a context, or if the module cannot be loaded, the built-in commands keep no shortcut
    // and can be run by name only.
    if (!lua || lua->requireOptional(kQvCheatConfigModule) != 0) return;
    // Held to the end of the function, as the code below works on the Lua stack directly and
    // another thread using the same state would disturb it.
    std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
    lua_State* L = lua->GetLuaState();
    const int top = lua_gettop(L);
    qv_LuaGetGlobalPath(L, "scripts.cheat_config.cheats");
    // Both readers expect their table at position 1. The insert moves whatever was on the stack up
    // by one, and the remove after the reader moves it down again.
    lua_insert(L, 1);
    ReadCheatList(L);
    lua_remove(L, 1);
    qv_LuaGetGlobalPath(L, "scripts.cheat_config.hidden");
    lua_insert(L, 1);
    // The "hidden" table is read second, so on a name given in both its shortcut is the one that
    // stays. It holds the bindings directly, whereas "cheats" is a list of such tables.
    ReadCheatTable(L, false);
    lua_remove(L, 1);
    // Brings the stack back to its height on entry, whatever the steps above have left on it.
    lua_settop(L, top);
}

void CCheatManager::ReadCheatList(lua_State* L) {
    // A global that does not exist or has another type arrives as a non-table and is ignored, so
    // either table may be left out of the configuration.
    if (!lua_istable(L, 1)) return;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        if (lua_istable(L, -1)) {
            // The binding table goes to position 1 for the table reader; the list goes back after it.
            lua_pushvalue(L, 1);
            lua_pushvalue(L, -2);
            // After the two pushes the stack ends in key, binding table, list, binding table. This
            // replace takes the last one to position 1; the replace after the reader takes the
            // list back, leaving key and binding table as lua_next left them.
            lua_replace(L, 1);
            ReadCheatTable(L, true);
            lua_replace(L, 1);
        }
        // Drops the value and keeps the key, which lua_next needs to find the following pair.
        lua_pop(L, 1);
    }
}

void CCheatManager::ReadCheatTable(lua_State* L, bool fromCheatsTable) {
    if (!lua_istable(L, 1)) return;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        if (lua_istable(L, -1)) {
            std::string name;
            std::string shortcut;
            bool hasName = false;
            bool hasShortcut = false;
            // An absolute position is required: the inner walk pushes a key and a value, after
            // which -1 would no longer mean the binding table.
            const int binding = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, binding) != 0) {
                // The key is read as a string without converting it in place (that would break the walk).
                if (lua_type(L, -2) == LUA_TSTRING && lua_isstring(L, -1)) {
                    std::string key = lua_tostring(L, -2);
                    // Field names are compared in upper case, so "text", "Text" and "TEXT" are the
                    // same field.
                    qv_String_ToUpper(key);
                    if (key == "TEXT") {
                        // Copied into a std::string because Lua may free its own string once the
                        // value has been popped.
                        name = lua_tostring(L, -1);
                        hasName = true;
                    } else if (key == "SHORTCUT") {
                        shortcut = lua_tostring(L, -1);
                        hasShortcut = true;
                    }
                }
                lua_pop(L, 1);
            }
            // A binding with just one of the two fields is dropped without a message. The fields
            // may come in either order, so this waits until the walk is finished.
            if (hasName && hasShortcut) ApplyBinding(name, shortcut, fromCheatsTable);
        }
        lua_pop(L, 1);
    }
}

void CCheatManager::ApplyBinding(const std::string& name, const std::string& text, bool fromCheatsTable) {
    const std::uint64_t parsed = ParseShortcut(text, fromCheatsTable);
    const std::uint32_t key = static_cast<std::uint32_t>(parsed);
    const std::uint32_t flags = static_cast<std::uint32_t>(parsed >> 32);
    for (Group& group : m_groups) {
        const auto found = group.find(name);
        if (found == group.end()) continue;
        Entry& entry = found->second;
        // The configuration sets the modifiers, but the permission for networked games remains
        // that of the built-in entry and cannot be gained through a binding.
        const std::uint32_t newFlags = flags | (entry.Flags() & kNetworkAllowed);
        // Entries that had no shortcut yet are bound without a warning, and so is a repeat of the
        // same binding. A different binding for the same name is reported and then replaces the
        // earlier one.
        if (!(entry.Flags() & kNoShortcut) && (entry.Key() != key || entry.Flags() != newFlags)) {
            qv_DebugPrintf("WARNING :: Cheat Manager found duplicate entry for %s", name.c_str());
            qv_Log("WARNING :: Cheat Manager found duplicate entry for %s", name.c_str());
        }
        entry.shortcut = Shortcut(key, newFlags);
        return;
    }
    // A name no group holds is a powerup to give, allowed in networked games.
    Entry entry;
    entry.shortcut = Shortcut(key, flags | kNetworkAllowed);
    entry.handler = &Cheat_GivePowerUp;
    // A new powerup goes into group 0, which is searched and polled first. Even with an unreadable
    // shortcut it is added, so RunCheat can still reach it by name.
    m_groups.front().emplace(name, entry);
}

std::uint64_t CCheatManager::ParseShortcut(std::string text, bool fromCheatsTable) {
    // Upper-casing the text first makes both the modifier names and the key names independent of
    // case.
    qv_String_ToUpper(text);
    std::uint32_t key = 0;
    std::uint32_t flags = 0;
    bool recognised = false;
    bool invalid = false;
    std::size_t start = 0;
    // The "<=" lets the loop see an empty text or an end after a final dash as one empty token,
    // which is skipped. The step to end + 1 then passes the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('-', start);
        if (end == std::string::npos) end = text.size();
        const std::string token = text.substr(start, end - start);
        start = end + 1;
        if (token.empty()) continue;
        bool modifier = false;
        for (const ModifierToken& row : kModifierTokens) {
            if (token != row.token) continue;
            flags |= row.flags;
            modifier = true;
            break;
        }
        if (modifier) {
            recognised = true;
            continue;
        }
        const std::int32_t code = qv_Control_KeyFromName(token.c_str());
        if (code < 0) {
            // One unknown token spoils the whole shortcut, since dropping it alone would leave a
            // binding with fewer conditions than were written. The loop may run on; the result is
            // decided after it.
            invalid = true;
            continue;
        }
        key |= static_cast<std::uint32_t>(code);
        recognised = true;
    }
    // A text with no usable token, such as an empty one or "--", has the same result as an invalid
    // one: no shortcut. Given to a command that was already bound, this takes its shortcut away.
    if (!recognised || invalid) return Shortcut(0, kNoShortcut);
    // Bindings from "cheats" demand exactly the modifiers written and are off during a crush test.
    // Those from "hidden" have no more flags than their own tokens carry.
    if (fromCheatsTable) flags |= kExactModifiers | kNoCrush;
    return Shortcut(key, flags);
}

bool CCheatManager::Update() {
    // The mask is built once per update and passed to all groups, so every shortcut is compared
    // with the same state of the keyboard.
    std::uint32_t held = 0;
    for (const HeldKey& row : kHeldKeys) {
        if (qv_Input_IsKeyDown(row.code)) held |= row.flag;
    }
    const bool networked = IsNetworkedGame();
    bool fired = false;
    for (const Group& group : m_groups) {
        if (PollGroup(group, held, networked)) {
            fired = true;
            // The first group that fires ends the search, so one key press cannot run two commands
            // even if they share a shortcut. Lower groups take precedence.
            break;
        }
    }
    // Runs on every update, whether or not a shortcut fired.
    RunAutoWin();
    return fired;
}

bool CCheatManager::PollGroup(const Group& group, std::uint32_t held, bool networked) {
    CGameRace* race = CGameRace::GetCurrent();
    const bool crushTest = race && CrushTest_IsOn(race->GetCrushTest());
    for (const auto& [name, entry] : group) {
        const std::uint32_t flags = entry.Flags();
        if (flags & kNoShortcut) continue;
        if ((flags & kNoCrush) && crushTest) continue;
        if (networked && !(flags & kNetworkAllowed)) continue;
        // The XOR leaves the bits in which wanted and held modifiers differ. If a binding asks for
        // left Ctrl and left Shift is held too, the Shift bit remains and the entry is skipped.
        // Bindings without the exact flag ignore the held keys altogether.
        if ((flags & kExactModifiers) && ((flags ^ held) & kModifierMask) != 0) continue;
        // The conditions above come first, so a key press counts only for a shortcut that is
        // allowed right now. The modifiers are tested as held, the key itself as pressed.
        if (!qv_Input_IsKeyPressed(static_cast<int>(entry.Key() & 0xFFFFu))) continue;
        if (entry.handler) entry.handler(&name);
        // Leaves right after the handler, so the walk through the group is not resumed once a
        // command has run.
        return true;
    }
    return false;
}

void CCheatManager::PostUpdate() {
    // Both reports print on each call while they are on, so they follow the car and the navigation
    // display until switched off.
    if (g_positionReport) ReportPosition();
    if (g_navMapPrint) PrintNavMap();
}

CheatNavMapTexts Cheat_NavMapTexts(const CLevelNavMap* display) {
    if (!display) return {"SHOW MODE: UNKNOWN", "SHOWING JOIN TYPE: NONE"};
    // A display without a map is told apart from no display at all: both texts then give the
    // no-map message. The navigation functions are asked only when there is a map.
    if (!display->GetMap()) return {CLevelNavMap::kNoMapMessage, CLevelNavMap::kNoMapMessage};
    return {qv_Nav_GetShowModeText(), qv_Nav_GetJoinTypeText()};
}

bool Cheat_IsNavMapPrintOn() { return g_navMapPrint; }

// The race receives the manager through the general interface and owns it by the unique pointer.
// The auto-win commands cast back to the concrete type when they need it.
std::unique_ptr<IRaceCheats> Cheats_MakeRaceManager() { return std::make_unique<CCheatManager>(); }
