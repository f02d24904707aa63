/*
 * Holds a wide string, its fonts, alignment, fit and scroll settings, and lays it out in a UI
 * part's box on behalf of Lua scripts. Script calls arrive through a method table, either by name
 * or by numeric id, and mostly just change fields; Draw later turns those fields into layout
 * requests and hands them to the text layout functions. Measuring methods share the font binding
 * and the stored text, and line scrolling is clamped against their counts. Setting a text or a
 * font also refits the box when automatic sizing is on.
 */
#include "engine/ui/parts/qv_ZorvMIPText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_TextLayout.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/services/qv_ZorvFont.h"

// Wraps a handler shared between part classes in the CallShared template, so that it has the
// member signature the table needs.
#define QV_TEXT_SHARED(name, method) {name, &CZorvMIPText::CallShared<method>}
// The script name is the C++ method name turned into a string, so renaming such a method also
// renames it for scripts.
#define QV_TEXT_OWN(name) {#name, &CZorvMIPText::name}

// Binds script names to handlers. The position of a row matters within a run: the method id map
// stores row numbers that InvokeMethod uses to index this table. The row of null pointers marks
// the end and must stay last.
const QV::LuaClassMethod<CZorvMIPText> CZorvMIPText::kLuaMethods[] = {
    QV_TEXT_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_TEXT_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_TEXT_SHARED("set_origin", qv_ZorvPart_SetOrigin),
    QV_TEXT_SHARED("set_origin_x", qv_ZorvPart_SetOriginX),
    QV_TEXT_SHARED("set_origin_y", qv_ZorvPart_SetOriginY),
    QV_TEXT_SHARED("set_normalised_origin", qv_ZorvPart_SetNormalisedOrigin),
    QV_TEXT_SHARED("set_part_origin", qv_ZorvPart_SetPartOrigin),
    QV_TEXT_SHARED("get_part_origin", qv_ZorvPart_GetPartOrigin),
    QV_TEXT_SHARED("set_registration", qv_ZorvPart_SetRegistration),
    QV_TEXT_SHARED("set_origination", qv_ZorvPart_SetOrigination),
    QV_TEXT_SHARED("get_origin", qv_ZorvPart_GetOrigin),
    QV_TEXT_SHARED("set_position", qv_ZorvPart_SetPosition),
    QV_TEXT_SHARED("set_position_x", qv_ZorvPart_SetPositionX),
    QV_TEXT_SHARED("set_position_y", qv_ZorvPart_SetPositionY),
    QV_TEXT_SHARED("move", qv_ZorvPart_Move),
    QV_TEXT_SHARED("move_x", qv_ZorvPart_MoveX),
    QV_TEXT_SHARED("move_y", qv_ZorvPart_MoveY),
    QV_TEXT_SHARED("get_position", qv_ZorvPart_GetPosition),
    QV_TEXT_SHARED("set_velocity", qv_ZorvPart_SetVelocity),
    QV_TEXT_SHARED("get_velocity", qv_ZorvPart_GetVelocity),
    QV_TEXT_SHARED("is_moving", qv_ZorvPart_IsMoving),
    QV_TEXT_SHARED("set_size", qv_ZorvPart_SetSize),
    QV_TEXT_SHARED("set_width", qv_ZorvPart_SetWidth),
    QV_TEXT_SHARED("set_height", qv_ZorvPart_SetHeight),
    QV_TEXT_SHARED("get_size", qv_ZorvPart_GetSize),
    QV_TEXT_SHARED("is_sizing", qv_ZorvPart_IsSizing),
    QV_TEXT_OWN(get_visual_size),
    QV_TEXT_SHARED("set_scale", qv_ZorvPart_SetScale),
    QV_TEXT_SHARED("set_scale_x", qv_ZorvPart_SetScaleX),
    QV_TEXT_SHARED("set_scale_y", qv_ZorvPart_SetScaleY),
    QV_TEXT_SHARED("get_scale", qv_ZorvPart_GetScale),
    QV_TEXT_OWN(set_width_as_string_width),
    QV_TEXT_OWN(set_alpha_fading),
    QV_TEXT_SHARED("set_colour", qv_ZorvPart_SetColour),
    QV_TEXT_SHARED("set_red", qv_ZorvPart_SetRed),
    QV_TEXT_SHARED("set_green", qv_ZorvPart_SetGreen),
    QV_TEXT_SHARED("set_blue", qv_ZorvPart_SetBlue),
    QV_TEXT_SHARED("set_alpha", qv_ZorvPart_SetAlpha),
    QV_TEXT_SHARED("get_colour", qv_ZorvPart_GetColour),
    QV_TEXT_SHARED("get_alpha", qv_ZorvPart_GetAlpha),
    QV_TEXT_SHARED("is_alpha_changing", qv_ZorvPart_IsAlphaChanging),
    QV_TEXT_SHARED("is_colour_changing", qv_ZorvPart_IsColourChanging),
    QV_TEXT_SHARED("set_visible", qv_ZorvPart_SetVisible),
    QV_TEXT_SHARED("is_visible", qv_ZorvPart_IsVisible),
    QV_TEXT_SHARED("hide", qv_ZorvPart_Hide),
    QV_TEXT_SHARED("show", qv_ZorvPart_Show),
    QV_TEXT_SHARED("set_rotation", qv_ZorvPart_SetRotation),
    QV_TEXT_SHARED("rotate", qv_ZorvPart_Rotate),
    QV_TEXT_SHARED("is_rotating", qv_ZorvPart_IsRotating),
    QV_TEXT_SHARED("get_rotation", qv_ZorvPart_GetRotation),
    QV_TEXT_SHARED("set_rot_velocity", qv_ZorvPart_SetRotVelocity),
    QV_TEXT_SHARED("get_rot_velocity", qv_ZorvPart_GetRotVelocity),
    QV_TEXT_SHARED("set_skew", qv_ZorvPart_SetSkew),
    QV_TEXT_SHARED("get_skew", qv_ZorvPart_GetSkew),
    QV_TEXT_SHARED("set_skew_x", qv_ZorvPart_SetSkewX),
    QV_TEXT_SHARED("get_skew_x", qv_ZorvPart_GetSkewX),
    QV_TEXT_SHARED("set_skew_y", qv_ZorvPart_SetSkewY),
    QV_TEXT_SHARED("get_skew_y", qv_ZorvPart_GetSkewY),
    QV_TEXT_SHARED("is_skewing", qv_ZorvPart_IsSkewing),
    QV_TEXT_SHARED("set_debug", qv_ZorvPart_SetDebug),
    QV_TEXT_OWN(set_text),
    QV_TEXT_OWN(get_text),
    {"get_text_displayed", &CZorvMIPText::get_text},
    QV_TEXT_OWN(clear_text),
    QV_TEXT_OWN(set_font),
    QV_TEXT_OWN(get_font),
    QV_TEXT_OWN(set_font_y_offset),
    QV_TEXT_OWN(set_secondary_font),
    QV_TEXT_OWN(set_secondary_font_colour),
    QV_TEXT_OWN(set_secondary_font_y_offset),
    QV_TEXT_OWN(is_text_changing),
    QV_TEXT_OWN(set_text_alignment),
    QV_TEXT_OWN(get_text_alignment),
    QV_TEXT_OWN(set_scale_to_fit_x),
    QV_TEXT_OWN(get_scale_to_fit_x),
    QV_TEXT_OWN(set_scale_to_fit_xy),
    QV_TEXT_OWN(get_scale_to_fit_xy),
    QV_TEXT_SHARED("set_blend_mode", qv_ZorvPart_SetBlendMode),
    QV_TEXT_SHARED("get_blend_mode", qv_ZorvPart_GetBlendMode),
    QV_TEXT_OWN(set_scroll_text),
    QV_TEXT_OWN(set_num_lines_shown),
    QV_TEXT_OWN(set_top_line),
    QV_TEXT_OWN(line_up),
    QV_TEXT_OWN(line_down),
    QV_TEXT_OWN(page_up),
    QV_TEXT_OWN(page_down),
    QV_TEXT_OWN(get_num_lines_shown),
    QV_TEXT_OWN(get_top_line),
    QV_TEXT_OWN(get_total_num_line),
    QV_TEXT_OWN(calculate_text_num_lines),
    QV_TEXT_OWN(calculate_line_height),
    QV_TEXT_OWN(set_kb_text),
    QV_TEXT_OWN(only_show_line_n),
    QV_TEXT_SHARED("set_brightness", qv_ZorvPart_SetBrightness),
    QV_TEXT_SHARED("set_pixel_shader", qv_ZorvPart_SetPixelShader),
    QV_TEXT_OWN(set_word_wrap),
    QV_TEXT_OWN(set_wrap_at_limit),
    QV_TEXT_SHARED("set_tint", qv_ZorvPart_SetTint),
    QV_TEXT_SHARED("set_auto_resizing", qv_ZorvPart_SetAutoResizing),
    QV_TEXT_SHARED("set_auto_width", qv_ZorvPart_SetAutoWidth),
    QV_TEXT_SHARED("set_auto_height", qv_ZorvPart_SetAutoHeight),
    QV_TEXT_SHARED("set_max_size", qv_ZorvPart_SetMaxSize),
    QV_TEXT_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_TEXT_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_TEXT_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_TEXT_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_TEXT_SHARED("lock_size", qv_ZorvPart_LockSize),
    {nullptr, nullptr},
};

#undef QV_TEXT_SHARED
#undef QV_TEXT_OWN

namespace qv_text_args {
namespace {

// How an alignment places the layout: its flags outside and in scroll mode, and which point of each axis
// the anchor takes (0: the start, 1: the end, 2: the middle).
struct AlignmentRow {
    const char* name;
    std::uint32_t flags;
    std::uint32_t scrollFlags;
    int x, y;
};
// Indexed directly by the alignment number a script sets, so the order of rows is part of the
// script interface: 0 is top_left, 4 is centre. Scroll mode can change the flags but not the
// anchor: bottom_left swaps 1041 for the 521 of top_left, yet is still anchored at the bottom.
constexpr AlignmentRow kAlignments[] = {
    {"top_left", 521, 521, 0, 0},   {"top_right", 522, 522, 1, 0}, {"bottom_left", 1041, 521, 0, 1},
    {"bottom_right", 1042, 522, 1, 1}, {"centre", 36, 524, 2, 2},  {"left", 33, 521, 0, 2},
    {"right", 34, 522, 1, 2},       {"top", 652, 652, 2, 0},       {"bottom", 1044, 524, 2, 1},
};
constexpr AlignmentRow kUnknownAlignment = {"UNKNOWN", 521, 521, 0, 0};
constexpr std::size_t kQvMessageSize = 1024;
constexpr float kQvLineFactor = 1.4f;
constexpr float kQvMeasureLineWrap = 500.0f;
constexpr float kQvFitSlack = 10.0f;

// Scripts can store any integer as the alignment, because set_text_alignment does no range check.
// The check is made here on each lookup instead, and a number outside the table gets the fallback
// row, which has the same flags and anchor as top_left.
const AlignmentRow& RowOf(std::int32_t alignment) {
    if (alignment < 0 || alignment >= static_cast<std::int32_t>(std::size(kAlignments))) return kUnknownAlignment;
    return kAlignments[alignment];
}

// Gives whole units so that the layout starts on an integral offset within the box. For the end,
// 99.6 becomes 100; for the middle, a size of 100 gives 50 and 101 gives 51. A sufficiently
// negative size gives a negative anchor, which BuildTextLayoutRequests tests for.
float AnchorOf(int where, float size) {
    if (where == 1) return std::trunc(size + 0.5f);
    if (where == 2) return std::trunc((size + 1.0f) * 0.5f);
    return 0.0f;
}

// Removes entries from the front until just the given number of results is left, then returns that
// number for the handler to pass on. With the default of 0 it empties the stack, so arguments must
// be read before it is called and results pushed after it.
int Done(IStack& stack, int results = 0) {
    const int extra = stack.size() - results;
    if (extra > 0) stack.popFront(extra);
    return results;
}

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

std::int32_t S32(IStack& stack) {
    qvS32 value = 0;
    stack.get_qvS32(value);
    return value;
}

// The value is computed by the caller before the arguments are cleared, and then becomes the
// single entry on the stack.
int PushS32(IStack& stack, std::int32_t value) {
    Done(stack);
    stack.push_qvS32(value);
    return 1;
}

int PushBool(IStack& stack, bool value) {
    Done(stack);
    stack.push_qvBool(value);
    return 1;
}

std::u16string Widen(const char* text) {
    std::u16string wide;
    // The step through unsigned char prevents sign extension: where char is signed, byte 0xE9
    // would otherwise become 0xFFE9 instead of 0x00E9.
    for (const char* c = text; *c; ++c) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    return wide;
}

// Reverses Widen for units up to 0xFF. Larger units become '?', so a surrogate pair yields two of
// them. FitBox uses the result for its error message, not for layout.
std::string Narrow(const std::u16string& text) {
    std::string narrow;
    for (char16_t c : text) narrow.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return narrow;
}

// A text argument: a string or number (widened byte by byte) or a wide string (copied).
bool ReadText(IStack& stack, std::u16string& out) {
    // On a false return the output is untouched, which lets callers tell a missing or unsuitable
    // argument from an empty string.
    if (stack.size() < 1) return false;
    if (stack.isWidestr(1)) {
        stack.get_qvString(out);
        return true;
    }
    if (stack.isString(1)) {
        std::string narrow;
        stack.get_textAsString(narrow);
        out = Widen(narrow.c_str());
        return true;
    }
    return false;
}

// Overload that fetches the part itself from a Lua stack. Its return type is the base part
// pointer, matching the function type that Register passes on.
CZorvMenuItemPart* ReadText(QV::CLuaStack& stack) { return CZorvMIPText::Read(stack); }

}  // namespace
}  // namespace qv_text_args

// ---- Life ---------------------------------------------------------------------------------------------

// Like the graphic, a hidden text does not update its sub-parts.
CZorvMIPText::CZorvMIPText() { SetFlags(kPartFlag_PauseHidden); }

CZorvMIPText::~CZorvMIPText() = default;

const CZorvMethodIdMap& CZorvMIPText::GetMethodIdMap() {
    // Built once, on the first call, and shared by all instances; initialisation of a local static
    // is thread-safe in C++. It depends on kLuaMethods alone, which does not change at run time.
    static const CZorvMethodIdMap map = [] {
        CZorvMethodIdMap built{};
        qv_Zorv_BuildMethodIdMapFromRows(built, kLuaMethods);
        return built;
    }();
    return map;
}

void CZorvMIPText::Register(lua_State* L) {
    RegisterClass(L);
    // The cast picks the overload of ReadText that takes a CLuaStack; the name alone would be
    // ambiguous.
    qv_ZorvPart_RegisterClass(kLuaClassName, static_cast<CZorvMenuItemPart* (*)(QV::CLuaStack&)>(&qv_text_args::ReadText));
    // The result is dropped on purpose: the call builds the map at registration instead of during
    // the first InvokeMethod.
    GetMethodIdMap();
}

// Dispatches by number instead of by name. Ids beyond the map are ignored, and so are ids whose
// entry is negative, meaning this class has no row for them; in both cases the stack is left as it
// was.
void CZorvMIPText::InvokeMethod(std::uint32_t methodId, IStack& stack) {
    if (methodId >= kQvMethodIdCount) return;
    const std::int32_t row = GetMethodIdMap()[methodId];
    if (row < 0) return;
    (this->*kLuaMethods[row].method)(stack);
}

void CZorvMIPText::PushToLua(IStack& stack) { PushOrNil(stack, this); }

// ---- Pure steps ---------------------------------------------------------------------------------------

CZorvTextAlignment CZorvMIPText::GetAlignment(std::int32_t alignment, bool scroll, float width, float height) {
    const qv_text_args::AlignmentRow& row = qv_text_args::RowOf(alignment);
    CZorvTextAlignment out;
    out.flags = scroll ? row.scrollFlags : row.flags;
    out.anchorX = qv_text_args::AnchorOf(row.x, width);
    out.anchorY = qv_text_args::AnchorOf(row.y, height);
    return out;
}

const char* CZorvMIPText::GetAlignmentName(std::int32_t alignment) { return qv_text_args::RowOf(alignment).name; }

// Returns an empty string when the text fits and a readable report otherwise. A limit of zero or
// less means no limit on that axis. Width has a tolerance of 10: with a maximum of 200, a width of
// 210 passes and 210.5 fails. Height has no tolerance.
std::string CZorvMIPText::CheckFit(const std::string& text, float width, float height, float maxWidth, float maxHeight) {
    const bool tooWide = maxWidth > 0.0f && width > maxWidth + qv_text_args::kQvFitSlack;
    const bool tooTall = maxHeight > 0.0f && height > maxHeight;
    if (!tooWide && !tooTall) return {};
    char message[qv_text_args::kQvMessageSize];
    // snprintf stops at the buffer size and terminates the string, so a very long text shortens
    // the message instead of overrunning the buffer.
    std::snprintf(message, sizeof message,
                  "mip_Text\n\ttext : '%s'\n\tDoesn't fit in the box\n\tmax width:%8.2f ( %8.2f is %s )\n\tmax "
                  "height:%8.2f ( %8.2f is %s )",
                  text.c_str(), static_cast<double>(maxWidth), static_cast<double>(width), tooWide ? "too wide" : "ok",
                  static_cast<double>(maxHeight), static_cast<double>(height), tooTall ? "too tall" : "ok");
    return message;
}

// Adds the part's own switches to the flags of the alignment row. Word wrap is stored positively
// but passed on as its opposite, so the flag is added when wrapping is off.
std::uint32_t CZorvMIPText::GetLayoutFlags() const {
    std::uint32_t flags = GetAlignment(m_alignment, m_scroll, GetWidth(), GetHeight()).flags;
    if (m_fitX) flags |= kFlagFitX;
    if (m_fitY) flags |= kFlagFitY;
    if (!m_wordWrap) flags |= kFlagNoWrap;
    if (m_wrapAtLimit) flags |= kFlagWrapAtLimit;
    return flags;
}

// Turns the part's state into draw requests without drawing, so the placement rules stay apart
// from the font calls. The result is one request for the whole text, one for a single chosen line,
// or one for each visible line when scrolling.
void CZorvMIPText::BuildTextLayoutRequests(const CZorvDrawState& state, qvFont* font, qvFont* secondaryFont,
                                           float lineHeight, float startY, float startScale,
                                           std::vector<CZorvTextLayoutRequest>& out) const {
    out.clear();
    const CZorvTextAlignment align = GetAlignment(m_alignment, m_scroll, GetWidth(), GetHeight());
    // Happens when a negative height meets a bottom or middle alignment; the list stays empty and
    // Draw has nothing to lay out.
    if (align.anchorY < 0.0f) return;
    std::int32_t count = 0;
    if (m_scroll) {
        // A positive line count set by script wins; otherwise the number of whole lines that fit
        // is used, so a height of 100 with a line height of 30 gives 3. The zero test prevents a
        // division by zero. A count of 0 falls through to the cases used outside scroll mode.
        count = m_linesShown > 0 ? m_linesShown
                                 : (lineHeight != 0.0f ? static_cast<std::int32_t>(std::floor(GetHeight() / lineHeight)) : 0);
    }
    // Shifts use the integral part of the line height, which keeps them in whole units: with 18.7
    // and a top line of 3, the text moves up by 54, not 56.1.
    const float whole = std::trunc(lineHeight);
    float offsetY = startY + align.anchorY;
    // Lines keep the position they have in the full text, so the layout is moved up by the lines
    // before the chosen one, bringing that line to the anchor.
    if (count == 0 && m_onlyLine >= 0) offsetY -= static_cast<float>(m_onlyLine) * whole;
    if (count > 0 && m_onlyLine < 0) offsetY -= whole * static_cast<float>(m_topLine);

    qvM23 local;
    qv_Affine2D_SetIdentity(&local);
    // Scale and translation are written directly into the matrix, so the offset is not multiplied
    // by startScale. The part's transform is then applied on top, and a mask pass uses the one
    // belonging to its offscreen target.
    local.m[0][0] = startScale;
    local.m[1][1] = startScale;
    local.m[2][0] = align.anchorX;
    local.m[2][1] = offsetY;
    qv_Affine2D_PostMul(&local, state.offscreenTarget ? state.targetTransform : state.screenTransform);

    CZorvTextLayoutRequest request;
    request.font = font;
    request.secondaryFont = secondaryFont;
    request.flags = GetLayoutFlags();
    request.transform = local;
    request.wrapWidth = GetWidth() + 0.5f;
    request.offscreen = state.offscreenTarget != nullptr;
    // Neither scrolling nor a single line: one request covers the whole text and keeps the default
    // line index.
    if (count == 0 && m_onlyLine < 0) {
        // A fade is laid out in the primary font alone.
        request.fade = !m_fadePoints.empty();
        if (request.fade) request.secondaryFont = nullptr;
        out.push_back(request);
    } else if (m_onlyLine >= 0) {
        request.lineIndex = m_onlyLine;
        out.push_back(request);
    } else {
        // These requests share one transform and differ just in their line index; the layout
        // places each line by that index.
        for (std::int32_t line = m_topLine; line < m_topLine + count; ++line) {
            request.lineIndex = line;
            out.push_back(request);
        }
    }
}

// ---- Text and fonts -----------------------------------------------------------------------------------

void CZorvMIPText::DropText() {
    m_text.clear();
    m_hasText = false;
    m_fadePoints.clear();
}

// Setting an equal text returns early and so keeps the fade points. The m_hasText test matters for
// an empty string: the first time it is set, it must still count as a text, since having an empty
// text and having none are handled differently by Draw and get_text.
void CZorvMIPText::SetWideText(const std::u16string& text) {
    if (m_hasText && m_text == text) return;
    DropText();
    m_text = text;
    m_hasText = true;
}

void CZorvMIPText::ClearText() { DropText(); }

// Falls back to the first font of the list when none is set and remembers that choice, so get_font
// then reports its name. The pointer is borrowed from the list entry, not owned. The result is
// null when there is no list or it is empty, and callers check for this.
CZorvFont* CZorvMIPText::BindFont() {
    if (!m_font) {
        CZorvFontList* list = CZorvFontListService::Get();
        if (list && !list->entries.empty()) m_font = list->entries.front().font.get();
    }
    return m_font;
}

qvFont* CZorvMIPText::PrepareForMeasure(CZorvFont* font) const {
    if (!font) return nullptr;
    // left out(graphics/data): the engine font's drawing width and height set to the font's default size
    // times the part's scale before measuring: the engine font's layout is described without a drawing size
    // (it measures from its glyphs and its two scales), so it measures at its own.
    return font->Prepare();
}

// Line height for drawing, taken from whichever font is taller so that mixed lines do not overlap;
// on a tie the primary font is used. The factor 1.4 applies to the glyph height but not to the
// spacing: height 20, spacing 2 and both scales at 1 give 20 * 1.4 + 2 = 30.
float CZorvMIPText::DrawLineHeight(qvFont* font, qvFont* secondary) const {
    if (!font) return kNoFontLineHeight;
    const auto measure = [](const qvFont* f) { return (f->lineSpacing + f->lineHeight) * f->verticalScale; };
    const qvFont* used = secondary && measure(secondary) > measure(font) ? secondary : font;
    return (used->lineHeight * qv_text_args::kQvLineFactor + used->lineSpacing) * used->verticalScale *
           qv_2D_GetThreadState().scaleY;
}

// Counts the lines of the stored text after wrapping at the current box width, so the result can
// change with the width, fonts or alignment. It returns 0 without a text or a font. The box size
// passed to GetAlignment is 0 because just the flags are read.
std::int32_t CZorvMIPText::CountLines() {
    CZorvFont* font = BindFont();
    if (!m_hasText || !font) return 0;
    qvGraphicsLockScope lock;
    qvFont* engine = PrepareForMeasure(font);
    const std::uint32_t flags = GetAlignment(m_alignment, false, 0, 0).flags | (m_fitX ? kFlagFitX : 0u);
    qvFont* secondary = m_secondaryFont ? PrepareForMeasure(m_secondaryFont) : nullptr;
    return secondary ? qv_Text_CountLinesTwoFonts(engine, secondary, m_text.c_str(), flags, GetWidth())
                     : qv_Text_CountLines(engine, m_text.c_str(), GetWidth(), flags);
}

// A positive count set by script is returned as it is. Otherwise whole lines are counted from the
// box height: height 20, spacing 2 and a scale of 1 make 22 per line, so a box of 100 shows 4. A
// zero divisor gives 0 instead of a division by zero.
std::int32_t CZorvMIPText::LinesShown() {
    if (m_linesShown > 0) return m_linesShown;
    CZorvFont* font = BindFont();
    if (!font) return 0;
    qvGraphicsLockScope lock;
    const qvFont* engine = PrepareForMeasure(font);
    if (!engine) return 0;
    const float divisor = engine->lineHeight * engine->verticalScale + engine->lineSpacing;
    return divisor != 0.0f ? static_cast<std::int32_t>(std::floor(GetHeight() / divisor)) : 0;
}

// Takes a line counted from 0 and keeps the last page full: with 12 lines and 5 shown, the top
// line stays within 0 to 7. When the text is shorter than the page, the upper bound becomes 0,
// which also keeps the range valid for std::clamp.
void CZorvMIPText::SetTopLine(std::int32_t line) {
    const std::int32_t last = std::max(0, CountLines() - LinesShown());
    m_topLine = std::clamp(line, 0, last);
}

// Resizes the box to the measured text when automatic width or height is on, then checks the
// result against the maximum size. Here it is run by set_text and set_font, after their arguments
// have been cleared.
void CZorvMIPText::FitBox(IStack* stack) {
    if (!GetAutoWidth() && !GetAutoHeight()) return;
    if (!m_hasText) return;
    CZorvFont* font = BindFont();
    if (!font) return;
    float rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    {
        // The inner block ends the lock as soon as measuring is done, before the box is resized or
        // an error is reported.
        qvGraphicsLockScope lock;
        qvFont* engine = font->Prepare();
        const auto flags = static_cast<std::uint32_t>(m_alignment);
        if (m_secondaryFont) {
            qv_Text_GetRectTwoFonts(rect, engine, m_secondaryFont->Prepare(), m_text.c_str(), flags, GetMaxWidth());
        } else {
            qv_Text_GetWideRect(rect, engine, m_text.c_str(), flags, GetMaxWidth());
        }
    }
    // The third and fourth rect values are used as width and height. A negative measure is
    // replaced by 1, while 0 is kept.
    const float w = rect[2] < 0.0f ? 1.0f : rect[2];
    const float h = rect[3] < 0.0f ? 1.0f : rect[3];
    if (!IsSizeLocked()) {
        // Both results are stored first because joining the calls with || would skip SetHeight
        // whenever SetWidth returned true.
        const bool widthChanged = SetWidth(w, 0, kNone);
        const bool heightChanged = SetHeight(h, 0, kNone);
        SetSizeSet(widthChanged || heightChanged);
    }
    const std::string error = CheckFit(qv_text_args::Narrow(m_text), w, h, GetMaxWidth(), GetMaxHeight());
    if (!error.empty()) {
        // By now the new size has already been applied; a failed check just reports and skips
        // MarkActive. Without a stack the report is dropped.
        if (stack) stack->error("%s", error.c_str());
        return;
    }
    MarkActive();
}

// ---- Drawing ------------------------------------------------------------------------------------------

void CZorvMIPText::Draw(const CZorvDrawState& state) {
    if (!m_hasText) return;
    if (m_text.empty()) {
        // With nothing to lay out, the size from the previous draw would otherwise still be
        // reported by get_visual_size.
        m_visualSize[0] = m_visualSize[1] = 0.0f;
        return;
    }
    CZorvFont* font = BindFont();
    if (!font) return;
    // Alpha is the top byte of the packed colour, scaled to 0..1: 0x80 gives about 0.5. The
    // secondary font gets its own colour but this same alpha, so both fade together. At 0 the draw
    // ends before a font is touched.
    const float alpha = static_cast<float>(state.colour >> 24) / 255.0f;
    if (alpha == 0.0f) return;
    font->SetColourAlpha(state.colour, alpha);
    qvFont* engine = font->Prepare();
    qvFont* secondary = nullptr;
    if (m_secondaryFont) {
        m_secondaryFont->SetColourAlpha(m_secondaryColour, alpha);
        secondary = m_secondaryFont->Prepare();
    }
    if (!engine) return;

    float savedOffset = kNoYOffset;
    float savedSecondaryOffset = kNoYOffset;
    // The offset is changed on the engine font itself, which other texts may be using too, so the
    // old value is saved and written back at the end. A return added between here and there would
    // leak this part's offset into them. kNoYOffset means the font's own offset is used.
    if (m_fontYOffset != kNoYOffset) {
        savedOffset = engine->baselineOffset;
        engine->baselineOffset = m_fontYOffset;
    }
    if (secondary && m_secondaryYOffset != kNoYOffset) {
        savedSecondaryOffset = secondary->baselineOffset;
        secondary->baselineOffset = m_secondaryYOffset;
    }
    // Unlike the offsets, the blend mode is not put back; it is written anew for each draw. A
    // state without a blend mode is drawn as normal.
    engine->blendMode = static_cast<std::uint32_t>(state.blendMode == kQvZorvBlendNone ? kQvZorvBlendNormal : state.blendMode);

    const float lineHeight = DrawLineHeight(engine, secondary);
    // Without an engine font of its own the font list's entry hands out the built-in font, drawn at double
    // size and lifted by one line.
    float startY = 0.0f;
    float startScale = 1.0f;
    if (!font->GetEngineFont()) {
        startScale = 2.0f;
        // With spacing 2 and height 13 the lift is 16 units: 15 rounded up, plus 1.
        startY = -(std::ceil(engine->lineSpacing + engine->lineHeight) + 1.0f);
    }
    std::vector<CZorvTextLayoutRequest> requests;
    BuildTextLayoutRequests(state, engine, secondary, lineHeight, startY, startScale, requests);
    {
        qvGraphicsLockScope lock;
        for (const CZorvTextLayoutRequest& request : requests) {
            const float* transform = &request.transform.m[0][0];
            // Inside a mask pass the glyphs go into the pass's offscreen target.
            if (request.secondaryFont) {
                // The two-font call has no fade parameters, which is why a request with a fade
                // carries no secondary font and takes the other branch.
                qv_Text_DrawTwoFontsTransformed(request.font, request.secondaryFont, m_text.c_str(), request.flags,
                                                transform, request.lineIndex, request.wrapWidth, kQvTextMode_Draw,
                                                nullptr, state.offscreenTarget);
            } else {
                const bool fade = request.fade && !m_fadePoints.empty();
                qv_Font_LayoutText(request.font, m_text.c_str(), request.flags, transform, request.lineIndex,
                                   request.wrapWidth, kQvTextMode_Draw, nullptr, fade ? m_fadePoints.data() : nullptr,
                                   fade ? static_cast<int>(m_fadePoints.size() / 2) : 0, state.offscreenTarget);
            }
        }
        // Reads the size left behind by the most recent layout call, so it has to follow the loop
        // directly and stay under the same lock.
        qv_Text_GetLastSize(&m_visualSize[0], &m_visualSize[1]);
    }
    if (savedOffset != kNoYOffset) engine->baselineOffset = savedOffset;
    if (secondary && savedSecondaryOffset != kNoYOffset) secondary->baselineOffset = savedSecondaryOffset;
}

// ---- Script methods -------------------------------------------------------------------------------------

int CZorvMIPText::set_text(IStack& stack) {
    std::u16string text;
    // An argument that is not text leaves the current text alone, but the box is still refitted
    // below.
    if (qv_text_args::ReadText(stack, text)) SetWideText(text);
    qv_text_args::Done(stack);
    FitBox(&stack);
    return 0;
}

// A copy of the part's text: a reference handed to a script would outlive a change of the text.
int CZorvMIPText::get_text(IStack& stack) {
    qv_text_args::Done(stack);
    // A part without a text gives nil, while an empty text gives an empty string.
    if (m_hasText) {
        stack.push_widestr(m_text);
    } else {
        stack.return_nil();
    }
    return 1;
}

int CZorvMIPText::clear_text(IStack& stack) {
    ClearText();
    return qv_text_args::Done(stack);
}

int CZorvMIPText::set_font(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    qv_text_args::Done(stack);
    // If the lookup yields null, FitBox or the next draw binds the first font of the list through
    // BindFont.
    m_font = qv_ZorvFont_Find(name.c_str());
    FitBox(&stack);
    return 0;
}

int CZorvMIPText::get_font(IStack& stack) {
    qv_text_args::Done(stack);
    // Gives an empty string until a font has been set or bound by a measurement or draw.
    stack.push_widestr(m_font ? qv_text_args::Widen(m_font->GetName().c_str()) : std::u16string());
    return 1;
}

int CZorvMIPText::set_secondary_font(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    m_secondaryFont = qv_ZorvFont_Find(name.c_str());
    return qv_text_args::Done(stack);
}

int CZorvMIPText::set_secondary_font_colour(IStack& stack) {
    qvV3 colour{255.0f, 255.0f, 255.0f};
    stack.get_qvV3(colour);
    // Clamps a channel to 0..255 and drops the fraction, so 127.9 becomes 127. Writing the test as
    // !(v > 0) also sends NaN to 0; converting NaN or an out-of-range float to an integer would be
    // undefined.
    const auto channel = [](float v) -> std::uint32_t {
        if (!(v > 0.0f)) return 0;
        return v >= 255.0f ? 255u : static_cast<std::uint32_t>(v);
    };
    // Packs alpha, red, green and blue from the top byte down: 255, 128, 0 gives 0xFF8000 below
    // the part's current alpha byte.
    m_secondaryColour = (GetColour() & 0xFF000000u) | channel(colour.x) << 16 | channel(colour.y) << 8 | channel(colour.z);
    return qv_text_args::Done(stack);
}

int CZorvMIPText::set_font_y_offset(IStack& stack) {
    m_fontYOffset = qv_text_args::Scalar(stack);
    return qv_text_args::Done(stack);
}

int CZorvMIPText::set_secondary_font_y_offset(IStack& stack) {
    m_secondaryYOffset = qv_text_args::Scalar(stack);
    return qv_text_args::Done(stack);
}

int CZorvMIPText::set_text_alignment(IStack& stack) {
    m_alignment = qv_text_args::S32(stack);
    return qv_text_args::Done(stack);
}

int CZorvMIPText::get_text_alignment(IStack& stack) { return qv_text_args::PushS32(stack, m_alignment); }

int CZorvMIPText::set_scale_to_fit_x(IStack& stack) {
    m_fitX = qv_text_args::Bool(stack);
    return qv_text_args::Done(stack);
}

int CZorvMIPText::get_scale_to_fit_x(IStack& stack) { return qv_text_args::PushBool(stack, m_fitX); }

int CZorvMIPText::set_scale_to_fit_xy(IStack& stack) {
    // Sets both axes together, whereas set_scale_to_fit_x changes the horizontal one alone. After
    // xy is turned on and x turned off, the vertical flag is still set, though get_scale_to_fit_xy
    // reports false.
    m_fitX = m_fitY = qv_text_args::Bool(stack);
    return qv_text_args::Done(stack);
}

int CZorvMIPText::get_scale_to_fit_xy(IStack& stack) { return qv_text_args::PushBool(stack, m_fitX && m_fitY); }

int CZorvMIPText::set_word_wrap(IStack& stack) {
    m_wordWrap = qv_text_args::Bool(stack);
    return qv_text_args::Done(stack);
}

int CZorvMIPText::set_wrap_at_limit(IStack& stack) {
    m_wrapAtLimit = qv_text_args::Bool(stack);
    return qv_text_args::Done(stack);
}

int CZorvMIPText::set_scroll_text(IStack& stack) {
    m_scroll = qv_text_args::Bool(stack);
    return qv_text_args::Done(stack);
}

int CZorvMIPText::set_num_lines_shown(IStack& stack) {
    // Zero or a negative number returns to deriving the count from the box height, as LinesShown
    // does.
    m_linesShown = qv_text_args::S32(stack);
    return qv_text_args::Done(stack);
}

int CZorvMIPText::get_num_lines_shown(IStack& stack) { return qv_text_args::PushS32(stack, LinesShown()); }

int CZorvMIPText::set_top_line(IStack& stack) {
    SetTopLine(qv_text_args::S32(stack) - 1);
    return qv_text_args::Done(stack);
}

int CZorvMIPText::get_top_line(IStack& stack) { return qv_text_args::PushS32(stack, m_topLine + 1); }

int CZorvMIPText::line_up(IStack& stack) {
    if (m_topLine > 0) --m_topLine;
    return qv_text_args::Done(stack);
}

int CZorvMIPText::line_down(IStack& stack) {
    // Stops once the last page is full: with 12 lines and 5 shown, the index can step up to 7. A
    // text shorter than the page gives a negative limit and does not move.
    if (m_topLine < CountLines() - LinesShown()) ++m_topLine;
    return qv_text_args::Done(stack);
}

int CZorvMIPText::page_up(IStack& stack) {
    // Moves one line less than a page, so the old top line remains visible at the bottom: with 5
    // shown, 7 goes to 3 and then to 0.
    m_topLine = std::max(0, m_topLine - (LinesShown() - 1));
    return qv_text_args::Done(stack);
}

int CZorvMIPText::page_down(IStack& stack) {
    const std::int32_t shown = LinesShown();
    // The inner minimum stops at the last full page and the outer maximum handles texts shorter
    // than a page. With 12 lines and 5 shown, the index goes from 0 to 4 and then to 7, not 8.
    m_topLine = std::max(0, std::min(m_topLine + (shown - 1), CountLines() - shown));
    return qv_text_args::Done(stack);
}

int CZorvMIPText::get_total_num_line(IStack& stack) { return qv_text_args::PushS32(stack, CountLines()); }

// Counts the lines of a text passed in, leaving the stored one untouched. It wraps at the maximum
// width, where CountLines uses the current width. No usable text or no font gives 0.
int CZorvMIPText::calculate_text_num_lines(IStack& stack) {
    std::u16string text;
    const bool given = qv_text_args::ReadText(stack, text);
    qv_text_args::Done(stack);
    CZorvFont* font = BindFont();
    std::int32_t lines = 0;
    if (given && font) {
        qvGraphicsLockScope lock;
        qvFont* engine = PrepareForMeasure(font);
        const std::uint32_t flags = GetAlignment(m_alignment, false, 0, 0).flags | (m_fitX ? kFlagFitX : 0u);
        qvFont* secondary = m_secondaryFont ? PrepareForMeasure(m_secondaryFont) : nullptr;
        lines = secondary ? qv_Text_CountLinesTwoFonts(engine, secondary, text.c_str(), flags, GetMaxWidth())
                          : qv_Text_CountLines(engine, text.c_str(), GetMaxWidth(), flags);
    }
    stack.push_qvS32(lines);
    return 1;
}

// Reports the line height to scripts. With one font it is computed from the font's figures; with
// two it is measured on the stored text, since the height then depends on which font the text
// uses. Without a font the result is kNoFontLineHeight.
int CZorvMIPText::calculate_line_height(IStack& stack) {
    qv_text_args::Done(stack);
    CZorvFont* font = BindFont();
    float height = kNoFontLineHeight;
    if (font) {
        qvGraphicsLockScope lock;
        qvFont* engine = PrepareForMeasure(font);
        qvFont* secondary = m_secondaryFont ? PrepareForMeasure(m_secondaryFont) : nullptr;
        if (engine && !secondary) {
            // The screen scale and the factor 1.4 apply to the glyph height, not to the spacing:
            // height 20, spacing 2 and scales of 1 give 2 + 28 = 30.
            height = engine->lineSpacing * engine->verticalScale +
                     qv_text_args::kQvLineFactor * (engine->verticalScale * engine->lineHeight * qv_2D_GetThreadState().scaleY);
        } else if (engine) {
            const auto measure = [](const qvFont* f) { return (f->lineSpacing + f->lineHeight) * f->verticalScale; };
            const qvFont* larger = measure(secondary) > measure(engine) ? secondary : engine;
            // The three arrays run in parallel, one entry per extra font: '{' and '}' are the
            // opening and closing characters paired with the secondary font.
            qvFont* const fonts[1] = {secondary};
            const char16_t opens[1] = {u'{'};
            const char16_t closes[1] = {u'}'};
            const float line = m_hasText ? qv_Text_GetLineHeightFonts(engine, fonts, opens, closes, 1, m_text.c_str(), 0,
                                                                       GetWidth())
                                         : 0.0f;
            // Without a text the measured line is 0, so just the spacing of the taller font
            // remains.
            height = larger->lineSpacing * larger->verticalScale + qv_text_args::kQvLineFactor * line;
        }
    }
    stack.push_qvScalar(height);
    return 1;
}

int CZorvMIPText::only_show_line_n(IStack& stack) {
    // Stored as given, counting from 0, unlike set_top_line. A negative number turns the
    // single-line mode off.
    m_onlyLine = qv_text_args::S32(stack);
    return qv_text_args::Done(stack);
}

// Pairs of alpha factor and position; an odd count raises the stack's missing-argument error on the last
// read.
int CZorvMIPText::set_alpha_fading(IStack& stack) {
    std::vector<float> points;
    // The loop relies on each read taking its argument off the stack, which also means nothing is
    // left for Done to clear.
    while (stack.size() > 0) {
        const float factor = qv_text_args::Scalar(stack);
        const float position = qv_text_args::Scalar(stack);
        // Scripts give the factor first, but the layout array holds the position first, so each
        // pair is swapped here.
        points.push_back(position);
        points.push_back(factor);
    }
    m_fadePoints = std::move(points);
    return 0;
}

int CZorvMIPText::get_visual_size(IStack& stack) {
    qv_text_args::Done(stack);
    // The size comes from the last draw, so a text changed since then still reports its old
    // measure.
    stack.push_qvScalar(m_visualSize[0]).push_qvScalar(m_visualSize[1]);
    return 2;
}

// Measures the text unwrapped, sets the box to that width and returns it. Without a text or a font
// the width is 0 and the box shrinks to 0 as well. A locked size is left alone, but the measured
// width is still returned.
int CZorvMIPText::set_width_as_string_width(IStack& stack) {
    qv_text_args::Done(stack);
    CZorvFont* font = BindFont();
    float width = 0.0f;
    if (m_hasText && font) {
        qvGraphicsLockScope lock;
        qvFont* engine = PrepareForMeasure(font);
        float rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        qv_Text_GetWideRect(rect, engine, m_text.c_str(), kFlagNoWrap, qv_text_args::kQvMeasureLineWrap);
        width = rect[2];
    }
    if (!IsSizeLocked() && width != GetWidth()) SetWidth(width, 0, kNone);
    stack.push_qvScalar(width);
    return 1;
}

// SetWideText replaces the text in a single step, so there is no transition to report.
int CZorvMIPText::is_text_changing(IStack& stack) { return qv_text_args::PushBool(stack, false); }

int CZorvMIPText::set_kb_text(IStack& stack) { return qv_text_args::Done(stack); }
