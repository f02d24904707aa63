// Loading progress sections: values, nesting, clamping and callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/system/locale/qv_LoadingProgress.h"

namespace progress_sections_test {

// Begin, text and end calls land here in one list, while step values go to g_values, so a test can
// check each series but not how the two interleave.
std::vector<std::string> g_events;
std::vector<float> g_values;

void OnBegin(std::uint32_t steps) { g_events.push_back("begin " + std::to_string(steps)); }
void OnStep(float value) { g_values.push_back(value); }
void OnText(const char* message) { g_events.push_back(std::string("text ") + message); }
void OnEnd() { g_events.push_back("end"); }

class ProgressTest : public ::testing::Test {
protected:
    // The recorders are globals that outlive a test, so they are emptied here. The callbacks are
    // installed again each time because TearDown removes them.
    void SetUp() override {
        g_events.clear();
        g_values.clear();
        qv_Progress_SetBeginCallback(OnBegin);
        qv_Progress_SetStepCallback(OnStep);
        qv_Progress_SetTextCallback(OnText);
        qv_Progress_SetEndCallback(OnEnd);
    }
    // Leaves no section open and no call-back installed for the next test, whatever this one did.
    void TearDown() override { qv_Progress_ResetState(); }
};

TEST_F(ProgressTest, FourStepsMoveInQuartersAndStopAtTheEnd) {
    qv_Progress_PushSection(4);
    // Each step adds 1/4. The fourth reaches 1.0, and the fifth and sixth still call back but stay
    // at 1.0. The expected floats are exact binary fractions, so comparing them with == works.
    for (int i = 0; i < 6; ++i) qv_Progress_Step();
    qv_Progress_PopSection();
    EXPECT_EQ(g_values, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(g_events, (std::vector<std::string>{"begin 4", "end"}));
}

TEST_F(ProgressTest, PushOfZeroStepsActsAsOneStep) {
    qv_Progress_PushSection(0);
    qv_Progress_Step();
    qv_Progress_Step();
    qv_Progress_PopSection();
    EXPECT_EQ(g_values, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(g_events, (std::vector<std::string>{"begin 0", "end"}));  // the count passed, not 1
}

TEST_F(ProgressTest, NestedSectionDividesItsParentsStepAndLeavesTheParentsValue) {
    qv_Progress_PushSection(4);
    qv_Progress_PushSection(2);
    // The nested section spans one parent step, 0.25, split in two: 0.125, then 0.25, and the
    // third step is held at 0.25.
    qv_Progress_Step();
    qv_Progress_Step();
    qv_Progress_Step();  // past the nested section's end
    qv_Progress_PopSection();
    // Closing the nested section leaves the parent's own value at 0, so this step reports 0.25
    // again and the next 0.5.
    qv_Progress_Step();
    qv_Progress_Step();
    qv_Progress_PopSection();
    EXPECT_EQ(g_values, (std::vector<float>{0.125f, 0.25f, 0.25f, 0.25f, 0.5f}));
    EXPECT_EQ(g_events, (std::vector<std::string>{"begin 4", "end"}));  // only the outermost section
}

TEST_F(ProgressTest, AdvanceMovesSeveralStepsClampedToTheEnd) {
    qv_Progress_PushSection(8);
    qv_Progress_Advance(3);
    // Advancing by 0 still calls back, repeating 3/8 = 0.375.
    qv_Progress_Advance(0);
    qv_Progress_Advance(100);
    qv_Progress_PopSection();
    EXPECT_EQ(g_values, (std::vector<float>{0.375f, 0.375f, 1.0f}));
}

TEST_F(ProgressTest, SectionsPastTheLastRecordChangeNothing) {
    qv_Progress_PushSection(2);  // depth 1
    // Every one-step section takes over its parent's whole step, so the 0.5 step of depth 1 comes
    // down undivided to depth 16.
    for (int depth = 2; depth <= 16; ++depth) qv_Progress_PushSection(1);
    qv_Progress_Step();  // depth 16 still has a record
    ASSERT_EQ(g_values.size(), 1u);
    EXPECT_EQ(g_values.back(), 0.5f);
    qv_Progress_PushSection(4);  // depth 17: no record
    qv_Progress_Step();
    qv_Progress_Advance(2);
    EXPECT_EQ(g_values.size(), 1u);
    // A section without a record still counts in the depth and needs its own pop. The 17 pushes
    // match 17 pops, and only the last one sends "end".
    qv_Progress_PopSection();
    qv_Progress_Step();  // back at depth 16, already at its end
    EXPECT_EQ(g_values.back(), 0.5f);
    for (int depth = 16; depth >= 1; --depth) qv_Progress_PopSection();
    EXPECT_EQ(g_events, (std::vector<std::string>{"begin 2", "end"}));
}

TEST_F(ProgressTest, ValueAdvancesWithoutCallbacks) {
    qv_Progress_SetBeginCallback(nullptr);
    // The setter returns the callback it replaces, which is how the test sees what was installed.
    EXPECT_EQ(qv_Progress_SetStepCallback(nullptr), &OnStep);
    qv_Progress_PushSection(4);
    qv_Progress_Step();
    qv_Progress_Step();
    EXPECT_EQ(qv_Progress_SetStepCallback(OnStep), nullptr);
    // The two silent steps still counted, so the first value heard is 3/4.
    qv_Progress_Step();
    qv_Progress_PopSection();
    EXPECT_EQ(g_values, (std::vector<float>{0.75f}));
    EXPECT_EQ(g_events, (std::vector<std::string>{"end"}));
}

TEST_F(ProgressTest, TextGoesToTheTextCallbackAndStrayCallsAreHarmless) {
    qv_Progress_Message("Loading level");
    qv_Progress_SetTextCallback(nullptr);
    qv_Progress_Message("nobody listens");
    qv_Progress_Step();         // no section open
    qv_Progress_PopSection();   // nothing to close: no end callback
    EXPECT_EQ(g_events, (std::vector<std::string>{"text Loading level"}));
    EXPECT_TRUE(g_values.empty());
    // A fresh outermost section starts from 0 again.
    qv_Progress_PushSection(2);
    qv_Progress_Step();
    qv_Progress_PopSection();
    EXPECT_EQ(g_values, (std::vector<float>{0.5f}));
}

}  // namespace progress_sections_test
