// The live-model handle table.
#include "engine/content/model/qv_ModelHandles.h"

#include "engine/content/model/qv_Model.h"

#include <mutex>
#include <vector>

namespace {

struct Entry {
    QV::Model* model;
    std::uint32_t vertexCount;
};

struct HandleTable {
    std::mutex lock;
    std::vector<Entry> entries;  // handle h is entries[h - 1]; guarded by lock
};

HandleTable& Table() {
    static HandleTable table;
    return table;
}

}  // namespace

std::uint32_t qv_Model_GetLiveHandle(QV::Model* model, std::uint32_t vertexCount) {
    if (!model) return 0;
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    const std::uint32_t current = model->liveHandle;
    if (current != 0 && table.entries[current - 1].vertexCount == vertexCount) return current;
    if (current != 0) table.entries[current - 1].model = nullptr;
    table.entries.push_back({model, vertexCount});
    model->liveHandle = static_cast<std::uint32_t>(table.entries.size());
    return model->liveHandle;
}

QV::Model* qv_Model_FindLiveHandle(std::uint32_t handle, std::uint32_t* vertexCount) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    if (handle == 0 || handle > table.entries.size()) {
        if (vertexCount) *vertexCount = 0;
        return nullptr;
    }
    const Entry& entry = table.entries[handle - 1];
    if (vertexCount) *vertexCount = entry.vertexCount;
    return entry.model;
}

void qv_Model_ForgetLiveHandle(QV::Model* model) {
    if (!model || model->liveHandle == 0) return;
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    table.entries[model->liveHandle - 1].model = nullptr;
    model->liveHandle = 0;
}
