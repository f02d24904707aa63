/*
 * Draws a box as a grid of four by four points, so that an image's corners keep their size while
 * its edges and centre stretch, and serves the script methods for it. Tile sizes and the image's
 * pixel size become texture splits; BuildFrameGrid renews these at draw time and combines them
 * with the UV window and the draw state, and Draw passes the finished grid on. Scripts reach the
 * methods by name and InvokeMethod by id, both through the same table. The two image slots are
 * filled by name and given back by the destructor.
 */
#include "engine/ui/parts/qv_ZorvMIPFrame.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvPartImages.h"
#include "engine/ui/services/qv_ZorvScreenLayout.h"
#include "engine/system/diag/qv_Assert.h"

// Wraps a free function shared between parts as a method of this class, so the table can mix it
// with the frame's own methods.
#define QV_FRAME_SHARED(name, method) {name, &CZorvMIPFrame::CallShared<method>}

// Name to method rows for Lua and, by row index, for InvokeMethod. The set_image and
// set_effect_image rows are second names for the fill methods. The null row at the end marks the
// end of the table and has to stay last.
const QV::LuaClassMethod<CZorvMIPFrame> CZorvMIPFrame::kLuaMethods[] = {
    QV_FRAME_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_FRAME_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_FRAME_SHARED("set_origin", qv_ZorvPart_SetOrigin),
    QV_FRAME_SHARED("set_origin_x", qv_ZorvPart_SetOriginX),
    QV_FRAME_SHARED("set_origin_y", qv_ZorvPart_SetOriginY),
    QV_FRAME_SHARED("get_origin", qv_ZorvPart_GetOrigin),
    QV_FRAME_SHARED("set_normalised_origin", qv_ZorvPart_SetNormalisedOrigin),
    QV_FRAME_SHARED("set_part_origin", qv_ZorvPart_SetPartOrigin),
    QV_FRAME_SHARED("get_part_origin", qv_ZorvPart_GetPartOrigin),
    QV_FRAME_SHARED("set_position", qv_ZorvPart_SetPosition),
    QV_FRAME_SHARED("set_position_x", qv_ZorvPart_SetPositionX),
    QV_FRAME_SHARED("set_position_y", qv_ZorvPart_SetPositionY),
    QV_FRAME_SHARED("move", qv_ZorvPart_Move),
    QV_FRAME_SHARED("move_x", qv_ZorvPart_MoveX),
    QV_FRAME_SHARED("move_y", qv_ZorvPart_MoveY),
    QV_FRAME_SHARED("get_position", qv_ZorvPart_GetPosition),
    QV_FRAME_SHARED("set_velocity", qv_ZorvPart_SetVelocity),
    QV_FRAME_SHARED("get_velocity", qv_ZorvPart_GetVelocity),
    QV_FRAME_SHARED("is_moving", qv_ZorvPart_IsMoving),
    QV_FRAME_SHARED("set_size", qv_ZorvPart_SetSize),
    QV_FRAME_SHARED("set_width", qv_ZorvPart_SetWidth),
    QV_FRAME_SHARED("set_height", qv_ZorvPart_SetHeight),
    QV_FRAME_SHARED("get_size", qv_ZorvPart_GetSize),
    QV_FRAME_SHARED("is_sizing", qv_ZorvPart_IsSizing),
    {"get_image_size", &CZorvMIPFrame::get_image_size},
    QV_FRAME_SHARED("set_colour", qv_ZorvPart_SetColour),
    QV_FRAME_SHARED("set_red", qv_ZorvPart_SetRed),
    QV_FRAME_SHARED("set_green", qv_ZorvPart_SetGreen),
    QV_FRAME_SHARED("set_blue", qv_ZorvPart_SetBlue),
    QV_FRAME_SHARED("get_colour", qv_ZorvPart_GetColour),
    QV_FRAME_SHARED("get_red", qv_ZorvPart_GetRed),
    QV_FRAME_SHARED("get_green", qv_ZorvPart_GetGreen),
    QV_FRAME_SHARED("get_blue", qv_ZorvPart_GetBlue),
    QV_FRAME_SHARED("is_colour_changing", qv_ZorvPart_IsColourChanging),
    QV_FRAME_SHARED("set_alpha", qv_ZorvPart_SetAlpha),
    QV_FRAME_SHARED("get_alpha", qv_ZorvPart_GetAlpha),
    QV_FRAME_SHARED("is_alpha_changing", qv_ZorvPart_IsAlphaChanging),
    QV_FRAME_SHARED("set_rotation", qv_ZorvPart_SetRotation),
    QV_FRAME_SHARED("rotate", qv_ZorvPart_Rotate),
    QV_FRAME_SHARED("is_rotating", qv_ZorvPart_IsRotating),
    QV_FRAME_SHARED("get_rotation", qv_ZorvPart_GetRotation),
    QV_FRAME_SHARED("set_skew", qv_ZorvPart_SetSkew),
    QV_FRAME_SHARED("get_skew", qv_ZorvPart_GetSkew),
    QV_FRAME_SHARED("set_skew_x", qv_ZorvPart_SetSkewX),
    QV_FRAME_SHARED("get_skew_x", qv_ZorvPart_GetSkewX),
    QV_FRAME_SHARED("set_skew_y", qv_ZorvPart_SetSkewY),
    QV_FRAME_SHARED("get_skew_y", qv_ZorvPart_GetSkewY),
    QV_FRAME_SHARED("is_skewing", qv_ZorvPart_IsSkewing),
    QV_FRAME_SHARED("set_visible", qv_ZorvPart_SetVisible),
    QV_FRAME_SHARED("is_visible", qv_ZorvPart_IsVisible),
    QV_FRAME_SHARED("hide", qv_ZorvPart_Hide),
    QV_FRAME_SHARED("show", qv_ZorvPart_Show),
    QV_FRAME_SHARED("set_scale", qv_ZorvPart_SetScale),
    QV_FRAME_SHARED("set_scale_x", qv_ZorvPart_SetScaleX),
    QV_FRAME_SHARED("set_scale_y", qv_ZorvPart_SetScaleY),
    QV_FRAME_SHARED("get_scale", qv_ZorvPart_GetScale),
    QV_FRAME_SHARED("set_debug", qv_ZorvPart_SetDebug),
    QV_FRAME_SHARED("set_pixel_shader", qv_ZorvPart_SetPixelShader),
    {"set_fill", &CZorvMIPFrame::set_fill},
    {"set_image", &CZorvMIPFrame::set_fill},
    {"set_effect_fill", &CZorvMIPFrame::set_effect_fill},
    {"set_effect_image", &CZorvMIPFrame::set_effect_fill},
    {"set_tile_size", &CZorvMIPFrame::set_tile_size},
    {"get_tile_size", &CZorvMIPFrame::get_tile_size},
    QV_FRAME_SHARED("set_blend_mode", qv_ZorvPart_SetBlendMode),
    QV_FRAME_SHARED("get_blend_mode", qv_ZorvPart_GetBlendMode),
    {"set_kill_glow", &CZorvMIPFrame::set_kill_glow},
    {"get_kill_glow", &CZorvMIPFrame::get_kill_glow},
    {"set_uv", &CZorvMIPFrame::set_uv},
    QV_FRAME_SHARED("set_tint", qv_ZorvPart_SetTint),
    QV_FRAME_SHARED("set_brightness", qv_ZorvPart_SetBrightness),
    QV_FRAME_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_FRAME_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_FRAME_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_FRAME_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_FRAME_SHARED("lock_size", qv_ZorvPart_LockSize),
    {nullptr, nullptr},
};

#undef QV_FRAME_SHARED

namespace qv_frame_args {
namespace {

// The size of the buffers the tile values are read into, and the length of the longest form
// SetTileSize accepts.
constexpr int kQvMaxTileValues = 4;

// Removes whatever lies below the results: with 5 values on the stack and 2 results, the front 3
// go. Getters call it with no results before they push, so that the stack then holds their results
// alone, and return the count themselves.
int Done(IStack& stack, int results = 0) {
    const int extra = stack.size() - results;
    if (extra > 0) stack.popFront(extra);
    return results;
}

// The name at argument 1 (a number counts as its text); false (the argument removed) for nil. Other
// values are read as the stack reads text.
bool ReadName(IStack& stack, std::string& name) {
    // On both false paths the caller's string is left untouched, so callers must test the answer
    // before using the name.
    if (stack.size() < 1) return false;
    if (stack.isNil(1)) {
        stack.popFront(1);
        return false;
    }
    stack.get_textAsString(name);
    return true;
}

float AxisLength(float a, float b) { return std::sqrt(a * a + b * b); }

// Gives the typed read the plain function signature, with the base part as its result, that the
// class registration takes.
CZorvMenuItemPart* ReadFrame(QV::CLuaStack& stack) { return CZorvMIPFrame::Read(stack); }

}  // namespace
}  // namespace qv_frame_args

// Like the graphic, a hidden frame does not update its sub-parts.
CZorvMIPFrame::CZorvMIPFrame() { SetFlags(kPartFlag_PauseHidden); }

// Gives both images back at once, while ReleaseImages merely requests it and leaves the slots to
// RestoreImages.
CZorvMIPFrame::~CZorvMIPFrame() {
    qv_ZorvImageSlot_Release(m_fill);
    qv_ZorvImageSlot_Release(m_effectFill);
}

// Built from the rows on the first call and shared by all frames; the initialisation of a local
// static runs once even if threads meet here.
const CZorvMethodIdMap& CZorvMIPFrame::GetMethodIdMap() {
    static const CZorvMethodIdMap map = [] {
        CZorvMethodIdMap built{};
        qv_Zorv_BuildMethodIdMapFromRows(built, kLuaMethods);
        return built;
    }();
    return map;
}

void CZorvMIPFrame::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &qv_frame_args::ReadFrame);
    // Called for its effect: the map is built now and not during the first instruction that needs
    // it.
    GetMethodIdMap();
}

// Runs the method with the given id on the given stack, which may be a data player's. An id out of
// range or without a row is ignored. The method's result count is dropped, and nothing is caught
// here, so a script error raised as an exception passes on to the caller.
void CZorvMIPFrame::InvokeMethod(std::uint32_t methodId, IStack& stack) {
    if (methodId >= kQvMethodIdCount) return;
    const std::int32_t row = GetMethodIdMap()[methodId];
    if (row < 0) return;
    (this->*kLuaMethods[row].method)(stack);
}

void CZorvMIPFrame::ReleaseImages() {
    qv_ZorvImageSlot_RequestRelease(m_effectFill);
    qv_ZorvImageSlot_RequestRelease(m_fill);
}

void CZorvMIPFrame::RestoreImages() {
    qv_ZorvImageSlot_Restore(m_effectFill);
    qv_ZorvImageSlot_Restore(m_fill);
}

void CZorvMIPFrame::GetDescription(PartDescription& out) {
    out.kind = "Part Frame";
    out.detail = m_fill ? m_fill->name : "";
}

void CZorvMIPFrame::PushToLua(IStack& stack) { PushOrNil(stack, this); }

bool CZorvMIPFrame::SetFill(const char* name) { return qv_ZorvImageSlot_AcquireName(m_fill, name); }

bool CZorvMIPFrame::SetEffectFill(const char* name) { return qv_ZorvImageSlot_AcquireName(m_effectFill, name); }

// Takes 1 value (the same border on both axes), 2 (left, top) or 4 (left, top, centre width,
// centre height). Any other count, 0 included, leaves the borders and splits as they are, so
// values may be null for 0.
void CZorvMIPFrame::SetTileSize(const float* values, int count) {
    QV_ASSERT_MSG(count <= 0 || values, "the tile sizes are given with their count");
    switch (count) {
    case 1:
        m_leftBorder = m_topBorder = values[0];
        m_centreFromImage = true;
        break;
    case 2:
        m_leftBorder = values[0];
        m_topBorder = values[1];
        m_centreFromImage = true;
        break;
    case 4:
        m_leftBorder = values[0];
        m_topBorder = values[1];
        m_centreWidth = values[2];
        m_centreHeight = values[3];
        // With a given centre the right and bottom borders are what remains and may differ from
        // the left and top: in an image 100 wide, left 10 and centre 60 leave 30 on the right.
        m_centreFromImage = false;
        break;
    default:
        return;
    }
    RecomputeSplits();
}

// Turns the borders into fractions of the image, as the splits between the three columns and the
// three rows. It runs when the tile sizes change and again at each draw with a ready image.
void CZorvMIPFrame::RecomputeSplits() {
    // The starting values come first because the paths below may leave early. With 0, 0, 1, 1 the
    // outer cells cover no texture and the centre cell shows the whole image.
    const float defaults[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    std::copy(defaults, defaults + 4, m_columnSplits);
    std::copy(defaults, defaults + 4, m_rowSplits);
    const bool ready = qv_ZorvImage_IsReady(m_fill);
    const float width = ready ? static_cast<float>(m_fill->width.load(std::memory_order_acquire)) : 0.0f;
    const float height = ready ? static_cast<float>(m_fill->height.load(std::memory_order_acquire)) : 0.0f;
    // Borders alone leave the centre to the image, whose size is known only once its load has finished on
    // the loader's thread: taken here rather than when the borders were set, or a frame would be cut one way
    // when its image was still loading and another when it had already loaded.
    if (m_centreFromImage) {
        // Takes the right border to equal the left: width 64 and border 16 give a centre of 32.
        // Until the image is ready the centre is 0.
        m_centreWidth = ready ? width - 2.0f * m_leftBorder : 0.0f;
        m_centreHeight = ready ? height - 2.0f * m_topBorder : 0.0f;
    }
    if (!ready) return;
    // An image without pixels has no cut: the splits stay whole (instead of dividing by zero).
    if (width > 0.0f) {
        m_columnSplits[1] = m_leftBorder / width;
        // The same as (left + centre) / width. For width 64, border 16 and centre 32 the splits
        // are 16 / 64 = 0.25 and 1 - 16 / 64 = 0.75.
        m_columnSplits[2] = 1.0f - (width - (m_centreWidth + m_leftBorder)) / width;
    }
    if (height > 0.0f) {
        m_rowSplits[1] = m_topBorder / height;
        m_rowSplits[2] = 1.0f - (height - (m_centreHeight + m_topBorder)) / height;
    }
}

// Fills the grid for one draw. False means that a fill is set but its image is not ready, and out
// is then incomplete and must not be drawn. A frame without a fill still succeeds, with a null
// image and the draw colour.
bool CZorvMIPFrame::BuildFrameGrid(const CZorvDrawState& state, float displayWidth, CZorvFrameGrid& out) {
    const bool ready = qv_ZorvImage_IsReady(m_fill);
    out.image = nullptr;
    out.effectImage = nullptr;
    if (m_fill) {
        // Marked before the test for readiness, so a frame still waiting for its image counts as
        // using it too.
        qv_ZorvImage_MarkUsed(m_fill);
        if (!ready) return false;
        // Repeated here because the image may have finished loading, or been replaced, since the
        // tile sizes were set. It must precede the use of the centre size and splits below.
        RecomputeSplits();
        out.image = m_fill->image.load(std::memory_order_acquire);
    }
    if (m_effectFill) {
        qv_ZorvImage_MarkUsed(m_effectFill);
        // The effect image is not waited for: its pointer is taken as it stands, and the frame is
        // drawn either way.
        out.effectImage = m_effectFill->image.load(std::memory_order_acquire);
    }

    const float boxWidth = GetWidth();
    const float boxHeight = GetHeight();
    // Without an image the box itself stands in as the source, so the corner sizes are measured
    // against the box.
    const float sourceWidth = ready ? static_cast<float>(m_fill->width.load(std::memory_order_acquire)) : boxWidth;
    const float sourceHeight = ready ? static_cast<float>(m_fill->height.load(std::memory_order_acquire)) : boxHeight;
    // Neither corner of a pair takes more than half the source, so in an image 20 wide a border of
    // 16 is cut to 10.
    float left = std::min(m_leftBorder, sourceWidth * 0.5f);
    float right = std::min(sourceWidth - m_centreWidth - m_leftBorder, sourceWidth * 0.5f);
    float top = std::min(m_topBorder, sourceHeight * 0.5f);
    float bottom = std::min(sourceHeight - m_centreHeight - m_topBorder, sourceHeight * 0.5f);

    // Corners keep their image size in pixels when the frame is enlarged and shrink with it when reduced.
    qvM23 drawn = state.offscreenTarget ? state.targetTransform : state.screenTransform;
    // This product serves only to measure the scale; the points themselves are transformed by the
    // draw state further down.
    if (state.layout) qv_Affine2D_PostMul(&drawn, state.layout->GetTransform(CZorvScreenLayout::kScale));
    // The length of the row, not its first element, gives the scale, so that a rotated frame
    // measures the same as an upright one.
    const float xLength = qv_frame_args::AxisLength(drawn.m[0][0], drawn.m[0][1]);
    const float yLength = qv_frame_args::AxisLength(drawn.m[1][0], drawn.m[1][1]);
    // At a scale of 2 a border of 16 becomes 8 in the box's units and is drawn 16 wide again; at
    // 0.5 it stays 16 and is drawn 8 wide. The test also keeps a scale of 0 from being divided by.
    if (xLength > 1.0f) {
        left /= xLength;
        right /= xLength;
    }
    if (yLength > 1.0f) {
        top /= yLength;
        bottom /= yLength;
    }

    // Corners start from the outer edges and the centre takes the rest: a box 200 wide with
    // borders of 16 has columns at 0, 16, 184 and 200.
    const float columns[4] = {0.0f, left, boxWidth - right, boxWidth};
    const float rows[4] = {0.0f, top, boxHeight - bottom, boxHeight};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // Rows follow one another, four points each, so index 5 is the inner corner at (left,
            // top). The points, UVs and colours share this order.
            const int i = row * 4 + column;
            out.points[i] = {columns[column], rows[row]};
            // Maps the split into the UV window, m_uv being left, top, right, bottom: split 0.25
            // in a window from 0.5 to 1.0 gives 0.25 * 0.5 + 0.5 = 0.625.
            out.uvs[i] = {m_columnSplits[column] * (m_uv[2] - m_uv[0]) + m_uv[0],
                          m_rowSplits[row] * (m_uv[3] - m_uv[1]) + m_uv[1]};
        }
    }
    // Must come after all points are set and before the colour loop, which reads the transformed
    // x.
    state.TransformPoints(out.points, 16);

    // The position shader reads each vertex's place across the display from its colour: red is the
    // fraction of the display width at that vertex's x (its whole widths dropped), with the draw alpha.
    const bool positions = GetPixelShader() == kPositionShader && displayWidth > 0.0f;
    for (int i = 0; i < 16; ++i) {
        if (!positions) {
            out.colours[i] = state.colour;
            continue;
        }
        const float across = out.points[i].x / displayWidth;
        // Taking away the floor keeps the fraction in range on both sides of the display: with a
        // width of 1280, x = 1600 gives 1.25 and thus 0.25, and x = -320 gives -0.25 and thus
        // 0.75.
        const float fraction = across - std::floor(across);
        // The conversion drops the decimals: 0.25 * 255 = 63.75 becomes 63.
        const auto red = static_cast<std::uint32_t>(std::clamp(fraction * 255.0f, 0.0f, 255.0f));
        // Alpha stays in the top byte, red goes into bits 16 to 23, and green and blue are 0, so
        // the draw colour's own tint does not reach this shader.
        out.colours[i] = (state.colour & 0xFF000000u) | red << 16;
    }
    // A state without a blend mode is drawn with the normal one; other modes pass through as their
    // number.
    out.blend = static_cast<std::uint32_t>(state.blendMode == kQvZorvBlendNone ? kQvZorvBlendNormal : state.blendMode);
    out.target = state.offscreenTarget;
    return true;
}

void CZorvMIPFrame::Draw(const CZorvDrawState& state) {
    CZorvFrameGrid grid;
    if (!BuildFrameGrid(state, static_cast<float>(qv_Display_GetBackBufferWidth()), grid)) return;
    // Inside a mask pass the grid goes into the pass's offscreen target; otherwise into the list's target.
    qv_2D_DrawGridMesh(grid.points, grid.uvs, grid.colours, grid.blend, grid.image, grid.effectImage, grid.target);
}

// ---- Script methods -------------------------------------------------------------------------------------

int CZorvMIPFrame::set_fill(IStack& stack) {
    std::string name;
    // A missing or nil name ends the call before anything changes: the old image stays, and tile
    // values after a nil are discarded with it.
    if (!qv_frame_args::ReadName(stack, name)) return qv_frame_args::Done(stack);
    SetSizeSet(false);
    SetFill(name.c_str());
    float values[qv_frame_args::kQvMaxTileValues];
    int count = 0;
    while (stack.size() > 0 && count < qv_frame_args::kQvMaxTileValues) stack.get_qvScalar(values[count++]);
    // Values left over mean there were more than four, and then none of them is applied although
    // the new image is kept. A name alone gives count 0, which keeps the current borders.
    if (stack.size() == 0) SetTileSize(values, count);
    return qv_frame_args::Done(stack);
}

int CZorvMIPFrame::set_effect_fill(IStack& stack) {
    std::string name;
    // A nil or missing name leaves the current effect image in place.
    if (qv_frame_args::ReadName(stack, name)) SetEffectFill(name.c_str());
    return qv_frame_args::Done(stack);
}

int CZorvMIPFrame::set_tile_size(IStack& stack) {
    float values[qv_frame_args::kQvMaxTileValues];
    int count = 0;
    while (stack.size() > 0 && count < qv_frame_args::kQvMaxTileValues) stack.get_qvScalar(values[count++]);
    // More than four values is no count the frame knows.
    if (stack.size() == 0) SetTileSize(values, count);
    return qv_frame_args::Done(stack);
}

// Returns left, top, centre width and centre height. For borders given alone the centre is the
// derived one, which is 0 until a ready image has been measured.
int CZorvMIPFrame::get_tile_size(IStack& stack) {
    qv_frame_args::Done(stack);
    stack.push_qvScalar(m_leftBorder).push_qvScalar(m_topBorder).push_qvScalar(m_centreWidth).push_qvScalar(m_centreHeight);
    return 4;
}

// Answers from the stored pair and does not look at the fill image.
int CZorvMIPFrame::get_image_size(IStack& stack) {
    qv_frame_args::Done(stack);
    stack.push_qvScalar(m_imageSize[0]).push_qvScalar(m_imageSize[1]);
    return 2;
}

int CZorvMIPFrame::set_uv(IStack& stack) {
    // Reads left, top, right and bottom, in the order BuildFrameGrid uses them; the new window
    // takes effect at the next draw.
    for (float& value : m_uv) stack.get_qvScalar(value);
    return qv_frame_args::Done(stack);
}

// The argument is read but changes no state, so get_kill_glow answers false whatever was set.
int CZorvMIPFrame::set_kill_glow(IStack& stack) {
    bool ignored = false;
    stack.get_qvBool(ignored);
    return qv_frame_args::Done(stack);
}

int CZorvMIPFrame::get_kill_glow(IStack& stack) {
    qv_frame_args::Done(stack);
    stack.push_qvBool(false);
    return 1;
}
