// The network layer's diagnostic console commands.
#include "engine/dynamics/console/qv_NetConsole.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/dynamics/console/qv_NetConsole.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/system/diag/qv_ErrorString.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsolePrint.h"

namespace {

constexpr int kDebugBreakBits = 16;
constexpr const char* kDashLine =
    "@M------------------------------------------------------------------------\n";  // "@M" and 72 dashes

const qvNetConsoleHooks* Hooks() { return qv_Dynamics_NetConsoleHooks().load(std::memory_order_acquire); }

constexpr int kSessionActive = 3;
constexpr int kNameLimit = 127;
constexpr int kControlsLagLimit = 50;
constexpr std::uint32_t kGuaranteeSequenceStep = 100;

// What the commands remember between calls: the last enumerated lists (a count of -1 when none was
// made), the guarantee test's sequence number and the trace level.
struct NetConsoleState {
    std::vector<std::string> connections;
    int connectionCount = -1;
    std::vector<std::string> sessions;
    int sessionCount = -1;
    std::uint32_t guaranteeSequence = 0;
    int traceLevel = 0;
};
NetConsoleState& State() {
    static NetConsoleState state;
    return state;
}

// A whole argument as a decimal integer (a sign allowed); false for anything else.
bool ParseInt(const char* text, long& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    out = value;
    return true;
}

void PrintError(int code) { qv_Console_Printf("Error: %s.\n", qv_GetErrorString(code)); }

bool SessionActive(const qvNetConsoleHooks* hooks) {
    return hooks && hooks->get_state && hooks->get_state() == kSessionActive;
}

std::string Cut(const char* text) { return std::string(text).substr(0, kNameLimit); }

// "Net_StartConnection" and "Net_JoinSession": the n-th entry (from 1) of a remembered list. The range
// check allows one past the list's end; that entry then reports the list as out of date.
struct PickTexts {
    const char* notEnumerated;
    const char* attempting;
    const char* done;
    const char* outOfDate;
};
int PickFromList(int argc, char** argv, const std::vector<std::string>& names, int count, const PickTexts& texts,
                 int (*start)(int)) {
    if (count < 0) {
        qv_Console_Printf("%s", texts.notEnumerated);
        return 0;
    }
    long n = 0;
    if (argc != 1 || !ParseInt(argv[0], n)) {
        qv_Console_Printf("Error: Invalid args.\n");
        return 0;
    }
    if (n < 1 || n > count + 1) {
        qv_Console_Printf("Error: Invalid connection index.\n");
        return 0;
    }
    if (static_cast<std::size_t>(n) > names.size()) {
        qv_Console_Printf("%s", texts.outOfDate);
        return 0;
    }
    qv_Console_Printf(texts.attempting, names[static_cast<std::size_t>(n - 1)].c_str());
    const int code = start ? start(static_cast<int>(n - 1)) : kQvNetErrorNotConnected;
    if (code == 0) {
        qv_Console_Printf("%s", texts.done);
    } else {
        PrintError(code);
    }
    return 0;
}

void PrintList(const std::vector<std::string>& names, const char* none) {
    if (names.empty()) qv_Console_Printf("%s", none);
    for (std::size_t i = 0; i < names.size(); ++i) qv_Console_Printf("%i) %s\n", static_cast<int>(i + 1), names[i].c_str());
}

// Runs a session operation and reports a failure; "done" (when given) on success.
void Report(int code, const char* done) {
    if (code != 0) {
        PrintError(code);
    } else if (done) {
        qv_Console_Printf("%s", done);
    }
}

int EnumConnectionsCommand(int, char**) {
    const qvNetConsoleHooks* hooks = Hooks();
    NetConsoleState& st = State();
    st.connections.clear();
    st.connectionCount = -1;
    const int code = hooks && hooks->list_connections ? hooks->list_connections(st.connections) : 0;
    if (code != 0) {
        st.connections.clear();
        PrintError(code);
        return 0;
    }
    PrintList(st.connections, "No available connections.\n");
    st.connectionCount = static_cast<int>(st.connections.size());
    return 0;
}

int StartConnectionCommand(int argc, char** argv) {
    const qvNetConsoleHooks* hooks = Hooks();
    const NetConsoleState& st = State();
    return PickFromList(argc, argv, st.connections, st.connectionCount,
                        {"Error: You must use 'EnumConnections' first.\n", "Attempting to start connection: %s\n",
                         "Connection started.\n", "Error: Out of date connection list?\n"},
                        hooks ? hooks->start_connection : nullptr);
}

int StopConnectionCommand(int, char**) {
    const qvNetConsoleHooks* hooks = Hooks();
    Report(hooks && hooks->stop_connection ? hooks->stop_connection() : kQvNetErrorNotConnected, "Connection stopped.\n");
    return 0;
}

int EnumSessionsCommand(int, char**) {
    const qvNetConsoleHooks* hooks = Hooks();
    NetConsoleState& st = State();
    st.sessions.clear();
    st.sessionCount = -1;
    if (!hooks || !hooks->get_state || hooks->get_state() <= 1 || !hooks->list_sessions) {
        PrintError(kQvNetErrorNotConnected);
        return 0;
    }
    if (const int code = hooks->list_sessions(st.sessions); code != 0) {
        st.sessions.clear();
        PrintError(code);
        return 0;
    }
    PrintList(st.sessions, "No available sessions.\n");
    st.sessionCount = static_cast<int>(st.sessions.size());
    return 0;
}

int CreateSessionCommand(int argc, char** argv) {
    long players = 0;
    if (argc != 2 || !ParseInt(argv[1], players)) {
        qv_Console_Printf("Invalid arguments.\n");
        return 0;
    }
    const qvNetConsoleHooks* hooks = Hooks();
    const int code = hooks && hooks->create_session
                         ? hooks->create_session(Cut(argv[0]), static_cast<std::uint16_t>(players))
                         : kQvNetErrorNotConnected;
    Report(code, "Session created.\n");
    return 0;
}

int JoinSessionCommand(int argc, char** argv) {
    const qvNetConsoleHooks* hooks = Hooks();
    const NetConsoleState& st = State();
    return PickFromList(argc, argv, st.sessions, st.sessionCount,
                        {"Error: You must use 'EnumSessions' first.\n", "Attempting to join session: %s\n",
                         "Session joined.\n", "Error: Out of date session list?\n"},
                        hooks ? hooks->join_session : nullptr);
}

int LeaveSessionCommand(int, char**) {
    const qvNetConsoleHooks* hooks = Hooks();
    Report(hooks && hooks->leave_session ? hooks->leave_session() : kQvNetErrorNotConnected, "Left session.\n");
    return 0;
}

int CreatePlayerCommand(int argc, char** argv) {
    if (argc != 1) {
        qv_Console_Printf("Invalid arguments.\n");
        return 0;
    }
    const qvNetConsoleHooks* hooks = Hooks();
    if (!SessionActive(hooks) || !hooks->create_player) {
        PrintError(kQvNetErrorNotConnected);
        return 0;
    }
    Report(hooks->create_player(Cut(argv[0])), nullptr);
    return 0;
}

int DestroyPlayerCommand(int argc, char** argv) {
    long handle = 0;
    if (argc != 1 || !ParseInt(argv[0], handle)) {
        qv_Console_Printf("Invalid arguments.\n");
        return 0;
    }
    const qvNetConsoleHooks* hooks = Hooks();
    if (!SessionActive(hooks) || !hooks->destroy_player) {
        PrintError(kQvNetErrorNotConnected);
        return 0;
    }
    Report(hooks->destroy_player(static_cast<int>(handle)), nullptr);
    return 0;
}

int LostTimeCommand(int argc, char** argv) {
    long ms = 0;
    const qvNetConsoleHooks* hooks = Hooks();
    if (argc == 1 && ParseInt(argv[0], ms) && hooks && hooks->add_lost_time) hooks->add_lost_time(static_cast<int>(ms));
    return 0;
}

int BundleDelayCommand(int argc, char** argv) {
    const qvNetConsoleHooks* hooks = Hooks();
    long ms = 0;
    if (argc >= 1) {
        if (ParseInt(argv[0], ms) && hooks && hooks->set_bundle_delay) hooks->set_bundle_delay(static_cast<int>(ms));
        return 0;
    }
    qv_Console_Printf("Delay = %dms\n", hooks && hooks->get_bundle_delay ? hooks->get_bundle_delay() : 0);
    return 0;
}

int GuaranteeTestCommand(int argc, char** argv) {
    long n = 0;
    if (argc >= 1 && !ParseInt(argv[0], n)) n = 0;
    if (n < 1 || n > 3) return 0;
    const qvNetConsoleHooks* hooks = Hooks();
    NetConsoleState& st = State();
    if (!hooks || !hooks->guarantee_test || !hooks->guarantee_test(static_cast<int>(n), st.guaranteeSequence)) return 0;
    st.guaranteeSequence += kGuaranteeSequenceStep;
    qv_Console_Printf("Starting Guarantee Test\n");
    return 0;
}

int PortNumberCommand(int argc, char** argv) {
    const qvNetConsoleHooks* hooks = Hooks();
    long port = 0;
    if (argc >= 1) {
        if (ParseInt(argv[0], port) && port >= 0 && port <= 0xFFFF && hooks && hooks->set_port) {
            hooks->set_port(static_cast<std::uint16_t>(port));
        }
        return 0;
    }
    qv_Console_Printf("Port %d\n", hooks && hooks->get_port ? hooks->get_port() : 0);
    return 0;
}

// "a.b.c.d:port" with every number in range and nothing after it.
bool ParseIPv4(const char* text, std::uint8_t ip[4], std::uint16_t& port) {
    int v[5] = {};
    int used = 0;
    if (std::sscanf(text, "%d.%d.%d.%d:%d%n", &v[0], &v[1], &v[2], &v[3], &v[4], &used) != 5 || text[used] != '\0') {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (v[i] < 0 || v[i] > 255) return false;
        ip[i] = static_cast<std::uint8_t>(v[i]);
    }
    if (v[4] < 0 || v[4] > 0xFFFF) return false;
    port = static_cast<std::uint16_t>(v[4]);
    return true;
}

int BroadcastAddressCommand(int argc, char** argv) {
    const qvNetConsoleHooks* hooks = Hooks();
    // An argument that is no "a.b.c.d:port" sets nothing: the address in use is shown all the same.
    std::uint8_t ip[4] = {};
    std::uint16_t port = 0;
    if (argc >= 1 && ParseIPv4(argv[0], ip, port) && hooks && hooks->set_broadcast) hooks->set_broadcast(ip, port);
    const std::string text = hooks && hooks->broadcast_text ? hooks->broadcast_text() : "Address Format Error!";
    qv_Console_Printf("Address:%s\n", text.c_str());
    return 0;
}

int ShowCommand(int argc, char** argv) {
    if (argc < 1 || !argv[0][0]) return 0;
    int mode = -1;
    switch (argv[0][0]) {
        case 'o': case 'O': mode = 0; break;
        case 'p': case 'P': mode = 1; break;
        case 'd': case 'D': mode = 2; break;
        case 'b': case 'B': mode = 3; break;
        default: return 0;
    }
    const qvNetConsoleHooks* hooks = Hooks();
    if (hooks && hooks->set_show_mode) hooks->set_show_mode(mode);
    return 0;
}

int RecordPacketContentsCommand(int, char**) {
    const qvNetConsoleHooks* hooks = Hooks();
    if (hooks && hooks->set_option) hooks->set_option(kQvNetOptionBundleDump, 1, 0);
    return 0;
}

int ControlsLagCommand(int argc, char** argv) {
    const qvNetConsoleHooks* hooks = Hooks();
    if (argc >= 1) {
        long frames = 0;
        if (!ParseInt(argv[0], frames) || frames <= 0 || frames >= kControlsLagLimit) {
            qv_Console_Printf("Error");
            return 0;
        }
        if (hooks && hooks->set_controls_lag) hooks->set_controls_lag(static_cast<int>(frames));
        return 0;
    }
    qv_Console_Printf("NetControlsLag %d", hooks && hooks->get_controls_lag ? hooks->get_controls_lag() : 0);
    return 0;
}

struct NetCommand {
    const char* name;
    const char* help;
    qvConsoleHandler handler;
};

// In registration order; the first help text names the session listing, as it always has.
const NetCommand kNetCommands[] = {
    {"Net_EnumConnections", "Net_EnumSessions\nLists available connections.", EnumConnectionsCommand},
    {"Net_StartConnection", "Net_StartConnection <i>\nStart a connection.", StartConnectionCommand},
    {"Net_StopConnection", "Net_StopConnection\nStops the current connection.", StopConnectionCommand},
    {"Net_EnumSessions", "Net_EnumSessions\nLists available game sessions.", EnumSessionsCommand},
    {"Net_CreateSession", "Net_CreateSession <name> <max players>\nCreate a new session.", CreateSessionCommand},
    {"Net_JoinSession", "Net_JoinSession <i>\nJoin an enumerated session.", JoinSessionCommand},
    {"Net_LeaveSession", "Net_LeaveSession\nLeave the current session.", LeaveSessionCommand},
    {"Net_CreatePlayer", "Net_CreatePlayer <name>\nCreate a new player.", CreatePlayerCommand},
    {"Net_DestroyPlayer", "Net_DestroyPlayer <handle>\nDestroy the player with the specified handle.",
     DestroyPlayerCommand},
    {"Net_Players", "Net_Players\nList current players.", qv_NetConsole_PlayersCommand},
    {"Net_TraceLevel", "Net_TraceLevel <i>\nSet debug trace level (0=none, 3=max).", qv_NetConsole_TraceLevelCommand},
    {"Net_DumpState", "Net_DumpState [filename]\nDump internal DD state info.", qv_NetConsole_DumpStateCommand},
    {"Net_Test", "Net_Test <name> [params]\nTrigger a test case.", qv_NetConsole_TestCommand},
    {"Net_LostTime", "Net_LostTime <time ms> \nModify the game clock.", LostTimeCommand},
    {"Net_BundleDelay", "Net_BundleDelay <time ms> \nSimulate network lag.", BundleDelayCommand},
    {"Net_GuaranteeTest", "Net_GuaranteeTest <n> \nn=1 for address test\nn=2 for member test\nn=3 for session",
     GuaranteeTestCommand},
    {"Net_PortNumber", "Net_PortNumber <n> \nSets/displays port number", PortNumberCommand},
    {"Net_BroadcastAddress", "Net_BroadcastAddress <n> \nSets/displays net address", BroadcastAddressCommand},
    {"Net_Show", "Net_Show <name> \nShows net info.\n<name> can be off, delay, bandwidth, packets", ShowCommand},
    {"Net_RecordPacketContents", "Net_RecordPacketContents\nSave random packets to disc", RecordPacketContentsCommand},
    {"Net_ControlsLag", "Net_ControlsLag\nControl lad in dynamics frames. Used to reduce net rewinds", ControlsLagCommand},
};

void PrintClassTable(const qvNetConsoleHooks* hooks) {
    qv_Console_Printf("Message class states:\n");
    qv_Console_Printf("@M%-32s%-8s%-8s%-8s%-8s%-8s\n", "name:", "#S:", "#R:", "bS:", "bR:", "usR:");
    qv_Console_Printf("%s", kDashLine);
    std::vector<qvNetConsoleClass> classes;
    if (hooks && hooks->list_classes) hooks->list_classes(classes);
    std::uint32_t sent = 0, received = 0, bytesSent = 0, bytesReceived = 0;
    for (const qvNetConsoleClass& c : classes) {
        qv_Console_Printf("@M%-32s%-8u%-8u%-8u%-8u%-8u\n", c.name.empty() ? "(unnamed)" : c.name.c_str(), c.sent,
                          c.received, c.bytesSent, c.bytesReceived, c.fifth);
        sent += c.sent;
        received += c.received;
        bytesSent += c.bytesSent;
        bytesReceived += c.bytesReceived;
    }
    qv_Console_Printf("%s", kDashLine);
    qv_Console_Printf("@M%32s%-8u%-8u%-8u%-8u\n", "Totals:  ", sent, received, bytesSent, bytesReceived);
}

void PrintMembers(const qvNetConsoleHooks* hooks) {
    qv_Console_Printf("Member states:\n");
    qv_Console_Printf("%s", kDashLine);
    std::vector<qvNetConsoleMember> members;
    if (hooks && hooks->list_members) hooks->list_members(members);
    const bool connected = hooks && hooks->is_connected && hooks->is_connected();
    for (const qvNetConsoleMember& m : members) {
        if (m.leaving) continue;
        std::string line;
        if (m.hasAddress) line = m.address + " - ";
        if (!connected || m.players.empty()) {
            line += "(no players)\n";
        } else {
            line += "(";
            for (std::size_t i = 0; i < m.players.size(); ++i) line += (i ? "," : "") + m.players[i];
            line += ")\n";
        }
        qv_Console_Printf("%s", line.c_str());
    }
}

}  // namespace

void qv_NetConsole_SetHooks(const qvNetConsoleHooks* hooks) {
    qv_Dynamics_NetConsoleHooks().store(hooks, std::memory_order_release);
}

int qv_NetConsole_RegisterCommands() {
    for (const NetCommand& c : kNetCommands) {
        if (qv_Console_FindCommand(c.name)) continue;
        if (const int code = qv_Console_AddCommand(c.name, c.help, kQvConsoleListed, c.handler)) return code;
    }
    return 0;
}

int qv_NetConsole_Register() {
    NetConsoleState& st = State();
    st.connections.clear();
    st.connectionCount = -1;
    st.sessions.clear();
    st.sessionCount = -1;
    st.traceLevel = 3;
    return qv_NetConsole_RegisterCommands();
}

int qv_NetConsole_GetTraceLevel() { return State().traceLevel; }
void qv_NetConsole_SetTraceLevel(int level) { State().traceLevel = level; }

int qv_NetConsole_PlayersCommand(int, char**) {
    const qvNetConsoleHooks* hooks = Hooks();
    std::vector<qvNetConsolePlayer> players;
    const int code = hooks && hooks->list_players ? hooks->list_players(players) : kQvNetErrorNotConnected;
    for (const qvNetConsolePlayer& p : players) {
        if (p.leaving) continue;
        qv_Console_Printf("id=%i, name=\"%s\", local=%s\n", p.id, p.name.c_str(), p.local ? "yes" : "no");
    }
    if (code != 0) qv_Console_Printf("Error: %s.\n", qv_GetErrorString(code));
    return 0;
}

int qv_NetConsole_DumpStateCommand(int argc, char** argv) {
    const qvNetConsoleHooks* hooks = Hooks();
    if (argc == 1 && strcasecmp(argv[0], "clear") == 0) {
        if (hooks && hooks->reset_statistics) hooks->reset_statistics();
        qv_Console_Printf("DD state cleared\n");
        return 0;
    }
    PrintClassTable(hooks);
    PrintMembers(hooks);
    return 0;
}

void qv_NetConsole_SetIgnore(int value) {
    const qvNetConsoleHooks* hooks = Hooks();
    if (!hooks || !hooks->set_option) return;
    hooks->set_option(kQvNetOptionIgnoreValue, value, 0);
    hooks->set_option(kQvNetOptionIgnoreSwitch, 1, 0);
}

int qv_NetConsole_TestCommand(int argc, char** argv) {
    if (argc < 1) {
        qv_Console_Printf("Must specify at least the name of the test.\n");
        return 0;
    }
    int value = 0;
    if (strcasecmp(argv[0], "ignore") == 0 && argc >= 2 && std::sscanf(argv[1], "%i", &value) == 1) {
        qv_NetConsole_SetIgnore(value);
    }
    return 0;
}

int qv_NetConsole_TraceLevelCommand(int, char**) { return 0; }

void qv_NetConsole_ReceiveDebugBreak(const std::uint8_t* payload, std::uint32_t size) {
    if (!payload) return;
    qvBitStream stream;
    qv_BitStream_Init(&stream, const_cast<std::uint8_t*>(payload), size);
    const std::uint32_t value = qv_BitStream_ReadBits(&stream, kDebugBreakBits);
    if (stream.overflow || value == 0) return;
    const qvNetConsoleHooks* hooks = Hooks();
    if (hooks && hooks->send_debug_break) hooks->send_debug_break(0);
}
