// The game's breakables: reading the replacement lists, the break decision and the choice of replacement,
// the debris pieces and their parking below the level.
#include "game/levels/accessories/CBreakable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/race/RaceActivity.h"
#include "game/levels/accessories/CGameTrackAccessoryTypes.h"
#include "game/rules/debris/CDebrisManager.h"

namespace {

// Below this share of the break threshold (squared against |F|²) the object force counts as weak.
constexpr float kQvWeakForceShare = 0.8f;
// The random pick: index = count x draw / 32768.
constexpr std::uint32_t kQvDrawRange = 32768;

// Contact kinds that are touches between bodies or with the world (not joint, grip or limit rows).
bool IsTouchRow(const qvPhysicsContact& row) {
    return (row.kind >= 0 && row.kind <= 8) || row.kind == 12;
}

qvV3 ToWorld(const qvM34& m, const qvV3& v) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

float LengthSquared(const qvV3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// The forces the rows put on the body: each row's impulse along its normal, pushing the body away from
// what it touches; the object force counts only rows against another body.
CBreakable::BreakForces ForcesOn(const qvPhysicsObject* body, void* rows, int row_count) {
    CBreakable::BreakForces forces;
    auto* const* list = static_cast<qvPhysicsContact* const*>(rows);
    if (!body || !list) return forces;
    for (int i = 0; i < row_count; ++i) {
        const qvPhysicsContact* row = list[i];
        if (!row || !IsTouchRow(*row)) continue;
        float sign = 0.0f;
        if (row->bodyA == body) sign = 1.0f;
        else if (row->bodyB == body) sign = -1.0f;
        if (sign == 0.0f || !row->bodyA) continue;
        const qvV3 n = ToWorld(row->bodyA->worldMatrix, row->normalA);
        const qvV3 f = {n.x * row->impulse * sign, n.y * row->impulse * sign, n.z * row->impulse * sign};
        forces.total = {forces.total.x + f.x, forces.total.y + f.y, forces.total.z + f.z};
        if (row->bodyA && row->bodyB) forces.object = {forces.object.x + f.x, forces.object.y + f.y, forces.object.z + f.z};
    }
    return forces;
}

// Whether a row holds the body against another body (not the world).
bool TouchesOtherBody(const qvPhysicsObject* body, void* rows, int row_count) {
    auto* const* list = static_cast<qvPhysicsContact* const*>(rows);
    if (!body || !list) return false;
    for (int i = 0; i < row_count; ++i) {
        const qvPhysicsContact* row = list[i];
        if (!row) continue;
        if ((row->bodyA == body && row->bodyB) || (row->bodyB == body && row->bodyA)) return true;
    }
    return false;
}

// The list of the dominant axis: a push along +X came from the minus-x side (list 2), along -X from the
// plus-x side (list 1); Y and Z likewise.
int ListOfDominantAxis(const qvV3& f) {
    const float ax = std::fabs(f.x), ay = std::fabs(f.y), az = std::fabs(f.z);
    if (ax > ay && az < ax) return f.x > 0.0f ? 2 : 1;
    if (az < ay) return f.y > 0.0f ? 4 : 3;
    return f.z > 0.0f ? 6 : 5;
}

std::vector<std::string> SplitTokens(const std::string& line) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        if (at > start) tokens.push_back(line.substr(start, at - start));
    }
    return tokens;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            if (i > start) lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// A type name from data joins the accessories folder only when it cannot climb out of it.
bool IsSafeTypeName(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos) return false;
    if (name[0] == '\\' || name[0] == '/') return false;
    return !(name.size() > 1 && name[1] == ':');
}

// The two largest of the box's three extents, multiplied.
float LargestExtentsProduct(const qvBox& box) {
    float e[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    std::sort(e, e + 3);
    return e[1] * e[2];
}

QV::Lump* LumpOf(DebrisKey key) { return reinterpret_cast<QV::Lump*>(key); }

}  // namespace

CBreakable::CBreakable(qvIDynAccessoryActivation* activation) : m_activation(activation) {}

CBreakable::~CBreakable() {
    // The race's litter must not ask a breakable that has gone about its pieces (filed, waiting for their
    // release or kept for a rewind); the parked ones waiting for their release are adopted first, to be
    // deleted with the others.
    if (const ICurrentRace* race = ICurrentRace::Get()) {
        if (CDebrisManager* debris = race->GetDebrisManager()) debris->ReleaseAndForgetItem(this);
    }
    for (auto& list : m_lists) {
        for (qvDynAccessoryType* type : list) type->Release();
    }
    ClearDebris();
}

// ---- Reading the description --------------------------------------------------------------------------------

int CBreakable::Initialise(void* parameters) {
    const auto* block = static_cast<const qvDynCreationParameters*>(parameters);
    std::string text = block && block->text ? block->text : "";
    qv_String_ToLower(text);
    std::string sound;
    if (qv_Text_GetValue(&sound, "sound", text)) {
        while (!sound.empty() && std::isspace(static_cast<unsigned char>(sound.back()))) sound.pop_back();
        m_sound = sound;
    }
    m_triggerParticles = qv_Text_HasKey(text, "trigger_particles");
    m_prioritiseObjectForces = qv_Text_HasKey(text, "prioritise_object_forces");

    m_passThrough.clear();
    void* context = block ? block->context : nullptr;
    for (const std::string& line : SplitLines(text)) {
        const std::vector<std::string> tokens = SplitTokens(line);
        if (tokens.empty() || tokens[0] != "replace") {
            m_passThrough += line + "\r\n";
            continue;
        }
        ReadReplaceLine(tokens, context);
    }

    bool anyDirectionalEmpty = false;
    for (int i = 1; i < kQvBreakableListCount; ++i) anyDirectionalEmpty |= m_lists[static_cast<std::size_t>(i)].empty();
    m_checkDirection = m_lists[0].empty() && anyDirectionalEmpty;

    qvDynCreationParameters passed{m_passThrough.c_str(), context};
    const int result = qvDynBreakableReplace::Initialise(&passed);
    return m_loadFailed ? kQvBreakableMissingReplacement : result;
}

bool CBreakable::ReadReplaceLine(const std::vector<std::string>& tokens, void* context) {
    int list = -1;
    std::uint32_t flag = 0;
    std::string name;
    if (tokens.size() == 2) {
        list = 0;
        flag = kQvBreakableLineAny;
        name = tokens[1];
    } else if (tokens.size() == 3 && tokens[1].size() == 2 && (tokens[1][0] == '+' || tokens[1][0] == '-')) {
        const char axis = tokens[1][1];
        const int minus = tokens[1][0] == '-' ? 1 : 0;
        if (axis == 'x') list = 1 + minus, flag = kQvBreakableLineX;
        if (axis == 'y') list = 3 + minus, flag = kQvBreakableLineY;
        if (axis == 'z') list = 5 + minus, flag = kQvBreakableLineZ;
        name = tokens[2];
    }
    if (list < 0) return false;  // a line of another shape is ignored
    m_directionFlags |= flag;

    const std::string path = std::string(kQvAccessoriesFolder) + name;
    qvDynAccessoryType* type = nullptr;
    if (IsSafeTypeName(name)) {
        const QV::LumpContext fresh;
        const QV::LumpContext& lumps = context ? *static_cast<const QV::LumpContext*>(context) : fresh;
        type = qv_DynAccessoryType_FindOrLoad(path.c_str(), lumps);
    }
    if (!type) {
        qv_Log("Could not load replacement accessory '%s'", path.c_str());
        m_loadFailed = true;
        return false;
    }
    // Still loading: the breakable names its own type, or one that contains it.
    if (!type->loaded) qv_Log("Warning - recursive breakable accessory %s", type->typeName.c_str());
    if (!type->customType) PrepareReplacementType(type);
    m_lists[static_cast<std::size_t>(list)].push_back(type);
    type->SetActivation(m_activation ? m_activation : &qvDynAccessoryActivationNull::Instance());
    return true;
}

void CBreakable::PrepareReplacementType(qvDynAccessoryType* type) {
    if (type && !type->customType) type->SetCustomType(kQvStandardAccessoryClass);
}

// ---- The break decision ---------------------------------------------------------------------------------------

bool CBreakable::ShouldBreak(QV::Lump* lump, float force, void* rows, int row_count, float* ratio) {
    if (force < breakImpulse) return false;
    // Nothing to scale by: a zero threshold with a zero force is no hit at all.
    if (!(force > 0.0f)) return false;
    const qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!collisionWithWorldBreaks && !TouchesOtherBody(body, rows, row_count)) return false;
    if (ratio) *ratio = breakImpulse / force;
    const BreakForces forces = ForcesOn(body, rows, row_count);
    if (m_checkDirection && m_lists[static_cast<std::size_t>(ChooseDirectionalList(forces))].empty()) return false;
    m_lastForces[lump] = forces;
    return true;
}

int CBreakable::ChooseDirectionalList(const BreakForces& forces) const {
    const float weak = kQvWeakForceShare * breakImpulse;
    qvV3 f = forces.object;
    if (m_prioritiseObjectForces && (m_directionFlags & kQvBreakableLineAny) && LengthSquared(f) < weak * weak) {
        f = forces.total;
    }
    return ListOfDominantAxis(f);
}

int CBreakable::ChooseBreakList(const BreakForces* report) const {
    if (!(m_directionFlags & (kQvBreakableLineX | kQvBreakableLineY | kQvBreakableLineZ))) return 0;
    if (!report) {
        for (int i = 0; i < kQvBreakableListCount; ++i) {
            if (!m_lists[static_cast<std::size_t>(i)].empty()) return i;
        }
        return 0;
    }
    const float weak = kQvWeakForceShare * breakImpulse;
    qvV3 f = report->object;
    if (m_prioritiseObjectForces && LengthSquared(f) < weak * weak) f = report->total;
    if ((m_directionFlags & kQvBreakableLineAny) && LengthSquared(f) < weak * weak) return 0;
    if (!(m_directionFlags & kQvBreakableLineX)) f.x = 0.0f;
    if (!(m_directionFlags & kQvBreakableLineY)) f.y = 0.0f;
    if (!(m_directionFlags & kQvBreakableLineZ)) f.z = 0.0f;
    const int list = ListOfDominantAxis(f);
    return m_lists[static_cast<std::size_t>(list)].empty() ? 0 : list;
}

qvDynAccessoryType* CBreakable::PickFrom(const std::vector<qvDynAccessoryType*>& list) {
    if (list.empty()) return nullptr;
    if (list.size() == 1) return list[0];
    qvRandomState* generator = qv_Random_Current ? qv_Random_Current : qv_Random_Default();
    const std::uint32_t draw = qv_Random_Step(&generator->state);
    const std::size_t index = list.size() * draw / kQvDrawRange;
    return list[std::min(index, list.size() - 1)];
}

// ---- Breaking ----------------------------------------------------------------------------------------------

void CBreakable::Break(QV::Lump* lump, void* rows) {
    const auto kept = m_lastForces.find(lump);
    if (kept == m_lastForces.end()) {
        BreakWith(lump, nullptr);
        return;
    }
    const BreakForces forces = kept->second;
    m_lastForces.erase(kept);
    BreakWith(lump, &forces);
    (void)rows;
}

QV::Lump* CBreakable::BreakWith(QV::Lump* lump, const BreakForces* report) {
    if (!lump) return nullptr;
    m_breakParent = lump->parent;
    if (qv_Physics_GetResimulationMode() == 0) {
        const float* at = &lump->localMatrix.m[3][0];
        qv_SoundSet_PlayAtPoint(nullptr, m_sound.c_str(), qvV3{at[0], at[1], at[2]});
    }
    const std::vector<qvDynAccessoryType*>& list = m_lists[static_cast<std::size_t>(ChooseBreakList(report))];
    QV::Lump* replacement = nullptr;
    if (qvDynAccessoryType* type = PickFrom(list)) replacement = BreakIntoType(lump, type);
    if (replacement) {
        RaceActivity_Note(kRaceActivity_BreakableBroken);
        // The piece keeps the broken lump's tint: the renderer draws every lump in its own colour.
        replacement->colour = lump->colour;
        FileDebris(lump, replacement);
        if (m_triggerParticles) {
            // The replacement's own effects start with the break.
            for (QV::Lump* piece = replacement; piece; piece = piece->NextInSubtree(replacement)) {
                QV::LumpObject* object = piece->GetObject();
                if (QV::VFXInstance* effect = object ? object->AsVFXInstance() : nullptr) effect->QueueStart();
            }
        }
    }
    qvDynBreakableDisappear::Break(lump, nullptr);
    return replacement;
}

void CBreakable::FileDebris(QV::Lump* broken, QV::Lump* replacement) {
    QV_ASSERT_MSG(broken, "FileDebris needs its broken");
    const ICurrentRace* race = ICurrentRace::Get();
    CDebrisManager* debris = race ? race->GetDebrisManager() : nullptr;
    const qvPhysicsObject* body = broken->physicsObject;
    if (!debris || !body) return;
    float limit = body->mass * 0.5f;
    if (body->stateFlags & kQvStateLockTranslation) limit *= 1000.0f;
    for (QV::Lump* piece = replacement; piece; piece = piece->NextInSubtree(replacement)) {
        const qvPhysicsObject* part = piece->physicsObject;
        if (!part || !(part->mass <= limit) || (part->stateFlags & kQvStateLockTranslation)) continue;
        if (part->joint && part->joint->type != 0) continue;
        const float size = part->shape ? 0.5f * std::sqrt(LargestExtentsProduct(part->shape->bounds)) : 0.0f;
        debris->Add(size, this, reinterpret_cast<DebrisKey>(piece));
    }
}

void CBreakable::ClearDebris() {
    for (QV::Lump* piece : m_debris) delete piece;
    m_debris.clear();
    m_lent.clear();
}

bool CBreakable::HasDynamicPieces() const {
    const qvDynAccessoryType* first = nullptr;
    for (const auto& list : m_lists) {
        if (!list.empty()) {
            first = list[0];
            break;
        }
    }
    if (!first) return true;
    const QV::Lump* root = first->templateLump;
    if (!root) return false;
    if (root->physicsObject || root->poolIndex != 0) return true;
    if (root->poolFlags & kQvPoolStatic) return false;
    int looked = 0;
    for (const QV::Lump* child = root->firstChild; child && looked < 11; child = child->nextSibling, ++looked) {
        if (child->physicsObject || child->poolIndex != 0) return true;
    }
    return false;
}

// ---- Pool sizing ---------------------------------------------------------------------------------------------

void CBreakable::CollectReplacementTypes(TypeCounts& counts) const {
    std::unordered_set<const CBreakable*> active;
    CollectInto(counts, active);
}

void CBreakable::CollectInto(TypeCounts& counts, std::unordered_set<const CBreakable*>& active) const {
    if (!active.insert(this).second) return;  // already being collected further up
    for (const auto& list : m_lists) {
        for (qvDynAccessoryType* type : list) {
            const auto found = counts.find(type);
            if (found == counts.end()) {
                counts.emplace(type, 1);
                continue;
            }
            found->second = 1;
            const QV::Lump* root = type->templateLump;
            const qvPhysicsObject* body = root ? root->physicsObject : nullptr;
            if (const auto* inner = body ? dynamic_cast<const CBreakable*>(body->breakable) : nullptr) {
                inner->CollectInto(counts, active);
            }
        }
    }
    active.erase(this);
}

// ---- The debris pieces ---------------------------------------------------------------------------------------

void CBreakable::Release(DebrisKey key) {
    if (QV::Lump* piece = LumpOf(key)) m_debris.push_back(piece);
}

bool CBreakable::MayRemove(DebrisKey key) {
    QV::Lump* piece = LumpOf(key);
    if (!piece) return false;
    if (qvPhysicsObject* body = piece->physicsObject) {
        if (!body->frozen) return false;  // still moving: try later
        body->worldMatrix.m[3][1] -= kDisposeDrop;
        piece->localMatrix.m[3][1] -= kDisposeDrop;
        piece->MarkMatrixDirty();
        body->freezeTime = qv_Time_GetMechanicsMs();
    }
    qv_Lump_UnfileOctree(piece);
    piece->Detach();
    return true;
}

void CBreakable::Restore(DebrisKey key) {
    QV::Lump* piece = LumpOf(key);
    if (!piece) return;
    if (m_breakParent) m_breakParent->AttachChild(piece);
    if (!(piece->poolFlags & kQvLumpOutOfWorld)) qv_Lump_RefileOctree(piece);
}

const float* CBreakable::GetPosition(DebrisKey key) {
    QV::Lump* piece = LumpOf(key);
    return piece ? &piece->localMatrix.m[3][0] : nullptr;
}

bool CBreakable::Describe(DebrisKey, std::uint32_t* size, const std::uint8_t** data) {
    // Nothing beyond the piece itself is needed to repeat its removal.
    if (size) *size = 0;
    if (data) *data = nullptr;
    return true;
}

void CBreakable::ReplayForwards(DebrisKey key, const std::uint8_t*, std::uint32_t) {
    QV::Lump* piece = LumpOf(key);
    if (!piece) return;
    piece->Detach();
    // Out again, a piece the replay had lent back to the level is the breakable's again.
    if (m_lent.erase(piece)) m_debris.push_back(piece);
}

void CBreakable::ReplayBackwards(DebrisKey key) {
    QV::Lump* piece = LumpOf(key);
    if (!piece || !m_breakParent) return;
    m_breakParent->AttachChild(piece);
    // Back in the level, a piece the breakable had let go of is the level's: a race closed before the replay
    // plays it forwards again deletes it with the level's tree, and the breakable must not delete it too.
    const auto owned = std::find(m_debris.begin(), m_debris.end(), piece);
    if (owned == m_debris.end()) return;
    m_debris.erase(owned);
    m_lent.insert(piece);
}
