// The state machine core: which row a event follows, and when the listener hears of it.
#include <gtest/gtest.h>

#include <vector>

#include "game/core/FSMCore.h"

namespace {

class RecordingListener : public IEnumeratedStateListener {
public:
    void OnStateChanged(int newState) override { states.push_back(newState); }
    std::vector<int> states;
};

constexpr std::uint16_t kIdle = 1, kRacing = 2, kFinished = 3;
constexpr std::uint16_t kStart = 10, kEnd = 11, kReset = 12;

TEST(FSMCore, EventsFollowOwnRowsThenTheAnyStateRow) {
    FSMCore machine;
    machine.AddTransition(kIdle, kStart, kRacing);
    machine.AddTransition(kRacing, kEnd, kFinished);
    machine.AddTransition(kRacing, kReset, kQvFSMNoState);  // leads nowhere: the any-state row applies
    machine.AddTransition(kQvFSMAnyState, kReset, kIdle);
    machine.AddTransition(kIdle, kEnd, kIdle);  // to itself: no change
    RecordingListener listener;
    machine.SetListener(&listener);
    machine.SetState(kIdle);

    const struct {
        std::uint16_t event;
        bool changed;
        std::uint16_t state;
    } steps[] = {
        {kEnd, false, kIdle},         // target is the current state: nothing, listener not told
        {kStart, true, kRacing},      //
        {kStart, false, kRacing},     // no row at all
        {kReset, true, kIdle},        // own row with no next state does not block the any-state row
        {kStart, true, kRacing},      //
        {kEnd, true, kFinished},      //
        {kReset, true, kIdle},        // only the any-state row
        {kReset, false, kIdle},       // any-state row to the current state
    };
    std::vector<int> expected;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.event);
        EXPECT_EQ(machine.HandleEvent(step.event), step.changed);
        EXPECT_EQ(machine.GetState(), step.state);
        if (step.changed) expected.push_back(step.state);
    }
    EXPECT_EQ(listener.states, expected);
}

TEST(FSMCore, TheTableAnswersExactRowsOnly) {
    FSMCore machine;
    EXPECT_EQ(machine.GetState(), kQvFSMNoState);  // the initial state
    machine.AddTransition(kQvFSMAnyState, kReset, kIdle);
    EXPECT_EQ(machine.GetTransition(kRacing, kReset), kQvFSMNoState);  // no any-state fallback here
    EXPECT_EQ(machine.GetTransition(kQvFSMAnyState, kReset), kIdle);

    machine.AddTransition(kIdle, kStart, kRacing);
    machine.AddTransition(kIdle, kStart, kFinished);  // the second row replaces the first
    EXPECT_EQ(machine.GetTransition(kIdle, kStart), kFinished);

    // A machine without a listener still changes state; SetState never tells a listener.
    RecordingListener listener;
    machine.SetListener(&listener);
    machine.SetState(kIdle);
    EXPECT_TRUE(listener.states.empty());
    machine.SetListener(nullptr);
    EXPECT_TRUE(machine.HandleEvent(kStart));
    EXPECT_EQ(machine.GetState(), kFinished);

    // Rows of events and states above 0x7FFF keep their own keys.
    EXPECT_NE(FSMKey(0x8000, 1), FSMKey(0, 0x8001));
    EXPECT_LT(FSMKey(1, 0xFFFF), FSMKey(2, 0));

    machine.ClearTransitions();
    EXPECT_EQ(machine.GetTransition(kIdle, kStart), kQvFSMNoState);
    EXPECT_FALSE(machine.HandleEvent(kReset));
}

}  // namespace
