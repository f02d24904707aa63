// qv_ContactReports: contact reports, break trackers and the substances' contact call-backs.
//
// After each solve pass the island hands its solved rows (public form: lumps in the body fields, points
// from the body origins, normal B negated so that each side's normal points away from the other body) to
// hook entry 0, by default the report gatherer here. Rows of bodies that ask for contact reports (flags
// 0x1000) are merged into a table of at most 200 items, one per body pair and direction (normals within
// 0.985), each with up to 10 points 0.05 apart; level contacts against a breakable level item feed the root
// body's break trackers, which can stop the pass at the impulse that breaks the item. Once per tick, after
// the world steps (the bodies' velocities hold the items' impulses by then), the items are averaged,
// reported to the game and passed to the substances' contact call-backs.
//
// Threads: the physics thread (the table is process-wide and filled in place).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
}
struct qvPhysicsObject;
struct qvPhysicsContact;
struct qvForm;
struct qvShape;

inline constexpr int kQvReportItems = 200;
inline constexpr int kQvReportPoints = 10;
inline constexpr std::size_t kQvReportWorldData = 72;

struct qvContactItem {
    float total;
    std::int32_t points;
    QV::Lump* lumpA;
    qvV3 normalA;
    qvV3 pointsA[kQvReportPoints];
    qvV3 sumA;
    qvForm* formsA[kQvReportPoints];
    QV::Lump* lumpB;
    qvV3 normalB;
    qvV3 pointsB[kQvReportPoints];
    qvV3 sumB;
    qvForm* formsB[kQvReportPoints];
    std::int32_t kinds[kQvReportPoints];
    std::uint8_t worldData[kQvReportPoints][kQvReportWorldData];
};

struct qvBreakTracker;

// The owner of a breakable level item: the impulse that breaks it, and whether it breaks now.
class qvIBreakHandler {
public:
    virtual ~qvIBreakHandler() = default;
    virtual float Threshold(qvBreakTracker* tracker, qvPhysicsObject* root) = 0;
    virtual bool ShouldBreak(qvBreakTracker* tracker, qvPhysicsObject* root) = 0;
};

struct qvBreakPoint {
    std::uint32_t key[3];   // the level item's first, second and fourth words
    qvV3 point;
    qvV3 normal;
    float impulse;
    qvBreakPoint* next;
};

struct qvBreakTracker {
    qvBreakTracker* next;
    qvBreakTracker** link;
    float total;
    std::int32_t count;
    qvV3 direction;          // the mean world normal of its points
    qvIBreakHandler* handler;
    qvBreakPoint* points;
};

// Hook entry 0 of the step: the tick's hook 0 first, then the rows merged into the table.
int qv_Physics_GatherContactReports(qvPhysicsContact** rows, int count);
void qv_Physics_TrackBreak(const qvPhysicsContact& row, qvPhysicsObject* root, qvIBreakHandler* handler);
// The first tracker of the root that fires: threshold / total, else 0.
float qv_Physics_TestBreakTrackers(qvPhysicsObject* root);
void qv_Physics_FreeBreakTrackers(qvPhysicsObject* body);
// Once a tick: averages, reports and call-backs; empties the table, then lets go of the shapes held for it.
void qv_Physics_ProcessContactReports();
// The items name the forms of the bodies' shapes. A shape that a body lets go of while items are pending
// (a car's collision shape rebuilt after the world step, before the reports are processed) keeps the
// caller's reference here until the table has been processed or cleared; with no item pending the
// reference is released at once (as on any thread but the physics thread). Null is ignored.
void qv_Physics_ReleaseShapeAfterReports(qvShape* shape);
// Marks the root's hierarchy record broken and asks the pass for another solve; the record or null.
void* qv_Physics_MarkHierarchyStale(qvPhysicsObject* body);

// The substance of the level face under a point of an item against the level (its world data).
int qv_Physics_ContactWorldSubstance(const qvContactItem& item, int point);
int qv_Physics_ContactItemCount();
const qvContactItem* qv_Physics_ContactItems();
// Empties the table and lets go of the shapes held for it.
void qv_Physics_ClearContactItems();
