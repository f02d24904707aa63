// qv_NetConsole: the network layer's diagnostic console commands, "Net_Players", "Net_DumpState",
// "Net_Test" and "Net_TraceLevel", and the receive handler of the data distribution's debug-break
// message ("qvNmDdDebugBreak").
//
// The commands only report and reset what the network layer keeps (its session's players, the data
// distribution's statistics per message class and per member, its options, its outgoing bundles). The
// network layer sits above the dynamics, so it answers through the hooks it installs
// (qv_NetConsole_SetHooks) when it starts. While no hooks are installed there is no session: the player
// list reports the not-connected error (194), the state dump shows no message class and no member, and
// the test switch and the debug break change and send nothing.
//
// Output (qv_Console_Printf; lines that begin "@M" are table lines of the console):
//   Net_Players           "id=%i, name=\"%s\", local=%s\n" per player that is not leaving, or "Error: %s.\n"
//                         with the engine text of the error that kept the walk from starting or ended it.
//   Net_DumpState [file]  the message class table and the member list; the one argument "clear" (any
//                         case) resets the statistics instead and prints "DD state cleared\n". A file
//                         name is ignored: the tables go to the console, never to a file.
//   Net_Test ignore <i>   sets network option 6 to i and option 15 to 1; anything else does nothing, and
//                         no argument prints "Must specify at least the name of the test.\n".
//   Net_TraceLevel <i>    does nothing.
//
// Threads: the commands run on the console's caller; the hooks (in the dynamics state record, cleared
// with it) are read atomically.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The not-connected error: the session is not in its connected state.
inline constexpr int kQvNetErrorNotConnected = 194;
// The options "Net_Test ignore" sets.
inline constexpr int kQvNetOptionIgnoreValue = 6;
inline constexpr int kQvNetOptionIgnoreSwitch = 15;

inline constexpr const char* kQvNetDebugBreakMessage = "qvNmDdDebugBreak";

struct qvNetConsolePlayer {
    int id = 0;
    std::string name;
    bool local = false;
    bool leaving = false;
};

// A registered message class and its counters.
struct qvNetConsoleClass {
    std::string name;  // empty: unnamed
    std::uint32_t sent = 0;
    std::uint32_t received = 0;
    std::uint32_t bytesSent = 0;
    std::uint32_t bytesReceived = 0;
    std::uint32_t fifth = 0;  // the "usR" column
};

// A member of the distribution.
struct qvNetConsoleMember {
    bool hasAddress = false;  // the address could be converted to text
    std::string address;
    bool leaving = false;
    std::vector<std::string> players;  // the names of its players
};

// What the network layer answers. Every slot may be null.
struct qvNetConsoleHooks {
    // The session's players in iteration order, up to where the walk ended; 0, or the error that kept
    // it from starting or ended it (194 when the session is not, or no longer, connected).
    int (*list_players)(std::vector<qvNetConsolePlayer>& out);
    // The registered message classes (in index order), and the members.
    void (*list_classes)(std::vector<qvNetConsoleClass>& out);
    void (*list_members)(std::vector<qvNetConsoleMember>& out);
    // Whether the session is connected (a member's players are listed only then).
    bool (*is_connected)();
    // Resets the statistics of the classes and members.
    void (*reset_statistics)();
    // Sets a network option by number.
    void (*set_option)(int option, int value, int index);
    // Reserves a debug-break message with the value in the current outgoing bundle and flushes the
    // outgoing bundles at once; 0 or the message layer's error.
    int (*send_debug_break)(std::uint16_t value);
};

// Installs the hooks (null removes them); the table must stay valid while installed.
void qv_NetConsole_SetHooks(const qvNetConsoleHooks* hooks);

// Registers the four commands (listed) unless a command of that name is already there; the console's
// code (0, or 14 when its table is full). The network layer's command set-up calls it.
int qv_NetConsole_RegisterCommands();

int qv_NetConsole_PlayersCommand(int argc, char** argv);
int qv_NetConsole_DumpStateCommand(int argc, char** argv);
int qv_NetConsole_TestCommand(int argc, char** argv);
int qv_NetConsole_TraceLevelCommand(int argc, char** argv);
// "Net_Test ignore": option 6 := value, option 15 := 1.
void qv_NetConsole_SetIgnore(int value);

// The receive handler of "qvNmDdDebugBreak": reads the 16-bit break id (least significant bit first)
// from the payload; a value other than 0 is answered at once with the same message carrying 0. A payload
// shorter than 16 bits, or the value 0, sends nothing.
void qv_NetConsole_ReceiveDebugBreak(const std::uint8_t* payload, std::uint32_t size);
