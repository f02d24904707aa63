/*
 * Keeps a text with its font name, size and alignment, and draws the part as one textured quad.
 * Calls reach it by script name through kLuaMethods, or by method id through InvokeMethod, which
 * finds its row in the same table. The setters take their arguments off the stack and store them,
 * or start transitions on the crop, UV and rotation fields. Draw has BuildTextQuad combine those
 * fields with the draw state, then hands the quad to the 2D drawing. The text image and the mask
 * are references held by the part, replaced through ReplaceTextImage and SetTextMask and given up
 * in the destructor.
 */
#include "engine/ui/parts/qv_ZorvMIPTextGraphic.h"

#include <cstring>

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvPartImages.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"

// CallShared wraps a function written for parts in general, since a row has to hold a member
// pointer of this class.
#define QV_TEXT_GRAPHIC_SHARED(name, method) {name, &CZorvMIPTextGraphic::CallShared<method>}
// The script name is made from the method's identifier, so renaming such a method also renames it
// for scripts.
#define QV_TEXT_GRAPHIC_OWN(name) {#name, &CZorvMIPTextGraphic::name}

// GetMethodIdMap is built from these rows and holds their indices, so rows can move without
// breaking InvokeMethod. The set_mask_async row is written out because it is a second name for
// set_mask, which the macro cannot express. The null row ends the table and has to stay last.
const QV::LuaClassMethod<CZorvMIPTextGraphic> CZorvMIPTextGraphic::kLuaMethods[] = {
    QV_TEXT_GRAPHIC_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_TEXT_GRAPHIC_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_TEXT_GRAPHIC_SHARED("set_origin", qv_ZorvPart_SetOrigin),
    QV_TEXT_GRAPHIC_SHARED("set_origin_x", qv_ZorvPart_SetOriginX),
    QV_TEXT_GRAPHIC_SHARED("set_origin_y", qv_ZorvPart_SetOriginY),
    QV_TEXT_GRAPHIC_SHARED("get_origin", qv_ZorvPart_GetOrigin),
    QV_TEXT_GRAPHIC_SHARED("set_position", qv_ZorvPart_SetPosition),
    QV_TEXT_GRAPHIC_SHARED("set_position_x", qv_ZorvPart_SetPositionX),
    QV_TEXT_GRAPHIC_SHARED("set_position_y", qv_ZorvPart_SetPositionY),
    QV_TEXT_GRAPHIC_SHARED("move", qv_ZorvPart_Move),
    QV_TEXT_GRAPHIC_SHARED("move_x", qv_ZorvPart_MoveX),
    QV_TEXT_GRAPHIC_SHARED("move_y", qv_ZorvPart_MoveY),
    QV_TEXT_GRAPHIC_SHARED("get_position", qv_ZorvPart_GetPosition),
    QV_TEXT_GRAPHIC_SHARED("set_velocity", qv_ZorvPart_SetVelocity),
    QV_TEXT_GRAPHIC_SHARED("get_velocity", qv_ZorvPart_GetVelocity),
    QV_TEXT_GRAPHIC_SHARED("is_moving", qv_ZorvPart_IsMoving),
    QV_TEXT_GRAPHIC_SHARED("set_size", qv_ZorvPart_SetSize),
    QV_TEXT_GRAPHIC_SHARED("set_width", qv_ZorvPart_SetWidth),
    QV_TEXT_GRAPHIC_SHARED("set_height", qv_ZorvPart_SetHeight),
    QV_TEXT_GRAPHIC_SHARED("set_scale", qv_ZorvPart_SetScale),
    QV_TEXT_GRAPHIC_SHARED("set_scale_x", qv_ZorvPart_SetScaleX),
    QV_TEXT_GRAPHIC_SHARED("set_scale_y", qv_ZorvPart_SetScaleY),
    QV_TEXT_GRAPHIC_SHARED("get_scale", qv_ZorvPart_GetScale),
    QV_TEXT_GRAPHIC_SHARED("get_size", qv_ZorvPart_GetSize),
    QV_TEXT_GRAPHIC_SHARED("is_sizing", qv_ZorvPart_IsSizing),
    QV_TEXT_GRAPHIC_SHARED("set_colour", qv_ZorvPart_SetColour),
    QV_TEXT_GRAPHIC_SHARED("set_red", qv_ZorvPart_SetRed),
    QV_TEXT_GRAPHIC_SHARED("set_green", qv_ZorvPart_SetGreen),
    QV_TEXT_GRAPHIC_SHARED("set_blue", qv_ZorvPart_SetBlue),
    QV_TEXT_GRAPHIC_SHARED("get_colour", qv_ZorvPart_GetColour),
    QV_TEXT_GRAPHIC_SHARED("get_red", qv_ZorvPart_GetRed),
    QV_TEXT_GRAPHIC_SHARED("get_green", qv_ZorvPart_GetGreen),
    QV_TEXT_GRAPHIC_SHARED("get_blue", qv_ZorvPart_GetBlue),
    QV_TEXT_GRAPHIC_SHARED("is_colour_changing", qv_ZorvPart_IsColourChanging),
    QV_TEXT_GRAPHIC_SHARED("set_alpha", qv_ZorvPart_SetAlpha),
    QV_TEXT_GRAPHIC_SHARED("get_alpha", qv_ZorvPart_GetAlpha),
    QV_TEXT_GRAPHIC_SHARED("is_alpha_changing", qv_ZorvPart_IsAlphaChanging),
    QV_TEXT_GRAPHIC_OWN(set_crop),
    QV_TEXT_GRAPHIC_OWN(get_crop),
    QV_TEXT_GRAPHIC_OWN(is_cropping),
    QV_TEXT_GRAPHIC_SHARED("set_rotation", qv_ZorvPart_SetRotation),
    QV_TEXT_GRAPHIC_OWN(set_rotation_x),
    QV_TEXT_GRAPHIC_OWN(set_rotation_y),
    QV_TEXT_GRAPHIC_SHARED("rotate", qv_ZorvPart_Rotate),
    QV_TEXT_GRAPHIC_SHARED("is_rotating", qv_ZorvPart_IsRotating),
    QV_TEXT_GRAPHIC_SHARED("get_rotation", qv_ZorvPart_GetRotation),
    QV_TEXT_GRAPHIC_SHARED("set_rot_velocity", qv_ZorvPart_SetRotVelocity),
    QV_TEXT_GRAPHIC_SHARED("get_rot_velocity", qv_ZorvPart_GetRotVelocity),
    QV_TEXT_GRAPHIC_SHARED("set_visible", qv_ZorvPart_SetVisible),
    QV_TEXT_GRAPHIC_SHARED("is_visible", qv_ZorvPart_IsVisible),
    QV_TEXT_GRAPHIC_SHARED("hide", qv_ZorvPart_Hide),
    QV_TEXT_GRAPHIC_SHARED("show", qv_ZorvPart_Show),
    QV_TEXT_GRAPHIC_SHARED("set_skew", qv_ZorvPart_SetSkew),
    QV_TEXT_GRAPHIC_SHARED("get_skew", qv_ZorvPart_GetSkew),
    QV_TEXT_GRAPHIC_SHARED("set_skew_x", qv_ZorvPart_SetSkewX),
    QV_TEXT_GRAPHIC_SHARED("get_skew_x", qv_ZorvPart_GetSkewX),
    QV_TEXT_GRAPHIC_SHARED("set_skew_y", qv_ZorvPart_SetSkewY),
    QV_TEXT_GRAPHIC_SHARED("get_skew_y", qv_ZorvPart_GetSkewY),
    QV_TEXT_GRAPHIC_SHARED("is_skewing", qv_ZorvPart_IsSkewing),
    QV_TEXT_GRAPHIC_SHARED("set_debug", qv_ZorvPart_SetDebug),
    QV_TEXT_GRAPHIC_OWN(set_text),
    QV_TEXT_GRAPHIC_OWN(get_text),
    QV_TEXT_GRAPHIC_OWN(set_text_alignment),
    QV_TEXT_GRAPHIC_OWN(set_font),
    QV_TEXT_GRAPHIC_OWN(get_font),
    QV_TEXT_GRAPHIC_OWN(set_font_size),
    QV_TEXT_GRAPHIC_OWN(set_mask),
    QV_TEXT_GRAPHIC_SHARED("set_pixel_shader", qv_ZorvPart_SetPixelShader),
    {"set_mask_async", &CZorvMIPTextGraphic::set_mask},
    QV_TEXT_GRAPHIC_OWN(set_uv),
    QV_TEXT_GRAPHIC_OWN(get_uv),
    QV_TEXT_GRAPHIC_OWN(is_uv_changing),
    QV_TEXT_GRAPHIC_SHARED("set_blend_mode", qv_ZorvPart_SetBlendMode),
    QV_TEXT_GRAPHIC_SHARED("get_blend_mode", qv_ZorvPart_GetBlendMode),
    QV_TEXT_GRAPHIC_SHARED("set_tint", qv_ZorvPart_SetTint),
    QV_TEXT_GRAPHIC_SHARED("set_brightness", qv_ZorvPart_SetBrightness),
    QV_TEXT_GRAPHIC_SHARED("set_normalised_origin", qv_ZorvPart_SetNormalisedOrigin),
    QV_TEXT_GRAPHIC_SHARED("set_part_origin", qv_ZorvPart_SetPartOrigin),
    QV_TEXT_GRAPHIC_SHARED("get_part_origin", qv_ZorvPart_GetPartOrigin),
    QV_TEXT_GRAPHIC_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_TEXT_GRAPHIC_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_TEXT_GRAPHIC_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_TEXT_GRAPHIC_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_TEXT_GRAPHIC_SHARED("lock_size", qv_ZorvPart_LockSize),
    {nullptr, nullptr},
};

#undef QV_TEXT_GRAPHIC_SHARED
#undef QV_TEXT_GRAPHIC_OWN

using namespace qv_zorv_args;

namespace qv_text_graphic {
namespace {

// A plain function whose address Register can hand over. The class has two bases, so the
// conversion to CZorvMenuItemPart* may adjust the pointer; it is done here, where the full type is
// known.
CZorvMenuItemPart* ReadTextGraphic(QV::CLuaStack& stack) { return CZorvMIPTextGraphic::Read(stack); }

// Makes one char16_t from each byte and decodes nothing, so a character stored as two bytes
// becomes two units.
std::u16string Widen(const std::string& narrow) {
    std::u16string wide;
    wide.reserve(narrow.size());
    // The loop variable is unsigned on purpose: byte 0xE9 becomes 0x00E9, where a signed char
    // would be sign-extended to 0xFFE9.
    for (unsigned char c : narrow) wide.push_back(static_cast<char16_t>(c));
    return wide;
}

// A text argument: a wide string (copied), or a string or number (widened byte by byte); false, with
// nothing read, for anything else.
bool ReadWide(IStack& stack, std::u16string& out) {
    if (stack.size() < 1) return false;
    // Only the Lua stack can be asked for a wide string, so any other IStack goes straight on to
    // the narrow test below.
    auto* lua = dynamic_cast<QV::CLuaStack*>(&stack);
    if (lua && lua->isWidestr(1)) {
        stack.get_qvString(out);
        return true;
    }
    if (!stack.isString(1)) return false;
    std::string narrow;
    stack.get_textAsString(narrow);
    out = Widen(narrow);
    return true;
}

// Takes the four numbers first and the transition arguments after them; the order of the reads is
// the order of the script's arguments.
void ReadRect(IStack& stack, float out[4], std::uint32_t* durationMs, std::uint32_t* transition) {
    for (int i = 0; i < 4; ++i) out[i] = Scalar(stack);
    ReadTransitionArgs(stack, durationMs, transition);
}

int PushRect(IStack& stack, const float values[4]) {
    // Done comes before the pushes and its result is dropped, because the method must report the
    // four values pushed here. The other getters follow the same order.
    Done(stack);
    for (int i = 0; i < 4; ++i) stack.push_qvScalar(values[i]);
    return 4;
}

}  // namespace
}  // namespace qv_text_graphic

using namespace qv_text_graphic;

// ---- Life ---------------------------------------------------------------------------------------------

CZorvMIPTextGraphic::CZorvMIPTextGraphic() { SetFlags(kPartFlag_PauseHidden); }

CZorvMIPTextGraphic::~CZorvMIPTextGraphic() {
    // The text image is tested for null before its release, as a part that never had a text holds
    // none.
    if (m_textImage) qv_Image_Release(m_textImage);
    m_textImage = nullptr;
    qv_ZorvImageSlot_Release(m_mask);
}

const CZorvMethodIdMap& CZorvMIPTextGraphic::GetMethodIdMap() {
    // Built once, on the first call, and shared by all parts of this class; the language makes the
    // initialisation of a local static thread-safe.
    static const CZorvMethodIdMap map = [] {
        CZorvMethodIdMap built{};
        qv_Zorv_BuildMethodIdMapFromRows(built, kLuaMethods);
        return built;
    }();
    return map;
}

void CZorvMIPTextGraphic::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadTextGraphic);
    // The result is not needed: the call builds the map at registration instead of during the
    // first InvokeMethod.
    GetMethodIdMap();
}

// ---- Part operations ------------------------------------------------------------------------------------

void CZorvMIPTextGraphic::InvokeMethod(std::uint32_t methodId, IStack& stack) {
    // The id indexes the map directly, so one past its end has to be turned away before the
    // lookup.
    if (methodId >= kQvMethodIdCount) return;
    const std::int32_t row = GetMethodIdMap()[methodId];
    // A negative row means that this class has no method for the id, and the call then does
    // nothing and leaves the stack as it was.
    if (row >= 0) (this->*kLuaMethods[row].method)(stack);
}

// Only the mask takes part in releasing and restoring; the text image stays with the part until
// its text or alignment is set again or the part is destroyed.
void CZorvMIPTextGraphic::ReleaseImages() { qv_ZorvImageSlot_RequestRelease(m_mask); }

void CZorvMIPTextGraphic::RestoreImages() { qv_ZorvImageSlot_Restore(m_mask); }

void CZorvMIPTextGraphic::GetDescription(PartDescription& out) {
    out.kind = "Part Text graphic";
    // Both the image and its name can be missing, so each is tested before the detail is filled.
    const char* name = m_textImage ? qv_Image_GetName(m_textImage) : nullptr;
    out.detail = name ? name : "";
}

void CZorvMIPTextGraphic::PushToLua(IStack& stack) { PushOrNil(stack, this); }

// Fills the caller's quad step by step, so after a false return it may be half written and must
// not be used.
bool CZorvMIPTextGraphic::BuildTextQuad(const CZorvDrawState& state, CZorvGraphicQuad& out) {
    if (!m_textImage) return false;
    // Nothing gives the text image pixels or a size yet: one without a size is not drawn (and not waited
    // for, which would be for ever).
    if (m_textImage->GetImageWidth() <= 0 || m_textImage->GetImageHeight() <= 0) return false;
    // Reset first, because the quad belongs to the caller and a part without a mask would
    // otherwise leave this field unset.
    out.effectImage = nullptr;
    if (m_mask) {
        // Marked before the readiness test, so a mask that is still loading also counts as used in
        // each frame that wants it.
        qv_ZorvImage_MarkUsed(m_mask);
        // The whole part waits for its mask; it is not drawn unmasked in the meantime.
        if (!qv_ZorvImage_IsReady(m_mask)) return false;
        // The acquire load makes whatever was written before a matching release store of this
        // pointer visible here.
        out.effectImage = m_mask->image.load(std::memory_order_acquire);
    }
    // Size, origin, crop, UV rectangle and the x and y turns are applied here, in the part's own
    // space. The draw state's transform follows, so it acts on corners that are already turned and
    // cropped.
    if (!qv_ZorvBuildImageQuad(GetWidth(), GetHeight(), GetOriginX(), GetOriginY(), m_crop, m_uv, false, false, m_rotationX,
                               m_rotationY, out.points, out.uvs))
        return false;
    state.TransformPoints(out.points, 4);
    out.image = m_textImage;
    out.colour = state.colour;
    // A state without a blend mode is drawn with the normal one; any other mode passes through
    // unchanged.
    out.blend = static_cast<std::uint32_t>(state.blendMode == kQvZorvBlendNone ? kQvZorvBlendNormal : state.blendMode);
    out.target = nullptr;
    return true;
}

void CZorvMIPTextGraphic::Draw(const CZorvDrawState& state) {
    CZorvGraphicQuad quad;
    if (!BuildTextQuad(state, quad)) return;
    // The same UV set is given for both UV arguments, as the part keeps no separate set for the
    // mask.
    qv_2D_DrawQuad(quad.points, quad.uvs, quad.uvs, quad.colour, quad.blend, quad.image, quad.effectImage, nullptr);
}

// ---- Operations ---------------------------------------------------------------------------------------

void CZorvMIPTextGraphic::ReplaceTextImage() {
    if (m_textImage) qv_Image_Release(m_textImage);
    // Without a text the pointer becomes null, so setting an alignment before the first text
    // allocates nothing.
    m_textImage = m_hasText ? qv_Image_Allocate(nullptr) : nullptr;
}

void CZorvMIPTextGraphic::SetText(const std::u16string& text) {
    m_text = text;
    // Set before ReplaceTextImage, which tests it. An empty text counts as a text too and gets an
    // image.
    m_hasText = true;
    ReplaceTextImage();
}

// The value is stored without a range check, and the image is replaced even when the alignment
// stays the same.
void CZorvMIPTextGraphic::SetTextAlignment(std::int32_t alignment) {
    m_alignment = alignment;
    ReplaceTextImage();
}

void CZorvMIPTextGraphic::SetTextMask(const char* name) {
    // The old mask goes in every case, so a null or empty name is the way to remove it.
    qv_ZorvImageSlot_Release(m_mask);
    if (!name || !*name) return;
    // A pattern can match several images while the part holds one mask, so the images are only
    // requested and the mask stays unset.
    if (std::strchr(name, '*')) {
        CZorvGFXInterface::AcquireImages(name);
        return;
    }
    m_mask = CZorvGFXInterface::AcquireImage(name);
}

// ---- Script methods -------------------------------------------------------------------------------------

int CZorvMIPTextGraphic::set_text(IStack& stack) {
    // Sub-parts and mask are dropped before the argument is read, so this happens even when the
    // argument is no text and the old text stays.
    DeleteSubParts();
    ReleaseMask();
    std::u16string text;
    if (ReadWide(stack, text)) SetText(text);
    return Done(stack);
}

int CZorvMIPTextGraphic::get_text(IStack& stack) {
    Done(stack);
    // Tests the flag and not the length, so scripts can tell a text never set (nil) from an empty
    // one.
    if (m_hasText) {
        stack.push_widestr(m_text);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CZorvMIPTextGraphic::set_font(IStack& stack) {
    std::u16string name;
    // An argument that is no text keeps the former name. Storing a name does not replace the text
    // image, unlike a new text or alignment.
    if (ReadWide(stack, name)) m_fontName = name;
    return Done(stack);
}

int CZorvMIPTextGraphic::get_font(IStack& stack) {
    Done(stack);
    stack.push_widestr(m_fontName);
    return 1;
}

int CZorvMIPTextGraphic::set_font_size(IStack& stack) {
    m_fontSize = Scalar(stack);
    return Done(stack);
}

int CZorvMIPTextGraphic::set_text_alignment(IStack& stack) {
    SetTextAlignment(S32(stack));
    return Done(stack);
}

int CZorvMIPTextGraphic::set_mask(IStack& stack) {
    std::string name;
    // With no argument, or one that is not a string, the name stays empty and SetTextMask removes
    // the mask.
    if (stack.size() >= 1 && stack.isString(1)) stack.get_textAsString(name);
    SetTextMask(name.c_str());
    return Done(stack);
}

int CZorvMIPTextGraphic::set_crop(IStack& stack) {
    float rect[4];
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadRect(stack, rect, &durationMs, &transition);
    // TransitionTo4 takes the transition before the duration, the reverse of ReadRect. Both are
    // 32-bit unsigned, so the compiler would not notice a swap.
    TransitionTo4(m_crop, rect, transition, durationMs);
    return Done(stack);
}

int CZorvMIPTextGraphic::get_crop(IStack& stack) { return PushRect(stack, m_crop); }

// The transition is looked up by the memory the field occupies. The sizeof covers all four floats
// only because m_crop is an array member; on a pointer it would give the pointer's size.
int CZorvMIPTextGraphic::is_cropping(IStack& stack) { return PushBool(stack, IsAnimatingRange(m_crop, sizeof m_crop)); }

int CZorvMIPTextGraphic::set_uv(IStack& stack) {
    float rect[4];
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadRect(stack, rect, &durationMs, &transition);
    // Works on the UV rectangle alone; a crop transition under way keeps running, since the two
    // are separate fields.
    TransitionTo4(m_uv, rect, transition, durationMs);
    return Done(stack);
}

int CZorvMIPTextGraphic::get_uv(IStack& stack) { return PushRect(stack, m_uv); }

int CZorvMIPTextGraphic::is_uv_changing(IStack& stack) { return PushBool(stack, IsAnimatingRange(m_uv, sizeof m_uv)); }

int CZorvMIPTextGraphic::set_rotation_x(IStack& stack) {
    const float degrees = Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    // The turn about x has a field of its own, which BuildTextQuad hands to the quad builder; the
    // shared set_rotation row does not go through here.
    TransitionTo(&m_rotationX, degrees, transition, durationMs);
    return Done(stack);
}

int CZorvMIPTextGraphic::set_rotation_y(IStack& stack) {
    const float degrees = Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    TransitionTo(&m_rotationY, degrees, transition, durationMs);
    return Done(stack);
}
