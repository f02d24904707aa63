// Contact groups.
#include "engine/physics/solver/qv_ContactGroups.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// Keeps a running mean of the normals that is not renormalised: after (0, 1, 0), adding (0.6, 0.8,
// 0) gives (0.3, 0.9, 0), a little shorter than 1. With a count of 0 the mean becomes the point's
// own normal.
void Accumulate(qvContactGroup* group, const qvContactPoint* point) {
    const float c = static_cast<float>(group->count);
    const float inv = 1.0f / (c + 1.0f);
    group->meanNormal = {group->meanNormal.x * c * inv + point->normal.x * inv,
                         group->meanNormal.y * c * inv + point->normal.y * inv,
                         group->meanNormal.z * c * inv + point->normal.z * inv};
    group->count += 1;
    group->totalImpulse += point->impulse;
}

// The block is zeroed, so the links start null; the caller owns the point until it is in a group.
qvContactPoint* MakePoint(const qvGroupContact& contact, const qvV3& world_normal) {
    auto* point = static_cast<qvContactPoint*>(qv_Mem_Alloc(sizeof(qvContactPoint), QV_MEM_ZERO));
    if (!point) return nullptr;
    point->point = contact.point;
    point->normal = world_normal;
    point->featureA = contact.featureA;
    point->featureB = contact.featureB;
    point->id = contact.id;
    point->impulse = contact.impulse;
    return point;
}

}  // namespace

void qv_ContactGroup_Append(qvContactGroup* group, qvContactPoint* point) {
    QV_ASSERT_MSG(group && point, "qv_ContactGroup_Append needs its group and point");
    point->next = nullptr;
    point->prev = group->last;
    if (group->last) {
        group->last->next = point;
    } else {
        group->first = point;
    }
    group->last = point;
    Accumulate(group, point);
}

// Differs from append only in the place in the list; count, mean and impulse come out through the
// same step.
void qv_ContactGroup_Prepend(qvContactGroup* group, qvContactPoint* point) {
    QV_ASSERT_MSG(group && point, "qv_ContactGroup_Prepend needs its group and point");
    point->prev = nullptr;
    point->next = group->first;
    if (group->first) {
        group->first->prev = point;
    } else {
        group->last = point;
    }
    group->first = point;
    Accumulate(group, point);
}

bool qv_ContactGroups_Add(qvContactGroupList* list, const qvGroupContact& contact) {
    QV_ASSERT_MSG(list, "qv_ContactGroups_Add needs its list");
    qvV3 world_normal = contact.normal;
    // Must precede the search, because the group means are built from these rotated normals.
    if (contact.rotation) qv_V3_MulM34RotationTo(&world_normal, contact.normal, *contact.rotation);
    for (qvContactGroup* group = list->first; group; group = group->next) {
        // The first group with the same partner and a close enough mean normal takes the contact;
        // later groups are not compared.
        if (group->partner != contact.partner || qv_V3_Dot(world_normal, group->meanNormal) < kQvContactGroupCosine) continue;
        for (qvContactPoint* point = group->first; point; point = point->next) {
            if (point->featureA == contact.featureA && point->featureB == contact.featureB &&
                qv_V3_DistanceSquared(point->point, contact.point) < kQvContactPointDistance2) {
                // A repeat of a known point adds its impulse only: position, normal, count and
                // mean stay unchanged.
                point->impulse += contact.impulse;
                group->totalImpulse += contact.impulse;
                return true;
            }
        }
        qvContactPoint* point = MakePoint(contact, world_normal);
        if (!point) return false;
        qv_ContactGroup_Append(group, point);
        return true;
    }
    auto* group = static_cast<qvContactGroup*>(qv_Mem_Alloc(sizeof(qvContactGroup), QV_MEM_ZERO));
    // Both blocks are obtained before anything is linked, so a failure returns false with the list
    // unchanged.
    qvContactPoint* point = group ? MakePoint(contact, world_normal) : nullptr;
    if (!point) {
        qv_Mem_Free(group);
        return false;
    }
    group->partner = contact.partner;
    group->next = list->first;
    if (list->first) {
        list->first->prev = group;
    } else {
        list->last = group;
    }
    list->first = group;
    // The group's count is still 0 here, so this sets its mean normal and total impulse from the
    // first point.
    qv_ContactGroup_Append(group, point);
    return true;
}

void qv_ContactGroups_Clear(qvContactGroupList* list) {
    QV_ASSERT_MSG(list, "qv_ContactGroups_Clear needs its list");
    // Each next pointer is saved in the list before its block is freed, and the loop leaves first
    // null, so the list can be filled again.
    while (qvContactGroup* group = list->first) {
        list->first = group->next;
        while (qvContactPoint* point = group->first) {
            group->first = point->next;
            qv_Mem_Free(point);
        }
        qv_Mem_Free(group);
    }
    list->last = nullptr;
}
