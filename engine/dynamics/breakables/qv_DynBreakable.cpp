// The disappearing and replacing breakables, the default numbering of replacement pieces and the
// breakables' random source.
#include "engine/dynamics/breakables/qv_DynBreakable.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/media/qv_DynWater.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/dynamics/breakables/qv_DynBreakState.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/step/qv_IslandSolve.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/text/qv_TextKeyValue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// How far a vanished jointed body is moved below everything.
constexpr float kQvVanishDrop = 100000.0f;
// The cap of either random rotation speed.
constexpr float kQvMaxRandomRotation = 10.0f;
constexpr std::uint32_t kQvRandomMultiplier = 214013;
constexpr std::uint32_t kQvRandomIncrement = 2531011;
constexpr float kQvRandomRange = 32767.0f;
// The uid steps, smallest first: pieces number above the broken lump's own bits.
constexpr std::uint32_t kQvUidSteps[] = {0x10000, 0x400000, 0x10000000};

std::string QvText(void* parameters) {
    const auto* block = static_cast<const qvDynCreationParameters*>(parameters);
    return block && block->text ? std::string(block->text) : std::string();
}

// Whether one of the rows that touch the body holds it against another body (not the world).
bool QvHitByBody(const qvPhysicsObject* body, void* rows, int row_count) {
    auto* const* list = static_cast<qvPhysicsContact* const*>(rows);
    if (!list) return false;
    for (int i = 0; i < row_count; ++i) {
        const qvPhysicsContact* row = list[i];
        if (!row) continue;
        if (row->bodyA == body && row->bodyB) return true;
        if (row->bodyB == body && row->bodyA) return true;
    }
    return false;
}

// Depth first from the root, root first.
void QvBreakWalk(QV::Lump* root, const auto& visit) {
    visit(root);
    for (QV::Lump* child = root->firstChild; child; child = child->nextSibling) QvBreakWalk(child, visit);
}

// How near a piece's shape must come to a child's anchor for the piece to take the child (squared).
constexpr float kQvTakeDistanceSquared = 0.03f * 0.03f;

// The first piece (depth first) whose shape box, in the piece's space, lies within 0.03 of the point.
QV::Lump* QvPieceNear(const std::vector<QV::Lump*>& pieces, const qvV3& world_point) {
    for (QV::Lump* piece : pieces) {
        const qvPhysicsObject* part = piece->physicsObject;
        if (!part->shape) continue;
        qvV3 p;
        qv_Physics_PointBetween(&p, world_point, qv_Physics_PlacementOf(nullptr), part->worldMatrix);
        const qvBox& box = part->shape->bounds;
        const float dx = std::max({box.min.x - p.x, 0.0f, p.x - box.max.x});
        const float dy = std::max({box.min.y - p.y, 0.0f, p.y - box.max.y});
        const float dz = std::max({box.min.z - p.z, 0.0f, p.z - box.max.z});
        if (dx * dx + dy * dy + dz * dz < kQvTakeDistanceSquared) return piece;
    }
    return nullptr;
}

// Wakes the resting bodies within the lump's model box, placed where the lump is.
void QvWakeAround(QV::Lump* lump) {
    QV::LumpObject* object = lump->GetObject();
    const QV::Model* model = object ? object->GetModel() : nullptr;
    if (!model) return;
    qvM34 placement;
    lump->GetWorldMatrix(&placement);
    qv_Physics_WakeBodiesInBounds(qvBox{model->boundMin, model->boundMax}, &placement);
}

}  // namespace

// ---- Disappear --------------------------------------------------------------------------------------------

int qvDynBreakableDisappear::Initialise(void* parameters) {
    qv_Text_GetFloat(QvText(parameters), "break_impulse", &breakImpulse);
    return 0;
}

bool qvDynBreakableDisappear::ShouldBreak(QV::Lump*, float impulse, void*, int, float* scale) {
    if (!(impulse > breakImpulse)) return false;
    if (scale) *scale = breakImpulse / impulse;
    return true;
}

void qvDynBreakableDisappear::SetImpulseScale(float) {}

void qvDynBreakableDisappear::Break(QV::Lump* lump, void*) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    if (qvIDynBreakListener* listener = qv_Dynamics_BreakState().listener) {
        const qvV3 position = {body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
        listener->OnBreak(qv_Time_GetMechanicsMs(), position, qv_Physics_GetHierarchyRadius(body));
    }
    // A body without a joint parent is parked out of the world. A jointed body drops far below the level,
    // free of its parent, which wakes.
    QV::Lump* parent = body->parentLump;
    if (!parent) {
        qv_Physics_SendOutOfWorld(lump);
        return;
    }
    qv_Physics_Unjoin(lump);
    body->worldMatrix.m[3][1] -= kQvVanishDrop;
    lump->localMatrix.m[3][1] -= kQvVanishDrop;
    if (body->secondaryJoint) body->secondaryJoint->anchorB.y -= kQvVanishDrop;
    lump->MarkMatrixDirty();
    if (qvPhysicsObject* former = parent->physicsObject) qv_Physics_Wake(former, former);
}

qvIDynBreakableObject* qvDynBreakableDisappear::AddRef() {
    QV::ReferenceCount::AddRef();
    return this;
}

void qvDynBreakableDisappear::Release() { QV::ReferenceCount::Release(); }

int qvDynBreakableDisappear::WriteDescription(char*, int) { return 0; }

// ---- Replace ----------------------------------------------------------------------------------------------

qvDynBreakableReplace::~qvDynBreakableReplace() {
    if (replacementType) replacementType->Release();
}

int qvDynBreakableReplace::Initialise(void* parameters) {
    const std::string text = QvText(parameters);
    qv_Text_GetFloat(text, "break_impulse", &breakImpulse);
    std::string replace;
    const bool has_replacement = qv_Text_GetValue(&replace, "replace", text);
    qv_Text_GetFloat(text, "explode_force", &explodeForce);
    std::vector<std::string> rotation;
    if (qv_Text_GetValueList(text, "random_rotation", rotation)) {
        const float low = rotation.size() > 0 ? std::strtof(rotation[0].c_str(), nullptr) : 0.0f;
        const float high = rotation.size() > 1 ? std::strtof(rotation[1].c_str(), nullptr) : 0.0f;
        randomRotationMin = std::min(low, kQvMaxRandomRotation);
        randomRotationMax = std::max(std::min(high, kQvMaxRandomRotation), randomRotationMin);
    }
    detachChildren = qv_Text_HasKey(text, "detach_children");
    destroyChildren = qv_Text_HasKey(text, "destroy_children");
    if (has_replacement) {
        while (!replace.empty() && std::isspace(static_cast<unsigned char>(replace.back()))) replace.pop_back();
        LoadReplacement(replace, parameters);
    }
    // Read whichever way the replacement was found (or not): the setting is the breakable's own.
    int world = 0;
    if (qv_Text_GetInt(text, "collision_with_world_will_break_me", &world)) collisionWithWorldBreaks = world != 0;
    return 0;
}

void qvDynBreakableReplace::LoadReplacement(const std::string& name, void* parameters) {
    std::string path;
    if (!qv_DynBreak_ReplacementPath(name, &path)) {
        qv_Log("Could not load replacement accessory %s\n", name.c_str());
        return;
    }
    const auto* block = static_cast<const qvDynCreationParameters*>(parameters);
    const QV::LumpContext fresh;
    const QV::LumpContext& context = block && block->context ? *static_cast<const QV::LumpContext*>(block->context) : fresh;
    auto* type = new qvDynAccessoryType();
    // First as a folder of its own, then as a name within its folder.
    int result = type->LoadDescription(path.c_str(), nullptr, false, context);
    if (result != 0) {
        const std::size_t slash = path.find('\\');
        const std::string folder = path.substr(0, slash);
        const std::string file = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        result = file.empty() ? result : type->LoadDescription(folder.c_str(), file.c_str(), false, context);
    }
    if (result != 0) {
        delete type;
        qv_Log("Could not load replacement accessory %s\n", name.c_str());
        return;
    }
    replacementName = name;
    replacementType = type;
    OnReplacementLoaded(type);
    if (qv_Physics_NetworkSessionState() == kQvNetworkInSession) type->AddPoolFlags(kQvPhysRecordState);
}

bool qvDynBreakableReplace::ShouldBreak(QV::Lump* lump, float impulse, void* rows, int row_count, float* scale) {
    if (!(impulse >= breakImpulse)) return false;
    if (!collisionWithWorldBreaks) {
        const qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
        if (!QvHitByBody(body, rows, row_count)) return false;
    }
    if (scale) *scale = impulse != 0.0f ? breakImpulse / impulse : 1.0f;
    return true;
}

void qvDynBreakableReplace::Break(QV::Lump* lump, void* rows) {
    BreakInto(lump, false);
    qvDynBreakableDisappear::Break(lump, rows);
}

void qvDynBreakableReplace::SetUidDelegate(qvIReplacementUidDelegate* delegate) {
    uidDelegate = delegate ? delegate : &qvDefaultReplacementUidDelegate::Instance();
}

void qvDynBreakableReplace::BreakInto(QV::Lump* lump, bool force) {
    // Forced or not, without a replacement there is nothing to put in the body's place.
    (void)force;
    BreakIntoType(lump, replacementType);
}

QV::Lump* qvDynBreakableReplace::BreakIntoType(QV::Lump* lump, qvDynAccessoryType* type) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body || !type) return nullptr;
    // A recorded body breaks into recorded pieces, so that a replay brings them to life where the race did:
    // the body's group word, or the pool entry it was lent from, says the body is recorded.
    const qvDynPoolEntry* entry = lump->poolIndex ? qv_DynPool_GetEntry(lump->poolIndex) : nullptr;
    if ((body->groupMasks[0] & kQvPoolEntryRecorded) || (entry && (entry->flags & kQvPoolEntryRecorded)))
        type->EnableInsertRecording();
    QV::Lump* instance = type->CreateInstanceAt(&body->worldMatrix, nullptr);
    if (!instance) return nullptr;
    uidDelegate->AssignUids(lump, instance);
    // The pieces are in the level and come to life at once.
    QvBreakWalk(instance, [](QV::Lump* piece) { piece->flags |= kQvLumpInLevel; });
    // A piece of a lump whose free joint had broken counts as broken free too.
    qv_DynAccessory_Activate(instance, static_cast<std::uint16_t>(lump->poolFlags & kQvLumpFreeJointBroken));
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // The broken body's anchor height goes with the record: a roll-back past the break puts it back.
    qv_DynHistory_AddInstanceReplacement(lump, instance, now, body->worldAnchor.y);

    std::vector<QV::Lump*> pieces;
    // A body floating when it broke leaves its pieces floating: each piece near the broken body's water
    // surface (the plane's height) is immersed in the same water at once.
    const float water_height = body->waterPlane.w;
    QvBreakWalk(instance, [&pieces, lump, water_height](QV::Lump* piece) {
        if (!piece->physicsObject) {
            // A static piece takes room the resting bodies around it may have been relying on.
            if (piece->poolFlags & kQvPoolStatic) QvWakeAround(piece);
            return;
        }
        // A ghost for a step: the pieces start out overlapping each other.
        piece->physicsObject->stateFlags |= kQvStateGhost;
        // left out(physics): setting the piece body's "second status byte" as well: no body text says which
        // of the body's bytes that is or what it means.
        qv_Water_TouchFromBody(piece, lump, water_height);
        pieces.push_back(piece);
    });
    if (explodeForce != 0.0f || randomRotationMax != 0.0f || !body->frozen) Explode(body, pieces);
    // The fragments' effects spray along their flight (their instances read the bodies' velocities).
    if (const auto startEffects = qv_Lump_GetHooks().vfxStartEffectsAlong) {
        for (QV::Lump* fragment : pieces) startEffects(fragment, &fragment->physicsObject->velocity);
    }
    MoveChildren(lump, pieces, now);
    // The broken body's game object hears that its body broke free into pieces, with the body that broke
    // it when a solve pass did (null for the world or a break of the game's own). The pieces are new bodies
    // of the replacement and hear nothing: their objects' reactions are for their own hits.
    if (auto* simple = dynamic_cast<qvDynSimpleObject*>(body); simple && simple->extra)
        simple->extra->OnBreakFree(body, qv_Physics_GetBreakingPartner(body));
    return instance;
}

void qvDynBreakableReplace::Explode(const qvPhysicsObject* body, const std::vector<QV::Lump*>& pieces) {
    qvV3 centre;
    qv_Physics_GetShapeCentre(body, &centre);
    for (QV::Lump* piece : pieces) {
        qvPhysicsObject* part = piece->physicsObject;
        part->frozen = 0;
        qvV3 at;
        qv_Physics_GetShapeCentre(part, &at);
        const qvV3 d = {at.x - centre.x, at.y - centre.y, at.z - centre.z};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (length > 0.0f && !(part->stateFlags & kQvStateLockTranslation) && part->mass > 0.0f) {
            const float push = explodeForce / part->mass / length;
            part->velocity = {body->velocity.x + d.x * push, body->velocity.y + d.y * push, body->velocity.z + d.z * push};
        }
        if (randomRotationMax != 0.0f && !(part->stateFlags & kQvStateLockRotation)) {
            const float speed = randomRotationMin + qv_DynBreak_Random() * (randomRotationMax - randomRotationMin);
            const float azimuth = qv_DynBreak_Random() * 2.0f * kQvPi;
            const float z = 1.0f - 2.0f * qv_DynBreak_Random();
            const float radius = std::sqrt(std::max(0.0f, 1.0f - z * z));
            part->omega = {radius * std::cos(azimuth) * speed, radius * std::sin(azimuth) * speed, z * speed};
        }
    }
}

void qvDynBreakableReplace::ParkOutOfWorld(QV::Lump* child) {
    qv_Physics_Unjoin(child);
    // Parked as the pool parks a body (frozen at the step's end too while a step runs); nothing without one.
    qv_Physics_SendOutOfWorld(child);
}

void qvDynBreakableReplace::MoveChildren(QV::Lump* lump, const std::vector<QV::Lump*>& pieces, std::int32_t now) {
    QV_ASSERT_MSG(lump, "MoveChildren needs its lump");
    qvPhysicsObject* body = lump->physicsObject;
    std::vector<QV::Lump*> children;
    for (QV::Lump* child = body->firstChildLump; child; child = child->physicsObject->nextLump) children.push_back(child);
    for (QV::Lump* child : children) {
        qvPhysicsObject* held = child->physicsObject;
        qvPhysicsJoint* joint = held ? held->joint : nullptr;
        if (!joint) continue;
        if (destroyChildren) {
            ParkOutOfWorld(child);
            continue;
        }
        const std::int16_t type = joint->type;
        const qvV3 child_anchor = joint->anchorA;
        qvV3 world_anchor;
        qv_Physics_PointBetween(&world_anchor, joint->anchorB, body->worldMatrix, qv_Physics_PlacementOf(nullptr));
        QV::Lump* taker = detachChildren ? nullptr : QvPieceNear(pieces, world_anchor);
        if (taker) {
            const std::uint16_t groups = static_cast<std::uint16_t>(held->groupMasks[0]);
            qvV3 piece_anchor;
            qv_Physics_PointBetween(&piece_anchor, world_anchor, qv_Physics_PlacementOf(nullptr),
                                    taker->physicsObject->worldMatrix);
            // Free of the broken body and out of the world, so that it can hang from the piece.
            qv_Physics_Unjoin(child);
            qv_Physics_DetachChild(child);
            if (child->parent != taker) {
                child->Detach();
                taker->AttachChild(child);
            }
            qv_Physics_AttachChild(taker, child, &piece_anchor, &child_anchor, 0, type);
            held->groupMasks[0] = (held->groupMasks[0] & 0xFFFF0000u) | groups;
            taker->poolFlags |= kQvPoolWithChildren;
            qv_DynHistory_AddJointBreakWithAnchors(child, lump, static_cast<std::uint16_t>(type), now, child_anchor,
                                                   joint->anchorB);
            // While recording, the move is one "DynParentChange" item: played back it hangs the child on the
            // piece again, rewound on the broken body.
            qv_DynPool_RecordParentChange(child, taker, lump);
        } else {
            // Let go: a free body in the world (the physics' detach leaves an inactive child linked).
            qv_Physics_Unjoin(child);
            // A pool lump marks how it left: one that came to life through its parent has broken its free
            // joint, any other has broken free; the first mark tells its game object (OnBreakFree), with
            // the broken body it hung from.
            if (child->poolFlags & kQvPoolJointed) {
                child->poolFlags &= static_cast<std::uint16_t>(~kQvPoolJointed);
                if (child->poolIndex) qv_DynPool_MarkFreeJointBroken(child, lump);
            } else if (child->poolIndex) {
                qv_DynPool_MarkBrokenFree(child, lump);
            }
            qv_DynHistory_AddJointBreak(child, lump, static_cast<std::uint16_t>(type), now);
        }
    }
}

qvDynBreakableReplace::qvDefaultReplacementUidDelegate& qvDynBreakableReplace::qvDefaultReplacementUidDelegate::Instance() {
    static qvDefaultReplacementUidDelegate instance;
    return instance;
}

std::uint32_t qvDynBreakableReplace::qvDefaultReplacementUidDelegate::StepFor(std::uint32_t uid) {
    for (const std::uint32_t step : kQvUidSteps) {
        if (uid <= step) return step;
    }
    return 0;
}

void qvDynBreakableReplace::qvDefaultReplacementUidDelegate::AssignUids(QV::Lump* broken, QV::Lump* replacement) {
    const std::uint32_t uid = broken ? broken->uid : 0;
    const std::uint32_t step = StepFor(uid);
    if (uid == 0 || step == 0 || !replacement) return;
    std::uint32_t k = 0;
    QvBreakWalk(replacement, [&](QV::Lump* lump) {
        if (lump->poolIndex == 0) return;
        ++k;
        lump->uid = uid | (k * step);
    });
}

// ---- Names and randomness ---------------------------------------------------------------------------------

bool qv_DynBreak_ReplacementPath(const std::string& name, std::string* path) {
    QV_ASSERT_MSG(path, "qv_DynBreak_ReplacementPath needs its path");
    if (name.empty() || name.find("..") != std::string::npos || name[0] == '\\' || name[0] == '/') return false;
    if (name.size() > 1 && name[1] == ':') return false;
    *path = name.find('\\') == std::string::npos ? "[ACCESSORIES]\\" + name : name;
    return true;
}

void qv_DynBreak_SetListener(qvIDynBreakListener* listener) { qv_Dynamics_BreakState().listener = listener; }

void qv_DynBreak_SetRandomSource(std::uint32_t* state) { qv_Dynamics_BreakState().random = state; }
std::uint32_t* qv_DynBreak_GetRandomSource() { return qv_Dynamics_BreakState().random; }

std::uint32_t* qv_DynBreak_GetDefaultRandom() { return &qv_Dynamics_BreakState().defaultRandom; }

float qv_DynBreak_Random() {
    qvDynBreakState& m = qv_Dynamics_BreakState();
    std::uint32_t& seed = m.random ? *m.random : m.defaultRandom;
    seed = seed * kQvRandomMultiplier + kQvRandomIncrement;
    return static_cast<float>((seed >> 16) & 0x7FFF) / kQvRandomRange;
}

void qv_DynBreakables_Register() {
    QV::ClassFactory::Register<qvDynBreakableReplace>("qvDynBreakableReplace");
    QV::ClassFactory::Register<qvDynBreakableDisappear>("qvDynBreakableDisappear");
}
