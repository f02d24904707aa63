// qv_DebugDiagnostics: the diagnostic line rings and the per-thread indentation of their lines.
//
// Sources 0 to 15, each a ring of the newest 1,024,000 text lines (511 characters each) kept in memory
// and written to a text file on demand. Sources 0 to 3 can be written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/system/diag/qv_Debug.h"

// ---- Diagnostic line rings ----------------------------------------------------------------------

inline constexpr int kQvDiagnosticSources = 16;
inline constexpr int kQvDiagnosticWritableSources = 4;
inline constexpr std::uint32_t kQvDiagnosticRingLines = 1024000;
inline constexpr std::size_t kQvDiagnosticLineChars = 511;
// The two channels a network desynchronisation capture writes to files: the synchronisation lines and
// the collision lines.
inline constexpr int kQvNetSyncDiagnosticsChannel = 0;
inline constexpr int kQvNetCollisionDiagnosticsChannel = 1;

// Completes this thread's open line of the source, or writes a new whole line.
int qv_Diagnostics_WriteLine(int source, const char* format, ...) QV_PRINTF_FORMAT(2, 3);
// Starts or continues this thread's open line of the source and leaves it open; returns the number of
// characters formatted.
int qv_Diagnostics_OpenLine(int source, const char* format, ...) QV_PRINTF_FORMAT(2, 3);
// Writes the source's kept lines, oldest first, each followed by "\r\n". Nothing when the source has
// no lines or the file cannot be opened.
void qv_Diagnostics_WriteFile(int source, const char* file_name);
// Writes every source that has lines to "Diagnostic_Dump_<dd-mm-yy>_<hh-mm>_<source>".
void qv_Diagnostics_Dump();
// Forgets every source's lines and counter.
void qv_Diagnostics_Reset();
// Forgets every source and puts the rings' size back: the diagnostics before start-up.
void qv_Diagnostics_ResetState();
// Whether the dynamics world is re-simulating a network rewind: a line started then is marked "R: "
// instead of its indentation. Start-up installs the dynamics' answer; null removes it.
using qvDiagnosticsResimulationQuery = bool (*)();
void qv_Diagnostics_SetResimulationQuery(qvDiagnosticsResimulationQuery query);
// Lines ever started in the source.
std::uint32_t qv_Diagnostics_LineCount(int source);
// Tests only: forgets every source (as qv_Diagnostics_Reset) and makes the rings made from now on hold
// `lines` lines (at least 1) instead of kQvDiagnosticRingLines, so that wrapping can be tested without
// writing half a gigabyte. Call it while no other thread writes diagnostics.
void qv_Diagnostics_SetRingLinesForTesting(std::uint32_t lines);

// ---- Indentation of diagnostic lines (per thread) -----------------------------------------------

void qv_Debug_Indent();
void qv_Debug_Outdent();
int qv_Debug_GetIndent();
// Sets the current depth's prefix to three blanks, or to "<number>> ".
void qv_Debug_SetIndentBlank();
void qv_Debug_SetIndentNumber(int number);
