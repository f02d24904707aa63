/*
 * Implements a menu part that draws one textured or plain quad and is driven by scripts through a
 * method table. Script methods read their arguments off the stack, clear it and hand over to a
 * plain operation, which sets a field, starts a transition on it or swaps an image reference.
 * Drawing reads those fields back: BuildGraphicQuad checks the images, has qv_ZorvBuildImageQuad
 * work out crop, UVs, flips and perspective in part space, then applies the draw state's
 * transform. A named image may become ready long after it was set, so DispatchEvents polls it in
 * the event walks, and m_loaded makes sure that one load is announced once.
 */
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvPartImages.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"

// The table holds pointers to members of this class, so a shared part function goes in through
// CallShared, instantiated with that function.
#define QV_GRAPHIC_SHARED(name, method) {name, &CZorvMIPGraphic::CallShared<method>}

// GetMethodIdMap is built from these same rows and InvokeMethod uses its result as an index here,
// so rows can be added or moved without touching a second list. The null row ends the table. The
// "_async" names run the same methods as the plain ones, since setting an image by name already
// copes with one that is not ready yet.
const QV::LuaClassMethod<CZorvMIPGraphic> CZorvMIPGraphic::kLuaMethods[] = {
    QV_GRAPHIC_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_GRAPHIC_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_GRAPHIC_SHARED("set_origin", qv_ZorvPart_SetOrigin),
    QV_GRAPHIC_SHARED("set_origin_x", qv_ZorvPart_SetOriginX),
    QV_GRAPHIC_SHARED("set_origin_y", qv_ZorvPart_SetOriginY),
    QV_GRAPHIC_SHARED("get_origin", qv_ZorvPart_GetOrigin),
    QV_GRAPHIC_SHARED("set_position", qv_ZorvPart_SetPosition),
    QV_GRAPHIC_SHARED("set_position_x", qv_ZorvPart_SetPositionX),
    QV_GRAPHIC_SHARED("set_position_y", qv_ZorvPart_SetPositionY),
    QV_GRAPHIC_SHARED("move", qv_ZorvPart_Move),
    QV_GRAPHIC_SHARED("move_x", qv_ZorvPart_MoveX),
    QV_GRAPHIC_SHARED("move_y", qv_ZorvPart_MoveY),
    QV_GRAPHIC_SHARED("get_position", qv_ZorvPart_GetPosition),
    QV_GRAPHIC_SHARED("set_velocity", qv_ZorvPart_SetVelocity),
    QV_GRAPHIC_SHARED("get_velocity", qv_ZorvPart_GetVelocity),
    QV_GRAPHIC_SHARED("is_moving", qv_ZorvPart_IsMoving),
    QV_GRAPHIC_SHARED("set_size", qv_ZorvPart_SetSize),
    QV_GRAPHIC_SHARED("set_width", qv_ZorvPart_SetWidth),
    QV_GRAPHIC_SHARED("set_height", qv_ZorvPart_SetHeight),
    QV_GRAPHIC_SHARED("set_scale", qv_ZorvPart_SetScale),
    QV_GRAPHIC_SHARED("set_scale_x", qv_ZorvPart_SetScaleX),
    QV_GRAPHIC_SHARED("set_scale_y", qv_ZorvPart_SetScaleY),
    QV_GRAPHIC_SHARED("get_scale", qv_ZorvPart_GetScale),
    QV_GRAPHIC_SHARED("get_size", qv_ZorvPart_GetSize),
    QV_GRAPHIC_SHARED("is_sizing", qv_ZorvPart_IsSizing),
    QV_GRAPHIC_SHARED("set_colour", qv_ZorvPart_SetColour),
    QV_GRAPHIC_SHARED("set_red", qv_ZorvPart_SetRed),
    QV_GRAPHIC_SHARED("set_green", qv_ZorvPart_SetGreen),
    QV_GRAPHIC_SHARED("set_blue", qv_ZorvPart_SetBlue),
    QV_GRAPHIC_SHARED("get_colour", qv_ZorvPart_GetColour),
    QV_GRAPHIC_SHARED("get_red", qv_ZorvPart_GetRed),
    QV_GRAPHIC_SHARED("get_green", qv_ZorvPart_GetGreen),
    QV_GRAPHIC_SHARED("get_blue", qv_ZorvPart_GetBlue),
    QV_GRAPHIC_SHARED("is_colour_changing", qv_ZorvPart_IsColourChanging),
    QV_GRAPHIC_SHARED("set_alpha", qv_ZorvPart_SetAlpha),
    QV_GRAPHIC_SHARED("get_alpha", qv_ZorvPart_GetAlpha),
    QV_GRAPHIC_SHARED("is_alpha_changing", qv_ZorvPart_IsAlphaChanging),
    {"set_crop", &CZorvMIPGraphic::set_crop},
    {"get_crop", &CZorvMIPGraphic::get_crop},
    {"is_cropping", &CZorvMIPGraphic::is_cropping},
    QV_GRAPHIC_SHARED("set_rotation", qv_ZorvPart_SetRotation),
    {"set_rotation_x", &CZorvMIPGraphic::set_rotation_x},
    {"set_rotation_y", &CZorvMIPGraphic::set_rotation_y},
    QV_GRAPHIC_SHARED("rotate", qv_ZorvPart_Rotate),
    QV_GRAPHIC_SHARED("is_rotating", qv_ZorvPart_IsRotating),
    QV_GRAPHIC_SHARED("get_rotation", qv_ZorvPart_GetRotation),
    QV_GRAPHIC_SHARED("set_rot_velocity", qv_ZorvPart_SetRotVelocity),
    QV_GRAPHIC_SHARED("get_rot_velocity", qv_ZorvPart_GetRotVelocity),
    QV_GRAPHIC_SHARED("set_visible", qv_ZorvPart_SetVisible),
    QV_GRAPHIC_SHARED("is_visible", qv_ZorvPart_IsVisible),
    QV_GRAPHIC_SHARED("hide", qv_ZorvPart_Hide),
    QV_GRAPHIC_SHARED("show", qv_ZorvPart_Show),
    QV_GRAPHIC_SHARED("set_debug", qv_ZorvPart_SetDebug),
    {"set_image", &CZorvMIPGraphic::set_image},
    {"set_mask", &CZorvMIPGraphic::set_mask},
    QV_GRAPHIC_SHARED("set_pixel_shader", qv_ZorvPart_SetPixelShader),
    {"set_image_async", &CZorvMIPGraphic::set_image},
    {"set_mask_async", &CZorvMIPGraphic::set_mask},
    {"set_uv", &CZorvMIPGraphic::set_uv},
    {"get_uv", &CZorvMIPGraphic::get_uv},
    {"is_uv_changing", &CZorvMIPGraphic::is_uv_changing},
    QV_GRAPHIC_SHARED("set_blend_mode", qv_ZorvPart_SetBlendMode),
    QV_GRAPHIC_SHARED("get_blend_mode", qv_ZorvPart_GetBlendMode),
    {"set_flip_x", &CZorvMIPGraphic::set_flip_x},
    {"set_flip_y", &CZorvMIPGraphic::set_flip_y},
    {"set_as_folly", &CZorvMIPGraphic::set_as_folly},
    QV_GRAPHIC_SHARED("set_tint", qv_ZorvPart_SetTint),
    QV_GRAPHIC_SHARED("set_brightness", qv_ZorvPart_SetBrightness),
    QV_GRAPHIC_SHARED("set_normalised_origin", qv_ZorvPart_SetNormalisedOrigin),
    QV_GRAPHIC_SHARED("set_part_origin", qv_ZorvPart_SetPartOrigin),
    QV_GRAPHIC_SHARED("get_part_origin", qv_ZorvPart_GetPartOrigin),
    QV_GRAPHIC_SHARED("set_skew", qv_ZorvPart_SetSkew),
    QV_GRAPHIC_SHARED("get_skew", qv_ZorvPart_GetSkew),
    QV_GRAPHIC_SHARED("set_skew_x", qv_ZorvPart_SetSkewX),
    QV_GRAPHIC_SHARED("get_skew_x", qv_ZorvPart_GetSkewX),
    QV_GRAPHIC_SHARED("set_skew_y", qv_ZorvPart_SetSkewY),
    QV_GRAPHIC_SHARED("get_skew_y", qv_ZorvPart_GetSkewY),
    QV_GRAPHIC_SHARED("is_skewing", qv_ZorvPart_IsSkewing),
    QV_GRAPHIC_SHARED("dump", qv_ZorvPart_Dump),
    QV_GRAPHIC_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_GRAPHIC_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_GRAPHIC_SHARED("set_registration", qv_ZorvPart_SetRegistration),
    QV_GRAPHIC_SHARED("set_origination", qv_ZorvPart_SetOrigination),
    QV_GRAPHIC_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_GRAPHIC_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_GRAPHIC_SHARED("lock_size", qv_ZorvPart_LockSize),
    {"unload", &CZorvMIPGraphic::unload},
    {"unload_image", &CZorvMIPGraphic::unload_image},
    {"unload_mask", &CZorvMIPGraphic::unload_mask},
    {nullptr, nullptr},
};

#undef QV_GRAPHIC_SHARED

namespace qv_graphic_args {
namespace {

// Pi / 180: 90 degrees become about 1.5708 radians. The rotation fields stay in degrees and are
// converted only when the quad is built.
constexpr float kQvDegreesToRadians = 0.017453292f;
constexpr const char* kQvImageLoadEvent = "image_load";

// Leaves exactly the call's results on the stack.
int Done(IStack& stack, int results = 0) {
    // Surplus values go from the front, so results pushed last survive: three arguments plus one
    // result make size 4, and with results = 1 the first three are dropped. With the default of 0
    // the stack is emptied.
    const int extra = stack.size() - results;
    if (extra > 0) stack.popFront(extra);
    return results;
}

// The result is 0 whenever the stack call leaves value unwritten.
float Scalar(IStack& stack) {
    float value = 0.0f;
    stack.get_qvScalar(value);
    return value;
}

bool Bool(IStack& stack) {
    bool value = false;
    stack.get_qvBool(value);
    return value;
}

// Four scalars, then the optional duration and transition.
void ReadRect(IStack& stack, float out[4], std::uint32_t* durationMs, std::uint32_t* transition) {
    // The order of the reads is the order of the script's arguments; the duration and transition
    // come after all four scalars.
    for (int i = 0; i < 4; ++i) out[i] = Scalar(stack);
    ReadTransitionArgs(stack, durationMs, transition);
}

// The arguments must go before the pushes, or they would be counted among the results. Returns 4
// to match the four values pushed.
int PushRect(IStack& stack, const float values[4]) {
    Done(stack);
    for (int i = 0; i < 4; ++i) stack.push_qvScalar(values[i]);
    return 4;
}

// The conversion to CZorvMenuItemPart* is done here, where the full type is known. That base comes
// second in the class, so its address can differ from the object's and a plain reinterpretation of
// the pointer would not do.
CZorvMenuItemPart* ReadGraphic(QV::CLuaStack& stack) { return CZorvMIPGraphic::Read(stack); }

}  // namespace
}  // namespace qv_graphic_args

// ---- Life ---------------------------------------------------------------------------------------------

CZorvMIPGraphic::CZorvMIPGraphic() { SetFlags(kPartFlag_PauseHidden); }

// Gives back the one reference that each slot may hold.
CZorvMIPGraphic::~CZorvMIPGraphic() {
    ReleaseSlot(m_image);
    ReleaseSlot(m_effectImage);
}

void CZorvMIPGraphic::ReleaseSlot(CZorvImageEntry*& slot) { qv_ZorvImageSlot_Release(slot); }

const CZorvMethodIdMap& CZorvMIPGraphic::GetMethodIdMap() {
    // A function-local static is built once, on the first call, even if several threads arrive
    // together.
    static const CZorvMethodIdMap map = [] {
        CZorvMethodIdMap built{};
        qv_Zorv_BuildMethodIdMapFromRows(built, kLuaMethods);
        return built;
    }();
    return map;
}

void CZorvMIPGraphic::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &qv_graphic_args::ReadGraphic);
    // The result is dropped on purpose: the call builds the map now instead of during the first
    // InvokeMethod.
    GetMethodIdMap();
}

// ---- Part operations ------------------------------------------------------------------------------------

void CZorvMIPGraphic::InvokeMethod(std::uint32_t methodId, IStack& stack) {
    // The range check must come before the lookup, as the id is used directly as an index. An id
    // out of range does nothing and leaves the stack as it was.
    if (methodId >= kQvMethodIdCount) return;
    const std::int32_t row = GetMethodIdMap()[methodId];
    // A negative row means that this class has no method for the id.
    if (row < 0) return;
    (this->*kLuaMethods[row].method)(stack);
}

void CZorvMIPGraphic::DispatchEvents(IContentEventHandler* handler) {
    CZorvMenuItemPart::DispatchEvents(handler);
    // Once the load has been announced, or while there is no image, only the base class's events
    // are sent.
    if (m_loaded || !m_image) return;
    // Marked in each walk that is still waiting, so the wait counts as use even if the part is not
    // being drawn.
    qv_ZorvImage_MarkUsed(m_image);
    if (!qv_ZorvImage_IsReady(m_image)) return;
    // Set before the handler runs. A handler may call SetImageByName, which clears m_loaded for
    // the new image; setting it afterwards would overwrite that and the new image's event would be
    // lost.
    m_loaded = true;
    // SetImageByName clears the size-set mark, so a mark found here means a size was set after the
    // image was, and that size is kept.
    if (!IsSizeSet()) {
        SetSize(static_cast<float>(m_image->width.load(std::memory_order_acquire)),
                static_cast<float>(m_image->height.load(std::memory_order_acquire)), 0, kNone);
    }
    // Sent after the sizing, so a handler that asks for the size gets the final one.
    if (handler) handler->OnContentEvent(this, qv_graphic_args::kQvImageLoadEvent, "");
}

void CZorvMIPGraphic::ReleaseImages() {
    qv_ZorvImageSlot_RequestRelease(m_effectImage);
    qv_ZorvImageSlot_RequestRelease(m_image);
}

void CZorvMIPGraphic::RestoreImages() {
    qv_ZorvImageSlot_Restore(m_effectImage);
    qv_ZorvImageSlot_Restore(m_image);
}

void CZorvMIPGraphic::GetDescription(PartDescription& out) {
    out.kind = "Part Graphic";
    out.detail = m_image ? m_image->name : "";
}

void CZorvMIPGraphic::PushToLua(IStack& stack) { PushOrNil(stack, this); }

// ---- Operations ---------------------------------------------------------------------------------------

void CZorvMIPGraphic::SetImageByName(const char* name) {
    // The old reference is kept aside until the new one is held; see the release at the end.
    CZorvImageEntry* previous = m_image;
    // Emptied first, so a null name, an empty name and a pattern all end with no image without
    // further code.
    m_image = nullptr;
    if (name && *name) {
        // Arms DispatchEvents again: the next event walk that finds this image ready announces it,
        // even if it is ready right now.
        m_loaded = false;
        // Lets the new image size the part, although a size may have been set for the previous
        // one.
        SetSizeSet(false);
        if (std::strchr(name, '*')) {
            // A pattern can match several images, so none of them becomes the part's own and
            // m_image stays null.
            CZorvGFXInterface::AcquireImages(name);
        } else if ((m_image = CZorvGFXInterface::AcquireImage(name)) != nullptr) {
            qv_ZorvImage_MarkUsed(m_image);
            if (qv_ZorvImage_IsReady(m_image)) {
                // Sizing at once lets the caller read the right size straight after this call,
                // without waiting for an event walk.
                SetSize(static_cast<float>(m_image->width.load(std::memory_order_acquire)),
                        static_cast<float>(m_image->height.load(std::memory_order_acquire)), 0, kNone);
            }
        }
    }
    // After the new reference: the entry shown already never drops to no holder.
    ReleaseSlot(previous);
}

void CZorvMIPGraphic::SetImageObject(qvImage* image) {
    if (!image) return;
    CZorvImageEntry* previous = m_image;
    // As in SetImageByName, the new reference is taken before the old one is released, which
    // matters when both are the same entry. m_loaded and the size-set mark are left as they are.
    m_image = CZorvGFXInterface::AcquireImageFor(image);
    ReleaseSlot(previous);
}

void CZorvMIPGraphic::SetUV(float uA, float vA, float uB, float vB, std::uint32_t transition, std::uint32_t durationMs) {
    const float target[4] = {uA, vA, uB, vB};
    // The transition comes before the duration here, while scripts pass the duration first. Both
    // are std::uint32_t, so the compiler will not notice a swap.
    TransitionTo4(m_uv, target, transition, durationMs);
}

void CZorvMIPGraphic::SetCrop(float left, float top, float right, float bottom, std::uint32_t transition,
                              std::uint32_t durationMs) {
    const float target[4] = {left, top, right, bottom};
    // Stored as given: values outside 0 to 1 are accepted here and limited when the quad is built.
    TransitionTo4(m_crop, target, transition, durationMs);
}

void CZorvMIPGraphic::SetRotationX(float degrees, std::uint32_t transition, std::uint32_t durationMs) {
    TransitionTo(&m_rotationX, degrees, transition, durationMs);
}

void CZorvMIPGraphic::SetRotationY(float degrees, std::uint32_t transition, std::uint32_t durationMs) {
    TransitionTo(&m_rotationY, degrees, transition, durationMs);
}

void CZorvMIPGraphic::SetDrawFlags(bool on, std::uint8_t mask) {
    // The operands are promoted to int, hence the cast back. With flags 3 (both flips), clearing
    // kFlipX gives 3 & ~1 = 2, so only kFlipY stays set.
    m_drawFlags = static_cast<std::uint8_t>(on ? (m_drawFlags | mask) : (m_drawFlags & ~mask));
}

// ---- The quad of an image over a box --------------------------------------------------------------------

bool qv_ZorvBuildImageQuad(float width, float height, float originX, float originY, const float crop[4], const float uv[4],
                           bool flipX, bool flipY, float rotationX, float rotationY, qvV2 points[4], qvV2 uvs[4]) {
    // The crop in box units, limited to the box.
    const float w = width;
    const float h = height;
    // Left and top are limited from below, right and bottom from above. A 200 x 100 box with crop
    // {0.25, 0, 0.75, 1} gives left 50, right 150, top 0, bottom 100; a left crop of -0.5 would
    // give 0.
    const float top = crop[1] * h > 0.0f ? crop[1] * h : 0.0f;
    const float bottom = crop[3] * h < h ? crop[3] * h : h;
    const float left = crop[0] * w > 0.0f ? crop[0] * w : 0.0f;
    const float right = crop[2] * w < w ? crop[2] * w : w;
    // Fractions are taken again from the limited edges, not from the crop, so the texture is cut
    // where the quad is cut: a right crop of 1.5 gives 1, not 1.5. A box side of 0 would divide by
    // zero, so it takes the full range 0 to 1 instead.
    const float fTop = h != 0.0f ? top / h : 0.0f;
    const float fBottom = h != 0.0f ? bottom / h : 1.0f;
    const float fLeft = w != 0.0f ? left / w : 0.0f;
    const float fRight = w != 0.0f ? right / w : 1.0f;

    // The crop selects a part of the UV rectangle, not of the whole image. With u running from 0.5
    // to 1 and fractions 0.25 and 0.75, uLeft is 0.625 and uRight 0.875.
    float uLeft = uv[0] + (uv[2] - uv[0]) * fLeft;
    float uRight = uv[0] + (uv[2] - uv[0]) * fRight;
    float vTop = uv[1] + (uv[3] - uv[1]) * fTop;
    float vBottom = uv[1] + (uv[3] - uv[1]) * fBottom;
    // A flip swaps texture coordinates and leaves the corners alone, so the visible part is
    // mirrored in place and a crop stays on the same side of the box. It comes after the crop for
    // that reason.
    if (flipX) std::swap(uLeft, uRight);
    if (flipY) std::swap(vTop, vBottom);

    // Row by row, not round the edge. The UVs below must keep the same order, as point i is drawn
    // with coordinate i.
    points[0] = {left, top};
    points[1] = {right, top};
    points[2] = {left, bottom};
    points[3] = {right, bottom};
    uvs[0] = {uLeft, vTop};
    uvs[1] = {uRight, vTop};
    uvs[2] = {uLeft, vBottom};
    uvs[3] = {uRight, vBottom};

    // Without a turn the flat corners are returned as they are, and even an empty box gives true;
    // with one, an empty box gives false.
    if (rotationX != 0.0f || rotationY != 0.0f) {
        // The turn about x, then about y, seen from a viewer at distance D. An empty box has no viewer, and
        // a pivot far outside the box puts corners behind the viewer (q <= 0, a flipped quad): no quad.
        const float distance = std::fmax(right - left, bottom - top);
        // Written as a negated comparison so that a NaN distance is refused too.
        if (!(distance > 0.0f)) return false;
        // The origin is measured from the cropped corner, not from the box's: with left 50 and
        // originX 30 the pivot lies at x = 80.
        const float px = left + originX;
        const float py = top + originY;
        const float rx = rotationX * qv_graphic_args::kQvDegreesToRadians;
        const float ry = rotationY * qv_graphic_args::kQvDegreesToRadians;
        const float sinX = std::sin(rx);
        const float cosX = std::cos(rx);
        const float sinY = std::sin(ry);
        const float cosY = std::cos(ry);
        // Results are collected apart, so a corner that fails leaves points unturned instead of
        // partly turned.
        qvV2 turned[4];
        for (int i = 0; i < 4; ++i) {
            const float x = points[i].x - px;
            const float y = points[i].y - py;
            const float xr = x * cosY + y * sinX * sinY;
            const float yr = y * cosX;
            const float z = -xr * sinY + yr * sinX * cosY;
            // Dividing by q scales a corner's offset from the pivot. With distance 100 and z = 20,
            // q is 0.8 and an offset of 40 becomes 50; a negative z gives q above 1 and draws the
            // corner inwards.
            const float q = 1.0f - z / distance;
            // One failing corner drops the whole quad, and the negated form refuses NaN as well.
            // points and uvs have been written by now, so a caller must go by the return value,
            // not by their contents.
            if (!(q >= CZorvMIPGraphic::kMinPerspectiveDivisor)) return false;
            turned[i] = {xr / q + px, yr / q + py};
        }
        for (int i = 0; i < 4; ++i) points[i] = turned[i];
    }

    return true;
}

// ---- Drawing ------------------------------------------------------------------------------------------

bool CZorvMIPGraphic::BuildGraphicQuad(const CZorvDrawState& state, CZorvGraphicQuad& out) {
    // Comes before the marking below, so a folly does not count its images as used by drawing.
    if (m_drawFlags & kFolly) return false;
    // Cleared because the caller may pass a quad that was filled before; with no image set, null
    // is what reaches the 2D drawing and gives the plain rectangle.
    out.image = nullptr;
    out.effectImage = nullptr;
    if (m_image) {
        // Marked before the readiness test, so an image still loading counts as used in frames
        // where nothing is drawn.
        qv_ZorvImage_MarkUsed(m_image);
        // Loaded once into a local, so the test below and the pointer handed out agree even if the
        // entry changes in between.
        qvImage* image = m_image->image.load(std::memory_order_acquire);
        // A failed load that still holds an image draws it as it stands; the 2D drawing decides what an
        // image that is not ready shows.
        const bool failedWithImage = m_image->loadStatus.load(std::memory_order_acquire) < 0 && image;
        if (!qv_ZorvImage_IsReady(m_image) && !failedWithImage) return false;
        out.image = image;
    }
    if (m_effectImage) {
        qv_ZorvImage_MarkUsed(m_effectImage);
        // Stricter than for the main image: an effect image that is not ready stops the drawing,
        // with no exception for a failed load.
        if (!qv_ZorvImage_IsReady(m_effectImage)) return false;
        out.effectImage = m_effectImage->image.load(std::memory_order_acquire);
    }

    if (!qv_ZorvBuildImageQuad(GetWidth(), GetHeight(), GetOriginX(), GetOriginY(), m_crop, m_uv, (m_drawFlags & kFlipX) != 0,
                               (m_drawFlags & kFlipY) != 0, m_rotationX, m_rotationY, out.points, out.uvs))
        return false;
    // Applied after the perspective turn, which works with part-space sizes and the part's own
    // origin. Only the points change; the UVs do not depend on where the part lies.
    state.TransformPoints(out.points, 4);
    out.colour = state.colour;
    // A draw state without a blend mode is drawn with the normal one; any other mode is passed on
    // unchanged.
    out.blend = static_cast<std::uint32_t>(state.blendMode == kQvZorvBlendNone ? kQvZorvBlendNormal : state.blendMode);
    out.target = state.offscreenTarget;
    return true;
}

void CZorvMIPGraphic::Draw(const CZorvDrawState& state) {
    CZorvGraphicQuad quad;
    if (!BuildGraphicQuad(state, quad)) return;
    // Inside a mask pass the quad goes into the pass's offscreen target; otherwise into the list's target.
    qv_2D_DrawQuad(quad.points, quad.uvs, quad.uvs, quad.colour, quad.blend, quad.image, quad.effectImage, quad.target);
}

// ---- Script methods -------------------------------------------------------------------------------------

int CZorvMIPGraphic::set_image(IStack& stack) {
    bool done = false;
    if (stack.size() >= 1 && stack.isString(1)) {
        // The string owns its characters, so the name outlives the emptying of the stack on the
        // next line.
        std::string name;
        stack.get_textAsString(name);
        qv_graphic_args::Done(stack);
        SetImageByName(name.c_str());
        // True says that the argument was a string or an image, not that an image was found or is
        // ready.
        done = true;
    } else if (stack.size() >= 1 && stack.isClass(kQvLuaClassImage, 1)) {
        qvImage* image = nullptr;
        stack.get_qvImage(image);
        qv_graphic_args::Done(stack);
        SetImageObject(image);
        done = true;
    }
    // Does nothing after the branches above, which have emptied the stack; it clears arguments of
    // any other type, so that the bool is the only value left.
    qv_graphic_args::Done(stack);
    stack.push_qvBool(done);
    return 1;
}

int CZorvMIPGraphic::set_mask(IStack& stack) {
    // An argument that is not a string leaves the mask as it was. Unlike set_image, this returns
    // nothing to the script.
    if (stack.size() >= 1 && stack.isString(1)) {
        std::string name;
        stack.get_textAsString(name);
        qv_graphic_args::Done(stack);
        SetMask(name.c_str());
    }
    return qv_graphic_args::Done(stack);
}

int CZorvMIPGraphic::unload_image(IStack& stack) {
    UnloadImage();
    return qv_graphic_args::Done(stack);
}

int CZorvMIPGraphic::unload_mask(IStack& stack) {
    ReleaseMask();
    return qv_graphic_args::Done(stack);
}

int CZorvMIPGraphic::unload(IStack& stack) {
    UnloadImage();
    ReleaseMask();
    return qv_graphic_args::Done(stack);
}

int CZorvMIPGraphic::set_uv(IStack& stack) {
    float rect[4];
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    qv_graphic_args::ReadRect(stack, rect, &durationMs, &transition);
    // ReadRect fills the duration first, as scripts pass it; SetUV takes the transition first.
    SetUV(rect[0], rect[1], rect[2], rect[3], transition, durationMs);
    return qv_graphic_args::Done(stack);
}

int CZorvMIPGraphic::get_uv(IStack& stack) { return qv_graphic_args::PushRect(stack, m_uv); }

int CZorvMIPGraphic::is_uv_changing(IStack& stack) {
    qv_graphic_args::Done(stack);
    // m_uv is an array member, so sizeof covers all four floats and a transition on any of them
    // counts.
    stack.push_qvBool(IsAnimatingRange(m_uv, sizeof m_uv));
    return 1;
}

int CZorvMIPGraphic::set_crop(IStack& stack) {
    float rect[4];
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    qv_graphic_args::ReadRect(stack, rect, &durationMs, &transition);
    SetCrop(rect[0], rect[1], rect[2], rect[3], transition, durationMs);
    return qv_graphic_args::Done(stack);
}

int CZorvMIPGraphic::get_crop(IStack& stack) { return qv_graphic_args::PushRect(stack, m_crop); }

// Tells whether the crop is in transition, not whether a crop is in force: a part at rest with
// half its box cropped away reports false.
int CZorvMIPGraphic::is_cropping(IStack& stack) {
    qv_graphic_args::Done(stack);
    stack.push_qvBool(IsAnimatingRange(m_crop, sizeof m_crop));
    return 1;
}

int CZorvMIPGraphic::set_rotation_x(IStack& stack) {
    const float degrees = qv_graphic_args::Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    // Read after the angle, since the optional duration and transition follow it on the stack.
    ReadTransitionArgs(stack, &durationMs, &transition);
    SetRotationX(degrees, transition, durationMs);
    return qv_graphic_args::Done(stack);
}

int CZorvMIPGraphic::set_rotation_y(IStack& stack) {
    const float degrees = qv_graphic_args::Scalar(stack);
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    SetRotationY(degrees, transition, durationMs);
    return qv_graphic_args::Done(stack);
}

int CZorvMIPGraphic::set_flip_x(IStack& stack) {
    // Sets the flip to the given state and does not toggle it, so repeating the call changes
    // nothing. The flag takes effect the next time the quad is built.
    SetDrawFlags(qv_graphic_args::Bool(stack), kFlipX);
    return qv_graphic_args::Done(stack);
}

int CZorvMIPGraphic::set_flip_y(IStack& stack) {
    SetDrawFlags(qv_graphic_args::Bool(stack), kFlipY);
    return qv_graphic_args::Done(stack);
}

int CZorvMIPGraphic::set_as_folly(IStack& stack) {
    // Only the flag changes: the image, crop and UVs are kept, and passing false brings the part's
    // own quad back.
    SetDrawFlags(qv_graphic_args::Bool(stack), kFolly);
    return qv_graphic_args::Done(stack);
}
