// The content library's state record.
#include "engine/content/qv_ContentState.h"

#include "engine/content/async/qv_ContentRegister.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/system/objects/qv_ProcessState.h"

qvContentState& qv_Content_State() { return qv_ProcessState_Static<qvContentState>(); }

void qv_Content_ResetState() {
    qvContentState& state = qv_Content_State();
    qv_ProcessState_Reset(state.model.session);
    // Bone maps outlive the models that interned them only until the engine goes.
    qv_ProcessState_Reset(state.model.boneMaps);
    qv_ProcessState_Reset(state.boneLumps);
}
