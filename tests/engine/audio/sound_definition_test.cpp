// Sound definitions: the name, and which variation a play picks.
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <set>
#include <string>

namespace {

// A definition of count buffers; the buffers are only compared, never used.
struct Variations {
    // Points each used slot at its own byte of tokens, so the definition holds distinct, non-null
    // buffer pointers without any audio being loaded. Init has to run first because it sets count
    // back to 0. The count passed in must not exceed kMaxVariations, the length of tokens.
    explicit Variations(int count) {
        qv_SoundDefinition_Init(&definition, "crash");
        for (int i = 0; i < count; ++i) definition.buffers[i] = reinterpret_cast<qvSoundBuffer*>(&tokens[i]);
        definition.count = count;
    }
    // Turns a picked pointer back into its slot number. A null or foreign pointer gives -1, so a
    // failed pick shows up as a wrong member in the sets the tests compare.
    int IndexOf(const qvSoundBuffer* buffer) const {
        for (int i = 0; i < definition.count; ++i) {
            if (definition.buffers[i] == buffer) return i;
        }
        return -1;
    }
    qvSoundDefinition definition;
    // The definition's buffers point into this array, so a copied Variations would still point at
    // the tokens of the one it was copied from.
    char tokens[qvSoundDefinition::kMaxVariations] = {};
};

TEST(SoundDefinition, InitCopiesTheNameWithinItsFieldAndClearsTheRest) {
    qvSoundDefinition definition;
    // Both fields are dirtied beforehand so that the zeros checked below can only come from Init.
    definition.count = 5;
    definition.usedMask = 7;
    qv_SoundDefinition_Init(&definition, "engine_idle");
    EXPECT_STREQ(definition.name, "engine_idle");
    EXPECT_EQ(definition.count, 0);
    EXPECT_EQ(definition.usedMask, 0u);
    EXPECT_EQ(qv_SoundDefinition_GetVariation(&definition, -1), nullptr) << "no buffers, no variation";
    // The same -1 that asks GetVariation for a pick is what PickIndex returns when there is
    // nothing to pick.
    EXPECT_EQ(qv_SoundDefinition_PickIndex(&definition), -1);

    // Of the 300 characters the first 255 are kept. Reading the field back as a C string also
    // shows that a terminator follows them.
    const std::string longName(300, 'a');
    qv_SoundDefinition_Init(&definition, longName.c_str());
    EXPECT_EQ(std::string(definition.name), longName.substr(0, 255));
}

TEST(SoundDefinition, MoreThanTwoVariationsEachPlayOncePerRound) {
    // The seed makes a run repeatable. The checks compare sets and not sequences, so they do not
    // depend on which order this seed gives.
    qv_Random_SetSeed(1234);
    Variations three(3);
    for (int round = 0; round < 4; ++round) {
        // Three plays fill the set {0, 1, 2} only when no index comes twice and none is -1. The
        // mask is read straight after the third play, so the play that completes a round has to
        // clear it, not the first play of the next round.
        std::set<int> seen;
        for (int play = 0; play < 3; ++play) seen.insert(three.IndexOf(qv_SoundDefinition_GetVariation(&three.definition, -1)));
        EXPECT_EQ(seen, (std::set<int>{0, 1, 2})) << "round " << round;
        EXPECT_EQ(three.definition.usedMask, 0u) << "a finished round starts afresh";
    }
}

TEST(SoundDefinition, OneOrTwoVariationsAndIndexedAccess) {
    Variations one(1);
    qv_Random_SetSeed(99);
    // Comparing the generator's state catches a draw even if its result would have been 0, the
    // only valid index here.
    const std::uint32_t before = qv_Random_GetState();
    EXPECT_EQ(qv_SoundDefinition_GetVariation(&one.definition, -1), one.definition.buffers[0]);
    EXPECT_EQ(qv_Random_GetState(), before) << "one variation draws nothing";

    // Two variations draw a plain random pick each time, repeats allowed.
    Variations two(2);
    qv_Random_SetSeed(7);
    int expected[32];
    // The expected picks come from the same generator: 32 draws from 0 to 1 after seed 7, replayed
    // below by seeding again. PickIndex must therefore use one draw of that range per pick, since
    // an extra draw would shift the later picks.
    for (int& index : expected) index = qv_RandomInt(0, 1);
    qv_Random_SetSeed(7);
    int repeats = 0;
    for (int play = 0; play < 32; ++play) {
        EXPECT_EQ(qv_SoundDefinition_PickIndex(&two.definition), expected[play]);
        // Counts equal neighbours, so 0, 1, 1, 0, 0 would give two. Without at least one, the
        // sequence would not show that repeats are allowed.
        if (play > 0 && expected[play] == expected[play - 1]) ++repeats;
    }
    EXPECT_GT(repeats, 0);
    // With two variations no round is tracked, so the mask stays untouched after 32 picks.
    EXPECT_EQ(two.definition.usedMask, 0u);

    // For two variations 0 and 1 are valid and 2 is one past the end. -2 shows that only -1 asks
    // for a pick; another negative index finds nothing.
    const struct {
        int index;
        bool found;
    } cases[] = {{0, true}, {1, true}, {2, false}, {-2, false}};
    for (const auto& c : cases) {
        // The buffer array is indexed only for the cases marked found, which keeps 2 and -2 from
        // being used as subscripts in the test itself.
        EXPECT_EQ(qv_SoundDefinition_GetVariation(&two.definition, c.index),
                  c.found ? two.definition.buffers[c.index] : nullptr) << c.index;
    }
}

// Sound files for the scenarios that play: three distinct one-second sounds.
struct VariationFiles {
    qv_test::TempFolder folder;
    std::string paths[3];
    VariationFiles() {
        const std::string bytes = qv_audio_test::SilentWav(22050, 22050);
        for (int i = 0; i < 3; ++i) {
            // The three files have the same content, so their paths, ending in v0.wav, v1.wav and
            // v2.wav, are what tells them apart.
            paths[i] = folder.Path() + "/v" + std::to_string(i) + ".wav";
            qv_test::WriteBytes(paths[i], std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        }
    }
};

// Builds settings in which just the name and the asset are marked as set. The leading 1 is the has
// flag; without it the text would count as not given.
qvSoundSettings Loaded(const char* name, const std::string& asset) {
    qvSoundSettings settings(0);
    settings.name = {1, {}};
    // The size bound cuts a longer text and still terminates it.
    std::snprintf(settings.name.text, sizeof settings.name.text, "%s", name);
    settings.asset = {1, {}};
    std::snprintf(settings.asset.text, sizeof settings.asset.text, "%s", asset.c_str());
    return settings;
}

// Asks FMOD for the sound's default priority, passing null for the defaults that are not wanted.
// The buffer must already have an opened sound, because both pointers are followed unchecked. If
// FMOD writes nothing the result stays -1, which is no valid FMOD priority.
int FMODPriority(qvSoundBuffer* buffer) {
    int priority = -1;
    buffer->sound->GetFMODSound()->getDefaults(nullptr, nullptr, nullptr, &priority);
    return priority;
}

TEST(SoundDefinition, TheMapMakesPlaysAndRemovesDefinitionsAndTheirReferences) {
    VariationFiles files;
    qv_test::RunInChild([&files] {
        using namespace qv_audio_test;
        StartManualClock(1000);
        qvAudioSystem* audio = qv_Audio_Create(true, 16, 0);
        // Null is accepted for the audio system, as the lump play further down shows, so the null
        // result here comes from the unknown name.
        QV_CHILD_CHECK(qv_SoundSet_PlayAtPoint(nullptr, "crash", qvV3{}) == nullptr) << "no such name";
        qvSoundDefinition* crash = qv_Audio_FindOrCreateSoundDefinition("Crash");
        // Three spellings lead to one pointer, so lookup and creation both ignore case.
        QV_CHILD_CHECK(crash && qv_Audio_FindOrCreateSoundDefinition("CRASH") == crash && qv_Audio_FindSoundDefinition("crash") == crash);
        QV_CHILD_CHECK(qv_Audio_FindSoundDefinition("other") == nullptr && audio->definitions.size() == 1) << "find never creates";
        QV_CHILD_CHECK(qv_SoundDefinition_Play(crash) == nullptr) << "no buffers, no channel";
        // With its terminator a name of 256 characters does not fit the field. Creation refuses
        // it, whereas Init on its own cuts a long name.
        QV_CHILD_CHECK(qv_Audio_FindOrCreateSoundDefinition(std::string(256, 'n').c_str()) == nullptr);

        // Loaded variations: priority 127 unless given (129 at the layer, whose priorities run the other way).
        qvSoundBuffer* variations[3];
        for (int i = 0; i < 3; ++i) {
            qvSoundSettings settings = Loaded("crash", files.paths[i]);
            if (i == 1) settings.priority = {1, 200};
            // Loading attaches the buffer to the definition named in its settings, which is why
            // the count reaches 3 without a call to AddVariation.
            variations[i] = qv_Audio_LoadSoundVariation(settings);
            // The audio thread may have opened the sound already, and then it never enters the loading list.
            const bool watched = std::find(audio->loading.begin(), audio->loading.end(), variations[i]) != audio->loading.end();
            QV_CHILD_CHECK(variations[i] && variations[i]->references == (watched ? 2 : 1))
                << "the definition's and, while it opens, the loading list's";
        }
        QV_CHILD_CHECK(crash->count == 3);
        // The layer opens the sounds on the audio thread; the update pushes the settings once they are open.
        for (int i = 0; i < 5 && !audio->loading.empty(); ++i) {
            StepClock(20);
            qv_Audio_Update();
        }
        // The loop above gives up after five steps, so a sound that does not open fails here and
        // cannot hang the test.
        QV_CHILD_CHECK(audio->loading.empty());
        Barrier();
        // The two scales add up to 256: the default 127 becomes 256 - 127 = 129, and the given 200
        // becomes 256 - 200 = 56.
        QV_CHILD_CHECK(FMODPriority(variations[0]) == 129 && FMODPriority(variations[1]) == 56)
            << FMODPriority(variations[0]) << " " << FMODPriority(variations[1]);

        // Six plays at a point: each variation twice, the first three distinct and the next three too.
        std::map<const qvSoundBuffer*, int> plays;
        for (int round = 0; round < 2; ++round) {
            std::set<const qvSoundBuffer*> seen;
            for (int play = 0; play < 3; ++play) {
                qvSoundChannel* channel = qv_SoundSet_PlayAtPoint(audio, "CRASH", qvV3{1, 2, 3});
                QV_CHILD_CHECK(channel && !qv_SoundChannel_IsPaused(channel) && channel->followed == nullptr);
                QV_CHILD_CHECK(channel->lastPosition.x == 1 && channel->lastPosition.z == 3);
                seen.insert(channel->buffer);
                ++plays[channel->buffer];
            }
            QV_CHILD_CHECK(seen.size() == 3) << "round " << round;
        }
        // Three distinct buffers per round could still differ between the rounds. A count of two
        // for each shows that both rounds used the same three.
        for (const auto& [buffer, count] : plays) QV_CHILD_CHECK(count == 2);

        QV::Lump lump;
        // Row 3 of the matrix holds the translation, so the channel on this lump is expected at x
        // = 5.
        lump.localMatrix.m[3][0] = 5;
        // The channel keeps the lump's address, so the lump has to live until the audio system is
        // deleted below.
        qvSoundChannel* onLump = qv_SoundSet_PlayOnLump(nullptr, "crash", &lump);
        QV_CHILD_CHECK(onLump && onLump->followed == &lump && onLump->lastPosition.x == 5);

        // Removing the definition drops its references; its channels keep theirs and play on.
        qv_Audio_RemoveSoundDefinition("crash");
        QV_CHILD_CHECK(qv_Audio_FindSoundDefinition("crash") == nullptr && audio->definitions.empty());
        // The buffer is reached through the channel, whose own reference keeps it alive now that
        // the definition's is gone.
        QV_CHILD_CHECK(onLump->buffer->references >= 1 && !qv_SoundChannel_IsFinished(onLump));
        qv_Audio_RemoveSoundDefinition("crash");  // nothing when absent
        // Each child here that starts the manual clock makes this call right before deleting the
        // audio system; keep the two in this order.
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

TEST(SoundDefinition, AFullDefinitionRefusesTheSeventeenthVariationWithoutTakingAReference) {
    qv_test::RunInChild([] {
        qv_audio_test::StartManualClock(1000);
        qv_Audio_Create(true, 4, 0);
        qv_test::LogCapture log;
        qvSoundDefinition* horn = qv_Audio_FindOrCreateSoundDefinition("horn");
        qvSoundBuffer* buffer = qv_Audio_CreateSoundBuffer("", false, false, false, true, false);
        for (int i = 0; i < qvSoundDefinition::kMaxVariations; ++i) QV_CHILD_CHECK(qv_SoundDefinition_AddVariation(horn, buffer));
        // The creator's reference plus one for each of the 16 additions. Adding the same buffer
        // again is allowed and takes a further reference each time.
        QV_CHILD_CHECK(buffer->references == 17);
        QV_CHILD_CHECK(!qv_SoundDefinition_AddVariation(horn, buffer) && horn->count == 16 && buffer->references == 17);
        QV_CHILD_CHECK(qv_test::LogCapture::Count("AUDIO: sound definition horn is full (16 variations)") == 1);
        qv_SoundDefinition_ReleaseVariations(horn);
        // Releasing gives back the 16 references, 17 - 16 = 1, and leaves the definition empty but
        // still there.
        QV_CHILD_CHECK(horn->count == 0 && buffer->references == 1);
        // Gives back the reference that came with creating the buffer, the last one left.
        qv_SoundBuffer_Release(buffer);
        qv_audio_test::SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

TEST(SoundDefinition, ABuffersGroupFollowsItsSettingsByNameWithoutCase) {
    qv_test::RunInChild([] {
        qv_audio_test::StartManualClock(1000);
        qv_Audio_Create(true, 4, 0);
        qvSoundGroup* sfx = qv_Audio_CreateSoundGroup("sfx", nullptr);
        qvSoundBuffer* buffer = qv_Audio_CreateSoundBuffer("", false, false, false, true, false);
        // SetSettings takes a whole record, so the test starts from a copy of the buffer's own and
        // changes just the group.
        qvSoundSettings settings = buffer->settings;
        settings.group = {1, "SFX"};
        qv_SoundBuffer_SetSettings(buffer, settings);
        QV_CHILD_CHECK(buffer->group == sfx);
        settings.group = {1, "nowhere"};
        qv_SoundBuffer_SetSettings(buffer, settings);
        QV_CHILD_CHECK(buffer->group == nullptr) << "a name naming no group leaves none";
        qv_SoundBuffer_SetVariations(buffer, 0.1f, 0.2f, 0.3f);
        // The third argument ends up in panVary. It is stored without arithmetic, so an exact
        // float comparison holds.
        QV_CHILD_CHECK(buffer->settings.volumeVary.has && buffer->settings.panVary.value == 0.3f);
        // The group's name stays in the settings although it matched no group and the buffer's
        // group pointer is null.
        QV_CHILD_CHECK(std::string(buffer->settings.group.text) == "nowhere") << "the rest of the settings kept";
        qv_SoundBuffer_Release(buffer);
        qv_audio_test::SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

}  // namespace
