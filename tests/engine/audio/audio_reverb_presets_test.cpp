// Reverb presets: the fifteen records field by field, lookup by name, and the ambient reverb reaching the
// sound layer.
#include "engine/audio/reverb/qv_AudioReverbPresets.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace audio_reverb_presets_test {
namespace {

// Checks the reverb preset table against a second copy kept here, then the name lookup, then the
// path from a preset id to the sound layer. A row's position in the expected table is the preset's
// id, so one index drives the field comparison and the lookup back from the name. The last test
// starts the audio system in a child process, sets an ambient reverb by id and reads it back from
// the layer. Rows are filled by position, so the order of these members must match the columns
// below.
struct Row {
    const char* name;
    int environment;
    float envDiffusion;
    int room, roomHF;
    float decayTime, decayHFRatio;
    int reflections;
    float reflectionsDelay;
    int reverb;
    float reverbDelay, diffusion, density;
    std::uint32_t flags;
};

// The id is the row's index, not its environment number: "Cave" is id 3 with environment 8, and
// "Tunnel" is id 13 with environment 22. Inserting or moving a row shifts the ids after it.
const Row kRows[] = {
    {"Off", -1, 1.0f, -10000, -10000, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f, 0.0f, 0.0f, 0x33F},
    {"Generic", 0, 1.0f, -1000, -100, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 0x3F},
    {"Room", 2, 1.0f, -1000, -454, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 0x3F},
    {"Cave", 8, 1.0f, -1000, 0, 2.91f, 1.3f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 0x1F},
    {"Arena", 9, 1.0f, -1000, -698, 7.24f, 0.33f, -1166, 0.02f, 16, 0.03f, 100.0f, 100.0f, 0x3F},
    {"Hangar", 10, 1.0f, -1000, -1000, 10.05f, 0.23f, -602, 0.02f, 198, 0.03f, 100.0f, 100.0f, 0x3F},
    {"Alley", 14, 0.3f, -1000, -270, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 0x3F},
    {"Forest", 15, 0.3f, -1000, -3300, 1.49f, 0.54f, -2560, 0.162f, -229, 0.088f, 79.0f, 100.0f, 0x3F},
    {"City", 16, 0.5f, -1000, -800, 1.49f, 0.67f, -2273, 0.007f, -1691, 0.011f, 50.0f, 100.0f, 0x3F},
    {"Mountains", 17, 0.27f, -1000, -2500, 1.49f, 0.21f, -2780, 0.3f, -1434, 0.1f, 27.0f, 100.0f, 0x1F},
    {"Quarry", 18, 1.0f, -1000, -1000, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 0x3F},
    {"Plain", 19, 0.21f, -1000, -2000, 1.49f, 0.5f, -2466, 0.179f, -1926, 0.1f, 21.0f, 100.0f, 0x3F},
    {"ParkingLot", 20, 1.0f, -1000, 0, 1.65f, 1.5f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 0x1F},
    {"Tunnel", 22, 1.0f, -1000, -237, 2.7f, 0.79f, -1214, 0.03f, 395, 0.02f, 100.0f, 100.0f, 0x3F},
    {"Canyon", 23, 0.3f, -1000, -1000, 1.49f, 0.5f, -1363, 0.08f, 0, 0.012f, 100.0f, 100.0f, 0x3F},
};
// The loop below runs to the preset count and indexes this table, so a shorter table would be read
// past its end. Order isn't checked here; the name comparisons catch that.
static_assert(sizeof kRows / sizeof kRows[0] == QV::kQvAudioReverbPresetCount);

TEST(AudioReverbPresets, EveryPresetHoldsItsFieldsAndTheSharedOnes) {
    for (int id = 0; id < QV::kQvAudioReverbPresetCount; ++id) {
        const Row& r = kRows[id];
        const QV::qvAudioReverbPreset* preset = QV::qv_AudioReverb_GetPreset(id);
        // Ends the test on null, because the next line dereferences the preset.
        ASSERT_NE(preset, nullptr) << id;
        const qvFMOD::ReverbProperties& p = preset->properties;
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(preset->name, r.name);
        EXPECT_EQ(QV::qv_AudioReverb_PresetIdByName(r.name), id);
        EXPECT_EQ(p.environment, r.environment);
        // Floats are compared exactly, here and below, so a value that differs even in its last
        // bit fails.
        EXPECT_EQ(p.environmentDiffusion, r.envDiffusion);
        EXPECT_EQ(p.room, r.room);
        EXPECT_EQ(p.roomHF, r.roomHF);
        EXPECT_EQ(p.decayTime, r.decayTime);
        EXPECT_EQ(p.decayHFRatio, r.decayHFRatio);
        EXPECT_EQ(p.reflections, r.reflections);
        EXPECT_EQ(p.reflectionsDelay, r.reflectionsDelay);
        EXPECT_EQ(p.reverb, r.reverb);
        EXPECT_EQ(p.reverbDelay, r.reverbDelay);
        EXPECT_EQ(p.diffusion, r.diffusion);
        EXPECT_EQ(p.density, r.density);
        EXPECT_EQ(p.flags, r.flags);
        // The same in every preset.
        EXPECT_EQ(p.instance, 0);
        EXPECT_EQ(p.roomLF, 0);
        EXPECT_EQ(p.decayLFRatio, 1.0f);
        EXPECT_EQ(p.modulationTime, 0.25f);
        EXPECT_EQ(p.modulationDepth, 0.0f);
        EXPECT_EQ(p.hfReference, 5000.0f);
        EXPECT_EQ(p.lfReference, 250.0f);
    }
}

TEST(AudioReverbPresets, NamesMatchWithoutCaseAndUnknownOnesAreOff) {
    // "Cavern" begins with "Cave", so a lookup that matched prefixes would give 3 instead of 0. Id
    // 0 is also the real "Off" preset, so the result alone can't tell an unknown name from "Off".
    const struct {
        const char* name;
        int id;
    } cases[] = {{"parkinglot", 12}, {"CAVE", 3}, {"Cavern", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& c : cases) EXPECT_EQ(QV::qv_AudioReverb_PresetIdByName(c.name), c.id) << (c.name ? c.name : "null");
    // Fifteen presets have ids 0 to 14, so 15 is the first id past the end.
    EXPECT_EQ(QV::qv_AudioReverb_GetPreset(15), nullptr);
    EXPECT_EQ(QV::qv_AudioReverb_GetPreset(-1), nullptr);
}

TEST(AudioReverbPresets, TheAmbientReverbReachesTheLayerAndAnIdOutsideTheTableChangesNothing) {
    // The audio thread starts once per process, so this scenario gets a process of its own.
    qv_test::RunInChild([] {
        using namespace qv_audio_test;
        StartManualClock(1000);
        qvAudioSystem* audio = qv_Audio_Create(true, 8, 0);
        QV_CHILD_CHECK(audio);
        QV::qv_AudioReverb_SetAmbient(QV::qv_AudioReverb_PresetIdByName("tunnel"));
        Barrier();
        qvFMODInspect inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
        // Both values come from the "Tunnel" row.
        QV_CHILD_CHECK(inspect.ambient.environment == 22 && inspect.ambient.reverb == 395);
        // Tunnel's reverb must already be set: falling back to "Off" would show environment -1
        // here instead of 22.
        QV::qv_AudioReverb_SetAmbient(99);
        Barrier();
        // The earlier snapshot is a value of its own, so the state has to be read again after the
        // barrier.
        inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
        QV_CHILD_CHECK(inspect.ambient.environment == 22);
        qv_Audio_Delete();
    });
}

}  // namespace
}  // namespace audio_reverb_presets_test
