// The file layer's part of the file library's record (qvFilesState::io): the call-back table in force
// and the layer's switches, the disk backing's wait for a handle, the searches the find functions chain
// to, and the pool of file handles. Only the sources of engine/files/io use it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <string>

#include "engine/files/io/qv_FileHandle.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/locks/qv_Mutex.h"

struct qvFindArchiveSearch;
struct qvFindContentSearch;

// The call-back table in force (replaced during start-up only, so it is not locked), whether the layer
// is started and the working folder it saved, the logging switches, the progress call-back, and the
// read-failure check's re-entry guard.
struct qvFileLayerState {
    qvFileCallbacks table;
    std::atomic<bool> started{false};
    std::string savedWorkingFolder;  // written by qv_File_Init on the main thread
    std::atomic<bool> logging{false};
    std::atomic<bool> logReadsWrites{false};
    std::atomic<qvFileProgressCallback> progress{nullptr};
    std::atomic<bool> progressRunning{false};
    std::atomic<float> progressLastReport{0.0f};
    std::atomic<bool> readCheckRunning{false};
};

// How long an open waits for a free file handle (tests shorten it).
struct qvDiskFileState {
    std::atomic<std::uint32_t> poolWaitMs{10000};
};

// The searches the find functions chain to, installed by the libraries above (WAD mounts, content).
struct qvFileSearchState {
    std::atomic<const qvFindArchiveSearch*> archives{nullptr};
    std::atomic<const qvFindContentSearch*> content{nullptr};
    std::atomic<void*> userPointer{nullptr};  // qv_File_SetUserPointer's, never read by the layer
};

// The file handles: every open file takes a slot (start-up clears them all, qv_File_ResetPool).
struct qvFileHandlePool {
    qvRecursiveMutex lock;                 // guards every slot's in_use byte and whole-record clears
    std::condition_variable_any released;  // notified when a slot is given back
    qvFileHandle slots[kQvFileHandleCount]{};
};

struct qvFileIOState {
    qvFileLayerState layer;
    qvDiskFileState disk;
    qvFileSearchState search;
    qvFileHandlePool handles;
};

// This part of the record (qv_Files_State() made on first use).
qvFileIOState& qv_Files_IOState();
