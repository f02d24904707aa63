/*
 * Answers balancing lookups from a table handed over by Lua, and works out the chance of an
 * upgrade token. Init exposes the interface object and the table function to scripts, then loads
 * the module; when a script calls that function, OnGameBalancingTable stores its table, and until
 * then GetValue fails. A lookup goes from tier to key to difficulty, trying the current tier
 * before the first one. Scripts reach it through get_tier_item, native code through
 * GameBalancing_GetValue, which finds the manager by a global pointer that the constructor sets.
 */
#include "game/rules/balancing/CGameBalancingManager.h"

#include <algorithm>
#include <atomic>

#include "engine/netgame/qv_NetworkGame.h"
#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/core/IGameApplication.h"
#include "game/core/network/ScriptTable.h"
#include "game/core/race/ICurrentRace.h"
#include "game/rules/balancing/GameCareerNode.h"
#include "game/tuning/CGameParameters.h"

namespace {

constexpr const char* kQvManagerGlobal = "game_balancing_manager";
constexpr const char* kQvTableFunction = "game_balancing";
constexpr const char* kQvModule = "scripts.game_balancing";
constexpr const char* kQvTiersField = "tiers";
// Network play reads every player's values at this difficulty.
constexpr const char* kQvNetworkDifficulty = "medium";
// The tier every missing value falls back to.
constexpr std::uint32_t kQvFirstTier = 1;
// The upgrade token chance's parameters when no game parameters are loaded (their reset values).
constexpr float kQvDefaultCurrentCarWeighting = 0.67f;
constexpr float kQvDefaultOtherCarFillFactor = 0.3f;
constexpr float kQvDefaultOverallFactor = 0.2f;
constexpr float kQvDefaultMinFactorWhenYouNeedSome = 0.4f;

std::atomic<CGameBalancingManager*> g_manager{nullptr};

// A tier of the list, never made: a script may name any number.
const QV::CDataObject* TierNode(QV::CDataObject* tiers, std::int32_t tier) {
    // The sign is tested before the cast, since -1 would turn into index 4294967295.
    if (!tiers || tier < 0) return nullptr;
    return tiers->GetChildByIndex(static_cast<std::uint32_t>(tier));
}

}  // namespace

// ---- Lua ---------------------------------------------------------------------------------------------------

const QV::LuaClassMethod<CGameBalancingManagerInterface> CGameBalancingManagerInterface::kLuaMethods[] = {
    {"set_current_game_balancing_tier", &CGameBalancingManagerInterface::set_current_game_balancing_tier},
    {"get_tier_item", &CGameBalancingManagerInterface::get_tier_item},
    {nullptr, nullptr},
};

int CGameBalancingManagerInterface::set_current_game_balancing_tier(IStack& stack) {
    // A call without arguments passes tier 0 on.
    qvS32 tier = 0;
    if (stack.size() > 0) stack.get_qvS32(tier);
    m_manager->SetTier(tier);
    return 0;
}

int CGameBalancingManagerInterface::get_tier_item(IStack& stack) {
    std::string key;
    if (stack.size() > 0) stack.get_textAsString(key);
    QV::CDataObject value;
    // Nothing is pushed for a missing value, so the script's call evaluates to nil.
    if (!m_manager->GetValue(key.c_str(), &value)) return 0;
    static_cast<QV::CLuaStack&>(stack).push_CDataObject(value);
    return 1;
}

// ---- The manager ---------------------------------------------------------------------------------------------

CGameBalancingManager::CGameBalancingManager() { g_manager.store(this, std::memory_order_release); }

CGameBalancingManager::~CGameBalancingManager() {
    CGameBalancingManager* expected = this;
    // Clears the pointer only if it still names this manager; when a newer one has registered
    // since, that one stays reachable.
    g_manager.compare_exchange_strong(expected, nullptr);
}

CGameBalancingManager* CGameBalancingManager::Get() { return g_manager.load(std::memory_order_acquire); }

void CGameBalancingManager::Init(QV::CLua* lua) {
    if (!lua) return;
    // Both registrations come before require, so the module's code can already use them while it
    // loads. They refer to this manager, so it has to outlive the scripts' use of them.
    CGameBalancingManagerInterface::SetGlobal(*lua, kQvManagerGlobal, &m_interface);
    {
        QV::CStack stack(*lua);
        lua_State* L = stack.getState();
        qv_LuaPushThunktorClosure(L, new QV::CLuaThunktor<CGameBalancingManager>(this, &CGameBalancingManager::OnGameBalancingTable));
        lua_setglobal(L, kQvTableFunction);
    }
    lua->require(kQvModule);
}

int CGameBalancingManager::OnGameBalancingTable(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    // The table is built before popFront because it is read from the arguments on the stack. A
    // later call replaces the table stored before.
    std::unique_ptr<CLuaSimpleScript> table(ScriptTable_CreateFromStack(lua));
    lua.popFront(lua.size());
    m_table = std::move(table);
    return 0;
}

void CGameBalancingManager::SetDifficulty(std::uint32_t difficulty) {
    // Difficulties count from 1, so 1 selects kDifficulties[0]; 0 or a number past the end leaves
    // the current one in place.
    if (difficulty >= 1 && difficulty <= std::size(kDifficulties)) m_difficulty = kDifficulties[difficulty - 1];
}

bool CGameBalancingManager::ValueOfTier(const QV::CDataObject* tier, const char* key, const std::string& difficulty,
                                        QV::CDataObject* out) const {
    QV_ASSERT_MSG(out, "ValueOfTier needs its data object");
    if (!tier || !key) return false;
    const QV::CDataObject* entry = tier->FindPath(key);
    if (!entry || difficulty.empty()) return false;
    const QV::CDataObject* value = entry->FindPath(difficulty.c_str());
    if (!value) return false;
    // The output is written only here, so a failed lookup leaves it as it was and GetValue can go
    // on to the first tier.
    out->Assign(*value);
    return true;
}

bool CGameBalancingManager::GetValue(const char* key, QV::CDataObject* out) const {
    if (!m_table || !key || !out) return false;
    bool found = false;
    QV::CDataObject* tiers = m_table->FindField(kQvTiersField, &found);  // logs when the table is strict
    if (!found) return false;
    const ICurrentRace* race = ICurrentRace::Get();
    const QV::CDataObject* tier = TierNode(tiers, m_tier);
    // "medium" in a race of a network session, or outside a race in a network game.
    const QV::NetworkGame* game = QV::NetworkGame::Instance();
    const bool network = race ? race->IsInNetworkSession() : (game && game->IsInNetworkGame());
    // Having the key is not enough: if the tier lists it without a value for the difficulty, the
    // lookup still falls through to the first tier.
    if (tier && tier->FindPath(key)) {
        const bool sessionRace = game && race && race->IsInNetworkSession();
        if (ValueOfTier(tier, key, sessionRace ? std::string(kQvNetworkDifficulty) : m_difficulty, out)) return true;
    }
    // The first tier, at the same difficulty.
    const std::string& difficulty = network ? std::string(kQvNetworkDifficulty) : m_difficulty;
    return ValueOfTier(TierNode(tiers, static_cast<std::int32_t>(kQvFirstTier)), key, difficulty, out);
}

void CGameBalancingManager::UpdateCareerLevel() {
    // With the local profile (player 0) the career level becomes its level of the career named by
    // "career_current"; without one the level stays.
    Game_ReadCurrentCareerNode(&m_careerLevel);
}

float CGameBalancingManager::UpgradeTokenChance(std::int32_t tokensHeld, std::int32_t missingOnCurrentCar,
                                                std::int32_t missingOnOtherCars, std::int32_t otherCarCount) const {
    const IGameApplication* application = IGameApplication::GetInstance();
    if (application && application->GetForceUpgradePowerups()) return 1.0f;
    // Whole-number division: 7 missing on 3 other cars averages 2. Having no other cars gives 0
    // instead of a division by zero.
    const std::int32_t average = otherCarCount != 0 ? missingOnOtherCars / otherCarCount : 0;
    const CGameParameters* game = GameParameters_Current();
    const float w = game ? game->UpgradePups_CurrentCarWeighting : kQvDefaultCurrentCarWeighting;
    const float f = game ? game->UpgradePups_OtherCarFillFactor : kQvDefaultOtherCarFillFactor;
    const float s = game ? game->UpgradePups_OverallFactor : kQvDefaultOverallFactor;
    const float m = game ? game->UpgradePups_MinFactorWhenYouNeedSome : kQvDefaultMinFactorWhenYouNeedSome;
    const auto a = static_cast<float>(tokensHeld);
    const auto b = static_cast<float>(missingOnCurrentCar);
    const auto c = static_cast<float>(missingOnOtherCars);
    // Blends the shortfall on the other cars with that on the current car, each less the tokens
    // held. With the default parameters, no tokens held, 3 missing here and 6 missing on 3 other
    // cars: (0.7 * 2 + 0.3 * 6) * 0.33 + 0.67 * 3 = 3.066, and times 0.2 that is a chance of about
    // 0.61.
    const float t = ((1.0f - f) * static_cast<float>(average) + f * c - a) * (1.0f - w) + w * (b - a);
    float p = s * t;
    if (p <= 0.0f) {
        p = 0.0f;
    } else if (p >= 1.0f) {
        p = 1.0f;
    }
    // The minimum applies only to a player holding no tokens. With the defaults, 1 missing here
    // and no other cars, p is 0.2 * 0.67 = 0.134 and rises to 0.4. From career level 1 on it
    // applies even when the current car lacks nothing; with a token in hand p stays as computed.
    if (m > p && tokensHeld == 0 && (m_careerLevel >= 1 || missingOnCurrentCar > 0)) p = m;
    return p;
}

// Without a manager the answer is false and the output stays untouched.
bool GameBalancing_GetValue(const char* key, QV::CDataObject* out) {
    const CGameBalancingManager* manager = CGameBalancingManager::Get();
    return manager && manager->GetValue(key, out);
}
