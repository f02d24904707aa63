// qv_ContentState: the content library's process-wide state, in one record.
//
// The library keeps state between calls: the content front end (the source in force and its lock, the
// switches and cache folders), the asynchronous loader, the batch loader and the page buffers, the
// builders the graphics data installs, the content trees' open call-backs, the default lump context, the
// lump module's listeners, hooks, animation players and look-ups, the model registry with its bone maps,
// material library and handles, and the bone lumps' record type. It lives in this one record, one
// sub-record per concept folder, rather than in file-scope variables, so that it has one owner and one
// way back to its starting values.
//
//   reset by start-up and shut-down  qv_Content_ResetState: the models' session (their count, the
//                       application's pointer, the renderer's builders), the bone maps, and the bone lumps'
//                       record type.
//   own lives           the parts with a start and an end of their own, which the reset keeps: the front
//                       end, the loaders and page buffers (qv_Content_Init and qv_Content_Shutdown start and
//                       stop them), the hooks and builders other libraries install and remove, the lump
//                       listeners (QV::Lump::ClearLifeCycleListeners), the lists whose entries their makers
//                       remove (models, materials, animation players, live handles, viewports), and the
//                       sequence numbers and tree ids, which are never reused within a run.
//   bone lumps          the record type also goes with the recorder, earlier in shut-down
//                       (qv_BoneLumps_ResetState).
//
// The record is made on first use, in static storage, and never destroyed (qv_ProcessState_Static):
// models and materials may be released by other objects' destructors while the process exits. Each concept
// folder reaches its own part through that part's accessor (qv_Content_LumpState() and the like, declared
// beside the part), so that no folder includes this record, which includes them all; the functions of each
// concept's header are the interface.
//
// Threads: each part says which lock guards it or that it is atomic; the reset runs only while no other
// thread uses the library.
#pragma once

#include "engine/content/async/qv_ContentAsyncState.h"
#include "engine/content/context/qv_ContentContextState.h"
#include "engine/content/front/qv_ContentFrontState.h"
#include "engine/content/lump/qv_LumpState.h"
#include "engine/content/model/qv_ContentModelState.h"
#include "engine/content/skin/qv_BoneLumpsState.h"
#include "engine/content/tree/qv_ContentTreeState.h"

struct qvContentState {
    // Installs the skin folder's posed faces and the loader's register clean-up into the models' slots
    // (the models sit below the skin and the loader).
    qvContentState();

    qvContentFrontState front;
    qvContentAsyncState async;
    qvContentTreeState tree;
    qvContentContextState context;
    qvLumpState lump;
    qvContentModelState model;
    qvBoneLumpsState boneLumps;
};

qvContentState& qv_Content_State();

// The parts "reset by start-up and shut-down" above back to their starting values. Engine start-up calls
// it before the content system is used and shut-down after it has gone; tests call it to start afresh.
void qv_Content_ResetState();
