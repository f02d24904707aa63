// The race's scrape sounds: the pool's round-robin lending (one entry per owner, a taken slot refused),
// a refill that keeps the pool at its size, and the frame's expiry of the entries no contact touched
// (their sounds faded out over half a second and let go, their lumps forgotten), over the no-sound output.
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/engine/audio/audio_test_clock.h"

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Lump.h"
#include "game/race/CScrapeSoundManager.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace race_scrape_sounds_test {
namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

TEST(ScrapeSoundPool, OwnersBorrowTheSlotUnderTheCursorAndKeepIt) {
    CScrapeSoundManager pool;
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(ScrapeSoundPool_Claim(&pool, &a), nullptr) << "an empty pool lends nothing";
    ScrapeSoundPool_Refill(&pool);
    ASSERT_EQ(pool.GetSlotCount(), 20u);
    ScrapeEntry* first = ScrapeSoundPool_Claim(&pool, &a);
    ASSERT_EQ(first, pool.GetEntry(0));
    EXPECT_EQ(ScrapeSoundPool_Claim(&pool, &b), pool.GetEntry(1));
    // Asking again gives the owner its own entry, and still moves the cursor on.
    EXPECT_EQ(ScrapeSoundPool_Claim(&pool, &a), first);
    EXPECT_EQ(pool.GetCursor(), 3u);
    EXPECT_EQ(ScrapeSoundPool_Claim(&pool, nullptr), nullptr);
    // Round the pool to slot 0 again (a new owner for each of slots 3 to 19): a's slot refuses c.
    int others[17] = {};
    for (int& other : others) EXPECT_NE(ScrapeSoundPool_Claim(&pool, &other), nullptr);
    EXPECT_EQ(pool.GetCursor(), 0u);
    EXPECT_EQ(ScrapeSoundPool_Claim(&pool, &c), nullptr) << "slot 0 is a's";
    EXPECT_EQ(pool.GetOwner(0), &a);
    EXPECT_EQ(pool.GetCursor(), 1u) << "a refused request moves the cursor too";
}

TEST(ScrapeSoundPool, ARefillKeepsTwentySlotsAndForgetsTheOwners) {
    CScrapeSoundManager pool;
    int a = 0;
    pool.Setup();
    ScrapeSoundPool_Claim(&pool, &a);
    ScrapeSoundPool_Refill(&pool);
    EXPECT_EQ(pool.GetSlotCount(), 20u) << "not 40";
    EXPECT_EQ(pool.GetOwner(0), nullptr);
    EXPECT_EQ(pool.GetCursor(), 0u);
    // The end of a run lets the owners go too, and keeps the slots.
    ScrapeSoundPool_Claim(&pool, &a);
    pool.Clear();
    EXPECT_EQ(pool.GetSlotCount(), 20u);
    EXPECT_EQ(pool.GetOwner(0), nullptr);
    EXPECT_NE(ScrapeSoundPool_Claim(&pool, &a), nullptr);
}

TEST(ScrapeSoundPool, UntouchedEntriesFadeTheirSoundsOutAndForgetTheirLumps) {
    qv_test::TempFolder folder;
    const std::string path = folder.Path() + "/scrape.wav";
    const std::string bytes = SilentWav(22050, 22050 * 4);
    qv_test::WriteBytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    RunInChild([&path] {
        StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        qvSoundBuffer* sound = qv_Audio_GetSoundBuffer(path.c_str(), true, true, false, true, false);
        QV_CHILD_CHECK(sound);
        {
            QV::Lump lump("scraped");
            CScrapeSoundManager pool;
            pool.Setup();
            int owner = 0;
            ScrapeEntry* entry = ScrapeSoundPool_Claim(&pool, &owner);
            qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(sound, nullptr);
            qv_SoundChannel_AddRef(channel);  // the test's own, to see the entry let go of its one
            qv_SoundChannel_AddRef(channel);
            qv_SoundChannel_Play(channel);
            *entry = ScrapeEntry{1000, true, channel, 1.0f, &lump};
            const std::int32_t held = channel->references;

            pool.ExpireContinuousEffects(1000, 0.125f, true);
            QV_CHILD_CHECK(entry->active && entry->volume == 1.0f && entry->lump == &lump) << "touched this step";

            pool.ExpireContinuousEffects(1020, 0.125f, true);
            QV_CHILD_CHECK(!entry->active && entry->lump == nullptr);
            QV_CHILD_CHECK(entry->volume == 0.75f && entry->sound == channel) << entry->volume;
            int frames = 1;
            while (entry->sound && frames < 100) {
                pool.ExpireContinuousEffects(1020 + 20 * frames, 0.125f, true);
                ++frames;
            }
            QV_CHILD_CHECK(frames == 4) << "half a second of frame time: " << frames << " frames of 0.125 s";
            QV_CHILD_CHECK(entry->volume == 0.0f);
            QV_CHILD_CHECK(channel->references == held - 1) << "the entry's reference let go";
            qv_SoundChannel_Release(channel);
        }
        qv_SoundBuffer_Release(sound);
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

}  // namespace
}  // namespace race_scrape_sounds_test
