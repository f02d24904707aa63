// engine/system/platform: the engine's face of the operating system. The game window and its procedure
// and pump, the end-of-frame service, PC system services (single instance, processes, system
// information), the registry, the application life cycle and small platform utilities.
//
// qv_PCSystem: the engine's PC toolbox: the single-instance guard, opening web addresses, starting and
// controlling child processes, and system-information queries.
//
// Single instance: a named mutex "Global\" + the application title. Its handle is kept in one global;
// storing a new handle closes the previous one.
//
// Processes are started from an argument vector, never through a command interpreter: text that comes
// from outside (a web address) is always exactly one argument. qv_System_OpenUrl accepts http and https
// addresses only.
//
// The lookups of the browser command and of special folders return process-wide buffers of 260
// characters that the next call overwrites. Nothing here is locked except where a comment says so:
// callers use these from one thread at a time (process start and the main loop).
//
// Shortcut files are written by the file layer's side (engine/files/paths/qv_PCSystemShortcut.h).
#pragma once

#include "engine/system/text/qv_String.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kQvApplicationTitle = "Wrakkmonger: Deep Havoc";
inline constexpr std::size_t kQvSystemResultChars = 260;

// A started process: its id and its main thread's id (both 0 until a process is started into it, and
// again once it has been seen to end).
struct qvProcess {
    std::int32_t process;
    std::int32_t thread;
};

// Filled by qv_System_GetProcessorInfo.
struct qvProcessorInfo {
    char vendor[13];               // 12 characters from CPUID function 0, zero-terminated
    std::uint32_t features;        // CPUID function 1, EDX
    std::uint32_t signature;       // CPUID function 1, EAX
    std::uint8_t extended_family;  // signature bits 20 and up
    std::uint8_t extended_model;   // bits 16-19
    std::uint8_t type;             // bits 12-15
    std::uint8_t family;           // bits 8-11
    std::uint8_t model;            // bits 4-7
    std::uint8_t stepping;         // bits 0-3
    float mhz;                     // measured clock
};

// Filled by qv_System_GetAssessment.
struct qvAssessment {
    float system_rating;
    float graphics_score;
    QV::SStringTemplate<char> graphics_title;
    float graphics3d_score;
    QV::SStringTemplate<char> graphics3d_title;
    float processor_score;
    QV::SStringTemplate<char> processor_title;
    float memory_score;
    QV::SStringTemplate<char> memory_title;
};

// ---- Single instance --------------------------------------------------------------------------------

// Opens the mutex (keeping the handle) and answers whether it exists, i.e. another instance holds it.
bool qv_System_IsInstanceRunning();
// Brings the running instance's game window to the foreground. Another process's windows cannot be
// reached headless: when the window is not found the call is logged and does nothing.
void qv_System_ActivateRunningInstance();
// Creates the mutex, owned when nobody held it, keeps the handle, and answers whether it already existed.
bool qv_System_ClaimSingleInstance();

// ---- Web addresses and processes ----------------------------------------------------------------------

// The shell command of the class "http" in HKEY_CLASSES_ROOT, else of the class that ".htm" names, else
// the system's opener for web addresses (xdg-open found on PATH, as "<path> %1"). Null when none.
const char* qv_System_GetBrowserCommand();
// Splits a command text into arguments without a shell: blanks separate, double quotes group (and are
// dropped), \" is a literal quote.
std::vector<std::string> qv_System_SplitCommandLine(const char* command);
// Opens an http or https address with the browser command: the address replaces the first "%1" inside
// its argument, or is appended as the last argument. True when the browser started.
bool qv_System_OpenUrl(const char* url, bool minimised, bool suspended, qvProcess* record);
// Starts argv[0] with the arguments (null-terminated vector). 1 started, 0 failed (or a null vector),
// -1 refused: a suspended start needs a record to resume it through (reported as a fatal error).
int qv_System_RunCommand(const char* const* argv, bool minimised, bool suspended, qvProcess* record);
// True while the process has not ended (an ended process's record is cleared).
bool qv_Process_IsRunning(qvProcess* record);
// Lets a suspended process run: the previous suspend count, or -1 when the record has no thread.
int qv_Process_Resume(qvProcess* record);

// ---- System information ------------------------------------------------------------------------------------

// Total physical memory in KiB (32-bit; 0 when it cannot be read).
std::uint32_t qv_System_GetTotalPhysicalMemoryKB();
// 64-bit KiB figures (0 when they cannot be read).
std::uint64_t qv_System_GetTotalPhysicalKB64();
std::uint64_t qv_System_GetTotalVirtualKB();
std::uint64_t qv_System_GetAvailableVirtualKB();
// The display adapter's dedicated video memory in bytes, from the graphic system's adapter description.
std::uint64_t qv_System_GetVideoMemory();
// An engine-heap copy (129 bytes) of display device index's description; null when there is no such
// device or it is a mirroring driver.
char* qv_System_GetDisplayAdapterName(std::uint32_t index);
// Present devices of a device setup class (there is no such class list here: 0).
std::uint32_t qv_System_CountDevices(const char* setup_class);
// The Visual Basic 6 run-time and the NT platform family do not exist here: false.
bool qv_System_HasVBRuntime();
bool qv_System_IsWindowsNT();
// Fills the processor record (clock measured over at least 50 ms); true.
bool qv_System_GetProcessorInfo(qvProcessorInfo* info);
// There is no system assessment here: false, the record untouched.
bool qv_System_GetAssessment(qvAssessment* assessment);
// A special folder's path in the process-wide buffer, or null (always for the Windows and system
// folders, 0x24 and 0x25).
const char* qv_System_GetSpecialFolder(int folder_id);
// The executable's path, or without full_path its folder (cut after the last separator). Returns the
// characters written (0 on failure or when the buffer is too small).
std::uint32_t qv_System_GetModulePath(char16_t* buffer, std::uint32_t size, bool full_path);
// Cuts a path after its last separator ("\" or "/"); a path without one is left as it is.
char* qv_System_StripFileName(char* path);
// Waits until qv_System_StopBlockAltTab is called (there is no task switcher to hold back here).
void qv_System_BlockAltTab();
void qv_System_StopBlockAltTab();

// ---- Platform information ---------------------------------------------------------------------------

// Reads the operating-system version (uname). On success the platform-information-ready flag is set
// and the answer is true; on failure the flag keeps its value and the answer is false.
bool qvPC_System_ReadVersion();
// The platform-information-ready flag.
bool qvPC_System_IsVersionRead();

// The device figures of the memory statistics that the renderer's memory graph and the diagnostics
// sampler show.
struct qvVideoMemoryFigures {
    std::uint32_t deviceFigure;    // the graphics device's 32-bit figure
    std::uint64_t deviceMemoryKB;  // the device's memory in KiB
};
// Where the figures come from: the graphics system installs a reader that copies them out under its own
// lock (device figure, device memory in bytes) and answers whether it could. Null removes it.
using qvVideoMemorySource = bool (*)(std::uint32_t* device_figure, std::uint64_t* device_bytes);
void qvPC_System_SetVideoMemorySource(qvVideoMemorySource source);
// Once the version has been read, fills the record from the installed source (bytes shifted down to
// KiB); before that, or without a source, the record is left alone. Always answers false.
bool qvPC_System_ReadVideoMemory(qvVideoMemoryFigures* record);

// A stored time in seconds; StampNow stores the milliseconds since the timer's start x 0.001, or 0 while
// the clocks are not running.
void qv_System_SetTimeStamp(float seconds);
float qv_System_GetTimeStamp();
void qv_System_StampNow();
// The input reset request: a flag with the time stamp above. Requesting stamps the time; while the request
// is pending the input layer forgets all input every frame, and it ends the request once the stamp is more
// than 0.75 s of real time old. Any thread may request.
void qv_System_RequestInputReset();
bool qv_System_IsInputResetRequested();
void qv_System_EndInputReset();
