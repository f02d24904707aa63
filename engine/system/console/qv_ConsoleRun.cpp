// Running console commands: argument splitting, running an entry, running by name and the console
// command thread.
#include "engine/system/console/qv_Console.h"

#include "engine/system/console/qv_ConsoleInternal.h"
#include "engine/system/console/qv_ConsoleResponse.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_Thread.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/console/qv_ConsoleState.h"

#include <condition_variable>
#include <cstring>
#include <deque>

namespace {

// Finds a command by name, splits its argument text and runs it, either on the calling thread or,
// for asynchronous entries, on one command thread that is started when first needed. Both ways end
// in qv_Console_RunCommand. The queue, the thread handle and the stop flag share the queue lock,
// which is never held while a command runs.
constexpr std::uint32_t kCommandThreadStack = 64 * 1024;

bool IsArgDelimiter(char c) { return c == ',' || c == ' ' || c == '\t'; }

std::uint32_t CommandThread(void*) {
    qvConsoleCommandQueue& queue = qv_Console_State().queue;
    qvUniqueLock<qvMutex> hold(queue.lock);
    for (;;) {
        while (!queue.stopping && queue.commands.empty()) queue.wake.wait(hold.GetNative());
        // Checked before the next command is taken, so a stop leaves the rest of the queue
        // unstarted for StopCommandThread to clear.
        if (queue.stopping) break;
        qvConsoleQueuedCommand& head = queue.commands.front();
        qvConsoleCommand* entry = head.entry;
        // Copied so that the run does not read the queue without its lock.
        const std::string arguments = head.arguments;
        // The lock is not recursive: a command that queues another or asks whether one is pending
        // would otherwise block on its own thread.
        hold.Unlock();
        qv_Console_RunCommand(entry, arguments.c_str());
        hold.Lock();
        // The front is still the command just run, since others only add at the back while this
        // thread lives.
        queue.commands.pop_front();
    }
    return 0;
}

void EnqueueCommand(qvConsoleCommand* entry, const char* arguments) {
    qvConsoleCommandQueue& queue = qv_Console_State().queue;
    qvLockGuard hold(queue.lock);
    queue.commands.push_back(qvConsoleQueuedCommand{entry, arguments ? arguments : ""});
    // Tested under the lock, so two callers cannot both start a thread. If creation fails the
    // command stays queued, and the next one queued tries again.
    if (!queue.thread) {
        queue.stopping = false;
        if (qv_Thread_CreateNamed(CommandThread, nullptr, kCommandThreadStack, "ConsoleCommands", &queue.thread) != 0)
            queue.thread = nullptr;
    }
    queue.wake.notify_one();
}

}  // namespace

namespace qv_console_internal {

// Waits for a command already running to finish, so it must not be called from the command thread,
// which would wait for itself.
void StopCommandThread() {
    qvConsoleCommandQueue& queue = qv_Console_State().queue;
    qvThreadHandle thread = nullptr;
    {
        qvLockGuard hold(queue.lock);
        thread = queue.thread;
        queue.stopping = true;
        queue.wake.notify_all();
    }
    // The lock has been released by now; the thread needs it to wake up and see the stop flag.
    if (thread) qv_Thread_Wait(thread);
    qvLockGuard hold(queue.lock);
    queue.thread = nullptr;
    // Lowered again so that a later asynchronous command can start a new thread.
    queue.stopping = false;
    queue.commands.clear();
}

void ResetCommandQueueState() {
    StopCommandThread();
    qv_ProcessState_Reset(qv_Console_State().queue);
}

}  // namespace qv_console_internal

// Splits in place: argv points into text and needs room for max entries, or kQvConsoleMaxArgs when
// max is out of range. With max 3, "a b, c d" gives "a", "b" and " c d"; the last keeps its
// leading space.
int qv_Console_SplitArgs(char* text, int max, char** argv) {
    if (!text || !argv) return 0;
    if (max <= 0 || max > kQvConsoleMaxArgs) max = kQvConsoleMaxArgs;
    int count = 0;
    char* at = text;
    // The first max - 1 arguments are single tokens, each cut off by overwriting its delimiter.
    while (count < max - 1) {
        while (IsArgDelimiter(*at)) ++at;
        // Only delimiters were left, so no empty argument is added; runs count as one, and "a,,b "
        // gives two arguments when max allows more.
        if (*at == '\0') return count;
        argv[count++] = at;
        while (*at != '\0' && !IsArgDelimiter(*at)) ++at;
        if (*at == '\0') return count;
        *at++ = '\0';
    }
    // The last one is the rest of the text as it stands.
    if (*at != '\0') argv[count++] = at;
    return count;
}

int qv_Console_RunCommand(qvConsoleCommand* entry, const char* arguments) {
    if (!entry) return 0;
    // Splitting overwrites delimiters, so it works on a copy. Text beyond the buffer is cut, and
    // since strncpy adds no zero then, the last byte is set by hand. The arguments live on this
    // stack frame: a handler must copy what it wants to keep.
    char line[kQvConsoleLineChars];
    line[0] = '\0';
    if (arguments) {
        std::strncpy(line, arguments, sizeof line - 1);
        line[sizeof line - 1] = '\0';
    }
    char* argv[kQvConsoleMaxArgs] = {};
    const int argc = qv_Console_SplitArgs(line, entry->max_args.load(std::memory_order_relaxed), argv);
    if (entry->IsVariable()) {
        qv_console_internal::RunVariable(*entry, argc, argv);
        return 0;
    }
    // The plain handler wins if both are set; an entry with neither does nothing and gives 0.
    if (entry->handler) return entry->handler(argc, argv);
    if (entry->context_handler) return entry->context_handler(argc, argv, entry->context);
    return 0;
}

// Tells whether the word was handled, not how the command fared: its result is dropped, and a
// queued command gives true before it has run.
bool qv_Console_ExecuteCommand(const char* name, const char* arguments) {
    if (!name || name[0] == '\0') return false;
    qvConsoleCommand* entry = qv_Console_FindCommand(name);
    if (!entry) return qv_Console_Respond(name);
    // Outside debug mode such a command counts as unhandled, without trying a canned reply.
    if ((entry->flags & kQvConsoleDebugOnly) && !qv_Console_IsDebugMode()) return false;
    if (entry->flags & kQvConsoleAsync)
        EnqueueCommand(entry, arguments);
    else
        qv_Console_RunCommand(entry, arguments);
    return true;
}

bool qv_Console_IsCommandPending() {
    qvConsoleCommandQueue& queue = qv_Console_State().queue;
    qvLockGuard hold(queue.lock);
    return !queue.commands.empty();
}
