// The accessories' collision audio: the settings a description gives, impacts, scrapes, the default bang
// ring and scrape slots, the running sounds of the four kinds, and what the tables let go of when lumps and
// settings die.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "game/levels/accessories/AccessoryAudio.h"
#include "levels_TestSupport.h"

namespace {

using levels_test::FrameClock;
using levels_test::RecordingAudio;
using levels_test::RecordingChannel;

// Each case drives the AccessoryAudio_ functions with settings read from text, lumps it moves by
// hand and a clock it sets, then reads the result from a recorder that counts starts, stops and
// references. The functions are never handed the recorder or the clock, and their tables outlive a
// single call, so a case has to begin and end with a reset.
class AccessoryAudioTest : public ::testing::Test {
protected:
    void SetUp() override { AccessoryAudio_Reset(); }
    // Runs before the fixture's members are destroyed, so channels still held are given back while
    // the recorder exists. Lumps and settings local to a case are already gone by then.
    void TearDown() override { AccessoryAudio_Reset(); }

    // The caller owns what Create returns, which is null when the text holds no audio line.
    // Declare the settings before the lumps that use them, so that the lumps die first at the end
    // of a case.
    std::unique_ptr<AccessoryAudioSettings> Settings(const std::string& text) {
        return std::unique_ptr<AccessoryAudioSettings>(AccessoryAudioSettings::Create(text));
    }
    // Sets the position only. Movement shows as the difference between two updates, so a case
    // moves a lump and then calls AccessoryAudio_Update once to have that step judged.
    static void MoveTo(QV::Lump& lump, float x, float y, float z) { lump.SetPosition(qvV3{x, y, z}); }

    RecordingAudio audio;
    FrameClock clock;
};

TEST_F(AccessoryAudioTest, TheSettingsComeFromTheDescriptionText) {
    audio.AddSound("a");
    audio.AddSound("b");
    audio.AddSound("c");
    // One description and what must come of it: whether settings are made at all, their kind and
    // lump name, and which of the three sounds were found.
    struct Case {
        const char* text;
        bool made;
        AccessoryAudioKind kind;
        const char* lump;
        bool a, b, c;
    };
    // The rows cover the reading rules: the kind's case does not matter, a line without a lump
    // name sets nothing, an unknown kind still keeps its lump name and sounds, an unregistered
    // sound stays null, and a later CollisionAudioLump line replaces the name given before it.
    const Case cases[] = {
        {"AccessoryAudio a b crusher body", true, AccessoryAudioKind::kCrusher, "body", true, true, false},
        {"AccessoryAudio a b VOLUME_FROM_SPEED wheel c", true, AccessoryAudioKind::kVolumeFromSpeed, "wheel", true, true, true},
        {"AccessoryAudio a b trap", true, AccessoryAudioKind::kNone, "", false, false, false},
        {"AccessoryAudio a missing spinner arm", true, AccessoryAudioKind::kNone, "arm", true, false, false},
        {"CollisionAudioEvent hit", true, AccessoryAudioKind::kNone, "", false, false, false},
        {"AccessoryAudio a b continuous body\nCollisionAudioLump lid", true, AccessoryAudioKind::kContinuous, "lid", true, true, false},
        {"damage_magnifier 2", false, AccessoryAudioKind::kNone, "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = Settings(c.text);
        ASSERT_EQ(s != nullptr, c.made);
        if (!s) continue;
        EXPECT_EQ(s->kind, c.kind);
        EXPECT_EQ(s->lumpName, c.lump);
        EXPECT_EQ(s->soundA != nullptr, c.a);
        EXPECT_EQ(s->soundB != nullptr, c.b);
        EXPECT_EQ(s->soundC != nullptr, c.c);
        // No row sets these two, so every object made must carry the defaults, whichever line
        // caused it to be made.
        EXPECT_EQ(s->heavyMagnitude, 2000.0f);
        EXPECT_EQ(s->minTime, 0);
    }
    // The first key is also the beginning of the next two, so these values come out right only if
    // each line is matched by its whole key.
    const auto events = Settings("CollisionAudioEvent hit\nCollisionAudioEventHeavy crash\nCollisionAudioEventScrape "
                                 "grind\nCollisionAudioHeavyImpactMagnitude 900\nCollisionAudioMinTime 250");
    EXPECT_EQ(events->impactEvent, "hit");
    EXPECT_EQ(events->heavyImpactEvent, "crash");
    EXPECT_EQ(events->scrapeEvent, "grind");
    EXPECT_EQ(events->heavyMagnitude, 900.0f);
    EXPECT_EQ(events->minTime, 250);
    // Names are cut at their bounds.
    const auto longNames = Settings("AccessoryAudio a b crusher " + std::string(70, 'x') + "\nCollisionAudioEvent " +
                                    std::string(300, 'e'));
    // 70 characters go in and 64 stay; for the event 300 go in and 256 stay. An overlong name is
    // shortened, not refused.
    EXPECT_EQ(longNames->lumpName, std::string(64, 'x'));
    EXPECT_EQ(longNames->impactEvent, std::string(256, 'e'));
}

TEST_F(AccessoryAudioTest, ImpactsPlayTheirEventAtMostOncePerMinimumTimeAndHeavyOnesTheirOwn) {
    auto settings = Settings("CollisionAudioEvent hit\nCollisionAudioEventHeavy crash\nCollisionAudioMinTime 250");
    QV::Lump barrel("barrel");
    MoveTo(barrel, 4.0f, 0.0f, 2.0f);
    // Settings without a kind still get an entry, which is how a lump's collision sounds are found
    // later from the lump alone.
    AccessoryAudio_AddEntry(settings.get(), &barrel);
    ASSERT_NE(AccessoryAudio_FindEntry(&barrel), nullptr);
    EXPECT_EQ(AccessoryAudio_FindEntry(&barrel)->settings->kind, AccessoryAudioKind::kNone) << "settings, no kind";
    clock.Set(10000);
    AccessoryAudio_PlayImpact(settings.get(), 0.4f, 100.0f, &barrel);
    clock.Set(10200);
    AccessoryAudio_PlayImpact(settings.get(), 0.4f, 100.0f, &barrel);
    ASSERT_EQ(audio.events.size(), 1u) << "200 ms later is within the minimum time";
    EXPECT_EQ(audio.events[0].name, "hit");
    EXPECT_EQ(audio.events[0].position.x, 4.0f);
    EXPECT_FLOAT_EQ(audio.events[0].volume, 0.4f);
    // Exactly 250 ms after the impact that played, so the limit itself is enough. The silent
    // impact at 10200 must not restart the wait: counted from there only 50 ms would have passed.
    clock.Set(10250);
    // 2000 is the default heavy magnitude, as the text sets none, so the comparison includes the
    // limit.
    AccessoryAudio_PlayImpact(settings.get(), 0.9f, 2000.0f, &barrel);
    ASSERT_EQ(audio.events.size(), 2u);
    EXPECT_EQ(audio.events[1].name, "crash") << "at the heavy magnitude the heavy event plays";
}

TEST_F(AccessoryAudioTest, TheDefaultBangPlaysOncePerSecondForALumpAndTheRingReplacesItsOldestSlot) {
    audio.AddSound("accessory_bang");
    QV::Lump crate("crate");
    clock.Set(5000);
    AccessoryAudio_PlayBang(&crate, 0.5f);
    clock.Set(5999);
    AccessoryAudio_PlayBang(&crate, 0.5f);
    EXPECT_EQ(audio.ChannelsOf("accessory_bang").size(), 1u) << "999 ms later it is still ringing";
    // Counted from the bang at 5000. The refused one at 5999 does not extend the second, or this
    // one, 2 ms after it, would be refused too.
    clock.Set(6001);
    AccessoryAudio_PlayBang(&crate, 0.5f);
    const auto bangs = audio.ChannelsOf("accessory_bang");
    ASSERT_EQ(bangs.size(), 2u) << "1001 ms later it bangs again";
    EXPECT_EQ(bangs[1]->volume, 0.5f);
    EXPECT_EQ(bangs[1]->lump, nullptr) << "a bang stays where it was played";
    EXPECT_EQ(bangs[1]->starts, 1);
    EXPECT_EQ(bangs[1]->references, 0) << "the one-shot is the mixer's once started";

    // 128 other lumps fill the ring; the 129th replaces the slot with the oldest time, the crate's first.
    std::vector<std::unique_ptr<QV::Lump>> others;
    // The vector keeps each lump alive, so no address comes back and the once-per-second rule,
    // which works per lump, never holds one of these bangs up. Their times run from 7000 to 7127.
    for (int i = 0; i < 128; ++i) {
        others.push_back(std::make_unique<QV::Lump>("other"));
        clock.Set(7000 + i);
        AccessoryAudio_PlayBang(others.back().get(), 0.5f);
    }
    // The crate's second bang (6001) was replaced by the 128th other lump; it bangs at once now.
    clock.Set(7200);
    const std::size_t before = audio.ChannelsOf("accessory_bang").size();
    AccessoryAudio_PlayBang(&crate, 0.5f);
    EXPECT_EQ(audio.ChannelsOf("accessory_bang").size(), before + 1);
    // The first other lump (7000) is still in the ring: no bang within the second.
    AccessoryAudio_PlayBang(others[1].get(), 0.5f);
    // others[1] banged at 7001, 199 ms before the clock's 7200, so its second is not over and the
    // count stays.
    EXPECT_EQ(audio.ChannelsOf("accessory_bang").size(), before + 1);
}

TEST_F(AccessoryAudioTest, ADefaultScrapeNeedsMassStartsLouderForHeavierLumpsAndFadesInTenFrames) {
    audio.AddSound("default_scrape", 0.5f);
    QV::Lump light("light"), heavy("heavy");
    AccessoryAudio_KeepDefaultScrape(&light, 99.0f);
    EXPECT_TRUE(audio.channels.empty()) << "below 100 kg a scrape is silent";
    EXPECT_FALSE(AccessoryAudio_IsBusy(&light));
    AccessoryAudio_KeepDefaultScrape(&heavy, 4100.0f);
    ASSERT_EQ(audio.channels.size(), 1u);
    // The recorder keeps its channel objects after their release, so this pointer can still be
    // read once the reference count is 0.
    RecordingChannel* scrape = audio.channels[0].get();
    EXPECT_FLOAT_EQ(scrape->volume, 1.6f * 0.5f) << "(4100 - 100) x 0.00025 + 0.6 of the definition's volume";
    EXPECT_TRUE(AccessoryAudio_IsBusy(&heavy));
    // Five updates use up half of the fade. The ten frames counted further down show that keeping
    // the scrape restarts the whole fade, not just the volume.
    for (int frame = 0; frame < 5; ++frame) AccessoryAudio_Update();
    AccessoryAudio_KeepDefaultScrape(&heavy, 4100.0f);
    EXPECT_FLOAT_EQ(scrape->volume, 0.8f) << "kept going, back at its start volume";
    int frames = 0;
    // The bound of 20 ends the loop even if the scrape never fades out; the count would then
    // differ from 10.
    while (AccessoryAudio_IsBusy(&heavy) && frames < 20) {
        AccessoryAudio_Update();
        ++frames;
    }
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(scrape->stops, 1);
    EXPECT_EQ(scrape->references, 0);
}

TEST_F(AccessoryAudioTest, AKeptScrapeFollowsTheSettingsScrapeEventAndFades) {
    audio.AddSound("grind", 0.2f);
    auto settings = Settings("CollisionAudioEventScrape grind");
    QV::Lump bin("bin");
    // AccessoryAudio_KeepScrape is given only the lump, so the scrape event has to be reached
    // through this entry.
    AccessoryAudio_AddEntry(settings.get(), &bin);
    AccessoryAudio_KeepScrape(&bin);
    ASSERT_EQ(audio.ChannelsOf("grind").size(), 1u);
    RecordingChannel* grind = audio.ChannelsOf("grind")[0];
    EXPECT_EQ(grind->lump, &bin);
    EXPECT_EQ(grind->starts, 1);
    AccessoryAudio_Update();
    // The scrape starts at full volume, not at the definition's 0.2, and loses 0.033 with each
    // update.
    EXPECT_FLOAT_EQ(grind->volume, 1.0f - 0.033f);
    AccessoryAudio_KeepScrape(&bin);
    EXPECT_FLOAT_EQ(grind->volume, 0.2f) << "back at the definition's volume";
    EXPECT_EQ(audio.ChannelsOf("grind").size(), 1u);
    // From 0.2, six updates take off 0.198 and leave 0.002; the seventh brings it to nothing and
    // ends the scrape.
    for (int frame = 0; frame < 7 && AccessoryAudio_IsBusy(&bin); ++frame) AccessoryAudio_Update();
    EXPECT_FALSE(AccessoryAudio_IsBusy(&bin));
    EXPECT_EQ(grind->stops, 1);
}

TEST_F(AccessoryAudioTest, TheEntryTableHoldsAtMost1024Instances) {
    auto settings = Settings("CollisionAudioEvent hit");
    std::vector<std::unique_ptr<QV::Lump>> lumps;
    for (int i = 0; i < 1025; ++i) {
        lumps.push_back(std::make_unique<QV::Lump>("prop"));
        AccessoryAudio_AddEntry(settings.get(), lumps.back().get());
    }
    // A full table refuses the newcomer and keeps the older entries, unlike the bang ring, which
    // gives up its oldest slot.
    EXPECT_EQ(AccessoryAudio_GetEntryCount(), 1024);
    EXPECT_EQ(AccessoryAudio_FindEntry(lumps.back().get()), nullptr);
}

TEST_F(AccessoryAudioTest, VolumeFromSpeedFollowsTheLumpsMovementOnceRunning) {
    audio.AddSound("roll");
    audio.AddSound("creak");
    auto settings = Settings("AccessoryAudio roll creak volume_from_speed body");
    QV::Lump wheel("wheel");
    AccessoryAudio_AddEntry(settings.get(), &wheel);
    // The channels exist as soon as the entry is added. at() throws if one is missing, which fails
    // the case instead of reading past the end.
    RecordingChannel* roll = audio.ChannelsOf("roll").at(0);
    RecordingChannel* creak = audio.ChannelsOf("creak").at(0);
    EXPECT_EQ(roll->starts, 0) << "made, not started";
    AccessoryAudio_StartRunning();
    AccessoryAudio_StartRunning();
    EXPECT_EQ(roll->starts, 1) << "started once until a reset";
    EXPECT_EQ(creak->starts, 1);
    MoveTo(wheel, 0.0f, 0.0f, 1.5f);
    AccessoryAudio_Update();
    // A step of 1.5 gives about 0.5: the volume follows the distance moved since the last update.
    EXPECT_FLOAT_EQ(roll->volume, 1.5f * 0.333333f);
    // Reversed, the move points along -Z, away from the lump's own Z axis: the second sound is full.
    EXPECT_EQ(creak->volume, 1.0f);
    MoveTo(wheel, 0.0f, 0.0f, -1.5f);  // back along -Z: the reversed move is the Z axis itself
    AccessoryAudio_Update();
    // From 1.5 to -1.5 is a step of 3, giving 0.999999.
    EXPECT_FLOAT_EQ(roll->volume, 3.0f * 0.333333f) << "at most 1";
    EXPECT_FLOAT_EQ(creak->volume, 0.95f) << "moving along its axis the second sound fades";
    AccessoryAudio_Update();
    // Without a move the second sound drops from 0.95 straight to 0; it does not fade by 0.05 a
    // step.
    EXPECT_EQ(creak->volume, 0.0f) << "standing still";
}

TEST_F(AccessoryAudioTest, TheCrusherRumblesWhileItComesDownAndRearmsOnRising) {
    audio.AddSound("rumble");
    auto settings = Settings("AccessoryAudio rumble none crusher body");
    QV::Lump crusher("crusher");
    // Placed before the entry is added, so that the first update compares with a height of 10.
    MoveTo(crusher, 0.0f, 10.0f, 0.0f);
    AccessoryAudio_AddEntry(settings.get(), &crusher);
    MoveTo(crusher, 0.0f, 9.995f, 0.0f);
    AccessoryAudio_Update();
    EXPECT_TRUE(audio.ChannelsOf("rumble").empty()) << "a fall of 0.005 is no fall";
    MoveTo(crusher, 0.0f, 9.0f, 0.0f);
    AccessoryAudio_Update();
    ASSERT_EQ(audio.ChannelsOf("rumble").size(), 1u);
    EXPECT_EQ(audio.ChannelsOf("rumble")[0]->starts, 1);
    EXPECT_FALSE(AccessoryAudio_FindEntry(&crusher)->armed);
    MoveTo(crusher, 0.0f, 8.0f, 0.0f);
    AccessoryAudio_Update();
    EXPECT_EQ(audio.ChannelsOf("rumble").size(), 1u) << "disarmed while it falls";
    MoveTo(crusher, 0.0f, 9.0f, 0.0f);
    AccessoryAudio_Update();
    EXPECT_TRUE(AccessoryAudio_FindEntry(&crusher)->armed);
    EXPECT_EQ(audio.ChannelsOf("rumble")[0]->references, 0) << "released on rising";
    // The second fall after the rise must make a new channel, since the first was released and the
    // entry is armed again.
    MoveTo(crusher, 0.0f, 8.0f, 0.0f);
    AccessoryAudio_Update();
    EXPECT_EQ(audio.ChannelsOf("rumble").size(), 2u);
}

TEST_F(AccessoryAudioTest, TheTrapSoundsRisingFallingAndStopping) {
    audio.AddSound("up");
    audio.AddSound("thud");
    audio.AddSound("fall");
    // The word after the kind is the lump name and the last one is sound C, so "fall" is the
    // falling sound.
    auto settings = Settings("AccessoryAudio up thud trap jaw fall");
    QV::Lump trap("trap");
    AccessoryAudio_AddEntry(settings.get(), &trap);
    MoveTo(trap, 0.0f, 0.5f, 0.0f);
    AccessoryAudio_Update();
    ASSERT_EQ(audio.ChannelsOf("up").size(), 1u) << "rising starts sound A";
    MoveTo(trap, 0.0f, 0.2f, 0.0f);
    AccessoryAudio_Update();
    ASSERT_EQ(audio.ChannelsOf("fall").size(), 1u) << "falling starts sound C as channel B";
    AccessoryAudio_Update();  // stopped
    const auto thuds = audio.ChannelsOf("thud");
    ASSERT_EQ(thuds.size(), 1u) << "stopping plays sound B";
    EXPECT_EQ(thuds[0]->pitch, 0.5f);
    EXPECT_EQ(thuds[0]->volume, 0.5f);
    EXPECT_EQ(thuds[0]->starts, 1);
    EXPECT_EQ(audio.ChannelsOf("fall")[0]->stops, 1);
    EXPECT_EQ(audio.ChannelsOf("fall")[0]->references, 0);
}

TEST_F(AccessoryAudioTest, TheContinuousKindPlaysWithinTheVariationsRange) {
    // The range is set on the registered sound itself. The pylon is never moved; only the listener
    // goes out, in and out again, at 30, 15 and 25 against a range of 20.
    audio.AddSound("hum").maxDistance = 20.0f;
    auto settings = Settings("AccessoryAudio hum none continuous body");
    QV::Lump pylon("pylon");
    AccessoryAudio_AddEntry(settings.get(), &pylon);
    audio.listener = {30.0f, 0.0f, 0.0f};
    AccessoryAudio_Update();
    EXPECT_TRUE(audio.ChannelsOf("hum").empty());
    audio.listener = {15.0f, 0.0f, 0.0f};
    AccessoryAudio_Update();
    AccessoryAudio_Update();
    ASSERT_EQ(audio.ChannelsOf("hum").size(), 1u) << "started once while in range";
    EXPECT_EQ(audio.variations.back(), 0) << "made with the variation it picked";
    audio.listener = {25.0f, 0.0f, 0.0f};
    AccessoryAudio_Update();
    EXPECT_EQ(audio.ChannelsOf("hum")[0]->stops, 1);
    EXPECT_EQ(audio.ChannelsOf("hum")[0]->references, 0);
}

TEST_F(AccessoryAudioTest, TheTablesDropWhatBelongsToADyingLumpOrToDeletedSettings) {
    audio.AddSound("roll");
    audio.AddSound("accessory_bang");
    audio.AddSound("default_scrape");
    auto settings = Settings("AccessoryAudio roll none volume_from_speed body");
    // Allocated by hand so that it can die in the middle of the case while the settings and the
    // recorder live on.
    auto* barrel = new QV::Lump("barrel");
    AccessoryAudio_AddEntry(settings.get(), barrel);
    AccessoryAudio_PlayBang(barrel, 0.3f);
    AccessoryAudio_KeepDefaultScrape(barrel, 500.0f);
    RecordingChannel* roll = audio.ChannelsOf("roll").at(0);
    RecordingChannel* scrape = audio.ChannelsOf("default_scrape").at(0);
    delete barrel;
    EXPECT_EQ(AccessoryAudio_GetEntryCount(), 0);
    EXPECT_EQ(roll->references, 0);
    EXPECT_EQ(scrape->stops, 1);
    EXPECT_EQ(scrape->references, 0);
    AccessoryAudio_Update();  // would touch the dead lump if anything of it were left

    QV::Lump crate("crate");
    AccessoryAudio_AddEntry(settings.get(), &crate);
    // The opposite order: the settings die while the crate lives. An entry points at its settings,
    // so none may outlast them.
    settings.reset();
    EXPECT_EQ(AccessoryAudio_GetEntryCount(), 0) << "the settings took their entries with them";
}

TEST_F(AccessoryAudioTest, ResetStopsAndReleasesEveryChannelButLeavesVirtualOnesUnstopped) {
    audio.AddSound("roll");
    audio.AddSound("default_scrape");
    auto settings = Settings("AccessoryAudio roll none volume_from_speed body");
    QV::Lump a("a"), b("b");
    AccessoryAudio_AddEntry(settings.get(), &a);
    AccessoryAudio_KeepDefaultScrape(&b, 200.0f);
    RecordingChannel* roll = audio.ChannelsOf("roll").at(0);
    // Set before the reset, which must then skip the stop but still give the reference back. The
    // scrape on the other lump is not virtual and gets both.
    roll->isVirtual = true;
    AccessoryAudio_StartRunning();
    AccessoryAudio_Reset();
    EXPECT_EQ(roll->stops, 0);
    EXPECT_EQ(roll->references, 0);
    EXPECT_EQ(audio.ChannelsOf("default_scrape")[0]->stops, 1);
    EXPECT_EQ(AccessoryAudio_GetEntryCount(), 0);
    EXPECT_FALSE(AccessoryAudio_IsBusy(&b));
    AccessoryAudio_AddEntry(settings.get(), &a);
    AccessoryAudio_StartRunning();
    // Index 1 is the channel made by the second AccessoryAudio_AddEntry; the recorder still lists
    // the released one at 0.
    EXPECT_EQ(audio.ChannelsOf("roll")[1]->starts, 1) << "a reset lets the running sounds start again";
}

}  // namespace
