// The race's side of a network session: attaching to the network game, the inputs of every fixed step,
// the desynchronisation recovery (started, polled, and the race work its steps ask for) and the vehicle
// states the recovery sends.
#include "game/race/CGameRace.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/qv_DataDist.h"
#include "engine/netgame/qv_NetworkGame.h"
#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/network/qv_Migration.h"
#include "engine/network/qv_NetInputSync.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/network/qv_NetworkHumanInput.h"
#include "engine/netsync/qv_NetControls.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/netsync/qv_NetSyncFixes.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/graphics/CGraphics.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/core/settings/GameSetupData.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CActionReplayControl.h"
#include "game/powerups/instances/PowerupInstanceEvents.h"
#include "game/race/RaceSessionLog.h"
#include "game/race/states/RaceStates.h"
#include "game/race/network/CNetworkDesyncRecovery.h"
#include "game/race/rules/CGameRules.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/vehicle/network/VehicleDamageState.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "game/players/CGamePlayer.h"
#include "game/rules/properties/RecordedProperties.h"

#include <algorithm>
#include <cinttypes>
#include <array>
#include <atomic>
#include <cstdio>

namespace {

// The dynamics event kind of the award of permanent powerups (it carries no payload).
constexpr int kAwardPermanentEvent = 0;

// The pooled bodies the physics may wake in one step: few in a network race, practically any offline.
constexpr std::int32_t kNetworkPoolBodyLimit = 150;
constexpr std::int32_t kOfflinePoolBodyLimit = 100000;

void SetGlobalBool(const char* name, bool value) {
    if (CZorvProperties* global = qv_Properties_GetGlobal()) global->createProperty(qv_String_Crc32OrZero(name))->setBool(value);
}

// The two graphics views drawn or not: a recovery stops both while the world is put back, and the
// restarted world draws through the first one only.
void SetViewsDrawn(bool first, bool second) {
    IGameApplication* application = IGameApplication::GetInstance();
    CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    if (!graphics) return;
    const bool drawn[] = {first, second};
    for (int view = 0; view < 2; ++view) {
        if (drawn[view]) {
            graphics->StartViewRendering(view);
        } else {
            graphics->StopViewRendering(view);
        }
    }
}

}  // namespace

// The race work of a recovery's steps.
class RaceDesyncRecoveryFace final : public IDesyncRecoveryRace {
public:
    explicit RaceDesyncRecoveryFace(CGameRace& race) : m_race(race) {}

    void EnterRecoveryState() override {
        m_race.SetDesyncRecoveryInProgress(true);
        if (IGameApplication* application = IGameApplication::GetInstance()) application->SetDrawWorld(false);
        SetViewsDrawn(false, false);
        // The elements go with the world being rebuilt; the every-time set-up that follows makes them again.
        if (IInGameHud* hud = m_race.GetHud()) {
            hud->ClearAnnouncements();
            hud->DestroyElements();
        }
        // The permanent powerups go with a drop event each; the restart of the world awards them again.
        m_race.RemoveVehiclePowerups();
        // The rules' game events still waiting for the script were raised by the world being rebuilt: the
        // script never hears of them after the rebuild.
        if (CGameRules* rules = m_race.GetRules()) rules->DropPendingEvents();
    }
    void RunCleanupEverytime() override { m_race.CleanupEverytime(0); }
    void StartEveryTimeSetup() override { m_race.StartStepList(CGameRace::kStepListEveryTime); }
    bool AdvanceSetup() override {
        m_race.RunStepTick();
        return m_race.IsStepListDone();
    }
    void LeaveLoading() override {
        if (CGameUI* ui = GameUI_Get()) ui->PopAllMenuStacks();
        if (IGameApplication* application = IGameApplication::GetInstance()) application->SetLoadingMode(false);
    }
    void RenewDamageTrackers() override {
        // The network damage logs hold the drifted world's changes: a rewind after the rebuild must not undo
        // them into the host's states, so every car starts a fresh log.
        for (int i = 0; i < m_race.GetVehicleCount(); ++i) {
            if (CVehicle* vehicle = m_race.GetVehicle(i)) DamageLog_Reset(vehicle);
        }
    }
    void ClearResetFlag() override {}
    void CallDesyncReset(std::int32_t /*time*/) override {
        if (CGameRules* rules = m_race.GetRules()) rules->NetworkDesyncReset();
    }
    void SendGlobalObjects() override {
        // The rules are the race's one global object: their record (every player's next checkpoint, laps,
        // finish and driver's aim) goes to every machine, which takes it when its world restarts. A
        // machine's rules counted its own copies' crossings while the copies were apart, and the cars now
        // stand where the host's copies stood.
        if (m_race.GetRules()) qv_NetSync_SendGlobalFix(nullptr, qv_Time_GetMechanicsMs());
    }
    void RunRaceUpdate() override { m_race.RunPhaseLogic(); }
    void RestartWorld() override {
        m_race.MergeRecoveredRules();
        const std::int32_t now = qv_Time_GetMechanicsMs();
        for (int i = 0; i < m_race.GetVehicleCount(); ++i) {
            const CVehicle* vehicle = m_race.GetVehicle(i);
            if (qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr) qv_DynNetStates_RestartHistoryAt(body, now);
        }
        // The permanent powerups are awarded again when the step reaches now, on every machine alike. The
        // player keeps no state, so one for the process outlives every event filed with it.
        static CAwardPermanentPowerupsToAllPlayer award;
        qv_DynEvents_AddLocal(kAwardPermanentEvent, now, nullptr, 0, &award);
        SetGlobalBool("game_out_of_sync", false);
        m_race.SetDesyncRecoveryInProgress(false);
        SetViewsDrawn(true, false);
        if (IGameApplication* application = IGameApplication::GetInstance()) application->SetDrawWorld(true);
    }
    void SetGameClock(std::int32_t ms) override { CGameRace::SetGameClock(ms); }
    std::int32_t GetGameTime() const override { return qv_Time_GetMechanicsMs(); }
    std::int32_t GetStepMs() const override {
        const std::int32_t step = qv_Time_GetMechanicsStepMs();
        return step > 0 ? step : 40;
    }
    std::uint16_t GetRaceState() const override { return m_race.GetStateMachine().GetState(); }
    void PushMenu(const char* name) override {
        if (CGameUI* ui = GameUI_Get()) ui->PushMenu(name);
    }
    void PopMenu() override {
        if (CGameUI* ui = GameUI_Get()) ui->PopMenu();
    }
    void ResetStateHistory(std::int32_t time) override {
        // Every recorded body starts again at the time and the stored times go; the sync check's own state
        // is reset, and nothing before the time is simulated again.
        qv_DynNetStates_ResetHistoryAt(time);
        qv_DynNetStates_ResetSync();
        qv_DynNetStates_SetOldestRestorableTime(time);
        qv_NetInputSync_ResetAll(qv_NetInputSync_Get(), time);
        qv_NetSync_ClearFixTime();
    }
    void ClearRewindLimit() override {
        // The layer's pending rewind (its earliest re-simulation time, the largest time for none) is dropped:
        // nothing the recovering world asked for is simulated again in the resumed one.
        qv_DynNetStates_ClearResimTime();
        qv_NetSync_ClearFixTime();
    }

private:
    CGameRace& m_race;
};

// ---- Vehicle fixes ---------------------------------------------------------------------------------------
// Each network id a vehicle may carry (a player's slot plus one) is an object of the session's fix registry
// at that index: the host's sync check finds the vehicle's body through it, the host writes the vehicle's
// record of a step for a member whose record of that step differs, and the member stores it as its own
// record of that step, which the world's rewind then runs on from. The vehicle is looked up by its id each
// time, so that a vehicle that went leaves nothing behind.
class RaceVehicleFixObject final : public QV::INetFixObject {
public:
    RaceVehicleFixObject(CGameRace& race, std::int32_t id) : m_race(race), m_id(id) {}

    int WritePackedState(std::uint8_t* out, int bytes, std::int32_t time) override {
        QV::IDynRecordedDynamicObject* recorder = Recorder();
        if (!recorder || !recorder->HasRecord(time)) return 0;
        qvBitStream stream;
        qv_BitStream_Init(&stream, out, static_cast<std::uint32_t>(bytes));
        if (!recorder->WriteRecord(time, &stream) || stream.overflow) return 0;
        return static_cast<int>(qv_BitStream_BytesUsed(&stream));
    }
    bool ReadPackedState(const std::uint8_t* data, int size, std::int32_t time) override {
        QV::IDynRecordedDynamicObject* recorder = Recorder();
        // Only a step still stored here can be run on from; the record has no length of its own, so one of
        // another size than this vehicle's own record of the step is another vehicle's, or cut short.
        int own = 0;
        if (!recorder || size <= 0 || size > kQvNetFixStateBytes || !qv_DynNetStates_IsStored(time) ||
            !recorder->GetRecord(time, &own) || own <= 0) {
            return false;
        }
        std::array<std::uint8_t, kQvNetFixStateBytes> copy{};
        std::copy(data, data + size, copy.begin());
        qvBitStream stream;
        qv_BitStream_Init(&stream, copy.data(), static_cast<std::uint32_t>(size));
        if (!recorder->ReadRecord(time, &stream) || stream.overflow) return false;
        char line[80];
        std::snprintf(line, sizeof line, "Vehicle state fixed: vehicle %d at %d ms", static_cast<int>(m_id),
                      static_cast<int>(time));
        RaceSessionLog(line, false);
        return true;
    }
    QV::Lump* GetLump() override {
        CVehicle* vehicle = m_race.FindVehicleByNetworkId(m_id);
        return vehicle ? vehicle->GetVehicleLump() : nullptr;
    }

private:
    QV::IDynRecordedDynamicObject* Recorder() {
        CVehicle* vehicle = m_race.FindVehicleByNetworkId(m_id);
        qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr;
        return body ? qv_Physics_GetRecordedDynamicObject(body) : nullptr;
    }

    CGameRace& m_race;
    std::int32_t m_id;
};

// ---- The rules as the session's global object --------------------------------------------------------
// The host writes the rules' record of the time (the recorded property sets) in a recovery; a member cuts
// it out of the block and hands it to the race, which merges it when the recovered world restarts.
class RaceRulesGlobalObject final : public QV::INetGlobalObject {
public:
    explicit RaceRulesGlobalObject(CGameRace& race) : m_race(race) {}

    void WriteGlobalState(qvBitStream* stream, std::int32_t time) override {
        if (CGameRules* rules = m_race.GetRules()) {
            rules->WriteRecord(stream, time);
        } else {
            qv_BitStream_WriteBits(stream, 0, CGameRules::kRepairLengthBits);  // no record: the reader refuses it
        }
    }
    bool ReadGlobalState(qvBitStream* stream, std::int32_t /*time*/) override {
        return CGameRules::CutRecord(stream, &m_read);
    }
    void ApplyGlobalState(std::int32_t /*time*/) override { m_race.KeepRecoveredRules(std::move(m_read)); }

private:
    CGameRace& m_race;
    std::vector<std::uint8_t> m_read;
};

namespace {
std::atomic<std::int32_t> g_partingStep{0};
std::atomic<std::int32_t> g_partingSteps{1};
// The push of the doctored step: sideways, enough for the cars' records to differ at once.
constexpr float kPartingPushMetresPerSecond = 3.0f;
}  // namespace

void Race_SetPartingStep(std::int32_t step, std::int32_t steps) {
    g_partingStep.store(step > 0 ? step : 0, std::memory_order_relaxed);
    g_partingSteps.store(steps > 1 ? steps : 1, std::memory_order_relaxed);
}

void CGameRaceNetwork::PartThisCopyForTest() {
    const std::int32_t at = g_partingStep.load(std::memory_order_relaxed);
    const std::int32_t step = qv_Time_GetMechanicsStepMs();
    if (at <= 0 || step <= 0 || m_partingEnded || !GetNetworkGame() || !IsRacingStarted()) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (m_partingAtMs < 0) m_partingAtMs = now + at * step;
    const std::int64_t into = static_cast<std::int64_t>(now) - m_partingAtMs;
    if (into < 0 || into >= static_cast<std::int64_t>(g_partingSteps.load(std::memory_order_relaxed)) * step) return;
    CGamePlayer* player = GetFirstLocalHumanOrFirstPlayer();
    CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
    qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr;
    if (!body) return;
    body->velocity.x += kPartingPushMetresPerSecond;
    char line[96];
    std::snprintf(line, sizeof line, "Race progress: this copy parted at %d ms", static_cast<int>(now));
    RaceSessionLog(line, false);
}

void CGameRaceNetwork::RegisterFixObjects() {
    if (!m_fixObjects.empty()) return;
    for (std::uint32_t id = 1; id < kQvNetObjectTableSize; ++id) {
        m_fixObjects.push_back(std::make_unique<RaceVehicleFixObject>(Race(), static_cast<std::int32_t>(id)));
        qv_NetObjects_Register(id, m_fixObjects.back().get());
    }
    m_rulesGlobal = std::make_unique<RaceRulesGlobalObject>(Race());
    qv_NetSync_AddGlobalObject(m_rulesGlobal.get());
}

void CGameRaceNetwork::UnregisterFixObjects() {
    for (const std::unique_ptr<QV::INetFixObject>& object : m_fixObjects) qv_NetObjects_Unregister(object.get());
    m_fixObjects.clear();
    if (m_rulesGlobal) qv_NetSync_RemoveGlobalObject(m_rulesGlobal.get());
    m_rulesGlobal.reset();
    m_recoveredRules.clear();
}

void CGameRaceNetwork::KeepRecoveredRules(std::vector<std::uint8_t> record) {
    m_recoveredRules = std::move(record);
    if (!m_recovery) MergeRecoveredRules();
}

void CGameRaceNetwork::MergeRecoveredRules() {
    if (m_recoveredRules.empty()) return;
    if (m_rules) {
        m_rules->MergeRecord(m_recoveredRules);
        RaceSessionLog("Rules record taken from the host", false);
    }
    m_recoveredRules.clear();
}

// ---- Vehicle states --------------------------------------------------------------------------------------
// A vehicle's state is its body's record of now (the body's recorded state and its sub-states), as the
// recorded object writes it; the network id is the lump's network slot (the player's slot plus one).

std::int32_t CGameRaceNetwork::NetworkIdOf(const CVehicle& vehicle) {
    const QV::Lump* lump = vehicle.GetVehicleLump();
    return lump ? lump->networkSlot : 0;
}

bool CGameRaceNetwork::IsLiveForRecovery(const CVehicle& vehicle) {
    return vehicle.GetSystemsDamageLevel() < 1.0f || vehicle.HasFlag(kQvVehicleStatusLive);
}

CVehicle* CGameRaceNetwork::FindVehicleByNetworkId(std::int32_t id) const {
    if (id <= 0) return nullptr;
    for (int i = 0; i < GetVehicleCount(); ++i) {
        CVehicle* vehicle = GetVehicle(i);
        if (vehicle && NetworkIdOf(*vehicle) == id) return vehicle;
    }
    return nullptr;
}

int CGameRaceNetwork::WriteVehicleState(CVehicle* vehicle, std::uint8_t* out, int room) {
    qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr;
    QV::IDynRecordedDynamicObject* recorder = body ? qv_Physics_GetRecordedDynamicObject(body) : nullptr;
    if (!recorder || room <= 0) return 0;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (!recorder->HasRecord(now) && !recorder->Record(now)) return 0;
    qvBitStream stream;
    qv_BitStream_Init(&stream, out, static_cast<std::uint32_t>(room));
    if (!recorder->WriteRecord(now, &stream) || stream.overflow) return 0;
    return static_cast<int>(qv_BitStream_BytesUsed(&stream));
}

bool CGameRaceNetwork::ReadVehicleState(CVehicle* vehicle, const std::uint8_t* data, std::uint32_t size) {
    if (!vehicle || !data || size == 0 || size > kVehicleStateLimit) return false;
    qvDynSimpleObject* body = vehicle->GetBody();
    QV::IDynRecordedDynamicObject* recorder = body ? qv_Physics_GetRecordedDynamicObject(body) : nullptr;
    if (!recorder) return false;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // The record has no length of its own: a state of another size than this vehicle's is another kind of
    // vehicle's, or cut short.
    std::array<std::uint8_t, kVehicleStateLimit> own{};
    const int expected = WriteVehicleState(vehicle, own.data(), static_cast<int>(own.size()));
    if (expected > 0 && static_cast<std::uint32_t>(expected) != size) {
        RaceSessionLog("Vehicle state refused: its size is not the vehicle's", false);
        return false;
    }
    // The stream reads a copy: the bytes are the message's.
    std::array<std::uint8_t, kVehicleStateLimit> copy{};
    std::copy(data, data + size, copy.begin());
    qvBitStream stream;
    qv_BitStream_Init(&stream, copy.data(), size);
    if (!recorder->ReadRecord(now, &stream) || stream.overflow) {
        RaceSessionLog("Vehicle state refused: it does not read as a record", false);
        return false;
    }
    return recorder->Restore(now);
}

void CGameRaceNetwork::ApplyVehicleState(std::int32_t networkId, const void* data, std::uint32_t size) {
    CVehicle* vehicle = FindVehicleByNetworkId(networkId);
    if (!ReadVehicleState(vehicle, static_cast<const std::uint8_t*>(data), size)) return;
    // The recovery put the car where the host's copy of it stood: that move was no drive, and the gates
    // it jumped past are the host's rules' to have counted (their record follows). The checkpoint mark is
    // taken where the car now stands, so that the first step of the recovered race counts as it does on
    // the host.
    vehicle->TakeCheckpointMarkHere();
}

// ---- Timed messages -------------------------------------------------------------------------------------

int CGameRaceNetwork::PlayTimedGameEvent(std::uint8_t type, const void* data, std::uint32_t size) {
    // A message is applied only once the engine's timers have caught up with it.
    const std::int32_t now = qv_Time_GetMechanicsMs();
    const std::int32_t lag = now - qv_Timers_GetNextDueTime();
    if (lag > kTimedMessageLagMs) return lag;
    qv_Timers_DropPendingUpTo(now - kTimedMessageLagMs);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (type == kGameEventVehicleState) {
        // The sizes come from a peer: read nothing before it is known to be there.
        if (!bytes || size < 5 || size - 5 > kVehicleStateLimit) {
            char line[64];
            std::snprintf(line, sizeof line, "Damage fix of %u bytes refused", static_cast<unsigned>(size));
            RaceSessionLog(line, false);
            return 0;
        }
        const std::uint32_t stamp = static_cast<std::uint32_t>(bytes[1]) | static_cast<std::uint32_t>(bytes[2]) << 8 |
                                    static_cast<std::uint32_t>(bytes[3]) << 16 | static_cast<std::uint32_t>(bytes[4]) << 24;
        m_largestStateCounter = std::max(m_largestStateCounter, stamp);
        if (CVehicle* vehicle = FindVehicleByNetworkId(bytes[0])) VehicleDamageState_Load(vehicle, bytes + 5, size - 5);
        // The condition managers keep no state that a damage fix changes: nothing of theirs runs here.
        return 0;
    }
    if (type == kGameEventConfiguration) {
        // The stream reads a copy: the bytes are the message's.
        if (!bytes || size == 0 || size > kVehicleStateLimit + 5) {
            RaceSessionLog("Data-distribution message refused: no body or too large", false);
            return 0;
        }
        std::array<std::uint8_t, kVehicleStateLimit + 5> copy{};
        std::copy(bytes, bytes + size, copy.begin());
        qvBitStream stream;
        qv_BitStream_Init(&stream, copy.data(), size);
        const std::uint32_t kind = qv_BitStream_ReadBits(&stream, 8) & 0x7F;
        const std::uint32_t value = qv_BitStream_ReadBits(&stream, 32);
        if (stream.overflow) {
            RaceSessionLog("Data-distribution message refused: it is cut short", false);
            return 0;
        }
        // left out(network): the data distribution's message type of that 7-bit id decoding its payload for
        // the value and applying it with the received-message switch set. The layer's message types only
        // send and receive bodies: none decodes a payload from a stream or applies it, so nothing is applied
        // (a vehicle fix's state form arrives here so).
        (void)kind;
        (void)value;
        return 0;
    }
    return static_cast<int>(type) - 12;
}

int CGameRaceNetwork::SendDamageFix(QV::Lump* lump, std::int32_t now) {
    if (!lump || (lump->ownerType & 0xFFu) != kVehicleLumpOwnerType || !lump->owner) return 0;
    auto* vehicle = static_cast<CVehicle*>(lump->owner);
    // left out(game/vehicles): a vehicle flagged as a sub-vehicle of another sends its fix as that vehicle:
    // the vehicles have no sub-vehicle link (a trailer or a carried car is a vehicle of its own), so every
    // lump's vehicle is its own.
    if (const auto last = m_lastDamageFix.find(vehicle); last != m_lastDamageFix.end() && last->second - now >= 0)
        return last->second - now;
    // left out(game/vehicles): a vehicle whose damage work queue still holds an unfinished entry is busy and
    // sends nothing (non-zero): the damage's queues (collisions, deferred requests) are emptied within the
    // frame's damage update and none has a current entry with a done mark, so no vehicle is ever busy here.
    const std::int32_t id = NetworkIdOf(*vehicle);
    char line[32];
    std::snprintf(line, sizeof line, "FixDamage %d", static_cast<int>(id));
    RaceSessionLog(line, false);
    std::vector<std::uint8_t> state;
    if (VehicleDamageState_Save(vehicle, kDamageFixLimit, &state) != 0) return 0;
    if (m_latestDamageFixMs - now < 0) m_latestDamageFixMs = now;
    m_lastDamageFix[vehicle] = now;
    if (INetworkGameLink* network = GetNetworkGame()) {
        qvDynSimpleObject* body = vehicle->GetBody();
        network->SendDamageFix(static_cast<std::uint8_t>(id), state.data(), static_cast<int>(state.size()), now,
                               body ? qv_Physics_GetRecordedDynamicObject(body) : nullptr);
    }
    return 0;
}

int qv_DamageFix_Send(QV::Lump* lump, std::int32_t now) {
    CGameRace* race = CGameRace::GetCurrent();
    return race ? race->SendDamageFix(lump, now) : 0;
}

int qv_RaceMessage_Apply(std::uint8_t kind, const void* data, std::uint32_t length) {
    CGameRace* race = CGameRace::GetCurrent();
    return race ? race->PlayTimedGameEvent(kind, data, length) : 0;
}

namespace {
int RaceSessionState() { return qv_DataDist_GetState(); }
// At a frame's begin the human streams are brought up to the frame's time plus the controls lag: this
// machine's controls are recorded that many steps ahead, and the race's step applies them when it gets
// there. (The race's own step brings the streams to each step and plays their events, re-simulated steps
// included, which the physics' call before a step skips.)
void RaceBringInputsUpTo(std::int32_t time) { qv_NetInputSync_AdvanceAll(qv_NetInputSync_Get(), time, qv_DataDist_IsHost()); }
// The controls lag, in steps.
std::int32_t RaceControlsLag() { return qv_Net_GetControlsLag(); }
// A rewind forgets the event regions it takes back: the re-simulated steps record them again.
void RaceDropInputTimesFrom(std::int32_t time) { qv_NetInputSync_DropEventsFrom(qv_NetInputSync_Get(), time); }
// The steps back to the earliest frame whose input changed after its step ran (at most the stored ones).
std::int32_t RaceOldestChangedStep() { return qv_NetSync_GetRewindFrames(qv_Time_GetMechanicsMs()); }
// The re-simulation time the partial rewind reads: the earlier of the session's (inputs and fixes) and the
// stored states' (dynamics events); the world's rewind runs from it.
class RacePartialRewindWorld : public QV::INetPartialRewindWorld {
public:
    explicit RacePartialRewindWorld(std::int32_t step_ms) : m_step(step_ms) {}
    std::int32_t GetResimulationTime() override {
        return std::min(qv_NetSync_GetFixTime(), qv_DynNetStates_EarliestResimTime());
    }
    void MarkChangedFrame(std::int32_t frame) override { qv_NetControls_GetLink()->MarkChangedFrame(frame); }
    std::int32_t RunFullRewind(std::int32_t now) override { return qv_Physics_RunPendingRewind(m_step, now); }
    void ClearResimulationTime() override { qv_NetSync_ClearFixTime(); }

private:
    std::int32_t m_step;
};
// Once per network frame the vehicles whose own input changed are run again alone, or folded into the
// world's rewind when one is pending.
void RacePartialRewind(std::int32_t step_ms, std::int32_t time_ms) {
    RacePartialRewindWorld world(step_ms);
    qv_Timers_PartialRewind(qv_NetInputSync_Get(), time_ms, world);
}
// The session's clock against this machine's game clock (the time synchronisation's offset, lost time
// and delay included).
std::int32_t RaceClockOffset() { return qv_NetSync_GetClockOffset(); }
// The session's host migration: from its start until it succeeded or failed.
bool RaceMigrating() { return qv_Migration_IsActive(); }
// The mechanics wait this frame while the input streams' check finds an input too far behind (a client
// whose host-decided streams lag a second, a host that hears nobody); during a host migration a host
// waits already for a member 500 ms behind rather than decide its input while the session's roles move.
// The check keeps its answer, which the network game's out-of-step display reads.
bool RaceInputsHeld(std::int32_t mechanicsMs, bool migrating) { return qv_NetSync_CheckDesync(mechanicsMs, migrating); }
}  // namespace

void CGameRaceNetwork::AttachNetworkSession() {
    if (!m_networkSession) {
        if (CActionReplayControl* replay = Race_GetReplayControl()) replay->SetNetworkMode(false);
        m_networkGame = nullptr;
        return;
    }
    if (!m_networkGame) {
        m_networkGame = NetworkGameLink_Get();
        if (m_networkGame) m_networkGame->SetNetworkRace(this);
        MakeDataCheck();
        // left out(game/players): each network player's published "data_check" copied into its race
        // player's properties: nothing reads a race player's "data_check", and the start synchroniser
        // compares each network player's published value itself.
    }
    // The vehicles are the objects the host's fixes name.
    RegisterFixObjects();
    // The dynamics' events travel between the machines while the race is attached (the host's events with
    // "HostEventsMessage"); detached, they stop and both event buffers are emptied.
    qv_DynEvents_SetNetworkDynamics(true);
    // Every machine wakes at most as many pooled bodies in a step, so a crowded scene cannot split them.
    qv_Physics_SetPoolBodyLimit(kNetworkPoolBodyLimit);
    // The physics' network step (the world stored and put back at every step, the rewinds that late changes
    // ask for) runs while the session is in play.
    qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    net.sessionState = RaceSessionState;
    net.bringInputsUpTo = RaceBringInputsUpTo;
    net.controlsLag = RaceControlsLag;
    net.dropInputTimesFrom = RaceDropInputTimesFrom;
    net.oldestChangedStep = RaceOldestChangedStep;
    net.partialRewind = RacePartialRewind;
    net.clockOffset = RaceClockOffset;
    // Frames filed before the race took the session are of no step it will run again.
    qv_NetInputSync_Get()->partialRewind.clear();
    net.migrating = RaceMigrating;
    net.inputsHeld = RaceInputsHeld;
    // The data distribution's run stays in the network game's frame update (flush, then receive), in turn
    // with the race's job: the registry takes no locks, so the physics frame does not run it a second time.
    // The race's pre-step brings the streams to every step and plays their events, re-simulated steps too,
    // so neither the physics' telling of the streams nor its re-synchronisation after a rewind is filled:
    // the one would play each step's events twice, and the other has no stream left to move.
    // left out(dynamics): the configuration spare switch: the dynamics keep no configuration slots for a
    // spare to wait in.
    // The replay records the session from here on, whatever the race's phases do (recording mode 2).
    CActionReplayControl* replay = Race_GetReplayControl();
    if (replay && !replay->IsInNetworkMode()) {
        replay->SetNetworkMode(true);
        if (qv_AR_GetState() > 1) qv_AR_SetStateStopped();
    }
}

INetworkGameLink* CGameRaceNetwork::GetNetworkGame() const {
    // A network game that went before the race is never reached through the pointer the race kept.
    return m_networkGame && NetworkGameLink_Get() == m_networkGame ? m_networkGame : nullptr;
}

void CGameRaceNetwork::DetachNetworkSession() {
    INetworkGameLink* network = GetNetworkGame();
    if (network && network->GetNetworkRace() == this) network->SetNetworkRace(nullptr);
    if (m_networkGame) {
        qv_Physics_SetPoolBodyLimit(kOfflinePoolBodyLimit);
        qv_DynEvents_SetNetworkDynamics(false);
    }
    qvPhysicsNetworkServices& services = qv_Physics_GetNetworkServices();
    if (services.sessionState == RaceSessionState) services.sessionState = nullptr;
    if (services.bringInputsUpTo == RaceBringInputsUpTo) services.bringInputsUpTo = nullptr;
    if (services.controlsLag == RaceControlsLag) services.controlsLag = nullptr;
    if (services.dropInputTimesFrom == RaceDropInputTimesFrom) services.dropInputTimesFrom = nullptr;
    if (services.oldestChangedStep == RaceOldestChangedStep) services.oldestChangedStep = nullptr;
    if (services.partialRewind == RacePartialRewind) services.partialRewind = nullptr;
    if (services.clockOffset == RaceClockOffset) services.clockOffset = nullptr;
    if (services.migrating == RaceMigrating) services.migrating = nullptr;
    if (services.inputsHeld == RaceInputsHeld) services.inputsHeld = nullptr;
    UnregisterFixObjects();
    m_networkGame = nullptr;
}

void CGameRaceNetwork::MakeDataCheck() {
    if (m_dataCheck) return;
    // Every machine seeds from the session's shared value, so only the same data gives the same value.
    const CZorvProperty* seed = qv_NetGame_FindProperty("random_seed");
    m_dataCheck = std::make_unique<CNetworkDataCheck>(seed ? static_cast<std::uint32_t>(seed->getS32()) : 0u);
    IGameApplication* application = IGameApplication::GetInstance();
    if (const GameSetupData* setup = application ? application->GetGameSetup() : nullptr) {
        // The level and the game type, and the scripts the game set-up parsed at start-up (as their digest).
        m_dataCheck->AddData(setup->environment.data(), setup->environment.size());
        m_dataCheck->AddData(setup->gameType.data(), setup->gameType.size());
        m_dataCheck->AddValue(setup->scriptChecksum);
    }
    // The values published by an earlier set-up are stale: the synchronisation step publishes anew.
    StartGameSync_ClearPlayerValues();
}

void CGameRaceNetwork::MakeChecksumRecords() {
    if (m_accessoryChecksum) return;
    // The records every machine compares through the dynamics' sync check; a disagreement marks the game out
    // of step on the network game.
    m_accessoryChecksum = std::make_unique<CNetAccessoryChecksum>();
    m_vehicleChecksum = std::make_unique<CNetVehicleChecksum>();
    m_powerupChecksum = std::make_unique<CNetPowerupChecksum>();
    const auto sink = [this](std::int32_t ms) {
        if (INetworkGameLink* network = GetNetworkGame()) network->SetLastChecksumMismatchTime(ms);
    };
    m_accessoryChecksum->SetMismatchSink(sink);
    m_vehicleChecksum->SetMismatchSink(sink);
    m_powerupChecksum->SetMismatchSink(sink);
}

void CGameRaceNetwork::AdvanceNetworkInputs() {
    if (!GetNetworkGame()) return;
    qvNetInputSync* sync = qv_NetInputSync_Get();
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // Every human's stream is at this step before the vehicles read their controls. A step drives with
    // the record of the frame before it, on every machine: this machine's own record of that frame was
    // taken from its driver when the frame began, and one taken here would copy the controls the
    // previous record left in the rig, so the driver's never reach the stream.
    qv_NetInputSync_AdvanceAll(sync, now - qv_Time_GetMechanicsStepMs(), qv_DataDist_IsHost());
    qv_NetInputSync_PlayEventsAll(sync, now);
}

bool CGameRaceNetwork::TriggerDesyncRecovery() {
    if (m_recovery) return false;
    if (!m_recoveryFace) m_recoveryFace = std::make_unique<RaceDesyncRecoveryFace>(Race());
    m_recovery = std::make_unique<CNetworkDesyncRecovery>(*m_recoveryFace);
    m_resyncDone = false;
    m_recoveredRules.clear();
    // A test's doctored stretch of steps ends here: the recovered race runs on undoctored.
    m_partingEnded = true;
    RaceSessionLog("TriggerDesyncRecovery", false);
    INetworkGameLink* network = GetNetworkGame();
    if (!network || !network->IsSessionHost()) return true;
    // The host's vehicle states, which every machine (the host too) applies in the recovery.
    std::array<std::uint8_t, kVehicleStateLimit> state{};
    for (int i = 0; i < GetVehicleCount(); ++i) {
        CVehicle* vehicle = GetVehicle(i);
        if (!vehicle || !IsLiveForRecovery(*vehicle)) continue;
        const std::int32_t id = NetworkIdOf(*vehicle);
        const int size = WriteVehicleState(vehicle, state.data(), static_cast<int>(state.size()));
        if (id > 0 && size > 0) network->SendVehicleState(id, state.data(), size);
    }
    return true;
}

void CGameRaceNetwork::PollDesyncRecovery() {
    if (!m_recovery) return;
    m_resyncDone = m_recovery->Update();
    if (!m_resyncDone) return;
    m_recovery.reset();
    RaceSessionLog("Done Resync", false);
    // Comparisons start again from the state the recovery reached.
    RecordChecksums();
    if (qv_DataDist_GetState() != kQvNetStateInSession) FeedEvent(RaceEvent_NetworkError);
}

int CGameRaceNetwork::GetPlayerCountForLog() const {
    if (GetStateMachine().GetState() == RaceState_Free || !m_playerManager) return -1;
    return static_cast<int>(m_playerManager->GetAllPlayers().size());
}

// ---- Network game ------------------------------------------------------------------------------------------
// The network game's calls into the race (INetworkRace); what each still leaves out is marked where it is.

void CGameRaceNetwork::GamePeriodStarted(std::int32_t startMs) {
    m_syncStartTime = startMs + 1500;
    FeedEvent(RaceEvent_Next);
    SetGameClock(m_syncStartTime);
    // Every human input stream of the session starts its history at the first whole step of the period.
    qv_NetInputSync_SetClock(qv_NetInputSync_Get(), m_syncStartTime);
    // left out(system): the timed-callback registry taking the start time as its current time and
    // handing it to its callbacks: the registry keeps no time of its own, its callbacks only answer their
    // due times, and nothing registers one yet.
    // left out(game/levels): every registered accessory instance told the sync start time: the levels'
    // descriptions name the registry and keep no accessory that starts from it (the rigid-body animations
    // keep their own start times, set as they play).
    // The synchroniser's waiting menu goes with it.
    if (CGameUI* ui = GameUI_Get())
        if (QV::CMenuSystemWrapper* wrapper = ui->GetWrapper()) wrapper->PopMenu();
    // The players whose machines went before the period started have left it.
    if (m_playerManager) {
        for (CGamePlayer* player : m_playerManager->GetRacers()) {
            const auto* record = static_cast<const QV::NetworkPlayer*>(player->GetNetworkPlayer());
            if (record && (record->flags & (kQvPlayerLeaving | kQvPlayerOrphan)))
                RecordedProperties_SetS32(player->GetProperties(), RecordedProperties_Key("_left"), 1);
        }
    }
    RaceSessionLog("GamePeriodStarted", false);
}

void CGameRaceNetwork::GamePeriodFinished(const void* /*data*/, std::uint32_t /*size*/) {
    m_periodFinished.store(true, std::memory_order_relaxed);
    const std::uint16_t state = m_fsm.GetState();
    if (state == RaceState_InProgress || state == RaceState_Paused || state == RaceState_PIS)
        FeedEvent(RaceEvent_RaceFinished);
    else if (state == RaceState_Quitting) {
        // The period is over for the session too: it is left, and the race goes on leaving.
        if (INetworkGameLink* network = GetNetworkGame(); network && network->IsInSession()) network->LeaveNetworkSession();
        FeedEvent(RaceEvent_Next);
    }
    RaceSessionLog("GamePeriodFinished", false);
}

void CGameRaceNetwork::ReportNetworkError() { FeedEvent(RaceEvent_NetworkError); }

void CGameRaceNetwork::ScheduleDroppedPlayerEvents() {
    m_peerFlag = false;
    // A migration during the synchronisation step: the new host waits for readiness announced anew.
    if (m_startSync) m_startSync->Restart();
    INetworkGameLink* network = GetNetworkGame();
    if (!network || !network->IsSessionHost() || !m_playerManager) return;
    // The host tells every machine, a little ahead, which players the migration left behind; each race
    // plays it as a player-left event.
    const std::int32_t due = qv_Time_GetMechanicsMs() + kPlayerGoneLeadMs;
    for (CGamePlayer* player : m_playerManager->GetRacers()) {
        const auto* record = static_cast<const QV::NetworkPlayer*>(player->GetNetworkPlayer());
        if (!record || !(record->flags & kQvPlayerOrphan)) continue;
        const std::uint8_t number = static_cast<std::uint8_t>(record->id + 1);
        qv_DynEvents_AddHost(kGameEventPlayerLeft, due, &number, 1);
    }
}

bool CGameRaceNetwork::SetPeerFlag() {
    m_peerFlag = true;
    return true;
}

void CGameRaceNetwork::MarkRulesForResend() {
    m_rulesResendMark = true;
    if (m_rules) m_rules->MarkForResend();
}

void CGameRaceNetwork::DetachNetworkPlayer(const void* networkPlayer) {
    // The network layer forgets the record once this returns: no player may keep pointing at it.
    if (!networkPlayer || !m_playerManager) return;
    for (CGamePlayer* player : m_playerManager->GetAllPlayers())
        if (player && player->GetNetworkPlayer() == networkPlayer) player->ClearNetworkPlayer();
}

void CGameRaceNetwork::PlayGameEvent(std::uint8_t type, const void* data, std::uint32_t size) {
    if (type != kGameEventPlayerLeft) {
        PlayTimedGameEvent(type, data, size);
        return;
    }
    if (!data || size < 1) {
        RaceSessionLog("Player left event without its player refused", false);
        return;
    }
    const std::uint8_t number = static_cast<const std::uint8_t*>(data)[0];
    if (!m_playerManager) return;
    for (CGamePlayer* player : m_playerManager->GetAllPlayers()) {
        if (player && player->GetId() == number) {
            RecordedProperties_SetS32(player->GetProperties(), RecordedProperties_Key("_left"), 1);
            return;
        }
    }
}

void CGameRaceNetwork::AbortRace(std::int32_t reason) {
    char line[40];
    std::snprintf(line, sizeof line, "AbortRace %" PRId32, reason);
    RaceSessionLog(line, false);
    if (reason == 1) FeedEvent(RaceEvent_HostAlone);
}
