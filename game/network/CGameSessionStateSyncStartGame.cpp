/*
 * Runs the step that holds a networked race until the machines agree on their data-check value.
 * The constructor publishes the local value, and Update, called once a frame, settles, compares
 * and, on the host, starts the game period or aborts the race. Machines exchange everything
 * through networked properties, so each stage reads what has arrived so far and returns to try
 * again on a later frame. Outside a network session m_game stays null and Update only counts its
 * settling frames. The race reaches the class through the hooks installed at the end.
 */
#include "game/network/CGameSessionStateSyncStartGame.h"

#include "engine/network/qv_DataDist.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "game/core/CGameUI.h"
#include "game/core/network/CNetworkDataCheck.h"
#include "game/core/race/ICurrentRace.h"
#include "game/network/CNetworkGame.h"

namespace {

constexpr const char* kWaitingMenu = "frontend.waiting_for_players";
// The race is told why it stops: the host has nobody left to race.
constexpr std::int32_t kAbortHostAlone = 1;

CZorvPropertyIndex Key(const char* name) { return qv_String_Crc32OrZero(name); }

// Null covers a missing set, a missing property and one whose type is None, so a cleared value
// reads as not yet published rather than as 0.
const CZorvProperty* FindValue(const QV::NetworkProperties* set, const char* name) {
    const CZorvProperty* p = set ? set->GetProperties().findProperty(Key(name)) : nullptr;
    return p && p->getType() != kQvPropertyType_None ? p : nullptr;
}

void Publish(QV::NetworkProperties* set, const char* name, std::int32_t value) {
    if (!set) return;
    CZorvProperty property(Key(name));
    property.setS32(value);
    set->SetProperty(property.getIndex(), property);
}

void PublishBool(QV::NetworkProperties* set, const char* name, bool value) {
    if (!set) return;
    CZorvProperty property(Key(name));
    property.setBool(value);
    set->SetProperty(property.getIndex(), property);
}

// The host acts on the session only while matchmaking is idle or its own session is being set up.
bool MatchmakingAllowsStart() {
    const CZorvProperties* global = qv_Properties_GetGlobal();
    const CZorvProperty* p = global ? global->findProperty(Key("matchmaking_state")) : nullptr;
    // Without the property the state reads as 0, which allows the start.
    const std::int32_t state = p ? p->getS32() : 0;
    return state == 0 || state == 12 || state == 13;
}

// The member gone from the session (or about to be): its players no longer count for a start.
bool OwnerGone(const QV::NetworkPlayer* player) {
    const qvNetMember* owner = player->owner;
    // A player without an owner is not reported as gone here; callers test orphans separately.
    return owner && (owner->flags & (kQvNetMemberGone | kQvNetMemberLeaving | kQvNetMemberTimedOut)) != 0;
}

std::unique_ptr<IStartGameSync> Create(std::int32_t localValue) {
    return std::make_unique<CGameSessionStateSyncStartGame>(localValue);
}

// With the old value removed, CheckPlayerValues waits for a new one instead of comparing one left
// from an earlier race.
void ClearPlayerValues() {
    CNetworkGame* game = CNetworkGame::Get();
    if (!game) return;
    for (CNetworkPlayer* player : game->GetPlayers())
        if (QV::NetworkProperties* set = player->GetPropertySet()) set->GetProperties().removeProperty(Key("data_check"));
}

}  // namespace

CGameSessionStateSyncStartGame::CGameSessionStateSyncStartGame(std::int32_t localValue) : m_localValue(localValue) {
    const ICurrentRace* race = ICurrentRace::Get();
    if (race && race->IsInNetworkSession()) m_game = CNetworkGame::Get();
    if (m_game) {
        for (CNetworkPlayer* player : m_game->GetPlayers()) {
            if (!player->IsLocal()) continue;
            Publish(player->GetPropertySet(), "data_check", m_localValue);
            // This sits inside the local-player loop, so a host with no local player yet publishes
            // nothing here; Update publishes the value later.
            if (QV::NetworkGame::ManagesSession()) Publish(m_game->GetProperties(), "host_data_check", m_localValue);
        }
    }
    if (CGameUI* ui = GameUI_Get())
        if (QV::CMenuSystemWrapper* wrapper = ui->GetWrapper()) wrapper->PushMenu(kWaitingMenu);
}

CGameSessionStateSyncStartGame::~CGameSessionStateSyncStartGame() = default;

void CGameSessionStateSyncStartGame::SetLocalPlayersReady(bool ready) {
    if (!m_game) return;
    for (CNetworkPlayer* player : m_game->GetPlayers())
        if (player->IsLocal()) PublishBool(player->GetPropertySet(), "sync_ready", ready);
}

// m_mismatchHandled is kept, so a comparison already acted on is not repeated after a restart.
void CGameSessionStateSyncStartGame::Restart() {
    m_frames = 0;
    m_done = false;
    SetLocalPlayersReady(false);
}

void CGameSessionStateSyncStartGame::Update(CNetworkDataCheck& check) {
    if (m_frames < kSettlingFrames) {
        // Calls 1 to 14 only count; the 15th announces readiness and still returns, so comparing
        // starts with the 16th.
        if (++m_frames == kSettlingFrames) SetLocalPlayersReady(true);
        return;
    }
    if (m_done || !m_game) return;
    const bool host = QV::NetworkGame::ManagesSession();
    const CZorvProperty* hostValue = FindValue(m_game->GetProperties(), "host_data_check");
    if (!hostValue) {
        if (host && MatchmakingAllowsStart()) Publish(m_game->GetProperties(), "host_data_check", m_localValue);
        return;
    }
    if (hostValue->getS32() != m_localValue) {
        if (!m_mismatchHandled) {
            TakeMismatchAction(check, qv_DataDist_GetHostMember());
            m_mismatchHandled = true;
        }
        // Set on every machine that differs, so later calls return early until Restart.
        m_done = true;
    } else if (!AllInGamePlayersReady()) {
        return;
    }
    // A client whose value matches stops here with m_done still clear; starting is the host's
    // decision.
    if (!host || !MatchmakingAllowsStart()) return;
    if (!m_mismatchHandled) {
        // A missing value leaves m_mismatchHandled clear, so the whole comparison runs again next
        // frame.
        if (!CheckPlayerValues(check)) return;
        m_mismatchHandled = true;
    }
    // A host and one remote player give 2 and start; if that remote is an orphan the count is 1
    // and the race aborts. m_done stays clear on the abort path, so the next call counts again.
    if (CountStartingPlayers() >= 2) {
        m_done = true;
        m_game->BeginGamePeriod();
    } else {
        m_game->AbortRace(kAbortHostAlone);
    }
}

bool CGameSessionStateSyncStartGame::AllInGamePlayersReady() const {
    QV_ASSERT_MSG(m_game, "players' readiness is read while the network game stands");
    for (const CNetworkPlayer* player : m_game->GetPlayers()) {
        if (!player->GetBoolProperty(Key("in_game"))) continue;
        // An orphan has no machine to announce for it, so it must not hold up the start.
        if (!player->GetBoolProperty(Key("sync_ready")) && !player->IsOrphan()) return false;
    }
    return true;
}

bool CGameSessionStateSyncStartGame::CheckPlayerValues(CNetworkDataCheck& check) {
    if (!m_game) return true;
    // Members are collected first and acted on after the loop, so one late value means nobody is
    // dropped yet.
    std::vector<qvNetMember*> mismatched;
    for (const CNetworkPlayer* player : m_game->GetPlayers()) {
        if (player->IsLocal() || player->IsOrphan() || OwnerGone(player)) continue;
        const CZorvProperty* value = FindValue(player->GetPropertySet(), "data_check");
        if (!value) return false;
        qvNetMember* owner = player->owner;
        if (value->getS32() != m_localValue && owner && (owner->flags & kQvNetMemberLocal) == 0) mismatched.push_back(owner);
    }
    // A member owning two differing players is listed twice; its flags are read again before each
    // action, which skips it once it is marked gone.
    for (qvNetMember* member : mismatched)
        if ((member->flags & kQvNetMemberGone) == 0) TakeMismatchAction(check, member);
    return true;
}

// The member matters only on the host; a client leaves the session itself, whichever member is
// passed.
void CGameSessionStateSyncStartGame::TakeMismatchAction(CNetworkDataCheck& check, qvNetMember* member) {
    check.SetMismatchHandled(true);
    if (QV::NetworkGame::ManagesSession()) {
        // A host never drops its own machine (a value it inherited from the host before a migration).
        if (member && (member->flags & kQvNetMemberLocal) == 0) qv_DataDist_DropMember(member);
    } else if (m_game) {
        m_game->LeaveSession();
    }
}

int CGameSessionStateSyncStartGame::CountStartingPlayers() const {
    QV_ASSERT_MSG(m_game, "starting players are counted while the network game stands");
    int count = 0;
    for (const CNetworkPlayer* player : m_game->GetPlayers())
        if (!player->IsOrphan() && !player->IsLeaving() && !OwnerGone(player)) ++count;
    return count;
}

void CGameSessionStateSyncStartGame::InstallHooks() {
    StartGameSyncHooks hooks;
    hooks.create = &Create;
    hooks.clearPlayerValues = &ClearPlayerValues;
    StartGameSync_SetHooks(hooks);
}

void CGameSessionStateSyncStartGame::RemoveHooks() {
    // Hooks that another factory has since installed are left in place.
    if (StartGameSync_GetHooks().create == &Create) StartGameSync_SetHooks(StartGameSyncHooks{});
}
