// The game audio over the no-sound output: the race sounds' stop at a race's end and their resume two
// updates after arming, the per-frame update held while the event project loads, and the set-up's
// registration. Scenarios run in a child (the audio thread starts once per process).
#include "tests/support/child_process.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundGroup.h"
#include "game/audio/CGameAudio.h"
#include "tests/engine/audio/audio_test_clock.h"

#include <gtest/gtest.h>

namespace game_audio_test {
namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

// An audio system with the groups the game's audio configuration declares.
qvAudioSystem* StartAudio() {
    StartManualClock(1000);
    qvAudioSystem* audio = qv_Audio_Create(true, 16, 0);
    QV_CHILD_CHECK(audio);
    QV_CHILD_CHECK(qv_Audio_CreateSoundGroup("race_sounds", nullptr));
    QV_CHILD_CHECK(qv_Audio_CreateSoundGroup("music", nullptr));
    return audio;
}

void EndAudio() {
    SleepsPassTimeOnThisThread();
    qv_Audio_Delete();
}

TEST(GameAudio, RaceSoundsStoppedAtTheEndResumeOnTheSecondUpdateAfterArming) {
    RunInChild([] {
        qvAudioSystem* audio = StartAudio();
        {
            CGameAudio game;
            game.Configure();
            QV_CHILD_CHECK(qv_GameAudioSetup_Get() == &game);
            QV_CHILD_CHECK(game.GetMusicPlayer().GetMusicGroup() == qv_Audio_FindSoundGroup("MUSIC"));
            QV_CHILD_CHECK(qv_SoundGroup_IsPaused(game.GetMusicGroup())) << "the music waits for the options";
            qvSoundGroup* race = game.GetRaceSoundsGroup();
            QV_CHILD_CHECK(race && !qv_SoundGroup_IsPaused(race));

            // Arming before any stop does nothing.
            game.ArmResumeCountdown();
            QV_CHILD_CHECK(game.GetResumeCountdown() == 0);

            qv_Audio_SetEventsPaused(false);
            game.StopRaceSoundsAtEnd();
            QV_CHILD_CHECK(qv_SoundGroup_IsPaused(race) && audio->eventsPaused && game.AreRaceSoundsStopped());

            game.ArmResumeCountdown();
            QV_CHILD_CHECK(!game.AreRaceSoundsStopped());
            game.Update();
            QV_CHILD_CHECK(qv_SoundGroup_IsPaused(race) && audio->eventsPaused) << "not on the first update";
            // While the event project loads the update does nothing, the countdown included.
            game.SetLoadingProject(true);
            game.Update();
            QV_CHILD_CHECK(game.GetResumeCountdown() == 1);
            game.SetLoadingProject(false);
            game.Update();
            QV_CHILD_CHECK(!qv_SoundGroup_IsPaused(race) && !audio->eventsPaused) << "on the second";
            QV_CHILD_CHECK(game.GetResumeCountdown() == 0);
        }
        QV_CHILD_CHECK(qv_GameAudioSetup_Get() == nullptr);
        EndAudio();
    });
}

TEST(GameAudio, WithoutTheGroupsEveryRaceSoundCallIsSkipped) {
    RunInChild([] {
        StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        {
            CGameAudio game;
            game.Configure();
            QV_CHILD_CHECK(!game.GetMusicGroup() && !game.GetRaceSoundsGroup());
            game.StopRaceSoundsAtEnd();
            game.StopRaceSoundsNow();
            game.SetUnderwater(true);
            QV_CHILD_CHECK(!game.AreRaceSoundsStopped());
            game.Update();
        }
        EndAudio();
    });
}

TEST(GameAudioSetup, FillsEveryDefaultLevelAndNoneBeyondTheCount) {
    qvGameAudioSetup setup;
    std::int32_t levels[4] = {1, 2, 3, 4};
    setup.FillDefaultLevels(levels, 0);
    EXPECT_EQ(levels[0], 1);
    setup.FillDefaultLevels(levels, 3);
    EXPECT_EQ(levels[0], 32768);
    EXPECT_EQ(levels[2], 32768);
    EXPECT_EQ(levels[3], 4);
}

}  // namespace
}  // namespace game_audio_test
