// The network layer's diagnostic console commands.
#include "engine/dynamics/console/qv_NetConsole.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include "engine/dynamics/qv_DynamicsState.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/system/diag/qv_ErrorString.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsolePrint.h"

namespace {

constexpr int kDebugBreakBits = 16;
constexpr const char* kDashLine =
    "@M------------------------------------------------------------------------\n";  // "@M" and 72 dashes

const qvNetConsoleHooks* Hooks() { return qv_Dynamics_State().netConsoleHooks.load(std::memory_order_acquire); }

struct NetCommand {
    const char* name;
    const char* help;
    qvConsoleHandler handler;
};

const NetCommand kNetCommands[] = {
    {"Net_Players", "Net_Players\nList current players.", qv_NetConsole_PlayersCommand},
    {"Net_DumpState", "Net_DumpState [filename]\nDump internal DD state info.", qv_NetConsole_DumpStateCommand},
    {"Net_Test", "Net_Test <name> [params]\nTrigger a test case.", qv_NetConsole_TestCommand},
    {"Net_TraceLevel", "Net_TraceLevel <i>\nSet debug trace level (0=none, 3=max).", qv_NetConsole_TraceLevelCommand},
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
    qv_Dynamics_State().netConsoleHooks.store(hooks, std::memory_order_release);
}

int qv_NetConsole_RegisterCommands() {
    for (const NetCommand& c : kNetCommands) {
        if (qv_Console_FindCommand(c.name)) continue;
        if (const int code = qv_Console_AddCommand(c.name, c.help, kQvConsoleListed, c.handler)) return code;
    }
    return 0;
}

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
