// The disappearing and replacing breakables, the default numbering of replacement pieces and the
// breakables' random source.
#include "engine/dynamics/breakables/qv_DynBreakable.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/breakables/qv_DynCreation.h"
#include "engine/dynamics/qv_DynamicsState.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/text/qv_TextKeyValue.h"

#include <algorithm>
#include <cctype>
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
void QvWalk(QV::Lump* root, const auto& visit) {
    visit(root);
    for (QV::Lump* child = root->firstChild; child; child = child->nextSibling) QvWalk(child, visit);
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
    // A body without a joint parent is parked out of the world by the pool, which is not built yet: it
    // stays. A jointed body drops far below the level, free of its parent, which wakes.
    QV::Lump* parent = body->parentLump;
    if (!parent) return;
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

int qvDynBreakableReplace::Initialise(void* parameters) {
    const std::string text = QvText(parameters);
    qv_Text_GetFloat(text, "break_impulse", &breakImpulse);
    std::string replace;
    if (qv_Text_GetValue(&replace, "replace", text)) {
        while (!replace.empty() && std::isspace(static_cast<unsigned char>(replace.back()))) replace.pop_back();
        std::string path;
        if (qv_DynBreak_ReplacementPath(replace, &path)) {
            replacementName = replace;
        } else {
            qv_Log("Could not load replacement accessory %s\n", replace.c_str());
        }
    }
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
    // Read whichever way the replacement is found (or not): the setting is the breakable's own.
    int world = 0;
    if (qv_Text_GetInt(text, "collision_with_world_will_break_me", &world)) collisionWithWorldBreaks = world != 0;
    return 0;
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

void qvDynBreakableReplace::BreakInto(QV::Lump*, bool) {
    // The pieces are an instance of the replacement accessory type; accessory types are not built yet, so
    // there is nothing to put in the body's place.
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
    QvWalk(replacement, [&](QV::Lump* lump) {
        if (lump->poolIndex == 0) return;
        ++k;
        lump->uid = uid | (k * step);
    });
}

// ---- Names and randomness ---------------------------------------------------------------------------------

bool qv_DynBreak_ReplacementPath(const std::string& name, std::string* path) {
    if (name.empty() || name.find("..") != std::string::npos || name[0] == '\\' || name[0] == '/') return false;
    if (name.size() > 1 && name[1] == ':') return false;
    *path = name.find('\\') == std::string::npos ? "[ACCESSORIES]\\" + name : name;
    return true;
}

void qv_DynBreak_SetRandomSource(std::uint32_t* state) { qv_Dynamics_State().breakables.random = state; }

std::uint32_t* qv_DynBreak_GetDefaultRandom() { return &qv_Dynamics_State().breakables.defaultRandom; }

float qv_DynBreak_Random() {
    qvDynBreakState& m = qv_Dynamics_State().breakables;
    std::uint32_t& seed = m.random ? *m.random : m.defaultRandom;
    seed = seed * kQvRandomMultiplier + kQvRandomIncrement;
    return static_cast<float>((seed >> 16) & 0x7FFF) / kQvRandomRange;
}

void qv_DynBreakables_Register() {
    QV::ClassFactory::Register<qvDynBreakableReplace>("qvDynBreakableReplace");
    QV::ClassFactory::Register<qvDynBreakableDisappear>("qvDynBreakableDisappear");
}
