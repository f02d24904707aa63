// The text-script reader's part of the file library's record (qvFilesState::textscript). Only the sources of
// engine/files/textscript use it.
#pragma once

#include <atomic>

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/system/locks/qv_Mutex.h"

// The text-script reader's shared line buffer (allocated on first use), the separator mode, and the hooks
// the libraries above install, with their lock.
struct qvTextScriptState {
    char* lineBuffer = nullptr;
    std::atomic<bool> tabMode{false};
    qvMutex hooksLock;
    qvScriptingHooks hooks QV_GUARDED_BY(hooksLock){};
};

// This part of the record (qv_Files_State() made on first use).
qvTextScriptState& qv_Files_TextScriptState();
