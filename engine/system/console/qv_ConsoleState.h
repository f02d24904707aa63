// The console's part of the system library's record (qvSystemState::console): the built-in commands'
// hooks and the command files' nesting, the line editor and its history, the expression evaluator, the
// print hook and the console text, the command registry, the response tables and the command thread's
// queue. qv_Console_ResetState puts it back (stopping the command thread first). Only the sources of
// engine/system/console use it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsoleCommands.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/console/qv_ConsoleExpr.h"
#include "engine/system/console/qv_ConsoleInternal.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/console/qv_ConsoleResponse.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_Thread.h"

// The built-in commands' state: the hooks start-up installs (the folder listing, the
// munge-files call), the two triangle switches, and how deep command files run inside each other.
struct qvConsoleCommandsState {
    std::atomic<const qvConsoleFolderListing*> folderListing{nullptr};
    std::atomic<qvConsoleMungeFiles> mungeFiles{nullptr};
    std::atomic<qvConsoleTexDump> texDump{nullptr};
    std::atomic<qvConsoleGpuMonitor> gpuMonitor{nullptr};
    // Copied in whole under displayLock: start-up writes them while a command may be reading them.
    qvMutex displayLock;
    qvConsoleDisplayHooks display QV_GUARDED_BY(displayLock) = {};
    std::atomic<bool> noTriStrip{false};
    std::atomic<bool> noTriList{false};
    // How deep command files run inside each other (the main thread's EXEC), and the commands the
    // outermost EXEC has run so far with those of the files it runs; once that passes the limit every
    // EXEC under it stops.
    int execDepth = 0;
    int execCommands = 0;
    bool execStopped = false;
};

// The editor's state: main thread only, but for the open flag, which any thread reads.
struct qvConsoleEditorState {
    // Slot 0 is the line being edited; 1 .. 31 the history, newest first.
    char lines[kQvConsoleHistoryLines + 1][kQvConsoleInputChars] = {};
    int cursor = 0;
    int historyIndex = 0;
    char completionPrefix[kQvConsoleInputChars] = {};
    int completionCycle = 0;
    bool inputChanged = true;
    int keyDepth = 0;
    void* pipe = nullptr;
    char pipeName[kQvConsoleInputChars] = {};
    std::atomic<bool> consoleOpen{false};
};

struct qvConsoleExprVariable {
    char* name;  // upper-cased copy from the host's allocator; null: a free slot
    double value;
};

// The expression evaluator's state, all of it guarded by its lock; a parse runs whole
// under it.
struct qvConsoleExprState {
    qvRecursiveMutex lock;
    bool initialised QV_GUARDED_BY(lock) = false;
    qvConsoleExprHost host QV_GUARDED_BY(lock){};
    bool autoCreate QV_GUARDED_BY(lock) = true;
    qvConsoleExprVariable variables[kQvConsoleExprVariables] QV_GUARDED_BY(lock) = {};
    int error QV_GUARDED_BY(lock) = 0;
    int target QV_GUARDED_BY(lock) = 0;   // slot of the first variable the expression named (0: none)
    int pending QV_GUARDED_BY(lock) = 0;  // slot of a variable this expression created and has not assigned
};

// The console's print state: the installed hook, the colours, and the text with its lock (recursive:
// a print made while the text is held on the same thread enters again). Made with the record on first
// use, so that a print from a static initialiser finds it ready. The text is reached from other files through
// qv_Console_Text, always under qv_Console_TextLock.
struct qvConsolePrintState {
    std::atomic<qvConsolePrintHook> printHook{nullptr};

    std::atomic<int> colourNormal{0};
    std::atomic<int> colourError{1};
    std::atomic<int> colourWarning{7};
    std::atomic<int> colourEcho{2};
    std::atomic<int> colourInfo{5};

    qvRecursiveMutex textLock;
    qvConsoleText text;
};

// The command registry: the table and its count, with the lock that keeps them consistent (writers:
// registration and the clearing at start-up; readers: every lookup), and the console's two switches.
// Entries are handed out by pointer, so the table's fields carry no lock annotation; the string
// variables' values (the entries' text) have a lock of their own.
struct qvConsoleRegistryState {
    qvSharedMutex lock;
    qvMutex variableTextLock;
    qvConsoleCommand commands[kQvConsoleMaxCommands];
    std::atomic<int> commandCount{0};
    std::atomic<bool> debugMode{false};
    std::atomic<char> fieldSeparator{';'};
};

struct qvConsoleResponseKeyword {
    std::string text;
    bool live;
};

struct qvConsoleResponseGroup {
    std::vector<qvConsoleResponseKeyword> keywords;
    std::vector<std::string> responses;
};

// The response tables: the console's process-wide keyword groups and the generator that picks among
// them, guarded by their lock.
struct qvConsoleResponseTables {
    qvMutex lock;
    qvConsoleResponseGroup groups[kQvConsoleResponseGroups] QV_GUARDED_BY(lock);
    std::minstd_rand random QV_GUARDED_BY(lock){0x5EED};
};

// A command queued for the command thread, with its own copy of the argument text.
struct qvConsoleQueuedCommand {
    qvConsoleCommand* entry;
    std::string arguments;
};

// The command thread's queue. The head stays queued while it runs, so "pending" lasts until it ends.
struct qvConsoleCommandQueue {
    qvMutex lock;
    std::condition_variable wake;
    std::deque<qvConsoleQueuedCommand> commands QV_GUARDED_BY(lock);
    qvThreadHandle thread QV_GUARDED_BY(lock) = nullptr;
    bool stopping QV_GUARDED_BY(lock) = false;
};

struct qvConsoleState {
    qvConsoleCommandsState commands;
    qvConsoleEditorState editor;
    qvConsoleExprState expr;
    qvConsolePrintState print;
    qvConsoleRegistryState registry;
    qvConsoleResponseTables responses;
    qvConsoleCommandQueue queue;
};

// This part of the system library's record (qv_System_State).
qvConsoleState& qv_Console_State();
