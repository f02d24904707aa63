/*
 * Keeps changes to the dynamics world in a map ordered by time and takes them back, newest first,
 * when time is rewound. The filing functions add one record per change; qv_DynHistory_UndoTo
 * removes records one by one and qvUndo picks the reversal by kind. Replaced instances wait on a
 * separate pending list, and remembered matrices have a map of their own. One lock guards these
 * containers, and it is let go before an event is applied or released or an instance is deleted,
 * because such calls can lead back into the history.
 */
#include "engine/dynamics/history/qv_DynHistory.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <iterator>
#include <optional>

namespace {


qvDynHistoryState& qvHistory() { return qv_Dynamics_HistoryState(); }

qvDynHistoryEntry qvEntry(qvDynHistoryKind kind) {
    // The braces initialise every field, so those a kind does not set hold defaults and not
    // leftovers.
    qvDynHistoryEntry entry{};
    entry.kind = kind;
    return entry;
}

void qvFile(std::int32_t time, const qvDynHistoryEntry& entry) {
    qvDynHistoryState& h = qvHistory();
    qvLockGuard<qvMutex> hold(h.lock);
    // A multimap inserts at the end of the equal range: same-time records keep their filing order.
    h.entries.emplace(time, entry);
}

// The newest record newer than the time, taken off the history.
std::optional<qvDynHistoryEntry> qvTakeNewest(std::int32_t time) {
    qvDynHistoryState& h = qvHistory();
    qvLockGuard<qvMutex> hold(h.lock);
    if (h.entries.empty()) return std::nullopt;
    auto newest = std::prev(h.entries.end());
    // A record at exactly the given time stays. With records at 100, 200 and 200, going back to
    // 100 takes the later-filed 200, then the other, and stops.
    if (newest->first <= time) return std::nullopt;
    qvDynHistoryEntry entry = newest->second;
    h.entries.erase(newest);
    return entry;
}

void qvUndoInstanceReplacement(const qvDynHistoryEntry& e) {
    if (e.subject) {
        e.subject->Detach();
        qv_Lump_SendSubtreeOutOfWorld(e.subject);
    }
    {
        qvDynHistoryState& h = qvHistory();
        qvLockGuard<qvMutex> hold(h.lock);
        // The new instance is not deleted yet. It waits under the uid of the lump it replaced
        // until qv_DynHistory_TakePendingInstance hands it out again or a flush deletes it.
        h.pending.push_back({e.subject, e.other, e.word, e.value});
    }
    if (!e.other) return;
    if (e.other->physicsObject) e.other->physicsObject->worldAnchor.y = e.value;
    e.other->poolFlags = static_cast<std::uint16_t>(e.other->poolFlags & ~kQvLumpOutOfWorld);
}

void qvUndoJointBreak(const qvDynHistoryEntry& e) {
    QV::Lump* lump = e.subject;
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    if (e.other) {
        lump->poolFlags = static_cast<std::uint16_t>(lump->poolFlags & ~kQvLumpBrokenFree);
        // The lump is detached first because it may hang on another parent by now. The type word
        // is written after the attach, so the filed value is the one that stays.
        qv_Physics_DetachChild(lump);
        qv_Physics_AttachChild(e.other, lump, nullptr, nullptr, 0, -1);
        if (body->joint) body->joint->type = static_cast<std::int16_t>(e.word);
        return;
    }
    if (body->storedJoint) {
        // Break left the joint object in place, so the type and the limits bit are enough to
        // restore it.
        body->storedJoint->type = static_cast<std::int16_t>(e.word);
        body->storedJoint->jointFlags = static_cast<std::uint8_t>(body->storedJoint->jointFlags & ~kQvJointLimitsOff);
    }
    lump->poolFlags = static_cast<std::uint16_t>(lump->poolFlags & ~kQvLumpFreeJointBroken);
}

void qvUndoJointBreakWithAnchors(const qvDynHistoryEntry& e) {
    QV::Lump* lump = e.subject;
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body || !e.other) return;
    lump->poolFlags = static_cast<std::uint16_t>(lump->poolFlags & ~kQvLumpBrokenFree);
    // The type is read before the detach, while the present joint can still be reached; -1 stands
    // for no joint.
    const int type = body->joint ? body->joint->type : -1;
    qv_Physics_DetachChild(lump);
    qv_Physics_AttachChild(e.other, lump, nullptr, nullptr, 0, type);
    if (body->joint) {
        body->joint->anchorA = e.anchorA;
        body->joint->anchorB = e.anchorB;
        // The filed bits are added to the type the attach gave, not put in its place: type 1 and
        // word 4 give 5.
        body->joint->type = static_cast<std::int16_t>(body->joint->type | static_cast<std::int16_t>(e.word));
    }
    e.other->AttachChild(lump);
    // Written a second time so that the filed anchor holds whatever the lump-level attach did to
    // the joint.
    if (body->joint) body->joint->anchorB = e.anchorB;
}

void qvUndo(const qvDynHistoryEntry& e) {
    switch (e.kind) {
    case kQvHistoryInstanceReplacement: qvUndoInstanceReplacement(e); break;
    case kQvHistoryJointBreak: qvUndoJointBreak(e); break;
    case kQvHistoryJointBreakWithAnchors: qvUndoJointBreakWithAnchors(e); break;
    case kQvHistoryInsertion:
        if (e.subject) qv_Lump_SendSubtreeOutOfWorld(e.subject);
        break;
    case kQvHistoryConfigEvent:
        // The record has already left the history, so this is the event's one release; it must not
        // be used after it.
        e.event->Apply();
        e.event->Release();
        break;
    }
}

}  // namespace

// ---- Events ----

CRememberMeToParent::CRememberMeToParent(QV::Lump* lump, const qvM34* previous) : m_lump(lump), m_hadNone(!previous) {
    if (previous) m_saved = *previous;
}

// Setting the matrix takes the history lock, so Apply has to run while the lock is free. A null
// matrix removes the entry, which restores the state of having none.
void CRememberMeToParent::Apply() { qv_Lump_SetRememberedMatrix(m_lump, m_hadNone ? nullptr : &m_saved); }

// ---- Filing ----

void qv_DynConfigEvent_Add(qvIDynConfigEvent* event, std::int32_t time) {
    QV_ASSERT(event);
    qvDynHistoryEntry entry = qvEntry(kQvHistoryConfigEvent);
    entry.event = event;
    std::vector<qvIDynConfigEvent*> aged;
    {
        qvDynHistoryState& h = qvHistory();
        qvLockGuard<qvMutex> hold(h.lock);
        h.entries.emplace(time, entry);
        // Old records of any kind are dropped here, but config events alone need a release. The
        // loop ends at the new record at the latest, as its own age is 0. An event filed at 500
        // with the oldest record at 900 gives an age of -400, and nothing is dropped.
        while (!h.entries.empty()) {
            auto oldest = h.entries.begin();
            // A signed difference of 32-bit times: the history never spans half the range.
            const auto age = static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(oldest->first));
            if (age <= kQvHistoryKeepMs) break;
            if (oldest->second.kind == kQvHistoryConfigEvent) aged.push_back(oldest->second.event);
            h.entries.erase(oldest);
        }
    }
    for (qvIDynConfigEvent* old : aged) old->Release();
}

void qv_DynHistory_AddInstanceReplacement(QV::Lump* replaced, QV::Lump* instance, std::int32_t time, float value) {
    qvDynHistoryEntry entry = qvEntry(kQvHistoryInstanceReplacement);
    entry.subject = instance;
    entry.other = replaced;
    // The uid is stored as a number, so the pending instance can be matched later without
    // following the replaced lump's pointer.
    entry.word = replaced ? replaced->uid : 0;
    entry.value = value;
    qvFile(time, entry);
}

void qv_DynHistory_AddJointBreak(QV::Lump* lump, QV::Lump* parent, std::uint16_t type_word, std::int32_t time) {
    qvDynHistoryEntry entry = qvEntry(kQvHistoryJointBreak);
    entry.subject = lump;
    entry.other = parent;
    entry.word = type_word;
    qvFile(time, entry);
}

void qv_DynHistory_AddJointBreakWithAnchors(QV::Lump* lump, QV::Lump* parent, std::uint16_t type_word,
                                            std::int32_t time, const qvV3& anchor_a, const qvV3& anchor_b) {
    qvDynHistoryEntry entry = qvEntry(kQvHistoryJointBreakWithAnchors);
    entry.subject = lump;
    entry.other = parent;
    entry.word = type_word;
    entry.anchorA = anchor_a;
    entry.anchorB = anchor_b;
    qvFile(time, entry);
}

void qv_DynHistory_AddInsertion(QV::Lump* lump, std::int32_t time) {
    qvDynHistoryEntry entry = qvEntry(kQvHistoryInsertion);
    entry.subject = lump;
    qvFile(time, entry);
}

void qv_DynHistory_MarkJointBreak(QV::Lump* lump, std::int32_t time, bool with_parent) {
    qvDynHistoryState& h = qvHistory();
    qvLockGuard<qvMutex> hold(h.lock);
    // Only records with exactly this time are searched, and the first match is changed. A break
    // filed at 5000 is found by a re-lock at 5000 but not by one at 5001.
    const auto range = h.entries.equal_range(time);
    for (auto it = range.first; it != range.second; ++it) {
        qvDynHistoryEntry& e = it->second;
        if (e.kind == kQvHistoryJointBreak && e.subject == lump && (e.other != nullptr) == with_parent) {
            e.word = static_cast<std::uint32_t>(kQvJointRigid);
            return;
        }
    }
}

std::size_t qv_DynHistory_RemoveEventsOf(const void* owner) {
    // Events of no object also report a null owner, so a null argument would match all of them.
    if (!owner) return 0;
    std::vector<qvIDynConfigEvent*> removed;
    {
        qvDynHistoryState& h = qvHistory();
        qvLockGuard<qvMutex> hold(h.lock);
        for (auto it = h.entries.begin(); it != h.entries.end();) {
            // GetOwner is called with the lock held, so an override must not call into the
            // history.
            if (it->second.kind == kQvHistoryConfigEvent && it->second.event->GetOwner() == owner) {
                removed.push_back(it->second.event);
                it = h.entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Released outside the lock: an event's release may file or remove again.
    for (qvIDynConfigEvent* event : removed) event->Release();
    return removed.size();
}

// ---- Undo ----

void qv_DynHistory_UndoTo(std::int32_t time) {
    qv_DynEvents_DropUnconfirmed(time);
    qvDynHistoryState& h = qvHistory();
    h.undoing = true;
    while (const std::optional<qvDynHistoryEntry> entry = qvTakeNewest(time)) qvUndo(*entry);
    h.undoing = false;
}

bool qv_DynHistory_IsUndoing() { return qvHistory().undoing; }

void qv_DynHistory_Clear() {
    std::multimap<std::int32_t, qvDynHistoryEntry> entries;
    {
        qvDynHistoryState& h = qvHistory();
        qvLockGuard<qvMutex> hold(h.lock);
        // The swap empties the history under the lock and leaves the releases for afterwards.
        // Events are released without being applied, so the changes they describe stay.
        entries.swap(h.entries);
    }
    for (auto& [time, entry] : entries) {
        if (entry.kind == kQvHistoryConfigEvent) entry.event->Release();
    }
}

void qv_DynHistory_FlushPendingInstances() {
    std::vector<qvDynPendingInstance> pending;
    {
        qvDynHistoryState& h = qvHistory();
        qvLockGuard<qvMutex> hold(h.lock);
        pending.swap(h.pending);
    }
    // Instances handed out by qv_DynHistory_TakePendingInstance have left the list, so their new
    // holder keeps them.
    for (const qvDynPendingInstance& p : pending) delete p.instance;
}

QV::Lump* qv_DynHistory_TakePendingInstance(QV::Lump* lump) {
    qvDynHistoryState& h = qvHistory();
    qvLockGuard<qvMutex> hold(h.lock);
    for (auto it = h.pending.rbegin(); it != h.pending.rend(); ++it) {
        // The search runs from the back, so the instance undone last wins when several share a
        // uid.
        if (it->networkNumber != lump->uid) continue;
        QV::Lump* instance = it->instance;
        // A reverse iterator's base lies one element past the one it refers to. With three entries
        // and a match on the last, it.base() is the end, while next(it).base() is index 2, the
        // match itself.
        h.pending.erase(std::next(it).base());
        return instance;
    }
    return nullptr;
}

std::size_t qv_DynHistory_Count() {
    qvDynHistoryState& h = qvHistory();
    qvLockGuard<qvMutex> hold(h.lock);
    return h.entries.size();
}

// ---- Remembered local matrices ----

bool qv_Lump_GetRememberedMatrix(QV::Lump* lump, qvM34* out) {
    QV_ASSERT_MSG(out, "qv_Lump_GetRememberedMatrix needs its matrix");
    qvDynHistoryState& h = qvHistory();
    qvLockGuard<qvMutex> hold(h.lock);
    const auto it = h.remembered.find(lump);
    // On false the caller's matrix is left untouched.
    if (it == h.remembered.end()) return false;
    *out = it->second;
    return true;
}

void qv_Lump_SetRememberedMatrix(QV::Lump* lump, const qvM34* matrix) {
    qvDynHistoryState& h = qvHistory();
    qvLockGuard<qvMutex> hold(h.lock);
    if (matrix) h.remembered[lump] = *matrix;
    else h.remembered.erase(lump);
}

void qv_Lump_ForgetRememberedMatrices() {
    qvDynHistoryState& h = qvHistory();
    qvLockGuard<qvMutex> hold(h.lock);
    h.remembered.clear();
}

void qv_Lump_RememberLocalMatrix(QV::Lump* lump) {
    if (!lump || !lump->physicsObject) return;
    qvM34 previous;
    // The old state is captured and filed before it is overwritten. After a first call a rewind
    // removes the entry again; after a second it brings back the matrix of the first.
    const bool had = qv_Lump_GetRememberedMatrix(lump, &previous);
    qv_DynConfigEvent_Add(new CRememberMeToParent(lump, had ? &previous : nullptr), qv_Time_GetMechanicsMs());
    qv_Lump_SetRememberedMatrix(lump, &lump->physicsObject->localToParent);
}

// ---- Out of the world ----

void qv_Lump_SendSubtreeOutOfWorld(QV::Lump* lump) {
    for (QV::Lump* at = lump; at; at = at->NextInSubtree(lump)) {
        if (at->flags & QV::Lump::WORLD_ABSOLUTE) {
            at->poolFlags = static_cast<std::uint16_t>(at->poolFlags | kQvLumpOutOfWorld);
            // The pool and the body queries above the history take the lump's body back and wake what it
            // held up through the slots the dynamics record fills as it is made.
            const qvDynHistoryState& h = qvHistory();
            if (h.leavePool && h.leavePool(at)) {
                // A static pool object that leaves may have been holding resting bodies up.
                at->UpdateWorldMatrix();
                at->UpdateWorldBounds();
                // Bounds with min above max are empty and enclose nothing, so no bodies are woken
                // for them.
                if (at->worldBounds.min.x <= at->worldBounds.max.x && h.wakeBodiesInBounds) {
                    h.wakeBodiesInBounds(at->worldBounds, nullptr);
                }
            }
            at->MarkMatrixDirty();
            // Element [3][1] is the height in the matrix's translation row.
            at->localMatrix.m[3][1] -= kQvOutOfWorldDrop;
        }
        // This runs for each lump of the subtree, whether or not it was dropped above; one flagged
        // HAS_OCTREE keeps its item.
        if (!(at->flags & QV::Lump::HAS_OCTREE) && at->octreeItem) qv_OctreeItem_Remove(at->octreeItem);
    }
}
