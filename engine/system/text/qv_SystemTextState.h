// The text's part of the system library's record (qvSystemState::text): the salad stores, the wide-string
// pools' indices, the wildcard matching mode and the number-formatting locale. Only the sources of
// engine/system/text use it.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <locale>
#include <memory>
#include <optional>
#include <vector>

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/text/qv_NumberText.h"
#include "engine/system/text/qv_Salad.h"
#include "engine/system/text/qv_SaladInternal.h"
#include "engine/system/text/qv_WStringPool.h"
#include "engine/system/text/qv_Wildcard.h"

// One store: a root salad and everything of its tree. Nothing in it is freed before the whole store.
struct qvSaladStore {
    bool inUse = false;
    qvSalad* root = nullptr;
    const char* name = nullptr;
    std::vector<std::unique_ptr<char[]>> pages;
    std::size_t pageUsed = kQvSaladPageBytes;  // a new store counts its (missing) page as full
    std::deque<qvSalad> salads;
    std::deque<qvSaladItem> items;
};

// The salads' state: the stores and where the last parse failed. Main thread only.
// The printer the last write used, which qv_Salad_Write goes on with: a buffer (with what it holds so
// far), an open file, or the console's line printer (also before any write).
struct qvSaladPrinterInUse {
    int kind = 0;  // 0 console, 1 buffer, 2 file
    char* buffer = nullptr;
    std::size_t size = 0;
    std::size_t written = 0;
    void* file = nullptr;
};

struct qvSaladState {
    qvSaladStore stores[kQvSaladStores];
    const char* error = nullptr;
    int errorLine = 0;
    int errorColumn = 0;
    qvSaladPrinterInUse printer;
};

// The wide-string pools: their indices, written by start-up and shut-down (under the lock, which keeps
// a creation and a destruction apart) and read by every thread that makes strings.
struct qvWStringPoolState {
    qvMutex initLock;
    std::atomic<int> stringPool{0};
    std::atomic<int> wordPool{0};
};

// The matching mode: set once during start-up by the content system, read by every matching thread.
struct qvWildcardState {
    std::atomic<bool> caseInsensitive{false};
};

// The number-formatting locale with its lock; set rarely, read by any thread. Empty: the classic locale
// (std::locale::classic() must not be asked for during static initialisation, where the record may be
// made).
struct qvNumberTextState {
    qvMutex lock;
    std::optional<std::locale> locale QV_GUARDED_BY(lock);
};

// The file operations the salads load and save through: the core's own (the diagnostics log's table, which
// the file layer replaces at its start-up). The log sits above the text, which it formats with, so the
// system's record puts forwarders to that table here as it is made. canRead answers whether the table
// reads; with no operations a salad file is never opened.
struct qvSaladFileOps {
    void* (*open)(const char* name, const char* mode) = nullptr;
    std::size_t (*read)(void* data, std::size_t size, void* file) = nullptr;
    std::size_t (*write)(const void* data, std::size_t size, void* file) = nullptr;
    void (*close)(void* file) = nullptr;
    bool (*canRead)() = nullptr;
};

struct qvSystemTextState {
    qvSaladState salad;
    // The console's line printer (qv_Salad_SetConsoleLinePrint), outside the salads' state: resetting the
    // stores leaves the console installed. Main thread only, as the salads are.
    qvSaladLinePrint saladConsolePrint = nullptr;
    // Outside the salads' state too, so the stores' reset leaves the file operations in place.
    qvSaladFileOps saladFiles;
    qvWStringPoolState wstringPools;
    qvWildcardState wildcard;
    qvNumberTextState numbers;
};

// This part of the system library's record (qv_System_State).
qvSystemTextState& qv_SystemText_State();
