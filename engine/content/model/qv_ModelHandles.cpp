// The live-model handles: the engine's handle table for the models alive, and the vertex count each
// handle was made with, kept after its model is gone.
#include "engine/content/model/qv_ModelHandles.h"

#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ContentModelState.h"
#include "engine/system/containers/qv_HandleTable.h"
#include "engine/system/locks/qv_Mutex.h"

#include <unordered_map>

std::uint32_t qv_Model_GetLiveHandle(QV::Model* model, std::uint32_t vertexCount) {
    if (!model) return 0;
    qvLiveModelHandles& models = qv_Content_ModelState().handles;
    qvLockGuard guard(models.lock);
    const std::uint32_t current = model->liveHandle;
    if (current != 0 && models.counts[current] == vertexCount) return current;
    // Another vertex count: the records of the old handle no longer fit the model.
    if (current != 0) models.live.Remove(current);
    const std::uint32_t handle = models.live.Add(model);
    models.counts[handle] = vertexCount;
    model->liveHandle = handle;
    return handle;
}

QV::Model* qv_Model_FindLiveHandle(std::uint32_t handle, std::uint32_t* vertexCount) {
    qvLiveModelHandles& models = qv_Content_ModelState().handles;
    qvLockGuard guard(models.lock);
    const auto found = models.counts.find(handle);
    if (vertexCount) *vertexCount = found == models.counts.end() ? 0u : found->second;
    return static_cast<QV::Model*>(models.live.Find(handle));
}

void qv_Model_ForgetLiveHandle(QV::Model* model) {
    if (!model || model->liveHandle == 0) return;
    qvLiveModelHandles& models = qv_Content_ModelState().handles;
    qvLockGuard guard(models.lock);
    models.live.Remove(model->liveHandle);
    model->liveHandle = 0;
}
