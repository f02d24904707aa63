// The materials' part of the graphics data record: the default materials, the material manager's lock
// and current manager, and the old-format records alive. The record (qv_GraphicsDataState) holds it and
// defines its accessor, so that the material folder does not include the record.
#pragma once

#include <atomic>
#include <vector>

#include "engine/system/locks/qv_Mutex.h"

struct qvOldMaterial;
namespace QV {
class CLuaMaterialManager;
class Material;
}  // namespace QV

// The two default materials (main thread only: renderer start and engine shut-down).
struct qvDefaultMaterials {
    QV::Material* defaultMaterial = nullptr;
    QV::Material* invalidUV = nullptr;
    bool ownsDefaultTexture = false;  // the white default texture was made with these and goes with them
};

// The old-format material records alive (records may be released during static destruction).
struct qvOldMaterialRecords {
    qvMutex lock;
    std::vector<qvOldMaterial*> live QV_GUARDED_BY(lock);
};

struct qvMaterialsState {
    qvDefaultMaterials defaults;
    qvMutex managerLock;  // materials may die during static destruction: the lock outlives them
    std::atomic<QV::CLuaMaterialManager*> currentManager{nullptr};
    qvOldMaterialRecords oldRecords;
};

qvMaterialsState& qv_GraphicsData_MaterialsState();
