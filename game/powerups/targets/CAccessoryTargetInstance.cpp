#include "game/powerups/targets/CAccessoryTargetInstance.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/failures/qv_JointFailures.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The race's generator step (32-bit arithmetic) and its 15 bits.
constexpr std::uint32_t kQvAccessoryRandomMultiplier = 214013u;
constexpr std::uint32_t kQvAccessoryRandomIncrement = 2531011u;
constexpr int kQvAccessoryRandomShift = 16;
constexpr std::uint32_t kQvAccessoryRandomMask = 0x7FFFu;
constexpr int kQvAccessoryRandomBits = 15;

// A body held both ways does not move of itself.
constexpr std::uint32_t kQvHeldBothWays = kQvPhysPlaceBetweenSteps | kQvPhysRecordState;

// The body the lump moves by: its own, or for a pooled lump without one its type's template body.
const qvPhysicsObject* MovingBody(const QV::Lump* lump) {
    if (!lump) return nullptr;
    if (lump->physicsObject) return lump->physicsObject;
    return qv_DynPool_TemplateBodyOf(lump);
}

}  // namespace

const QV::LuaClassMethod<CAccessoryTargetInstance> CAccessoryTargetInstance::kLuaMethods[] = {
    {"PhysicNow", &CAccessoryTargetInstance::PhysicNow},
    {"DoBreak", &CAccessoryTargetInstance::DoBreak},
    {"SnapOff", &CAccessoryTargetInstance::SnapOff},
    {"GetLump", &CAccessoryTargetInstance::GetLumpLua},
    {"GetDynamics", &CAccessoryTargetInstance::GetDynamics},
    {"SetLastHitBy", &CAccessoryTargetInstance::SetLastHitBy},
    {"DeterministicRandom", &CAccessoryTargetInstance::DeterministicRandom},
    {"IsFreeToMove", &CAccessoryTargetInstance::IsFreeToMove},
    {nullptr, nullptr},
};

CAccessoryTargetInstance::CAccessoryTargetInstance(QV::Lump* lump)
    : m_lump(lump), m_block(std::make_unique<std::array<std::uint8_t, kBlockBytes>>()) {
    m_block->fill(0);
}

CAccessoryTargetInstance::CAccessoryTargetInstance(const CAccessoryTargetInstance& other)
    : QV::CLuaClass<CAccessoryTargetInstance>(other),
      CPowerupVfxTarget(other),
      m_lump(other.m_lump),
      m_block(std::make_unique<std::array<std::uint8_t, kBlockBytes>>(*other.m_block)) {}

CAccessoryTargetInstance& CAccessoryTargetInstance::operator=(const CAccessoryTargetInstance& other) {
    if (this == &other) return *this;
    CPowerupVfxTarget::operator=(other);
    m_lump = other.m_lump;
    *m_block = *other.m_block;
    return *this;
}

CAccessoryTargetInstance::~CAccessoryTargetInstance() {
    // The main thread's VFX input refresh calls this class: leave it first.
    UnregisterVfxInputs();
    // A script that kept the object sees a null object from now on.
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CAccessoryTargetInstance>*>(this));
}

bool CAccessoryTargetInstance::IsOutOfWorld(const QV::Lump* lump) { return lump && (lump->poolFlags & kQvLumpOutOfWorld); }

void CAccessoryTargetInstance::GetAngularVelocity(qvV3* out) {
    QV_ASSERT_MSG(out, "the velocity is written to a place");
    *out = {};
    const qvPhysicsObject* body = m_lump ? m_lump->physicsObject : nullptr;
    if (!body) return;
    // The body holds it in its own axes.
    qv_V3_MulM34RotationTo(out, body->omega, body->worldMatrix);
}

void CAccessoryTargetInstance::GetLocalVelocity(qvV3* out) {
    QV_ASSERT_MSG(out, "the velocity is written to a place");
    const qvPhysicsObject* body = m_lump ? m_lump->physicsObject : nullptr;
    *out = body ? body->velocity : qvV3{};
}

std::int32_t CAccessoryTargetInstance::DeterministicDraw(std::uint32_t s, std::int64_t n) {
    if (n == 1) return 0;
    const std::uint32_t r = ((s * kQvAccessoryRandomMultiplier + kQvAccessoryRandomIncrement) >> kQvAccessoryRandomShift) & kQvAccessoryRandomMask;
    const std::int64_t c = n - 1;
    const std::int64_t lo = std::min<std::int64_t>(c, 0);
    const std::int64_t hi = std::max<std::int64_t>(c, 0);
    return static_cast<std::int32_t>((((hi - lo + 1) * static_cast<std::int64_t>(r)) >> kQvAccessoryRandomBits) + lo);
}

void CAccessoryTargetInstance::BringToLife() {
    if (!m_lump) return;
    if (!IsOutOfWorld(m_lump)) {
        qv_DynPool_Activate(m_lump, nullptr);
        qv_Physics_SetFrozen(m_lump, false);
    }
    // A live body of a pooled accessory: its type's behaviour hears of it (a rocking accessory takes it as
    // a contact; the standard accessory does nothing).
    if (m_lump->physicsObject && m_lump->poolIndex != 0) {
        qvDynAccessoryType* type = qv_DynAccessoryType_OfLump(m_lump);
        if (type && type->customType) type->customType->OnMadePhysical(m_lump);
    }
}

void CAccessoryTargetInstance::Break() {
    // The body's own break behaviour (its breakable object) breaks the accessory, as a hit hard enough would.
    qvPhysicsObject* body = m_lump ? m_lump->physicsObject : nullptr;
    if (body && body->breakable) body->breakable->Break(m_lump, nullptr);
}

int CAccessoryTargetInstance::PhysicNow(IStack& stack) {
    (void)stack;
    BringToLife();
    return 0;
}

int CAccessoryTargetInstance::DoBreak(IStack& stack) {
    (void)stack;
    if (!m_lump || IsOutOfWorld(m_lump)) return 0;
    BringToLife();
    Break();
    return 0;
}

int CAccessoryTargetInstance::SnapOff(IStack& stack) {
    (void)stack;
    if (!m_lump || IsOutOfWorld(m_lump)) return 0;
    BringToLife();
    qv_Lump_BreakJoints(m_lump);
    Break();
    return 0;
}

int CAccessoryTargetInstance::GetLumpLua(IStack& stack) {
    stack.push_qvLump(m_lump);
    return 1;
}

int CAccessoryTargetInstance::GetDynamics(IStack& stack) {
    qvDynSimpleObject* object = m_lump ? dynamic_cast<qvDynSimpleObject*>(m_lump->physicsObject) : nullptr;
    stack.push_qvDynObject(object);
    return 1;
}

int CAccessoryTargetInstance::SetLastHitBy(IStack& stack) {
    if (stack.size() == 0 || stack.isNil(1)) {
        if (stack.size() > 0) stack.popFront(1);
        return 0;
    }
    // Only a vehicle object passes (anything else raises "Invalid object reference passed to C++").
    CVehicle* attacker = CVehicle::Read(static_cast<QV::CLuaStack&>(stack));
    if (!attacker || !m_lump) return 0;
    VehicleSharedState& shared = Vehicles_GetShared();
    if (shared.inStep) {
        ImpactDetails_ApplyPendingHit({nullptr, attacker, m_lump});
        return 0;
    }
    shared.pendingHits.push_back({nullptr, attacker, m_lump});
    return 0;
}

int CAccessoryTargetInstance::DeterministicRandom(IStack& stack) {
    qvU32 n = 0;
    stack.get_qvU32(n);
    const std::uint32_t s = m_lump ? m_lump->uid : 0;
    // The argument is read as the stack's unsigned word; the draw works with it as a signed count.
    stack.push_qvS32(DeterministicDraw(s, static_cast<std::int32_t>(n)));
    return 1;
}

int CAccessoryTargetInstance::IsFreeToMove(IStack& stack) {
    const qvPhysicsObject* body = MovingBody(m_lump);
    bool free = true;
    // A joint record in use (one that holds some direction) keeps it in place.
    const bool jointed = body && body->joint && body->joint->type != 0;
    if (jointed || (body && (body->flags & kQvHeldBothWays) == kQvHeldBothWays)) free = false;
    stack.push_qvBool(free);
    return 1;
}
