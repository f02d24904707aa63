// The file library's state record.
#include "engine/files/qv_FilesState.h"

#include "engine/system/objects/qv_ProcessState.h"

qvFilesState& qv_Files_State() { return qv_ProcessState_Static<qvFilesState>(); }

void qv_Files_ResetState() {
    qvFilesState& state = qv_Files_State();
    qv_Scripting_FreeLineBuffer();
    qv_ProcessState_Reset(state.textscript);
    qv_ProcessState_Reset(state.xml.doc);
    qv_ProcessState_Reset(state.sheets);
    qv_ProcessState_Reset(state.crypto);
    qv_ProcessState_Reset(state.io.search);
    qv_ProcessState_Reset(state.paths.shortNames);
    qv_ProcessState_Reset(state.io.disk);
}
