// A powerup effect target's records: one per effect instance, attach point and key text, kept (with no
// handle) while a replay plays back or no effects run; the shared scale factor; forgetting without
// stopping; the tendril mark; and the plays that need a parent.
#include "game/core/targets/CPowerupVfxTarget.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "tests/game/pooled_effects_scene.h"

#include <gtest/gtest.h>

#include <vector>

namespace game_core_powerup_vfx_test {
namespace {

// A target standing still at its lump.
class StillTarget : public CPowerupVfxTarget {
public:
    // This runs while lump and the overrides below still exist. By the time the base destructor
    // runs, lump is gone and virtual calls no longer reach this class.
    ~StillTarget() override { UnregisterVfxInputs(); }
    QV::Lump* GetLump() override { return &lump; }
    void GetAngularVelocity(qvV3* out) override { *out = {}; }
    float GetRevs() override { return 0.0f; }
    void GetLocalVelocity(qvV3* out) override { *out = {}; }
    float GetWheelRatio() override { return 1.0f; }
    QV::Lump lump{"target"};
};

// The identity is an address, so the tests pass pointers to their own locals. The attach text and
// the other fields are the same for every entry made here.
PowerupVfxEntryRef Entry(const void* identity, const char* name) { return {identity, name, "exhaust", 2.0f, false}; }

TEST(PowerupVfxTarget, OneRecordPerInstancePointAndKeyText) {
    StillTarget target;
    // The three values are equal on purpose of the check: only their addresses tell them apart.
    // Sharing one variable between powerup and otherPowerup would merge their lists.
    const int powerup = 0, otherPowerup = 0, definition = 0;
    const PowerupVfxEntryRef glow = Entry(&definition, "effects.glow");
    std::vector<PowerupVfxInputBinding> bindings;
    const qvEulerAngles level{};
    target.PlayAtAttachPoint("exhaust.", {0, 0, 0}, level, {1, 1, 1}, &target.lump, &powerup, glow, 1, &bindings);
    target.PlayAtAttachPoint("exhaust.", {0, 0, 0}, level, {1, 1, 1}, &target.lump, &powerup, glow, 1, &bindings);
    ASSERT_NE(target.GetEffects(&powerup), nullptr);
    EXPECT_EQ(target.GetEffects(&powerup)->size(), 1u) << "the same entry at the same point plays once";
    // Only the attach point id differs from the two plays above, going from 1 to 2, and that alone
    // is enough for a second record.
    target.PlayAtAttachPoint("exhaust.", {0, 0, 0}, level, {1, 1, 1}, &target.lump, &powerup, glow, 2, &bindings);
    EXPECT_EQ(target.GetEffects(&powerup)->size(), 2u) << "another point with the same key text plays again";
    target.PlayAtAttachPoint("exhaust.", {0, 0, 0}, level, {1, 1, 1}, &target.lump, &otherPowerup, glow, 1, &bindings);
    EXPECT_EQ(target.GetEffects(&otherPowerup)->size(), 1u) << "another powerup keeps its own";
    // This refers into the target's own list, so it may only be used before StopEffects drops that
    // list.
    const PowerupVfxRecord& first = target.GetEffects(&powerup)->front();
    EXPECT_EQ(first.instance, 0u) << "no effects running: nothing spawned, the record kept";
    EXPECT_EQ(first.attachPointId, 1);
    EXPECT_EQ(PowerupVfx_FindRecord(*target.GetEffects(&powerup), first.nameKey), target.GetEffects(&powerup)->begin());
    // A key that matches no record gives the end iterator, so callers must compare with end()
    // before reading the result.
    EXPECT_EQ(PowerupVfx_FindRecord(*target.GetEffects(&powerup), first.nameKey + 1), target.GetEffects(&powerup)->end());

    target.StopEffects(&powerup, false);
    // A powerup without records gives null, not an empty list.
    EXPECT_EQ(target.GetEffects(&powerup), nullptr) << "forgotten";
    EXPECT_NE(target.GetEffects(&otherPowerup), nullptr);
    const int never = 0;
    target.StopEffects(&never, true);  // nothing recorded: nothing happens
}

// An end that a network re-simulation runs again stops nothing: the effects stopped when it first ran. The
// records are forgotten either way.
TEST(PowerupVfxTarget, AReSimulatedEndForgetsItsEffectsWithoutStoppingThem) {
    // Made before the target and so destroyed after it, which keeps the effects server in place
    // for the target's whole life.
    qv_test::PooledEffectsScene effects({"glow"});
    StillTarget target;
    const int powerup = 0, definition = 0;
    PowerupVfxEntryRef glow = Entry(&definition, "effects.glow");
    glow.instantKill = true;
    std::vector<PowerupVfxInputBinding> bindings;
    // Re-simulated (mode 1), then run for the first time (mode 0).
    const struct {
        int mode;
        std::size_t runningAfter;
    } ends[] = {{1, 1}, {0, 1}};
    // The rounds build on each other. Round one starts one effect, and its re-simulated end leaves
    // it running. As its record is gone, round two plays again and two are running; the real end
    // then takes away one, leaving the first round's effect.
    for (const auto& end : ends) {
        target.PlayAtAttachPoint("exhaust.", {0, 0, 0}, {}, {1, 1, 1}, &target.lump, &powerup, glow, 1, &bindings);
        // Gives 1 + 0 = 1 in the first round and 1 + 1 = 2 in the second.
        ASSERT_EQ(effects.Started().size(), end.runningAfter + (end.mode == 0 ? 1u : 0u)) << end.mode;
        // The mode stays set after the call, so the earlier one is put back at once; otherwise it
        // would still hold for the next play.
        const int previous = qv_Physics_SetResimulationMode(end.mode);
        target.StopEffects(&powerup, true);
        qv_Physics_SetResimulationMode(previous);
        EXPECT_EQ(target.GetEffects(&powerup), nullptr) << end.mode;
        // Stops are carried out here, so the count of running effects is read only afterwards.
        effects.server->GetManager().ProcessStops();
        EXPECT_EQ(effects.Started().size(), end.runningAfter) << end.mode;
    }
}

TEST(PowerupVfxTarget, TheScaleFactorIsSharedAndFollowsTheLatestPlay) {
    StillTarget target;
    const int powerup = 0, definition = 0;
    std::vector<PowerupVfxInputBinding> first, second;
    target.PlayAtAttachPoint("a.", {0, 0, 0}, {}, {3, 1, 1}, nullptr, &powerup, Entry(&definition, "effects.one"), 0, &first);
    // Neither the powerup nor the target changes between the two plays; the entry name, the key
    // text and the scale do. Each play fills its own binding list.
    target.PlayAtAttachPoint("b.", {0, 0, 0}, {}, {5, 1, 1}, nullptr, &powerup, Entry(&definition, "effects.two"), 0, &second);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_STREQ(first[0].name, "scale_factor");
    EXPECT_EQ(first[0].type, kPowerupVfxInputFloat);
    // This compares the two pointers, not the numbers behind them.
    EXPECT_EQ(first[0].value, second[0].value) << "one value for every effect of the target";
    // Read through the first play's binding although the second play came later: an effect that is
    // already running sees the new factor without being bound again.
    EXPECT_FLOAT_EQ(*first[0].value, 0.5f);
}

TEST(PowerupVfx, TendrilsAreNamedInAnyCaseAndNeedAParent) {
    struct Case {
        const char* name;
        bool tendril;
    } const cases[] = {{"effects.tendrils.zap", true}, {"Effects.TENDRILS.Zap", true}, {"tendrils.", true},
                       {"effects.tendril.zap", false}, {"", false}, {nullptr, false}};
    // The plural word followed by a dot is what counts, wherever it stands in the name:
    // "tendrils." alone passes, while the singular "tendril." does not. Null is accepted and is no
    // tendril.
    for (const Case& c : cases) EXPECT_EQ(PowerupVfx_IsTendril(c.name), c.tendril) << (c.name ? c.name : "null");
    const int definition = 0;
    // Both ways of playing report a missing parent by returning handle 0.
    EXPECT_EQ(PowerupVfx_PlayByName(Entry(&definition, "effects.tendrils.zap"), {1, 2, 3}, nullptr, 1.0f), 0u);
    EXPECT_EQ(PowerupVfx_PlayTendril(Entry(&definition, "effects.tendrils.zap"), {0, 0, 0}, 1.0f, nullptr, nullptr, {0, 0, 0}), 0u);
}

}  // namespace
}  // namespace game_core_powerup_vfx_test
