// qv_Thread: the engine's thin layer over operating-system threads.
//
// Every thread made here gets a stack of at least 2 MB and, when named, a name that debuggers and
// /proc show (the system keeps 15 characters; the engine's own record keeps the whole name). A thread
// is created held back, given its ideal processor and priority, then released, as the engine's callers
// expect. Ideal processor and priority are recorded per thread and answered back; they are not enforced
// (no pinning: the machines we run on are shared).
//
// A handle refers to one thread until it is closed. Closing does not stop the thread: it runs on until
// its routine returns or it calls qv_Thread_Exit, and its resources go when it ends. A handle may be
// waited on (qv_Thread_Wait) once, which also closes it.
//
// Threads: every call may be made from any thread; a handle must not be used after it is closed.
#pragma once

#include <cstdint>

struct qvThread;
using qvThreadHandle = qvThread*;
// A thread's routine; its result is the thread's exit code.
using qvThreadRoutine = std::uint32_t (*)(void* arg);

inline constexpr std::uint32_t kQvThreadMinStackSize = 0x200000;

// Thread priorities (the values the engine's callers pass).
inline constexpr int kQvThreadPriorityIdle = -15;
inline constexpr int kQvThreadPriorityLowest = -2;
inline constexpr int kQvThreadPriorityBelowNormal = -1;
inline constexpr int kQvThreadPriorityNormal = 0;
inline constexpr int kQvThreadPriorityAboveNormal = 1;
inline constexpr int kQvThreadPriorityHighest = 2;
inline constexpr int kQvThreadPriorityTimeCritical = 15;
// Ideal processors are 0 .. 31; asking with 32 reads the current one without changing it.
inline constexpr int kQvThreadIdealProcessorQuery = 32;

// Error codes.
inline constexpr int kQvThreadErrorCreate = 10;  // could not be created or scheduled
inline constexpr int kQvThreadErrorClose = 30;   // a required argument is null or a close failed

// Creates a thread on start(arg) with at least 2 MB of stack, its ideal processor and priority set
// before it runs, and the given name (null: none). Hands the handle out when out_handle is set, else
// closes it. Returns 0, or 10 when the thread could not be created or the priority or ideal processor
// is not one a thread can take (nothing is created then).
int qv_Thread_Create(qvThreadRoutine start, void* arg, std::uint32_t stack_size, int priority,
                     int ideal_processor, const char* name, qvThreadHandle* out_handle);
// The same without priority and ideal processor, started at once: 0, or -1 when it could not be created.
int qv_Thread_CreateNamed(qvThreadRoutine start, void* arg, std::uint32_t stack_size, const char* name,
                          qvThreadHandle* out_handle);
// The plain creation: only the minimum stack is applied. Returns the handle, or null.
qvThreadHandle qv_Thread_CreatePlain(qvThreadRoutine start, void* arg, std::uint32_t stack_size);
// The image-decode thread: ideal processor given, no name, default stack; the engine keeps the handle
// (qv_Thread_GetImageDecodeHandle). 0, or 10 when it could not be created or the processor was refused.
int qv_Thread_CreateImageDecode(qvThreadRoutine start, void* arg, int ideal_processor);
qvThreadHandle qv_Thread_GetImageDecodeHandle();
// Waits for the image-decode thread to end (once its routine has been told to stop), closes its handle
// and forgets it: its exit code, or -1 when there is none.
std::int64_t qv_Thread_WaitImageDecode();

// Names the thread with the given id (as qv_Thread_GetCurrentId returns it) for debuggers and /proc.
// Never fails visibly.
void qv_Thread_SetName(std::uint32_t thread_id, const char* name);
// The whole name the engine gave a thread it created (empty when it has none).
const char* qv_Thread_GetName(qvThreadHandle handle);

// The calling thread's ideal processor: get (-1 when it cannot be read) and set (0, or 10 when the
// processor is refused). Setting kQvThreadIdealProcessorQuery changes nothing and returns 0.
int qv_Thread_GetIdealProcessor();
int qv_Thread_SetIdealProcessor(int processor);
// A thread's recorded priority; set: 0, or 10 when the priority is refused.
int qv_Thread_GetPriority(qvThreadHandle handle);
int qv_Thread_SetPriority(qvThreadHandle handle, int priority);

// The system thread id of a handle (0 for null) and of the calling thread.
std::uint32_t qv_Thread_GetId(qvThreadHandle handle);
std::uint32_t qv_Thread_GetCurrentId();
// Closes a handle: 0, or 30 for a null handle or when the close failed.
int qv_Thread_Close(qvThreadHandle handle);
// Waits until the thread has ended and closes the handle: its exit code, or -1 for a null handle.
std::int64_t qv_Thread_Wait(qvThreadHandle handle);
// Ends the calling thread with exit code 0 (its stack objects are destroyed on the way out).
[[noreturn]] void qv_Thread_Exit();

// Processor time a thread has used, in 100-nanosecond units (what it had used when it ended, for a
// thread that has ended); 0 for a null handle.
double qv_Thread_GetKernelTime(qvThreadHandle handle);
double qv_Thread_GetUserTime(qvThreadHandle handle);
double qv_Thread_GetTotalTime(qvThreadHandle handle);
