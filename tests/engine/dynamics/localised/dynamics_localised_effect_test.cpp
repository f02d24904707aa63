// A lump subtree's localised effects joining and leaving the registry, and the replay's current value.
#include <gtest/gtest.h>

#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/localised/qv_LocalisedEffectHierarchy.h"
#include "engine/replay/qv_LocalisedEffect.h"

namespace dynamics_localised_effect_test {

// Tallies what the registry calls on it: qv_LocalisedEffect_CallAll shows up in refreshes, and
// qv_LocalisedEffect_StepAll adds its seconds to advanced.
class CountingEffect : public QV::LocalisedEffect {
public:
    CountingEffect() : QV::LocalisedEffect(0) {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    void Refresh() override { ++refreshes; }
    void Advance(float seconds) override { advanced += seconds; }
    int refreshes = 0;
    float advanced = 0;
};

// The registered effects, head first.
std::vector<qvLocalisedEffectNode*> Registered() {
    std::vector<qvLocalisedEffectNode*> out;
    for (qvLocalisedEffectNode* e = qv_LocalisedEffect_First(); e; e = qv_LocalisedEffect_Next(e)) out.push_back(e);
    return out;
}

// A lump holding a new effect (the lump keeps the only reference), under parent.
CountingEffect* AddEffectLump(QV::Lump* parent, const char* name) {
    auto* lump = new QV::Lump(name);
    auto* effect = new CountingEffect();
    lump->SetObject(effect);
    effect->Release();
    parent->AppendChild(lump);
    // The caller gets a borrowed pointer, which dangles once the tree holding the lump is deleted.
    return effect;
}

}  // namespace dynamics_localised_effect_test

using dynamics_localised_effect_test::AddEffectLump;
using dynamics_localised_effect_test::CountingEffect;
using dynamics_localised_effect_test::Registered;

TEST(LocalisedEffectHierarchy, ASubtreeJoinsOnceLeavesTogetherAndDeadEffectsLeave) {
    auto* root = new QV::Lump("root");
    CountingEffect* a = AddEffectLump(root, "a");
    auto* plain = new QV::Lump("plain");
    root->AppendChild(plain);
    CountingEffect* deep = AddEffectLump(plain, "deep");

    qv_LocalisedEffect_RegisterHierarchy(root);
    // The repeat must add nothing; a doubled entry would also show below as two refreshes or 1.0
    // second advanced.
    qv_LocalisedEffect_RegisterHierarchy(root);
    // The walk meets a before deep and puts each at the head, hence deep first.
    EXPECT_EQ(Registered(), (std::vector<qvLocalisedEffectNode*>{deep, a})) << "each once, the last found first";
    qv_LocalisedEffect_CallAll();
    qv_LocalisedEffect_StepAll(0.5f);
    EXPECT_EQ(a->refreshes, 1);
    EXPECT_EQ(deep->advanced, 0.5f);

    // The plain lump holds no effect itself, so this must reach deep beneath it while leaving its
    // sibling a registered.
    qv_LocalisedEffect_UnregisterHierarchy(plain);
    EXPECT_EQ(Registered(), std::vector<qvLocalisedEffectNode*>{a});
    // Puts deep back so that the deletion below has both effects to take out, one of them nested.
    qv_LocalisedEffect_RegisterHierarchy(plain);
    qv_LocalisedEffect_RegisterHierarchy(nullptr);
    delete root;  // the effects die with their lumps and leave the registry
    EXPECT_TRUE(Registered().empty());
}

TEST(LocalisedEffectHierarchy, ReplayCurrentValueClears) {
    // A nonzero value lets the read after clearing be told from one that was never set.
    qv_Replay_SetCurrent(42);
    EXPECT_EQ(qv_Replay_GetCurrent(), 42u);
    qv_Replay_ClearCurrent();
    EXPECT_EQ(qv_Replay_GetCurrent(), 0u);
}
