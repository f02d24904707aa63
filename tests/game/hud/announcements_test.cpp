// The HUD's announcements as the menus see them: the properties each announcement writes, the queues'
// release over the mechanics clock, merging, the count-downs and the controller's announcers, counters and
// credits. The settings store is a plain property container; the clock is the mechanics clock, set by hand.
#include <gtest/gtest.h>

#include "engine/system/diag/qv_Assert.h"
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/audio/CGameAudio.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/CAnnouncements.h"
#include "game/hud/controller/CInGameHud.h"
#include "game/hud/CPlayerAnnouncer.h"
#include "game/peds/ped/CPedCounter.h"
#include "game/players/CGamePlayer.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/temp_folder.h"
#include "tests/support/child_process.h"

#include <memory>
#include <string>
#include <vector>

namespace {

class HudAnnouncements : public ::testing::Test {
protected:
    void SetUp() override {
        application.settings = &settings;
        qv_Time_SetMechanicsMs(10000);
    }
    void TearDown() override { qv_Time_SetMechanicsMs(0); }

    CZorvProperty* Find(const std::string& name) const {
        return settings.findProperty(SettingKey_Compute(name.c_str(), name.size()));
    }
    std::u16string Wide(const std::string& name) const {
        const CZorvProperty* property = Find(name);
        return property && property->getWideString() ? property->getWideString() : u"(none)";
    }
    std::string Text(const std::string& name) const {
        const CZorvProperty* property = Find(name);
        return property && property->getString() ? property->getString() : "(none)";
    }
    bool Flag(const std::string& name) const {
        const CZorvProperty* property = Find(name);
        return property && property->getBool();
    }
    // Forgets what was shown, so that the next writes can be told apart.
    void Clear(const std::string& name) {
        if (CZorvProperty* property = Find(name)) property->setTypeNone();
    }
    static std::unique_ptr<CGamePlayer> Player(int kind, const std::u16string& name) {
        GameSetupSlot slot;
        slot.type = kind;
        slot.name = name;
        slot.localOrder = kind == kQvHudLocalPlayerKind ? 0 : -1;
        return std::make_unique<CGamePlayer>(slot);
    }

    CZorvProperties settings;
    core_test::TestApplication application;
};

// The Part's kind-to-queue ranges and the queue classes, checked against the table kind by kind.
TEST_F(HudAnnouncements, EveryKindGoesToItsQueueWithItsNameAndFormat) {
    struct Range {
        int from, to, queue;
    } ranges[] = {{0, 1, 0},   {2, 5, 4},   {6, 6, 2},   {7, 11, 1},  {12, 12, 3},  {13, 22, 5},  {23, 23, 6},
                  {24, 24, 7}, {25, 25, 8}, {26, 26, 9}, {27, 27, 10}, {28, 28, 1}, {29, 29, 11}, {30, 30, 12},
                  {31, 31, 13}, {32, 32, 14}, {33, 37, 15}, {38, 39, 16}, {40, 42, 5}, {43, 99, 0}, {-5, -1, 0}};
    for (const Range& range : ranges)
        for (int kind = range.from; kind <= range.to; ++kind) {
            EXPECT_EQ(Hud_GetKindInfo(kind).queue, range.queue) << "kind " << kind;
            EXPECT_EQ(Hud_GetKindInfo(kind).format, kind == 6 || kind == 29 ? 1 : 0) << "kind " << kind;
        }
    for (int queue = 0; queue < kQvHudQueueCount; ++queue) {
        const HudQueueClass expected = (queue == 2 || queue == 4 || queue == 11) ? HudQueueClass::Accumulate
                                       : (queue == 3 || (queue >= 7 && queue <= 10) || queue == 12) ? HudQueueClass::Plain
                                                                                                      : HudQueueClass::Enqueued;
        EXPECT_EQ(Hud_GetQueueClass(queue), expected) << "queue " << queue;
    }
    struct Named {
        int kind;
        const char* name;
        const char* variant;
    } named[] = {{1, nullptr, nullptr},
                 {13, "major_announcement", "major_callout_icon_1"},
                 {15, "car_stolen_announcement", nullptr},
                 {24, "count_down_announcement", nullptr},
                 {29, "time_loss_announcement", nullptr},
                 {30, "powerup_gifting_announcement", "call_out_minor_endcap_style"},
                 {40, "major_announcement", "major_callout_icon_12"},
                 {42, "major_announcement", "major_callout_icon_11"}};
    for (const Named& row : named) {
        const HudKindInfo& info = Hud_GetKindInfo(row.kind);
        EXPECT_STREQ(info.name ? info.name : "-", row.name ? row.name : "-") << row.kind;
        EXPECT_STREQ(info.variant ? info.variant : "-", row.variant ? row.variant : "-") << row.kind;
    }
}

TEST_F(HudAnnouncements, AValueIsShownInItsTextOrAsASignedTime) {
    struct Case {
        std::u16string text;
        std::int32_t value, format;
        std::u16string shown;
    } cases[] = {{u"+%0 CR (%0)", 150, 0, u"+150 CR (150)"},
                 {u"%0", -7, 0, u"-7"},
                 {u"no place", 3, 0, u"no place"},
                 {u"ignored", 75, 1, u"+01:15"},
                 {u"ignored", 5, 1, u"+00:05"},
                 {u"ignored", 0, 1, u"-00:00"},
                 {u"ignored", -75, 1, u"-01:15"},
                 {u"ignored", 3600, 1, u"+60:00"}};
    for (const Case& c : cases) EXPECT_EQ(Hud_FormatAnnouncementText(c.text, c.value, c.format), c.shown) << c.value;
}

// Two credit awards 1 s apart become one announcement of their sum; the second re-shows it and restarts
// the 1.5 s it keeps collecting.
TEST_F(HudAnnouncements, ValuesOfOneKindAccumulateAndRestartTheirTime) {
    CPlayerAnnouncer announcer(1);
    const std::int32_t first = 100, second = 50;
    announcer.Announce(u"+%0 CR", 2, &first, "credits_earned");
    EXPECT_EQ(Wide("change_text_credits_announcement[1]"), u"+100 CR") << "the touch shows the first entry";
    qv_Time_SetMechanicsMs(11000);
    announcer.UpdateQueues();
    announcer.Announce(u"+%0 CR", 2, &second, "credits_earned");
    EXPECT_EQ(announcer.GetQueue(4).Size(), 1u);
    EXPECT_EQ(Wide("change_text_credits_announcement[1]"), u"+150 CR");
    EXPECT_EQ(Text("start_animation_credits_announcement[1]"), "default");
    EXPECT_TRUE(Flag("credits_announcement[1]"));
    qv_Time_SetMechanicsMs(12400);  // 1.4 s after the second: still collecting
    announcer.UpdateQueues();
    EXPECT_EQ(announcer.GetQueue(4).Size(), 1u);
    qv_Time_SetMechanicsMs(12500);
    announcer.UpdateQueues();
    EXPECT_EQ(announcer.GetQueue(4).Size(), 0u);
}

TEST_F(HudAnnouncements, QueuesReleaseByTheirClass) {
    CPlayerAnnouncer announcer(2);
    // The same text without a value merges; another text queues.
    announcer.Announce(u"A", 0, nullptr, nullptr);
    announcer.Announce(u"A", 0, nullptr, nullptr);
    announcer.Announce(u"B", 99, nullptr, nullptr);
    announcer.Announce(u"C", 0, nullptr, nullptr);
    EXPECT_EQ(announcer.GetQueue(0).Size(), 3u) << "kind 99 waits in queue 0 with the others";
    // Enqueued: one per update.
    announcer.UpdateQueues();
    EXPECT_EQ(Wide("change_text_major_announcement[2]"), u"A");
    announcer.UpdateQueues();
    EXPECT_EQ(Wide("change_text_[2]"), u"B") << "a kind without a name is named by the suffix alone";
    EXPECT_EQ(announcer.GetQueue(0).Size(), 1u);

    // Plain: everything at the next update; the variant of a call-out kind goes to its icon.
    announcer.Announce(u"combo", 12, nullptr, nullptr);
    announcer.Announce(u"stunt", 12, nullptr, nullptr);
    announcer.UpdateQueues();
    EXPECT_EQ(announcer.GetQueue(3).Size(), 0u);
    EXPECT_EQ(Wide("change_text_combo_announcement[2]"), u"stunt");
    announcer.Announce(u"wreck", 13, nullptr, nullptr);
    for (int i = 0; i < 2; ++i) announcer.UpdateQueues();
    EXPECT_EQ(Text("custom_icon_major_announcement[2]"), "major_callout_icon_1");

    // Accumulating: once the first expires, those after it are shown and the queue is empty in one update.
    const std::int32_t cost = 20;
    announcer.Announce(u"first %0", 3, &cost, nullptr);
    announcer.Announce(u"second", 4, nullptr, nullptr);
    announcer.Announce(u"third", 5, nullptr, nullptr);
    EXPECT_EQ(announcer.GetQueue(4).Size(), 3u);
    qv_Time_SetMechanicsMs(10000 + kQvHudAccumulateMs);
    announcer.UpdateQueues();
    EXPECT_EQ(announcer.GetQueue(4).Size(), 0u);
    EXPECT_EQ(Wide("change_text_costs_announcement[2]"), u"third");

    // Hiding leaves the announcement queued.
    announcer.Announce(u"late", 31, nullptr, nullptr);
    EXPECT_TRUE(announcer.HideAnnouncement(31));
    EXPECT_FALSE(announcer.HideAnnouncement(32));
    EXPECT_TRUE(Flag("hide_collectible_found_announcement[2]"));
    EXPECT_EQ(announcer.GetQueue(13).Size(), 1u);
}

TEST_F(HudAnnouncements, RequestsAreDroppedWhileTheMechanicsReRunPastSteps) {
    CPlayerAnnouncer announcer(1);
    for (const int mode : {1, 2}) {
        const int previous = qv_Physics_SetResimulationMode(mode);
        announcer.Announce(u"A", 0, nullptr, nullptr);
        announcer.SetCountDown(3, kQvHudKindRaceCountDown);
        qv_Physics_SetResimulationMode(previous);
    }
    EXPECT_EQ(announcer.GetQueue(0).Size(), 0u);
    EXPECT_EQ(announcer.GetQueue(7).Size(), 0u);
}

// The race count-down shows each number once, then the GO text with the fade-out; the recovery
// count-down's numbers are preceded by a space and it ends with "onPop" and an empty text.
TEST_F(HudAnnouncements, CountDownsShowEachNumberOnceAndThenTheirEnd) {
    CPlayerAnnouncer announcer(1);
    std::vector<std::u16string> shown;
    for (const std::int32_t value : {3, 3, 2, 1}) {
        Clear("change_text_count_down_announcement[1]");
        announcer.SetCountDown(value, kQvHudKindRaceCountDown);
        announcer.UpdateQueues();
        if (Find("change_text_count_down_announcement[1]") && Find("change_text_count_down_announcement[1]")->getType() != 0)
            shown.push_back(Wide("change_text_count_down_announcement[1]"));
    }
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"3", u"2", u"1"}));
    announcer.SetCountDown(0, kQvHudKindRaceCountDown);
    EXPECT_EQ(Text("start_animation_count_down_announcement[1]"), "default_number_fadeOut");
    EXPECT_EQ(announcer.GetCountDown(), 0);

    announcer.SetCountDown(4, kQvHudKindRecoveryTimer);
    announcer.UpdateQueues();
    EXPECT_EQ(Wide("change_text_recovery_timer[1]"), u" 4");
    announcer.SetCountDown(0, kQvHudKindRecoveryTimer);
    EXPECT_EQ(Text("start_animation_recovery_timer[1]"), "onPop");
    EXPECT_EQ(Wide("change_text_recovery_timer[1]"), u"");
    // Below -1 counts as none.
    announcer.SetCountDown(-9, kQvHudKindRecoveryTimer);
    EXPECT_EQ(announcer.GetCountDown(), -1);

    announcer.FadeOutCountDown();
    EXPECT_EQ(Wide("change_text_count_down_announcement[1]"), u"");
    announcer.SetLapsText(u"3/5");
    EXPECT_EQ(announcer.GetLapsText(), u"3/5");
}

// A hint's timer runs only while its conditions hold, and the hint comes when the timer drops below 0: one
// interval and a frame after they begin. The recovery hint goes first; the repair hint is looked at only in
// a frame where the recovery hint showed nothing. Intervals 1 s and 2 s, frames of 0.25 s.
TEST_F(HudAnnouncements, HintsComeOneIntervalAfterTheirConditionsBeginToHold) {
    HudHintConditions both;
    both.eligible = both.canRecoverNow = both.showingDamage = true;
    both.recoveryHintsLeft = both.repairHintsLeft = 3;
    both.recoveryInterval = 1.0f;
    both.repairInterval = 2.0f;
    both.frameSeconds = 0.25f;
    struct Case {
        const char* what;
        void (*change)(HudHintConditions&);
        const char* shown;  // the frames (1-based) that showed a hint: R recovery, P repair
    } cases[] = {
        {"both hold", [](HudHintConditions&) {}, "R5 R10 P11"},
        {"not eligible", [](HudHintConditions& c) { c.eligible = false; }, ""},
        {"wrecked", [](HudHintConditions& c) { c.wrecked = true; }, ""},
        {"no recovery hints left", [](HudHintConditions& c) { c.recoveryHintsLeft = 0; }, "P9"},
        {"cannot recover now", [](HudHintConditions& c) { c.canRecoverNow = false; }, "P9"},
        {"recovery suppressed while lessons are left", [](HudHintConditions& c) { c.lessonsLeft = c.recoverSuppressed = true; }, "P9"},
        {"recovery suppressed, no lessons left", [](HudHintConditions& c) { c.recoverSuppressed = true; }, "R5 R10 P11"},
        {"repair suppressed while lessons are left", [](HudHintConditions& c) { c.lessonsLeft = c.repairSuppressed = true; }, "R5 R10"},
        {"no damage shown", [](HudHintConditions& c) { c.showingDamage = false; }, "R5 R10"},
        {"no repair hints left", [](HudHintConditions& c) { c.repairHintsLeft = 0; }, "R5 R10"},
    };
    for (const Case& c : cases) {
        HudHintConditions conditions = both;
        c.change(conditions);
        CPlayerAnnouncer announcer(1);
        announcer.StartHintTimers(conditions.recoveryInterval, conditions.repairInterval);
        std::string shown;
        for (int frame = 1; frame <= 12; ++frame) {
            const HudHint hint = announcer.UpdateHints(conditions);
            if (hint == HudHint::kNone) continue;
            shown += (shown.empty() ? "" : " ") + std::string(hint == HudHint::kRecovery ? "R" : "P") + std::to_string(frame);
        }
        EXPECT_EQ(shown, c.shown) << c.what;
    }
    // The hint is a major announcement; its timer starts again at the interval; idle timers keep their time.
    CPlayerAnnouncer announcer(1);
    announcer.StartHintTimers(0.5f, 2.0f);
    HudHintConditions recovery = both;
    recovery.showingDamage = false;
    recovery.recoveryInterval = 0.5f;
    recovery.frameSeconds = 0.75f;
    EXPECT_EQ(announcer.UpdateHints(recovery), HudHint::kRecovery);
    EXPECT_EQ(Wide("change_text_major_announcement[1]"), u"UI_IG_RECOVERY_HINT_UCASE");
    EXPECT_TRUE(announcer.HideAnnouncement(kQvHudKindHint));
    EXPECT_FLOAT_EQ(announcer.GetRecoveryHintTimer(), 0.5f);
    EXPECT_FLOAT_EQ(announcer.GetRepairHintTimer(), 2.0f);
    recovery.eligible = false;
    EXPECT_EQ(announcer.UpdateHints(recovery), HudHint::kNone);
    EXPECT_FLOAT_EQ(announcer.GetRecoveryHintTimer(), 0.5f);
}

// The count-down's numbers 1 to 5 of the race and gifting kinds play the interface emitter's "ann_count"
// sound of the number (the sound for 1 first), cutting off what it still plays; other numbers and kinds
// play nothing. An announcement's own sound waits while the emitter is busy.
TEST_F(HudAnnouncements, CountDownsAndAnnouncementsPlayOnTheInterfaceEmitter) {
    qv_test::TempFolder folder;
    const std::string wav = qv_audio_test::SilentWav(22050, 22050);
    std::vector<std::string> paths;
    for (int n = 1; n <= 6; ++n) {
        paths.push_back(folder.Path() + "/sound" + std::to_string(n) + ".wav");
        qv_test::WriteBytes(paths.back(), std::vector<std::uint8_t>(wav.begin(), wav.end()));
    }
    qv_test::RunInChild([&] {
        qv_audio_test::StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        std::vector<qvSoundBuffer*> buffers;
        for (const std::string& path : paths) buffers.push_back(qv_Audio_GetSoundBuffer(path.c_str(), false, false, false, true, false));
        for (int n = 0; n < 5; ++n) qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition("ann_count"), buffers[n]);
        qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition("credits_earned"), buffers[5]);
        {
            CGameAudio game;
            const auto playing = [&game]() -> const qvSoundBuffer* {
                const qvSoundChannel* channel = qv_AudioEmitter_GetSlotChannel(&game.GetAnnouncer(), 0);
                return channel ? channel->buffer : nullptr;
            };
            CPlayerAnnouncer announcer(1);
            announcer.SetCountDown(7, kQvHudKindRaceCountDown);
            QV_CHILD_CHECK(!playing()) << "no sound above 5";
            announcer.SetCountDown(3, kQvHudKindRaceCountDown);
            QV_CHILD_CHECK(playing() == buffers[2]);
            announcer.SetCountDown(2, kQvHudKindRaceCountDown);
            QV_CHILD_CHECK(playing() == buffers[1] && !game.GetAnnouncer().slots[0].queue[0].buffer)
                << "the 3 is cut off, not queued behind";
            announcer.SetCountDown(1, kQvHudKindRecoveryTimer);
            QV_CHILD_CHECK(playing() == buffers[1]) << "a recovery count-down plays nothing";
            announcer.SetCountDown(5, kQvHudKindGifting);
            QV_CHILD_CHECK(playing() == buffers[4]);

            const std::int32_t amount = 10;
            CAnnouncementLUABasic credits(u"+%0", 2, &amount, "credits_announcement[1]", 0, "", "credits_earned");
            credits.PlaySound();
            QV_CHILD_CHECK(playing() == buffers[4] && !game.GetAnnouncer().slots[0].queue[0].buffer)
                << "the emitter is busy: nothing is asked";
            qv_AudioEmitter_Clear(&game.GetAnnouncer());
            credits.PlaySound();
            QV_CHILD_CHECK(playing() == buffers[5]);
        }
        for (qvSoundBuffer* b : buffers) qv_SoundBuffer_Release(b);
        qv_audio_test::SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

// A race of [local human, computer, local human]: the humans get HUD indices 1 and 2; announcements reach
// every announcer, one local player's own, or none for another player; the frame publishes the counters.
TEST_F(HudAnnouncements, TheControllerKeepsOneAnnouncerPerLocalPlayer) {
    const auto ann = Player(kQvHudLocalPlayerKind, u"Ann");
    const auto computer = Player(3, u"Bot");
    const auto bea = Player(kQvHudLocalPlayerKind, u"Bea");
    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({ann.get(), computer.get(), bea.get()});
    ASSERT_EQ(hud.GetAnnouncerCount(), 2u);
    EXPECT_EQ(hud.GetAnnouncer(bea.get())->GetIndexSuffix(), "[2]");
    EXPECT_EQ(hud.FindPlayerByHudIndex(1), ann.get());
    EXPECT_EQ(hud.FindPlayerByHudIndex(2), bea.get());
    EXPECT_EQ(hud.FindPlayerByHudIndex(0), nullptr);
    EXPECT_EQ(hud.FindPlayerByHudIndex(3), nullptr);
    EXPECT_EQ(hud.GetHudIndex(computer.get()), 0);

    hud.Announce(u"all", 0, nullptr, nullptr);
    hud.Announce(u"bea's", 0, nullptr, bea.get());
    hud.Announce(u"nobody's", 0, nullptr, computer.get());
    hud.Announce(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(hud.GetAnnouncer(ann.get())->GetQueue(0).Size(), 1u);
    EXPECT_EQ(hud.GetAnnouncer(bea.get())->GetQueue(0).Size(), 2u);
    // The frame updates every queue twice: Bea's two enqueued announcements both show.
    hud.SetElapsedMs(62500);
    CPedCounter peds;  // ten made, two of them dormant, three killed
    for (int i = 0; i < 10; ++i) peds.AddPresent();
    for (int i = 0; i < 2; ++i) peds.AddExcluded();
    for (int i = 0; i < 3; ++i) peds.AddMarked();
    hud.SetPedCounter(&peds);
    hud.Update();
    EXPECT_EQ(Find("number_of_peds")->getS32(), 8);
    EXPECT_EQ(Find("number_of_kills")->getS32(), 3);
    EXPECT_EQ(Find("number_of_opponents")->getU32(), 0u) << "no players";
    EXPECT_EQ(Wide("change_text_major_announcement[2]"), u"bea's");
    EXPECT_EQ(hud.GetAnnouncer(bea.get())->GetQueue(0).Size(), 0u);
    EXPECT_EQ(Text("elapsed_time"), "01:02.5");
    EXPECT_EQ(CInGameHud::FormatElapsed(3600000), "00:00.0");
    EXPECT_EQ(CInGameHud::FormatElapsed(-5), "00:00.0");

    // The players' own announcements arrive through their slot while the controller lives.
    EXPECT_EQ(Players_GetAnnouncer(), &hud);
    hud.Announce(*ann, PlayerAnnouncement{u"tag-free text", 7, true, 0, {}});
    EXPECT_EQ(hud.GetAnnouncer(ann.get())->GetQueue(1).Size(), 1u);

    // A run's set-up resets what the announcers show and starts the credits at the player's.
    hud.Announce(u"stale", 13, nullptr, ann.get());
    hud.CreateElements();
    EXPECT_EQ(Text("major_announcement[1]"), "");
    EXPECT_EQ(Find("race_time_number[2]")->getS32(), 0);
    EXPECT_FLOAT_EQ(hud.GetAnnouncer(ann.get())->GetDisplayedCredits(), static_cast<float>(ann->GetCredits()));
    const auto* waiting = dynamic_cast<const CAnnouncementLUABasic*>(hud.GetAnnouncer(ann.get())->GetQueue(5).Entries().front().get());
    ASSERT_NE(waiting, nullptr);
    EXPECT_FLOAT_EQ(waiting->GetDisplayTime(), kQvHudDisplaySeconds) << "a waiting announcement gets its display time";

    // Displayed credits move one step at a time and never overshoot.
    struct Step {
        float from;
        std::int32_t to;
        float step;
        std::vector<float> shown;
    } steps[] = {{100.0f, 90, 25.0f, {90.0f, 90.0f}}, {0.0f, 100, 30.0f, {30.0f, 60.0f, 90.0f, 100.0f}}};
    for (const Step& s : steps) {
        hud.GetAnnouncer(ann.get())->SetDisplayedCredits(s.from);
        for (const float expected : s.shown) {
            hud.UpdateCredits(s.to, ann.get(), s.step);
            EXPECT_FLOAT_EQ(hud.GetAnnouncer(ann.get())->GetDisplayedCredits(), expected);
        }
    }
}

// Clearing drops what waits in every queue of every announcer and empties what was on show; resetting keeps
// what waits and gives it its display time.
TEST_F(HudAnnouncements, ClearingDropsEveryWaitingAnnouncementAndResettingKeepsThem) {
    const auto ann = Player(kQvHudLocalPlayerKind, u"Ann");
    const auto bea = Player(kQvHudLocalPlayerKind, u"Bea");
    CInGameHud hud(nullptr);
    hud.CreateAnnouncers({ann.get(), bea.get()});
    hud.Announce(u"shown", 0, nullptr, ann.get());
    hud.Update();
    ASSERT_EQ(Wide("change_text_major_announcement[1]"), u"shown");
    const std::int32_t value = 5;
    for (const std::int32_t kind : {0, 7, 13}) hud.Announce(u"waiting", kind, &value, nullptr);

    hud.ResetAnnouncements();
    for (const CGamePlayer* player : {ann.get(), bea.get()}) {
        std::size_t waiting = 0;
        for (std::int32_t queue = 0; queue < kQvHudQueueCount; ++queue) {
            for (const auto& entry : hud.GetAnnouncer(player)->GetQueue(queue).Entries()) {
                ++waiting;
                const auto* basic = dynamic_cast<const CAnnouncementLUABasic*>(entry.get());
                ASSERT_NE(basic, nullptr);
                EXPECT_FLOAT_EQ(basic->GetDisplayTime(), kQvHudDisplaySeconds);
            }
        }
        EXPECT_EQ(waiting, 3u);
    }
    EXPECT_EQ(Text("major_announcement[1]"), "");

    hud.Announce(u"shown again", 0, nullptr, ann.get());
    hud.Update();
    hud.Announce(u"waiting", 13, nullptr, nullptr);
    hud.ClearAnnouncements();
    for (const CGamePlayer* player : {ann.get(), bea.get()})
        for (std::int32_t queue = 0; queue < kQvHudQueueCount; ++queue)
            EXPECT_EQ(hud.GetAnnouncer(player)->GetQueue(queue).Size(), 0u) << queue;
    EXPECT_EQ(Text("major_announcement[1]"), "");
    // Nothing comes back at the next frame.
    hud.Update();
    EXPECT_EQ(Text("major_announcement[1]"), "");
}

TEST_F(HudAnnouncements, TheControllerLeavesThePlayersSlotWhenItGoes) {
    { CInGameHud hud(nullptr); }
    EXPECT_EQ(Players_GetAnnouncer(), nullptr);
}

TEST(HudInvariants, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a queue past the last", [] { (void)CPlayerAnnouncer(1).GetQueue(kQvHudQueueCount); },
         "an announcement queue is one of the player's queues"},
    });
}

}  // namespace
