#include "game/levels/accessories/CGibletAccessoryType.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/core/race/ICurrentRace.h"
#include "game/rules/debris/CDebrisManager.h"

namespace {

CDebrisManager* GibletDebris() {
    ICurrentRace* race = ICurrentRace::Get();
    return race ? race->GetDebrisManager() : nullptr;
}

// The lumps below the root that still name the type as their owner, and their bodies that name it as
// their delegate, let go of it.
void ForgetTypeBelow(QV::Lump* root, const qvIDynSimpleObjectDelegate* type, const void* instance) {
    if (!root) return;
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        if (at->dynamicsInstance == instance) at->dynamicsInstance = nullptr;
        qvPhysicsObject* body = at->physicsObject;
        if (body && body->delegate == type) body->delegate = qv_Physics_DefaultDelegate();
    }
}

void GibletLeaveOctree(QV::Lump* lump) {
    if (!(lump->flags & QV::Lump::HAS_OCTREE) && lump->octreeItem) qv_OctreeItem_Remove(lump->octreeItem);
}

}  // namespace

void Giblet_StopEffect(QV::Lump* lump) {
    QV::Lump* child = lump ? lump->firstChild : nullptr;
    QV::LumpObject* object = child ? child->GetObject() : nullptr;
    if (QV::VFXInstance* effect = object ? object->AsVFXInstance() : nullptr) effect->Stop(kQvEffectStopAtOnce);
}

CGibletAccessoryType::CGibletAccessoryType() : m_instance(*this) {}

CGibletAccessoryType::~CGibletAccessoryType() {
    // Every entry of the type goes from the race's litter, not only the filed ones the key map still names:
    // a network race keeps removed entries for a rewind and lets pieces go later, both asking the type. The
    // giblets waiting for their release are taken back first, to be deleted with the others.
    if (CDebrisManager* debris = GibletDebris()) debris->ReleaseAndForgetItem(this);
    // The type can go before the pool's bodies (the peds' types let go of it before the track clears the
    // pool): a flying or filed giblet's body must not call it afterwards.
    // The filed giblets are the pool's own lumps: the walk of the pool's root reaches those still there,
    // and the ones the track's clear of the pool has deleted already must not be touched. The listed ones
    // are the type's own, out of every tree.
    const void* instance = static_cast<const qvIDynInstance*>(&m_instance);
    for (QV::Lump* lump : m_giblets) ForgetTypeBelow(lump, this, instance);
    ForgetTypeBelow(qv_DynPool_GetRoot(), this, instance);
    ClearGiblets();
}

void CGibletAccessoryType::OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) {
    (void)type, (void)data;
    if (!instance) return;
    for (QV::Lump* child = instance->firstChild; child; child = child->nextSibling) child->dynamicsInstance = &m_instance;
}

void CGibletAccessoryType::ClearOwner(QV::Lump* lump) {
    QV_ASSERT_MSG(lump, "ClearOwner needs its lump");
    if (lump->dynamicsInstance == static_cast<qvIDynInstance*>(&m_instance)) lump->dynamicsInstance = nullptr;
}

void CGibletAccessoryType::List(QV::Lump* lump) {
    // Listed once: a lump taken back twice must not be deleted twice.
    if (std::find(m_giblets.begin(), m_giblets.end(), lump) == m_giblets.end()) m_giblets.push_back(lump);
}

void CGibletAccessoryType::FileDebris(QV::Lump* lump) {
    CDebrisManager* debris = GibletDebris();
    if (!debris || !debris->Add(CDebrisManager::kStrengthGiblet, this, KeyOf(lump))) return;
    if (std::find(m_filed.begin(), m_filed.end(), lump) == m_filed.end()) m_filed.push_back(lump);
}

void CGibletAccessoryType::Unfile(QV::Lump* lump) {
    m_filed.erase(std::remove(m_filed.begin(), m_filed.end(), lump), m_filed.end());
    CDebrisManager* debris = GibletDebris();
    DebrisEntry* entry = debris ? debris->FindByKey(KeyOf(lump)) : nullptr;
    if (entry && entry->item == this) debris->Remove(entry);
}

void CGibletAccessoryType::ReleaseGiblet(QV::Lump* lump) {
    if (!lump) return;
    ClearOwner(lump);
    lump->Detach();
    List(lump);
    Unfile(lump);
}

void CGibletAccessoryType::AddGiblet(QV::Lump* lump) {
    if (!lump) return;
    GibletLeaveOctree(lump);
    lump->flags |= kQvGibletDebrisFlags;
    ClearOwner(lump);
    FileDebris(lump);
    Giblet_StopEffect(lump);
}

void CGibletAccessoryType::ClearGiblets() {
    std::vector<QV::Lump*> giblets;
    giblets.swap(m_giblets);
    m_lent.clear();
    for (QV::Lump* lump : giblets) {
        // Out of the tree first, so that deleting it never leaves its parent's child list pointing at it.
        lump->Detach();
        delete lump;
    }
}

void CGibletAccessoryType::AttachBody(QV::Lump* lump) {
    if (qvPhysicsObject* body = lump ? lump->physicsObject : nullptr) body->delegate = this;
}

void CGibletAccessoryType::DetachBody(QV::Lump* lump) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (body && body->delegate == this) body->delegate = qv_Physics_DefaultDelegate();
    Giblet_StopEffect(lump);
}

void CGibletAccessoryType::OnFrozen(qvPhysicsObject* body) {
    if (body && body->lump) FileDebris(body->lump);
}

void CGibletAccessoryType::Release(DebrisKey key) {
    QV::Lump* lump = LumpOf(key);
    if (!lump) return;
    // The manager has let go of the entry already. Listed, the lump is the type's to delete: out of the
    // pool's tree, as a released giblet is, so that the track's clear of the pool does not delete it first.
    m_filed.erase(std::remove(m_filed.begin(), m_filed.end(), lump), m_filed.end());
    ClearOwner(lump);
    lump->Detach();
    List(lump);
}

bool CGibletAccessoryType::MayRemove(DebrisKey key) {
    QV::Lump* lump = LumpOf(key);
    if (!lump || lump->physicsObject) return false;
    GibletLeaveOctree(lump);
    ClearOwner(lump);
    lump->Detach();
    return true;
}

const float* CGibletAccessoryType::GetPosition(DebrisKey key) {
    static const float kOrigin[3] = {0.0f, 0.0f, 0.0f};
    const QV::Lump* lump = LumpOf(key);
    return lump ? lump->localMatrix.m[3] : kOrigin;
}

bool CGibletAccessoryType::Describe(DebrisKey key, std::uint32_t* size, const std::uint8_t** data) {
    (void)key;
    if (size) *size = 0;
    if (data) *data = nullptr;
    return true;
}

// The recorded item is the giblet's removal: played forwards the piece goes out of the scene as it did in
// the race; played backwards, to a time before it went, it is back under the pool root where it lay. A
// replay played to its live end leaves the piece out again, listed; one the race closes before then leaves
// it under the pool root, which deletes it, so a listed lump played back is lent to the pool meanwhile.
void CGibletAccessoryType::ReplayForwards(DebrisKey key, const std::uint8_t* data, std::uint32_t size) {
    (void)data, (void)size;
    QV::Lump* lump = LumpOf(key);
    if (!lump) return;
    lump->Detach();
    // Out again, a listed giblet the replay had lent back to the pool is the type's again.
    const auto lent = std::find(m_lent.begin(), m_lent.end(), lump);
    if (lent == m_lent.end()) return;
    m_lent.erase(lent);
    List(lump);
}

void CGibletAccessoryType::ReplayBackwards(DebrisKey key) {
    QV::Lump* lump = LumpOf(key);
    QV::Lump* parent = qv_DynPool_GetRoot();
    if (!lump || !parent || parent == lump) return;
    parent->AttachChild(lump);
    // Under the pool root a listed giblet is the pool's: a race closed before the replay plays it forwards
    // again deletes it with the pool's clear, and the type must not delete it too.
    const auto listed = std::find(m_giblets.begin(), m_giblets.end(), lump);
    if (listed == m_giblets.end()) return;
    m_giblets.erase(listed);
    m_lent.push_back(lump);
}
