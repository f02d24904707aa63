// The game rules' parameters as the race reaches them through the game setup data: found by name, made
// on request, none before the first load made the map.
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/core_test_support.h"
#include "game/frontend/CGameSetupInfo.h"
#include "game/tuning/tuning_test_support.h"

#include <gtest/gtest.h>

namespace {

class RulesParameterLookup : public qv_tuningtest::TuningTest {};

TEST_F(RulesParameterLookup, AParameterIsFoundOrMadeOnRequestOnceTheFirstLoadMadeTheMap) {
    CZorvProperties store;
    core_test::TestApplication application;
    application.settings = &store;
    CGameSetupInfo setup;
    GameSetupData& data = setup;
    EXPECT_EQ(data.FindRulesParameter("race_timer", true), nullptr) << "no map before the first load";

    setup.LoadFromProfile(true, false);
    EXPECT_EQ(data.FindRulesParameter("race_timer", false), nullptr);
    CZorvProperty* made = data.FindRulesParameter("race_timer", true);
    ASSERT_NE(made, nullptr);
    made->setBool(true);
    EXPECT_EQ(data.FindRulesParameter("race_timer", false), made);
    EXPECT_EQ(setup.GetRulesParameters()->at("race_timer").get(), made);
    EXPECT_EQ(data.FindRulesParameter(nullptr, true), nullptr);
}

}  // namespace
