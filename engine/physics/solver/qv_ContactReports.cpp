// Contact reports, break trackers and substance call-backs.
#include "engine/physics/solver/qv_ContactReports.h"

#include "engine/physics/solver/qv_BodyContactList.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/core/qv_PhysicsThread.h"
#include "engine/physics/solver/qv_Friction.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Assert.h"

#include <cstring>
#include <vector>

namespace {

// Cosine between two unit normals: rows whose normals lie within about 10 degrees of the item's
// can share it.
constexpr float kQvReportSameNormal = 0.985f;
// A squared distance, 0.05 times 0.05, because it is compared with qv_V3_DistanceSquared. Item
// points and break points both use it.
constexpr float kQvReportSamePoint = 0.0025000002f;
// Cosine of about 45 degrees, taken between a row's world normal and a tracker's mean direction.
constexpr float kQvTrackerSameDirection = 0.7f;
constexpr int kQvContactGatherList = 17;

// The table is sized once and never grows, so pointers into it stay good. Entries are reused from
// tick to tick: only the first reportCount of them, a count kept in the solver state, mean
// anything.
std::vector<qvContactItem>& qvReportTable() {
    static std::vector<qvContactItem> table(kQvReportItems);
    return table;
}

// One reference to each shape let go of while items were pending.
std::vector<qvShape*>& qvReportHeldShapes() {
    static std::vector<qvShape*> held;
    return held;
}

// The list is swapped out before any Release runs, so a release that leads to another shape being
// held does not disturb the loop.
void qvReportReleaseHeldShapes() {
    std::vector<qvShape*> held;
    held.swap(qvReportHeldShapes());
    for (qvShape* shape : held) shape->Release();
}

// The rows given to the gatherer carry lump pointers in fields typed as bodies. They must pass
// through this cast, then qvReportBody, before any body member is read.
QV::Lump* qvReportLump(qvPhysicsObject* field) { return reinterpret_cast<QV::Lump*>(field); }
qvPhysicsObject* qvReportBody(QV::Lump* lump) { return lump ? lump->physicsObject : nullptr; }
bool qvReportAngular(std::int32_t kind) { return (kind & kQvContactAngularBit) != 0; }

// The level item data kept for a point: the item, its three face words and the row's tag words (the
// public form carries normalB negated: the words are put back).
void qvReportWorldData(std::uint8_t* out, const qvPhysicsContact& row) {
    // Cleared first, so a row between two bodies leaves zeros and its level substance reads as 0.
    std::memset(out, 0, kQvReportWorldData);
    if (row.bodyB) return;
    const void* item = row.worldItem;
    std::memcpy(out, &item, sizeof item);
    const qvV3 face{-row.normalB.x, -row.normalB.y, -row.normalB.z};
    std::memcpy(out + 8, &face, sizeof face);
    std::memcpy(out + 20, &row.scaledArmB, sizeof row.scaledArmB);
}

// Offset 12 is the second of the three face words, which start at offset 8. It is read back as an
// integer, which is why qvReportWorldData has to restore the sign bit that the negated normal
// changed.
std::int32_t qvReportWorldSubstance(const std::uint8_t* data) {
    std::int32_t word;
    std::memcpy(&word, data + 12, sizeof word);
    return word;
}

// The form's own substance wins; 0 there means none is set and the body's is used. With neither,
// the result is 0.
int qvReportSubstance(const qvPhysicsObject* body, const qvForm* form) {
    if (form && form->substance != 0) return form->substance;
    return body ? body->substance : 0;
}

// Reversed means that the row's A body is the item's B body, so each of the row's sides is stored
// on the opposite side of the item. The caller makes sure that a slot is free.
void qvReportAddPoint(qvContactItem& item, bool reversed, const qvPhysicsContact& row) {
    qvV3* mine = reversed ? item.pointsB : item.pointsA;
    for (int p = 0; p < item.points; ++p) {
        // A point 0.04 away (0.0016 squared) counts as already stored, one 0.06 away (0.0036) gets
        // a slot. Only the row's A point is compared.
        if (qv_V3_DistanceSquared(mine[p], row.pointA) < kQvReportSamePoint) return;
    }
    const int p = item.points++;
    (reversed ? item.pointsB : item.pointsA)[p] = row.pointA;
    (reversed ? item.pointsA : item.pointsB)[p] = row.pointB;
    (reversed ? item.formsB : item.formsA)[p] = row.formA;
    (reversed ? item.formsA : item.formsB)[p] = row.formB;
    item.kinds[p] = row.kind;
    qvReportWorldData(item.worldData[p], row);
}

// Adds the row to the first item with the same pair of lumps, in either order, and a close normal;
// otherwise it opens a new item. The sums hold points weighted by impulse until
// qv_Physics_ProcessContactReports divides them by the total.
void qvReportMerge(const qvPhysicsContact& row) {
    qvSolverState& solver = qv_Physics_State().session.solver;
    QV::Lump* a = qvReportLump(row.bodyA);
    QV::Lump* b = qvReportLump(row.bodyB);
    const bool angular = qvReportAngular(row.kind);
    std::vector<qvContactItem>& table = qvReportTable();
    for (int i = 0; i < solver.reportCount; ++i) {
        qvContactItem& item = table[static_cast<std::size_t>(i)];
        // Angular rows never share an item with the others, so kinds[0] can speak for the whole
        // item when the substance call-backs are chosen.
        if (qvReportAngular(item.kinds[0]) != angular) continue;
        bool reversed;
        if (item.lumpA == a && item.lumpB == b && qv_V3_Dot(row.normalA, item.normalA) > kQvReportSameNormal) {
            reversed = false;
        } else if (b && item.lumpA == b && item.lumpB == a && qv_V3_Dot(row.normalB, item.normalA) > kQvReportSameNormal) {
            reversed = true;
        } else {
            continue;
        }
        // A full item keeps its ten points but still takes the impulse, so the total and the sums
        // also cover contacts that have no stored point.
        if (item.points < kQvReportPoints) qvReportAddPoint(item, reversed, row);
        item.total += row.impulse;
        qv_V3_AddScaled(reversed ? &item.sumB : &item.sumA, row.pointA, row.impulse);
        if (b) qv_V3_AddScaled(reversed ? &item.sumA : &item.sumB, row.pointB, row.impulse);
        return;
    }
    // With the table full, a row that matches no item is dropped, while the existing items go on
    // collecting.
    if (solver.reportCount >= kQvReportItems) return;
    qvContactItem& item = table[static_cast<std::size_t>(solver.reportCount++)];
    // The entry may hold an earlier tick's item. A level contact fills no B side below, so without
    // the clearing it would show old B points, forms and normal.
    std::memset(&item, 0, sizeof item);
    item.total = row.impulse;
    item.points = 1;
    item.lumpA = a;
    item.lumpB = b;
    item.normalA = row.normalA;
    item.pointsA[0] = row.pointA;
    item.formsA[0] = row.formA;
    item.kinds[0] = row.kind;
    qv_V3_ScaleTo(&item.sumA, row.pointA, row.impulse);
    qvReportWorldData(item.worldData[0], row);
    if (b) {
        item.normalB = row.normalB;
        item.pointsB[0] = row.pointB;
        item.formsB[0] = row.formB;
        qv_V3_ScaleTo(&item.sumB, row.pointB, row.impulse);
    }
}

// Only a simple object with a delegate attached is told. For side B the point and both vectors
// change places, so each receiver sees the contact from its own side. The other object is null for
// the level or for a body of another type.
void qvReportTell(qvPhysicsObject* body, qvPhysicsObject* other, const qvContactItem& item, bool side_b) {
    auto* simple = dynamic_cast<qvDynSimpleObject*>(body);
    if (!simple || !simple->extra) return;
    qvDynCollisionReport report{};
    report.object = simple;
    report.otherObject = dynamic_cast<qvDynSimpleObject*>(other);
    report.magnitude = item.total;
    report.point = side_b ? item.sumB : item.sumA;
    report.vector = side_b ? item.normalB : item.normalA;
    report.otherVector = side_b ? item.normalA : item.normalB;
    // The whole impact record, both sides' points included, for receivers that need more than the sum.
    report.shared = &item;
    simple->extra->OnCollision(report);
}

// The substances are looked up for each point, since the points of one item can lie on different
// forms. The call-backs get the whole item each time, so an item with three points can call the
// same one three times.
void qvReportSubstanceCallbacks(const qvContactItem& item, const qvPhysicsObject* a, const qvPhysicsObject* b) {
    for (int p = 0; p < item.points; ++p) {
        const int sa = qvReportSubstance(a, item.formsA[p]);
        const int sc = b ? qvReportSubstance(b, item.formsB[p]) : qvReportWorldSubstance(item.worldData[p]);
        qvSubstanceCallBack first = nullptr, second = nullptr;
        qv_Substance_GetContactCallbacks(sa, sc, &first, &second);
        void* contact = const_cast<qvContactItem*>(&item);
        if (first) first(contact);
        if (second) second(contact);
    }
}

// The link is the address of whatever pointer leads to this tracker: the root's head or the
// previous tracker's next. Writing through it therefore serves both cases.
void qvTrackerUnlink(qvPhysicsObject* root, qvBreakTracker* tracker) {
    *tracker->link = tracker->next;
    if (tracker->next) {
        tracker->next->link = tracker->link;
    } else {
        // The last tracker is going. If its link is the root's head, the list becomes empty;
        // otherwise the link lies inside the previous tracker, and stepping back by the offset of
        // next gives the new tail.
        root->breakTrackersTail = tracker->link == reinterpret_cast<qvBreakTracker**>(&root->breakTrackers)
                                      ? nullptr
                                      : reinterpret_cast<qvBreakTracker*>(reinterpret_cast<std::uint8_t*>(tracker->link) -
                                                                          offsetof(qvBreakTracker, next));
    }
    while (qvBreakPoint* point = tracker->points) {
        tracker->points = point->next;
        delete point;
    }
    delete tracker;
}

// The words are copied, so later comparisons need not read the level item again. A null item gives
// a key of zeros.
void qvTrackerKey(std::uint32_t* key, const void* item) {
    const auto* words = static_cast<const std::uint32_t*>(item);
    key[0] = item ? words[0] : 0;
    key[1] = item ? words[1] : 0;
    key[2] = item ? words[3] : 0;
}

}  // namespace

int qv_Physics_GatherContactReports(qvPhysicsContact** rows, int count) {
    qvPhysicsTickHooks hooks{};
    qv_Physics_GetTickHooks(&hooks);
    // The installed hook sees the rows before any merging, and its result is what the pass gets
    // back; without a hook that is 0.
    const int result = hooks.rowsSolved ? hooks.rowsSolved(rows, count) : 0;
    qvPhysicsObject* tracked = nullptr;
    const qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    for (int i = 0; i < count; ++i) {
        const qvPhysicsContact& row = *rows[i];
        qvPhysicsObject* a = qvReportBody(qvReportLump(row.bodyA));
        qvPhysicsObject* b = qvReportBody(qvReportLump(row.bodyB));
        if (!(a && (a->flags & kQvPhysContactReports)) && !(b && (b->flags & kQvPhysContactReports))) continue;
        // Break tracking needs a linear contact with the level, a level item and an installed
        // service that knows a handler for it.
        if (!row.bodyB && !qvReportAngular(row.kind) && a && row.worldItem && services.breakHandlerOf) {
            if (auto* handler = static_cast<qvIBreakHandler*>(services.breakHandlerOf(row.worldItem))) {
                // The trackers hang on the top of the hierarchy, so impulses from all its parts
                // add up in one list.
                qvPhysicsObject* root = a;
                while (root->activeParent) root = root->activeParent;
                qv_Physics_TrackBreak(row, root, handler);
                tracked = root;
            }
        }
        qvReportMerge(row);
    }
    // Tested after the loop, so the threshold is compared with the impulse of all the rows and not
    // with a partial sum.
    if (tracked) {
        const float fraction = qv_Physics_TestBreakTrackers(tracked);
        if (fraction != 0.0f) qv_Physics_SetImpulseScale(fraction);
    }
    return result;
}

void qv_Physics_TrackBreak(const qvPhysicsContact& row, qvPhysicsObject* root, qvIBreakHandler* handler) {
    QV_ASSERT_MSG(root, "qv_Physics_TrackBreak needs its root");
    qvPhysicsObject* body = qvReportBody(qvReportLump(row.bodyA));
    qvV3 normal = row.normalA;
    // Turned to world axes because one tracker can collect rows from differently turned bodies of
    // the hierarchy.
    if (body) qv_V3_MulM34RotationTo(&normal, row.normalA, body->worldMatrix);
    std::uint32_t key[3];
    qvTrackerKey(key, row.worldItem);
    for (auto* tracker = static_cast<qvBreakTracker*>(root->breakTrackers); tracker; tracker = tracker->next) {
        // The first tracker with the same handler and a similar direction takes the row. Pushes at
        // right angles, with a dot product near 0, are thus counted apart.
        if (tracker->handler != handler || qv_V3_Dot(normal, tracker->direction) < kQvTrackerSameDirection) continue;
        for (qvBreakPoint* point = tracker->points; point; point = point->next) {
            if (std::memcmp(point->key, key, sizeof key) != 0) continue;
            if (!(qv_V3_DistanceSquared(point->point, row.pointB) < kQvReportSamePoint)) continue;
            // A known point only gains impulse; the tracker's count and mean direction stay as
            // they are.
            point->impulse += row.impulse;
            tracker->total += row.impulse;
            return;
        }
        auto* point = new qvBreakPoint{{key[0], key[1], key[2]}, row.pointB, normal, row.impulse, tracker->points};
        tracker->points = point;
        // Running mean over the points, using the count before this one is added. With one point
        // at (1, 0, 0), a normal of (0.8, 0.6, 0) gives (0.9, 0.3, 0). The mean is not brought
        // back to unit length.
        const float n = static_cast<float>(tracker->count);
        tracker->direction = {(tracker->direction.x * n + normal.x) / (n + 1.0f),
                              (tracker->direction.y * n + normal.y) / (n + 1.0f),
                              (tracker->direction.z * n + normal.z) / (n + 1.0f)};
        ++tracker->count;
        tracker->total += row.impulse;
        return;
    }
    auto* tracker = new qvBreakTracker{};
    tracker->handler = handler;
    tracker->total = row.impulse;
    tracker->count = 1;
    tracker->direction = normal;
    tracker->points = new qvBreakPoint{{key[0], key[1], key[2]}, row.pointB, normal, row.impulse, nullptr};
    auto** head = reinterpret_cast<qvBreakTracker**>(&root->breakTrackers);
    tracker->next = *head;
    tracker->link = head;
    // The old head is now reached through the new tracker's next, so its link must follow, or
    // unlinking it later would overwrite the root's head. The tail changes only when the list was
    // empty.
    if (*head) {
        (*head)->link = &tracker->next;
    } else {
        root->breakTrackersTail = tracker;
    }
    *head = tracker;
}

float qv_Physics_TestBreakTrackers(qvPhysicsObject* root) {
    QV_ASSERT_MSG(root, "qv_Physics_TestBreakTrackers needs its root");
    for (auto* tracker = static_cast<qvBreakTracker*>(root->breakTrackers); tracker; tracker = tracker->next) {
        const float threshold = tracker->handler->Threshold(tracker, root);
        // The handler is asked whether to break only once the total has reached its threshold.
        if (!(tracker->total >= threshold) || !tracker->handler->ShouldBreak(tracker, root)) continue;
        // The share of the impulse that was enough to break the item: a threshold of 30 against a
        // total of 120 gives 0.25. It is worked out before the unlinking, which deletes the
        // tracker.
        const float fraction = tracker->total > 0.0f ? threshold / tracker->total : 0.0f;
        qvTrackerUnlink(root, tracker);
        return fraction;
    }
    return 0.0f;
}

void qv_Physics_FreeBreakTrackers(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Physics_FreeBreakTrackers needs its body");
    while (auto* tracker = static_cast<qvBreakTracker*>(body->breakTrackers)) qvTrackerUnlink(body, tracker);
    body->breakTrackersTail = nullptr;
}

void qv_Physics_ProcessContactReports() {
    qvSolverState& solver = qv_Physics_State().session.solver;
    std::vector<qvContactItem>& table = qvReportTable();
    const int count = solver.reportCount;
    for (int i = 0; i < count; ++i) {
        qvContactItem& item = table[static_cast<std::size_t>(i)];
        // An item with practically no impulse keeps its raw sums, which avoids dividing by zero.
        if (!(item.total > kQvEpsilon)) continue;
        // Impulses of 3 at x = 0 and 1 at x = 4 give a sum of 4 and a total of 4, so the mean
        // point is at x = 1. All items are averaged before the hook or any receiver reads them.
        qv_V3_Scale(&item.sumA, 1.0f / item.total);
        qv_V3_Scale(&item.sumB, 1.0f / item.total);
    }
    qvPhysicsTickHooks hooks{};
    qv_Physics_GetTickHooks(&hooks);
    if (hooks.contactItems && count > 0) hooks.contactItems(count, table.data());
    for (int i = 0; i < count; ++i) {
        const qvContactItem& item = table[static_cast<std::size_t>(i)];
        qvPhysicsObject* a = qvReportBody(item.lumpA);
        qvPhysicsObject* b = qvReportBody(item.lumpB);
        // A lump may have no physics object by now; such an item is passed over, as is one without
        // impulse.
        if (!a || (item.lumpB && !b) || item.total == 0.0f) continue;
        qvReportTell(a, b, item, false);
        if (b) qvReportTell(b, a, item, true);
        if (!qvReportAngular(item.kinds[0])) qvReportSubstanceCallbacks(item, a, b);
        if (qvDynPendingList* list = qv_DynCallbackRegistry_List(kQvContactGatherList)) {
            qv_DynCallback_RunForTarget(qv_Physics_HolderOf(item.lumpA), list);
            if (item.lumpB) qv_DynCallback_RunForTarget(qv_Physics_HolderOf(item.lumpB), list);
        }
    }
    // The items are forgotten before the held shapes are released, because they point to forms of
    // those shapes.
    solver.reportCount = 0;
    qvReportReleaseHeldShapes();
    // The reports were the tick's last readers of its contacts: the bodies' lists note the next tick's.
    qv_Physics_AdvanceContactListTick();
}

// Takes over the caller's reference in either case, so the caller must not release the shape
// again.
void qv_Physics_ReleaseShapeAfterReports(qvShape* shape) {
    if (!shape) return;
    // The table is filled and processed on the physics thread only: elsewhere nothing is pending.
    if (qv_Physics_IsPhysicsThread() && qv_Physics_State().session.solver.reportCount > 0) {
        qvReportHeldShapes().push_back(shape);
    } else {
        shape->Release();
    }
}

void* qv_Physics_MarkHierarchyStale(qvPhysicsObject* body) {
    if (!body) return nullptr;
    while (body->activeParent) body = body->activeParent;
    auto* record = static_cast<qvHierarchyRecord*>(body->hierarchyRecord);
    if (!record) return nullptr;
    // Set on the record of the topmost active parent, whichever part was passed in. Without a
    // record, no further solve is requested.
    record->state = -1;
    qv_Physics_RequestAnotherSolve();
    return record;
}

int qv_Physics_ContactWorldSubstance(const qvContactItem& item, int point) {
    // Checked against the capacity, not the item's own count: unused slots were cleared when the
    // item was opened and read as 0.
    if (point < 0 || point >= kQvReportPoints) return 0;
    return qvReportWorldSubstance(item.worldData[point]);
}

int qv_Physics_ContactItemCount() { return qv_Physics_State().session.solver.reportCount; }
// Only the first qv_Physics_ContactItemCount entries are valid. Until the reports are processed,
// their sums are still weighted by impulse and are not mean points.
const qvContactItem* qv_Physics_ContactItems() { return qvReportTable().data(); }
void qv_Physics_ClearContactItems() {
    qv_Physics_State().session.solver.reportCount = 0;
    qvReportReleaseHeldShapes();
}
