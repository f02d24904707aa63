// qv_NetConsoleLink: the network layer's answers to its developer console commands (qv_NetConsole, which
// sits below the network in the dynamics): the transports as connections, the session list, players,
// message statistics, options, lost time, the guarantee test, the UDP port and broadcast address, the
// statistics display and the controls lag. The synchronisation service's start-up installs it and
// registers the commands.
//
// Threads: main thread.
#pragma once

// Installs the hooks and registers the commands (qv_NetConsole_Register); 0 or the console's code.
int qv_NetConsoleLink_Install();
