// The locale's part of the system library's record (qvSystemState::locale): the loading progress, the
// language and country, the string table in being and the file operations it reads through, and the text
// input's fields and stored values. Only the sources of engine/system/locale use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locale/qv_LoadingProgress.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/locale/qv_StringTableFile.h"
#include "engine/system/locale/qv_TextInput.h"

// The string table's disk operations (the C library's files), which the record starts with, and the text
// input's fields before start-up.
extern const qvStringTableFileIO kQvStringTableDiskIO;
qvTextInputState qv_TextInput_InitialState();

struct qvProgressSection {
    float start;
    float end;
    float step;
    float current;
};

// The loading progress's state: the open sections and the installed call-backs. Main
// thread only.
struct qvProgressState {
    // The depth counts every open section, also those past the last record.
    std::uint8_t depth = 0;
    qvProgressSection sections[kQvProgressMaxSections + 1] = {};  // records 1 to 16; slot 0 unused

    qvProgressBeginCallback begin = nullptr;
    qvProgressStepCallback step = nullptr;
    qvProgressTextCallback text = nullptr;
    qvProgressEndCallback end = nullptr;
};

// The locale's state: language and country (any thread reads them), and the supported
// languages and the locale text override with their lock.
struct qvLocaleState {
    std::atomic<int> language{0};
    std::atomic<int> country{0};
    // The row whose code the country code and locale text carry: the last country in 1..21 that was set.
    std::atomic<int> codeRow{0};

    qvMutex listLock;
    std::vector<int> supported QV_GUARDED_BY(listLock);
    char override[6] QV_GUARDED_BY(listLock) = {};
};

// The string table in being (set by its constructor, cleared by its destructor).
struct qvStringTableState {
    std::atomic<QV::StringTable*> instance{nullptr};
};

// The file operations the string table reads and writes through (the file layer installs its own).
struct qvStringTableFileState {
    std::atomic<const qvStringTableFileIO*> io{&kQvStringTableDiskIO};
};

// The text input's state: the fields the input layer fills, the three work strings of
// start-up (null until created) and the stored values. Main thread only.
struct qvTextInputRecord {
    qvTextInputState textInput = qv_TextInput_InitialState();
    qvTextInputLayerHooks hooks = {};
    std::u16string* workStrings[3] = {};
    // Stored values.
    std::int32_t mode = 0;
    bool modeIsTwo = false;
    std::uint8_t block[kQvTextInputBlockBytes] = {};
    std::uint32_t wordBlock[kQvTextInputBlockWords] = {};
    bool flagA = false;
    bool flagB = false;
    std::uint8_t byteC = 0;
    std::uint8_t byteD = 0;
    void* pointerA = nullptr;
    void* pointerB = nullptr;
};

// Where the localisation reports (a missing text file), in the log's form: a format and its arguments.
// The log sits above the locale, so the core's record puts it here as the record is made
// (qv_SystemState.h); null drops the reports.
using qvLocaleReport = void (*)(const char* format, ...);

struct qvLocaleRecords {
    qvProgressState progress;
    qvLocaleState locale;
    qvStringTableState stringTable;
    qvStringTableFileState stringTableFile;
    qvTextInputRecord textInput;
    // Outside the parts the resets make again, so the log stays installed.
    std::atomic<qvLocaleReport> report{nullptr};
};

// This part of the system library's record (qv_System_State).
qvLocaleRecords& qv_Locale_State();
