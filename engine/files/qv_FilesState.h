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
// handles may be closed and archives read by other objects' destructors while the process exits. Each
// concept folder reaches its own part through that part's accessor (qv_Files_IOState() and the like,
// declared beside the part), so that no folder includes this record, which includes them all; the
// functions of each concept's header are the interface.
//
// Threads: each part says which lock guards it or that it is atomic; the reset runs only while no other
// thread uses the library.
#pragma once


#include "engine/files/crypto/qv_CipherState.h"
#include "engine/files/io/qv_FileIOState.h"
#include "engine/files/paths/qv_PathsState.h"
#include "engine/files/sheets/qv_SheetsState.h"
#include "engine/files/textscript/qv_TextScriptState.h"
#include "engine/files/wad/qv_WADState.h"
#include "engine/files/xml/qv_XmlState.h"
#include "engine/files/zip/qv_ZipState.h"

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
