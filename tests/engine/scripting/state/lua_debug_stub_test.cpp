// The script debugger stub: it lives exactly as long as some Lua context does, creates its editor
// settings in the registry, files chunks, turns an error message into the window's report (file, line,
// text, call stack) and stops showing windows after "Ignore All", "Abort" or "noasserts".
#include "engine/scripting/state/qv_LuaDebugStub.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/stack/qv_LuaTypes.h"
#include "engine/scripting/state/qv_Lua.h"
#include "platform/win32/qvWin_Clipboard.h"
#include "platform/win32/qvWin_Dialog.h"
#include "platform/win32/qvWin_MessageBox.h"
#include "platform/win32/qvWin_Registry.h"

namespace lua_debug_stub_test {

// What the windows offered, and the button the test's user presses (0: the default button).
struct Shown {
    std::vector<qvWinDialogTemplate> dialogs;
    int press = 0;
};
// The dialog policy is a plain function without a context argument, so it shares its record with
// the tests through this one static object. SetUp empties it before each test.
Shown& Windows() {
    static Shown shown;
    return shown;
}
int RecordingPolicy(const qvWinDialogTemplate& dialog) {
    if (Windows().dialogs.empty() || &Windows().dialogs.back() != &dialog) Windows().dialogs.push_back(dialog);
    // A press is used up by one call. If a window asks again, the answer is QVWIN_IDOK, so a
    // button that does not close the window cannot be pressed for ever.
    const int press = Windows().press;
    Windows().press = 0;  // then the default button closes it
    return press ? press : QVWIN_IDOK;
}

const qvWinDialogItem* FindItem(const qvWinDialogTemplate& dialog, int id) {
    for (const qvWinDialogItem& item : dialog.items)
        if (item.id == id) return &item;
    return nullptr;
}
// at() throws on an index past the end, so a window with too few items fails the test and is not
// read out of bounds.
std::string TextAt(const qvWinDialogTemplate& dialog, int index) { return dialog.items.at(index).text; }

class DebugStubTest : public ::testing::Test {
protected:
    // The settings registry is kept in memory and emptied, and the dialogs are answered by the
    // policy, so no test waits for a user or sees the settings of another. Suppression is reset
    // here and in TearDown because it is not tied to one stub.
    void SetUp() override {
        qvWin_Reg_SetMemoryOnly(true);
        qvWin_Reg_Clear();
        qvWin_SetDialogPolicyOverride(RecordingPolicy);
        Windows() = {};
        qv_LuaDebugStub_SetSuppressed(false);
    }
    void TearDown() override {
        qvWin_SetDialogPolicyOverride(nullptr);
        qv_LuaDebugStub_SetSuppressed(false);
        qvWin_Reg_Clear();
    }
    // Reports msg (a string) on a fresh state.
    void Report(QV::CLuaDBGStub& stub, const char* msg, const char* title = "Lua Runtime Error") {
        // A bare Lua state is used and not a CLua, so reporting does not bring the shared stub to
        // life and the report has no script frames in it.
        lua_State* L = luaL_newstate();
        lua_pushstring(L, msg);
        stub.ReportError(L, title);
        EXPECT_EQ(lua_gettop(L), 0) << "the message is popped";
        lua_close(L);
    }
};

TEST_F(DebugStubTest, TheStubLivesFromTheFirstContextToTheLast) {
    // This holds only if no CLua is alive when the test begins; a context left over elsewhere in
    // the process would fail it.
    EXPECT_EQ(qv_LuaDebugStub_Find(), nullptr);
    {
        auto first = std::make_unique<QV::CLua>();
        QV::CLuaDBGStub* stub = qv_LuaDebugStub_Find();
        ASSERT_NE(stub, nullptr);
        // child is declared after first and so is destroyed before it. When the block ends, first
        // is the last context to go, and the stub goes with it.
        QV::CLua child(first.get());
        auto second = std::make_unique<QV::CLua>();
        EXPECT_EQ(qv_LuaDebugStub_Find(), stub) << "one stub for every context";
        second.reset();
        EXPECT_EQ(qv_LuaDebugStub_Find(), stub);
    }
    EXPECT_EQ(qv_LuaDebugStub_Find(), nullptr) << "the last context took it along";
    QV::CLua again;
    EXPECT_NE(qv_LuaDebugStub_Find(), nullptr) << "the next context makes a new one";
}

TEST_F(DebugStubTest, MakingTheStubCreatesTheEditorSettingsWithTheirDefaults) {
    QV::CLuaDBGStub stub;
    qvWinHKEY key = nullptr;
    ASSERT_EQ(qvWin_RegOpenKeyEx(QVWIN_HKEY_CURRENT_USER, "FERROWOOD\\LUA_DEBUGGER_STUB", 0, QVWIN_KEY_ALL_ACCESS, &key), 0);
    qvWin_RegCloseKey(key);
    std::string command, parameters;
    ASSERT_TRUE(qv_LuaDebugStub_ReadEditorSettings(&command, &parameters));
    EXPECT_EQ(command, "notepad++");
    EXPECT_EQ(parameters, "-n<LINE> \"<FILE>\"");
    // The quotes of the template group an argument and then disappear, and the placeholders are
    // filled in after the split. A path with spaces therefore stays whole, as it does in the next
    // case, where the template has no quotes.
    EXPECT_EQ(qv_LuaDebugStub_EditorArguments(command, parameters, "/data/my scripts/a.lua", 15),
              (std::vector<std::string>{"notepad++", "-n15", "/data/my scripts/a.lua"}))
        << "the file stays one argument, whatever it holds";
    EXPECT_EQ(qv_LuaDebugStub_EditorArguments("ed", "+<LINE> <FILE>", "x; rm -rf y", 2),
              (std::vector<std::string>{"ed", "+2", "x; rm -rf y"}));
}

TEST_F(DebugStubTest, AnErrorInARegisteredChunkShowsItsFileAndTheLineWithTheOffset) {
    QV::CLuaDBGStub stub;
    stub.RegisterChunk(nullptr, {"level script", "scripts/level.lua", 3});
    stub.RegisterChunk(nullptr, {"level script", "elsewhere.lua", 40});  // a filed name keeps its entry
    Report(stub, "[string \"level script\"]:12: attempt to call a nil value (100% sure)");
    EXPECT_EQ(stub.GetCurrentFile(), "scripts/level.lua");
    EXPECT_EQ(stub.GetCurrentLine(), 15);
    // rfind with position 0 tests for a prefix, since a call stack may follow. The percent sign of
    // the message appears doubled in the body.
    EXPECT_EQ(stub.GetBody().rfind("Error : \r\nattempt to call a nil value (100%% sure)\r\n\r\n", 0), 0u) << stub.GetBody();
    ASSERT_EQ(Windows().dialogs.size(), 1u);
    const qvWinDialogTemplate& window = Windows().dialogs[0];
    EXPECT_EQ(window.title, "Lua Runtime Error");
    EXPECT_EQ(TextAt(window, 1), "scripts/level.lua");
    EXPECT_EQ(TextAt(window, 3), "15");
    ASSERT_NE(FindItem(window, kQvLuaStubBodyField), nullptr);
    EXPECT_EQ(FindItem(window, kQvLuaStubBodyField)->text, stub.GetBody());
    for (int id : {kQvLuaStubAbort, kQvLuaStubCopyInfo, kQvLuaStubOpen, kQvLuaStubIgnoreAll, kQvLuaStubIgnore})
        EXPECT_NE(FindItem(window, id), nullptr) << id;
    // The title ends in a bare line feed while the lines after it end in a carriage return and
    // line feed, so the text has to match to the byte.
    EXPECT_EQ(stub.GetInfoText(), "Lua Runtime Error\nFile : scripts/level.lua\r\nLine : 15\r\n\r\n" + stub.GetBody());
}

TEST_F(DebugStubTest, AnUnknownChunkLeavesTheFileUnknownAndOffersNoOpen) {
    QV::CLuaDBGStub stub;
    Report(stub, "no location at all", "Lua Compile Error");
    EXPECT_EQ(stub.GetCurrentFile(), "");
    // -1 means that the line is not known. OpenEditor relies on it, and the window has no Open
    // button in that case.
    EXPECT_EQ(stub.GetCurrentLine(), -1);
    EXPECT_EQ(stub.GetBody(), "Error : \r\nno location at all\r\n\r\n");
    ASSERT_EQ(Windows().dialogs.size(), 1u);
    EXPECT_EQ(TextAt(Windows().dialogs[0], 1), "<Unknown>");
    EXPECT_EQ(FindItem(Windows().dialogs[0], kQvLuaStubOpen), nullptr);
    stub.OpenEditor();  // no line: nothing is started
}

TEST_F(DebugStubTest, AMessageThatIsNotTextShowsNothing) {
    QV::CLuaDBGStub stub;
    lua_State* L = luaL_newstate();
    lua_newtable(L);
    stub.ReportError(L, "Lua Runtime Error");
    // The value is popped although it cannot be shown, so a caller's stack is balanced whatever
    // was raised.
    EXPECT_EQ(lua_gettop(L), 0);
    lua_close(L);
    EXPECT_TRUE(Windows().dialogs.empty());
}

TEST_F(DebugStubTest, IgnoreAllAbortAndNoassertsSilenceLaterErrors) {
    for (int button : {kQvLuaStubIgnoreAll, kQvLuaStubAbort}) {
        // Each button gets a new stub, because the choice to ignore is kept by the stub that
        // showed the window. The second report then adds no dialog and the count stays at 1.
        QV::CLuaDBGStub stub;
        Windows() = {};
        Windows().press = button;
        Report(stub, "first");
        EXPECT_TRUE(stub.IsIgnoringAll()) << button;
        Report(stub, "second");
        EXPECT_EQ(Windows().dialogs.size(), 1u) << button;
    }
    {
        QV::CLuaDBGStub stub;
        Windows() = {};
        qv_LuaDebugStub_SetSuppressed(true);
        EXPECT_EQ(qv_LuaDebugStub_IsSuppressed(), 1);
        Report(stub, "[string \"x\"]:1: never shown");
        EXPECT_TRUE(Windows().dialogs.empty());
        EXPECT_FALSE(stub.GetBody().empty()) << "the report is still made";
    }
}

TEST_F(DebugStubTest, CopyInfoPutsTheReportOnTheClipboard) {
    QV::CLuaDBGStub stub;
    Windows().press = kQvLuaStubCopyInfo;
    Report(stub, "copied");
    EXPECT_EQ(qvWin_GetClipboardText(), stub.GetInfoText());
}

TEST_F(DebugStubTest, AContextWithTheStubAsItsDebuggerReportsACompileError) {
    QV::CLua lua;
    // The context above has already made the shared stub, so this returns that object, and it
    // lives as long as the context.
    QV::CLuaDBGStub* stub = qv_LuaDebugStub_Get();
    lua.setDebugger(stub);
    lua.parseStream("x = = 1");
    ASSERT_EQ(Windows().dialogs.size(), 1u);
    EXPECT_EQ(Windows().dialogs[0].title, "Lua Compile Error");
    EXPECT_NE(stub->GetBody().find("unexpected symbol"), std::string::npos) << stub->GetBody();
    // The context drops the stub before its own destruction, which takes the stub along.
    lua.setDebugger(nullptr);
}

}  // namespace lua_debug_stub_test
