// The ticker as the game and the menus use it: batch order, the priority list, expiry and fluff over the
// engine clock (a hand-driven clock), the Lua object "ticker_manager" and its messages in a real Lua state,
// and the lock under writers and a reader.
#include <gtest/gtest.h>

#include "engine/maths/random/qv_Random.h"
#include "engine/scripting/stack/qv_LuaWideString.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/time/time_FakeClock.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/ticker/CLuaTickerManager.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using qv_clocks_test::FakeClock;

// Drives the ticker manager from C++ and through its Lua object, on a clock that moves only when a
// test advances it. The fixture supplies fresh settings, a Lua state and a fixed random seed, so
// the update flag can be read and the fluff order repeats. Tests queue or remove batches, then
// compare the active list as "text/kind" strings from Texts, or ask Lua through Result, which
// itself goes through Run. The last tests check what stays valid after a removal, a refused call
// or the manager's end, and what happens when several threads write.
class Ticker : public qv_clocks_test::ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        application.settings = &settings;
        // The generator is shared by the whole process, so its state is put back in TearDown;
        // otherwise later tests would draw from wherever this one stopped.
        savedSeed = qv_Random_Current->state;
        qv_Random_Current->state = 12345;
        // Away from 0, which the ticker reads as "the clocks do not run".
        FakeClock::Advance(1000);
    }
    void TearDown() override {
        qv_Random_Current->state = savedSeed;
        ClockTest::TearDown();
    }
    // Sees only the list now showing, so a waiting priority batch hides the normal texts here.
    // Each UTF-16 unit is cut to one char, which suits ASCII texts only: u"joined" with kind 4
    // gives "joined/4".
    static std::vector<std::string> Texts(const CLuaTickerManager& ticker) {
        std::vector<std::string> texts;
        for (const auto& message : ticker.GetActiveMessages())
            texts.push_back(std::string(message->text.begin(), message->text.end()) + "/" + std::to_string(message->kind));
        return texts;
    }
    // The entry's fields run duration, kind, text, the reverse of the parameters here.
    static CTickerMessageEntry Entry(const std::u16string& text, std::int32_t kind = 0, std::int32_t duration = 0) {
        return {duration, kind, text};
    }
    // The "ticker_update" flag, cleared for the next check.
    bool TakeUpdate() {
        CZorvProperty* update = settings.findProperty(SettingKey_Compute("ticker_update", 13));
        if (!update || !update->isChanged()) return false;
        update->latchIfChanged();
        update->clearIfNotified();
        return true;
    }
    // Runs a chunk in the Lua state: "" or the error text.
    std::string Run(const std::string& text) {
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        const int base = lua_gettop(L);
        std::string error;
        // A chunk that does not compile is never called. Either failure leaves its message on top
        // of the stack, so it is copied out before the stack is cut back to base.
        if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, base);
        return error;
    }
    std::string Result(const std::string& expression) {
        // The value passes through the global "result", since Run keeps nothing on the stack. An
        // assignment keeps only the first of several values, which is why the tests count with
        // select('#', ...).
        const std::string error = Run("result = " + expression);
        if (!error.empty()) return "error: " + error;
        QV::CStack stack(lua);
        lua_State* L = stack.getState();
        lua_getglobal(L, "result");
        std::string value;
        // Ticker texts arrive as wide strings, so they are tried before plain Lua strings. Numbers
        // count as strings in the next test: a length of 2 comes back as "2".
        if (const std::u16string* wide = qv_LuaToWideString(L, -1)) {
            value = std::string(wide->begin(), wide->end());
        } else if (lua_isstring(L, -1)) {
            value = lua_tostring(L, -1);
        } else {
            // Anything else that is neither nil nor false reads as "true", tables and objects
            // included.
            value = lua_isnil(L, -1) ? "nil" : lua_toboolean(L, -1) ? "true" : "false";
        }
        lua_pop(L, 1);
        return value;
    }

    CZorvProperties settings;
    core_test::TestApplication application;
    // Belongs to the fixture, so it outlives the managers that are locals of a test body.
    QV::CLua lua;
    std::uint32_t savedSeed = 0;
};

TEST_F(Ticker, ABatchGoesToTheFrontOfItsListInItsOwnOrder) {
    CLuaTickerManager ticker;
    EXPECT_EQ(ticker.QueueMessages({Entry(u"A1"), Entry(u"A2")}, false, false), 1u);
    EXPECT_TRUE(TakeUpdate());
    EXPECT_EQ(ticker.QueueMessages({Entry(u"B")}, false, false), 2u);
    EXPECT_TRUE(TakeUpdate());
    EXPECT_EQ(Texts(ticker), (std::vector<std::string>{"B/0", "A1/0", "A2/0"}));
    // The empty batch still uses up a number: the batches before it got 1 and 2, and the message
    // added below gets 4.
    ticker.QueueMessages({}, false, false);
    EXPECT_TRUE(TakeUpdate()) << "an empty batch flags the menus too";
    ticker.RemoveMessages(1);
    EXPECT_EQ(Texts(ticker), (std::vector<std::string>{"B/0"}));
    ticker.RemoveMessages(0);
    EXPECT_EQ(Texts(ticker), (std::vector<std::string>{"B/0"}));
    EXPECT_EQ(ticker.AddMessage(11, u"now playing"), 4u);
    EXPECT_EQ(Texts(ticker).front(), "now playing/11");
}

TEST_F(Ticker, APriorityBatchHidesTheNormalListAndAlertsWhenItGoes) {
    CLuaTickerManager ticker;
    ticker.QueueMessages({Entry(u"normal")}, false, false);
    const std::uint32_t joined = ticker.QueueMessages({Entry(u"joined", 4, 20)}, true, true);
    EXPECT_TRUE(ticker.HasOverride());
    EXPECT_TRUE(ticker.IsAlarming());
    EXPECT_EQ(Texts(ticker), (std::vector<std::string>{"joined/4"}));
    // Only the alert is reset: both lists stay, as the later checks on "joined" and "normal" show.
    // Without this, the alert raised by "joined" would still be on and the last IsAlarming check
    // would prove nothing.
    ticker.Initialise(nullptr);  // alerting off again
    // A normal batch's alert counts only while no priority batch waits.
    ticker.QueueMessages({Entry(u"quiet")}, false, true);
    EXPECT_FALSE(ticker.IsAlarming());
    ticker.RemoveMessages(joined);
    EXPECT_FALSE(ticker.HasOverride());
    EXPECT_TRUE(ticker.IsAlarming()) << "the priority list emptied";
    EXPECT_EQ(Texts(ticker), (std::vector<std::string>{"quiet/0", "normal/0"}));
}

TEST_F(Ticker, MessagesExpireByKindOrDuration) {
    CLuaTickerManager ticker;
    // The statistics and collectible kinds go by their kind: "stat" asks for 5 but is still there
    // after 119 seconds. "player" goes by its duration of 20 seconds, and "stays", with neither,
    // remains to the end.
    ticker.QueueMessages({Entry(u"stat", kQvTickerStatisticsKind, 5), Entry(u"totem", kQvTickerCollectibleKind),
                          Entry(u"player", 4, 20), Entry(u"stays", 7)},
                         false, false);
    // The advances add up, so the checks fall at 19, 21, 119 and 121 seconds, one on each side of
    // the 20 and 120 second limits.
    struct Step {
        std::int32_t advanceMs;
        std::vector<std::string> left;
    } steps[] = {
        {19000, {"stat/16", "totem/3", "player/4", "stays/7"}},
        {2000, {"stat/16", "totem/3", "stays/7"}},
        {98000, {"stat/16", "totem/3", "stays/7"}},
        {2000, {"stays/7"}},
    };
    for (const Step& step : steps) {
        FakeClock::Advance(step.advanceMs);
        ticker.CheckFluff();
        std::vector<std::string> texts = Texts(ticker);
        // The fluff batch (no hints, no statistics: empty) adds nothing here.
        EXPECT_EQ(texts, step.left) << step.advanceMs;
    }
}

TEST_F(Ticker, FluffHoldsEveryHintOnceAndIsReplacedAfterTwentySeconds) {
    QV::StringTable table;
    table.SetString(u"hint one", u"FE_TICKER_HINT_1");
    table.SetString(u"hint two", u"FE_TICKER_HINT_2");
    table.SetString(u"hint three", u"FE_TICKER_HINT_3");
    // Tag 4 is missing, so the count stops at 3 and this text is never reached.
    table.SetString(u"not read", u"FE_TICKER_HINT_5");
    CLuaTickerManager ticker;
    ticker.Initialise(nullptr);
    EXPECT_EQ(ticker.GetHintCount(), 3u) << "the hints end at the first missing tag";
    ticker.CheckFluff();
    std::vector<std::string> first = Texts(ticker);
    ASSERT_EQ(first.size(), 3u) << "five draws, three hints: each once";
    // Sorted because the draw order hangs on the seed; the unsorted order is read again below for
    // the later comparisons.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"hint one/12", "hint three/12", "hint two/12"}));
    const std::vector<std::string> order = Texts(ticker);
    FakeClock::Advance(10000);
    ticker.CheckFluff();
    EXPECT_EQ(Texts(ticker), order) << "not yet due";
    // Makes 20001 ms since the fluff was queued, just past the limit. Three texts rather than six
    // show that the old batch was taken out.
    FakeClock::Advance(10001);
    ticker.CheckFluff();
    EXPECT_EQ(Texts(ticker).size(), 3u) << "the old fluff went, a new one came";
    // The same seed draws the same order.
    qv_Random_Current->state = 12345;
    CLuaTickerManager again;
    again.Initialise(nullptr);
    again.CheckFluff();
    EXPECT_EQ(Texts(again), order);
}

TEST_F(Ticker, TheLuaObjectSeesTheActiveList) {
    CLuaTickerManager ticker;
    ticker.Initialise(&lua);
    ticker.QueueMessages({Entry(u"first", 2), Entry(u"second", 5)}, false, false);
    EXPECT_EQ(Result("tostring(ticker_manager)"), "Ticker");
    EXPECT_EQ(Result("#ticker_manager"), "2");
    EXPECT_EQ(Result("ticker_manager[1].TEXT"), "first");
    EXPECT_EQ(Result("ticker_manager[2]:get_type()"), "5");
    EXPECT_EQ(Result("tostring(ticker_manager[2])"), "CLuaTickerMessage");
    // The messages come back as separate values, not in a table, so select can count them.
    EXPECT_EQ(Result("select('#', ticker_manager:get_messages())"), "2");
    EXPECT_EQ(Result("ticker_manager[3]").find("bad index") != std::string::npos, true);
    EXPECT_EQ(Result("ticker_manager[0]").find("bad index") != std::string::npos, true);
    // An unknown name reads as nil, while a number outside 1 to the length raises an error.
    EXPECT_EQ(Result("ticker_manager.x"), "nil");
    EXPECT_EQ(Run("ticker_manager.x = 1"), "") << "read-only: the write is dropped";

    // add_messages: priority, alert, then pairs of text and kind; the priority list then hides the rest.
    EXPECT_EQ(Result("ticker_manager:add_messages(true, true, 'alarm', 4)"), "2");
    EXPECT_EQ(Result("ticker_manager:has_override()"), "true");
    EXPECT_EQ(Result("ticker_manager:is_alarming()"), "true");
    EXPECT_EQ(Result("#ticker_manager"), "1");
    EXPECT_EQ(Run("ticker_manager:release_message(0) ticker_manager:release_message('x')"), "");
    EXPECT_EQ(Result("#ticker_manager"), "1");
    EXPECT_EQ(Run("ticker_manager:release_message('2')"), "") << "a numeric text names the batch";
    EXPECT_EQ(Result("#ticker_manager"), "2");
    EXPECT_EQ(Run("ticker_manager:set_periodic_message('every lap', 3)"), "");
    EXPECT_EQ(Result("select(2, ticker_manager:get_periodic_message())"), "3");

    // The binding's own messages.
    EXPECT_NE(Run("ticker_manager.get_messages()").find("Attempt to call null object (did you type '.' instead of ':') ?"),
              std::string::npos);
    EXPECT_NE(Run("ticker_manager:has_override(1)")
                  .find("call parameter mismatch - too many or too few a parameter count declared in call back"),
              std::string::npos);
    EXPECT_EQ(Run("CLuaTickerManager()").empty(), false) << "scripts cannot make managers";
}

// An odd count leaves the lists as they were and lets the lock go: Lua and another thread go on.
TEST_F(Ticker, AnOddArgumentCountIsRefusedAndReleasesTheLock) {
    CLuaTickerManager ticker;
    ticker.Initialise(&lua);
    ticker.QueueMessages({Entry(u"kept")}, false, false);
    // The complete pair 'a', 1 is not queued either: the list below still holds only "kept".
    EXPECT_NE(Run("ticker_manager:add_messages(false, false, 'a', 1, 'b')")
                  .find("ticker message add error - expected 2 variables for text and type, 1 received"),
              std::string::npos);
    EXPECT_EQ(Texts(ticker), (std::vector<std::string>{"kept/0"}));
    EXPECT_EQ(Result("select('#', ticker_manager:get_messages())"), "1");
    // A lock that its owner may take twice would let this thread in even if it were still held, so
    // another thread has to try. If the lock had leaked, the join would hang.
    std::thread writer([&] { ticker.QueueMessages({Entry(u"later")}, false, false); });
    writer.join();
    EXPECT_EQ(Texts(ticker).size(), 2u);
    EXPECT_NE(Run("ticker_manager:add_messages(false, false, 'a', 'not a kind')"), "");
}

// A message Lua holds outlives its list; a script that kept the manager finds it gone with it.
TEST_F(Ticker, MessagesAndTheManagerOutliveNothingTheyPointAt) {
    auto ticker = std::make_unique<CLuaTickerManager>();
    ticker->Initialise(&lua);
    // Too long for a string's inner buffer, so the text lives on the heap and a stale pointer to
    // it would reach freed memory.
    const std::uint32_t batch = ticker->QueueMessages({Entry(u"long text " + std::u16string(2000, u'x'))}, false, false);
    EXPECT_EQ(Run("held = ticker_manager:get_messages()"), "");
    ticker->RemoveMessages(batch);
    EXPECT_EQ(Result("held:get_text() ~= nil"), "true");
    EXPECT_EQ(Result("held.text ~= nil"), "true");
    // The Lua global remains but no longer leads to a manager, so a call on it gives the null
    // object error instead of touching freed memory.
    ticker.reset();
    EXPECT_NE(Run("ticker_manager:get_messages()").find("Attempt to call null object"), std::string::npos);
    // Forces the held message to be collected now, after both its list and its manager have gone.
    EXPECT_EQ(Run("held = nil collectgarbage()"), "");
}

// Four writers queue and remove while the Lua side reads: the lists stay whole.
TEST_F(Ticker, WritersAndAReaderShareTheLock) {
    CLuaTickerManager ticker;
    ticker.Initialise(&lua);
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Every fifth batch, 40 of each writer's 200, is a priority one, so the reader's
                // view switches between the two lists while it runs.
                const std::uint32_t batch = ticker.QueueMessages({Entry(u"w1"), Entry(u"w2")}, i % 5 == 0, false);
                ticker.RemoveMessages(batch);
            }
        });
    int reads = 0;
    // Only this thread runs Lua; the writers use the C++ calls alone. A message may leave its list
    // between being fetched and being read, and its text must still be there.
    while (reads < 200) {
        EXPECT_EQ(Run("for _, m in ipairs({ticker_manager:get_messages()}) do assert(m:get_text() ~= nil) end"), "");
        ++reads;
    }
    // Each writer removes every batch it queued, so the lists must end empty, but only once all
    // four have finished.
    for (std::thread& writer : writers) writer.join();
    EXPECT_TRUE(ticker.GetActiveMessages().empty());
}

}  // namespace
