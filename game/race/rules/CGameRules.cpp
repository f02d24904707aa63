// The game rules' life, their calls into the module, the random seeding and the checksum history.
#include "game/race/rules/CGameRules.h"
#include "game/race/rules/GameRulesDefinition.h"

#include <cctype>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/netstate/qv_RecordedObjects.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/netgame/qv_NetworkGame.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/time/qv_VirtualClock.h"
#include "engine/ui/properties/qv_ZorvPropertyLua.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/race/IInteractiveTutorial.h"
#include "game/core/rules/IGameRules.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/powerups/manager/CPowerupManager.h"
#include "game/profile/CGameStats.h"
#include "game/race/rules/GameRulesEventObject.h"
#include "game/race/rules/GameRulesParameterProxy.h"
#include "game/race/rules/GameRulesPlayerObject.h"
#include "game/rules/properties/CGameRulesPlayerState.h"
#include "game/rules/properties/GameRulesPlayerRef.h"
#include "game/peds/ped/CPed.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The seed hash's start (not the usual FNV basis) and multiplier.
constexpr std::uint32_t kQvSeedHashStart = 0x050C5D1Fu;
constexpr std::uint32_t kQvSeedHashPrime = 0x01000193u;
// The global the module's table is published under.
constexpr const char* kQvModuleGlobal = "gr";
// The rule property through which a module keeps the cars' damage on.
constexpr const char* kQvDamageOnProperty = "damage_on";
// The globals of the set-up's rule parameters and of the module's declaration.
constexpr const char* kQvParametersGlobal = "game_event";

// A rules name may hold letters, digits and "_" only: a "." would become a folder separator in the
// module's path.
bool IsPlainRulesName(const char* name) {
    if (!name || !*name) return false;
    for (const char* c = name; *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (!std::isalnum(u) && u != '_') return false;
    }
    return true;
}

// The menus' script lock, for a rules call that starts outside the menus. The menus' scripts ask the rules
// for ranks and scores while they hold their own lock (the results at a car's finish), and the rules'
// scripts reach the menus' state (the tutorial, the HUD) while the rules' lock is held: the rules' own
// calls take the menus' lock first, so the two are always taken in that one order (the lock is
// recursive: a call from a menus script takes it again).
std::unique_lock<QV::CLuaLock> LockMenusFirst() {
    CGameUI* ui = GameUI_Get();
    QV::CLua* lua = ui ? ui->GetLuaContext() : nullptr;
    return lua ? std::unique_lock<QV::CLuaLock>(*lua->GetLuaLock()) : std::unique_lock<QV::CLuaLock>();
}

}  // namespace

bool CGameRules::IsAutomationRunning() {
    ICameraAutomation* automation = qv_Cameras_GetServices().automation;
    return automation && automation->IsTaskRunning();
}

bool CGameRules::IsRaceNetworked() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->IsNetworked();
}

CGameRules::CGameRules(IGameRules* race, GameSetupData* parameters, const char* rulesName)
    : m_race(race), m_parameters(parameters), m_ruleProperties(kRulePropertiesId, race) {
    Seed();
    ICurrentGameRules::Set(this);
    GameEventQueue::SetCurrent(&m_events);
    MakeLuaContext();
    m_module = std::string(kModulePrefix) + (rulesName ? rulesName : "");
    qv_Lua_PublishPropertyProxy(*m_lua, kQvParametersGlobal, m_parameters);
    PublishDefinition();
    LoadModule(rulesName);
    BindModuleTable();
    qv_RecordedObjects_Register(this);
    PublishModuleTable();
}

CGameRules::~CGameRules() {
    if (m_race) {
        qv_RecordedObjects_Unregister(this);
        RecordedProperties_ClearAll();
    }
    // The module's closures refer to the rule properties: the context goes first.
    m_lua.reset();
    // A highlight move that a rewind would undo refers to these rules.
    qv_DynHistory_RemoveEventsOf(this);
    // Nothing may draw from the state or queue events once the rules are gone.
    if (qv_DynBreak_GetRandomSource() == &m_randomState) qv_DynBreak_SetRandomSource(nullptr);
    if (qv_DynRandom_Current() == &m_randomState) qv_DynRandom_UseDefault();
    IGameApplication* application = IGameApplication::GetInstance();
    if (application && application->GetRandomStateRef() == &m_randomState) application->SetRandomStateRef(nullptr);
    if (IVehicleRace* race = Vehicles_GetRace()) {
        for (int i = 0; i < race->GetVehicleCount(); ++i) {
            CVehicle* vehicle = race->GetVehicle(i);
            if (vehicle && vehicle->GetRandomState() == &m_randomState) vehicle->SetRandomState(nullptr);
        }
    }
    if (CPowerupManager* powerups = CPowerupManager::GetCurrent()) powerups->ForgetRandomSource(&m_randomState);
    if (ICurrentGameRules::Get() == this) ICurrentGameRules::Set(nullptr);
    if (GameEventQueue::GetCurrent() == &m_events) GameEventQueue::SetCurrent(nullptr);
}

CGameRules* CGameRules::GetCurrent() { return dynamic_cast<CGameRules*>(ICurrentGameRules::Get()); }

bool CGameRules::KeepsDamageOn() const {
    static const std::uint32_t kDamageOnKey = RecordedProperties_Key(kQvDamageOnProperty);
    return m_ruleProperties.GetBool(kDamageOnKey, false);
}

// ---- Construction steps ---------------------------------------------------------------------------

void CGameRules::Seed() {
    // A run on the virtual clock must race alike every time, as an automated one must: no draw from a
    // generator seeded by where it sits in memory and how many frames loading took.
    if (IsAutomationRunning() || qv_VirtualClock_IsInstalled()) {
        m_baseSeed = 0;
    } else if (IsRaceNetworked()) {
        // Peers need one shared value: the network game's "random_seed"; without it every peer takes 0.
        if (const CZorvProperty* seed = qv_NetGame_FindProperty("random_seed")) {
            m_baseSeed = static_cast<std::uint32_t>(seed->getS32());
        } else {
            qv_Log("CGameRules: no shared random seed in the network game; using 0");
            m_baseSeed = 0;
        }
    } else {
        // A local race only varies its numbers: one draw of the engine's time-seeded generator.
        QV::Random generator;
        generator.Next();
        m_baseSeed = generator.GetSeed();
    }
    m_randomState = m_baseSeed;
}

void CGameRules::MakeLuaContext() {
    m_lua = std::make_unique<QV::CLua>();
    QV::CStack stack(*m_lua);
    lua_State* L = stack.getState();
    GameRulesEvent_Register(L);
    GameRulesPlayer_Register(L);
    CVehicle::RegisterClass(L);
    CPed::RegisterClass(L);
    // The scripts of the game's own state (the power-ups' and the weapons') reach a car's player as the
    // rules know it ("GetGamesRulesPlayer"): its class is theirs too, or the value they get reads nothing.
    if (QV::CXMLScriptContext* game = qv_Lua_GetGameScriptContext()) {
        if (QV::CLua* lua = game->GetLua()) {
            QV::CStack shared(*lua);
            GameRulesPlayer_Register(shared.getState());
        }
    }
}

void CGameRules::PublishDefinition() {
    QV::CStack stack(*m_lua);
    lua_State* L = stack.getState();
    // The closure owns its thunktor.
    qv_LuaPushThunktorClosure(L, std::make_unique<QV::CLuaThunktor<CGameRules>>(this, &CGameRules::LuaDefinition).release());
    lua_setglobal(L, kQvRulesDefinitionGlobal);
}

void CGameRules::LoadModule(const char* rulesName) {
    if (!IsPlainRulesName(rulesName)) {
        qv_Log("CGameRules: rules name \"%s\" refused (letters, digits and '_' only); no rules module loaded",
               rulesName ? rulesName : "");
        return;
    }
    try {
        m_lua->require(m_module.c_str());
    } catch (const std::exception& failure) {
        // The Lua layer has reported the script's error; the race goes on without the module.
        qv_Log("CGameRules: %s did not load: %s", m_module.c_str(), failure.what());
    }
}

void CGameRules::BindModuleTable() {
    QV::CStack stack(*m_lua);
    lua_State* L = stack.getState();
    if (qv_LuaGetGlobalPath(L, m_module.c_str()) && lua_istable(L, -1)) RecordedProperties_BindTable(L, -1, &m_ruleProperties);
    stack.clear();
}

void CGameRules::PublishModuleTable() {
    QV::CStack stack(*m_lua);
    lua_State* L = stack.getState();
    if (!qv_LuaGetGlobalPath(L, m_module.c_str())) {
        stack.clear();
        lua_pushnil(L);
    }
    stack.setGlobalFromTop(kQvModuleGlobal);
    stack.clear();
}

// ---- Calls into the module ------------------------------------------------------------------------

void CGameRules::CallModule(QV::CLuaStack& stack, const char* function, bool bracketed) {
    if (bracketed && m_race) m_race->PushParameterChangeRecorder(this);
    stack.callModuleFunction(m_module.c_str(), function);
    stack.clear();
    if (bracketed && m_race) m_race->PushParameterChangeRecorder(nullptr);
}

void CGameRules::SetUp() {
    QV::CStack stack(*m_lua);
    CallModule(stack, "set_up", true);
}

void CGameRules::SetUpPlayer(CGameRulesPlayerState* player) {
    QV::CStack stack(*m_lua);
    GameRulesPlayer_PushOrNil(stack.getState(), player);
    CallModule(stack, "set_up_player", true);
}

void CGameRules::NetworkDesyncReset() {
    const std::unique_lock<QV::CLuaLock> menus = LockMenusFirst();
    QV::CStack stack(*m_lua);
    stack.push_qvS32(qv_Time_GetMechanicsMs());
    CallModule(stack, "network_desync_reset", true);
}

void CGameRules::DesyncPropertyFixed(std::uint32_t key) {
    const std::unique_lock<QV::CLuaLock> menus = LockMenusFirst();
    QV::CStack stack(*m_lua);
    stack.push_qvS32(static_cast<std::int32_t>(key));
    CallModule(stack, "desync_property_fixed", true);
}

void CGameRules::Update() {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // The context is held (after the menus'), and the rules are the race's recorder, for the whole update.
    const std::unique_lock<QV::CLuaLock> menus = LockMenusFirst();
    QV::CStack stack(*m_lua);
    if (m_race) m_race->PushParameterChangeRecorder(this);
    // The race's start and the intro's end: a rewind that replays the stored step calls them again; no
    // other step does.
    if (m_aboutToStartTime == 0 || m_aboutToStartTime == now) {
        m_aboutToStartTime = now;
        stack.push_qvS32(now);
        CallModule(stack, "about_to_start", false);
    }
    if ((m_introEndedTime == 0 || m_introEndedTime == now) && !(m_race && m_race->DoesCameraVetoReplay())) {
        // The rules update once a frame, not in the steps a rewind runs again: a rewind to before the
        // intro's end would take back what it set (every car's count-down) and nothing would set it again,
        // so the race would never start on that machine. The world never goes back past it.
        if (m_introEndedTime == 0) qv_DynNetStates_RaiseOldestRestorableTime(now);
        m_introEndedTime = now;
        stack.push_qvS32(now);
        CallModule(stack, "intro_has_ended", false);
    }
    FireDueCallbacks(now);
    // The script reads the step's events meanwhile; they are gone afterwards.
    stack.push_qvS32(now);
    CallModule(stack, "process_frame", false);
    PassEventsToTutorial();
    m_eventCursor = 0;
    m_events.Clear();
    StoreChecksum(now);
    if (m_race) m_race->PushParameterChangeRecorder(nullptr);
    if (CGameStats* stats = GameStats_Get()) stats->FlushDueStats();
}

void CGameRules::PassEventsToTutorial() {
    ICurrentRace* race = ICurrentRace::Get();
    IInteractiveTutorial* tutorial = race ? race->GetInteractiveTutorial() : nullptr;
    if (!tutorial) return;
    const std::int32_t main = tutorial->GetMainPlayerId();
    for (std::size_t i = 0; i < m_events.Count(); ++i) {
        const GameEvent* event = m_events.At(i);
        if (!event || !event->player) continue;
        tutorial->QueueVehicleEvent(event->type, event->player->GetPlayerId());
        // A wreck the main player caused is its own event, naming the victim.
        if (event->type == kGameEvent_PlayerWasted && main >= 0 && event->secondPlayer &&
            event->secondPlayer->GetPlayerId() == main && event->player->GetPlayerId() != main) {
            QV::CDataObject waste;
            waste.FindOrCreateChild("id")->SetInt(3);
            waste.FindOrCreateChild("victim_id")->SetInt(event->player->GetPlayerId());
            tutorial->AddGameplayEvent(waste);
        }
    }
}

void CGameRules::DropPendingEvents() {
    m_eventCursor = 0;
    m_events.Clear();
}

const GameEvent* CGameRules::NextEvent() {
    const GameEvent* event = m_events.At(m_eventCursor);
    if (event) ++m_eventCursor;
    return event;
}

// ---- Delayed callbacks -----------------------------------------------------------------------------------

void CGameRules::FireDueCallbacks(std::int32_t time) {
    QV::CStack stack(*m_lua);
    m_callbacks.FireDue(time, [&](const GameRulesCallback& callback) {
        if (callback.playerId != GameRulesCallback::kNoPlayer) {
            GameRulesPlayer_Push(stack.getState(), callback.playerId);
        } else if (qv_Lua_PushZorvProperty(stack, callback.value) == 0) {
            stack.return_nil();
        }
        // Fired inside the update, whose recorder bracket is open.
        CallModule(stack, callback.function.c_str(), false);
    });
}

void CGameRules::DropCallbacksAfter(std::int32_t time) { m_callbacks.DropCreatedAfter(time); }

void CGameRules::PushPlayer(lua_State* L, std::int32_t playerId) { GameRulesPlayer_Push(L, playerId); }

void CGameRules::PushPed(lua_State* L, CPed* ped) {
    auto* race = dynamic_cast<IGameRules*>(ICurrentRace::Get());
    bool listed = false;
    for (std::int32_t i = 0; race && ped && !listed && i < race->GetPedCount(); ++i) listed = race->GetPed(i) == ped;
    QV::CLuaStack stack(L);
    CPed::PushOrNil(stack, listed ? ped : nullptr);
}

CGameRulesPlayerState* CGameRules::FindPlayer(std::int32_t playerId) {
    if (!m_race || playerId == kGameRulesNoPlayer) return nullptr;
    for (std::int32_t i = 0; i < m_race->GetListedPlayerCount(); ++i) {
        CGameRulesPlayerState* state = m_race->GetListedPlayerProperties(i);
        if (state && state->GetPlayerId() == playerId) return state;
    }
    for (std::int32_t i = 0; i < m_race->GetThirdListCount(); ++i) {
        CGameRulesPlayerState* state = m_race->GetThirdListProperties(i);
        if (state && state->GetPlayerId() == playerId) return state;
    }
    return nullptr;
}

// ---- Random numbers -------------------------------------------------------------------------------

std::uint32_t CGameRules::HashSeed(std::uint32_t baseSeed, std::int32_t timeMs) {
    const std::uint32_t time = static_cast<std::uint32_t>(timeMs);
    std::uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(baseSeed >> (8 * i));
        bytes[4 + i] = static_cast<std::uint8_t>(time >> (8 * i));
    }
    std::uint32_t h = kQvSeedHashStart;
    for (int i = 0; i < 7; ++i) h = (h ^ bytes[i]) * kQvSeedHashPrime;
    return h ^ bytes[7];
}

void CGameRules::ResetRandomSeed() {
    if (IsAutomationRunning()) {
        m_randomState = 0;
        InstallRandomState();
        return;
    }
    m_randomState = HashSeed(m_baseSeed, qv_Time_GetMechanicsMs());
}

void CGameRules::InstallRandomState() { PointGeneratorsAt(&m_randomState); }

void CGameRules::ReleaseRandomState() { PointGeneratorsAt(nullptr); }

// Every generator of the race, pointed at the one state (null: each back at its own default).
void CGameRules::PointGeneratorsAt(std::uint32_t* state) {
    qv_DynBreak_SetRandomSource(state);
    qv_DynRandom_SetCurrent(state);
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SetRandomStateRef(state);
    if (IVehicleRace* race = Vehicles_GetRace()) {
        for (int i = 0; i < race->GetVehicleCount(); ++i)
            if (CVehicle* vehicle = race->GetVehicle(i)) vehicle->SetRandomState(state);
    }
    if (CPowerupManager* powerups = CPowerupManager::GetCurrent()) powerups->SetRandomSource(state);
}

// ---- Checksums --------------------------------------------------------------------------------------

void CGameRules::StoreChecksum(std::int32_t time) {
    ChecksumEntry& entry = m_checksumHistory[time];
    entry = {RecordedProperties_ChecksumAll(), 0};
    const auto previous = m_checksumHistory.find(time - qv_Time_GetMechanicsStepMs());
    if (previous != m_checksumHistory.end()) entry.mismatchFlags = previous->second.mismatchFlags;
}

std::uint32_t CGameRules::GetCheckValue(std::int32_t time) {
    const auto found = m_checksumHistory.find(time);
    return found == m_checksumHistory.end() ? 0 : found->second.checksum;
}

std::uint32_t CGameRules::GetMismatchFlags(std::int32_t time) const {
    const auto found = m_checksumHistory.find(time);
    return found == m_checksumHistory.end() ? 0 : found->second.mismatchFlags;
}

void CGameRules::ReportMismatch(int peer, std::int32_t time) {
    const auto found = m_checksumHistory.find(time);
    if (found != m_checksumHistory.end()) {
        const std::uint32_t bit = 1u << (static_cast<unsigned>(peer) % 32u);
        for (auto it = found; it != m_checksumHistory.end(); ++it) it->second.mismatchFlags |= bit;
    }
    // The peer needs a repair of the rules' state (the sync check that calls this sets the peer's bit in
    // its mismatch mask itself).
    qv_RecordedObjects_SetRecordFlag(peer);
    // left out(network): bit 2 of the network check's state flags and its 30 s count-down; the network
    // check keeps no such state (its resynchronisation keeps a reason and the masks only).
}

void CGameRules::PlayEvent(int /*type*/, const std::uint8_t* data, int size) {
    if (!data || size <= 1) return;
    // The record from its length field: the sets follow it.
    std::vector<std::uint8_t> bytes(data, data + size);
    qvBitStream stream;
    qv_BitStream_Init(&stream, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    qv_BitStream_ReadBits(&stream, kRepairLengthBits);
    RecordedProperties_ReadAll(&stream);
}

void CGameRules::WriteRecord(qvBitStream* stream, std::int32_t time) { RecordedProperties_WriteAll(stream, time); }

bool CGameRules::CutRecord(qvBitStream* stream, std::vector<std::uint8_t>* record) {
    QV_ASSERT_MSG(record, "CutRecord needs its record");
    QV_ASSERT_MSG(stream, "CutRecord needs its stream");
    std::uint8_t* start = stream->cursor;
    const std::uint32_t length = qv_BitStream_ReadBits(stream, kRepairLengthBits);
    // A record must hold its own length field and lie inside the stream, on a byte boundary; anything
    // else exhausts the stream.
    const std::uint64_t rest = static_cast<std::uint64_t>(length) * 8;
    if (stream->overflow || stream->offset != 0 || length < kRepairLengthBits / 8 ||
        rest - kRepairLengthBits > qv_BitStream_BitsLeft(stream)) {
        qv_Log("Rules repair record of %u bytes refused", static_cast<unsigned>(length));
        qv_BitStream_MoveToEnd(stream);
        stream->overflow = true;
        return false;
    }
    record->assign(start, start + length);
    stream->cursor = start + length;
    return true;
}

bool CGameRules::ReadRecord(qvBitStream* stream, std::int32_t time) {
    std::vector<std::uint8_t> record;
    if (!CutRecord(stream, &record)) return false;
    // Played when the (rewound) simulation reaches the step after the record's time.
    const int filed = qv_DynEvents_AddLocal(kRepairEventType, time + qv_Time_GetMechanicsStepMs(), record.data(),
                                            static_cast<int>(record.size()), this);
    if (filed != 0) qv_Log("Rules repair record of %u bytes could not be scheduled", static_cast<unsigned>(record.size()));
    return filed == 0;
}
