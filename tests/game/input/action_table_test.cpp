// The input action table: built-in and added names, labels and the configuration pages.
#include "game_input_TestSupport.h"

#include "engine/input/qv_InputTable.h"
#include "engine/system/locale/qv_StringTable.h"
#include "tests/support/system/log_capture.h"

#include <algorithm>
#include <string>

namespace game_input_action_table_test {

using namespace game_input_test;

using ActionTable = GameInputTest;

// Checks the table that turns action names into indices, and the labels and page lists kept beside
// it. Initialise must run first: it fills indices 0 to 151 with the built-in names and drops any
// added ones. Looking up an unknown name through Index adds it at the next free index, so a
// look-up changes the table until all 256 places are taken. From then on new names resolve to 0,
// the index of INVALID.
TEST_F(ActionTable, BuiltInNamesComeFirstAndNewNamesAreAddedCaseSensitively) {
    EXPECT_FALSE(qv_Input_IsAutoUpdate()) << "the game runs the device update itself";
    input->Initialise();
    EXPECT_EQ(Index("INVALID"), 0);
    EXPECT_EQ(Index("QUIT"), 1);
    EXPECT_EQ(Index("GAME_FREE_FORWARD_ANALOG"), 151);
    EXPECT_EQ(input->GetAddedCount(), 0);
    EXPECT_EQ(Index("quit"), 152);
    EXPECT_EQ(Index("quit"), 152);
    EXPECT_STREQ(input->GetActionName(152), "quit");
    EXPECT_EQ(input->GetActionName(153), nullptr);

    // Running it again rebuilds the table without the added names.
    input->Initialise();
    EXPECT_EQ(input->GetAddedCount(), 0);
    EXPECT_EQ(input->GetActionName(152), nullptr);
}

TEST_F(ActionTable, AFullTableResolvesNewNamesToInvalidAndSaysSoOnce) {
    qv_test::LogCapture log;
    input->Initialise();
    // 152 built-in names and 104 added ones fill the 256 places; the last, EXTRA_103, lands on
    // 255.
    for (int i = 0; i < 104; ++i) ASSERT_EQ(input->AddAction("EXTRA_" + std::to_string(i)), 152 + i);
    EXPECT_EQ(input->AddAction("ONE_TOO_MANY"), 0);
    // Asked for a second time, the name gets 0 again but no second log line, as the count of 1
    // below shows.
    EXPECT_EQ(Index("ONE_TOO_MANY"), 0);
    EXPECT_EQ(Index("ANOTHER"), 0);
    EXPECT_EQ(input->GetAddedCount(), 104);
    EXPECT_STREQ(input->GetActionName(255), "EXTRA_103");
    EXPECT_EQ(Index("EXTRA_50"), 202) << "names already there are still found";
    EXPECT_EQ(log.Count("input action table full: ONE_TOO_MANY"), 1);
    EXPECT_EQ(log.Count("input action table full: ANOTHER"), 1);
}

TEST_F(ActionTable, LabelsAreLocalisedAndUnknownOnesShowTheUnknownControlText) {
    input->Initialise();
    QV::StringTable strings;
    strings.SetString(u"Accelerate", u"UI_FE_CONFIG_ACCELERATE_UCASE");
    strings.SetString(u"Unknown control", u"UI_FE_CONFIG_UNKNOWN_CONTROL_UCASE");
    std::u16string text;
    input->GetActionLabel(Index("ACCELERATE"), text);
    EXPECT_EQ(text, u"Accelerate");
    input->GetActionLabel(Index("GAME_A"), text);
    EXPECT_EQ(text, u"Unknown control");
    // 256 is the first index past the table and -1 the one before it.
    for (int outside : {300, -1, 256}) {
        input->GetActionLabel(outside, text);
        EXPECT_EQ(text, u"Unknown control") << outside;
    }
    // Index adds this name on the spot. An added action without a registered label gives an empty
    // text, not the unknown control text that an unlabelled built-in such as GAME_A shows.
    input->GetActionLabel(Index("ADDED_LATER"), text);
    EXPECT_EQ(text, u"");

    int labelled = 0;
    for (int i = 0; i < 152; ++i) labelled += input->GetLabelRecord(i)->label != u"UI_FE_CONFIG_UNKNOWN_CONTROL_UCASE";
    EXPECT_EQ(labelled, 65);
    EXPECT_EQ(input->GetLabelRecord(Index("BRAKE"))->label, u"UI_FE_CONFIG_BRAKE_REVERSE_UCASE");
}

TEST_F(ActionTable, PagesListTheirActionsInTheirOwnOrder) {
    input->Initialise();
    const std::vector<int>& a = input->GetPageList(CInput::kPageA);
    const std::vector<int>& b = input->GetPageList(CInput::kPageB);
    ASSERT_EQ(a.size(), 27u);
    ASSERT_EQ(b.size(), 39u);
    EXPECT_EQ(a[0], Index("AR_TOGGLE"));
    EXPECT_EQ(a[1], Index("PAUSE"));
    EXPECT_EQ(a.back(), Index("GAME_LOOK_FORWARD"));
    EXPECT_EQ(b[1], Index("AR_OPTIONS_MENU"));
    EXPECT_EQ(b.back(), Index("GAME_FREE_FORWARD_ANALOG"));
    EXPECT_TRUE(input->GetPageList(CInput::kPageC).empty());
    // AR_TOGGLE is the one action on both pages.
    std::vector<int> both;
    for (int action : a) {
        if (std::find(b.begin(), b.end(), action) != b.end()) both.push_back(action);
    }
    // With one action shared, the pages hold 27 + 39 - 1 = 65 different actions.
    EXPECT_EQ(both, std::vector<int>{Index("AR_TOGGLE")});
    for (int action : a) EXPECT_TRUE(input->GetLabelRecord(action)->pageA) << action;

    const int added = Index("MY_ACTION");
    // The two flags are page A and page B. The new action joins the end of page A's list, after
    // the built-in ones.
    input->RegisterAction(added, u"MY_LABEL", true, false);
    EXPECT_EQ(input->GetPageList(CInput::kPageA).back(), added);
    EXPECT_EQ(input->GetLabelRecord(added)->label, u"MY_LABEL");
    EXPECT_FALSE(input->GetLabelRecord(added)->pageB);
}

TEST_F(ActionTable, DestructionShutsTheControlWrapperDown) {
    // Created first, so that the null check below shows the destructor at work and not a wrapper
    // that never existed.
    qv_Control_EnsureCreated();
    input.reset();
    EXPECT_EQ(qv_Control_State().wrapper, nullptr);
}

}  // namespace game_input_action_table_test
