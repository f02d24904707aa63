// CGamePlayer: construction, the display name, queries and the rules' face.
#include "game/players/CGamePlayer.h"

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "engine/input/qv_ControlSlots.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/CGameUI.h"
#include "game/core/powerups/IPowerupServices.h"
#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/core/IAutomatedTasks.h"
#include "game/core/IGameApplication.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/drivers/IVehicleDriver.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/players/PlayerAnnouncer.h"
#include "game/players/PlayerServices.h"
#include "game/profile/CProfileManager.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"

namespace {

// The time award's announcement.
constexpr const char* kQvTimeAwardText = "UI_IG_ANNOUNCE_TIME_AWARD_UCASE";
constexpr int kQvTimeAwardKind = 6;
constexpr const char* kQvTimeAwardTag = "time_tickup";

}  // namespace

std::u16string GamePlayer_DisplayName(const CGamePlayerSetup& setup, std::uint32_t maxLength,
                                      const std::u16string& ending) {
    if (setup.type != kVehiclePlayer_LocalHuman && setup.type != kVehiclePlayer_RemoteHuman) return setup.shortName;
    if (setup.name.size() <= maxLength) return setup.name;
    const std::size_t kept = ending.size() < maxLength ? maxLength - ending.size() : 0;
    return setup.name.substr(0, kept) + ending;
}

CGamePlayer::CGamePlayer(const CGamePlayerSetup& setup, void* networkPlayer)
    : m_setup(setup), m_networkPlayer(networkPlayer), m_rulesState(setup.playerNumber, this) {
    const IVehicleRace* race = Vehicles_GetRace();
    m_networkRace = race && race->IsNetworked();
    // An unknown name is added to the action table.
    m_modifierAction = Players_ActionIndex("PC_MODIFIER_KEYS");
    const CGameParameters* parameters = GameParameters_Current();
    m_displayName = parameters ? GamePlayer_DisplayName(setup, parameters->MaxPlayerNameLength, parameters->ShortenedPlayerNameString)
                               : GamePlayer_DisplayName(setup, kDefaultMaxNameLength, u"...");
    m_aiRecord.player = this;
}

CGamePlayer::~CGamePlayer() {
    // The vehicle first: it may still ask its owner for the driver while it goes.
    m_vehicle.reset();
    m_driver.reset();
}

bool CGamePlayer::IsMapHidden() const {
    static const std::uint32_t key = RecordedProperties_Key("map_hidden");
    return m_rulesState.GetProperties().GetBool(key, false);
}

CAIVehicleDriver* CGamePlayer::GetAIDriver() const { return dynamic_cast<CAIVehicleDriver*>(m_driver.get()); }

AIBehaviourCommand CGamePlayer::GetAIBehaviour(int which) const {
    struct Keys {
        std::uint32_t type, x, y, z, player;
    };
    static const Keys kKeys[2] = {
        {RecordedProperties_Key("ai_behaviour1_type"), RecordedProperties_Key("ai_behaviour1_position_x"),
         RecordedProperties_Key("ai_behaviour1_position_y"), RecordedProperties_Key("ai_behaviour1_position_z"),
         RecordedProperties_Key("ai_behaviour1_player_id")},
        {RecordedProperties_Key("ai_behaviour2_type"), RecordedProperties_Key("ai_behaviour2_position_x"),
         RecordedProperties_Key("ai_behaviour2_position_y"), RecordedProperties_Key("ai_behaviour2_position_z"),
         RecordedProperties_Key("ai_behaviour2_player_id")},
    };
    const Keys& keys = kKeys[which == 2 ? 1 : 0];
    const auto component = [this](std::uint32_t key) {
        const RecordedPropertyEntry* entry = GetProperties().Find(key);
        return entry ? entry->value.getFloat() : 0.0f;
    };
    AIBehaviourCommand command;
    command.type = GetProperties().GetS32(keys.type, kAIBehaviour_Null);
    command.position = {component(keys.x), component(keys.y), component(keys.z)};
    command.playerId = GetProperties().GetS32(keys.player, -1);
    return command;
}

std::int32_t CGamePlayer::GetRacePosition() const {
    static const std::uint32_t key = RecordedProperties_Key("position");
    return GetProperties().GetS32(key, -1);
}

std::int32_t CGamePlayer::GetCurrentLap() const {
    static const std::uint32_t key = RecordedProperties_Key("laps");
    std::int32_t completed = 0;
    if (!RecordedProperties_GetS32(GetProperties(), key, completed)) return 0;
    return completed < 0 ? 1 : completed + 1;
}

void CGamePlayer::NoteAICollision(IVehicleOwner* other, float blame) {
    if (CAIVehicleDriver* driver = GetAIDriver()) driver->AddContact(dynamic_cast<IGameRulesPlayer*>(other), blame);
}

void CGamePlayer::ConcussDriver(float strength) {
    if (CAIVehicleDriver* driver = GetAIDriver()) driver->StunByImpact(strength);
}

PlayerProfile::CProfile* CGamePlayer::GetProfile() const {
    IGameApplication* application = IGameApplication::GetInstance();
    PlayerProfile::CManager* manager = application ? application->GetProfileManager() : nullptr;
    if (!manager) return nullptr;
    // In a network race this machine's profile is every local player's; otherwise the one of the player's
    // local screen (none for a player on no local screen).
    if (m_networkRace) return manager->FindActiveProfile(0);
    const int screen = GamePlayer_GetLocalIndex(this);
    return screen > 0 ? manager->FindActiveProfile(screen - 1) : nullptr;
}

// ---- IGameRulesProperties ---------------------------------------------------------------------------------

namespace {

// The current race's rules face (null outside a race).
IGameRules* RaceRules() { return dynamic_cast<IGameRules*>(ICurrentRace::Get()); }

}  // namespace

std::int32_t CGamePlayer::GetListedPlayerCount() {
    IGameRules* rules = RaceRules();
    return rules ? rules->GetListedPlayerCount() : 0;
}

CGameRulesPlayerState* CGamePlayer::GetListedPlayerProperties(std::int32_t index) {
    IGameRules* rules = RaceRules();
    return rules ? rules->GetListedPlayerProperties(index) : nullptr;
}

CPed* CGamePlayer::GetPed(std::int32_t index) {
    IGameRules* rules = RaceRules();
    return rules ? rules->GetPed(index) : nullptr;
}

void CGamePlayer::OnPropertyChanged(std::int32_t, const std::uint32_t*) {}

// ---- IGameRulesPlayer -------------------------------------------------------------------------------------

// The rules' HUD messages, for a local human: the value of the plain forms is the announcement's kind;
// the valued form shows its value with the kind given second and hands the text on as the statistic tag.
void CGamePlayer::HudMessageWithValue(const char* textId, std::int32_t value, std::int32_t second, const char* text) {
    if (!IsLocalHuman() || !textId) return;
    AnnounceTag(textId, second, true, value, text);
}

void CGamePlayer::HudMessageLocalised(const char16_t* text, std::int32_t value) {
    if (!IsLocalHuman() || !text) return;
    AnnounceText(text, value);
}

void CGamePlayer::HudMessage(const char* textId, std::int32_t value) {
    if (!IsLocalHuman() || !textId) return;
    AnnounceText(VehicleText_Localise(textId), value);
}

void CGamePlayer::HudAwardTime(float seconds) {
    const int whole = static_cast<int>(seconds);
    if (!IsLocalHuman() || whole == 0) return;
    AnnounceTag(kQvTimeAwardText, kQvTimeAwardKind, true, whole, kQvTimeAwardTag);
}

bool CGamePlayer::IsAI(bool includeCops) const {
    return m_setup.type == kVehiclePlayer_Computer || (includeCops && m_setup.type == kVehiclePlayer_Police);
}

bool CGamePlayer::GetNetworkPlayerFlag() const {
    // Nothing asks for it, and nothing says which of the network player's flags it is: it stays false,
    // as without a network player.
    return false;
}

void CGamePlayer::SetTimeout(float seconds) {
    m_timeoutStamp = qv_Time_GetMechanicsMs() + static_cast<std::int32_t>(seconds * 1000.0f + 0.0001f);
}

void CGamePlayer::ShowCountDown(float value) {
    if (!IsLocalHuman()) return;
    if (IPlayerAnnouncer* announcer = Players_GetAnnouncer())
        announcer->SetCountDown(*this, static_cast<std::int32_t>(value), kQvRaceCountDownKind);
}

void CGamePlayer::HideCountDown() {
    if (!IsLocalHuman()) return;
    if (IPlayerAnnouncer* announcer = Players_GetAnnouncer()) announcer->FadeOutCountDown(*this);
}

void CGamePlayer::PlaySound(const char* name, int slot) {
    if (!IsLocalHuman() || !name || qv_AR_IsStepping()) return;
    if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) audio->PlaySoundInSlot(name, slot);
}

void CGamePlayer::PlaySoundAlone(const char* name, int slot) {
    if (!IsLocalHuman() || !name || qv_AR_IsStepping()) return;
    qvGameAudioSetup* audio = qv_GameAudioSetup_Get();
    if (!audio) return;
    if (audio->IsInterfaceBusy()) audio->ClearInterface();
    audio->PlaySoundInSlot(name, slot);
}

void CGamePlayer::ForceEndCountDown(std::int32_t value) {
    static const std::uint32_t key = RecordedProperties_Key("count_down_time");
    RecordedProperties_Erase(m_rulesState.GetProperties(), key);
    if (!IsLocalHuman()) return;
    if (IPlayerAnnouncer* announcer = Players_GetAnnouncer()) announcer->SetCountDown(*this, value, kQvRaceCountDownKind);
}

// The announcer's modes: queued behind what it says, or said at once over it.
namespace {
constexpr int kQvAnnouncerQueue = 1;
constexpr int kQvAnnouncerInterrupt = 0;
}  // namespace

void CGamePlayer::AnnouncerSay(const char* text, std::int32_t value) {
    if (!IsLocalHuman() || !text) return;
    if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) audio->AnnouncerSay(text, kQvAnnouncerQueue, value);
}

void CGamePlayer::AnnouncerForce(const char* text, std::int32_t value) {
    if (!IsLocalHuman() || !text) return;
    if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) audio->AnnouncerSay(text, kQvAnnouncerInterrupt, value);
}

void CGamePlayer::SetCheckpointState(std::int32_t index, std::int32_t state) {
    if (!IsLocalHuman() || index < 0) return;
    // The race's checkpoint at the index takes the display state; an index past the track's list changes none.
    CGameTrack* track = CGameTrack::GetCurrent();
    if (!track || index >= static_cast<std::int32_t>(track->GetCheckpoints().size())) return;
    Checkpoint_SetDisplayState(*track->GetCheckpoints()[static_cast<std::size_t>(index)], state);
}

void CGamePlayer::CelebrateWin() {
    if (IsAI(false) || !IsLocalHuman()) return;
    CGameUI* ui = GameUI_Get();
    QV::CMenuSystemWrapper* wrapper = ui ? ui->GetWrapper() : nullptr;
    if (wrapper) wrapper->PopAllMenus();
    // An automated run takes the end of the race over (its report, its race-finished task; it may end the
    // race itself): no win menu, no win camera, nothing for the career.
    IGameApplication* application = IGameApplication::GetInstance();
    if (IAutomatedTasks* tasks = application ? application->GetAutomatedTasks() : nullptr) {
        tasks->OnPlayerFinished();
        return;
    }
    if (wrapper) wrapper->PushMenu("in_game.win");
    // This player's camera turns to the win view (its screen's grip: the HUD index counts from 1).
    if (const ICurrentRace* race = ICurrentRace::Get())
        if (CGameCameraGrip* grip = race->GetCameraGrip(GamePlayer_GetLocalIndex(this) - 1)) grip->ShowWinCamera();
    // The career keeps what the player earned, unless the event is outside the career.
    // left out(game/core): the game set-up's "outside the career" mark: nothing describes what sets it, so
    // the set-up keeps none and every event counts for the career.
    const std::int32_t credits = GetCredits();
    const std::int32_t earned = credits > 0 ? credits : 0;
    GameSetup_WriteS32(SettingKeys::career_balance(), GameSetup_ReadS32(SettingKeys::career_balance()) + earned);
    GameSetup_WriteS32(SettingKeys::career_total_earnings(),
                       GameSetup_ReadS32(SettingKeys::career_total_earnings()) + earned);
    GameSetup_WriteS32(SettingKeys::career_event_earnings(), credits);
}

const std::uint32_t& CGamePlayer::RaceCompletedKey() {
    static const std::uint32_t key = RecordedProperties_Key("race_completed");
    return key;
}

bool CGamePlayer::IsRaceCompleted() const {
    qvLockGuard hold(m_creditLock);
    return GetProperties().GetBool(RaceCompletedKey(), false);
}

void CGamePlayer::SetRaceCompleted(bool completed) {
    qvLockGuard hold(m_creditLock);
    RecordedProperties_SetBool(GetProperties(), RaceCompletedKey(), completed);
}

void CGamePlayer::DropAllPowerups(bool all) {
    // True drops the vehicle's powerups of the activatable kinds (3 to 5), false the others.
    if (IPowerupHolder* powerups = m_vehicle ? m_vehicle->GetPowerupHolder() : nullptr) powerups->DropByClass(all);
}

void CGamePlayer::SetStatusPanePendingAnimation(const char* pane, const char* animation) {
    m_rulesTextA = pane ? pane : "";
    m_rulesTextB = animation ? animation : "";
}

void CGamePlayer::AnnounceWreck(IVehicleOwner* attacker) {
    if (IPlayerAnnouncer* announcer = Players_GetAnnouncer())
        announcer->AnnounceWasted(dynamic_cast<CGamePlayer*>(attacker), *this);
}

int CGamePlayer::GetCountDown() const {
    // The vehicle's "none" is 0, the announcer's -1.
    const IPlayerAnnouncer* announcer = Players_GetAnnouncer();
    const std::int32_t shown = announcer ? announcer->GetCountDown(*this) : -1;
    return shown < 0 ? 0 : shown;
}

void CGamePlayer::SetCountDown(int value, int kind) {
    if (IPlayerAnnouncer* announcer = Players_GetAnnouncer()) announcer->SetCountDown(*this, value, kind);
}

void CGamePlayer::ShowCountDown(int kind) {
    if (IPlayerAnnouncer* announcer = Players_GetAnnouncer()) announcer->ShowCountDown(*this, kind);
}

void CGamePlayer::NoteVehicleInteraction() {
    if (m_vehicle) m_vehicle->NoteInteraction();
}

bool CGamePlayer::IsBoy() const {
    // The active save slot of local player 0 (made there when missing); without a profile the slot's
    // default, true.
    LocalProfileTrees profile;
    IGameApplication* application = IGameApplication::GetInstance();
    if (!application || !application->GetLocalProfile(0, &profile) || !profile.slot) return true;
    return ProfileSetting_Node(*profile.slot, "driver_gender").GetBool();
}

// ---- IVehicleOwner ----------------------------------------------------------------------------------------

int CGamePlayer::GetLocalIndex() const {
    const int index = GamePlayer_GetLocalIndex(this);
    return index > 0 ? index - 1 : 0;
}

int CGamePlayer::GetRumbleSlot() const {
    if (!IsLocalHuman() || qv_Control_GetSlotControlScheme(m_setup.localOrder) != 1) return -1;
    return m_setup.localOrder;
}

int GamePlayer_GetLocalIndex(const CGamePlayer* player) {
    // The local screen is the player's HUD index; without a HUD no player is on a local screen.
    const IPlayerAnnouncer* announcer = Players_GetAnnouncer();
    return announcer && player ? announcer->GetHudIndex(player) : 0;
}
