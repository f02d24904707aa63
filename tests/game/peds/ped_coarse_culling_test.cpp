// The coarse ped-culling budget: looked up once per race under the level of "graphics.ped_coarse_cull" in
// the game parameters' tables (a missing level gives nothing and is added), kept in the race, and answered
// as the race keeps it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"
#include "game/peds/ped/PedCoarseCulling.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "tests/game/core/current_race_double.h"

namespace ped_coarse_culling_test {

class ConfigApplication : public IGameApplication {
public:
    explicit ConfigApplication(CConfig* config) : m_config(config) { IGameApplication::SetInstance(this); }
    ~ConfigApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return m_config; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}

private:
    CConfig* m_config;
};

// A race that keeps the budget.
class CachingRace : public core_test::CurrentRaceDouble {
public:
    CachingRace() : CurrentRaceDouble(3, false) {}
    RacePedCullValues* GetPedCullCache() override { return &cache; }
    RacePedCullValues cache;
};

class PedCoarseCulling : public ::testing::Test {
protected:
    void SetUp() override {
        PropertyClassRegistry_Reset();
        context = std::make_unique<QV::CXMLScriptContext>(&lua);
        qv_Lua_SetGameScriptContext(context.get());
        parameters = std::make_unique<CGameParameters>();
        parameters->CoarseCulling_CountTable[2] = 60;
        parameters->CoarseCulling_DistanceTable[2] = 45.0f;
        GameParameters_PublishForRace(parameters.get());
    }
    void TearDown() override {
        GameParameters_PublishForRace(nullptr);
        parameters.reset();
        qv_Lua_SetGameScriptContext(nullptr);
        context.reset();
    }
    QV::CLua lua;
    std::unique_ptr<QV::CXMLScriptContext> context;
    std::unique_ptr<CGameParameters> parameters;
    CConfig config;
    ConfigApplication application{&config};
};

TEST_F(PedCoarseCulling, TheBudgetIsLookedUpOncePerRaceUnderTheLevel) {
    config.WriteInt("graphics.ped_coarse_cull", 2);
    {
        CachingRace race;
        EXPECT_EQ(PedCull_GetCount(), 60);
        EXPECT_FLOAT_EQ(PedCull_GetDistance(), 45.0f);
        // A change of the setting after the first look-up leaves the race's values alone.
        config.WriteInt("graphics.ped_coarse_cull", 3);
        EXPECT_EQ(PedCull_GetCount(), 60);
        EXPECT_FLOAT_EQ(PedCull_GetDistance(), 45.0f);
        PedCull_SetDistance(12.0f);
        EXPECT_FLOAT_EQ(PedCull_GetDistance(), 12.0f);
        EXPECT_FLOAT_EQ(race.cache.distance, 12.0f);
    }
    // The next race looks again: level 3 is in no table, gives nothing and is added to both.
    CachingRace next;
    EXPECT_EQ(PedCull_GetCount(), 0);
    EXPECT_FLOAT_EQ(PedCull_GetDistance(), 0.0f);
    EXPECT_EQ(parameters->CoarseCulling_CountTable.count(3u), 1u);
    EXPECT_EQ(parameters->CoarseCulling_DistanceTable.count(3u), 1u);
    // Values the race filled itself (its set-up's configuration bands, a cheat) are answered as they are.
    next.cache = {70.0f, 25};
    EXPECT_EQ(PedCull_GetCount(), 25);
    EXPECT_FLOAT_EQ(PedCull_GetDistance(), 70.0f);
}

TEST_F(PedCoarseCulling, TheLevelReadsABooleanAsOneAndANumberAsItsInteger) {
    const struct {
        const char* what;
        void (*write)(CConfig&);
        std::int32_t level;
    } cases[] = {
        {"true", [](CConfig& c) { c.WriteBool("graphics.ped_coarse_cull", true); }, 1},
        {"false", [](CConfig& c) { c.WriteBool("graphics.ped_coarse_cull", false); }, 0},
        {"2", [](CConfig& c) { c.WriteInt("graphics.ped_coarse_cull", 2); }, 2},
        {"2.75", [](CConfig& c) { c.WriteFloat("graphics.ped_coarse_cull", 2.75f); }, 2},
        {"text", [](CConfig& c) { c.WriteString("graphics.ped_coarse_cull", "high"); }, 0},
    };
    for (const auto& c : cases) {
        c.write(config);
        EXPECT_EQ(PedCull_GetLevel(), c.level) << c.what;
    }
    // Without a race nothing is kept: every call looks again.
    config.WriteInt("graphics.ped_coarse_cull", 2);
    EXPECT_EQ(PedCull_GetCount(), 60);
    config.WriteInt("graphics.ped_coarse_cull", 4);
    EXPECT_EQ(PedCull_GetCount(), 0);
}

}  // namespace ped_coarse_culling_test
