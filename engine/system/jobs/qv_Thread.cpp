// Threads over pthreads: creation held back until ideal processor and priority are set, names, ids,
// handles and processor times.
#include "engine/system/jobs/qv_Thread.h"
#include "engine/system/jobs/qv_JobsState.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <semaphore>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

// One thread as the engine knows it. Shared by the handle and the running thread; whichever lets go
// last frees it.
struct qvThread {
    qvThreadRoutine routine = nullptr;
    void* arg = nullptr;
    // Used exactly once more after creation, for the detach in qv_Thread_Close or the join in
    // qv_Thread_Wait.
    pthread_t pthread{};
    std::string name;                       // the whole name; written before the thread is released
    std::atomic<int> refs{2};               // the handle and the running thread
    std::atomic<std::uint32_t> tid{0};      // published before `ready` is released
    std::atomic<int> priority{kQvThreadPriorityNormal};
    std::atomic<int> idealProcessor{0};
    std::binary_semaphore ready{0};         // the thread has published its id
    std::binary_semaphore go{0};            // the creator has set it up: run the routine
    // Set with release after the two times below, so whoever reads true with acquire also sees the
    // final times.
    std::atomic<bool> ended{false};
    // In 100 ns units, like the live readings; both stay 0.0 if the last reading fails.
    std::atomic<double> kernelAtEnd{0.0};
    std::atomic<double> userAtEnd{0.0};
};

namespace {

thread_local int t_idealProcessor = 0;
// Set only in threads that ThreadMain runs, and only while their routine runs; null elsewhere.
thread_local qvThread* t_self = nullptr;

constexpr std::size_t kSystemNameChars = 15;

std::uint32_t CurrentTid() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

// The lowest to highest range is accepted whole; idle and time-critical are two extra values
// allowed besides it.
bool ValidPriority(int p) {
    return p == kQvThreadPriorityIdle || p == kQvThreadPriorityTimeCritical ||
           (p >= kQvThreadPriorityLowest && p <= kQvThreadPriorityHighest);
}

bool ValidIdealProcessor(int p) { return p >= 0 && p < kQvThreadIdealProcessorQuery; }

// The decrement is acquire and release so that the side that deletes sees everything the other
// side wrote to the record. The record must not be touched after this call.
void Release(qvThread* t) {
    if (t->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete t;
}

// utime and stime of a thread from /proc, in 100 ns units; false when it cannot be read.
bool ReadTimes(std::uint32_t tid, double* kernel, double* user) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/stat", tid);
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char line[1024];
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got) return false;
    // The command name is in parentheses and may hold blanks: count fields from the last ')'.
    const char* p = std::strrchr(line, ')');
    if (!p) return false;
    unsigned long long utime = 0, stime = 0;
    // From the state letter after the parenthesis, eleven fields are skipped to reach utime and
    // stime. Both must be read, or the outputs stay untouched.
    if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) {
        return false;
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    // With 100 ticks a second one tick is 100,000 units, so 250 ticks become 25,000,000, which is
    // 2.5 seconds.
    const double to_100ns = 10000000.0 / static_cast<double>(ticks > 0 ? ticks : 100);
    *kernel = static_cast<double>(stime) * to_100ns;
    *user = static_cast<double>(utime) * to_100ns;
    return true;
}

// Runs when the thread leaves its routine, by returning or through qv_Thread_Exit: keeps the times it
// used (its /proc entry goes with it) and lets go of the record.
struct ThreadEndGuard {
    qvThread* t;
    ~ThreadEndGuard() {
        // This still runs on the ending thread, so its /proc entry can be read.
        double kernel = 0.0, user = 0.0;
        if (ReadTimes(t->tid.load(std::memory_order_relaxed), &kernel, &user)) {
            t->kernelAtEnd.store(kernel, std::memory_order_relaxed);
            t->userAtEnd.store(user, std::memory_order_relaxed);
        }
        t->ended.store(true, std::memory_order_release);
        // Cleared before the reference goes, since Release may free the record this points to.
        t_self = nullptr;
        Release(t);
    }
};

// Publishes the id, then sleeps until Finish releases `go`. Everything the creator stores before
// that release is visible after the acquire, which is why the relaxed load of the ideal processor
// is enough.
void* ThreadMain(void* p) {
    qvThread* t = static_cast<qvThread*>(p);
    t->tid.store(CurrentTid(), std::memory_order_release);
    t->ready.release();
    t->go.acquire();  // held back until the creator has set it up
    t_self = t;
    t_idealProcessor = t->idealProcessor.load(std::memory_order_relaxed);
    // Built before the routine is called, so the record is let go even if the routine does not
    // return normally.
    ThreadEndGuard guard{t};
    const std::uint32_t code = t->routine(t->arg);
    // The 32-bit code travels in the pointer result, and qv_Thread_Wait takes it out again.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(code));
}

// Starts the thread held back (it publishes its id, then waits for `go`). Null when it could not start.
qvThread* StartHeld(qvThreadRoutine start, void* arg, std::uint32_t stack_size) {
    if (!start) return nullptr;
    std::size_t size = stack_size > kQvThreadMinStackSize ? stack_size : kQvThreadMinStackSize;
    const long page = sysconf(_SC_PAGESIZE);
    // Rounds up to whole pages: with 4096-byte pages, 70000 bytes become 18 pages, or 73728.
    if (page > 0) size = (size + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page) * static_cast<std::size_t>(page);

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return nullptr;
    qvThread* t = new qvThread;
    t->routine = start;
    t->arg = arg;
    const bool ok = pthread_attr_setstacksize(&attr, size) == 0 && pthread_create(&t->pthread, &attr, ThreadMain, t) == 0;
    pthread_attr_destroy(&attr);
    // No thread exists to hold the second reference, so the record is deleted directly and not
    // through Release.
    if (!ok) {
        delete t;
        return nullptr;
    }
    // Once this returns the id is set, so callers can use it without checking for zero.
    t->ready.acquire();
    return t;
}

// Names, releases and hands out (or closes) a thread that StartHeld made.
void Finish(qvThread* t, const char* name, qvThreadHandle* out_handle) {
    // Written before `go` is released, because the string has no lock of its own.
    if (name) t->name = name;
    t->go.release();
    // The thread may already have finished here, but the creator's reference keeps the record
    // alive until the handle is closed.
    if (name) qv_Thread_SetName(t->tid.load(std::memory_order_relaxed), name);
    if (out_handle) {
        *out_handle = t;
    } else {
        // With nobody to take the handle, the thread is detached and its own reference alone keeps
        // the record.
        qv_Thread_Close(t);
    }
}

}  // namespace

int qv_Thread_Create(qvThreadRoutine start, void* arg, std::uint32_t stack_size, int priority,
                     int ideal_processor, const char* name, qvThreadHandle* out_handle) {
    // Cleared first so that each failure path leaves the caller a null handle.
    if (out_handle) *out_handle = nullptr;
    if (!ValidPriority(priority) || !ValidIdealProcessor(ideal_processor)) return kQvThreadErrorCreate;
    qvThread* t = StartHeld(start, arg, stack_size);
    if (!t) return kQvThreadErrorCreate;
    // Both values must be in place before Finish lets the thread run, as ThreadMain copies the
    // ideal processor once at its start.
    t->idealProcessor.store(ideal_processor, std::memory_order_relaxed);
    t->priority.store(priority, std::memory_order_relaxed);
    Finish(t, name, out_handle);
    return 0;
}

int qv_Thread_CreateNamed(qvThreadRoutine start, void* arg, std::uint32_t stack_size, const char* name,
                          qvThreadHandle* out_handle) {
    if (out_handle) *out_handle = nullptr;
    qvThread* t = StartHeld(start, arg, stack_size);
    if (!t) return -1;
    Finish(t, name, out_handle);
    return 0;
}

qvThreadHandle qv_Thread_CreatePlain(qvThreadRoutine start, void* arg, std::uint32_t stack_size) {
    qvThread* t = StartHeld(start, arg, stack_size);
    if (!t) return nullptr;
    qvThreadHandle handle = nullptr;
    Finish(t, nullptr, &handle);
    return handle;
}

int qv_Thread_CreateImageDecode(qvThreadRoutine start, void* arg, int ideal_processor) {
    if (!ValidIdealProcessor(ideal_processor)) return kQvThreadErrorCreate;
    qvThread* t = StartHeld(start, arg, 0);
    if (!t) return kQvThreadErrorCreate;
    t->idealProcessor.store(ideal_processor, std::memory_order_relaxed);
    qvThreadHandle handle = nullptr;
    Finish(t, nullptr, &handle);
    // Stored after the thread is released, so its routine can already be running while
    // qv_Thread_GetImageDecodeHandle does not yet return this handle.
    qv_Jobs_State().threads.imageDecodeThread.store(handle, std::memory_order_release);
    return 0;
}

qvThreadHandle qv_Thread_GetImageDecodeHandle() {
    return qv_Jobs_State().threads.imageDecodeThread.load(std::memory_order_acquire);
}

std::int64_t qv_Thread_WaitImageDecode() {
    // The exchange takes the handle out, so of several callers one joins the thread and the others
    // pass null and get -1.
    return qv_Thread_Wait(
        qv_Jobs_State().threads.imageDecodeThread.exchange(nullptr, std::memory_order_acq_rel));
}

// Changes the system's name only; qv_Thread_GetName keeps returning the whole name given at
// creation.
void qv_Thread_SetName(std::uint32_t thread_id, const char* name) {
    if (!name) return;
    char short_name[kSystemNameChars + 1];
    std::strncpy(short_name, name, kSystemNameChars);
    // strncpy adds no terminator when the name fills all 15 characters: "image-decode-worker" ends
    // up as "image-decode-wo".
    short_name[kSystemNameChars] = '\0';
    if (thread_id == CurrentTid()) {
        pthread_setname_np(pthread_self(), short_name);
        return;
    }
    // Another thread of the process is renamed through its comm file; if that cannot be opened,
    // nothing happens.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/comm", thread_id);
    if (FILE* f = std::fopen(path, "w")) {
        std::fputs(short_name, f);
        std::fclose(f);
    }
}

// The pointer leads into the record, so it is good only while the caller holds the handle.
const char* qv_Thread_GetName(qvThreadHandle handle) { return handle ? handle->name.c_str() : ""; }

int qv_Thread_GetIdealProcessor() { return t_idealProcessor; }

int qv_Thread_SetIdealProcessor(int processor) {
    if (processor == kQvThreadIdealProcessorQuery) return 0;
    if (!ValidIdealProcessor(processor)) return kQvThreadErrorCreate;
    t_idealProcessor = processor;
    // The record's copy is kept in step for threads made here; others have only the thread-local
    // value.
    if (t_self) t_self->idealProcessor.store(processor, std::memory_order_relaxed);
    return 0;
}

int qv_Thread_GetPriority(qvThreadHandle handle) {
    return handle ? handle->priority.load(std::memory_order_relaxed) : kQvThreadPriorityNormal;
}

int qv_Thread_SetPriority(qvThreadHandle handle, int priority) {
    if (!handle || !ValidPriority(priority)) return kQvThreadErrorCreate;
    handle->priority.store(priority, std::memory_order_relaxed);
    return 0;
}

std::uint32_t qv_Thread_GetId(qvThreadHandle handle) { return handle ? handle->tid.load(std::memory_order_acquire) : 0; }

std::uint32_t qv_Thread_GetCurrentId() { return CurrentTid(); }

// Uses up the handle, whatever the result. The detach comes first because Release may free the
// record that holds the pthread id.
int qv_Thread_Close(qvThreadHandle handle) {
    if (!handle) return kQvThreadErrorClose;
    const bool ok = pthread_detach(handle->pthread) == 0;
    Release(handle);
    return ok ? 0 : kQvThreadErrorClose;
}

std::int64_t qv_Thread_Wait(qvThreadHandle handle) {
    if (!handle) return -1;
    void* result = nullptr;
    const bool ok = pthread_join(handle->pthread, &result) == 0;
    Release(handle);
    // The code is widened without sign, so a routine returning 0xFFFFFFFF gives 4294967295 and
    // cannot be mistaken for the -1 of a failure.
    return ok ? static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(result) & 0xFFFFFFFFu) : -1;
}

// The null result makes a later qv_Thread_Wait return 0.
void qv_Thread_Exit() { pthread_exit(nullptr); }

double qv_Thread_GetKernelTime(qvThreadHandle handle) {
    if (!handle) return 0.0;
    double kernel = 0.0, user = 0.0;
    // A live thread is read from /proc; once it has ended, or when that read fails, the stored
    // value is returned, which is 0.0 until the thread's end guard has written it.
    if (!handle->ended.load(std::memory_order_acquire) && ReadTimes(qv_Thread_GetId(handle), &kernel, &user)) return kernel;
    return handle->kernelAtEnd.load(std::memory_order_relaxed);
}

double qv_Thread_GetUserTime(qvThreadHandle handle) {
    if (!handle) return 0.0;
    double kernel = 0.0, user = 0.0;
    if (!handle->ended.load(std::memory_order_acquire) && ReadTimes(qv_Thread_GetId(handle), &kernel, &user)) return user;
    return handle->userAtEnd.load(std::memory_order_relaxed);
}

double qv_Thread_GetTotalTime(qvThreadHandle handle) {
    // Two separate readings, so a running thread can advance, or even end, between them.
    return qv_Thread_GetKernelTime(handle) + qv_Thread_GetUserTime(handle);
}
