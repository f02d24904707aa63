// qv_FilesState: the file library's process-wide state, in one record.
//
// The library keeps state between calls: the file layer's call-back table and switches, the handle pool,
// the path resolver's cache and the process's folders, the short-name tool, the spreadsheet, text-script
// and XML readers' switches and hooks, the ciphers' key, and the WAD and ZIP-format archives' readers. It
// lives in this one record, one sub-record per concept folder, rather than in file-scope variables, so
// that it has one owner and one way back to its starting values.
//
//   reset by shut-down  qv_Files_ResetState puts back the library's settings and hooks: the text-script
//                       reader (its line buffer freed), the XML quote switches, the spreadsheet switches,
//                       the ciphers' key and seed, the searches the find functions chain to, the short-name
//                       profiles and data root, and the disk backing's wait for a handle.
//   own lives           the parts with a start and an end of their own, which the reset keeps: the file
//                       layer (its table stays installed, so that the process can still write files, its
//                       last log lines, after the engine has gone; qv_File_Init starts it), the handle pool
//                       (qv_File_Init clears it), the resolver's cache (qv_File_Shutdown empties it), the
//                       process's folders (qv_Folders_Init and qv_Folders_Shutdown), the file-loaded
//                       call-backs (their implementers install and remove themselves), the WAD reader and
//                       mounts (qv_WAD_Shutdown), and the ZIP-format archives' cache, backing, images and
//                       pre-loads (closed, restored and unloaded by their own calls).
//
// The record is made on first use, in static storage, and never destroyed (qv_ProcessState_Static):
// handles may be closed and archives read by other objects' destructors while the process exits. Only the library's
// sources use it; the functions of each concept's header are the interface.
//
// Threads: each part says which lock guards it or that it is atomic; the reset runs only while no other
// thread uses the library.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/files/io/qv_FileIOState.h"
#include "engine/files/paths/qv_PathsState.h"
#include "engine/files/sheets/qv_XmlSheetLayout.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/files/wad/qv_WADState.h"
#include "engine/files/zip/qv_ZipState.h"
#include "engine/system/jobs/qv_Mutex.h"

namespace QV {
class XML2_callback;
}

// The ciphers' script key with its length and generation (bumped on every change, so that cached
// schedules know to rebuild), and the seed of the seeded ciphers.
struct qvCipherState {
    std::uint8_t scriptKey[kQvRC4MaxKeyBytes];
    std::int32_t scriptKeyLength = 0;
    std::atomic<std::uint32_t> keyGeneration{0};
    std::uint32_t cipherSeed = 0;
};

// The spreadsheet reader's switch (skip empty cells) and how many cells a workbook may hold (tests lower
// it).
struct qvSheetsState {
    std::atomic<bool> skipEmptyCells{false};
    std::atomic<long long> cellBudget{kQvSheetCellBudget};
};

// The text-script reader's shared line buffer (allocated on first use), the separator mode, and the hooks
// the libraries above install, with their lock.
struct qvTextScriptState {
    char* lineBuffer = nullptr;
    std::atomic<bool> tabMode{false};
    qvMutex hooksLock;
    qvScriptingHooks hooks QV_GUARDED_BY(hooksLock){};
};

// The XML reader's quote switches, set once at start-up and read by every parse (one document is read at
// a time; atomics keep other threads' reads defined).
struct qvXmlDocState {
    std::atomic<bool> doubleQuoteRuns{true};
    std::atomic<bool> singleQuoteRuns{true};
    std::atomic<bool> singleQuotesOn{true};
};

struct qvXmlState {
    qvXmlDocState doc;
    // The handlers' file-loaded call-backs, one per flavour: [0] 16-bit text, [1] UTF-8.
    std::atomic<QV::XML2_callback*> fileLoaded[2] = {};
};

struct qvFilesState {
    qvFileIOState io;
    qvPathsState paths;
    qvSheetsState sheets;
    qvTextScriptState textscript;
    qvXmlState xml;
    qvCipherState crypto;
    qvWADState wad;
    qvZipState zip;
};

qvFilesState& qv_Files_State();

// Returns the library's settings and hooks to their values before start-up (the parts "reset by
// shut-down" above). Engine shut-down calls it last; tests call it to start from those values.
void qv_Files_ResetState();
