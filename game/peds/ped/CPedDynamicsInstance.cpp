// The animated half of a ped body's dynamics instance: riding, damage materials, the animated step and the
// proximity box, the queries and the network sub-state.
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "engine/content/lump/qv_LumpRay.h"

#include "game/peds/ped/CPedProps.h"
#include "game/peds/ped/PedSync.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_AnimationPlayback.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/dynamics/joints/qv_DynJointLimits.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/solver/qv_BodyContactList.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/jobs/qv_PedLock.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/graphics/WaterSplash.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/blood/PedBloodDecals.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/body/IPedDynamicsPed.h"
#include "game/peds/ped/PedConditions.h"
#include "game/peds/ped/PedAppData.h"
#include "game/core/race/ICurrentRace.h"
#include "game/peds/ped/PedLumpPool.h"
#include "game/rules/debris/CDebrisManager.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedTypeReport.h"
#include "game/tuning/CGameParameters.h"

namespace {

// Peds step side by side on the job threads, and an activation links a body into the world's list that
// every other ped's navigation sweep and body search walk: activations asked for while the peds step wait
// here (under the ped lock) and are made once every ped has stepped, on the thread that dispatched them.
std::vector<std::pair<QV::Lump*, QV::Lump*>>& DeferredActivations() {
    static std::vector<std::pair<QV::Lump*, QV::Lump*>> pending;
    return pending;
}

// The sliding bodies whose smear probe waits for every ped to have stepped (under the ped lock).
std::vector<CPedDynamicsInstance*>& DeferredSmearProbes() {
    static std::vector<CPedDynamicsInstance*> pending;
    return pending;
}

void MakeDeferredActivations() {
    std::vector<std::pair<QV::Lump*, QV::Lump*>> pending;
    {
        PedLockGuard guard;
        PedLock_Acquire(guard);
        pending.swap(DeferredActivations());
    }
    for (const auto& [lump, other] : pending)
        if (!lump->physicsObject) qv_DynPool_Activate(lump, other);
    CPedDynamicsInstance::RunDeferredSmearProbes();
}

std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool NameHolds(const QV::Lump* lump, const char* part) {
    return lump->name && Lower(lump->name).find(part) != std::string::npos;
}

// The model's bounds of a lump, when it has a model.
bool ModelExtent(const QV::Lump* lump, float* extent) {
    QV::LumpObject* object = lump ? lump->GetObject() : nullptr;
    QV::Model* model = object ? object->GetModel() : nullptr;
    if (!model) return false;
    const qvV3 size{model->boundMax.x - model->boundMin.x, model->boundMax.y - model->boundMin.y,
                    model->boundMax.z - model->boundMin.z};
    *extent = std::max({size.x, size.y, size.z});
    return true;
}

bool BoxHolds(const qvBox& outer, const qvBox& inner) {
    return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.min.z >= outer.min.z &&
           inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

bool SamePlacement(const qvM34& a, const qvM34& b) { return std::memcmp(&a, &b, sizeof(qvM34)) == 0; }

std::uint64_t LegMask(const CPedBodyForm* form) {
    return form ? form->LimbMask(CPedBodyForm::kLeftLeg) | form->LimbMask(CPedBodyForm::kRightLeg) : 0;
}

void PutFloat(std::uint8_t* at, float value) { std::memcpy(at, &value, 4); }
float GetFloat(const std::uint8_t* at) {
    float value;
    std::memcpy(&value, at, 4);
    return value;
}

}  // namespace

// ---- The bike rig --------------------------------------------------------------------------------------

CPedBikeRig::CPedBikeRig(QV::Lump* bikeLump) : bike(bikeLump) {
    // left out(game/levels): the bike's bicycle accessory object, when the ridden lump is one (nothing would
    // read it: the rig poses the bike from its own lumps).
    if (!bike) return;
    std::size_t nextWheel = 0;
    for (QV::Lump* l = bike->NextInSubtree(bike); l; l = l->NextInSubtree(bike)) {
        if (!pedal && NameHolds(l, "pedal")) {
            pedal = l;
            pedalMatrix = l->localMatrix;
        } else if (NameHolds(l, "wheel")) {
            wheels[nextWheel] = l;
            wheelMatrices[nextWheel] = l->localMatrix;
            nextWheel ^= 1u;
        }
    }
}

// ---- Construction ----------------------------------------------------------------------------------------

CPedDynamicsInstance::CPedDynamicsInstance(CPedType& type) : m_pedType(type) {
    if (const CPedBodyForm* form = type.GetBodyForm()) m_bodyMask = form->AllBones();
    if (const CPedTypeDefinition* definition = type.GetDefinition()) m_bloodLossDef = &definition->BloodLoss;
    // The blood manager is the ped manager's (GetBloodManager). left out(dynamics): the action-replay
    // session type "StrayChild" and OnChildDetached, which records it: no description of the dynamics says
    // when an instance is told that a child was detached, so nothing would ever call it.
}

// Every body of the subtree that reports to this instance reports to nobody from now on, and no lump
// names it as its owner (torn-off limbs and the pieces under them outlive the instance in their pools).
void CPedDynamicsInstance::ForgetDelegateIn(QV::Lump* root) {
    for (QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) {
        qvPhysicsObject* body = lump->physicsObject;
        if (body && body->delegate == static_cast<qvIDynSimpleObjectDelegate*>(this)) body->delegate = qv_Physics_DefaultDelegate();
        // A piece names this instance as its owner: the lump must not delete it again when it goes.
        if (lump->dynamicsInstance == AsPieceOwner()) lump->dynamicsInstance = nullptr;
        if (body) ReturnCollisionDelegate(body);
        if (body) GiveBackBreakable(body);
    }
}

CPedDynamicsInstance::~CPedDynamicsInstance() {
    // No rollback may write into this instance once it has gone, nor a waiting smear probe.
    qv_DynHistory_RemoveEventsOf(this);
    {
        PedLockGuard guard;
        PedLock_Acquire(guard);
        std::vector<CPedDynamicsInstance*>& probes = DeferredSmearProbes();
        probes.erase(std::remove(probes.begin(), probes.end(), this), probes.end());
    }
    ImpactDetails_Release(&m_impactRecord);
    // The debris list must not ask this instance about its limbs any more.
    if (const ICurrentRace* race = ICurrentRace::Get()) {
        if (CDebrisManager* debris = race->GetDebrisManager()) debris->ForgetItem(this);
    }
    ForgetDelegateIn(m_lump);
    ForgetDelegateIn(m_lowerHalf);
    for (QV::Lump* limb : m_lostLimbs) ForgetDelegateIn(limb);
    // Pieces handed back to their pools hang under the ped root with the bodies they were lent.
    ForgetDelegateIn(m_pedType.GetManager().GetPedRoot());
    // A body that outlives its instance (the pool's) reports to nobody.
    if (m_lump && m_lump->physicsObject) ReturnCollisionDelegate(m_lump->physicsObject);
    if (m_lowerHalf && m_lowerHalf->physicsObject) ReturnCollisionDelegate(m_lowerHalf->physicsObject);
    // The smear goes back to the decal manager, which may lend it to another body.
    if (m_smear) m_smear->SetOwner(nullptr);
    // The props go before the limbs and the lower half that may hold some of them.
    if (m_props) m_props->Clear();
    if (m_lump) m_pedType.RemoveLimbPieces(m_lump);
    // The lost limbs, last first, go back to their pools.
    for (auto it = m_lostLimbs.rbegin(); it != m_lostLimbs.rend(); ++it) {
        QV::Lump* limb = *it;
        if (!limb) continue;
        // A torn-off limb reported to this instance; its pooled body outlives it.
        if (qvPhysicsObject* body = limb->physicsObject) {
            if (body->delegate == static_cast<qvIDynSimpleObjectDelegate*>(this)) body->delegate = qv_Physics_DefaultDelegate();
            ReturnCollisionDelegate(body);
        }
        if (limb->physicsObject && !qv_AR_IsPlayingBack()) qv_DynPool_Deactivate(limb);
        PedLumpPool_Release(limb);
    }
    m_lostLimbs.clear();
    // The lower half goes too, its leg pieces back to their pools first.
    if (QV::Lump* lower = m_lowerHalf) {
        m_lowerHalf = nullptr;
        lower->dynamicsInstance = nullptr;
        m_pedType.RemoveLimbPieces(lower);
        if (lower->physicsObject && !qv_AR_IsPlayingBack()) qv_DynPool_Deactivate(lower);
        if (lower->octreeItem && !(lower->flags & QV::Lump::HAS_OCTREE)) qv_OctreeItem_Remove(lower->octreeItem);
        PedAppData_Detach(static_cast<PedAppData*>(lower->owner), lower);
        delete lower;
    }
    // The blood effects delete their two effect lumps as the member goes.
    for (QV::Material*& material : m_damageMaterials) {
        if (material) qv_Material_Release(material);
        material = nullptr;
    }
}

void CPedDynamicsInstance::LoadDamageMaterials(const PedDamageMaterialNames& names) {
    struct Slot {
        const std::string* name;
        const char* message;
    };
    const Slot slots[4] = {{&names.bodyBlood, "cannot load Body Blood material %s"},
                           {&names.bodyCharred, "cannot load Body Charred material %s"},
                           {&names.skinBlood, "cannot load Skin Blood material %s"},
                           {&names.skinCharred, "cannot load Skin Charred material %s"}};
    for (std::size_t i = 0; i < 4; ++i) {
        if (slots[i].name->empty()) continue;
        QV::Material* material = CPedManager::LoadPedMaterial(slots[i].name->c_str());
        if (!material) {
            PedType_Report(slots[i].message, slots[i].name->c_str());
            continue;
        }
        if (m_damageMaterials[i]) qv_Material_Release(m_damageMaterials[i]);
        m_damageMaterials[i] = material;
    }
}

void CPedDynamicsInstance::SetupRiding(CPedType& type, QV::Lump* rootLump, const std::vector<PedPropEntry>& given) {
    const CPed* ped = m_ped ? m_ped->GetPed() : nullptr;
    const bool networkRace = ped && ped->IsNetworkRace();
    if (m_props) m_props->Clear();
    m_props = std::make_unique<CPedProps>();
    m_props->Init(&type, rootLump, networkRace);
    std::vector<PedPropEntry> props = given;
    for (std::size_t i = 0; i < m_props->Size(); ++i) {
        const CPedProps::Item& item = (*m_props)[i];
        props.push_back(PedPropEntry{item.soundType, "", item.lump, item.loopingSample});
    }
    m_bloodEffects.Setup(type.GetDefinition(), type.GetManager().GetRandom(), networkRace);
    for (const PedPropEntry& entry : props) {
        if (!entry.lump) continue;
        const std::string kind = Lower(entry.kind);
        float extent = 0.0f;
        if (ModelExtent(entry.lump, &extent) && extent > kRideExtentThreshold) {
            m_rideHeight = std::max(m_rideHeight, (extent - kRideExtentThreshold) * 0.5f);
            if (kind.find("scooter") != std::string::npos) m_rideSpeedFactor = kScooterSpeedFactor;
        }
        if (kind.find("bike") != std::string::npos && !m_bikeRig) m_bikeRig = std::make_unique<CPedBikeRig>(entry.lump);
        if (kind.find("wheelchair") != std::string::npos) m_inWheelchair = true;
    }
    for (const PedPropEntry& entry : props) {
        if (entry.kind.empty()) continue;
        const std::string kind = Lower(entry.kind);
        const char* loop = nullptr;
        if (kind == "bike") loop = "ped_bike_loop";
        else if (kind == "scooter") loop = "ped_scooter_loop";
        else if (kind == "chair") loop = "ped_chair_loop";
        if (loop) m_loopAnimName = entry.loopAnimation.empty() ? loop : entry.loopAnimation;
        m_rideKindName = entry.kind;
    }
    // The first worn prop that loops a sample gives the body its sound.
    m_bodySoundName.clear();
    for (const PedPropEntry& entry : props) {
        if (entry.loopingSample.empty()) continue;
        m_bodySoundName = entry.loopingSample;
        break;
    }
}

const std::string& CPedDynamicsInstance::GetBodySoundName() const { return m_bodySoundName; }

// ---- Queries -------------------------------------------------------------------------------------------

bool CPedDynamicsInstance::CannotStand() const {
    const CPedBodyForm* form = m_pedType.GetBodyForm();
    if (!form) return false;
    std::uint64_t mask = LegMask(form);
    const CPedTypeDefinition* definition = m_pedType.GetDefinition();
    if (!definition || !definition->StoodUp)
        mask |= form->LimbMask(CPedBodyForm::kLeftArm) | form->LimbMask(CPedBodyForm::kRightArm);
    // A form without the limbs it stands on has none to lose.
    if (mask == 0) return false;
    return (m_bodyMask & mask) == 0;
}

std::uint64_t CPedDynamicsInstance::GetIntactPartMask() const {
    if (m_inWheelchair && m_wasHit) return m_bodyMask & ~LegMask(m_pedType.GetBodyForm());
    return m_bodyMask;
}

float CPedDynamicsInstance::GetClearanceDistance() const {
    float distance = m_rideSpeedFactor + 1.0f;
    const CPedTypeDefinition* definition = m_pedType.GetDefinition();
    const CPedBodyForm* form = m_pedType.GetBodyForm();
    const qvShape* shape = form ? form->GetBodyShape() : nullptr;
    if (definition && !definition->StoodUp && shape) distance += shape->bounds.max.z - shape->bounds.min.z;
    return distance;
}

void CPedDynamicsInstance::ScaleBloodLoss(float percent, bool fromCurrent) {
    const float base = fromCurrent ? m_bloodLoss : (m_bloodLossDef ? m_bloodLossDef->WhenHit : 0.0f);
    m_bloodLoss = percent * 0.01f * base;
}

float CPedDynamicsInstance::GetBleedRate() const {
    float rate = m_bloodLoss;
    const CPedBodyForm* form = m_pedType.GetBodyForm();
    if (m_bloodLossDef && form) {
        const std::array<std::uint64_t, CLuaLostLimbs::kLimbs> masks{
            form->LimbMask(CPedBodyForm::kRightArm), form->LimbMask(CPedBodyForm::kLeftArm),
            form->LimbMask(CPedBodyForm::kRightLeg), form->LimbMask(CPedBodyForm::kLeftLeg),
            form->LimbMask(CPedBodyForm::kHead)};
        rate += m_bloodLossDef->LostLimbsRates.BleedRate(masks, m_bodyMask);
    }
    return rate;
}

bool CPedDynamicsInstance::AccumulateBloodLoss(float dtSeconds, float factor) {
    const float rate = GetBleedRate();
    if (rate == 0.0f) return false;
    const bool wasZero = m_bloodLostTimed == 0.0f;
    PedSync_Raise<CPedSync::SaveScalar>(static_cast<const void*>(this), &m_bloodLostTimed);
    m_bloodLostTimed += rate * dtSeconds * factor;
    return wasZero && m_bloodLostTimed != 0.0f;
}

bool CPedDynamicsInstance::AddImpactBloodLoss() {
    const float step = m_bloodLossDef ? m_bloodLossDef->WhenHit : 0.0f;
    if (step == 0.0f) return false;
    const bool wasZero = m_bloodLostImpacts == 0.0f;
    PedSync_Raise<CPedSync::SaveScalar>(static_cast<const void*>(this), &m_bloodLostImpacts);
    m_bloodLostImpacts += step;
    return wasZero && m_bloodLostImpacts != 0.0f;
}

bool CPedDynamicsInstance::IsRagDollOrMaimed() {
    if (!m_lostLimbs.empty()) return true;
    return m_lump && PedLump_HasPieces(m_lump);
}

void CPedDynamicsInstance_InstallDeferredActivations(bool on, void (*beforePass)()) {
    qv_AnimatedAccessories_SetDispatchCallbacks(on ? beforePass : nullptr, on ? &MakeDeferredActivations : nullptr);
    if (!on) {
        DeferredActivations().clear();
        DeferredSmearProbes().clear();
    }
}

void CPedDynamicsInstance::RunDeferredSmearProbes() {
    std::vector<CPedDynamicsInstance*> pending;
    {
        PedLockGuard guard;
        PedLock_Acquire(guard);
        pending.swap(DeferredSmearProbes());
    }
    for (CPedDynamicsInstance* instance : pending) instance->ProbeSmear();
}

// ---- The step ------------------------------------------------------------------------------------------

void CPedDynamicsInstance::UpdateProximityBox() {
    if (!m_lump) return;
    const qvM34& placement = m_lump->localMatrix;
    qvBox modelBox{};
    QV::LumpObject* object = m_lump->GetObject();
    QV::Model* model = object ? object->GetModel() : nullptr;
    if (model) modelBox = {model->boundMin, model->boundMax};
    // Peds step side by side on the job threads: one ped's octree placement and activation (which links a
    // body into the world's list and takes its lump out of the octree) change what another ped's search and
    // ray probes walk, so they all hold the ped lock.
    PedLockGuard guard;
    PedLock_Acquire(guard);
    const bool placed = m_proximityFiled && SamePlacement(m_proximityPlacement, placement);
    if (!placed || (model && !BoxHolds(m_proximityBox, modelBox))) {
        m_proximityBox = {kProximityMin, kProximityMax};
        m_proximityPlacement = placement;
        m_proximityFiled = true;
        if (m_lump->octreeItem && !(m_lump->flags & QV::Lump::HAS_OCTREE))
            PlaceOctreeItem(m_proximityBox, m_proximityPlacement);
    }
    if (m_lump->physicsObject) return;
    QV::Lump* other = qv_Physics_FindBodyInBox(m_proximityBox, &m_proximityPlacement);
    if (!other) return;
    if (!qv_AnimatedAccessories_IsProcessing()) {
        qv_DynPool_Activate(m_lump, other);
        return;
    }
    std::vector<std::pair<QV::Lump*, QV::Lump*>>& pending = DeferredActivations();
    for (const auto& entry : pending)
        if (entry.first == m_lump) return;
    pending.emplace_back(m_lump, other);
}

void CPedDynamicsInstance::StepPushedBody(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "StepPushedBody needs its body");
    const float h = std::sqrt(body->velocity.x * body->velocity.x + body->velocity.z * body->velocity.z);
    const CGameParameters* parameters = GameParameters_Current();
    const float limit = (parameters ? parameters->Ped_PushRagDollVelocity : 25.0f) * 0.44704f;
    if (h > limit) {
        GoRagDoll(true);
        return;
    }
    if (h < kPushBrake) {
        body->velocity.x = 0.0f;
        body->velocity.z = 0.0f;
        // left out(physics): the contact surface's flag bit 1, which keeps the push while the body slides (a
        // body keeps no record of the surface it touches: its contact bits say only what kind of thing it met).
        if (CPed* ped = m_ped ? m_ped->GetPed() : nullptr) ped->ClearPush();
        // left out(physics): the push state of the body's own joint cleared (joints keep no push state, and
        // nothing reads one).
    } else {
        const float scale = 1.0f - kPushBrake / h;
        body->velocity.x *= scale;
        body->velocity.z *= scale;
    }
    FollowPushedGround(body);
    if (m_lump) {
        m_lump->localMatrix.m[3][0] = body->worldMatrix.m[3][0];
        m_lump->localMatrix.m[3][1] = body->worldMatrix.m[3][1];
        m_lump->localMatrix.m[3][2] = body->worldMatrix.m[3][2];
        m_lump->MarkMatrixDirty();
    }
}

// A pushed body keeps the height it had above the navigation ground when the push began: it is pulled back
// towards it by a clamped vertical change, takes the falling body's physics when it starts below the
// ground by more than half the body shape, and goes rag-doll when it rises half a metre above it.
void CPedDynamicsInstance::FollowPushedGround(qvPhysicsObject* body) {
    CPed* ped = m_ped ? m_ped->GetPed() : nullptr;
    INavigationData* navigation = ped ? ped->GetNavigationData() : nullptr;
    if (!navigation || !navigation->IsValid()) return;
    const float d = body->worldMatrix.m[3][1] - navigation->GetGroundHeight();
    if (!m_pushDropSet) {
        // A flag rather than the value 0 marks the start: a push from exactly the ground height is one push.
        m_pushDropSet = true;
        m_pushDrop = d;
        body->velocity.y = 0.0f;
        const CPedBodyForm* form = m_pedType.GetBodyForm();
        const qvShape* shape = form ? form->GetBodyShape() : nullptr;
        if (shape && d < -(shape->bounds.max.y - shape->bounds.min.y) * 0.5f) form->ApplyBodyPhysics(m_lump);
        return;
    }
    if (d - m_pushDrop > kPushRiseLimit) {
        GoRagDoll(true);
        return;
    }
    const float c = std::clamp((d - m_pushDrop) * -kPushGroundPull - body->velocity.y, kPushMinLift, kPushMaxLift);
    body->velocity.y += c;
    if (c != 0.0f && body->frozen) {
        // Waking runs the physics' shared wake lists; the bodies are stepped in parallel.
        PedLockGuard guard;
        PedLock_Acquire(guard);
        qv_Physics_Wake(body, body);
    }
}

bool CPedDynamicsInstance::ProcessDynamics() {
    StillLostLimbs();
    CPed* ped = m_ped ? m_ped->GetPed() : nullptr;
    if (ped && !ped->IsCullingActive()) {
        if (m_lump && (m_lump->flags & QV::Lump::ACTIVE)) {
            FinishSmear();
            m_lump->flags &= ~QV::Lump::ACTIVE;
        }
        return true;
    }
    if (!m_ped || m_ped->IsDormant()) return true;
    if (m_lump) m_lump->flags |= QV::Lump::ACTIVE;
    qvPhysicsObject* body = m_lump ? m_lump->physicsObject : nullptr;
    UpdateFallTracker(body);
    m_ped->Update(qv_Time_GetMechanicsStepMs());
    body = m_lump ? m_lump->physicsObject : nullptr;
    const bool ragDoll = m_ped->IsRagDoll();
    if (body && !ragDoll) {
        if (m_ped->IsBeingPushed()) {
            // A push that was not under way at the end of the last step is a new one, with its own height.
            if (!m_pushedAfterStep) m_pushDropSet = false;
            StepPushedBody(body);
        } else {
            // The animation moves a ped that is neither down nor pushed.
            body->motionMode = kQvMotionAnimated;
            if (body->frozen) {
                // Waking runs the physics' shared wake lists and reads the bodies it touches, which other
                // peds' steps running beside this one wake too.
                PedLockGuard guard;
                PedLock_Acquire(guard);
                qv_Physics_Unfreeze(m_lump);
            }
            body->velocity = {0.0f, 0.0f, 0.0f};
            body->omega = {0.0f, 0.0f, 0.0f};
        }
        // left out(game/peds): the held object placed at its offset from the body (nothing ever hands the
        // body an object to hold, so there is none to place).
    }
    m_pushedAfterStep = m_ped->IsBeingPushed();
    if (!ragDoll) UpdateProximityBox();
    // Only a body that is down: a driver's figure (no pedestrian of its own) sitting in its seat is carried
    // by its animation like a walking ped, and is neither smeared, lifted nor frozen.
    if (m_ped->IsRagDoll() && body) {
        // A ped that is down (knocked over, killed, limp) is carried by nothing: the physics moves its body,
        // which its medium's gravity and drag then reach. Some ways down (a thud, a kill by a hard hit)
        // leave the body as the animation had it, which then flew on at the speed of the hit for good.
        body->motionMode = kQvMotionDynamic;
        const CPedManager& manager = m_pedType.GetManager();
        const CGameParameters* parameters = GameParameters_Current();
        if (parameters && manager.IsConditionActive(kPedConditionHelium) && !body->frozen && body->world) {
            ApplyHelium(body, parameters->Ped_HeliumLift, parameters->Ped_HeliumDrag, parameters->Ped_HeliumRotation,
                        -body->world->gravity.y, body->world->stepSeconds);
        }
        // A body that slides faster than 1.5 mph smears blood and is not counted still.
        const float mph = qv_V3_Length(body->velocity) * CPed::kMetresPerSecondToMph;
        SmearSliding(body, mph);
        if (mph <= kSmearSpeedMph) RunRestDetector(body, ped && ped->IsNetworkRace());
    }
    if (ped && !m_ped->IsRagDoll()) SmearLegless(*ped);
    return true;
}

// ---- The blood smear ------------------------------------------------------------------------------------

void CPedDynamicsInstance::OnSmearReleased(qvDecal* smear) {
    if (smear == m_smear) m_smear = nullptr;
}

void CPedDynamicsInstance::DetachSmear() {
    // Handing the smear back reaches OnSmearReleased, which forgets it.
    if (m_smear) m_smear->SetOwner(nullptr);
    m_smear = nullptr;
    m_smearFinished = false;
}

void CPedDynamicsInstance::StartSmear() {
    if (m_smear) return;
    IPedBloodManager* blood = m_pedType.GetManager().GetBloodManager();
    const CPedTypeDefinition* definition = m_pedType.GetDefinition();
    if (!blood) return;
    m_smear = blood->CreateSmear(this, definition ? definition->BloodIndex : 0);
    m_smearFinished = false;
}

void CPedDynamicsInstance::FeedSmear(const qvV3& point, const qvV3& normal, std::uint32_t mode) {
    if (m_smear && !m_smearFinished) m_smear->AddPoint(point, normal, mode, 0);
}

void CPedDynamicsInstance::SmearSliding(qvPhysicsObject* body, float mph) {
    QV_ASSERT_MSG(body, "SmearSliding needs its body");
    if (!m_smear && mph > kSmearSpeedMph) StartSmear();
    const bool inContact = (body->contactBits & (kQvContactLevel | kQvContactBody)) != 0;
    if (!inContact || mph <= kSmearSpeedMph) {
        FinishSmear();
        return;
    }
    if (qv_AnimatedAccessories_IsProcessing()) {
        PedLockGuard guard;
        PedLock_Acquire(guard);
        std::vector<CPedDynamicsInstance*>& pending = DeferredSmearProbes();
        if (std::find(pending.begin(), pending.end(), this) == pending.end()) pending.push_back(this);
        return;
    }
    ProbeSmear();
}

void CPedDynamicsInstance::ProbeSmear() {
    if (!m_lump) return;
    QV::LumpRayHit hit{};
    qvV3 below{};
    bool found = false;
    {
        // Another ped's activation may be changing the octree the probe walks (see UpdateProximityBox).
        PedLockGuard guard;
        PedLock_Acquire(guard);
        found = qv_Physics_ProbeBelow(&hit, m_lump, kSmearProbeDistance, &below);
    }
    if (!found || (hit.material && (hit.material->mSurfaceFlags & kNoSmearSurfaceFlag))) {
        FinishSmear();
        return;
    }
    FeedSmear(below, hit.normal, kSmearModeSliding);
}

void CPedDynamicsInstance::SmearLegless(CPed& ped) {
    const CPedBodyForm* form = m_pedType.GetBodyForm();
    const std::uint64_t legs = form ? form->LimbMask(CPedBodyForm::kLeftLeg) | form->LimbMask(CPedBodyForm::kRightLeg) : 0;
    if (legs == 0 || (m_bodyMask & legs) != 0) {
        FinishSmear();
        return;
    }
    StartSmear();
    INavigationData* navigation = ped.GetNavigationData();
    const qvV3* at = navigation && navigation->IsValid() ? navigation->GetPosition() : nullptr;
    if (!at) return;
    const qvV3 ground{at->x, navigation->GetGroundHeight(), at->z};
    qvV3 normal{0.0f, 1.0f, 0.0f};
    navigation->GetSurfaceNormal(ground, &normal);
    FeedSmear(ground, normal, kSmearModeGround);
}

// ---- The rag-doll's step ---------------------------------------------------------------------------------

void CPedDynamicsInstance::ApplyHelium(qvPhysicsObject* body, float lift, float drag, float rotation, float gravity,
                                       float stepSeconds) {
    if (!body) return;
    const float spin = qv_V3_Length(body->omega);
    if (spin > 0.0f && spin < kHeliumSlowSpin) {
        const float k = rotation / spin;
        body->omega = {body->omega.x * k, body->omega.y * k, body->omega.z * k};
    }
    for (qvPhysicsObject* b = body; b; b = qv_Physics_NextInTree(b)) {
        b->velocity.y = (1.0f - drag) * (b->velocity.y + lift - gravity * stepSeconds);
    }
}

void CPedDynamicsInstance::RunRestDetector(qvPhysicsObject* body, bool networkRace) {
    QV_ASSERT_MSG(body, "RunRestDetector needs its body");
    const bool grounded = body->support == body;
    if (!(body->contactBits & (kQvContactLevel | kQvContactBody)) && !grounded) return;
    const qvV3 at{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
    const qvV3 d{at.x - m_stillPos.x, at.y - m_stillPos.y, at.z - m_stillPos.z};
    if (d.x * d.x + d.y * d.y + d.z * d.z > kStillMoveSquared || body->joint) {
        m_stillPos = at;
        m_stillSteps = 0;
        return;
    }
    ++m_stillSteps;
    if (m_stillSteps <= kStillStepsToRest || networkRace) return;
    if (grounded) {
        if (!(body->flags & kKeepAwakeFlag)) qv_Physics_Freeze(body);
        return;
    }
    qv_Physics_StopMotion(body);
    if (m_stillSteps <= kStillStepsToFollow) return;
    // What the body lies on: a vehicle carries it away, anything else lets it sleep.
    const qvPhysicsObject* link = body->support;
    for (int n = 0; link && link != body && n < kSupportLinks; ++n) {
        if (link->lump && (link->lump->ownerType & 0xFFu) == kVehicleGroup) return;
        if (link->support == link) break;
        link = link->support;
    }
    qv_Physics_Freeze(body);
}

void CPedDynamicsInstance::ResetFallTracker(float height) {
    m_fallMax = 0.0f;
    m_fallActive = true;
    m_fallInContact = true;
    m_fallRefHeight = height;
}

float CPedDynamicsInstance::TakeFallMeasurement(bool hidden) {
    if (!m_fallActive) return m_fallMax;
    m_fallActive = false;
    const qvPhysicsObject* body = m_lump ? m_lump->physicsObject : nullptr;
    if (!m_fallInContact && !hidden && m_lump) {
        const float height = body ? body->worldMatrix.m[3][1] : m_lump->localMatrix.m[3][1];
        m_fallMax = std::max(m_fallMax, m_fallRefHeight - height);
    }
    return m_fallMax;
}

void CPedDynamicsInstance::UpdateFallTracker(qvPhysicsObject* body) {
    if (!m_fallActive || !body) return;
    PedSync_Raise<CPedSync::PedFalling>(static_cast<const void*>(this), &m_fallMax, &m_fallRefHeight, &m_fallInContact,
                                        &m_fallActive);
    const bool contact = (body->contactBits & (kQvContactLevel | kQvContactBody)) != 0;
    const float height = body->worldMatrix.m[3][1];
    const bool hidden = m_lump && (m_lump->flags2 & CPed::kLumpHiddenFlag);
    if (!m_fallInContact && contact && !hidden) m_fallMax = std::max(m_fallMax, m_fallRefHeight - height);
    if (contact) m_fallRefHeight = height;
    m_fallInContact = contact;
}

void CPedDynamicsInstance::StillLostLimbs() {
    for (QV::Lump* limb : m_lostLimbs) {
        qvPhysicsObject* body = limb ? limb->physicsObject : nullptr;
        if (!body || body->frozen || !(body->contactBits & (kQvContactLevel | kQvContactBody))) continue;
        const float k = qv_V3_Dot(body->velocity, body->velocity) < 1.0f ? 0.0f : kLimbSpinDamping;
        body->omega = {body->omega.x * k, body->omega.y * k, body->omega.z * k};
        if (qvPhysicsObject* child = qv_Physics_NextInTree(body); child && child->jointedParent == body)
            child->omega = {child->omega.x * k, child->omega.y * k, child->omega.z * k};
    }
}

void CPedDynamicsInstance::ForgetLostLimb(QV::Lump* limb) {
    const auto found = std::find(m_lostLimbs.begin(), m_lostLimbs.end(), limb);
    if (found != m_lostLimbs.end()) m_lostLimbs.erase(found);
}

int CPedDynamicsInstance::StartBloodPool(const qvV3* position) {
    if (!position || !m_lump) return 0;
    if (m_lump->flags & (kPoolLaidFlag | kNoPoolFlag)) return static_cast<int>(m_lump->flags);
    PedSync_Raise<CPedSync::ChangePoolDataFlags>(static_cast<const void*>(this), &m_lump->flags, kPoolLaidFlag);
    if (PedSync_InNetworkRace() && m_ped)
        if (CPed* ped = m_ped->GetPed()) ped->ForceSnapshot();
    m_lump->flags |= kPoolLaidFlag;
    IPedBloodManager* blood = m_pedType.GetManager().GetBloodManager();
    const CPedTypeDefinition* definition = m_pedType.GetDefinition();
    if (!blood) return 0;
    return blood->StartPool(*position, kPoolSize, definition ? definition->BloodIndex : 0) ? 1 : 0;
}

bool CPedDynamicsInstance::Split(const qvV3& axis) {
    if (m_lowerHalf || m_split || !m_lump || (m_lump->flags2 & CPed::kLumpHiddenFlag)) return false;
    const CPedBodyForm* form = m_pedType.GetBodyForm();
    const qvV3 torso = form ? form->GetTorsoAxis() : qvV3{0.0f, 1.0f, 0.0f};
    if (std::fabs(qv_V3_Dot(axis, torso)) < kSplitAxisDot) return false;
    if (m_lump->physicsObject) MarkTouchingVehiclesWithBlood(m_lump->physicsObject, true);
    m_split = true;
    m_lowerHalf = m_pedType.SliceBody(*this, m_bodyMask, m_lowerHalfMask, nullptr);
    if (m_ped) m_ped->Kill(nullptr, false, false, true);
    return true;
}

void CPedDynamicsInstance::Animate(bool replay) {
    // A dormant figure is switched off: nothing of it is posed either.
    if (!m_ped || m_ped->IsDormant()) return;
    // left out(game/peds): the current effect of the ped's effect-target record advanced by the frame step
    // (the effect-target record's description keeps no current effect).
    if (replay) m_ped->AnimateBodyReplay();
    else m_ped->AnimateBody(qv_Time_GetMechanicsStep());
    for (QV::Lump* limb : m_lostLimbs) {
        if (!limb || !limb->physicsObject || !qv_Lump_GetSkinnedModel(limb)) continue;
        m_pedType.RerootPose(limb, m_pedType.BoneOfTag(PedLump_GetTag(limb)));
    }
    if (m_lowerHalf && m_lowerHalf->physicsObject) {
        if (auto* skin = dynamic_cast<QV::SkinnedModel*>(m_lowerHalf->GetObject())) qv_Animation_ApplyPendingPose(m_lowerHalf, skin->mesh);
    }
    // left out(graphics/data): the smear's frame update (a replay drawing only what was laid before its time):
    // the trail records each piece it writes and the replay plays the writes back at their times, so the
    // strip already holds only what was laid by then, and the trail keeps no update of its own to run.
}

void CPedDynamicsInstance::Update() { Animate(false); }
void CPedDynamicsInstance::ReplayUpdate() { Animate(true); }

bool CPedDynamicsInstance::AnimateAt(qvM34* out, std::int32_t time_ms) {
    QV_ASSERT_MSG(out, "AnimateAt needs its matrix");
    (void)time_ms;
    if (!m_lump) return false;
    *out = m_lump->localMatrix;
    return true;
}

int CPedDynamicsInstance::Initialise(void* argument) { return qvDynAnimatedAccessoryInstanceBase::Initialise(argument); }

void CPedDynamicsInstance::OnPoseUpdate(QV::Lump* lump, int argument) {
    (void)argument;
    // A replay playing forwards poses the skin once, from the top ped lump of the jointed chain (the body
    // its pieces hang from).
    if (!qv_AR_IsPlayingBack() || !(qv_AR_GetPlaybackSpeed() > 0.0f)) return;
    QV::Lump* top = lump;
    for (const qvPhysicsObject* body = top ? top->physicsObject : nullptr; body && body->parentLump;
         body = top->physicsObject) {
        const std::uint32_t group = body->parentLump->ownerType & 0xFFu;
        if (group < 0x30u || group > 0x3Fu) break;
        top = body->parentLump;
    }
    if (!top) return;
    if (auto* skin = dynamic_cast<QV::SkinnedModel*>(top->GetObject())) qv_Animation_ApplyPendingPose(top, skin->mesh);
}

void CPedDynamicsInstance::DeleteSelf() {
    // The body's instance goes with its lump; the ped that owns the body deletes it.
}

bool CPedDynamicsInstance::OnBodyAttached(QV::Lump* lump, QV::Lump* toucher) {
    // A piece's body is the piece's own: the body's anchor and bind time are not its.
    if (lump != m_lump && lump != m_lowerHalf) {
        OnObjectCreated(lump);
        return false;
    }
    const bool stepped = qvDynAnimatedAccessoryInstanceBase::OnBodyAttached(lump, toucher);
    OnObjectCreated(lump);
    return stepped;
}

void CPedDynamicsInstance::OnObjectCreated(QV::Lump* lump) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    if (lump != m_lump && lump != m_lowerHalf) {
        // A limb piece: a free one reports to this instance, a jointed one's weld answers to it.
        if (!body->joint || !body->parentLump) {
            body->delegate = static_cast<qvIDynSimpleObjectDelegate*>(this);
        } else if (const float weakness = m_pedType.TemplateWeldWeakness(lump); weakness > 0.0f) {
            qv_JointWeakness_SetForce(lump, body->parentLump, weakness, this);
        }
        if (body->joint && body->parentLump) LendLimbDelegate(body);
        return;
    }
    // left out(game/peds): the held object brought to life with the body (nothing ever hands the body an
    // object to hold).
    // left out(physics): a parked attachment moved onto the new body: bodies carry no attachment slot, no
    // description of one gives its advance, restart and update operations, and the driver figure that would
    // park one never says when it does.
    BorrowCollisionDelegate(body);
    // What touches the body: the cars its tearing marks with blood, the peds a script asks about.
    qv_Physics_KeepContactList(body, true);
    ResetFallTracker(body->worldMatrix.m[3][1]);
    CPedBodyForm* form = m_pedType.GetBodyForm();
    if (m_ped && m_ped->IsRagDoll()) {
        if (PedLump_HasPieces(lump)) {
            if (form) form->ApplyBodyPhysics(lump);
        } else {
            if (CPedType::PiecesPoolHasRoom()) StartRagDollNow();
            // The type makes its own test of the pool.
            m_pedType.AttachLimbPieces(lump, m_bodyMask, AsPieceOwner(), true, ~0u);
        }
        TakeWeldsOfPieces();
        body->motionMode = kQvMotionDynamic;
        FindBoneLumpsAgain();
        if (lump == m_lump)
            SetStill({body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]}, 0);
    } else {
        if (m_bikeRig && form) form->ApplyPlateShape(lump);
        // left out(game/network): a networked pedestrian's body placed at its last network placement (no
        // description says which record of the ped that placement is).
        body->motionMode = kQvMotionAnimated;
    }
    if (m_pedType.GetBreakableTorso()) TakeBreakable(body);
}

void CPedDynamicsInstance::OnObjectDestroyed(QV::Lump* lump) { ForgetLostLimb(lump); }

void CPedDynamicsInstance::OnDeactivate(QV::Lump* lump) { OnObjectReleased(lump); }

void CPedDynamicsInstance::OnImpact(qvPhysicsObject* body, float value, int flag) {
    WaterSplash_OnContact(body, value, flag != 0);
}

void CPedDynamicsInstance::OnObjectReleased(QV::Lump* lump) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    // The body goes back to a pool that lends it to anything: it keeps no delegate of this instance.
    if (body && body->delegate == static_cast<qvIDynSimpleObjectDelegate*>(this)) body->delegate = qv_Physics_DefaultDelegate();
    if (body) ReturnCollisionDelegate(body);
    if (body) GiveBackBreakable(body);
    // The body's splash handler goes back to the pool with it.
    if (body) WaterSplash_Remove(body);
    if (!lump || (lump != m_lump && lump != m_lowerHalf)) return;
    qv_Physics_KeepContactList(body, false);
    if (lump->flags2 & CPed::kLumpHiddenFlag) {
        if (lump->octreeItem && !(lump->flags & QV::Lump::HAS_OCTREE)) qv_OctreeItem_Remove(lump->octreeItem);
        return;
    }
    CPed* ped = m_ped ? m_ped->GetPed() : nullptr;
    if (lump == m_lump && ped) ped->ClearPush();
    if (m_ped && m_ped->IsRagDoll()) {
        PedSync_Raise<CPedSync::SaveAnimBones>(static_cast<const void*>(this), lump, true);
        // The figure leaves the rag-doll's pose for its animation's current frame.
        if (auto* skin = dynamic_cast<QV::SkinnedModel*>(lump->GetObject())) {
            if (skin->animation && skin->frame >= 0) qv_Animation_ApplyFrame(lump, skin->animation, skin->frame, false);
            qv_Animation_ApplyPendingPose(lump, skin->mesh);
        }
    }
}

void CPedDynamicsInstance::OnMoved(qvPhysicsObject* body) {
    if (!m_lump || body != m_lump->physicsObject || body->frozen) return;
    if (!m_lump->octreeItem || (m_lump->flags & QV::Lump::HAS_OCTREE) || (m_lump->flags2 & CPed::kLumpHiddenFlag)) return;
    PlaceOctreeItem(m_proximityBox, body->worldMatrix);
}

void CPedDynamicsInstance::OnOutOfWorld() {
    if (m_ped) m_ped->Kill(nullptr, false, false, true);
}

void CPedDynamicsInstance::OnSentOutOfWorld(qvPhysicsObject* body) {
    (void)body;
    OnOutOfWorld();
}

void CPedDynamicsInstance::DampMotion(qvPhysicsObject* root) {
    if (!root) return;
    root->omega = {root->omega.x * 0.75f, root->omega.y * 0.75f, root->omega.z * 0.75f};
    for (qvPhysicsObject* b = qv_Physics_NextInTree(root); b; b = qv_Physics_NextInTree(b))
        b->omega = {b->omega.x * 0.5f, b->omega.y * 0.5f, b->omega.z * 0.5f};
}

// ---- IPedDynamics --------------------------------------------------------------------------------------

void CPedDynamicsInstance::GoRagDoll(bool wake) {
    PedLockGuard guard;
    PedLock_Acquire(guard);
    if (m_ped) m_ped->EnsureAttached();
    if (!m_lump) return;
    const bool hasPieces = PedLump_HasPieces(m_lump);
    if (!hasPieces && !CPedType::PiecesPoolHasRoom()) {
        if (CPedType::GetPedPiecesPool() < 0 && !m_poolMissingReported) {
            m_poolMissingReported = true;
            PedType_Report("%s cannot go rag-doll: there is no dynamics pool for ped pieces", m_pedType.GetName().c_str());
        }
        return;
    }
    if (m_ped) m_ped->Thud(nullptr);
    if (!m_lump->physicsObject) {
        // Brought to life, its pieces come with it (OnObjectCreated of a figure that is down).
        qv_DynPool_Activate(m_lump, nullptr);
        if (m_lump->physicsObject) {
            qv_Physics_Unfreeze(m_lump);
            m_lump->physicsObject->motionMode = kQvMotionDynamic;
            FindBoneLumpsAgain();
        }
        return;
    }
    if (hasPieces) return;
    if (CPedType::PiecesPoolHasRoom()) {
        StartRagDollNow();
        // left out(physics): the push state of the body's own joint cleared (joints keep no push state, and
        // nothing reads one).
        m_pedType.AttachLimbPieces(m_lump, m_bodyMask, AsPieceOwner(), wake, ~0u);
    }
    // This instance answers for the welds of the pieces.
    TakeWeldsOfPieces();
    qv_Physics_Unfreeze(m_lump);
    if (m_lump->physicsObject) m_lump->physicsObject->motionMode = kQvMotionDynamic;
    if (PedLump_HasPieces(m_lump)) FindBoneLumpsAgain();
    if (const qvPhysicsObject* body = m_lump->physicsObject)
        SetStill({body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]}, 0);
}

void CPedDynamicsInstance::FindBoneLumpsAgain() {
    if (!m_lump) return;
    QV::Lump::ResetBoneLumps(m_lump);
    QV::Lump::FindBoneLumps(m_lump);
}

namespace {

// The rag-doll's start or end of a body, undone by a rollback.
class RagDollRecord final : public qvIDynConfigEvent {
public:
    RagDollRecord(CPedDynamicsInstance* dynamics, bool start, const qvM34& local, const qvM34& world)
        : m_dynamics(dynamics), m_start(start), m_local(local), m_world(world) {}
    void Apply() override {
        if (m_start) m_dynamics->UndoRagDollStart(m_local, m_world);
        else m_dynamics->UndoRagDollEnd(m_local);
    }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_dynamics; }

private:
    CPedDynamicsInstance* m_dynamics;
    bool m_start;
    qvM34 m_local;
    qvM34 m_world;
};

}  // namespace

void CPedDynamicsInstance::StartRagDollNow() {
    // left out(game/peds): the props' animation channel switched to mode 2 (the props keep no animation
    // channel and the ped's animation manager has no channel operation).
    RecordRagDoll(true, -1);
    if (m_lump && PedSync_InNetworkRace()) {
        const qvM34 world = m_lump->physicsObject ? m_lump->physicsObject->worldMatrix : m_lump->localMatrix;
        PedSync_File(new (std::nothrow) RagDollRecord(this, true, m_lump->localMatrix, world));
    }
    // The animated bones the rag-doll takes over, for a rollback to before it.
    PedSync_Raise<CPedSync::SaveAnimBones>(static_cast<const void*>(this), m_lump, true);
}

void CPedDynamicsInstance::UndoRagDollStart(const qvM34& local, const qvM34& world) {
    EndRagDoll();
    if (!m_lump) return;
    m_lump->localMatrix = local;
    if (qvPhysicsObject* body = m_lump->physicsObject) body->worldMatrix = world;
    m_lump->MarkMatrixDirty();
}

void CPedDynamicsInstance::UndoRagDollEnd(const qvM34& local) {
    if (!m_lump) return;
    if (!PedLump_HasPieces(m_lump))
        m_pedType.AttachLimbPieces(m_lump, m_bodyMask, AsPieceOwner(), false, ~0u);
    // left out(game/peds): the body re-parented to the instance's saved parent (the instance's description
    // keeps no saved parent and nothing saves one, so there is none to go back to).
    m_lump->localMatrix = local;
    m_lump->MarkMatrixDirty();
}

void CPedDynamicsInstance::MakeDriverRagDoll() {
    if (!m_lump || PedLump_HasPieces(m_lump)) return;
    StartRagDollNow();
    m_pedType.AttachLimbPieces(m_lump, m_bodyMask, AsPieceOwner(), true, ~0u);
    if (m_ped) m_ped->Thud(nullptr);
}

void CPedDynamicsInstance::RecordRagDoll(bool start, std::int32_t selection) {
    qvARSessionType* type = CPedType::GetSessionType(CPedType::kSessionRagDoll);
    if (!type || !m_lump || !qv_AR_IsRecording()) return;
    std::uint8_t payload[kRagDollItemBytes] = {};
    const std::uint32_t low = static_cast<std::uint32_t>(m_bodyMask);
    const std::uint32_t high = static_cast<std::uint32_t>(m_bodyMask >> 32);
    std::memcpy(payload + 0, &low, 4);
    std::memcpy(payload + 4, &high, 4);
    std::memcpy(payload + 8, &selection, 4);
    const qvPackedPlacement placement = qv_M34_Pack20(m_lump->localMatrix);
    std::memcpy(payload + 12, &placement, sizeof placement);
    // The item's object is the instance; its bit 0 tells a start from an end.
    const std::uintptr_t object = reinterpret_cast<std::uintptr_t>(this) | (start ? 1u : 0u);
    qv_AR_RecordEvent(type, reinterpret_cast<void*>(object), payload);
}

void CPedDynamicsInstance::PlayRagDoll(qvARSessionType* type, const void* payload, const qvARBlendContext* blend,
                                       void* object, float direction) {
    (void)type, (void)blend;
    const std::uintptr_t word = reinterpret_cast<std::uintptr_t>(object);
    auto* self = reinterpret_cast<CPedDynamicsInstance*>(word & ~std::uintptr_t{1});
    const bool start = (word & 1u) != 0;
    if (!self || !payload || !self->m_lump) return;
    const auto* bytes = static_cast<const std::uint8_t*>(payload);
    std::uint32_t low = 0, high = 0;
    std::int32_t selection = 0;
    std::memcpy(&low, bytes + 0, 4);
    std::memcpy(&high, bytes + 4, 4);
    std::memcpy(&selection, bytes + 8, 4);
    qvPackedPlacement packed{};
    std::memcpy(&packed, bytes + 12, sizeof packed);
    QV::Lump* body = self->m_lump;
    if ((direction > 0.0f) != start) {
        // The bones follow the animation again, not the limb pieces.
        QV::Lump::ResetBoneLumps(body);
        self->m_pedType.RemoveLimbPieces(body);
        return;
    }
    qvM34 placement{};
    qv_M34_Unpack(&placement, packed);
    body->SetMatrix(placement);
    const std::uint64_t mask = (static_cast<std::uint64_t>(high) << 32) | low;
    self->m_pedType.AttachLimbPieces(body, mask, self->AsPieceOwner(), true, static_cast<unsigned>(selection));
    if (body->firstChild) self->FindBoneLumpsAgain();
}

void CPedDynamicsInstance::RecordPartPositions() {
    qvARSessionType* type = CPedType::GetSessionType(CPedType::kSessionLumpPosition);
    if (!type || !m_lump || !qv_AR_IsRecording()) return;
    const auto record = [type](QV::Lump* lump) {
        if (!lump) return;
        const qvPackedPlacement placement = qv_M34_Pack20(lump->localMatrix);
        static_assert(sizeof placement == kLumpPositionItemBytes);
        qv_AR_RecordEvent(type, lump, &placement);
    };
    record(m_lump);
    for (QV::Lump* l = m_lump->NextInSubtree(m_lump); l; l = l->NextInSubtree(m_lump))
        if ((l->ownerType & 0xFFu) == CPedBodyForm::kLimbGroup) record(l);
    for (QV::Lump* limb : m_lostLimbs) {
        record(limb);
        if (limb) record(limb->firstChild);
    }
}

void CPedDynamicsInstance::RestoreWholeBody() {
    const CPedBodyForm* form = m_pedType.GetBodyForm();
    if (!form) return;
    m_bodyMask = form->AllBones();
    QV::SkinnedModel* skinned = m_lump ? qv_Lump_GetSkinnedModel(m_lump) : nullptr;
    QV::Model* whole = form->FindPartModel(m_bodyMask);
    if (!whole) whole = form->GetModel();
    if (skinned && whole) qv_SkinnedModel_SetMesh(skinned, whole);
    if (m_lump) m_pedType.ReattachLimbs(m_lump, m_lostLimbs, m_ped && m_ped->IsDeathSettled() ? nullptr : &m_bodyMask);
    if (m_props) m_props->ReattachProps(static_cast<std::uint32_t>(m_bodyMask), static_cast<std::uint32_t>(m_bodyMask >> 32));
}

void CPedDynamicsInstance::PlaceProps(const qvM34* boneMatrices, int boneCount) {
    if (m_props) m_props->RestorePropMatrices(boneMatrices, boneCount);
    // left out(game/peds): the held object's offset taken from the bone of the prop entry that holds it
    // (nothing ever hands the body an object to hold).
}

void CPedDynamicsInstance::PlayLumpPosition(qvARSessionType* type, const void* payload, const qvARBlendContext* blend,
                                            void* object, float direction) {
    (void)type, (void)blend;
    auto* lump = static_cast<QV::Lump*>(object);
    if (!lump || !payload || direction >= 0.0f) return;
    qvPackedPlacement packed{};
    std::memcpy(&packed, payload, sizeof packed);
    qvM34 placement{};
    qv_M34_Unpack(&placement, packed);
    lump->SetMatrix(placement);
}

void CPedDynamicsInstance::RemoveFromScene() {
    if (!m_lump) return;
    if (m_lump->octreeItem && !(m_lump->flags & QV::Lump::HAS_OCTREE)) qv_OctreeItem_Remove(m_lump->octreeItem);
    m_lump->flags &= ~QV::Lump::ACTIVE;
}

int CPedDynamicsInstance::EndRagDoll() {
    if (m_lump && PedLump_HasPieces(m_lump) && PedSync_InNetworkRace())
        PedSync_File(new (std::nothrow) RagDollRecord(this, false, m_lump->localMatrix, m_lump->localMatrix));
    // The bones follow the animation again, not the limb pieces.
    if (m_lump) QV::Lump::ResetBoneLumps(m_lump);
    // left out(physics): the blood surfing effect taken off the body (none is started: the body's support
    // and its contact value are not reachable).
    if (m_lump && PedLump_HasPieces(m_lump)) {
        PedLockGuard guard;
        PedLock_Acquire(guard);
        const unsigned removed = m_pedType.RemoveLimbPieces(m_lump);
        // left out(game/peds): the props' animation channel back to mode 0 (the props keep no animation
        // channel and the ped's animation manager has no channel operation).
        RecordRagDoll(false, static_cast<std::int32_t>(removed));
    }
    return m_ped ? m_ped->SetRagDoll(false) : 0;
}

void* CPedDynamicsInstance::GetImpactDetails(bool existingOnly) {
    if (!m_impactRecord && !existingOnly) ImpactDetails_Acquire(&m_impactRecord, true);
    return m_impactRecord;
}

// ---- The network sub-state -----------------------------------------------------------------------------

void CPedDynamicsInstance::WriteState(std::uint8_t* destination) {
    PutFloat(destination + 0, m_stillPos.x);
    PutFloat(destination + 4, m_stillPos.y);
    PutFloat(destination + 8, m_stillPos.z);
    const std::uint32_t steps = static_cast<std::uint32_t>(m_stillSteps);
    for (int i = 0; i < 4; ++i) destination[12 + i] = static_cast<std::uint8_t>(steps >> (8 * i));
}

void CPedDynamicsInstance::ReadState(const std::uint8_t* source) {
    m_stillPos = {GetFloat(source + 0), GetFloat(source + 4), GetFloat(source + 8)};
    std::uint32_t steps = 0;
    for (int i = 0; i < 4; ++i) steps |= static_cast<std::uint32_t>(source[12 + i]) << (8 * i);
    m_stillSteps = static_cast<std::int32_t>(steps);
}
