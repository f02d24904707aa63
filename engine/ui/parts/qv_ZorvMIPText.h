// CZorvMIPText: the part that shows a block of text in its box: one font of the menus' font list, or two
// (the text between '{' and '}' in the second), nine alignments, word wrap or shrinking to fit, scrolling
// by lines, a horizontal alpha fade, and an optional fit of the box to the text with maxima that scripts
// are told about when the text does not fit. "QV_ZorvMIPText" to scripts.
//
// The part always shows its own copy of its text: a wide string handed in by reference is copied, so the
// part never shows another object's string after that object has changed it or gone.
//
// Drawing is split in two: BuildTextLayoutRequests computes what to lay out (font, flags, transform, line,
// wrap width, fade), Draw hands each request to the engine's text layout.
//
// Threads: the thread that runs the menu passes; measuring and drawing hold the graphics lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"
#include "engine/ui/services/qv_ZorvMethodIdMap.h"

class CZorvFont;
struct qvFont;
class qvImage;

// An alignment's layout flags and the point of the box (from its top-left corner, whole numbers) the
// layout is placed at.
struct CZorvTextAlignment {
    std::uint32_t flags = 0;
    float anchorX = 0.0f;
    float anchorY = 0.0f;
};

// One call of the text layout.
struct CZorvTextLayoutRequest {
    qvFont* font = nullptr;
    qvFont* secondaryFont = nullptr;  // null: the primary font alone
    std::uint32_t flags = 0;
    qvM23 transform{};
    std::int32_t lineIndex = -1;      // -1: every line
    float wrapWidth = 0.0f;
    bool fade = false;                // the part's fade curve applies
    bool offscreen = false;           // drawn into the mask pass's offscreen target
};

class CZorvMIPText : public QV::CLuaClass<CZorvMIPText>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPText";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPText> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    static constexpr float kNoYOffset = -1.0f;
    static constexpr float kNoFontLineHeight = 10.0f;
    static constexpr std::uint32_t kFlagFitX = 0x1000000;
    static constexpr std::uint32_t kFlagFitY = 0x2000000;
    static constexpr std::uint32_t kFlagNoWrap = 0x10000000;
    static constexpr std::uint32_t kFlagWrapAtLimit = 0x20000000;

    CZorvMIPText();
    ~CZorvMIPText() override;

    // ---- Part operations ----
    void InvokeMethod(std::uint32_t methodId, IStack& stack) override;
    void Draw(const CZorvDrawState& state) override;
    void GetDescription(PartDescription& out) override { out.kind = "Part Text"; }
    void PushToLua(IStack& stack) override;

    // ---- Pure steps ----
    // The alignment's flags (scroll mode: the second column) and anchor for a box; any value outside
    // 0..8 is "top_left".
    static CZorvTextAlignment GetAlignment(std::int32_t alignment, bool scroll, float width, float height);
    static const char* GetAlignmentName(std::int32_t alignment);
    // The error text when a measured size does not fit the maxima (too wide: more than 10 past the
    // maximum width; too tall: past the maximum height; a maximum of 0 or less is none); empty when it fits.
    static std::string CheckFit(const std::string& text, float width, float height, float maxWidth, float maxHeight);
    // The flags handed to the layout: the alignment's plus the fit and wrap additions.
    std::uint32_t GetLayoutFlags() const;
    // What the draw lays out for a line height and a start y (the default font's offset), with the fonts
    // given (null fonts are passed on as they are).
    void BuildTextLayoutRequests(const CZorvDrawState& state, qvFont* font, qvFont* secondaryFont, float lineHeight,
                                 float startY, float startScale, std::vector<CZorvTextLayoutRequest>& out) const;

    // ---- Operations ----
    // Nothing changes when the text equals the text shown; a new text drops the fade.
    void SetWideText(const std::u16string& text);
    void ClearText();
    // Fits the box to the text when auto width or height is on; raises the fit error on the stack.
    void FitBox(IStack* stack);
    // The primary font, bound to the list's first font when none is; null with an empty list.
    CZorvFont* BindFont();
    // Total lines of the part's text at the box width (0 without text or font).
    std::int32_t CountLines();
    std::int32_t LinesShown();
    void SetTopLine(std::int32_t line);  // counted from 0, limited to 0 .. total - shown
    // The draw's line height of the fonts (10 without an engine font).
    float DrawLineHeight(qvFont* font, qvFont* secondary) const;

    // ---- Fields ----
    const std::u16string* GetText() const { return m_hasText ? &m_text : nullptr; }
    CZorvFont* GetFont() const { return m_font; }
    std::uint32_t GetSecondaryFontColour() const { return m_secondaryColour; }
    const std::vector<float>& GetFadePoints() const { return m_fadePoints; }
    float GetVisualWidth() const { return m_visualSize[0]; }
    std::int32_t GetAlignmentCode() const { return m_alignment; }
    void SetAlignmentCode(std::int32_t alignment) { m_alignment = alignment; }

    static const CZorvMethodIdMap& GetMethodIdMap();
    static void Register(lua_State* L);

    // Script methods of the text's own.
    int set_text(IStack& stack);
    int get_text(IStack& stack);
    int clear_text(IStack& stack);
    int set_font(IStack& stack);
    int get_font(IStack& stack);
    int set_secondary_font(IStack& stack);
    int set_secondary_font_colour(IStack& stack);
    int set_font_y_offset(IStack& stack);
    int set_secondary_font_y_offset(IStack& stack);
    int set_text_alignment(IStack& stack);
    int get_text_alignment(IStack& stack);
    int set_scale_to_fit_x(IStack& stack);
    int get_scale_to_fit_x(IStack& stack);
    int set_scale_to_fit_xy(IStack& stack);
    int get_scale_to_fit_xy(IStack& stack);
    int set_word_wrap(IStack& stack);
    int set_wrap_at_limit(IStack& stack);
    int set_scroll_text(IStack& stack);
    int set_num_lines_shown(IStack& stack);
    int get_num_lines_shown(IStack& stack);
    int set_top_line(IStack& stack);
    int get_top_line(IStack& stack);
    int line_up(IStack& stack);
    int line_down(IStack& stack);
    int page_up(IStack& stack);
    int page_down(IStack& stack);
    int get_total_num_line(IStack& stack);
    int calculate_text_num_lines(IStack& stack);
    int calculate_line_height(IStack& stack);
    int only_show_line_n(IStack& stack);
    int set_alpha_fading(IStack& stack);
    int get_visual_size(IStack& stack);
    int set_width_as_string_width(IStack& stack);
    int is_text_changing(IStack& stack);
    int set_kb_text(IStack& stack);

private:
    // The engine font to measure with.
    qvFont* PrepareForMeasure(CZorvFont* font) const;
    void DropText();

    CZorvFont* m_font = nullptr;           // of the font list, not owned
    CZorvFont* m_secondaryFont = nullptr;  // of the font list, not owned
    std::uint32_t m_secondaryColour = 0xFFFFFFFFu;
    float m_fontYOffset = kNoYOffset;
    float m_secondaryYOffset = kNoYOffset;
    std::u16string m_text;                 // the part's own copy
    bool m_hasText = false;
    bool m_scroll = false;
    std::int32_t m_linesShown = 0;
    std::int32_t m_topLine = 0;
    float m_visualSize[2] = {0.0f, 0.0f};
    std::int32_t m_alignment = 0;
    std::vector<float> m_fadePoints;       // (position, alpha factor) pairs
    bool m_fitX = false;
    bool m_fitY = false;
    bool m_wordWrap = true;
    bool m_wrapAtLimit = false;
    std::int32_t m_onlyLine = -1;
};
