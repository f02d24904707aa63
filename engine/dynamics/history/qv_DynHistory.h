// The undo history: records, under the mechanics time at which they were filed, of the changes that a
// roll-back must take back (configuration events and the structural changes of pools, breakables and
// joint failures). A roll-back undoes the records newer than its target, newest first; filing a
// configuration event drops records more than 3000 ms older than it, releasing their events unapplied.
//
// Kinds: 1 instance replacement, 2 joint break, 3 joint break with anchors, 4 insertion, 5 configuration
// event. Entries of one time keep their filing order.
//
// The history, the pending replaced instances and the remembered local matrices live in the dynamics
// state record behind one lock, because animated-accessory jobs file events from worker threads. An
// undo takes each record out under the lock and applies it outside, so an event's Apply may file again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/locks/qv_Mutex.h"

namespace QV {
class Lump;
}

enum qvDynHistoryKind : std::int32_t {
    kQvHistoryInstanceReplacement = 1,
    kQvHistoryJointBreak = 2,
    kQvHistoryJointBreakWithAnchors = 3,
    kQvHistoryInsertion = 4,
    kQvHistoryConfigEvent = 5,
};

struct qvDynHistoryEntry {
    qvDynHistoryKind kind;
    QV::Lump* subject;         // kinds 1-4 (kind 1: the new instance)
    QV::Lump* other;           // kind 1: the replaced lump; kinds 2-3: the parent or null
    qvIDynConfigEvent* event;  // kind 5
    std::uint32_t word;        // kind 1: the replaced lump's network number; kinds 2-3: the joint type word
    float value;               // kind 1: the replaced body's anchor height
    qvV3 anchorA;
    qvV3 anchorB;
};

struct qvDynPendingInstance {
    QV::Lump* instance;
    QV::Lump* replaced;
    std::uint32_t networkNumber;
    float value;
};

// Filing a configuration event drops what is older than this before it.
inline constexpr std::int32_t kQvHistoryKeepMs = 3000;
// How far a lump sent out of the world is moved down.
inline constexpr float kQvOutOfWorldDrop = 700000.0f;

struct qvDynHistoryState {
    qvMutex lock;
    std::multimap<std::int32_t, qvDynHistoryEntry> entries QV_GUARDED_BY(lock);
    std::vector<qvDynPendingInstance> pending QV_GUARDED_BY(lock);
    std::unordered_map<QV::Lump*, qvM34> remembered QV_GUARDED_BY(lock);
    std::atomic<bool> undoing{false};  // set while qv_DynHistory_UndoTo runs (read by filers anywhere)
    // The pool's part of a lump that qv_Lump_SendSubtreeOutOfWorld sends away (qv_DynPool_LeaveWorld), and
    // the wake of the resting bodies a static pool object held up (qv_Physics_WakeBodiesInBounds): the
    // dynamics record puts them here as it is made (set once, before any undo runs).
    bool (*leavePool)(QV::Lump* lump) = nullptr;
    void (*wakeBodiesInBounds)(const qvBox& box, const qvM34* placement) = nullptr;
};

// Files a configuration event (the history owns it from now on), then trims.
void qv_DynConfigEvent_Add(qvIDynConfigEvent* event, std::int32_t time);
void qv_DynHistory_AddInstanceReplacement(QV::Lump* replaced, QV::Lump* instance, std::int32_t time, float value);
void qv_DynHistory_AddJointBreak(QV::Lump* lump, QV::Lump* parent, std::uint16_t type_word, std::int32_t time);
void qv_DynHistory_AddJointBreakWithAnchors(QV::Lump* lump, QV::Lump* parent, std::uint16_t type_word,
                                            std::int32_t time, const qvV3& anchor_a, const qvV3& anchor_b);
void qv_DynHistory_AddInsertion(QV::Lump* lump, std::int32_t time);
// In the first joint-break record of the lump filed exactly at the time, with or without a parent as
// asked, the type word becomes 0x0303.
void qv_DynHistory_MarkJointBreak(QV::Lump* lump, std::int32_t time, bool with_parent);
// Undoes every record newer than the time, newest first.
void qv_DynHistory_UndoTo(std::int32_t time);
bool qv_DynHistory_IsUndoing();
// Releases every configuration event unapplied and empties the history.
void qv_DynHistory_Clear();
// Takes every configuration event whose owner is the given object out of the history and releases it
// unapplied (an object that goes away first removes what a later roll-back would apply to it). Returns how
// many entries went. A null owner removes nothing.
std::size_t qv_DynHistory_RemoveEventsOf(const void* owner);
// Deletes the pending replaced instances.
void qv_DynHistory_FlushPendingInstances();
// The newest pending instance whose network number is the lump's, taken off the list; null when none.
QV::Lump* qv_DynHistory_TakePendingInstance(QV::Lump* lump);
std::size_t qv_DynHistory_Count();

// Files a CRememberMeToParent for the lump's body under the current mechanics time, then remembers the
// body's local-to-parent matrix as the lump's.
void qv_Lump_RememberLocalMatrix(QV::Lump* lump);
// The lump's remembered matrix; false when it has none.
bool qv_Lump_GetRememberedMatrix(QV::Lump* lump, qvM34* out);
void qv_Lump_SetRememberedMatrix(QV::Lump* lump, const qvM34* matrix);
// Forgets every remembered matrix (the pool's reset).
void qv_Lump_ForgetRememberedMatrices();

// Moves the lump's subtree out of the world: pool flag 0x200 and 700000 down on every world-absolute
// lump (its body back to its pool; a static pool object wakes the resting bodies in its bounds), and out
// of the level octree.
void qv_Lump_SendSubtreeOutOfWorld(QV::Lump* lump);

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvDynHistoryState& qv_Dynamics_HistoryState();
