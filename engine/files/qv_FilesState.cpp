// The file library's state record.
#include "engine/files/qv_FilesState.h"

#include "engine/system/records/qv_ProcessState.h"

// Hands out the library's one state record and references to its parts. Each accessor starts from
// the same record, so a change made through one reference is seen by every other user of that
// part.
qvFilesState& qv_Files_State() { return qv_ProcessState_Static<qvFilesState>(); }

qvFileIOState& qv_Files_IOState() { return qv_Files_State().io; }
qvPathsState& qv_Files_PathsState() { return qv_Files_State().paths; }
qvWADState& qv_Files_WADState() { return qv_Files_State().wad; }
qvZipState& qv_Files_ZipState() { return qv_Files_State().zip; }
qvCipherState& qv_Files_CipherState() { return qv_Files_State().crypto; }
qvSheetsState& qv_Files_SheetsState() { return qv_Files_State().sheets; }
qvTextScriptState& qv_Files_TextScriptState() { return qv_Files_State().textscript; }
qvXmlState& qv_Files_XmlState() { return qv_Files_State().xml; }

void qv_Files_ResetState() {
    qvFilesState& state = qv_Files_State();
    // Freed first, while the text-script part still holds its values from before the reset.
    qv_Scripting_FreeLineBuffer();
    qv_ProcessState_Reset(state.textscript);
    // Only this member of xml goes back; io and paths likewise lose only the members named below.
    qv_ProcessState_Reset(state.xml.doc);
    qv_ProcessState_Reset(state.sheets);
    qv_ProcessState_Reset(state.crypto);
    qv_ProcessState_Reset(state.io.search);
    qv_ProcessState_Reset(state.paths.shortNames);
    qv_ProcessState_Reset(state.io.disk);
}
