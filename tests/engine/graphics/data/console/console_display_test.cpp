// The developer console's panel, the mini console windows and their server.
#include "engine/debugging/qv_ICommandParser.h"
#include "engine/graphics/data/console/qv_ConsoleDisplay.h"
#include "engine/graphics/data/console/qv_MiniConsole.h"
#include "engine/graphics/data/console/qv_MiniConsoleServer.h"
#include "engine/input/qv_TypedChars.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv_console_display_test {

// The console text from an offset, without the zeros that end each message.
std::string ConsoleText(bool fromFirstVisible = false) {
    qvLockGuard hold(qv_Console_TextLock());
    const qvConsoleText& text = qv_Console_Text();
    std::string out;
    for (std::size_t i = fromFirstVisible ? text.first_visible : 0; text.data && i < text.length; ++i) {
        if (text.data[i] != '\0') out += text.data[i];
    }
    return out;
}

class ConsolePanel : public qv_2d_test::Open2D {
protected:
    void SetUp() override {
        Open2D::SetUp();
        qv_Console_ResetState();
        qv_Console_ApplySettings(qv_Console_DefaultDisplaySettings());
    }
    void TearDown() override {
        qv_Console_SetOpen(false);
        qv_Console_ApplySettings(qv_Console_DefaultDisplaySettings());
        qv_Console_ResetState();
        Open2D::TearDown();
    }
};

TEST_F(ConsolePanel, SettingsFollowTheScreenAndClampColourIndices) {
    const qvConsoleDisplaySettings& s = qv_Console_GetDisplaySettings();
    EXPECT_EQ(s.left, 64);
    EXPECT_EQ(s.top, 36);
    EXPECT_EQ(s.width, 1152);
    EXPECT_EQ(s.height, 648);
    EXPECT_EQ(s.background, 0x96000080u);

    qvConsoleDisplaySettings odd = qv_Console_DefaultDisplaySettings();
    odd.defaultColour = 12;
    odd.errorColour = -1;
    odd.warningColour = 3;
    odd.echoColour = 10;
    odd.infoColour = 42;  // taken as given
    odd.left = 5;
    qv_Console_ApplySettings(odd);
    const qvConsoleColours colours = qv_Console_GetColours();
    EXPECT_EQ(colours.normal, 0);
    EXPECT_EQ(colours.error, 0);
    EXPECT_EQ(colours.warning, 3);
    EXPECT_EQ(colours.echo, 0);
    EXPECT_EQ(colours.info, 42);
    EXPECT_EQ(qv_Console_GetDisplaySettings().savedLeft, 5) << "the source's pixel fields are kept";
    EXPECT_EQ(qv_Console_GetDisplaySettings().left, 64);
}

TEST_F(ConsolePanel, TheFirstOpenDrawPrintsTheBannerAndFitsTheLines) {
    qvFont font;
    font.lineHeight = 16.0f;
    qvConsoleDisplaySettings settings = qv_Console_DefaultDisplaySettings();
    settings.font = &font;
    qv_Console_ApplySettings(settings);
    qv_Console_SetApplicationName("Test Game");

    qv_Console_Draw(nullptr);  // closed: nothing
    EXPECT_EQ(ConsoleText(), "");
    EXPECT_TRUE(qv_2d_test::DrainLists().empty());

    qv_Console_SetOpen(true);
    qv_Console_Draw(nullptr);
    const qvConsoleDisplaySettings& s = qv_Console_GetDisplaySettings();
    EXPECT_EQ(s.lineHeight, 18);
    EXPECT_EQ(s.visibleLines, 36);
    EXPECT_EQ(qv_Console_GetInputTop(), 684);
    EXPECT_EQ(s.height, 666);
    const std::string text = ConsoleText();
    EXPECT_EQ(text.rfind("Welcome to the Test Game command console.\nDX11 Version\ntype HELP", 0), 0u)
        << "no rule before the first text";
    EXPECT_NE(text.find("Press F1 to close.\n\n"), std::string::npos);

    // The background quad in the panel colour comes first, then the frame's lines.
    const std::vector<qv_2d_test::SeenList> lists = qv_2d_test::DrainLists();
    ASSERT_FALSE(lists.empty());
    ASSERT_GE(lists[0].commands.size(), 6u);

    // Applied again with text present: the banner begins with the rule.
    qv_Console_ApplySettings(settings);
    qv_Console_Draw(nullptr);
    EXPECT_NE(ConsoleText().find("\n\n==================================\nWelcome"), std::string::npos);
    qv_2d_test::DrainLists();
}

TEST_F(ConsolePanel, ScrollingToTheEndShowsTheLastLinesAndBreaksAWideLastLine) {
    qvFont font;
    font.lineHeight = 16.0f;
    qvConsoleDisplaySettings settings = qv_Console_DefaultDisplaySettings();
    settings.font = &font;
    qv_Console_ApplySettings(settings);
    qv_Console_SetOpen(true);
    qv_Console_Draw(nullptr);  // banner, 36 visible lines
    for (int i = 0; i < 50; ++i) qv_Console_Printf("line %d\n", i);
    qv_Console_ScrollToEnd();
    // 36 line feeds back from the end, the one after the last line among them.
    EXPECT_EQ(ConsoleText(true).rfind("line 15\n", 0), 0u) << ConsoleText(true).substr(0, 40);
    qv_Console_ScrollUp();
    EXPECT_EQ(ConsoleText(true).rfind("line 14\n", 0), 0u);

    // A last line wider than the panel breaks at its last blank (the default font measures).
    qv_Console_ApplySettings(qv_Console_DefaultDisplaySettings());
    qv_Console_Draw(nullptr);
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "word ";
    qv_Console_Printf("%send", wide.c_str());
    qv_Console_ScrollToEnd();
    const std::string text = ConsoleText();
    EXPECT_EQ(text.substr(text.size() - 9), " word\nend");
    qv_2d_test::DrainLists();
}

// A listener that keeps the lines it is handed and where its output goes.
class KeepingParser : public ICommandParser {
public:
    void parse(const char* line) override { lines.emplace_back(line); }
    void setOutput(IPrintService* output, int channel) override {
        service = output;
        id = channel;
    }
    void listLoadedModules(std::string*) override {}

    std::vector<std::string> lines;
    IPrintService* service = nullptr;
    int id = -1;
};

constexpr int kHome = 199, kEnd = 207, kLeft = 203, kRight = 205, kUp = 200, kDown = 208, kDelete = 211;

void Type(QV::CMiniConsole& console, const std::string& text) {
    for (char c : text) console.HandleKey(0, static_cast<unsigned char>(c), nullptr);
}

TEST(MiniConsole, OutputScrollsByHalfTheBufferAndFormFeedsClearTheScreen) {
    QV::CMiniConsole console(8);
    std::string line(99, 'x');
    line += '\n';
    for (int i = 0; i < 40; ++i) console.Print(line.c_str());  // 4000 bytes
    console.Print("abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz\n");
    const std::string shown = console.GetShownText();
    EXPECT_LT(shown.size(), 4096u);
    EXPECT_EQ(shown.rfind("xxx", 0), 0u) << "the remaining lines still start at a line";
    EXPECT_NE(shown.find("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);

    console.Print("before\f");
    console.Print("after\n");
    EXPECT_EQ(std::string(console.GetShownText()), "after\n");

    // One print of more than half the buffer keeps its newest part.
    std::string huge(5000, 'y');
    huge += "END";
    console.Print(huge.c_str());
    EXPECT_NE(std::string(console.GetShownText()).find("yEND"), std::string::npos);
}

TEST(MiniConsole, TheInputLineEditsEchoesAndGoesToTheListener) {
    QV::CMiniConsole console(8);
    KeepingParser parser;
    console.SetListener(&parser);
    Type(console, "helo");
    EXPECT_TRUE(console.HandleKey(kLeft, 0, nullptr));
    Type(console, "l");
    EXPECT_STREQ(console.GetInput(), "hello");
    EXPECT_EQ(std::string(console.GetShownText()), "hello") << "the input is echoed at the end of the text";
    EXPECT_TRUE(console.HandleKey(kHome, 0, nullptr));
    EXPECT_TRUE(console.HandleKey(kDelete, 0, nullptr));
    EXPECT_TRUE(console.HandleKey(kEnd, 0, nullptr));
    Type(console, "\b!");
    EXPECT_STREQ(console.GetInput(), "ell!");
    EXPECT_TRUE(console.HandleKey(kRight, 0, nullptr));
    EXPECT_EQ(console.GetCursor(), 4);
    Type(console, "\r");
    EXPECT_EQ(parser.lines, (std::vector<std::string>{"ell!"}));
    EXPECT_STREQ(console.GetInput(), "");
    Type(console, "\n");
    EXPECT_EQ(parser.lines.size(), 2u) << "an empty line reaches the listener too";
    EXPECT_EQ(std::string(console.GetShownText()), "ell!\n\n");

    // The caret is a mark over the echoed character at the cursor.
    Type(console, "ab");
    console.HandleKey(kLeft, 0, nullptr);
    console.SetCaretShown(true);
    EXPECT_EQ(std::string(console.GetShownText()), "ell!\n\na_");
    console.SetCaretShown(false);
    EXPECT_EQ(std::string(console.GetShownText()), "ell!\n\nab");
}

TEST(MiniConsole, HistoryBrowsesBackAndWrapsAfter256Lines) {
    QV::CMiniConsole console(4);
    console.HandleKey(kUp, 0, nullptr);
    Type(console, "x");
    console.HandleKey(kUp, 0, nullptr);
    EXPECT_STREQ(console.GetInput(), "x") << "Up on an empty history leaves the input";
    console.HandleKey(kDown, 0, nullptr);
    EXPECT_STREQ(console.GetInput(), "") << "Down at the newest entry clears it";

    for (int i = 0; i < 257; ++i) Type(console, "cmd" + std::to_string(i) + "\r");
    console.HandleKey(kUp, 0, nullptr);
    EXPECT_STREQ(console.GetInput(), "cmd256");
    console.HandleKey(kUp, 0, nullptr);
    EXPECT_STREQ(console.GetInput(), "cmd255");
    for (int i = 0; i < 254; ++i) console.HandleKey(kUp, 0, nullptr);
    EXPECT_STREQ(console.GetInput(), "cmd1") << "the 257th line took the first one's slot";
}

TEST(MiniConsole, TypedKeysReachTheActiveWindowAndEscapeLeavesIt) {
    qv_Input_FlushTypedChars();
    QV::CMiniConsole console(4);
    KeepingParser parser;
    console.SetListener(&parser);
    console.ProcessInput();  // inactive: nothing read
    console.SetActive(true);
    qv_Input_PushTypedChar(35, 'h', 0, 'h');
    qv_Input_PushTypedChar(23, 'i', 0, 'i');
    qv_Input_PushTypedChar(28, '\n', 0, '\n');
    qv_Input_PushTypedChar(1, 0, 0, 0);
    qv_Input_PushTypedChar(30, 'a', 0, 'a');
    console.ProcessInput();
    EXPECT_EQ(parser.lines, (std::vector<std::string>{"hi"}));
    EXPECT_FALSE(console.IsActive());
    EXPECT_EQ(qv_Input_CountTypedChars(), 0) << "Escape flushes the ring";
}

TEST(MiniConsoleServer, IdsTitlesFocusAndRemoval) {
    QV::CMiniConsoleServer server;
    EXPECT_EQ(QV::CMiniConsoleServer::GetInstance(), &server);
    server.ProcessInput();
    server.Draw(nullptr);  // no windows: nothing

    const int plain = server.CreateConsole(4);
    EXPECT_EQ(plain, 0);
    EXPECT_STREQ(server.Find(plain)->GetTitle(), "MiniConsole[0]\n");
    KeepingParser a, b, c;
    EXPECT_EQ(server.AttachConsole(nullptr, 4), -1);
    const int ia = server.AttachConsole(&a, 4);
    const int ib = server.CreateConsoleFor(&b, "B", 4, 10.0f, 20.0f);
    const int ic = server.CreateConsoleAt(4, 5.0f, 6.0f, 300.0f);
    server.Find(ic)->SetListener(&c);
    EXPECT_EQ(a.service, &server);
    EXPECT_EQ(a.id, ia);
    EXPECT_STREQ(server.Find(ib)->GetTitle(), "B");
    EXPECT_EQ(server.Find(ib)->GetX(), 10.0f);
    EXPECT_EQ(server.Find(ic)->GetWidth(), 300.0f);

    server.FocusNext();  // from no focus: the first listener window
    EXPECT_EQ(server.GetFocusedId(), ia);
    server.FocusPrevious();
    EXPECT_EQ(server.GetFocusedId(), ic) << "backwards wraps to the last, skipping the plain window";
    server.FocusNext();
    EXPECT_EQ(server.GetFocusedId(), ia);

    server.RemoveConsole(ia);
    EXPECT_EQ(server.GetFocusedId(), ib);
    EXPECT_TRUE(server.Find(ib)->IsActive()) << "the window that gets focus is activated";
    EXPECT_EQ(server.GetConsole(ia), nullptr);
    server.DestroyConsole(plain);
    EXPECT_EQ(server.GetCount(), 2u);
    EXPECT_EQ(server.CreateConsole(2), ic + 1) << "ids are never reused";
    server.GetConsole(ib)->Print("printed through the service\n");
    EXPECT_NE(std::string(server.Find(ib)->GetShownText()).find("printed"), std::string::npos);
}

}  // namespace qv_console_display_test
