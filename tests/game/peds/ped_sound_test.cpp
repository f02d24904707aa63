// A ped's sounds as far as they are decided without an audio device: which sample an event names and the
// report of a missing one, the silence of re-run ticks and of a ped without a head, the pitch of a voice
// under the conditions, and which impact sound a hit chooses.
#include <gtest/gtest.h>

#include <string>

#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/CLuaPedModes.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedTypeReport.h"
#include "tests/game/peds/ped_world.h"

namespace ped_sound_test {

class PedSounds : public ped_world::PedWorld {
protected:
    void SetUp() override {
        PedWorld::SetUp();
        PedType_SetReportEnabled(true);
        previousTarget = PedType_SetReportTarget(&report);
        ped = manager->CreatePed("walker", ped_world::At(5.0f, 0.0f, 5.0f), manager->GetPedRoot(), map.get(), nullptr,
                                 &manager->GetCounter(), 0, nullptr);
        ASSERT_NE(ped, nullptr);
        report.clear();
    }
    void TearDown() override {
        PedType_SetReportTarget(previousTarget);
        PedType_SetReportEnabled(false);
        PedWorld::TearDown();
    }
    std::string Missing(const char* event) const {
        return "Ped type " + type->GetName() + " could not find sample " + event + " to play\n";
    }
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    CPed* ped = nullptr;
    std::string report;
    std::string* previousTarget = nullptr;
};

TEST_F(PedSounds, AnEventFindsItsSampleInAnyCaseAndAMissingOneIsReportedOncePerCall) {
    type->GetDefinition()->SoundName.Samples["scream"] = "ped_scream";
    // A slot of the emitter is free, so even a forced event answers whether its sample played (only an
    // emitter with every slot busy forces the sound in and answers true): no audio here, so it did not.
    EXPECT_FALSE(ped->PlayEvent("ScReAm", ped->GetGibsEmitter(), true)) << "no audio here: nothing plays";
    EXPECT_FALSE(ped->PlayEvent("ScReAm", ped->GetGibsEmitter(), false)) << "an unforced one that found no slot did not play";
    EXPECT_TRUE(ped->ForcePlay("ped_scream", ped->GetGibsEmitter())) << "a forced sound without a definition plays nothing";
    EXPECT_EQ(report, "") << "found under its lower-case name";
    EXPECT_FALSE(ped->PlayEvent("Splat", ped->GetGibsEmitter(), true));
    EXPECT_EQ(report, Missing("Splat"));
    EXPECT_FALSE(ped->PlayReaction("Splat"));
    EXPECT_EQ(Count(report, Missing("Splat")), 2);
}

TEST_F(PedSounds, ReRunTicksPlayAndReportNothing) {
    const int previous = qv_Physics_SetResimulationMode(1);
    EXPECT_FALSE(ped->PlayEvent("Splat", ped->GetGibsEmitter(), true));
    EXPECT_FALSE(ped->PlayReaction("Scream"));
    EXPECT_FALSE(ped->ForcePlay("ped_scream", ped->GetGibsEmitter()));
    qv_Physics_SetResimulationMode(previous);
    EXPECT_EQ(report, "");
}

TEST_F(PedSounds, AVoiceIsPitchedByFloatingOrByOneOfSlowMotionAndTurbo) {
    struct Case {
        bool helium, slowMotion, turbo;
        float pitch;  // 0: unchanged
    };
    const Case cases[] = {{false, false, false, 0.0f}, {false, true, false, 0.5f}, {false, false, true, 2.0f},
                          {false, true, true, 0.0f},   {true, true, false, 2.0f},  {true, false, true, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.helium << c.slowMotion << c.turbo);
        EXPECT_EQ(CPed::ReactionPitch(c.helium, c.slowMotion, c.turbo), c.pitch);
    }
}

TEST_F(PedSounds, AHitAtThePushSpeedThudsAndAFasterOneMakesTheImpactSound) {
    struct Case {
        const char* name;
        float speed;  // m/s of the hitting body; negative: no body
        const char* event;
    };
    const float push = 25.0f * 0.44704f;
    const Case cases[] = {{"no body", -1.0f, "MedThud"}, {"at the push speed", push, "MedThud"}, {"faster", push + 0.01f, "Thud"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ped->SetLowLevelState(kPedLowLevelNormal, 0);
        report.clear();
        qvPhysicsObject other;
        other.velocity = {c.speed, 0.0f, 0.0f};
        ped->Thud(c.speed < 0.0f ? nullptr : &other);
        EXPECT_EQ(report, Missing("Collision") + Missing(c.event));
    }
    report.clear();
    ped->Thud(nullptr);
    EXPECT_EQ(report, "") << "a ped already down makes no sound";
}

TEST_F(PedSounds, AModeGivesTheVoiceLineItsDrawChoosesAndAChanceBelowEveryDrawNone) {
    CLuaPedMode& idle = type->GetDefinition()->Modes.Modes[6];
    CLuaPedModeVoiceItem line;
    line.Name = "Hum";
    line.Weight = 1.0f;
    line.Chance = 1.0f;
    idle.Voice.Items.Append(line);
    idle.Voice.Validate();
    ped->GetBrain()->SetState(6);
    ASSERT_EQ(ped->GetBrain()->GetState(), 6);
    EXPECT_EQ(report, Missing("Hum")) << "the line was chosen and looked up";
    report.clear();
    idle.Voice.Items[0].Chance = -1.0f;
    EXPECT_FALSE(ped->PlayModeVoice(idle.Voice));
    EXPECT_EQ(report, "");
}
TEST_F(PedSounds, AnAnimationFrameEventSpeaksItsSound) {
    CLuaPedOnFrame event;
    ped->ApplyFrameEvent(event);
    EXPECT_EQ(report, "") << "no sound named";
    event.Sound = "Giggle";
    ped->ApplyFrameEvent(event);
    EXPECT_EQ(report, Missing("Giggle"));
}
}  // namespace ped_sound_test
