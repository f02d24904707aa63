// A player's rules state: the HUD texts built from its score properties, and the AI behaviour requests.
#include <gtest/gtest.h>

#include <string>

#include "engine/system/time/qv_TimerMechanics.h"
#include "game/rules/events/GameEvent.h"
#include "game/rules/properties/CGameRulesPlayerState.h"
#include "rules_test_support.h"

namespace {

using rules_test::TestPlayer;

// Stores a narrow text. Narrow and wide texts are different property types, and the HUD texts
// below treat them differently.
void SetText(CGameRulesPlayerState& state, const char* name, const char* text) {
    CZorvProperty value;
    value.setString(text);
    RecordedProperties_SetValue(state.GetProperties(), RecordedProperties_Key(name), value);
}

void SetWide(CGameRulesPlayerState& state, const char* name, const char16_t* text) {
    CZorvProperty value;
    value.setWideString(text);
    RecordedProperties_SetValue(state.GetProperties(), RecordedProperties_Key(name), value);
}

// Used where a test needs a value that is not a text.
void SetFloat(CGameRulesPlayerState& state, const char* name, float number) {
    CZorvProperty value;
    value.setFloat(number);
    RecordedProperties_SetValue(state.GetProperties(), RecordedProperties_Key(name), value);
}

TEST(RulesPlayerState, TheStatusTextJoinsLabelsAndScores) {
    TestPlayer player(1);
    CGameRulesPlayerState& state = player.state;
    SetText(state, "score1", "2/3");
    EXPECT_EQ(state.GetStatusText(), u"") << "without \"score_label1\" the text is empty";
    SetText(state, "score_label1", "Laps");
    SetText(state, "score_label2", "Time");
    SetText(state, "score2", "1:02");
    // A score brings a space on both sides and a label brings none: "Laps" + " 2/3 " + "Time" + "
    // 1:02 ".
    EXPECT_EQ(state.GetStatusText(), u"Laps 2/3 Time 1:02 ");
    // A wide label is taken as it is; a score that is not a narrow text adds nothing.
    SetWide(state, "score_label1", u"Runden");
    SetFloat(state, "score2", 62.0f);
    // The float adds neither text nor spaces, so the text ends right after "Time".
    EXPECT_EQ(state.GetStatusText(), u"Runden 2/3 Time");
    // Narrow texts are UTF-8.
    SetText(state, "score_label1", "Tour\xc3\xa9");
    // The two bytes C3 A9 become one character, so the first five are the four of "Tour" and the
    // accented e.
    EXPECT_EQ(state.GetStatusText().substr(0, 5), u"Tour\u00e9");
}

TEST(RulesPlayerState, ColumnTerseAndLabelTextsFollowTheirOwnRules) {
    TestPlayer player(1);
    CGameRulesPlayerState& state = player.state;
    std::u16string text = u"> ";
    state.AppendColumnText(3, &text);
    EXPECT_EQ(text, u"> ") << "an absent column adds nothing";
    SetText(state, "score3", "17");
    state.AppendColumnText(3, &text);
    // The number goes into the key without padding, giving "score12". A column takes wide texts as
    // well as narrow ones.
    SetWide(state, "score12", u" kills");
    state.AppendColumnText(12, &text);
    // Each call adds to the end and puts in no space of its own; the one before "kills" is part of
    // the value.
    EXPECT_EQ(text, u"> 17 kills");

    std::u16string terse = u"kept";
    SetFloat(state, "terse_score1", 1.0f);
    state.GetTerseText(&terse);
    EXPECT_EQ(terse, u"kept") << "a terse score that is not a narrow text leaves the text";
    SetText(state, "terse_score1", "P1");
    state.GetTerseText(&terse);
    EXPECT_EQ(terse, u"P1");

    std::u16string label = u"kept";
    // Unlike the column text, a label replaces what the caller passed in, even when the property
    // is absent.
    state.GetLabelText(2, &label);
    EXPECT_EQ(label, u"") << "an absent label empties the text";
    SetFloat(state, "score_label2", 2.0f);
    // Filled again because the call before emptied it. Otherwise an untouched text could not be
    // told from an emptied one.
    label = u"kept";
    state.GetLabelText(2, &label);
    EXPECT_EQ(label, u"kept") << "a label of another type leaves it";
    SetWide(state, "score_label2", u"Zeit");
    state.GetLabelText(2, &label);
    EXPECT_EQ(label, u"Zeit");
}

TEST(RulesPlayerState, AnAbsentBehaviourIsTheNullRequestAndAbsentComponentsAreZero) {
    TestPlayer player(1);
    CGameRulesPlayerState& state = player.state;
    AIBehaviourRequest none = state.GetAIBehaviour(1);
    // Type 0 means that no behaviour is asked for. The player id is -1 then, since 0 could be
    // taken for an id.
    EXPECT_EQ(none.type, 0);
    EXPECT_EQ(none.position.x, 0.0f);
    EXPECT_EQ(none.position.y, 0.0f);
    EXPECT_EQ(none.position.z, 0.0f);
    EXPECT_EQ(none.playerId, -1);

    RecordedProperties_SetS32(state.GetProperties(), RecordedProperties_Key("ai_behaviour2_type"), 2);
    // The components are separate properties. "position_y" is left out on purpose, and it alone
    // must read as 0.
    SetFloat(state, "ai_behaviour2_position_x", 4.5f);
    SetFloat(state, "ai_behaviour2_position_z", -1.0f);
    RecordedProperties_SetS32(state.GetProperties(), RecordedProperties_Key("ai_behaviour2_player_id"), 6);
    const AIBehaviourRequest attack = state.GetAIBehaviour(2);
    EXPECT_EQ(attack.type, 2);
    EXPECT_EQ(attack.position.x, 4.5f);
    EXPECT_EQ(attack.position.y, 0.0f);
    EXPECT_EQ(attack.position.z, -1.0f);
    EXPECT_EQ(attack.playerId, 6);
    EXPECT_EQ(state.GetAIBehaviour(1).type, 0) << "the two requests are apart";
    // An absent position or rank reads as -1, so it differs from a stored 0.
    EXPECT_EQ(state.GetPosition(), -1);
    EXPECT_EQ(state.GetRank(), -1);
}

TEST(GameEvents, PushesGoToTheCurrentQueueStampedWithTheMechanicsTime) {
    // This test has no fixture to set and reset the clock, so it does both itself.
    qv_Time_SetMechanicsMs(2040);
    EXPECT_EQ(GameEvents_Push(kGameEvent_Checkpoint), nullptr) << "no rules, no queue";
    GameEventQueue queue;
    // The current queue is only pointed to and this one is a local, so it is taken off again
    // before the test ends.
    GameEventQueue::SetCurrent(&queue);
    GameEvent* event = GameEvents_Push(kGameEvent_PlayerWasted);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->time, 2040);
    EXPECT_EQ(event->type, kGameEvent_PlayerWasted);
    EXPECT_EQ(event->player, nullptr);
    // A fresh event starts with no player and no credits. The caller fills these in through the
    // pointer that the push returned.
    EXPECT_EQ(event->awardCredits, 0);
    // The second player's vehicle notes the interaction; a null one is only stored.
    TestPlayer culprit(2);
    event->SetSecondPlayer(&culprit.state);
    EXPECT_EQ(event->secondPlayer, &culprit.state);
    // The null call below must skip this notice, as there is no vehicle to tell.
    EXPECT_EQ(culprit.interactions, 1);
    event->SetSecondPlayer(nullptr);
    EXPECT_EQ(event->secondPlayer, nullptr);
    // Events stay where they are while more arrive.
    for (int i = 0; i < 100; ++i) GameEvents_Push(kGameEvent_GetDamaged);
    // Callers go on writing through the pointer they got from a push, so growing to 1 + 100 events
    // must not move the first one.
    EXPECT_EQ(queue.At(0), event);
    EXPECT_EQ(queue.Count(), 101u);
    GameEventQueue::SetCurrent(nullptr);
    qv_Time_ResetMechanicsState();
}

}  // namespace
