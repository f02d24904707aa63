#include "game/peds/blood/PedBloodDecals.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

constexpr float kGridCell = 0.01f;  // 100 m cells

}  // namespace

// ---- Animated decals -------------------------------------------------------------------------------------

CAnimatedDecal::CAnimatedDecal(float size, float duration, QV::Lump* lump, float startTime, QV::Lump* owner, bool followsOwner)
    : m_size(size),
      m_duration(duration),
      m_startTime(startTime),
      m_endTime(startTime + duration),
      m_lump(lump),
      m_owner(owner),
      m_followsOwner(followsOwner) {
    if (m_owner) m_ownerPos = PositionOf(m_owner);
}

CAnimatedDecal::~CAnimatedDecal() {
    if (m_lump) m_lump->Detach();
}

qvV3 CAnimatedDecal::PositionOf(const QV::Lump* owner) {
    QV_ASSERT_MSG(owner, "PositionOf needs its owner");
    const qvM34& m = owner->physicsObject ? owner->physicsObject->worldMatrix : owner->localMatrix;
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

float CAnimatedDecal::Growth(float now) const {
    if (!(m_duration > 0.0f)) return 1.0f;
    const float t = std::min(now, m_endTime);
    const float share = (t - m_startTime) / m_duration;
    if (!(share > 0.0f)) return 0.0f;
    return std::clamp(std::pow(share, kGrowthPower), 0.0f, 1.0f);
}

void CAnimatedDecal::Animate(float now) {
    m_progress = Growth(now);
    if (!m_lump) return;
    qvColour colour = *m_lump->GetColour();
    colour.a = kFullAlpha * m_progress;
    m_lump->SetColour(colour);
}

float CAnimatedDecal::CurrentSize(float now) const { return m_size * Growth(now); }

// ---- Pools and splats ------------------------------------------------------------------------------------

CBloodPool::CBloodPool(float size, float duration, QV::Lump* lump, float delay, QV::Lump* owner, bool followsOwner)
    : CAnimatedDecal(size, duration, lump, qv_Time_GetMechanicsSeconds() + delay, owner, followsOwner) {}

CBloodPool::~CBloodPool() {
    // Its end-time records go with it: a rewind must not write into a pool that is gone.
    qv_DynHistory_RemoveEventsOf(this);
    // Its geometry is the decal service's: the decal manager that keeps the pool gives it back there when
    // it lets the pool go (its lump may outlive this record for a frame).
}

void CBloodPool::CheckOwner(float now) {
    if (!m_owner || !(now < m_endTime) || !m_followsOwner) return;
    const qvV3 p = PositionOf(m_owner);
    const float dx = p.x - m_ownerPos.x;
    const float dz = p.z - m_ownerPos.z;
    if (dx * dx + dz * dz <= m_size * m_size * 0.25f) return;
    qv_DynConfigEvent_Add(new CPoolEndTimeChangeEvent(m_endTime, &m_endTime, this), qv_Time_GetMechanicsMs());
    m_endTime = now;
}

CBloodSplatAnim::CBloodSplatAnim(float size, QV::Lump* lump)
    : CAnimatedDecal(size, kSplatSeconds, lump, qv_Time_GetMechanicsSeconds(), nullptr, true) {}

// Its geometry goes back to the decal service from the decal manager that keeps the splat.
CBloodSplatAnim::~CBloodSplatAnim() = default;

// ---- Splatters -----------------------------------------------------------------------------------------------

std::int32_t CBloodSplatter::NowMs() {
    if (qv_AR_IsPlayingBack()) return static_cast<std::int32_t>(qv_AR_GetReplayTime() * 1000.0f);
    return qv_Time_GetMechanicsMs();
}

void CBloodSplatter::Init(QV::Lump* decal, const qvV3& at, float splatterSize, float splatterAngle, float splatterAlpha,
                          CBloodSplatter* recycled, int index) {
    lump = decal;
    parent = decal ? decal->parent : nullptr;
    createdMs = NowMs();
    position = at;
    size = splatterSize;
    angle = splatterAngle;
    alpha = splatterAlpha;
    recycledFrom = recycled;
    bloodIndex = index;
    removedMs = 0;
}

void CBloodSplatter::Remove() {
    Release();
    lump = nullptr;
    removedMs = NowMs();
}

void CBloodSplatter::Release() {
    if (lump) lump->Detach();
    // The geometry stays with the record, which only holds the lump it was given: the race's splatters are
    // the decal manager's own records, and it gives their geometry back to the decal service itself.
}

void CBloodSplatter::Delete() {
    if (!lump) return;
    lump->Detach();
    delete lump;
    lump = nullptr;
}

void CBloodSplatter::ShowAt(std::int32_t t) {
    if (!lump || !parent) return;
    if (t < createdMs) {
        if (lump->parent) lump->Detach();
    } else if (lump->parent != parent) {
        parent->AppendChild(lump);
    }
}

// ---- The pools' grid ---------------------------------------------------------------------------------------

BloodGridKey BloodGridKey::Of(std::uint32_t id, const qvV3& point) {
    BloodGridKey key;
    key.id = id;
    key.cellX = static_cast<std::int32_t>(point.x * kGridCell);
    key.cellZ = static_cast<std::int32_t>(point.z * kGridCell);
    return key;
}

bool BloodGridKey::operator<(const BloodGridKey& other) const {
    return std::tie(cellZ, cellX, id) < std::tie(other.cellZ, other.cellX, other.id);
}

// ---- Blood bombs -------------------------------------------------------------------------------------------

CBloodBombBase::~CBloodBombBase() {
    if (m_material) qv_Material_Release(m_material);
}

int CBloodBombBase::Initialise(void* argument) {
    (void)argument;
    const QV::LumpContext context;
    qvImage* image = qv_Image_Load("blood_splat", &context);
    if (m_material) qv_Material_Release(m_material);
    m_material = qv_Material_CreateDefault(m_materialName, image);
    if (image) qv_Image_Release(image);  // the material holds its own
    return 0;
}

void CBloodBombBase::OnCollision(const qvDynCollisionReport& report) {
    qvDynSimpleObject* object = report.object;
    if (report.otherObject || !object) return;
    // Once: the object lets go of the bomb. A body that owned it was its only holder, and the bomb goes with
    // the burst; a body lent by a pool only borrowed it from its kind's template, which keeps it for the
    // next body it lends (and deletes it with itself).
    const bool owned = object->extra == this && !(object->ownership & kQvPhysBorrowedCollisionDelegate);
    if (object->extra == this) {
        object->extra = nullptr;
        object->ownership |= kQvPhysBorrowedCollisionDelegate;
    }
    QV::Lump* lump = object->lump;
    if (lump && !(lump->flags & kSpentFlag) && m_blood) {
        qvV3 centre{object->worldMatrix.m[3][0], object->worldMatrix.m[3][1], object->worldMatrix.m[3][2]};
        if (object->shape) {
            const qvBox& b = object->shape->bounds;
            const qvV3 local{(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f};
            qv_V3_MulM34To(&centre, local, object->worldMatrix);
        }
        if (m_blood->AddSplatter(centre, kSplatterSize, kSplatterAngle, kSplatterAlpha, m_bloodIndex, false)) {
            m_blood->AddSplatter(centre, kSplatterSize, kSplatterAngle, kSplatterAlpha, m_bloodIndex, true);
            lump->flags |= kSpentFlag;
        }
    }
    if (owned) delete this;
}

void BloodBombs_Register(IPedBloodManager* blood) {
    qvClassFactory::Register<CBloodBomb0, IPedBloodManager*>(kBloodBombNames[0], blood);
    qvClassFactory::Register<CBloodBomb1, IPedBloodManager*>(kBloodBombNames[1], blood);
    qvClassFactory::Register<CBloodBomb2, IPedBloodManager*>(kBloodBombNames[2], blood);
    qvClassFactory::Register<CBloodBomb3, IPedBloodManager*>(kBloodBombNames[3], blood);
    qvClassFactory::Register<CBloodBomb4, IPedBloodManager*>(kBloodBombNames[4], blood);
}

void BloodBombs_Unregister() {
    for (const char* name : kBloodBombNames) qvClassFactory::Unregister(name);
}
