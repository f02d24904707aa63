// Engine start-up and shut-down: the one call that brings the engine's services up and the one call that
// takes them down again, both made by the application on its main thread, once per process.
//
// The application zero-fills a qvEngineInput block, sets the fields it needs and calls
// qv_Engine_Startup before using any other engine service; a zero or null field asks for the default.
// Start-up runs four stages in a fixed order (core, platform, simulation, services) and returns 0 or the
// first non-zero code of a stage; a stage that fails leaves the earlier stages' services running, and the
// application ends the process. qv_Engine_Shutdown stops the services in a fixed order and ends with the
// memory manager, after which every free is ignored.
//
// The graphics lock is held for the whole of start-up unless some thread already owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>

// Offered every message of the game window first; a non-zero answer also passes the message on to the
// default processing.
typedef std::intptr_t (*qvWindowPrehook)(void* window, std::uint32_t message, std::uintptr_t wparam,
                                          std::intptr_t lparam);
typedef void (*qvShutdownCallback)();

// The start-up parameter block. The engine reads it only during qv_Engine_Startup (and writes
// `alignment`); it keeps no pointer to it.
struct qvEngineInput {
    const char* title;                      // window name = first 31 characters ("Ferrowood Games Application")
    const char* root_folder;                // data root and log folder ("DATA" and "LOGS")
    std::uint32_t alignment;                // written: the memory manager's base alignment on its first start
    std::uint32_t heap_limit;               // bytes in use above which the heap reports "BANG!!!" (none)
    std::uint32_t temp_stack_size;          // bytes of the temporary memory stack (0x40000)
    std::int32_t memory_corruption_size;    // obsolete: anything but 0 or 4 is reported
    std::int32_t frame_sync_mode;           // frame pacing mode (0 taken as 1)
    std::uint64_t frame_interval;           // minimum frame period in microseconds (mode 2)
    std::int32_t content_io_threads;        // content I/O threads (half the logical processors, at least 1)
    std::uint8_t show_cursor;               // set: raise the cursor display count once; clear: lower it once
    std::uint8_t no_dynamics;               // set: no physics, dynamics or "DENT" replay session type
    std::uint8_t check_os_version;          // set: run the operating-system version check at the end
    qvShutdownCallback shutdown_callback;   // called early in qv_Engine_Shutdown
    qvWindowPrehook window_prehook;         // offered every window message first
    void* instance;                         // the application's module instance
    const char* commandLine;               // the process's command line (the application also publishes it)
    std::uint8_t pointer_input;             // the engine-wide pointer-input flag
    std::uint8_t no_audio;                  // set: no audio system
    std::int32_t job_workers;               // job worker threads
    std::int32_t job_queue_capacity;        // capacity of the job system's shared queues
    std::int32_t audio_channels;            // channel count of the audio event system (64)
    std::uint32_t audio_memory;             // bytes of the audio library's fixed pool (0: engine call-backs)
    std::int32_t replay_frames;             // non-zero: the replay recorder's frame ring size
    std::uint32_t replay_chunk_bytes;       // size of each of the replay recorder's 32 chunks (0x8000)
    std::int32_t reservedValue;            // kept in the block as the application gives it; read by nothing
    std::int32_t effects_size_a;            // capacities handed to the effects system
    std::int32_t effects_size_b;
    std::uint8_t input_needs_focus;         // set: read input devices only while the application is active
};

// Brings the engine up. Returns 0, 30 for a null block (nothing is done), or the first non-zero code
// of a stage. Only `alignment` of the block is written.
int qv_Engine_Startup(qvEngineInput* input);

// Takes the engine down in its fixed order; the last steps shut the memory manager down and clear the
// running flag.
void qv_Engine_Shutdown();

// Copies the block's window pre-hook and shut-down callback to the engine (start-up does the same).
// Returns 0.
int qv_Startup_SetCallbacks(const qvEngineInput* input);

// Creates the audio system with the block's channel count (0 taken as 64) and fixed-pool size unless the
// block sets no_audio (start-up does the same in its services stage). Without a sound device it runs on the
// no-sound output.
void qv_Startup_CreateAudio(const qvEngineInput* input);

// The platform stage: records the instance, sets the window name from the title (first 31 characters)
// or "Ferrowood Games Application", and starts the timer system. Returns 0.
int qv_Startup_Platform(const qvEngineInput* input);

// Inside the graphic-system service's use bracket, sets the display's presentation defaults (a flag of 1
// and three counts of 5, the flag and the first count also in its swap-chain settings); nothing without
// the service. Start-up runs it once the service exists.
void qv_Startup_ConfigureGraphicSystem();

// The open-the-script-log-at-exit flag: set by the application when an automated task runs. At shut-down,
// with the flag set, a script log that has something in it is announced by its path.
void qv_Startup_SetLogOnExit();
void qv_Startup_ClearLogOnExit();
bool qv_Startup_GetLogOnExit();

// Engine-wide state that start-up records.
inline constexpr std::size_t kQvDataRootMax = 255;
inline constexpr std::size_t kQvWindowNameMax = 31;

// The thread that ran start-up (a default id before start-up), and whether the caller is that thread.
std::thread::id qv_Engine_GetMainThreadId();
bool qv_Engine_IsMainThread();
// The data root ("DATA" or the block's root folder; empty before start-up).
const char* qv_Engine_GetDataRoot();
// The window name (at most 31 characters; empty before start-up).
const char* qv_Engine_GetWindowName();
// The application's module instance recorded by the platform stage.
void* qv_Engine_GetInstance();
// The process's command line as the application published it (empty before): the application sets it when
// it is made, before the engine starts, and keeps the text alive for the life of the process.
void qv_Engine_SetCommandLine(const char* commandLine);
const char* qv_Engine_GetCommandLine();
// The callbacks copied from the block.
qvWindowPrehook qv_Engine_GetWindowPrehook();
qvShutdownCallback qv_Engine_GetShutdownCallback();
