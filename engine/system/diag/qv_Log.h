// qv_Log: the diagnostics log, the engine's one plain text log.
//
// Every subsystem writes rare-event messages here with qv_Log: one line per call, printf-style, a line
// feed added, no time stamp and no level, flushed before the call returns. It is separate from the log
// manager's named outputs (qv_LogManager.h): nothing written here reaches them.
//
// Where the text goes is decided once by the application: it names the file (qv_Log_SetFileName) and
// leaves the log on, or turns the log off (qv_Log_Disable) for the whole run. A message that arrives
// before a name was set opens the default name "DIAGNOSTICS_<yy-mm-dd>_<hh-mm>_SCRIPT_LOG.TXT" (local
// date and time, relative to the working folder); a name set after the file is open has no effect.
// The first open of a name in a run creates the file afresh; once closed (engine shut-down), a late
// message reopens it for appending, so the run's lines are kept.
//
// Threads: qv_Log may be called from any thread. A recursive log lock orders whole messages, so lines
// never interleave, and an inside-log flag drops a nested qv_Log made on the same thread while one is
// writing (the file layer's own logging while the log file is being opened, for example).
// qv_LogChannel writes under the same lock; the switches are atomics and their setters take no lock.
//
// File access goes through a small table of file operations (qvLogFileIO). By default it is the C
// library's stdio on the name as given (with "\" read as "/"); the engine's file layer installs its own
// table when it starts so that the log sees the same paths as every other file. A file handle here is
// whatever the installed table's open returns.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef QV_PRINTF_FORMAT
#if defined(__GNUC__)
#define QV_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define QV_PRINTF_FORMAT(fmt_index, first_arg)
#endif
#endif

// The file operations of the core: the diagnostics log, the log targets and the console's command,
// listing and pipe files. Every entry must be set, except read in a table that only writes.
struct qvLogFileIO {
    // Opens a file; null when it cannot be opened. Modes: "rb" reads, "wb" creates or empties, "ab"
    // creates or appends, "wbx" creates only a file that does not exist yet.
    void* (*open)(const char* name, const char* mode);
    // Writes size bytes; returns the number written.
    std::size_t (*write)(const void* data, std::size_t size, void* file);
    // Pushes buffered bytes to the file.
    void (*flush)(void* file);
    // The current write position in bytes (negative when it cannot be read).
    long (*tell)(void* file);
    // Closes the file.
    void (*close)(void* file);
    // Reads up to size bytes; returns the number read (0 at the end). The console reads its command
    // and listing files through it.
    std::size_t (*read)(void* data, std::size_t size, void* file) = nullptr;
};

// Installs a table of file operations (it must stay valid until it is replaced); null puts back the
// stdio default. Call it while no log file or target is open (at engine start-up or shut-down).
void qv_Log_SetFileIO(const qvLogFileIO* io);
// The table in use.
const qvLogFileIO& qv_Log_GetFileIO();

// Channels of qv_LogChannel.
inline constexpr std::uint32_t kQvLogChannelMaterials = 0x20;
inline constexpr std::uint32_t kQvLogChannelReplay = 0x40;
// Traces of decisions that a peer makes the same way (off unless enabled).
inline constexpr std::uint32_t kQvLogChannelTrace = 0x80;

// Writes one formatted line (the text is cut at the format's length plus 1023 characters).
void qv_Log(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
// Writes like qv_Log (under the same lock), only when the mask shares a bit with the enabled channels.
// A channel message is not stopped by a qv_Log running on the same thread.
void qv_LogChannel(std::uint32_t mask, const char* format, ...) QV_PRINTF_FORMAT(2, 3);

// The off switch: qv_Log_Disable drops every message until qv_Log_Enable.
void qv_Log_Enable();
void qv_Log_Disable();
bool qv_Log_IsEnabled();

// The enabled channel set (empty at process start).
void qv_LogChannel_Enable(std::uint32_t mask);
void qv_LogChannel_Disable(std::uint32_t mask);
std::uint32_t qv_LogChannel_GetMask();
// 1 when the action-replay channel (0x40) is enabled, else 0.
int qv_LogChannel_IsReplayEnabled();

// Copies a non-null name (at most 511 characters) as the log file's name; null changes nothing. Only
// a name set before the file opens has an effect.
void qv_Log_SetFileName(const char* name);
// A program that names its log once it has read its command line (the game: its logs folder) asks for the
// lines before then to be held: until a name is set, no file is opened under the default name in the
// working folder; the lines wait in memory (at most kQvLogHeldBytes, later ones are dropped) and go to the
// named file first. Turning the log off drops them (nothing is written, as with the log off).
void qv_Log_HoldUntilNamed();
inline constexpr std::size_t kQvLogHeldBytes = 1u << 20;
// The log file's name (empty until one is set or made up).
const char* qv_Log_GetFileName();
// Opens the log file when it is not open (making up the default name when none was set). A failed
// open leaves no handle; the next message tries again.
void qv_Log_OpenFile();
// The open log file's handle, or null.
void* qv_Log_GetFile();
// Flushes the log file when it is open.
void qv_Log_FlushFile();
// Closes the log file when it is open and forgets it; a later message opens it again (appending when the
// name is still the one it was opened under).
void qv_Log_CloseFile();
// Closes the file and returns the log to its state before start-up: on, no channel, no name, the
// stdio file operations.
void qv_Log_ResetState();

// Writes the render-state record's two lines (nothing is recorded in this build).
void qv_Log_RenderStateRecord();
