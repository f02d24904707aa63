// qv_NetConsole: the network layer's developer console commands ("Net_..."), the trace level, and the
// receive handler of the data distribution's debug-break message ("qvNmDdDebugBreak").
//
// The commands only report and change what the network layer keeps (its transports, sessions and players,
// the data distribution's statistics, options, clock, port and broadcast address). The network layer sits
// above the dynamics, so it answers through the hooks it installs (qv_NetConsole_SetHooks) when it starts.
// While no hooks are installed there is no session: the operations report the not-connected error (194),
// the lists are empty, the state dump shows no message class and no member, and setters change nothing.
//
// Output (qv_Console_Printf; lines that begin "@M" are table lines of the console). A failure of the
// network layer prints "Error: %s.\n" with the engine text of its code.
//   Net_EnumConnections   "%i) %s\n" per connection from 1, or "No available connections.\n"; remembered.
//   Net_StartConnection i the i-th remembered connection ("Attempting to start connection: %s\n", then
//                         "Connection started.\n"); before a listing "Error: You must use
//                         'EnumConnections' first.\n"; i outside 1..count+1 "Error: Invalid connection
//                         index.\n"; i = count+1 "Error: Out of date connection list?\n"; no integer
//                         "Error: Invalid args.\n". Net_JoinSession does the same over the session list.
//   Net_StopConnection, Net_LeaveSession   "Connection stopped.\n" / "Left session.\n" on success.
//   Net_EnumSessions      with the network state above 1, the sessions as the connections; else 194.
//   Net_CreateSession n m exactly two arguments, m an integer ("Invalid arguments.\n" otherwise); the name
//                         cut to 127 characters; "Session created.\n".
//   Net_CreatePlayer n, Net_DestroyPlayer h   need an active session (state 3); only failures print.
//   Net_Players           "id=%i, name=\"%s\", local=%s\n" per player that is not leaving, or the error that
//                         kept the walk from starting or ended it.
//   Net_DumpState [file]  the message class table and the member list; the one argument "clear" (any
//                         case) resets the statistics instead and prints "DD state cleared\n". A file
//                         name is ignored: the tables go to the console, never to a file.
//   Net_Test ignore <i>   sets network option 6 to i and option 15 to 1; anything else does nothing, and
//                         no argument prints "Must specify at least the name of the test.\n".
//   Net_TraceLevel <i>    does nothing.
//   Net_LostTime v        adds v ms of lost time (a positive v moves the network clock back).
//   Net_BundleDelay [ms]  sets the simulated bundle delay, or prints "Delay = %dms\n".
//   Net_GuaranteeTest n   n 1-3 sends three guarantee test messages (address, member, session) to the
//                         first remote member, then "Starting Guarantee Test\n"; the sequence moves by 100.
//   Net_PortNumber [n]    sets the port, or prints "Port %d\n".
//   Net_BroadcastAddress [a.b.c.d:p]  sets the broadcast address; prints "Address:%s\n" with the address
//                         as text, or with "Address Format Error!" (nothing changed) for text that does not
//                         parse.
//   Net_Show name         by its first letter, any case: off 0, packets 1, delay 2, bandwidth 3.
//   Net_RecordPacketContents   network option 20 := 1.
//   Net_ControlsLag [a]   0 < a < 50 sets the controls lag in dynamics frames, other values print "Error";
//                         no argument prints "NetControlsLag %d" (neither has a line feed).
//
// Threads: the commands run on the console's caller; the hooks (in the dynamics state record, cleared
// with it) are read atomically.
#pragma once

#include <atomic>

#include <cstdint>
#include <string>
#include <vector>

// The not-connected error: the session is not in its connected state.
inline constexpr int kQvNetErrorNotConnected = 194;
// The options "Net_Test ignore" sets.
inline constexpr int kQvNetOptionIgnoreValue = 6;
inline constexpr int kQvNetOptionIgnoreSwitch = 15;
// The option "Net_RecordPacketContents" sets to 1 (the layer saves random packets).
inline constexpr int kQvNetOptionBundleDump = 20;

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

    // ---- connections, sessions and players ----
    // The connections that can be started (the registered transports) by name, in order; 0 or an error.
    int (*list_connections)(std::vector<std::string>& out) = nullptr;
    // Starts the connection at that position of the list (from 0); stops the current one.
    int (*start_connection)(int index) = nullptr;
    int (*stop_connection)() = nullptr;
    // The network state (3: a session is active).
    int (*get_state)() = nullptr;
    // Refreshes the session list and names its sessions; 0 or an error.
    int (*list_sessions)(std::vector<std::string>& out) = nullptr;
    int (*create_session)(const std::string& name, std::uint16_t maxPlayers) = nullptr;
    // Joins the session at that position of the last list (from 0).
    int (*join_session)(int index) = nullptr;
    int (*leave_session)() = nullptr;
    int (*create_player)(const std::string& name) = nullptr;
    int (*destroy_player)(int handle) = nullptr;

    // ---- clock, traffic and addresses ----
    // Adds to the lost time; a positive value also moves the network clock back by it.
    void (*add_lost_time)(int ms) = nullptr;
    int (*get_bundle_delay)() = nullptr;
    void (*set_bundle_delay)(int ms) = nullptr;
    // Sends three guarantee test messages from that sequence number: n 1 to the first remote member's
    // address, 2 to the member, 3 to the session. False when no member that is neither removed nor this
    // machine's is there (nothing sent).
    bool (*guarantee_test)(int n, std::uint32_t sequence) = nullptr;
    int (*get_port)() = nullptr;
    void (*set_port)(std::uint16_t port) = nullptr;
    // The broadcast address as text, and setting it (IPv4 and port).
    std::string (*broadcast_text)() = nullptr;
    void (*set_broadcast)(const std::uint8_t ip[4], std::uint16_t port) = nullptr;
    // The statistics display: 0 off, 1 packets, 2 delay, 3 bandwidth.
    void (*set_show_mode)(int mode) = nullptr;
    // The controls lag in dynamics frames.
    int (*get_controls_lag)() = nullptr;
    void (*set_controls_lag)(int frames) = nullptr;
};

// Installs the hooks (null removes them); the table must stay valid while installed.
void qv_NetConsole_SetHooks(const qvNetConsoleHooks* hooks);

// Registers the commands (listed) unless a command of that name is already there; the console's code (0,
// or 14 when its table is full).
int qv_NetConsole_RegisterCommands();
// The network layer's start-up: forgets the enumerated connection and session lists, sets the trace level
// to 3 and registers the commands.
int qv_NetConsole_Register();
// The stored trace level (nothing reads it: the trace prints nothing).
int qv_NetConsole_GetTraceLevel();
void qv_NetConsole_SetTraceLevel(int level);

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

// This field of the dynamics record (qv_Dynamics_State() made on first use).
std::atomic<const qvNetConsoleHooks*>& qv_Dynamics_NetConsoleHooks();
