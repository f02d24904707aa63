// The skid sounds module over the no-sound output: the skid measure of the wheels (a table), the volume and
// pitch of the worked example, the start threshold, the minimum length before a fade, the two slots when
// the surface changes, and the scrape sounds in place of the skid sound. Each scenario runs in a child
// (the audio thread starts once per process) with the defaults of the game parameters.
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/game/tuning/tuning_test_support.h"

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/physics/substances/qv_Substances.h"
#include "game/audio/CSkidSounds.h"
#include "game/tuning/CGameParameters.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace skid_sounds_test {
namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

constexpr float kMass = 1000.0f;
constexpr float kGravity = 9.80665f;
// The friction term that gives a skid g at full load: (|a b| - 2.5 K T) / 5 K = g with K = 3.75 m, T = 2.
float FrictionFor(float g) {
    const float k = kMass * 3.75f;
    return g * 5.0f * k + 2.5f * k * 2.0f;
}
float FullLoad() { return kGravity * kMass * 0.25f; }

struct TestVehicle {
    qvPhysicsObject body;
    qvDynVehicle vehicle;
    TestVehicle() {
        body.mass = kMass;
        body.velocity = qvV3{0, 0, 0};
        vehicle.body = &body;
        for (qvDynVehicleWheel& w : vehicle.wheels) {
            w.staticFraction = 0.25f;
            w.load = FullLoad();
        }
    }
    ~TestVehicle() { vehicle.body = nullptr; }
    // Wheel i skids with g at `share` of its full load, on the surface slot.
    void Skid(int i, float g, float share = 1.0f, int surface = -1) {
        qvDynVehicleWheel& w = vehicle.wheels[i];
        w.sideForce = FrictionFor(g);
        w.sideVelocity = 1.0f;
        w.load = FullLoad() * share;
        if (surface >= 0) {
            w.contact.flags = 1;
            w.contact.material = surface;
        }
    }
    void StopSkidding() {
        for (qvDynVehicleWheel& w : vehicle.wheels) w.sideForce = 0.0f;
    }
};

// The game parameters register their class in the game script context.
class SkidSounds : public qv_tuningtest::TuningTest {};

TEST_F(SkidSounds, TheMeasureAddsLoadedWheelsAndTakesThePeakFromAny) {
    CGameParameters parameters;
    struct Case {
        std::vector<std::vector<float>> wheels;  // each: g, load share
        float total;
        float peak;
        int hardest;
    };
    const Case cases[] = {
        {{}, 0.0f, -1.0f, -1},                                // standing still: every g below 0
        {{{1.0f, 1.0f}}, 1.0f, 1.0f, 0},                       // full load: ratio 1
        {{{2.0f, 1.5f}}, 3.0f, 2.0f, 0},                       // the worked example's total 3 and peak 2
        {{{3.0f, 0.2f}}, 0.0f, 3.0f, 0},                       // ratio 0.2: nothing added, still the peak
        {{{1.0f, 1.0f}, {3.0f, 0.1f}}, 1.0f, 3.0f, 1},         // the peak from the light wheel
        {{{0.5f, 1.0f}, {0.25f, 2.0f}}, 1.0f, 0.5f, 0},        // 0.5 + 0.25 x 2
    };
    for (const Case& c : cases) {
        TestVehicle car;
        for (std::size_t i = 0; i < c.wheels.size(); ++i) car.Skid(static_cast<int>(i), c.wheels[i][0], c.wheels[i][1]);
        const CSkidSounds::Skid skid = CSkidSounds::Measure(car.vehicle, parameters);
        EXPECT_NEAR(skid.total, c.total, 1e-4f);
        EXPECT_NEAR(skid.peak, c.peak, 1e-4f);
        EXPECT_EQ(skid.hardest, c.hardest);
    }
    // A wheel without a share of the weight is never scaled (and never divides by zero).
    TestVehicle car;
    car.Skid(0, 1.0f);
    car.vehicle.wheels[0].staticFraction = 0.0f;
    const CSkidSounds::Skid skid = CSkidSounds::Measure(car.vehicle, parameters);
    EXPECT_EQ(skid.total, 0.0f);
    EXPECT_NEAR(skid.peak, 1.0f, 1e-4f);
}

TEST_F(SkidSounds, GroundSpeedDropsTheUpAxisPart) {
    EXPECT_NEAR(CSkidSounds::GroundSpeed(qvV3{3, 4, 0}, qvV3{0, 1, 0}), 3.0f, 1e-5f);
    EXPECT_NEAR(CSkidSounds::GroundSpeed(qvV3{3, 4, 0}, qvV3{0, 2, 0}), 3.0f, 1e-5f);
    EXPECT_NEAR(CSkidSounds::GroundSpeed(qvV3{3, 4, 0}, qvV3{0, 0, 0}), 5.0f, 1e-5f) << "a zero up axis keeps it all";
}

struct Surfaces {
    qvSoundBuffer* tarmac = nullptr;
    qvSoundBuffer* gravel = nullptr;
    qvSoundBuffer* scrape = nullptr;
    qvSoundBuffer* scrapeLarge = nullptr;
    int gravelSlot = -1;
};

struct Files {
    qv_test::TempFolder folder;
    std::string wav = folder.Path() + "/long.wav";
    Files() {
        const std::string b = SilentWav(22050, 22050 * 10);
        qv_test::WriteBytes(wav, std::vector<std::uint8_t>(b.begin(), b.end()));
    }
};

Surfaces Start(const Files& files, CGameParameters* parameters) {
    StartManualClock(1000);
    QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
    qv_Substance_Init();
    GameParameters_PublishForRace(parameters);
    Surfaces s;
    qvSoundBuffer** all[] = {&s.tarmac, &s.gravel, &s.scrape, &s.scrapeLarge};
    bool is3D = false;
    for (qvSoundBuffer** b : all) {
        // Each its own kind or name, so that each is a buffer of its own.
        *b = qv_Audio_CreateSoundBuffer(files.wav.c_str(), is3D, false, false, true, false);
        is3D = !is3D;
    }
    qvSubstanceDesc description{};
    s.gravelSlot = qv_Substance_Add(description);
    qvSubstanceHitEffects* tarmac = qv_Substance_EditHitEffects(0);
    tarmac->skidSoundBuffer = s.tarmac;
    tarmac->lightImpactSoundBuffer = s.scrape;
    tarmac->heavyImpactSoundBuffer = s.scrapeLarge;
    qv_Substance_EditHitEffects(s.gravelSlot)->skidSoundBuffer = s.gravel;
    StepClock(20);
    qv_Time_UpdateFrameClock();
    return s;
}

void End(Surfaces& s) {
    SurfaceEffects_DeleteAll();
    for (qvSoundBuffer* b : {s.tarmac, s.gravel, s.scrape, s.scrapeLarge}) qv_SoundBuffer_Release(b);
    qv_Substance_Shutdown();
    GameParameters_PublishForRace(nullptr);
    SleepsPassTimeOnThisThread();
    qv_Audio_Delete();
}

// One 40 ms frame.
void Frame() {
    g_now.fetch_add(40);
    qv_Time_UpdateFrameClock();
}
// Frames until the (smoothed) frame time has moved on by ms since `from`.
void FramesUntil(std::int32_t from, std::int32_t ms) {
    while (qv_Time_GetFrameTimeMs() - from < ms) Frame();
}

CSkidSounds* Make(const char* text) {
    auto* module = new CSkidSounds();
    qvDynRigAttachmentArgs args{text, nullptr};
    module->Initialise(&args);
    return module;
}

float Volume(qvSoundChannel* channel) { return channel->proxy->GetVolume(); }

TEST_F(SkidSounds, VolumeAndPitchFollowTheSkidAndTheSpeed) {
    Files files;
    RunInChild([&files] {
        CGameParameters parameters;
        Surfaces s = Start(files, &parameters);
        {
            CSkidSounds* module = Make("volume 0.5\n");
            TestVehicle car;
            module->Update(&car.vehicle, nullptr);
            QV_CHILD_CHECK(!module->GetChannel(0) && !module->GetChannel(1)) << "standing still";

            // Just over the threshold on one wheel at full load: about the minimum volume.
            car.Skid(0, 0.01f);
            module->Update(&car.vehicle, nullptr);
            const std::int32_t started = qv_Time_GetFrameTimeMs();
            qvSoundChannel* channel = module->GetChannel(0);
            QV_CHILD_CHECK(channel && channel->buffer == s.tarmac) << "the default surface's skid sound";
            QV_CHILD_CHECK(std::fabs(Volume(channel) - 0.5f * (0.1f * 0.01f + 0.25f)) < 1e-5f) << Volume(channel);

            // The worked example: total 3, peak 2, 20 over the ground.
            car.Skid(0, 2.0f, 1.5f);
            car.body.velocity = qvV3{20, 0, 0};
            Frame();
            module->Update(&car.vehicle, nullptr);
            QV_CHILD_CHECK(std::fabs(Volume(channel) - 0.5f * 0.5f) < 1e-5f) << Volume(channel);
            QV_CHILD_CHECK(std::fabs(channel->pitchFactor - 0.99f) < 1e-5f) << channel->pitchFactor;

            // Skidding stops: the sound keeps its volume for its minimum length, then fades by 0.1 a step.
            car.StopSkidding();
            const float held = Volume(channel);
            Frame();
            module->Update(&car.vehicle, nullptr);
            QV_CHILD_CHECK(Volume(channel) == held) << "younger than the minimum length";
            FramesUntil(started, 520);
            module->Update(&car.vehicle, nullptr);
            QV_CHILD_CHECK(std::fabs(Volume(channel) - (held - 0.1f)) < 1e-5f) << Volume(channel);
            // Frozen, nothing changes.
            qv_Time_FreezeFrameClock();
            module->Update(&car.vehicle, nullptr);
            QV_CHILD_CHECK(std::fabs(Volume(channel) - (held - 0.1f)) < 1e-5f);
            qv_Time_UnfreezeFrameClock();
            for (int i = 0; i < 3; ++i) module->Update(&car.vehicle, nullptr);
            QV_CHILD_CHECK(module->GetChannel(0) == nullptr) << "released once silent";
            delete module;
        }
        End(s);
    });
}

TEST_F(SkidSounds, ANewSurfaceStartsInTheFreeSlotAndScrapeSoundsCanStandIn) {
    Files files;
    RunInChild([&files] {
        CGameParameters parameters;
        Surfaces s = Start(files, &parameters);
        {
            CSkidSounds* module = Make("");
            TestVehicle car;
            car.Skid(0, 1.0f);
            module->Update(&car.vehicle, nullptr);
            QV_CHILD_CHECK(module->GetCurrentSlot() == 0 && module->GetChannel(0)->buffer == s.tarmac);
            // Onto gravel while skidding: gravel starts in slot 1; tarmac fades in slot 0 once the new
            // sound (whose start the minimum length counts from) is old enough.
            Frame();
            car.Skid(0, 1.0f, 1.0f, s.gravelSlot);
            module->Update(&car.vehicle, nullptr);
            const std::int32_t switched = qv_Time_GetFrameTimeMs();
            QV_CHILD_CHECK(module->GetCurrentSlot() == 1 && module->GetChannel(1)->buffer == s.gravel);
            qvSoundChannel* tarmac = module->GetChannel(0);
            QV_CHILD_CHECK(tarmac && std::fabs(Volume(tarmac) - 0.35f) < 1e-5f) << Volume(tarmac);
            FramesUntil(switched, 520);
            module->Update(&car.vehicle, nullptr);
            QV_CHILD_CHECK(std::fabs(Volume(tarmac) - 0.25f) < 1e-5f) << Volume(tarmac);
            // Back to tarmac while both slots are busy: the gravel sound stays.
            car.vehicle.wheels[0].contact.material = 0;
            module->Update(&car.vehicle, nullptr);
            QV_CHILD_CHECK(module->GetCurrentSlot() == 1 && module->GetCurrentSound() == s.gravel);
            // The body suspends its wheel effects: both slots fade although the wheel still skids.
            qvSoundChannel* gravel = module->GetChannel(1);
            const float tarmacBefore = Volume(tarmac), gravelBefore = Volume(gravel);
            car.body.wheelEffectsSuspend = 1.0f;
            module->Update(&car.vehicle, nullptr);
            QV_CHILD_CHECK(std::fabs(Volume(tarmac) - (tarmacBefore - 0.1f)) < 1e-5f) << Volume(tarmac);
            QV_CHILD_CHECK(std::fabs(Volume(gravel) - (gravelBefore - 0.1f)) < 1e-5f) << Volume(gravel);
            car.body.wheelEffectsSuspend = 0.0f;
            module->Stop();
            QV_CHILD_CHECK(!module->GetChannel(0) && !module->GetChannel(1));
            delete module;

            CSkidSounds* scraping = Make("use_scrape_sounds 1\nscrape_index 1\n");
            QV_CHILD_CHECK(scraping->UsesScrapeSounds() && scraping->GetScrapeIndex() == 1);
            scraping->Update(&car.vehicle, nullptr);
            QV_CHILD_CHECK(scraping->GetChannel(0) && scraping->GetChannel(0)->buffer == s.scrapeLarge);
            delete scraping;
            CSkidSounds* clamped = Make("use_scrape_sounds\nscrape_index 7\n");
            QV_CHILD_CHECK(clamped->GetScrapeIndex() == 1);
            delete clamped;
        }
        End(s);
    });
}

TEST(SkidSoundsInvariants, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a third channel slot", [] { (void)CSkidSounds().GetChannel(2); }, "a skid channel slot is 0 or 1"},
        {"a channel slot below the first", [] { (void)CSkidSounds().GetChannel(-1); }, "a skid channel slot is 0 or 1"},
    });
}

}  // namespace
}  // namespace skid_sounds_test
