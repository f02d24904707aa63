// The script event tables: one row per module and kind, bound once, rebound after a reload, counted per
// Lua main state, and forgotten with the registry's last use.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/qv_Zorv.h"
#include "engine/ui/qv_ZorvScriptEventTables.h"

namespace {

class EventTables : public ::testing::Test {
protected:
    // The fixture holds one use of the tables for the length of a test, so the rows exist before
    // the first call. Printing goes to a sink that keeps the text, which lets a test read the
    // warnings.
    EventTables() {
        CZorvScriptEventTables::Acquire();
        lua.setOutput(&channels, 0);
    }
    ~EventTables() override { CZorvScriptEventTables::Release(); }

    // Runs text in the context, the way a module body defines its global table.
    void Define(const char* text) {
        // The lock is taken here, so the tests call this before they take it themselves or after
        // they have let it go.
        std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
        lua.parseStream(text);
    }
    // A reference of 0 means that the module has no function for the event, so only real
    // references are collected. A set is used because a rebind may hand the same numbers to other
    // events.
    std::set<std::int32_t> Refs(IStack& stack, std::int32_t row, int events) {
        std::set<std::int32_t> refs;
        for (int e = 0; e < events; ++e)
            if (const std::int32_t ref = CZorvScriptEventTables::GetEventRef(stack, row, e)) refs.insert(ref);
        return refs;
    }

    // This is declared before the Lua context, so it is destroyed after it and the context never
    // holds a dead print service.
    struct Printed : IPrintService {
        struct Sink : IPrinter {
            void Printf(const char*, ...) override {}
            void VPrintf(const char*, va_list) override {}
            // Only text that arrives through Print is kept; the formatted calls are dropped.
            void Print(const char* t) override { text += t; }
            void Flush() override {}
            std::string text;
        } sink;
        void Open(int) override {}
        void RemoveConsole(int) override {}
        IPrinter* GetConsole(int) override { return &sink; }
    } channels;
    QV::CLua lua;
};

TEST_F(EventTables, ItemsOfOneModuleShareARowAndMenusGetTheirOwn) {
    Define("btn = {} function btn.on_select() end function btn.on_push() end function btn.on_activate() end");
    std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
    QV::CLuaStack stack(lua.GetLuaState());
    const std::int32_t first = CZorvScriptEventTables::GetOrAddRow(stack, "btn", kQvScriptEventsItemKind);
    const std::int32_t second = CZorvScriptEventTables::GetOrAddRow(stack, "btn", kQvScriptEventsItemKind);
    // Rows count from 0, so 0 is a valid row and -1 is the answer for a row that isn't there.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(CZorvScriptEventTables::GetRows(stack)->size(), 1u);
    EXPECT_NE(CZorvScriptEventTables::GetEventRef(stack, first, 5), 0) << "on_select is item event 5";
    EXPECT_NE(CZorvScriptEventTables::GetEventRef(stack, first, 1), 0) << "on_push is item event 1";
    EXPECT_EQ(CZorvScriptEventTables::GetEventRef(stack, first, 3), 0) << "no on_highlight";
    EXPECT_STREQ(CZorvScriptEventTables::GetModuleName(stack, first), "btn");

    // A menu of the same module: a row of its own, where on_push is event 2.
    const std::int32_t menu = CZorvScriptEventTables::GetOrAddRow(stack, "btn", kQvScriptEventsMenuKind);
    // The kind is part of a row's key, because the two kinds number their events differently:
    // on_push is 1 for items and 2 for menus.
    EXPECT_NE(menu, first);
    EXPECT_NE(CZorvScriptEventTables::GetEventRef(stack, menu, 2), 0);
    EXPECT_EQ(CZorvScriptEventTables::GetEventRef(stack, menu, 1), 0) << "no on_dialog";

    // Out-of-range questions answer neutrally.
    EXPECT_EQ(CZorvScriptEventTables::GetEventRef(stack, -1, 0), 0);
    EXPECT_EQ(CZorvScriptEventTables::GetEventRef(stack, 99, 0), 0);
    // Menu events run from 0 to 13 and item events from 0 to 26, so 14 and 27 are the first
    // numbers past the end.
    EXPECT_EQ(CZorvScriptEventTables::GetEventRef(stack, menu, 14), 0) << "menus have 14 events";
    EXPECT_EQ(CZorvScriptEventTables::GetEventRef(stack, first, 27), 0);
    EXPECT_STREQ(CZorvScriptEventTables::GetModuleName(stack, -1), "undefined");
    EXPECT_STREQ(CZorvScriptEventTables::GetModuleName(stack, 99), "undefined");
    EXPECT_EQ(CZorvScriptEventTables::FindRow(stack, "BTN"), -1) << "names compare case-sensitively";
    EXPECT_STREQ(CZorvScriptEventTables::GetEventName(kQvScriptEventsItemKind, 26), "on_controller_change");
    EXPECT_STREQ(CZorvScriptEventTables::GetEventName(kQvScriptEventsMenuKind, 13), "on_controller_change");
}

TEST_F(EventTables, AModuleLoadedLaterIsBoundByARebindThatReleasesTheOldReferences) {
    std::int32_t row = -1;
    {
        // The lock and the stack wrapper end with this block, since Define below takes the same
        // lock.
        std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
        QV::CLuaStack stack(lua.GetLuaState());
        // The row is handed out although no such module exists yet. It has no references, and a
        // message is printed, but its number stays good and is used again after the rebind.
        row = CZorvScriptEventTables::GetOrAddRow(stack, "late", kQvScriptEventsItemKind);
        EXPECT_TRUE(Refs(stack, row, 27).empty());
    }
    EXPECT_NE(channels.sink.text.find("module not found (\"late\")"), std::string::npos) << channels.sink.text;
    Define("late = {} function late.on_select() end function late.on_drop() end");
    std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
    QV::CLuaStack stack(lua.GetLuaState());
    CZorvScriptEventTables::RebindModule(stack, "late");
    const std::set<std::int32_t> bound = Refs(stack, row, 27);
    EXPECT_EQ(bound.size(), 2u);
    // Lua hands out released reference numbers again. If the old references were kept, this second
    // rebind would need new numbers and the set would differ from the first.
    CZorvScriptEventTables::RebindModule(stack, "late");
    EXPECT_EQ(Refs(stack, row, 27), bound) << "the released numbers are reused: nothing piles up";
}

TEST_F(EventTables, RowsAreCountedPerStateAndForgottenWithTheLastUse) {
    QV::CLua other;
    {
        std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
        std::lock_guard<QV::CLuaLock> hold2(*other.GetLuaLock());
        QV::CLuaStack mine(lua.GetLuaState());
        QV::CLuaStack theirs(other.GetLuaState());
        // Each state numbers its own rows from 0: "b" is row 1 in the fixture's state and row 0 in
        // the other. A row number therefore means nothing without its state.
        EXPECT_EQ(CZorvScriptEventTables::GetOrAddRow(mine, "a", kQvScriptEventsItemKind), 0);
        EXPECT_EQ(CZorvScriptEventTables::GetOrAddRow(mine, "b", kQvScriptEventsItemKind), 1);
        EXPECT_EQ(CZorvScriptEventTables::GetOrAddRow(theirs, "b", kQvScriptEventsItemKind), 0);
        // Forgetting one state clears its rows only; the two rows of the other state stay.
        CZorvScriptEventTables::ForgetState(theirs);
        EXPECT_EQ(CZorvScriptEventTables::GetRows(theirs)->size(), 0u);
        EXPECT_EQ(CZorvScriptEventTables::GetRows(mine)->size(), 2u);
    }
    // The fixture's use is the only one, so releasing it brings the count to 0 and drops all rows,
    // even though the Lua state lives on. The Acquire after it balances the Release in the
    // fixture's destructor.
    CZorvScriptEventTables::Release();
    CZorvScriptEventTables::Acquire();
    std::lock_guard<QV::CLuaLock> hold(*lua.GetLuaLock());
    QV::CLuaStack mine(lua.GetLuaState());
    EXPECT_TRUE(CZorvScriptEventTables::GetRows(mine)->empty());
}

TEST(EventTablesLife, EachMenuSystemHoldsAUseUntilItShutsDown) {
    // The count belongs to the whole process, so a start at 0 relies on every earlier user having
    // released its use.
    EXPECT_EQ(CZorvScriptEventTables::UseCount(), 0);
    {
        CZorv first;
        CZorv second;
        EXPECT_EQ(CZorvScriptEventTables::UseCount(), 2);
        // Shutting down gives the use back early. The destructor that follows must not give it
        // back again, or the last count would be -1 instead of 0.
        second.Shutdown();
        EXPECT_EQ(CZorvScriptEventTables::UseCount(), 1);
    }
    EXPECT_EQ(CZorvScriptEventTables::UseCount(), 0);
}

}  // namespace
