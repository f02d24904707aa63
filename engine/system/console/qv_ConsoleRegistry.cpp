// The console's command table.
#include "engine/system/console/qv_Console.h"

#include "engine/system/console/qv_ConsoleCommands.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/console/qv_ConsoleExpr.h"
#include "engine/system/console/qv_ConsoleInternal.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/console/qv_ConsoleResponse.h"
#include "engine/system/console/qv_ConsoleSalad.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/console/qv_ConsoleState.h"
#include "engine/system/text/qv_WStringPool.h"

#include <strings.h>

namespace {

// Keeps the console's commands and variables in one fixed array, filled from the front and
// searched in order. Entries never move or leave one by one, so callers keep plain pointers and
// indices into it, and the registry lock covers only adding, finding and clearing. A string
// variable's entry owns its text, which shut-down deletes. Start-up therefore shuts down first,
// then clears the table and registers the built-in commands again, and a full reset also has to
// shut down before it wipes the registry.
constexpr std::size_t kStringVarChars = 128;

// Goes field by field because the atomic members keep an entry from being assigned whole. The text
// pointer is dropped, not deleted, so whoever clears a used entry must have run
// qv_Console_Shutdown before, or the string leaks.
void ClearEntry(qvConsoleCommand& entry) {
    entry.name.clear();
    entry.help.clear();
    entry.flags = 0;
    entry.handler = nullptr;
    entry.context_handler = nullptr;
    entry.context = nullptr;
    entry.spare_word.store(0, std::memory_order_relaxed);
    entry.max_args.store(0, std::memory_order_relaxed);
    entry.value.store(0, std::memory_order_relaxed);
    entry.text = nullptr;
}

// Appends under the registry lock; the entry, or null when the table is full.
qvConsoleCommand* AppendEntry(const char* name, const char* help, std::uint32_t flags) {
    qvConsoleRegistryState& registry = qv_Console_State().registry;
    qvLockGuard hold(registry.lock);
    const int count = registry.commandCount.load(std::memory_order_relaxed);
    if (count >= kQvConsoleMaxCommands) return nullptr;
    qvConsoleCommand& entry = registry.commands[count];
    ClearEntry(entry);
    entry.name = name ? name : "";
    entry.help = help ? help : "";
    entry.flags = flags;
    // The count goes up last, with release order: a reader that loads it with acquire also sees
    // the name, help and flags written above.
    registry.commandCount.store(count + 1, std::memory_order_release);
    return &entry;
}

}  // namespace

// Returns 0, or kQvConsoleErrorFull when the table is full. Names are not checked for duplicates:
// a second entry with the same name takes a slot, but a lookup by name still finds the first.
int qv_Console_AddCommand(const char* name, const char* help, std::uint32_t flags, qvConsoleHandler handler) {
    std::u16string* text = nullptr;
    if (flags & kQvConsoleStringVar) {
        text = qv_WString_NewReserved(kStringVarChars);
        // A failed allocation is only reported; the entry is still added, with a null text.
        if (!text) qv_Console_PrintError("Out of memory");
    }
    qvConsoleCommand* entry = AppendEntry(name, help, flags);
    if (!entry) {
        // No entry took ownership of the string, so it is released here.
        qv_WString_Delete(text);
        return kQvConsoleErrorFull;
    }
    entry->handler = handler;
    entry->text = text;
    return 0;
}

// The context is kept as a bare pointer and passed to each run, so it must outlive the entry's
// use. These entries are always of the listed kind.
int qv_Console_AddCommandWithContext(const char* name, const char* help, qvConsoleContextHandler handler,
                                     void* context) {
    qvConsoleCommand* entry = AppendEntry(name, help, kQvConsoleListed);
    if (!entry) return kQvConsoleErrorFull;
    entry->context_handler = handler;
    entry->context = context;
    return 0;
}

// Case-blind, first match in registration order. The pointer stays usable after the lock is
// released because the table is a fixed array.
qvConsoleCommand* qv_Console_FindCommand(const char* name) {
    qvConsoleRegistryState& registry = qv_Console_State().registry;
    if (!name) return nullptr;
    qvSharedLockGuard hold(registry.lock);
    const int count = registry.commandCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (strcasecmp(registry.commands[i].name.c_str(), name) == 0) return &registry.commands[i];
    return nullptr;
}

int qv_Console_SetCommandWord(const char* name, std::int32_t value) {
    qvConsoleCommand* entry = qv_Console_FindCommand(name);
    // A variable is refused with the same code as an unknown name.
    if (!entry || entry->IsVariable()) return kQvConsoleErrorNotFound;
    entry->spare_word.store(value, std::memory_order_relaxed);
    return 0;
}

// The value is stored unchecked; qv_Console_SplitArgs reads zero, a negative number or one above
// kQvConsoleMaxArgs as kQvConsoleMaxArgs. A cleared entry holds 0 and so starts with the full
// limit.
int qv_Console_SetMaxArgs(const char* name, std::int32_t max_args) {
    qvConsoleCommand* entry = qv_Console_FindCommand(name);
    if (!entry) return kQvConsoleErrorNotFound;
    entry->max_args.store(max_args, std::memory_order_relaxed);
    return 0;
}

int qv_Console_GetCommandCount() {
    return qv_Console_State().registry.commandCount.load(std::memory_order_acquire);
}

qvConsoleCommand* qv_Console_GetCommand(int index) {
    if (index < 0 || index >= qv_Console_GetCommandCount()) return nullptr;
    return &qv_Console_State().registry.commands[index];
}

// The never-listed flag beats the others. An entry with neither the listed nor the debug-only flag
// stays out of the list in both modes.
bool qv_Console_IsListed(const qvConsoleCommand& entry) {
    if (entry.flags & kQvConsoleNeverListed) return false;
    return (entry.flags & kQvConsoleListed) || ((entry.flags & kQvConsoleDebugOnly) && qv_Console_IsDebugMode());
}

// Wider than qv_Console_IsListed for plain entries: with flags 0 an entry is not listed, yet it
// may be described.
bool qv_Console_MayDescribe(const qvConsoleCommand& entry) {
    if (entry.flags & kQvConsoleNeverListed) return false;
    return !(entry.flags & kQvConsoleDebugOnly) || qv_Console_IsDebugMode();
}

void qv_Console_SetDebugMode(bool on) {
    qv_Console_State().registry.debugMode.store(on, std::memory_order_relaxed);
}
bool qv_Console_IsDebugMode() { return qv_Console_State().registry.debugMode.load(std::memory_order_relaxed); }

// Starts as ';'. qv_Console_Init leaves it as it is; only qv_Console_ResetState resets it with the
// registry.
void qv_SetTextFieldSeparator(char separator) {
    qv_Console_State().registry.fieldSeparator.store(separator, std::memory_order_relaxed);
}
char qv_GetTextFieldSeparator() {
    return qv_Console_State().registry.fieldSeparator.load(std::memory_order_relaxed);
}

void qv_Console_Init() {
    qvConsoleRegistryState& registry = qv_Console_State().registry;
    // A console started again (tests) first lets go of what the last one held.
    qv_Console_Shutdown();
    {
        // Held for this block only, since registering the built-ins below takes the same lock for
        // every entry.
        qvLockGuard hold(registry.lock);
        for (qvConsoleCommand& entry : registry.commands) ClearEntry(entry);
        registry.commandCount.store(0, std::memory_order_release);
    }
    registry.debugMode.store(false, std::memory_order_relaxed);
    qv_Console_SetColours(qvConsoleColours{});
    qv_Console_ResetEditor();
    qv_Console_RegisterBuiltins();
    qv_Console_InstallSaladPrinter();
}

qvMutex& qv_console_internal::VariableTextLock() { return qv_Console_State().registry.variableTextLock; }

void qv_Console_ResetState() {
    // Must precede the registry reset at the end: it walks the table to find the strings to
    // delete.
    qv_Console_Shutdown();
    qv_console_internal::ResetCommandQueueState();
    qv_console_internal::ResetPrintState();
    qv_console_internal::ResetCommandsState();
    qv_Console_ResetEditor();
    qv_Console_ResetResponseState();
    qv_ConsoleExpr_ResetState();
    qv_ProcessState_Reset(qv_Console_State().registry);
}

void qv_Console_Shutdown() {
    qvConsoleRegistryState& registry = qv_Console_State().registry;
    // Comes before the registry lock is taken: this waits for a running command, which may itself
    // need that lock to look up a name.
    qv_console_internal::StopCommandThread();
    qv_Console_FreeText();
    qvLockGuard hold(registry.lock);
    const int count = registry.commandCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        qvConsoleCommand& entry = registry.commands[i];
        // The lock order is registry first, then variable text; taking them the other way round
        // elsewhere could deadlock.
        qvLockGuard text_hold(qv_console_internal::VariableTextLock());
        qv_WString_Delete(entry.text);
        // Entries and count stay in place, so the null is what lets a second shut-down run over
        // the same table without deleting a string twice.
        entry.text = nullptr;
    }
}
