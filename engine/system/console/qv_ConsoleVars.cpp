// Console variables.
#include "engine/system/console/qv_ConsoleVars.h"

#include "engine/system/console/qv_ConsoleInternal.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_StringConvert.h"

#include <bit>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <strings.h>

namespace {

constexpr std::size_t kVarTextChars = 2048;

// The entry of a name when it has the kind bit.
qvConsoleCommand* FindVarEntry(const char* name, std::uint32_t kind) {
    qvConsoleCommand* entry = qv_Console_FindCommand(name);
    return entry && (entry->flags & kind) ? entry : nullptr;
}

void NotifyVariable(qvConsoleCommand& entry) {
    if (entry.handler) entry.handler(0, nullptr);
}

void StoreVariableText(qvConsoleCommand& entry, const char* text) {
    qvLockGuard hold(qv_console_internal::VariableTextLock());
    if (entry.text) qv_CStrToWString(*entry.text, text);
}

std::uint32_t FloatBits(float value) { return std::bit_cast<std::uint32_t>(value); }
float BitsFloat(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// A decimal integer the way C reads one, kept within 32 bits.
std::int32_t ParseVariableInt(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<std::int32_t>(value);
}

bool StartsVariableNumber(const char* text, bool allow_point) {
    const char c = text[0];
    return std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || (allow_point && c == '.');
}

// Each kind's typed-line behaviour. `first` is the first entry of the name (the one a set changes).
void RunBool(qvConsoleCommand& running, qvConsoleCommand& first, int argc, char** argv) {
    if (argc > 0) {
        if (strcasecmp(argv[0], "TRUE") == 0) {
            // Kept as the console always did it: "TRUE" sets the running entry even when locked.
            running.value.store(1, std::memory_order_relaxed);
        } else if (!first.IsLocked()) {
            first.value.store(ParseVariableInt(argv[0]) != 0 ? 1 : 0, std::memory_order_relaxed);
            NotifyVariable(first);
        }
    }
    qv_Console_Printf("%s = %s\n", first.name.c_str(), first.value.load(std::memory_order_relaxed) ? "TRUE" : "FALSE");
}

void RunInt(qvConsoleCommand& first, int argc, char** argv) {
    if (argc > 0) {
        if (!StartsVariableNumber(argv[0], false)) {
            qv_Console_PrintError("Expected decimal got character");
        } else if (!first.IsLocked()) {
            first.value.store(static_cast<std::uint32_t>(ParseVariableInt(argv[0])), std::memory_order_relaxed);
            NotifyVariable(first);
        }
    }
    qv_Console_Printf("%s = %d\n", first.name.c_str(),
                      static_cast<std::int32_t>(first.value.load(std::memory_order_relaxed)));
}

void RunFloat(qvConsoleCommand& first, int argc, char** argv) {
    if (argc > 0) {
        if (!StartsVariableNumber(argv[0], true)) {
            qv_Console_PrintError("Expected decimal got character");
        } else if (!first.IsLocked()) {
            first.value.store(FloatBits(std::strtof(argv[0], nullptr)), std::memory_order_relaxed);
            NotifyVariable(first);
        }
    }
    qv_Console_Printf("%s = %f\n", first.name.c_str(),
                      static_cast<double>(BitsFloat(first.value.load(std::memory_order_relaxed))));
}

void RunString(qvConsoleCommand& first, int argc, char** argv) {
    if (argc > 0 && !first.IsLocked()) {
        StoreVariableText(first, argv[0]);
        NotifyVariable(first);
    }
    char* narrow = nullptr;
    {
        qvLockGuard hold(qv_console_internal::VariableTextLock());
        const std::size_t length = first.text ? first.text->size() : 0;
        narrow = static_cast<char*>(qv_Mem_Alloc(length + 1, 0));
        if (narrow) {
            narrow[0] = '\0';
            if (first.text) qv_WStringToBuffer(*first.text, narrow, static_cast<std::uint32_t>(length + 1));
        }
    }
    if (!narrow) {
        qv_Console_PrintError("Out of memory");
        return;
    }
    qv_Console_Printf("%s = %s\n", first.name.c_str(), narrow);
    qv_Mem_Free(narrow);
}

}  // namespace

namespace qv_console_internal {

void RunVariable(qvConsoleCommand& entry, int argc, char** argv) {
    // A set changes the first entry of the name, which is the running one unless a name was
    // registered twice.
    qvConsoleCommand* first = qv_Console_FindCommand(entry.name.c_str());
    if (!first) first = &entry;
    if (entry.flags & kQvConsoleBoolVar) RunBool(entry, *first, argc, argv);
    if (entry.flags & kQvConsoleIntVar) RunInt(*first, argc, argv);
    if (entry.flags & kQvConsoleFloatVar) RunFloat(*first, argc, argv);
    if (entry.flags & kQvConsoleStringVar) RunString(*first, argc, argv);
}

}  // namespace qv_console_internal

std::u16string* qv_Console_GetStringVar(const char* name) {
    qvConsoleCommand* entry = FindVarEntry(name, kQvConsoleStringVar);
    return entry ? entry->text : nullptr;
}

const char* qv_Console_GetStringVarText(const char* name) {
    qvConsoleCommand* entry = FindVarEntry(name, kQvConsoleStringVar);
    if (!entry) return nullptr;
    thread_local char text[kVarTextChars];
    qvLockGuard hold(qv_console_internal::VariableTextLock());
    text[0] = '\0';
    if (entry->text) qv_WStringToBuffer(*entry->text, text, sizeof text);
    return text;
}

float qv_Console_GetFloatVar(const char* name) {
    qvConsoleCommand* entry = FindVarEntry(name, kQvConsoleFloatVar);
    return entry ? BitsFloat(entry->value.load(std::memory_order_relaxed)) : 0.0f;
}

bool qv_Console_GetBoolVar(const char* name) {
    qvConsoleCommand* entry = FindVarEntry(name, kQvConsoleBoolVar);
    return entry && entry->value.load(std::memory_order_relaxed) != 0;
}

std::int32_t qv_Console_GetIntVar(const char* name) {
    qvConsoleCommand* entry = FindVarEntry(name, kQvConsoleIntVar);
    return entry ? static_cast<std::int32_t>(entry->value.load(std::memory_order_relaxed)) : 0;
}

bool qv_Console_SetStringVarIfUnlocked(const char* name, const char* text, bool notify, bool respectLock) {
    qvConsoleCommand* entry = FindVarEntry(name, kQvConsoleStringVar);
    if (!entry || !text) return false;
    if (respectLock && entry->IsLocked()) return true;
    StoreVariableText(*entry, text);
    if (notify) NotifyVariable(*entry);
    return true;
}

bool qv_Console_SetFloatVarIfUnlocked(const char* name, float value, bool notify, bool respectLock) {
    qvConsoleCommand* entry = FindVarEntry(name, kQvConsoleFloatVar);
    if (!entry) return false;
    if (respectLock && entry->IsLocked()) return true;
    entry->value.store(FloatBits(value), std::memory_order_relaxed);
    if (notify) NotifyVariable(*entry);
    return true;
}

bool qv_Console_SetBoolVarIfUnlocked(const char* name, bool value, bool notify, bool respectLock) {
    qvConsoleCommand* entry = FindVarEntry(name, kQvConsoleBoolVar);
    if (!entry) return false;
    if (respectLock && entry->IsLocked()) return true;
    entry->value.store(value ? 1 : 0, std::memory_order_relaxed);
    if (notify) NotifyVariable(*entry);
    return true;
}

bool qv_Console_SetIntVarIfUnlocked(const char* name, std::int32_t value, bool notify, bool respectLock) {
    qvConsoleCommand* entry = FindVarEntry(name, kQvConsoleIntVar);
    if (!entry) return false;
    if (respectLock && entry->IsLocked()) return true;
    entry->value.store(static_cast<std::uint32_t>(value), std::memory_order_relaxed);
    if (notify) NotifyVariable(*entry);
    return true;
}

bool qv_Console_SetStringVar(const char* name, const char* text, bool notify) {
    return qv_Console_SetStringVarIfUnlocked(name, text, notify, false);
}

int qv_Console_SetFloatVar(const char* name, bool notify, float value) {
    return qv_Console_SetFloatVarIfUnlocked(name, value, notify, false) ? 1 : 0;
}

bool qv_Console_SetBoolVar(const char* name, bool value, bool notify) {
    return qv_Console_SetBoolVarIfUnlocked(name, value, notify, false);
}

bool qv_Console_SetIntVar(const char* name, std::int32_t value, bool notify) {
    return qv_Console_SetIntVarIfUnlocked(name, value, notify, false);
}

std::int32_t qv_Console_GetSafeArea() { return qv_Console_GetIntVar("qv_SafeArea"); }

bool qv_Console_SetSafeArea(std::int32_t value) { return qv_Console_SetIntVar("qv_SafeArea", value, false); }
