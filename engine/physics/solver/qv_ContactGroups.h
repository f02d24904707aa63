// qv_ContactGroups: the contacts of a body gathered during a step, one group per partner and roughly
// common contact direction, each with its points, mean normal and total impulse.
//
// A contact joins the first group (from the front of the body's list) with the same partner whose mean
// normal is within acos(0.7) of its world normal; within it, a point with the same two feature
// identifiers closer than 0.05 absorbs the impulse, otherwise a point is appended. Without such a group
// a new one goes to the front. Appending updates the mean normal as a running mean.
//
// Records come from the engine heap; the list belongs to the physics thread.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

struct qvContactPoint {
    qvContactPoint* next;
    qvContactPoint* prev;
    qvV3 point;
    qvV3 normal;         // world
    std::uint32_t featureA, featureB;
    std::uint32_t id;
    float impulse;
};

struct qvContactGroup {
    qvContactGroup* next;
    qvContactGroup* prev;
    qvV3 meanNormal;
    int count;
    float totalImpulse;
    const void* partner;  // the partner lump's name pointer
    qvContactPoint* first;
    qvContactPoint* last;
};

struct qvContactGroupList {
    qvContactGroup* first;
    qvContactGroup* last;
};

// A contact as the step hands it in: the normal is in the body's frame, carried by its rotation.
struct qvGroupContact {
    qvV3 point;
    qvV3 normal;
    const qvM34* rotation;
    float impulse;
    const void* partner;
    std::uint32_t featureA, featureB;
    std::uint32_t id;
};

inline constexpr float kQvContactGroupCosine = 0.7f;
inline constexpr float kQvContactPointDistance2 = 0.0025f;

// Adds a contact; false when memory ran out (the contact is then not recorded).
bool qv_ContactGroups_Add(qvContactGroupList* list, const qvGroupContact& contact);
// Appends (or puts in front) a point, updating the mean normal, count and total.
void qv_ContactGroup_Append(qvContactGroup* group, qvContactPoint* point);
void qv_ContactGroup_Prepend(qvContactGroup* group, qvContactPoint* point);
// Frees every group and point of the list.
void qv_ContactGroups_Clear(qvContactGroupList* list);
