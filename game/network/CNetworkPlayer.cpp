/*
 * Links a network player's callbacks to the manager's player list, the session log and the race
 * displays. Creation adds the player to the list and, for a local one, publishes its auto power-up
 * option; the destroying callback takes it off again. A leave and a drop share one flag, so
 * whichever comes first is announced and the other does nothing. Each builds a localised text with
 * the player's name, shows it, and may hand the race a player-gone event whose payload is the
 * player's id plus one.
 */
#include "game/network/CNetworkPlayer.h"

#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/services/qv_PlatformService.h"
#include "engine/services/qv_ServicesProvider.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "game/core/IGameApplication.h"
#include "game/core/hud/IInGameHud.h"
#include "game/core/hud/ITickerMessages.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/network/CNetworkGame.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"

#include <string>

namespace {

constexpr const char* kLeftText = "IG_ANNOUNCE_PLAYER_LEFT_UCASE";
constexpr const char* kDroppedText = "IG_ANNOUNCE_PLAYER_DISCONNECTED_UCASE";

void SessionLog(const std::string& line) {
    if (IGameApplication* app = IGameApplication::GetInstance()) app->SessionLog(line.c_str(), false, false);
}

// The first local profile's option, true without a profile.
bool ProfileAutoSwitchPowerup() {
    IGameApplication* app = IGameApplication::GetInstance();
    LocalProfileTrees trees;
    if (!app || !app->GetLocalProfile(0, &trees) || !trees.options) return true;
    return PlayerProfile_GetAutoSwitchPowerup(*trees.options);
}

// False as well when there is no network game, so callers need no null test of their own.
bool GameRunning() {
    const CNetworkGame* game = CNetworkGame::Get();
    return game && game->IsGameRunning();
}

// A player leaving or dropped: announced with this kind, and in the ticker's priority list for this long.
constexpr std::int32_t kQvPlayerGoneAnnouncementKind = 28;
constexpr std::int32_t kQvPlayerGoneTickerKind = 4;
constexpr std::int32_t kQvPlayerGoneTickerSeconds = 20;

// On the announcer of the race's first player, or every local player's before the race has players.
void AnnounceToRace(const std::u16string& text) {
    const ICurrentRace* race = ICurrentRace::Get();
    IInGameHud* hud = race ? race->GetHud() : nullptr;
    // A HUD is only found through a race, so a non-null hud also proves race non-null here.
    if (hud) hud->Announce(text.c_str(), kQvPlayerGoneAnnouncementKind, nullptr, race->GetFirstPlayer(), nullptr);
}

void PostToTicker(const std::u16string& text) {
    if (ITickerMessages* ticker = ITickerMessages::Get())
        ticker->AddPriorityMessage(kQvPlayerGoneTickerKind, kQvPlayerGoneTickerSeconds, text);
}

// The host's player-gone event: every machine plays it at the same game time, ahead of now.
void QueuePlayerGone(std::uint8_t id) {
    // Both OnLeaving and OnDropped get here on every machine that sees the player go; this test
    // leaves one event rather than one per machine.
    if (!QV::NetworkGame::ManagesSession()) return;
    // The payload carries the race player's number, which counts from one: id 0 is sent as 1, id 3
    // as 4.
    const std::uint8_t payload = static_cast<std::uint8_t>(id + 1);
    qv_DynEvents_AddHost(CNetworkGame::kEventPlayerGone, CNetworkGame::GameTimeMs() + CNetworkGame::kPlayerGoneLeadMs,
                         &payload, 1);
}

}  // namespace

std::u16string NetworkPlayer_AnnouncementText(const std::u16string& text, const std::u16string& name) {
    // "%0 LEFT" with the name "ANN" gives "ANN LEFT". Only the first "%0" is replaced, and a text
    // without one gets the name put directly in front, with no space added.
    const std::size_t at = text.find(u"%0");
    if (at == std::u16string::npos) return name + text;
    std::u16string out = text;
    out.replace(at, 2, name);
    return out;
}

CNetworkPlayer::CNetworkPlayer(CNetworkGame* game) : m_manager(game) {}

// The name comes from the base class, which is still whole while this body runs. The manager is
// not touched here: leaving its list is OnDestroying's work.
CNetworkPlayer::~CNetworkPlayer() { SessionLog(std::string("Player destroyed: ") + GetName()); }

void CNetworkPlayer::OnCreated() {
    if (m_manager) m_manager->AddPlayer(this);
    SessionLog(std::string("Player Created: ") + GetName() + " id " + std::to_string(id) + " num players " +
               std::to_string(m_manager ? m_manager->GetPlayerCount() : 0));
    // Only the local player's own machine knows the profile, so a remote player's value is not
    // written here.
    if (IsLocal() && GetPropertySet()) {
        CZorvProperty value(qv_String_Crc32OrZero("auto_pup"));
        value.setBool(ProfileAutoSwitchPowerup());
        GetPropertySet()->SetProperty(value.getIndex(), value);
    }
}

void CNetworkPlayer::OnDestroying() {
    const int count = m_manager ? m_manager->GetPlayerCount() : 0;
    // The count is read before RemovePlayer, so one is taken off to log the number that will
    // remain.
    SessionLog(std::string("Player will be destroyed: ") + GetName() + " num players " + std::to_string(count - 1));
    if (m_manager) m_manager->RemovePlayer(this);
}

// A true result also proves that a race exists, which OnLeaving relies on when it reads the race
// state without a null test.
bool CNetworkPlayer::ShouldAnnounce() const { return !IsLocal() && ICurrentRace::Get() && !m_announced; }

void CNetworkPlayer::OnLeaving(std::uint32_t reason) {
    if (!ShouldAnnounce()) return;
    const std::u16string text = NetworkPlayer_AnnouncementText(VehicleText_Localise(kLeftText), GetWideName());
    // The HUD announcement needs a running game, while the ticker message further down is posted
    // either way.
    if (GameRunning()) AnnounceToRace(text);
    m_announced = true;
    SessionLog(std::string("Player left: ") + GetName() + " " + std::to_string(reason) + " " +
               std::to_string(qv_Net_GetOption(22)));
    PostToTicker(text);
    const ICurrentRace* race = ICurrentRace::Get();
    constexpr int kRaceStateOver = 17;
    // Taken only when the game is not running and the race is not in the over state. The event is
    // then played locally and nothing is queued, or the host would play it twice. In the other
    // cases the host's queued event does the marking.
    if (!GameRunning() && race->GetRaceState() != kRaceStateOver) {
        // Between races every machine hears of it alike: the race player whose number is id + 1 is marked
        // "_left" at once, as the player-gone event would mark it.
        if (CNetworkGame* game = CNetworkGame::Get()) {
            const std::uint8_t number = static_cast<std::uint8_t>(id + 1);
            game->PlayEvent(CNetworkGame::kEventPlayerGone, &number, 1);
        }
        return;
    }
    QueuePlayerGone(id);
}

void CNetworkPlayer::OnDropped(std::uint32_t reason) {
    if (!ShouldAnnounce()) return;
    // Set before the running test below, so a drop outside a running game is only logged, yet
    // still silences a later leave.
    m_announced = true;
    const std::u16string text = NetworkPlayer_AnnouncementText(VehicleText_Localise(kDroppedText), GetWideName());
    SessionLog(std::string("Player disconnected: ") + GetName() + std::to_string(reason) + " " + std::to_string(reason) +
               " " + std::to_string(qv_Net_GetOption(22)));
    if (!GameRunning()) return;
    AnnounceToRace(text);
    PostToTicker(text);
    QueuePlayerGone(id);
}

void CNetworkPlayer::OnMuteChanged() {
    QV::PlatformDependentServices::ServicesProvider* services = QV::PlatformDependentServices::ServicesProvider::GetInstance();
    QV::PlatformDependentServices::VoiceChatService* voice = nullptr;
    // The lookup can succeed and still hand back no service, so both the result and the pointer
    // are tested; without voice chat the change goes nowhere.
    if (services && services->GetService(&voice) && voice) voice->SetPlayerMuted(this, IsLocallyMuted());
}
