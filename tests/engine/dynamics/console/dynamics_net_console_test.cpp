// The network diagnostic console commands: what they print with no network layer (no session), and what
// they print, reset, set and send through the hooks a network layer installs (a double of it here).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dynamics_ConsoleSupport.h"
#include "engine/dynamics/console/qv_NetConsole.h"
#include "engine/graphics/device/qv_ErrorString.h"

namespace {

using qv_console_test::ConsoleTest;
using qv_console_test::Printed;

// A network layer as far as the commands see it.
struct FakeNetwork {
    // Returned by the player hook after the list is filled, so a test can hand over rows and an
    // error together.
    int playersResult = 0;
    std::vector<qvNetConsolePlayer> players;
    std::vector<qvNetConsoleClass> classes;
    std::vector<qvNetConsoleMember> members;
    bool connected = true;
    int resets = 0;
    // Option and value in call order; the hook's third argument is not recorded.
    std::vector<std::pair<int, int>> options;
    std::vector<std::uint16_t> sent;
};
// The hook lambdas capture nothing, so they and the tests meet in this one static object.
FakeNetwork& Net() {
    static FakeNetwork net;
    return net;
}
// Initialised by position: the lambdas must stay in the order of the struct's members. The object
// has static lifetime, so the pointer given to qv_NetConsole_SetHooks stays valid between tests.
const qvNetConsoleHooks kFakeHooks = {
    [](std::vector<qvNetConsolePlayer>& out) {
        out = Net().players;
        return Net().playersResult;
    },
    [](std::vector<qvNetConsoleClass>& out) { out = Net().classes; },
    [](std::vector<qvNetConsoleMember>& out) { out = Net().members; },
    [] { return Net().connected; },
    [] { ++Net().resets; },
    [](int option, int value, int) { Net().options.emplace_back(option, value); },
    [](std::uint16_t value) {
        Net().sent.push_back(value);
        return 0;
    },
};

class NetConsoleTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The double outlives each test, so it goes back to its defaults here: empty lists,
        // connected, no resets. Hooks are not installed here; a test that wants a network layer
        // sets them itself.
        Net() = {};
        ASSERT_EQ(qv_NetConsole_RegisterCommands(), 0);
    }
    void TearDown() override {
        // Without this the hooks would carry over into the next test, and the one that expects no
        // session would find the double if it ran later.
        qv_NetConsole_SetHooks(nullptr);
        ConsoleTest::TearDown();
    }
};

const std::string kDash = "@M" + std::string(72, '-') + "\n";

TEST_F(NetConsoleTest, WithoutANetworkLayerThereIsNoSession) {
    const std::string error = std::string("Error: ") + qv_GetErrorString(kQvNetErrorNotConnected) + ".\n";
    EXPECT_EQ(Run("Net_Players"), error);
    EXPECT_EQ(Run("Net_DumpState", "clear"), "DD state cleared\n");
    // With no classes to list, the rule under the headings and the rule above the totals meet,
    // hence kDash twice.
    EXPECT_EQ(Run("Net_DumpState"), "Message class states:\n@Mname:                           #S:     #R:     bS:     bR:     "
                                     "usR:    \n" + kDash + kDash +
                                     "@M                       Totals:  0       0       0       0       \n"
                                     "Member states:\n" + kDash);
    EXPECT_EQ(Run("Net_Test", "ignore 3"), "");
    EXPECT_EQ(Run("Net_TraceLevel", "3"), "");
    // Reads as 0x1234. It has to be non-zero, since a zero value is ignored before any reply is
    // tried.
    const std::uint8_t breakId[] = {0x34, 0x12};
    qv_NetConsole_ReceiveDebugBreak(breakId, sizeof breakId);  // nothing to send it with
}

TEST_F(NetConsoleTest, PlayersThatAreNotLeavingAreListedUntilTheWalkEnds) {
    qv_NetConsole_SetHooks(&kFakeHooks);
    // The last flag marks a player as leaving, so Bo gets no row.
    Net().players = {{1, "Anna", true, false}, {2, "Bo", false, true}, {7, "Cy", false, false}};
    EXPECT_EQ(Run("Net_Players"), "id=1, name=\"Anna\", local=yes\nid=7, name=\"Cy\", local=no\n");
    Net().playersResult = kQvNetErrorNotConnected;  // the session left the connected state on the way
    EXPECT_EQ(Run("Net_Players"), "id=1, name=\"Anna\", local=yes\nid=7, name=\"Cy\", local=no\nError: " +
                                      std::string(qv_GetErrorString(kQvNetErrorNotConnected)) + ".\n");
}

TEST_F(NetConsoleTest, DumpStateListsClassesWithTotalsAndMembersAndClearOnlyResets) {
    qv_NetConsole_SetHooks(&kFakeHooks);
    // The totals add the first four columns: 1+10, 2+20, 30+300 and 40+400. The fifth column, 5
    // and 6, has no total. An empty name prints as (unnamed).
    Net().classes = {{"Dynamics", 1, 2, 30, 40, 5}, {"", 10, 20, 300, 400, 6}};
    // The second member has no address, so its line is the bare "(no players)".
    Net().members = {{true, "10.0.0.1:5", false, {"Anna", "Bo"}}, {false, "", false, {}}, {true, "gone", true, {"X"}}};
    const std::string table = Run("Net_DumpState", "dump.txt");
    EXPECT_NE(table.find("@MDynamics                        1       2       30      40      5       \n"), std::string::npos)
        << table;
    EXPECT_NE(table.find("@M(unnamed)                       10      20      300     400     6       \n"), std::string::npos);
    EXPECT_NE(table.find("Totals:  11      22      330     440     \n"), std::string::npos);
    EXPECT_NE(table.find("Member states:\n" + kDash + "10.0.0.1:5 - (Anna,Bo)\n(no players)\n"), std::string::npos);
    EXPECT_EQ(table.find("gone"), std::string::npos) << "a leaving member is passed over";
    // The member still holds Anna and Bo, but once disconnected its line keeps the address and
    // drops the names.
    Net().connected = false;
    EXPECT_NE(Run("Net_DumpState").find("10.0.0.1:5 - (no players)\n"), std::string::npos);
    EXPECT_EQ(Net().resets, 0);
    EXPECT_EQ(Run("Net_DumpState", "CLEAR"), "DD state cleared\n");
    EXPECT_EQ(Net().resets, 1);
}

TEST_F(NetConsoleTest, TestIgnoreSetsTheTwoOptionsAndAnythingElseNothing) {
    qv_NetConsole_SetHooks(&kFakeHooks);
    EXPECT_EQ(Run("Net_Test"), "Must specify at least the name of the test.\n");
    // A missing number, a non-number and an unknown test name are all passed over silently.
    for (const char* args : {"ignore", "ignore x", "other 3"}) {
        EXPECT_EQ(Run("Net_Test", args), "") << args;
        EXPECT_TRUE(Net().options.empty()) << args;
    }
    EXPECT_EQ(Run("Net_Test", "IGNORE 3"), "");
    // The typed 3 goes to option 6, and option 15 is switched to 1. Comparing the whole vector
    // also fixes the order and rules out further calls.
    EXPECT_EQ(Net().options, (std::vector<std::pair<int, int>>{{6, 3}, {15, 1}}));
}

TEST_F(NetConsoleTest, ADebugBreakIsAnsweredWithZeroAndZeroIsIgnored) {
    qv_NetConsole_SetHooks(&kFakeHooks);
    const std::uint8_t zero[] = {0, 0};
    qv_NetConsole_ReceiveDebugBreak(zero, sizeof zero);
    // Non-zero, but one byte is too short for a 16-bit value, so it gets no answer.
    const std::uint8_t shortPayload[] = {0xFF};
    qv_NetConsole_ReceiveDebugBreak(shortPayload, sizeof shortPayload);
    EXPECT_TRUE(Net().sent.empty());
    const std::uint8_t breakId[] = {0x00, 0x80};  // bit 15 only: the value is read least significant bit first
    qv_NetConsole_ReceiveDebugBreak(breakId, sizeof breakId);
    // The reply is 0, not an echo of 0x8000. As a received zero is ignored, two sides cannot keep
    // answering each other.
    EXPECT_EQ(Net().sent, (std::vector<std::uint16_t>{0}));
}

TEST_F(NetConsoleTest, TheCommandsAreRegisteredOnceWithTheirHelp) {
    // SetUp has already registered the commands; a repeat succeeds and adds nothing.
    EXPECT_EQ(qv_NetConsole_RegisterCommands(), 0);
    int count = 0;
    // Walks the whole list, because a lookup by name would not reveal a duplicate.
    for (int k = 0; k < qv_Console_GetCommandCount(); ++k) count += qv_Console_GetCommand(k)->name == "Net_Players" ? 1 : 0;
    EXPECT_EQ(count, 1);
    ASSERT_NE(qv_Console_FindCommand("Net_TraceLevel"), nullptr);
    EXPECT_EQ(qv_Console_FindCommand("Net_TraceLevel")->help, "Net_TraceLevel <i>\nSet debug trace level (0=none, 3=max).");
    EXPECT_EQ(qv_Console_FindCommand("Net_DumpState")->help, "Net_DumpState [filename]\nDump internal DD state info.");
}

}  // namespace
