// The AI manager's life and step: set-up and clear, the per-step cycle, what each record senses, and the
// path rotation. The state machine and Act are in CAIVehicleManagerStates.cpp, the attack routines in
// CAIVehicleManagerAttack.cpp.
#include "game/ai/manager/CAIVehicleManager.h"

#include <algorithm>
#include <cctype>

#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/ai/route/AILevelRoutes.h"
#include "game/ai/route/AINodeGraph.h"
#include "game/ai/manager/AIPlayerReads.h"
#include "game/ai/manager/AIPlayerView.h"
#include "game/ai/manager/IAIVehicleModule.h"
#include "engine/content/lump/qv_Viewport.h"
#include "game/core/IGameApplication.h"
#include "game/core/race/ICurrentRace.h"
#include "game/graphics/CGraphics.h"
#include "game/core/rules/IGameRulesPlayer.h"
#include "game/core/settings/GameSetupData.h"
#include "game/ai/manager/AIManagerTuning.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/core/IAutomatedTasks.h"

namespace {

using namespace ai_maths;

// After a set-up the first powerup may be used this long after the race start.
constexpr std::int32_t kQvFirstPowerupDelayMs = 20000;
// A position is kept every 10 s for the stuck test.
constexpr std::int32_t kQvHistoryPeriodMs = 10000;
// A vehicle at 5 mph or slower is not moving.
constexpr float kQvMovingSpeed = 5.0f * 0.44704f;
// Near a human: within 100 across its horizontal plane and -1 to 10 along its up axis.
constexpr float kQvNearHuman = 100.0f;
constexpr float kQvNearBelow = -1.0f;
constexpr float kQvNearAbove = 10.0f;
// How far outside a local player's view volume a vehicle still counts as seen.
constexpr float kQvSeenMargin = 1.0f;

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string GameTypeOfSetup() {
    IGameApplication* application = IGameApplication::GetInstance();
    const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    return setup ? LowerCase(setup->gameType) : std::string();
}

bool IsNetworkedRace() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->IsNetworked();
}

// A networked race has no computer drivers of its own: every car is a human's. Only a run whose local
// humans are driven by computer drivers has the AI drive there, and then only this machine's humans: the
// other machines' cars follow their controls streams.
bool AIRestsInNetworkedRace() { return IsNetworkedRace() && !AutomatedTasks_AIDrives(); }
bool DrivenElsewhere(const IAIPlayer& player) {
    return IsNetworkedRace() && player.GetPlayerKind() != kVehiclePlayer_LocalHuman;
}

// Whether a car that is moving on a wheel makes race progress: it moves along the race route's lap at more
// than walking pace. A car pushed about by its attackers, or driving the loop backwards, drives without
// racing. Without a lap (no route graph, or one with no race route) any driving counts.
bool MovesAlongTheLap(const qvV3& position, const qvV3& velocity) {
    const AINodeGraph* graph = AI_GetLevelRoutes();
    if (!graph || !(graph->lapLength > 0.0f)) return true;
    const AILink* link = AINodeGraph_FindNearestLink(graph, position, kAILinkType_Race);
    return !link || Dot(AINodeGraph_GetLapDirection(graph, link), velocity) > kQvMovingSpeed;
}

// The states in which a vehicle counts as moving whatever its speed.
bool IsRestingState(std::int32_t state) {
    return state == kAIState_Idle || state == kAIState_StartRequested || state == kAIState_Frozen || state == kAIState_Parked ||
           state == kAIState_Concussed;
}

}  // namespace

CAIVehicleManager::CAIVehicleManager(IAIPlayerSource* players) : m_players(players), m_gameType(GameTypeOfSetup()) {
    m_module = AIVehicleModule_Create(this, m_gameType);
}

CAIVehicleManager::~CAIVehicleManager() = default;

// ---- Life ----------------------------------------------------------------------------------------------

void CAIVehicleManager::SetUp() {
    if (AIRestsInNetworkedRace()) return;
    // A set-up replaces the last one's records (the players set up again for every run).
    Clear();
    m_resetPending = 1;
    const std::size_t count = m_players ? m_players->GetAIPlayerCount() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        IAIPlayer* player = m_players->GetAIPlayer(i);
        if (!player || player->GetPlayerKind() == kVehiclePlayer_Passive || DrivenElsewhere(*player)) continue;
        AIPlayerRecord& record = player->GetAIRecord();
        record.player = player;
        record.driver = player->GetAIDriver();
        record.manager = this;
        m_list.push_back(&record);
    }
    // Map order: by player id; players of one id keep their set-up order.
    m_byId = m_list;
    std::stable_sort(m_byId.begin(), m_byId.end(),
                     [](const AIPlayerRecord* a, const AIPlayerRecord* b) { return a->player->GetId() < b->player->GetId(); });
    if (m_module) {
        for (AIPlayerRecord* record : m_list) record->state = std::make_unique<AIBehaviourState>();
        m_module->Begin(m_gameType);
    }
    m_lastUpdate = qv_Time_GetMechanicsMs();
}

void CAIVehicleManager::Clear() {
    m_byId.clear();
    m_list.clear();
}

void CAIVehicleManager::Forget(IAIPlayer* player) {
    if (!player) return;
    const auto isPlayers = [player](const AIPlayerRecord* record) { return record->player == player; };
    m_byId.erase(std::remove_if(m_byId.begin(), m_byId.end(), isPlayers), m_byId.end());
    m_list.erase(std::remove_if(m_list.begin(), m_list.end(), isPlayers), m_list.end());
    for (AIPlayerRecord* record : m_list) {
        AIBehaviourState* state = record->state.get();
        if (!state) continue;
        if (state->target == player) DropTarget(*record);
        if (state->previousTarget == player) state->previousTarget = nullptr;
        if (state->rammer == player) state->rammer = nullptr;
        if (record->driver && record->driver->GetState().target == player->GetAITarget()) record->driver->ClearTarget();
    }
}

IAIPlayer* CAIVehicleManager::FindPlayer(std::int32_t id) const {
    for (const AIPlayerRecord* record : m_byId) {
        if (record->player->GetId() == id) return record->player;
    }
    return nullptr;
}

AIPlayerRecord* CAIVehicleManager::FindRecord(const IAIPlayer* player) const {
    for (AIPlayerRecord* record : m_byId) {
        if (record->player == player) return record;
    }
    return nullptr;
}

bool CAIVehicleManager::CrossedMultiple(std::int64_t time, std::int32_t period) {
    if (period <= 0) return false;
    const std::int64_t step = qv_Time_GetMechanicsStepMs();
    return (time - step) / period != time / period;
}

// ---- The step ------------------------------------------------------------------------------------------

void CAIVehicleManager::Update() {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (AIRestsInNetworkedRace() || m_list.empty() || now <= m_lastUpdate) return;
    if (m_resetPending) m_raceStart = now;
    m_lastUpdate = now;
    m_random.SetSeed(0);
    for (AIPlayerRecord* record : m_byId) {
        if (record->driver) record->driver->UpdateFromVehicle();
    }
    if (!m_module) return;
    if (m_resetPending) {
        ResetRecordTimers(now);
        m_resetPending = 0;
    }
    for (AIPlayerRecord* record : m_byId) Sense(*record);
    for (AIPlayerRecord* record : m_byId) UsePowerups(*record);
    for (AIPlayerRecord* record : m_byId) {
        if (record->player->GetPlayerKind() == kVehiclePlayer_Police) UpdatePolice(*record);
    }
    m_module->Update(now);
    RotatePaths(now);
    for (AIPlayerRecord* record : m_byId) Act(*record);
}

void CAIVehicleManager::ResetRecordTimers(std::int32_t now) {
    for (AIPlayerRecord* record : m_byId) {
        AIBehaviourState& state = *record->state;
        state.lastMoving = now;
        state.lastDriving = now;
        state.drivingDebt = 0;
        record->ClearHistory();
        state.nextPowerup = now + kQvFirstPowerupDelayMs;
        state.powerupHold = 0;
        record->pathRequest = kAIPathRequest_None;
    }
}

void CAIVehicleManager::Sense(AIPlayerRecord& record) {
    AIBehaviourState& state = *record.state;
    IAIPlayer* player = record.player;
    CVehicle* vehicle = player->GetVehicle();
    const std::int32_t now = qv_Time_GetMechanicsMs();
    const std::int32_t step = qv_Time_GetMechanicsStepMs();
    if (IsNearHuman(record)) state.lastNearHuman = now;
    state.flag6Time = vehicle && vehicle->HasFlag(kAIFlag6) ? state.flag6Time + step : 0;
    record.commands[0] = player->GetAIBehaviour(1);
    record.commands[1] = player->GetAIBehaviour(2);
    state.racePosition = player->GetRacePosition();
    state.attackFactor = vehicle ? vehicle->GetDamageOutputFactor() : 0.0f;
    state.wrecked = vehicle && vehicle->IsWrecked() ? 1 : 0;

    // The hardest ram by a human in this step.
    // No contact counts while an automation task drives.
    state.worstContact = 0.0f;
    state.rammer = nullptr;
    if (record.driver && !AutomatedTasks_AIDrives()) {
        const AIRing<AIContact>& contacts = record.driver->GetContacts();
        const std::int64_t oldest = static_cast<std::int64_t>(now) - step;
        for (std::size_t n = 0; n < contacts.Size(); ++n) {
            const AIContact& contact = contacts.Newest(n);
            if (contact.time < oldest) break;
            auto* other = dynamic_cast<IAIPlayer*>(contact.other);
            if (!other || !AIPlayer_IsHuman(other->GetPlayerKind())) continue;
            if (contact.value < state.worstContact) {
                state.worstContact = contact.value;
                state.rammer = other;
            }
        }
    }
    if (state.rammer) {
        state.lastRammed = now;
        record.ClearHistory();
    } else if (CrossedMultiple(now, kQvHistoryPeriodMs)) {
        record.AddHistory(ai_reads::Position(player));
    }
    const float speed = Length(ai_reads::Velocity(player));
    // Resting (idle, frozen, concussed) counts as moving only for a car on its wheels: one tipped over while
    // its driver was stunned would otherwise start its still time only once the stun ended, and wait out
    // both on its side.
    qvM34 pose{};
    const bool tipped = ai_reads::Pose(player, &pose) && pose.m[1][1] < kAITippedUpY;
    if (speed > kQvMovingSpeed || state.rammer || (IsRestingState(state.state) && !tipped)) state.lastMoving = now;
    const bool onTheGround = vehicle && vehicle->GetControlSlot(kVehicleControl_NumWheelsOnGround)->GetInt() > 0;
    if (speed > kQvMovingSpeed && onTheGround && MovesAlongTheLap(ai_reads::Position(player), ai_reads::Velocity(player))) {
        state.lastDriving = now;
        state.drivingDebt = std::max(0, state.drivingDebt - step / 2);
    } else {
        state.drivingDebt = std::min(kAIStrandedDebtLimitMs, state.drivingDebt + step);
    }
}

bool CAIVehicleManager::IsStranded(const AIPlayerRecord& record) const {
    return record.state && (qv_Time_GetMechanicsMs() - record.state->lastDriving > kAIStrandedMs ||
                            record.state->drivingDebt > kAIStrandedDebtMs);
}

bool CAIVehicleManager::IsSeenByLocalPlayer(const qvV3& position) {
    // A networked race leaves this out: every machine's AI must decide alike, whatever its screens show.
    const ICurrentRace* race = ICurrentRace::Get();
    if (!race || race->IsInNetworkSession()) return false;
    IGameApplication* application = IGameApplication::GetInstance();
    const CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    if (!graphics) return false;
    for (int view = 0; view < race->GetViewCount(); ++view) {
        const QV::Viewport* viewport = graphics->GetView(view);
        if (viewport && AI_IsInPlayerView(*viewport, position, kQvSeenMargin, kQvNearHuman)) return true;
    }
    return false;
}

bool CAIVehicleManager::IsNearHuman(const AIPlayerRecord& record) const {
    if (AutomatedTasks_AIDrives()) return false;
    const qvV3 position = ai_reads::Position(record.player);
    if (IsSeenByLocalPlayer(position)) return true;
    for (const AIPlayerRecord* other : m_byId) {
        if (other == &record || !AIPlayer_IsHuman(other->player->GetPlayerKind())) continue;
        qvM34 pose{};
        if (!ai_reads::Pose(other->player, &pose)) continue;
        const qvV3 d = Sub(position, Row(pose, 3));
        const float across = Dot(d, Row(pose, 0));
        const float along = Dot(d, Row(pose, 2));
        const float up = Dot(d, Row(pose, 1));
        if (across * across + along * along < kQvNearHuman * kQvNearHuman && up >= kQvNearBelow && up <= kQvNearAbove) {
            return true;
        }
    }
    return false;
}

bool CAIVehicleManager::NeedsPath(AIPlayerRecord& record) {
    if (!record.driver) return false;
    if (record.pathRequest != kAIPathRequest_None) return true;
    const AIBehaviourState& state = *record.state;
    if (state.state != kAIState_Attack) return false;
    switch (state.subState) {
        case kAIAttack_Ram:
        case kAIAttack_Approach:
        case kAIAttack_RamClosing:
        case kAIAttack_Escape:
        case kAIAttack_Resumed:
            break;
        default:
            return false;
    }
    const std::int64_t inSubState = static_cast<std::int64_t>(qv_Time_GetMechanicsMs()) - state.subStateSince;
    if (!CrossedMultiple(inSubState, kAIReplanMs)) return false;
    record.pathRequest = kAIPathRequest_Route;
    return true;
}

void CAIVehicleManager::RunPathRequest(AIPlayerRecord& record) {
    if (record.driver) record.driver->RunPathRequest(record.pathRequest);
    record.pathRequest = kAIPathRequest_None;
}

void CAIVehicleManager::RotatePaths(std::int32_t now) {
    // One path per step at most, taking turns: the search starts at a record that moves on every step.
    const std::size_t n = m_list.size();
    const std::int32_t step = qv_Time_GetMechanicsStepMs();
    if (n == 0 || step <= 0) return;
    const std::size_t first = static_cast<std::size_t>((static_cast<std::int64_t>(now) / step) % static_cast<std::int64_t>(n) + n) % n;
    for (std::size_t k = 0; k < n; ++k) {
        AIPlayerRecord& record = *m_list[(first + k) % n];
        if (!NeedsPath(record)) continue;
        RunPathRequest(record);
        return;
    }
}
