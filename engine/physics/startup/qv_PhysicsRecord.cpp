// The physics library's state record, made here, above every folder whose calls it holds: the bodies'
// slots into the solver are filled as the record is made, so that no body ever meets them empty (a body
// may be made and die before the module starts, as tests and tools do).
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/solver/qv_SolverRecords.h"

namespace {

struct PhysicsRecord : qvPhysicsState {
    PhysicsRecord() { qv_PhysForce_FillRecordHooks(&installed.solverRecords); }
};

}  // namespace

qvPhysicsState& qv_Physics_State() {
    // Made on first use, so that every source's reference into it is bound to a live record.
    static PhysicsRecord state;
    return state;
}
