// The timer, the countdown and the position reporter: when their events come and what they carry, the
// countdown's controls, and where the reporter says its origin landed.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvMIPBase.h"
#include "engine/ui/parts/qv_ZorvMIPPosition.h"
#include "engine/ui/parts/qv_ZorvMIPTimer.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "tests/engine/scripting/lua_test_support.h"

namespace qv_timers_test {
namespace {

class Events : public IContentEventHandler {
public:
    void OnContentEvent(CZorvMenuItemPart*, const char* name, const char* detail) override {
        sent.push_back(std::string(name) + ":" + detail);
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(sent);
        return out;
    }
    std::vector<std::string> sent;
};

using Sent = std::vector<std::string>;

class Timers : public qv_luatest::LuaTest {
protected:
    Timers() {
        CZorvMIPTimer::Register(L());
        CZorvMIPCountdown::Register(L());
        CZorvMIPPosition::Register(L());
        CZorvMIPTimer::Push(L(), &timer);
        lua_setglobal(L(), "timer");
        CZorvMIPCountdown::Push(L(), &countdown);
        lua_setglobal(L(), "countdown");
    }
    // One frame of the given length, then the events.
    Sent Frame(CZorvMenuItemPart& part, std::uint32_t ms) {
        CZorvFrameInfo frame;
        frame.elapsedMs = ms;
        part.UpdateTree(frame);
        part.DispatchEvents(&events);
        return events.Take();
    }
    CZorvMIPTimer timer;
    CZorvMIPCountdown countdown;
    Events events;
};

TEST_F(Timers, TimerFiresOnceAfterItsIntervalAndCancelPostsNothing) {
    ASSERT_EQ(Run("timer:set(0, 'x')"), "");
    EXPECT_EQ(timer.GetInterval(), 1) << "an interval below 1 is raised to 1";
    EXPECT_EQ(Frame(timer, 0), Sent{});
    EXPECT_EQ(Frame(timer, 1), Sent{"timer:x"});
    EXPECT_EQ(Frame(timer, 1000), Sent{}) << "idle until set again";

    // A frame longer than the interval fires once and carries nothing over.
    ASSERT_EQ(Run("timer:set(100, 'long')"), "");
    EXPECT_EQ(Frame(timer, 350), Sent{"timer:long"});
    EXPECT_EQ(Frame(timer, 100), Sent{});

    // Setting a running timer starts it again.
    ASSERT_EQ(Run("timer:set(100, 'a')"), "");
    EXPECT_EQ(Frame(timer, 60), Sent{});
    ASSERT_EQ(Run("timer:set(100, 'b')"), "");
    EXPECT_EQ(Frame(timer, 60), Sent{});
    EXPECT_EQ(Frame(timer, 40), Sent{"timer:b"});

    ASSERT_EQ(Run("timer:set(10, 'c') timer:cancel()"), "");
    EXPECT_EQ(Frame(timer, 100), Sent{});
}

TEST_F(Timers, CountdownReportsEachWholeSecondThenItsExpiry) {
    ASSERT_EQ(Run("countdown:start_countdown(2500)"), "");
    EXPECT_EQ(Frame(countdown, 1), Sent{"countdown_time_change:2"});
    EXPECT_EQ(Frame(countdown, 400), Sent{}) << "2099 ms left: still 2";
    EXPECT_EQ(Frame(countdown, 100), Sent{"countdown_time_change:1"});
    EXPECT_EQ(Eval("countdown:get_time_left()"), "1999");
    // One frame crosses 1000 ms and 0: the new seconds first, then the expiry, in one dispatch.
    EXPECT_EQ(Frame(countdown, 2500), (Sent{"countdown_time_change:0", "countdown_expired:"}));
    EXPECT_EQ(Eval("countdown:get_time_left()"), "nil");
    EXPECT_EQ(Frame(countdown, 100), Sent{});

    // A second start reports the seconds shown before first (here 0, cleared by the expiry) unless a
    // frame changes them first.
    ASSERT_EQ(Run("countdown:start_countdown(5500)"), "");
    EXPECT_EQ(Frame(countdown, 0), (Sent{"countdown_time_change:5"}));
    ASSERT_EQ(Run("countdown:start_countdown(3500)"), "");
    countdown.DispatchEvents(&events);
    EXPECT_EQ(events.Take(), Sent{"countdown_time_change:5"}) << "the previously shown seconds";
}

TEST_F(Timers, CountdownControls) {
    // Time taken away beyond what is left expires it at the next frame.
    ASSERT_EQ(Run("countdown:start_countdown(3000)"), "");
    Frame(countdown, 0);
    ASSERT_EQ(Run("countdown:add_time(-5000)"), "");
    EXPECT_EQ(Frame(countdown, 1), (Sent{"countdown_time_change:-2", "countdown_expired:"}));

    // Paused, the time stands still and stays readable.
    ASSERT_EQ(Run("countdown:start_countdown(3000) countdown:set_pause(true)"), "");
    Frame(countdown, 500);
    EXPECT_EQ(Eval("countdown:get_time_left()"), "3000");
    ASSERT_EQ(Run("countdown:set_pause(false)"), "");
    Frame(countdown, 500);
    EXPECT_EQ(Eval("countdown:get_time_left()"), "2500");

    // Adding saturates instead of wrapping.
    ASSERT_EQ(Run("countdown:add_time(2147483647)"), "");
    EXPECT_EQ(countdown.GetRemaining(), std::numeric_limits<std::int32_t>::max());
    countdown.AddTime(std::numeric_limits<std::int32_t>::min());
    countdown.AddTime(std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(countdown.GetRemaining(), -std::numeric_limits<std::int32_t>::max());

    ASSERT_EQ(Run("countdown:stop_countdown()"), "");
    EXPECT_EQ(Frame(countdown, 10), Sent{});
    EXPECT_EQ(Eval("countdown:get_time_left()"), "nil");
    EXPECT_EQ(Eval("type(countdown:get_part_id())"), "number");
}

TEST_F(Timers, TablesAndDescriptions) {
    PartDescription d;
    timer.GetDescription(d);
    EXPECT_EQ(d.kind, "Part Event timer");
    countdown.GetDescription(d);
    EXPECT_EQ(d.kind, "Part Event Countdown");
    EXPECT_EQ(Eval("timer.get_part_id"), "nil") << "the timer has only its own two methods";
}

// ---- Position reporter ----------------------------------------------------------------------------------

TEST_F(Timers, ReporterGivesItsOriginsScreenPointAtTheLastDraw) {
    CZorvDrawTarget screen{1280, 720};
    CZorvDrawState root;
    root.target = &screen;
    CZorvMIPBase item;
    auto* parent = new CZorvMIPBase();
    auto* reporter = new CZorvMIPPosition();
    item.AddSubPart(parent);
    parent->AddSubPart(reporter);
    CZorvMIPPosition::Push(L(), reporter);
    lua_setglobal(L(), "reporter");

    EXPECT_EQ(Eval("table.concat({reporter:get_screen_position()}, ',')"), "0,0") << "never drawn";
    parent->SetPosition(30, 40, 0, CTransitionManager::kNone);
    parent->SetScale(2, 0, CTransitionManager::kNone);
    parent->SetRotation(30, 0, 0, CTransitionManager::kNone);
    reporter->SetPosition(5, 0, 0, CTransitionManager::kNone);
    item.Render(root, false);
    const qvM23& drawn = reporter->GetDrawState().screenTransform;
    EXPECT_FLOAT_EQ(reporter->GetReported().x, drawn.m[2][0]);
    EXPECT_FLOAT_EQ(reporter->GetReported().y, drawn.m[2][1]);
    EXPECT_NE(reporter->GetReported().x, 35.0f) << "scaled and turned by the parent";

    // Hidden parents draw nothing below them: the last value stays.
    const qvV2 last = reporter->GetReported();
    parent->SetVisible(false);
    parent->SetPosition(300, 300, 0, CTransitionManager::kNone);
    item.Render(root, false);
    EXPECT_FLOAT_EQ(reporter->GetReported().x, last.x);

    // Bulk removal and hiding leave it where it is.
    parent->SetVisible(true);
    parent->SetVisibleAll(false);
    EXPECT_TRUE(reporter->IsVisible());
    parent->DeleteSubParts();
    EXPECT_EQ(parent->GetSubPartCount(), 1u);

    EXPECT_NE(Run("reporter:get_screen_position(1)").find("call parameter mismatch"), std::string::npos);
}

}  // namespace
}  // namespace qv_timers_test
