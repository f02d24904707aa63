// The data-distribution layer's numbered options, its traffic statistics and the synchronised
// diagnostics capture.
//
// Options 1-23 (qv_Net_SetOption always answers 0):
//   1  send-loss percentage (0..100)         2  receive-loss percentage (0..100)
//   3  a value 0..1000, kept                 4  a percentage, kept
//   6  passed to the transport as (6, v)     13 controls lag 0..3 (the console's "NetControlsLag"; see
//                                               qv_Net_GetControlsLag)
//   15 passes (15, 1) to the transport       16 receive stop flag (v != 0)
//   20 bundle dump: the value's low byte     21 0 sets option word bit 15 (not joinable), else clears
//                                               it; then (21, v) to the transport
//   22 a flag kept for the game              23 passed to the transport as (23, v)
//   5, 7-12, 14, 17-19 have no effect.
//
// Threads: main thread.
#pragma once

#include <cstdint>
#include <string>

int qv_Net_SetOption(int option, int value);
// True when option word bit 15 is set (option 21 given 0).
bool qv_Net_GetOption21();
// The stored value of options 1-4, 13, 16, 20 and 22 (0 for the others).
int qv_Net_GetOption(int option);
// The controls lag, in network frames of 40 ms: this machine records its controls that many frames ahead
// of the step they drive, so that each frame's record is on its way to the other machines before they
// step that frame. It is the engine's network delay, set for the whole run (from the command line, the
// console or option 13), so a new session or a restart of the layer keeps it. Option 13 sets it within
// 0..3; the command line and the console reach further.
inline constexpr int kQvNetOptionControlsLagMax = 3;
inline constexpr int kQvNetControlsLagMax = 49;
int qv_Net_GetControlsLag();
// Stores the lag (clamped to 0..kQvNetControlsLagMax); the lag it replaces. The network clock's move that a
// longer lag asks for is the synchronisation service's (qv_Net_SetControlsLag).
int qv_Net_StoreControlsLag(int frames);
// Statistics mode 0, 1 (received bundles counted, wrapping at 16) or 3 (byte rates).
void qv_DataDist_SetStatsMode(int mode);
int qv_DataDist_GetStatsMode();
std::uint32_t qv_DataDist_GetBundleCounter16();
struct qvNetRateReading {
    float receivedBytesPerSecond;
    float sentBytesPerSecond;
    float receivedWirePerSecond;
    float sentWirePerSecond;
};
qvNetRateReading qv_DataDist_GetRates();

// The four letters of a capture code: 'A' + n mod 26, then n / 26, n / 676 and n / 17576, each mod 26.
void qv_Net_CaptureLetters(std::uint32_t code, char letters[4]);
// The file names of a capture: "Sync<member>_<letters>_<computer>[_host].TXT" and
// "ColDiag_<letters>_<computer>[_host].TXT". The computer name keeps letters, digits, "-" and "_" and has
// every other character replaced by "_", so a name from the system can never form a path.
std::string qv_Net_SyncFileName(int member_id, std::uint32_t code, const std::string& computer, bool host);
std::string qv_Net_ColDiagFileName(std::uint32_t code, const std::string& computer, bool host);
// Starts a synchronised capture: reserves "qvNmDdDebugBreak" for all members carrying a fresh non-zero
// code, flushes everything and dumps the diagnostics channels. Returns the code (0 when no message could
// be reserved).
std::uint32_t qv_DataDist_StartSyncDiagnostics();
// The second form: sends the capture message with code 0 and flushes, dumping nothing.
void qv_DataDist_DumpSyncDiagnostics(std::uint32_t code);

// The resynchronisation record and its text:
// "Resync type=<type>,0x<flags> lumps=0x<lumps> members=0x<members>".
struct qvNetResyncRecord {
    std::int32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t members = 0;
    std::uint32_t lumps = 0;
};
std::string qv_Net_ResyncText(const qvNetResyncRecord& record);
