// The rigs' part of the dynamics record (qvDynamicsState::rigs): the chain of rigs and the passes
// over it. Only the sources of engine/dynamics/rig use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class qvDynRig;
namespace QV {
class TaskGroup;
}  // namespace QV

// The global chain of rigs: newest first.
struct qvDynRigChain {
    qvDynRig* first = nullptr;
    qvDynRig* last = nullptr;
};

struct qvDynRigPassState {
    QV::TaskGroup* group = nullptr;
    std::vector<qvDynRig*> order;  // the pre-render order, refilled by every pass
    std::atomic<bool> suspended{false};
    std::atomic<int> inPass{0};  // > 0 while a pass walks the chain (the chain-change checks)
    bool nonPeerPending = false;  // a pre-render pass started: its finish runs the non-peer work (main thread)
    std::mutex queueLock;
    std::multimap<std::uint32_t, std::function<void()>> queue;  // guarded by queueLock
};

// The rigs' part: reset by the rigs' shut-down.
struct qvDynRigState {
    qvDynRigChain chain;
    qvDynRigPassState passes;
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvDynRigState& qv_Dynamics_RigState();
// The rigs' part back to its starting values (the rigs' shut-down, once it has released what the passes
// hold).
void qv_Dynamics_ResetRigState();
