// The tyre effects: the factors of one wheel (a table over slide, load, speed and the surface record), the
// guarded slide and load terms, the twelve effect lumps and their bound parameters, and the surface sound
// over the no-sound output (the share of wheels on the sound's surface, the speed term and pitch, the blood
// sound while wheels are in blood and the driving sound again after, the fade when no wheel is on it).
// The sound scenarios run in a child (the audio thread starts once per process).
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/temp_folder.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/time/qv_Time.h"
#include "game/view/wheels/CTyreParticles.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace game_view_tyre_test {
namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

TEST(TyreFactors, SlideLoadAndSpeedMakeTheThreeFactors) {
    qvSubstanceHitEffects grass;
    grass.velocityFactor = 0.1f;
    grass.skidScale = 2.0f;
    qvSubstanceHitEffects scaled;
    scaled.skidScale = 0.5f;
    qvSubstanceHitEffects unscaled;  // skid scale -1: none
    struct Case {
        const char* what;
        float base, load, speed;
        const qvSubstanceHitEffects* record;
        float skid, velocity, skidOnly;
    } const cases[] = {
        {"no record: min(L c / 2, 1)", 0.8f, 1.0f, 0.0f, nullptr, 0.4f, 0.0f, 0.8f},
        {"capped at 1", 3.0f, 1.0f, 0.0f, nullptr, 1.0f, 0.0f, 3.0f},
        {"a light wheel throws nothing", 5.0f, 0.099f, 0.0f, nullptr, 0.0f, 0.0f, 5.0f},
        {"no slide", -0.5f, 1.0f, 0.0f, nullptr, 0.0f, 0.0f, 0.0f},
        {"the record's scale", 0.8f, 1.0f, 0.0f, &scaled, 0.2f, 0.0f, 0.4f},
        {"a negative scale scales nothing", 0.8f, 1.0f, 0.0f, &unscaled, 0.4f, 0.0f, 0.8f},
        // c = min(2 max(0.1, 0.1 x 5), 2) = 1, then 2 x 0.1 + 1 = 1.2; skid = min(0.5 x 1.2 x 0.5, 1).
        {"speed over 1 with a velocity factor", 0.1f, 0.5f, 5.0f, &grass, 0.3f, 0.5f, 0.2f},
        {"speed 1 is not over 1", 0.1f, 1.0f, 1.0f, &grass, 0.15f, 0.0f, 0.2f},
    };
    for (const Case& c : cases) {
        const CTyreParticles::Factors f = CTyreParticles::ComputeFactors(c.base, c.load, c.speed, c.record);
        EXPECT_NEAR(f.skid, c.skid, 1e-5f) << c.what;
        EXPECT_NEAR(f.velocity, c.velocity, 1e-5f) << c.what;
        EXPECT_NEAR(f.skidOnly, c.skidOnly, 1e-5f) << c.what;
    }
}

TEST(TyreFactors, TheSlideAndLoadTermsHaveNoDivisionByZero) {
    // W = 1000 x 15 / 4 = 3750: forces of 5 W x 2 + 2.5 W give a slide of 2.
    EXPECT_NEAR(CTyreParticles::SlideMeasure(3750.0f * 12.5f, 1.0f, 0.0f, 0.0f, 1000.0f), 2.0f, 1e-5f);
    EXPECT_NEAR(CTyreParticles::SlideMeasure(0.0f, 0.0f, 3750.0f * 25.0f, 1.0f, 1000.0f), 2.0f, 1e-5f) << "half of the long term";
    EXPECT_EQ(CTyreParticles::SlideMeasure(1.0f, 1.0f, 1.0f, 1.0f, 0.0f), 0.0f);
    EXPECT_NEAR(CTyreParticles::LoadTerm(2452.0f, -9.80665f, 1000.0f, 0.25f), 1.0f, 1e-3f);
    EXPECT_EQ(CTyreParticles::LoadTerm(2452.0f, -9.80665f, 1000.0f, 0.0f), 0.0f) << "no share";
    EXPECT_EQ(CTyreParticles::LoadTerm(2452.0f, -9.80665f, 0.0f, 0.25f), 0.0f) << "no mass";
}

// A car on the default surface: a body, a lump, a rig with the blood count.
struct TestCar {
    QV::Lump lump{"car"};
    qvPhysicsObject body;
    qvDynVehicle vehicle;
    qvDynRig rig;
    TestCar() {
        body.mass = 1000.0f;
        body.worldMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
        vehicle.lump = &lump;
        vehicle.body = &body;
        rig.SetUp(&lump, nullptr);
        for (int i = 0; i < 4; ++i) {
            qvDynVehicleWheel& w = vehicle.wheels[i];
            w.contact.flags = 1;
            w.contact.material = 0;
            w.staticFraction = 0.25f;
            w.contactPoint = {i % 2 ? 0.8f : -0.8f, -0.3f, i < 2 ? 1.4f : -1.4f};
        }
    }
    ~TestCar() {
        vehicle.lump = nullptr;
        vehicle.body = nullptr;
        while (QV::Lump* child = lump.firstChild) delete child;
    }
    qvDynRigControl* OnBlood() { return rig.GetControl("WHEELS_ON_BLOOD"); }
};

std::unique_ptr<CTyreParticles> Make(TestCar& car, const char* text = "") {
    auto module = std::make_unique<CTyreParticles>();
    qvDynRigAttachmentArgs args{text, nullptr};
    EXPECT_EQ(module->Initialise(&args), 0);
    module->Attach(&car.vehicle, &car.rig);
    return module;
}

TEST(TyreEffects, TwelveLumpsUnderTheCarBindTheirWheelsFactors) {
    qv_Substance_Init();
    {
        TestCar car;
        std::unique_ptr<CTyreParticles> module = Make(car, "vfx effects.sparks\n");
        EXPECT_EQ(module->GetDefaultEffect(), "effects.sparks");
        module->Update(&car.vehicle, &car.rig);
        int children = 0;
        for (QV::Lump* child = car.lump.firstChild; child; child = child->nextSibling) {
            ++children;
            EXPECT_STREQ(child->name, CTyreParticles::kLumpName);
        }
        EXPECT_EQ(children, 12);
        for (int slot = 0; slot < 3; ++slot) {
            const std::vector<QV::VFXParameterBinding>& bindings = module->GetInstance(2, slot)->GetParameterBindings();
            ASSERT_EQ(bindings.size(), 3u);
            EXPECT_EQ(bindings[0].value, &module->GetFactors(2).skid);
            EXPECT_EQ(bindings[1].value, &module->GetFactors(2).velocity);
            EXPECT_EQ(bindings[2].value, &module->GetFactors(2).skidOnly);
        }
        // The wheel's current slot follows its contact point, at the car's floor.
        const float* t = module->GetLump(1, module->GetSlot(1))->localMatrix.m[3];
        const qvV3 at{t[0], t[1], t[2]};
        EXPECT_FLOAT_EQ(at.x, 0.8f);
        EXPECT_FLOAT_EQ(at.y, 0.0f);
        EXPECT_FLOAT_EQ(at.z, 1.4f);
        EXPECT_EQ(module->GetWheelEffect(1), "effects.sparks") << "no record: the default effect";
        module.reset();
    }
    qv_Substance_Shutdown();
}

// ---- The surface sound ----

struct Files {
    qv_test::TempFolder folder;
    std::string wav = folder.Path() + "/long.wav";
    std::string blood = folder.Path() + "/Surface_Blood.wav";
    Files() {
        const std::string b = SilentWav(22050, 22050 * 10);
        qv_test::WriteBytes(wav, std::vector<std::uint8_t>(b.begin(), b.end()));
        qv_test::WriteBytes(blood, std::vector<std::uint8_t>(b.begin(), b.end()));
    }
};

struct Sounds {
    qvSoundBuffer* tarmac = nullptr;
    qvSoundBuffer* blood = nullptr;
    int grassSlot = -1;
};

Sounds Start(const Files& files) {
    StartManualClock(1000);
    QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
    qv_Substance_Init();
    Sounds s;
    s.tarmac = qv_Audio_CreateSoundBuffer(files.wav.c_str(), false, false, false, true, false);
    s.blood = qv_Audio_CreateSoundBuffer(files.blood.c_str(), true, false, false, true, false);
    QV_CHILD_CHECK(s.tarmac && s.blood);
    // The loader names the sounds it loads; this one by hand.
    std::snprintf(s.blood->settings.name.text, sizeof s.blood->settings.name.text, "%s", CTyreParticles::kBloodSound);
    s.blood->settings.name.has = 1;
    QV_CHILD_CHECK(qv_Audio_FindSoundBuffer(CTyreParticles::kBloodSound) == s.blood) << "found by its name";
    qv_Substance_EditHitEffects(0)->drivingSoundBuffer = s.tarmac;
    qvSubstanceDesc description{};
    s.grassSlot = qv_Substance_Add(description);  // a record without a driving sound
    qv_Substance_EditHitEffects(s.grassSlot);
    return s;
}

void End(Sounds& s) {
    SurfaceEffects_DeleteAll();
    qv_SoundBuffer_Release(s.tarmac);
    qv_SoundBuffer_Release(s.blood);
    qv_Substance_Shutdown();
    SleepsPassTimeOnThisThread();
    qv_Audio_Delete();
}

float Volume(qvSoundChannel* channel) { return channel->settings.volume.has ? channel->settings.volume.value : 1.0f; }

TEST(TyreSound, TheShareOfWheelsOnTheSurfaceAndTheSpeedSetTheVolume) {
    Files files;
    RunInChild([&files] {
        Sounds s = Start(files);
        {
            TestCar car;
            std::unique_ptr<CTyreParticles> module = Make(car);
            car.body.velocity = {0.0f, 0.0f, 20.0f};  // speed term capped at 1
            module->Update(&car.vehicle, &car.rig);
            qvSoundChannel* channel = module->GetChannel();
            QV_CHILD_CHECK(channel && channel->buffer == s.tarmac) << "the surface's driving sound";
            QV_CHILD_CHECK(std::fabs(Volume(channel) - 1.0f) < 1e-5f) << Volume(channel);
            QV_CHILD_CHECK(std::fabs(channel->pitchFactor - (1.75f - std::exp(-0.5f))) < 1e-5f) << channel->pitchFactor;
            // The body suspends its wheel effects: every factor goes to 0 and the sound fades one step.
            qv_Substance_EditHitEffects(0)->velocityFactor = 0.1f;
            module->Update(&car.vehicle, &car.rig);
            QV_CHILD_CHECK(module->GetFactors(0).velocity > 0.0f);
            car.body.wheelEffectsSuspend = 1.0f;
            module->Update(&car.vehicle, &car.rig);
            for (int wheel = 0; wheel < 4; ++wheel) {
                const CTyreParticles::Factors& f = module->GetFactors(wheel);
                QV_CHILD_CHECK(f.skid == 0.0f && f.velocity == 0.0f && f.skidOnly == 0.0f) << wheel;
            }
            QV_CHILD_CHECK(module->GetChannel() == channel && std::fabs(Volume(channel) - 0.85f) < 1e-5f) << Volume(channel);
            car.body.wheelEffectsSuspend = 0.0f;
            qv_Substance_EditHitEffects(0)->velocityFactor = 0.0f;
            // Two wheels onto the surface without a sound, at 5 along Z.
            car.vehicle.wheels[0].contact.material = s.grassSlot;
            car.vehicle.wheels[1].contact.material = s.grassSlot;
            car.body.velocity = {0.0f, 0.0f, 5.0f};
            module->Update(&car.vehicle, &car.rig);
            QV_CHILD_CHECK(module->GetChannel() == channel) << "the sound goes on";
            QV_CHILD_CHECK(std::fabs(Volume(channel) - 0.5f * 0.5f) < 1e-5f) << Volume(channel);
            // Into blood and out again.
            car.OnBlood()->SetInt(2);
            module->Update(&car.vehicle, &car.rig);
            QV_CHILD_CHECK(module->GetSound() == s.blood && module->GetChannel() != channel);
            car.OnBlood()->SetInt(0);
            module->Update(&car.vehicle, &car.rig);
            QV_CHILD_CHECK(module->GetSound() == s.tarmac) << "the saved driving sound again";
            // In the air no wheel is on it: the sound fades by 0.15 a step and goes.
            for (qvDynVehicleWheel& w : car.vehicle.wheels) w.contact.flags = 0;
            qvSoundChannel* last = module->GetChannel();
            QV_CHILD_CHECK(last);
            qv_SoundChannel_AddRef(last);
            qv_SoundChannel_SetVolume(last, 0.4f);
            module->Update(&car.vehicle, &car.rig);
            QV_CHILD_CHECK(std::fabs(Volume(last) - 0.25f) < 1e-5f) << Volume(last);
            module->Update(&car.vehicle, &car.rig);
            module->Update(&car.vehicle, &car.rig);
            QV_CHILD_CHECK(!module->GetChannel() && !module->GetSound()) << "faded out";
            qv_SoundChannel_Release(last);
            module.reset();
        }
        End(s);
    });
}

TEST(TyreInvariants, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a fifth wheel's factors", [] { (void)CTyreParticles().GetFactors(4); }, "a wheel index is one of the car's wheels"},
        {"a wheel below the first", [] { (void)CTyreParticles().GetSlot(-1); }, "a wheel index is one of the car's wheels"},
    });
}

}  // namespace
}  // namespace game_view_tyre_test
