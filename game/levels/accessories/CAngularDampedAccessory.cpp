#include "game/levels/accessories/CAngularDampedAccessory.h"

#include <algorithm>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/constraints/qv_DynConstraint.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_TextKeyValue.h"

namespace {

// Before the world steps, after the tick's pending lists.
constexpr int kDampingStage = 1;

// A record still is the one this type made (the dynamics take a dying lump's records away themselves).
bool StillOurs(const qvDynConstraint* record, const QV::Lump* lump, std::int32_t kind) {
    for (const qvDynConstraint* at = qv_DynConstraint_First(); at; at = at->next) {
        if (at == record) return at->a == lump && at->kind == kind;
    }
    return false;
}

}  // namespace

CAngularDampedAccessory::~CAngularDampedAccessory() { CAngularDampedAccessory::Reset(); }

int CAngularDampedAccessory::Initialise(qvDynAccessoryType* type, const char* parameters) {
    CStandardAccessory::Initialise(type, parameters);
    const std::string text = parameters ? parameters : "";
    if (!qv_Text_GetFloat(text, "damper", &m_damper)) m_damper = kQvDefaultAngularDamper;
    if (!qv_Text_GetFloat(text, "spring", &m_spring)) m_spring = 0.0f;
    QV::Lump* root = type ? type->templateLump : nullptr;
    QV::Lump* lump = root && root->physicsObject ? root : root && root->firstChild && root->firstChild->physicsObject ? root->firstChild : nullptr;
    if (!lump) {
        qv_Log("Accessory %s no dynamic object to apply AngularDampedAccessory to", type ? type->typeName.c_str() : "");
        return 0;
    }
    m_dampedLump = lump;
    lump->physicsObject->delegate = this;
    return 0;
}

bool CAngularDampedAccessory::IsDampedLump(const QV::Lump* lump) const {
    if (!m_dampedLump || !lump) return false;
    return lump == m_dampedLump || qv_DynPool_FindTemplateLump(lump) == m_dampedLump;
}

void CAngularDampedAccessory::AttachBody(QV::Lump* lump, QV::Lump* touching) {
    CStandardAccessory::AttachBody(lump, touching);
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body || !IsDampedLump(lump)) return;
    for (const DampedBody& entry : m_bodies) {
        if (entry.lump == lump) return;
    }
    DampedBody entry{lump, body, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    if (body->joint) entry.anchor = body->joint->anchorA;
    // The spring's rest point: the anchor where the lump was placed, which its octree item keeps.
    const qvM34* placement = lump->octreeItem && !(lump->flags & QV::Lump::HAS_OCTREE) && lump->octreeItem->placement
                                 ? lump->octreeItem->placement
                                 : &body->worldMatrix;
    qv_V3_MulM34To(&entry.restPoint, entry.anchor, *placement);
    m_bodies.push_back(entry);
    if (!m_stepNode) m_stepNode = qv_DynCallbackList_Add(this, nullptr, kDampingStage);
}

void CAngularDampedAccessory::DropRecords(DampedBody& entry) {
    if (entry.damping && StillOurs(entry.damping, entry.lump, kQvConstraintAngularDamping))
        qv_DynConstraint_Remove(entry.damping);
    if (entry.spring && StillOurs(entry.spring, entry.lump, kQvConstraintDistanceSpring))
        qv_DynConstraint_Remove(entry.spring);
    entry.damping = nullptr;
    entry.spring = nullptr;
}

void CAngularDampedAccessory::DetachBody(QV::Lump* lump) {
    CStandardAccessory::DetachBody(lump);
    for (auto it = m_bodies.begin(); it != m_bodies.end(); ++it) {
        if (it->lump != lump) continue;
        DropRecords(*it);
        m_bodies.erase(it);
        break;
    }
    if (m_bodies.empty()) DropStep();
}

void CAngularDampedAccessory::DropStep() {
    if (m_stepNode) qv_DynCallbackList_Remove(m_stepNode);
    m_stepNode = nullptr;
}

void CAngularDampedAccessory::Reset() {
    for (DampedBody& entry : m_bodies) DropRecords(entry);
    m_bodies.clear();
    DropStep();
    CStandardAccessory::Reset();
}

bool CAngularDampedAccessory::Run(void* data, int stage) {
    if (stage != kDampingStage) return CStandardAccessory::Run(data, stage);
    AddStepRecords();
    if (!m_bodies.empty()) return false;
    // Nothing left to damp: the node goes with the true answer.
    m_stepNode = nullptr;
    return true;
}

void CAngularDampedAccessory::AddStepRecords() {
    for (auto it = m_bodies.begin(); it != m_bodies.end();) {
        DropRecords(*it);
        // A lump that lost its body (or whose body went to another owner) is no longer ours to damp. The
        // body is the pool's and outlives the lump, so it is asked first.
        if (it->body->lump != it->lump || it->lump->physicsObject != it->body || it->body->delegate != this) {
            it = m_bodies.erase(it);
            continue;
        }
        if (it->body->placementState == 0) {
            it->damping = qv_DynConstraint_AddAngularDamping(it->lump, m_damper);
            if (m_spring != 0.0f) {
                it->spring = qv_DynConstraint_AddDistanceSpring(it->lump, nullptr, &it->anchor, &it->restPoint, m_spring);
                // Drawn all the way back to the placed point, not kept at today's distance from it.
                if (it->spring) it->spring->restLength = 0.0f;
            }
        }
        ++it;
    }
}
