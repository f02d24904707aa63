// The content library's state record.
#include "engine/content/qv_ContentState.h"

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentLoading.h"
#include "engine/content/async/qv_ContentRegister.h"
#include "engine/content/skin/qv_SkinPalette.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/system/records/qv_ProcessState.h"

// The parts are made by now; the slots are set on the parts themselves, since the record is not yet reachable
// through qv_Content_State.
qvContentState::qvContentState() {
    qvContentLoadingSlots& loading = front.frontEnd.loading;
    loading.start = qv_ContentLoading_Start;
    loading.stop = qv_ContentLoading_Stop;
    loading.loader = qv_ContentLoading_Loader;
    loading.flushBrigade = qv_ContentLoading_FlushBrigade;
    loading.queueInBatch = qv_ContentLoading_QueueInBatch;
    model.posedFace = qv_Skeleton_SkinFace;
    model.forgetModel = [](const void* object) {
        QV::qv_ContentRegister_ForgetObject(QV::kContentType_Model, object);
    };
    model.forgetMaterial = [](const void* object) {
        QV::qv_ContentRegister_ForgetObject(QV::kContentType_Material, object);
    };
}

qvContentState& qv_Content_State() { return qv_ProcessState_Static<qvContentState>(); }

qvContentFrontState& qv_Content_FrontState() { return qv_Content_State().front; }
qvContentAsyncState& qv_Content_AsyncState() { return qv_Content_State().async; }
qvContentTreeState& qv_Content_TreeState() { return qv_Content_State().tree; }
qvContentContextState& qv_Content_ContextState() { return qv_Content_State().context; }
qvLumpState& qv_Content_LumpState() { return qv_Content_State().lump; }
qvContentModelState& qv_Content_ModelState() { return qv_Content_State().model; }
qvBoneLumpsState& qv_Content_BoneLumpsState() { return qv_Content_State().boneLumps; }

void qv_Content_ResetState() {
    qvContentState& state = qv_Content_State();
    qv_ProcessState_Reset(state.model.session);
    // Bone maps outlive the models that interned them only until the engine goes.
    qv_ProcessState_Reset(state.model.boneMaps);
    qv_ProcessState_Reset(state.boneLumps);
}
