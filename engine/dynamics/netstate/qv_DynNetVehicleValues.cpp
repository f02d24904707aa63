// The driver inputs of the vehicles simulated here, kept across the world's rewind, and the block pool of
// the mechanics tick's handler lists.
#include "engine/dynamics/netstate/qv_DynNetStates.h"

#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_StageHandlers.h"
#include "engine/system/memory/qv_Memory.h"

#include <mutex>

namespace {

constexpr int kQvBlocksPerBunch = 5;
constexpr int kQvFirstBunches = 10;

// One kept vehicle: its five input words in the order the wheels attachment copies them from the controls.
struct qvKeptVehicleValues {
    qvKeptVehicleValues* next;
    qvDynVehicle* vehicle;
    float values[kQvKeptVehicleValues];
};

struct qvKeptValuesList {
    qvKeptVehicleValues* first = nullptr;  // newest record first: the order the stack gives them back in
    bool onStack = false;                  // from the temporary stack (else the engine heap)
    bool allVehicles = false;
};
qvKeptValuesList& qvKept() {
    static qvKeptValuesList list;
    return list;
}

struct qvBlockPool {
    std::once_flag once;
    std::mutex lock;
    int pool = 0;
};
qvBlockPool& qvBlocks() {
    static qvBlockPool blocks;
    return blocks;
}

void qvReadValues(const qvDynVehicle* v, float* out) {
    out[0] = v->throttle;
    out[1] = v->steerLeft;
    out[2] = v->steerRight;
    out[3] = v->brake;
    out[4] = v->handBrakeInput;
}

void qvWriteValues(qvDynVehicle* v, const float* in) {
    v->throttle = in[0];
    v->steerLeft = in[1];
    v->steerRight = in[2];
    v->brake = in[3];
    v->handBrakeInput = in[4];
}

bool qvStillListed(const qvDynVehicle* vehicle) {
    for (qvDynVehicle* v = qv_DynVehicle_FirstInList(); v; v = v->next) {
        if (v == vehicle) return true;
    }
    return false;
}

}  // namespace

void qv_DynNetStates_SetAllVehicles(bool on) { qvKept().allVehicles = on; }
bool qv_DynNetStates_AllVehicles() { return qvKept().allVehicles; }

void qv_DynNetStates_GetVehicleValues(const qvDynVehicle* vehicle, float out[kQvKeptVehicleValues]) {
    qvReadValues(vehicle, out);
}

int qv_DynNetStates_SaveVehicleValues() {
    qvKeptValuesList& kept = qvKept();
    // A save not yet restored is given back first: the stack frees a block with everything after it.
    qv_DynNetStates_RestoreVehicleValues();
    const int stack = qv_MemStack_GetTempIndex();
    kept.onStack = stack != 0;
    const qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    int count = 0;
    for (qvDynVehicle* v = qv_DynVehicle_FirstInList(); v; v = v->next) {
        const qvPhysicsObject* body = v->body;
        if (!body || !world || body->world != world) continue;
        if (!kept.allVehicles && (body->stateFlags & kQvStateNew) == 0) continue;
        void* block = kept.onStack ? qv_MemStack_Alloc(stack, sizeof(qvKeptVehicleValues), 0)
                                   : qv_Mem_Alloc(sizeof(qvKeptVehicleValues), 0);
        if (!block) break;
        auto* record = static_cast<qvKeptVehicleValues*>(block);
        record->next = kept.first;
        record->vehicle = v;
        qvReadValues(v, record->values);
        kept.first = record;
        ++count;
    }
    return count;
}

int qv_DynNetStates_RestoreVehicleValues() {
    qvKeptValuesList& kept = qvKept();
    int count = 0;
    while (qvKeptVehicleValues* record = kept.first) {
        kept.first = record->next;
        // A vehicle destroyed since the save is left alone.
        if (qvStillListed(record->vehicle)) {
            qvWriteValues(record->vehicle, record->values);
            ++count;
        }
        if (kept.onStack) qv_MemStack_Free(record);
        else qv_Mem_Free(record);
    }
    return count;
}

void qv_DynNetStates_Init() {
    qvBlockPool& blocks = qvBlocks();
    std::call_once(blocks.once, [&blocks] {
        blocks.pool = qv_MemPool_Create(kQvDynStageNodeBlockSize, kQvBlocksPerBunch, kQvFirstBunches);
        if (blocks.pool) qv_DynCallbackList_SetNodePool(blocks.pool, &blocks.lock);
    });
}

int qv_DynNetStates_BlockPool() { return qvBlocks().pool; }
