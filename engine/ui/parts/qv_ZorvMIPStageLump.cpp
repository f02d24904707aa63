/*
 * Fits one 3D model into the box of a 2D menu part and carries it onto the stage around that part.
 * Script calls set the model, its angles, its spin and a shader value; Update turns these into one
 * turning matrix, a fit scale and material values, and unhooks the root lump. Draw multiplies that
 * matrix by the part's place on the stage and hangs the root under the stage's root. Draw relies
 * on the matrix and fit scale left by the last Update, so Update comes first in a frame. The root
 * lives as long as the part, while the user lump below it is replaceable and either an owned copy
 * or borrowed.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/parts/qv_ZorvMIPStageLump.h"

#include <cstring>
#include <strings.h>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/parts/qv_Zorv3DView.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"

// Wraps a free function shared by the menu parts in CallShared, so that it fits a table of member
// pointers.
#define QV_STAGELUMP_SHARED(name, method) {name, &CZorvMIPStageLump::CallShared<method>}
// The script name is the method's own name turned into text, so renaming the method renames it for
// scripts too.
#define QV_STAGELUMP_OWN(name) {#name, &CZorvMIPStageLump::name}
#define QV_STAGELUMP_AS(name, method) {name, &CZorvMIPStageLump::method}

// The entry with two null pointers ends the table and has to stay last. set_model and clear_model
// are second names for set_lump and clear_lump and run the same code.
const QV::LuaClassMethod<CZorvMIPStageLump> CZorvMIPStageLump::kLuaMethods[] = {
    QV_STAGELUMP_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_STAGELUMP_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_STAGELUMP_SHARED("set_origin", qv_ZorvPart_SetOrigin),
    QV_STAGELUMP_SHARED("set_origin_x", qv_ZorvPart_SetOriginX),
    QV_STAGELUMP_SHARED("set_origin_y", qv_ZorvPart_SetOriginY),
    QV_STAGELUMP_SHARED("set_normalised_origin", qv_ZorvPart_SetNormalisedOrigin),
    QV_STAGELUMP_SHARED("set_part_origin", qv_ZorvPart_SetPartOrigin),
    QV_STAGELUMP_SHARED("get_part_origin", qv_ZorvPart_GetPartOrigin),
    QV_STAGELUMP_SHARED("get_origin", qv_ZorvPart_GetOrigin),
    QV_STAGELUMP_SHARED("set_position", qv_ZorvPart_SetPosition),
    QV_STAGELUMP_SHARED("set_position_x", qv_ZorvPart_SetPositionX),
    QV_STAGELUMP_SHARED("set_position_y", qv_ZorvPart_SetPositionY),
    QV_STAGELUMP_SHARED("get_position", qv_ZorvPart_GetPosition),
    QV_STAGELUMP_SHARED("set_size", qv_ZorvPart_SetSize),
    QV_STAGELUMP_SHARED("get_size", qv_ZorvPart_GetSize),
    QV_STAGELUMP_SHARED("is_sizing", qv_ZorvPart_IsSizing),
    QV_STAGELUMP_SHARED("set_scale", qv_ZorvPart_SetScale),
    QV_STAGELUMP_SHARED("set_colour", qv_ZorvPart_SetColour),
    QV_STAGELUMP_SHARED("set_red", qv_ZorvPart_SetRed),
    QV_STAGELUMP_SHARED("set_green", qv_ZorvPart_SetGreen),
    QV_STAGELUMP_SHARED("set_blue", qv_ZorvPart_SetBlue),
    QV_STAGELUMP_SHARED("set_alpha", qv_ZorvPart_SetAlpha),
    QV_STAGELUMP_SHARED("get_colour", qv_ZorvPart_GetColour),
    QV_STAGELUMP_SHARED("get_alpha", qv_ZorvPart_GetAlpha),
    QV_STAGELUMP_SHARED("is_alpha_changing", qv_ZorvPart_IsAlphaChanging),
    QV_STAGELUMP_SHARED("is_colour_changing", qv_ZorvPart_IsColourChanging),
    QV_STAGELUMP_SHARED("set_visible", qv_ZorvPart_SetVisible),
    QV_STAGELUMP_SHARED("is_visible", qv_ZorvPart_IsVisible),
    QV_STAGELUMP_SHARED("hide", qv_ZorvPart_Hide),
    QV_STAGELUMP_SHARED("show", qv_ZorvPart_Show),
    QV_STAGELUMP_SHARED("set_debug", qv_ZorvPart_SetDebug),
    QV_STAGELUMP_SHARED("set_registration", qv_ZorvPart_SetRegistration),
    QV_STAGELUMP_SHARED("set_origination", qv_ZorvPart_SetOrigination),
    QV_STAGELUMP_OWN(get_lump),
    QV_STAGELUMP_OWN(set_lump),
    QV_STAGELUMP_AS("set_model", set_lump),
    QV_STAGELUMP_OWN(clear_lump),
    QV_STAGELUMP_AS("clear_model", clear_lump),
    QV_STAGELUMP_OWN(set_rotation),
    QV_STAGELUMP_OWN(get_rotation),
    QV_STAGELUMP_OWN(set_spin),
    QV_STAGELUMP_OWN(reset_spin),
    QV_STAGELUMP_OWN(rotateX),
    QV_STAGELUMP_OWN(rotateY),
    QV_STAGELUMP_OWN(rotateZ),
    QV_STAGELUMP_OWN(is_rotating),
    QV_STAGELUMP_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_STAGELUMP_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_STAGELUMP_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_STAGELUMP_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_STAGELUMP_SHARED("lock_size", qv_ZorvPart_LockSize),
    QV_STAGELUMP_SHARED("set_mask", qv_ZorvPart_SetMask),
    QV_STAGELUMP_OWN(set_shader_material),
    QV_STAGELUMP_OWN(set_shader_value),
    QV_STAGELUMP_OWN(set_texture),
    QV_STAGELUMP_OWN(set_scale_modifier),
    QV_STAGELUMP_OWN(get_scale_modifier),
    {nullptr, nullptr},
};

#undef QV_STAGELUMP_SHARED
#undef QV_STAGELUMP_OWN
#undef QV_STAGELUMP_AS

using namespace qv_zorv_args;

namespace qv_stage_lump_part {
namespace {

constexpr const char* kQvStageLumpRootName = "mipStageRoot";
constexpr const char* kQvStageUserName = "mipStageUser";
// A stage transform flatter than this has no usable inverse.
constexpr float kQvSmallestDeterminant = 1.1920929e-7f;
// Bits cleared in a material's mFlags once its shader value or its texture has been replaced;
// nothing here sets them.
constexpr std::uint32_t kQvStageShaderValueFlag = 0x1u;
constexpr std::uint32_t kQvStageTextureFlag = 0x2u;
constexpr std::int32_t kQvStageTextureSlot = 0;

// Read returns this class; the shared part registration takes a plain function that returns the
// base part, so this one does the upcast.
CZorvMenuItemPart* ReadStageLump(QV::CLuaStack& stack) { return CZorvMIPStageLump::Read(stack); }

// Matrices here act on row vectors, so the translation is row 3 and the turning and scaling in
// rows 0 to 2 stay as they are.
void ZeroTranslation(qvM34* m) { m->m[3][0] = m->m[3][1] = m->m[3][2] = 0.0f; }

// Search callback for set_texture: user carries the wanted material name as a C string, compared
// without regard to case. A null material is no match.
void* StageMaterialNamed(QV::Material* material, void* user) {
    return material && strcasecmp(material->GetName().c_str(), static_cast<const char*>(user)) == 0 ? material : nullptr;
}

// The inverse of a row-vector 2D affine transform; false when it is too flat to invert.
bool Invert(const qvM23& s, qvM23* out) {
    const float sa = s.m[0][0], sb = s.m[0][1], sc = s.m[1][0], sd = s.m[1][1];
    const float stx = s.m[2][0], sty = s.m[2][1];
    const float det = sa * sd - sb * sc;
    // Written as a negated comparison so that a NaN determinant is refused too. On false, out has
    // not been touched and the caller must supply its own matrix.
    if (!(det >= kQvSmallestDeterminant)) return false;
    out->m[0][0] = sd / det;
    out->m[0][1] = -sb / det;
    out->m[1][0] = -sc / det;
    out->m[1][1] = sa / det;
    // The translation is carried back through the inverted axes. With scale 2 and a shift of 10 in
    // x, det is 4, the inverse scale is 0.5 and this gives -(10 * 2) / 4 = -5, so screen x 10
    // returns to 0.
    out->m[2][0] = -(stx * sd - sty * sc) / det;
    out->m[2][1] = -(-stx * sb + sty * sa) / det;
    return true;
}

// For directions: the translation row is left out, so an axis keeps its meaning wherever the part
// stands. Point adds it for positions.
qvV2 Linear(const qvM23& m, float x, float y) { return {x * m.m[0][0] + y * m.m[1][0], x * m.m[0][1] + y * m.m[1][1]}; }
qvV2 Point(const qvM23& m, float x, float y) {
    const qvV2 l = Linear(m, x, y);
    return {l.x + m.m[2][0], l.y + m.m[2][1]};
}

}  // namespace
}  // namespace qv_stage_lump_part

using namespace qv_stage_lump_part;

// ---- Life -----------------------------------------------------------------------------------------------

CZorvMIPStageLump::CZorvMIPStageLump() : m_root(new QV::Lump(kQvStageLumpRootName)) {
    // The header zero-initialises these matrices. A zero spin matrix would stay zero through every
    // multiplication and flatten the model, so all three have to start as identity.
    qv_M34_SetIdentity(&m_spinStep);
    qv_M34_SetIdentity(&m_spinAccumulated);
    qv_M34_SetIdentity(&m_turned);
}

CZorvMIPStageLump::~CZorvMIPStageLump() {
    // Goes first, while the root still exists: it takes the user lump off the root, so a borrowed
    // lump is not left hanging under a parent that is about to be deleted.
    ClearLump();
    m_root->Detach();
    delete m_root;
    m_root = nullptr;
    CancelRange(m_shaderValue, sizeof m_shaderValue);
    // Gives back the one reference that set_shader_material stored for each entry; a material
    // loaded twice stands in the list twice and is released twice.
    for (QV::Material* material : m_shaderMaterials) qv_Material_Release(material);
    m_shaderMaterials.clear();
}

void CZorvMIPStageLump::Register(lua_State* L) {
    // Two registrations under one class: the script class itself, and its name with ReadStageLump,
    // through which shared part code gets from a script object to the base part.
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadStageLump);
}

void CZorvMIPStageLump::GetDescription(PartDescription& out) {
    out.kind = "Part Lump (stage)";
    out.detail.clear();
}

void CZorvMIPStageLump::PushToLua(IStack& stack) { PushOrNil(stack, this); }

// ---- The user lump --------------------------------------------------------------------------------------

void CZorvMIPStageLump::ClearLump() {
    // Without a user lump m_ownsUser is already false, so calling this twice is harmless. A
    // borrowed lump is only detached; deleting it is left to its owner.
    if (!m_user) return;
    m_user->Detach();
    if (m_ownsUser) delete m_user;
    m_user = nullptr;
    m_ownsUser = false;
}

void CZorvMIPStageLump::SetLump(QV::Lump* lump, bool copy) {
    // The old lump goes before the null check, so SetLump(nullptr, ...) simply empties the part.
    // It also resets m_ownsUser, which the borrowed path below relies on, as only a copy sets it.
    ClearLump();
    if (!lump) return;
    QV::Lump* user = lump;
    if (copy) {
        user = new QV::Lump(kQvStageUserName);
        user->CopyFrom(*lump);
        user->SetName(kQvStageUserName);
        m_ownsUser = true;
    }
    // From here on user is edited in place. Without copy that is the caller's own lump, whose
    // flags and matrices change and are not restored by ClearLump.
    user->flags &= ~static_cast<std::uint32_t>(QV::Lump::WORLD_ABSOLUTE);
    qvM34 world;
    // Both matrices are taken into locals before anything is written, because lump and user are
    // the same object when borrowed.
    lump->GetWorldMatrix(&world);
    const qvM34 local = lump->localMatrix;
    user->worldMatrix = world;
    user->SetMatrix(local);
    // The model's old position is dropped and only its turning and scale are kept; where it stands
    // on the stage comes from the root's placement alone.
    ZeroTranslation(&user->worldMatrix);
    ZeroTranslation(&user->localMatrix);
    user->MarkMatrixDirty();
    // Centred on the first model's box, or bounded by the whole hierarchy.
    QV::Model* model = nullptr;
    // Walks the subtree from user itself and stops at the first model found; lumps without an
    // object, or whose object has no model, are passed over.
    for (QV::Lump* at = user; at && !model; at = at->NextInSubtree(user)) {
        if (at->GetObject()) model = at->GetObject()->GetModel();
    }
    if (model) {
        m_bounds = {model->boundMin, model->boundMax};
        const qvV3 c{(m_bounds.min.x + m_bounds.max.x) * 0.5f, (m_bounds.min.y + m_bounds.max.y) * 0.5f,
                     (m_bounds.min.z + m_bounds.max.z) * 0.5f};
        // The centre is turned by the lump's own axes and then negated, so that it lands on the
        // root's origin, about which the part turns and scales. An unturned box from 0 to 4 in x
        // has its centre at 2 and gets a translation of -2. Only rows 0 to 2 are read through r,
        // so writing row 3 does not disturb the sums.
        const qvM34& r = user->localMatrix;
        user->localMatrix.m[3][0] = -(c.x * r.m[0][0] + c.y * r.m[1][0] + c.z * r.m[2][0]);
        user->localMatrix.m[3][1] = -(c.x * r.m[0][1] + c.y * r.m[1][1] + c.z * r.m[2][1]);
        user->localMatrix.m[3][2] = -(c.x * r.m[0][2] + c.y * r.m[1][2] + c.z * r.m[2][2]);
        user->MarkMatrixDirty();
    } else {
        // No model anywhere in the hierarchy: the bounds still serve the fit scale, but the lump
        // is not centred.
        QV::Lump::GetHierarchyBounds(user, &m_bounds, nullptr);
    }
    m_user = user;
    m_root->AttachChild(m_user);
    // A fresh fit scale at the next update.
    MarkActive();
}

// ---- Per frame ------------------------------------------------------------------------------------------

void CZorvMIPStageLump::UpdateFitScale() {
    const float dx = m_bounds.max.x - m_bounds.min.x;
    const float dy = m_bounds.max.y - m_bounds.min.y;
    // A box without width or height limits nothing in that direction.
    float fit = 0.0f;
    // Tells "no limit yet" from a real fit of 0, which a part of zero width yields. A box of 4 by
    // 2 in a part of 100 by 100 allows 25 by width and 50 by height, and the smaller 25 wins; a
    // box flat both ways gives 1.
    bool any = false;
    if (dx > 0.0f) {
        fit = GetWidth() / dx;
        any = true;
    }
    if (dy > 0.0f) {
        const float byHeight = GetHeight() / dy;
        fit = any ? (byHeight < fit ? byHeight : fit) : byHeight;
        any = true;
    }
    m_fitScale = any ? fit : 1.0f;
}

void CZorvMIPStageLump::UpdateTransform(float dtMs) {
    // Built anew from the three angles on each update, so a running transition shows at once and
    // no rounding error gathers. Only the spin is accumulated.
    qvM34 rotation;
    qv_M34_SetIdentity(&rotation);
    qv_M34_PreRotateZ(&rotation, m_rotation[2]);
    qv_M34_PreRotateY(&rotation, m_rotation[1]);
    qv_M34_PreRotateX(&rotation, m_rotation[0]);
    // Counts in signed 64 bits so that a frame longer than the time left goes below zero and is
    // clamped to 0. With 1000 ms left and a frame of 16 ms, 984 remain; the update in which the
    // time runs out adds no further step.
    const std::int64_t left = static_cast<std::int64_t>(m_spinLeftMs) - static_cast<std::int64_t>(dtMs);
    m_spinLeftMs = left > 0 ? static_cast<std::int32_t>(left) : 0;
    if (m_spinForever || left > 0) {
        qvM34 next;
        // One stored step is multiplied in per update. The product goes into a separate matrix
        // because the accumulated one is also an input.
        qv_M34_Mul(&next, m_spinAccumulated, m_spinStep);
        m_spinAccumulated = next;
    }
    qv_M34_Mul(&m_turned, rotation, m_spinAccumulated);
    // Scaling columns 0 and 1 comes after the turning, so the part's scale stretches the model
    // along the stage's x and y, not along its own turned axes. Depth is left alone.
    for (int row = 0; row < 3; ++row) {
        m_turned.m[row][0] *= GetScaleX();
        m_turned.m[row][1] *= GetScaleY();
    }
    m_root->MarkMatrixDirty();
    m_root->localMatrix = m_turned;
}

void CZorvMIPStageLump::Update(const CZorvFrameInfo& frame) {
    // Without a user lump the spin time does not run down either.
    if (!m_user) return;
    UpdateTransform(static_cast<float>(frame.elapsedMs));
    UpdateFitScale();
    for (QV::Material* material : m_shaderMaterials) {
        // Copies the value as it stands in this frame, so a transition started by set_shader_value
        // reaches the materials step by step.
        std::memcpy(material->mShaderValue, m_shaderValue, sizeof m_shaderValue);
        material->mFlags &= ~kQvStageShaderValueFlag;
    }
    // Hung again by the next draw inside a stage; otherwise it has left the stage.
    m_root->Detach();
    // A spin has to keep asking for updates itself, since no transition is running on its behalf.
    if (IsSpinning()) MarkActive();
}

void CZorvMIPStageLump::Placement(qvM34* out, const qvM23& current, const qvM23& stage, float partOriginX, float partOriginY,
                                  float k) {
    QV_ASSERT_MSG(out, "Placement needs its matrix");
    qvM23 inverse;
    if (!Invert(stage, &inverse)) inverse = current;
    // The rows of current are the part's x and y axes on screen; taking them through the stage's
    // inverse leaves the axes in stage units.
    const qvV2 xAxis = Linear(inverse, current.m[0][0], current.m[0][1]);
    const qvV2 yAxis = Linear(inverse, current.m[1][0], current.m[1][1]);
    const qvV2 onScreen = Point(current, partOriginX, partOriginY);
    // The part origin goes to the screen and from there back onto the stage. If both transforms
    // scale by 2, current shifts by (110, 60) and stage by (10, 10), then origin (0, 0) is at
    // (110, 60) on screen and (50, 25) on the stage, stored as (50, -25) because stage y points
    // up. k scales x and y only.
    const qvV2 onStage = Point(inverse, onScreen.x, onScreen.y);
    *out = qvM34{{{xAxis.x * k, xAxis.y * k, 0.0f}, {yAxis.x * k, yAxis.y * k, 0.0f}, {0.0f, 0.0f, 1.0f},
                  {onStage.x, -onStage.y, 0.0f}}};
}

void CZorvMIPStageLump::Draw(const CZorvDrawState& state) {
    // stageRoot comes down through the draw state from an enclosing stage; when it is null there
    // is nowhere to hang the model.
    if (!m_user || !state.stageRoot) return;
    qvM34 placement;
    Placement(&placement, state.screenTransform, state.stageTransform, GetPartOriginX(), GetPartOriginY(),
              m_scaleModifier * m_fitScale);
    // Repeated on each draw, so lumps that joined the hierarchy since the last one get the flag as
    // well.
    for (QV::Lump* at = m_user; at; at = at->NextInSubtree(m_user)) at->flags |= kStageDrawnFlag;
    // The rotation of the last update turns the model inside its placement.
    qvM34 local;
    qv_M34_Mul(&local, m_turned, placement);
    m_root->MarkMatrixDirty();
    // Written from m_turned afresh rather than multiplied onto the root's present matrix, so
    // drawing twice without an update does not apply the placement twice.
    m_root->localMatrix = local;
    state.stageRoot->AttachChild(m_root);
    // The next update takes it off again unless this part is drawn there once more.
    MarkActive();
}

// ---- Script methods -------------------------------------------------------------------------------------

int CZorvMIPStageLump::get_lump(IStack& stack) {
    Done(stack);
    if (!m_user) {
        stack.return_nil();
        return 1;
    }
    stack.push_qvLump(m_user);
    return 1;
}

int CZorvMIPStageLump::set_lump(IStack& stack) {
    QV::Lump* lump = nullptr;
    // A nil is taken off the stack by hand, so that the next argument read is the copy flag. It
    // leaves lump null, which clears the part.
    if (stack.size() >= 1 && stack.isNil(1)) {
        stack.popFront(1);
    } else {
        stack.get_qvLump(lump);
    }
    const bool copy = stack.size() >= 1 ? Bool(stack) : false;
    Done(stack);
    SetLump(lump, copy);
    return 0;
}

int CZorvMIPStageLump::clear_lump(IStack& stack) {
    ClearLump();
    return Done(stack);
}

int CZorvMIPStageLump::set_rotation(IStack& stack) {
    const qvV3 r = V3(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    Done(stack);
    const float target[3] = {r.x, r.y, r.z};
    TransitionTo3(m_rotation, target, transition, durationMs);
    MarkActive();
    return 0;
}

int CZorvMIPStageLump::get_rotation(IStack& stack) {
    Done(stack);
    // These are the live values, so during a transition a script gets the angles of the moment,
    // not the target.
    stack.push_qvScalar(m_rotation[0]);
    stack.push_qvScalar(m_rotation[1]);
    stack.push_qvScalar(m_rotation[2]);
    return 3;
}

int CZorvMIPStageLump::set_spin(IStack& stack) {
    const qvV3 axis = V3(stack);
    const qvV3 pivot = V3(stack);
    const float speed = Scalar(stack);
    const std::int32_t seconds = S32(stack);
    Done(stack);
    // Stops a running set_rotation transition where it is; the spin then turns the model from
    // those angles.
    CancelRange(m_rotation, sizeof m_rotation);
    // Negative seconds spin without end, 0 stops the spin and 3 gives 3000 ms. Stopping keeps the
    // turn reached so far, because m_spinAccumulated is left for reset_spin to clear.
    m_spinForever = seconds < 0;
    m_spinLeftMs = seconds > 0 ? seconds * 1000 : 0;
    qv_Zorv3D_SpinStep(&m_spinStep, axis, pivot, qv_Time_GetFrameDelta() * speed);
    if (IsSpinning()) MarkActive();
    return 0;
}

// Clears both the step and the turn gathered so far. The time left is not touched: a spin still
// running multiplies in identity and shows no movement until set_spin builds a new step.
int CZorvMIPStageLump::reset_spin(IStack& stack) {
    qv_M34_SetIdentity(&m_spinStep);
    qv_M34_SetIdentity(&m_spinAccumulated);
    MarkActive();
    return Done(stack);
}

void CZorvMIPStageLump::SetRotationX(float degrees, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_rotation[0], degrees, transition, durationMs);
    MarkActive();
}

void CZorvMIPStageLump::SetRotationY(float degrees, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_rotation[1], degrees, transition, durationMs);
    MarkActive();
}

void CZorvMIPStageLump::SetRotationZ(float degrees, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_rotation[2], degrees, transition, durationMs);
    MarkActive();
}

// The angle is a target, not an amount to add: calling rotateX(30) twice leaves the model at 30
// degrees. rotateY works the same way.
int CZorvMIPStageLump::rotateX(IStack& stack) {
    const float angle = Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    Done(stack);
    SetRotationX(angle, durationMs, transition);
    return 0;
}

int CZorvMIPStageLump::rotateY(IStack& stack) {
    const float angle = Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    Done(stack);
    SetRotationY(angle, durationMs, transition);
    return 0;
}

// Unlike rotateX and rotateY this adds to the part's 2D rotation and leaves m_rotation alone. At a
// rotation of 30, rotateZ(-10) asks for 20 with direction -1.
int CZorvMIPStageLump::rotateZ(IStack& stack) {
    const float delta = Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    Done(stack);
    SetRotation(GetRotation() + delta, delta < 0.0f ? -1 : 1, durationMs, transition);
    return 0;
}

// Looks only at transitions of m_rotation, so a spin does not count as rotating.
int CZorvMIPStageLump::is_rotating(IStack& stack) { return PushBool(stack, IsAnimatingRange(m_rotation, sizeof m_rotation)); }

int CZorvMIPStageLump::set_shader_material(IStack& stack) {
    if (!m_user || stack.size() < 2) return Done(stack);
    const std::string name = TextOrNil(stack);
    Done(stack);
    if (name.empty()) return 0;
    QV::MaterialContext context;
    // A failed load adds nothing. The list belongs to the part, not to the model: it stays when
    // the user lump is replaced, and Update goes on writing the shader value to its materials.
    if (QV::Material* material = qv_Material_Load(name.c_str(), nullptr, 0, &context)) m_shaderMaterials.push_back(material);
    return 0;
}

int CZorvMIPStageLump::set_shader_value(IStack& stack) {
    const float x = Scalar(stack);
    const float y = Scalar(stack);
    const float z = Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    Done(stack);
    // Scripts give three components; the fourth is held at 0.
    const float target[4] = {x, y, z, 0.0f};
    TransitionTo4(m_shaderValue, target, transition, durationMs);
    MarkActive();
    return 0;
}

int CZorvMIPStageLump::set_texture(IStack& stack) {
    const std::string image = TextOrNil(stack);
    std::string materialName = TextOrNil(stack);
    Done(stack);
    if (!m_user || image.empty() || materialName.empty()) return 0;
    // The material is looked up before the image is loaded, so an unknown name costs no load.
    QV::Material* material = QV::Lump::FindMaterialInHierarchy(m_user, &StageMaterialNamed, materialName.data());
    if (!material) return 0;
    QV::ImageContext context;
    qvImage* loaded = qv_Image_Load(image.c_str(), &context);
    if (!loaded) return 0;
    // Has to be asked before the slot is filled, since afterwards it would no longer look empty.
    const bool added = material->GetTexture(kQvStageTextureSlot) == nullptr;
    material->SetTextureSlot(kQvStageTextureSlot, loaded);
    if (added && material->GetEffect()) material->GetEffect()->SetImage(0, nullptr);
    material->mFlags &= ~kQvStageTextureFlag;
    // Drops the reference gained by the load; from here on the image is kept by the material's
    // slot.
    qv_Image_Release(loaded);
    return 0;
}

int CZorvMIPStageLump::set_scale_modifier(IStack& stack) {
    // Multiplied with the fit scale in Draw, so it takes effect at the next draw without a new
    // update: a fit of 25 with a modifier of 2 gives 50.
    m_scaleModifier = Scalar(stack);
    return Done(stack);
}

int CZorvMIPStageLump::get_scale_modifier(IStack& stack) {
    Done(stack);
    stack.push_qvScalar(m_scaleModifier);
    return 1;
}
