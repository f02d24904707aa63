// The vehicle's scrape over the no-sound output: the pitch by speed, the effect's placement (its reference
// axis), and the sound's life: made on the first touch, re-pitched by later ones, kept while touched each
// step, faded over half a second of frame time once untouched, then released.
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/engine/audio/audio_test_clock.h"

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/vehicle/fittings/CVehicleScrape.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vehicle_scrape_test {
namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

TEST(VehicleScrape, PitchRisesWithSpeedUpToItsCap) {
    const float cases[][2] = {{0.0f, 0.8f}, {30.0f, 1.0f}, {60.0f, 1.2f}, {200.0f, 1.2f}};
    for (const auto& c : cases) EXPECT_NEAR(CVehicleScrape::Pitch(c[0]), c[1], 1e-6f) << c[0];
}

TEST(VehicleScrape, TheEffectFacesAlongTheNormalWithAReferenceAxisByHowUprightItIs) {
    struct Case {
        qvV3 normal;
        qvV3 x;
    };
    const Case cases[] = {
        {{0, 1, 0}, {0, 0, 1}},    // upright: world X crossed with the normal
        {{1, 0, 0}, {0, 0, -1}},   // on its side: world Y crossed with the normal
        {{0, 0.6f, 0.8f}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const qvM34 m = CVehicleScrape::Placement(qvV3{1, 2, 3}, c.normal);
        EXPECT_NEAR(m.m[0][0], c.x.x, 1e-5f);
        EXPECT_NEAR(m.m[0][1], c.x.y, 1e-5f);
        EXPECT_NEAR(m.m[0][2], c.x.z, 1e-5f);
        EXPECT_EQ(m.m[2][0], c.normal.x);
        EXPECT_EQ(m.m[2][1], c.normal.y);
        EXPECT_EQ(m.m[2][2], c.normal.z);
        EXPECT_NEAR(m.m[3][1], 2.0f + 0.03f * c.normal.y, 1e-6f) << "lifted off the surface";
        // Y completes a right-handed frame: y = z x x.
        EXPECT_NEAR(m.m[1][0], c.normal.y * c.x.z - c.normal.z * c.x.y, 1e-5f);
    }
}

TEST(VehicleScrape, TheSoundLivesWhileTouchedAndFadesWithinHalfASecondAfter) {
    qv_test::TempFolder folder;
    const std::string path = folder.Path() + "/scrape.wav";
    const std::string b = SilentWav(22050, 22050 * 4);
    qv_test::WriteBytes(path, std::vector<std::uint8_t>(b.begin(), b.end()));
    RunInChild([&path] {
        StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        qvSoundBuffer* sound = qv_Audio_GetSoundBuffer(path.c_str(), true, true, false, true, false);
        StepClock(20);
        qv_Time_UpdateFrameClock();
        {
            CVehicleScrape scrape;
            qv_Time_SetMechanicsMs(1000);
            scrape.TouchSound(60.0f, nullptr, nullptr);
            QV_CHILD_CHECK(!scrape.GetChannel()) << "no sound: nothing to play";
            qv_Physics_SetResimulationMode(1);
            scrape.TouchSound(60.0f, nullptr, sound);
            qv_Physics_SetResimulationMode(0);
            QV_CHILD_CHECK(!scrape.GetChannel()) << "a re-run of past steps starts no sound";
            scrape.TouchSound(60.0f, nullptr, sound);
            qvSoundChannel* channel = scrape.GetChannel();
            QV_CHILD_CHECK(channel && channel->pitchFactor == 1.2f && channel->proxy->GetVolume() == 1.0f);
            scrape.TouchSound(0.0f, nullptr, sound);
            QV_CHILD_CHECK(scrape.GetChannel() == channel && channel->pitchFactor == 0.8f) << "only re-pitched";
            scrape.Update();
            QV_CHILD_CHECK(scrape.GetVolume() == 1.0f) << "touched this step";
            // Re-run steps touch it again: it keeps going, and only the one channel plays.
            qv_Physics_SetResimulationMode(1);
            scrape.TouchSound(60.0f, nullptr, sound);
            qv_Physics_SetResimulationMode(0);
            QV_CHILD_CHECK(scrape.GetChannel() == channel && channel->pitchFactor == 1.2f) << "re-pitched in a re-run";
            scrape.TouchSound(0.0f, nullptr, sound);

            // The next steps touch nothing: half a second of steps takes it to 0, and it goes (it fades in the
            // vehicle's step, by the step's length, whatever the frames between).
            qv_Time_SetMechanicsStep(0.04f);
            float faded = 0.0f;
            int steps = 0;
            while (scrape.GetChannel() && steps < 100) {
                qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 40);
                g_now.fetch_add(10);
                qv_Time_UpdateFrameClock();
                faded += qv_Time_GetMechanicsStep();
                scrape.Update();
                ++steps;
            }
            QV_CHILD_CHECK(!scrape.GetChannel() && scrape.GetFactor() == 0.0f);
            QV_CHILD_CHECK(std::fabs(faded - 0.5f) <= 0.05f) << faded << " s of steps";
        }
        qv_SoundBuffer_Release(sound);
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

}  // namespace
}  // namespace vehicle_scrape_test
