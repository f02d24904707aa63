// Wide-text layout: runs and lines, wrapping and line-break mode 1, bracket fonts, markup and ruby; and
// the global values of the wide-text path.
#include "engine/graphics/data/font/qv_TextLayout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/font/qv_TextState.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/font/qv_FontsState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

qvTextState& qv_Text_State() { return qv_GraphicsData_FontsState().text; }

namespace {

// Characters that may not begin a line, and that may not end one, in line-break mode 1 (sorted).
constexpr char16_t kLayCannotStart[] = {0x0021, 0x0025, 0x0026, 0x0027, 0x0029, 0x002C, 0x002D, 0x002E, 0x003A,
                                     0x003B, 0x003D, 0x003E, 0x003F, 0x005D, 0x007C, 0x007D, 0x007E, 0x00AD,
                                     0x00B4, 0x00B7, 0x00BB, 0x2013, 0x2014, 0x2019, 0x201A, 0x201D, 0x2026};
// Both tables are read with std::binary_search, so an entry out of order can hide others. 0x003F,
// 0x2014 and 0x2026 are in both, so a break on either side of them is refused.
constexpr char16_t kLayCannotEnd[] = {0x0023, 0x0028, 0x003C, 0x003F, 0x005B, 0x007B, 0x00AB, 0x2014, 0x2018, 0x201C, 0x2026};

bool LayIsTableFont(const qvFont* font) { return font->kind <= kQvFontKind_Metric; }

void LayOwnColours(qvTextLayout& layout, const qvFont* font) {
    for (int i = 0; i < 4; ++i) layout.colours[i] = font->colours[i];
    layout.blendMode = font->blendMode;
}

// Whether the font draws c (table fonts: a non-empty slot below 256).
const qvFontGlyph* LayGlyphOf(const qvFont* font, char16_t c) {
    if (LayIsTableFont(font)) return c < 256 ? qv_Font_GetGlyph(font, c) : nullptr;
    return qv_Font_FindGlyph(font, c);
}

qvImage* LayPageOf(const qvFont* font, const qvFontGlyph* glyph) {
    // Only a chained image is searched for further pages, with v0 telling which one. A page that
    // is not found falls back to the font's first image, so the run still has something to draw
    // with.
    if (!glyph || !font->image || !(font->image->flagsB.load(std::memory_order_relaxed) & kQvImageB_Chained)) return font->image;
    qvImage* page = qv_Font_GetPage(font, qv_Font_PageIndexOf(glyph->v0));
    return page ? page : font->image;
}

// Where an overflowing line may go back to.
struct LayBreakPoint {
    // The fields record the line and run as they stood at the break: putting them back undoes
    // everything laid out after it, and the line number tells a break left over from an earlier
    // line from one still usable.
    bool valid = false;
    int line = -1;
    int index = 0;        // the character the next line starts with
    int run = 0;
    int runVertices = 0;
    float widthBefore = 0.0f;
};

// Walks the text from front to back, with the last entries of the run and line arrays as the open
// run and line. A run ends when font, page or line changes or markup comes up, and an overflow
// cuts the arrays back to the break point and reads the characters after it again. One object
// serves one Run call, since nothing here resets its text length or exhausted mark.
class LayLayouter {
public:
    explicit LayLayouter(qvTextLayout& layout) : m_layout(layout) {}

    void Run() QV_REQUIRES(qv_Text_State().lock) {
        qvTextLayout& l = m_layout;
        l.font = l.baseFont;
        l.inBracket = false;
        l.rubyFirstRun = -1;
        LayOwnColours(l, l.font);
        l.page = l.font->image;
        l.runCount = 0;
        l.lineCount = 0;
        l.vertexTotal = 0;
        int i = 0;
        char16_t previous = 0;
        while (l.text[m_textLength] != 0) ++m_textLength;
        // When runs or lines are used up the loop ends, and what was laid out until then stays
        // usable while the rest of the text is dropped.
        while (l.text[i] != 0 && !m_exhausted) {
            const char16_t c = l.text[i];
            if (!Current() && !NewRun(i, i)) break;
            if (c == '\n' || c == '\r') {
                // Two different line-end characters in a row are one break: the run opened by the
                // first simply starts after the second. Two equal ones, as in "\n\n", are two
                // breaks with an empty line between.
                const bool pair = (previous == '\n' || previous == '\r') && previous != c;
                if (pair) {
                    if (Current()) Current()->start = i + 1;
                    previous = 0;  // "\r\n\r\n" is two breaks
                } else {
                    NewLine(i + 1, i);
                    previous = c;
                }
                ++i;
                continue;
            }
            if (c == ' ' && DropLeadingSpace(i)) {
                ++i;
                previous = c;
                continue;
            }
            if (c == ' ' && previous != ' ') m_break = LayBreakPoint{true, l.lineCount - 1, i + 1, l.runCount - 1, Current() ? Current()->vertices : 0, LineWidth()};
            if (c == '@') {
                const int next = ParseMarkup(i);
                if (next >= 0) {
                    i = next;
                    previous = ')';
                    continue;
                }
            }
            if (Bracket(i, c)) {
                ++i;
                previous = c;
                continue;
            }
            // After a wrap this gives back i or an earlier index, and the characters from there
            // are laid out again on the new line.
            const int next = Glyph(i, c, previous);
            if (next != i) previous = c;
            i = next;
        }
        if (Current()) Current()->end = std::max(Current()->start, i);
        for (int r = 0; r < l.runCount; ++r) l.vertexTotal += l.runs[r].vertices;
    }

private:
    qvTextRun* Current() { return m_layout.runCount > 0 ? &m_layout.runs[m_layout.runCount - 1] : nullptr; }
    qvTextLine* Line() { return m_layout.lineCount > 0 ? &m_layout.lines[m_layout.lineCount - 1] : nullptr; }
    float LineWidth() { return Line() ? Line()->width : 0.0f; }

    // A new run from start on the current line; the previous run ends at closeAt.
    bool NewRun(int start, int closeAt) {
        qvTextLayout& l = m_layout;
        if (!Line()) return NewLine(start, closeAt);
        if (qvTextRun* run = Current()) run->end = std::max(run->start, closeAt);
        if (l.runCount >= kQvTextLayoutRuns) {
            m_exhausted = true;
            return false;
        }
        qvTextRun& run = l.runs[l.runCount++];
        run = qvTextRun{start, start, l.font, {l.colours[0], l.colours[1], l.colours[2], l.colours[3]}, l.blendMode, l.page, 0, 0,
                        0.0f, l.inBracket};
        if (l.rubyFirstRun >= 0) run.flags |= kQvTextRun_RubyText;
        Line()->height = std::max(Line()->height, l.font->heightB);
        return true;
    }

    bool NewLine(int start, int closeAt) {
        qvTextLayout& l = m_layout;
        if (l.lineCount >= kQvTextLayoutLines) {
            m_exhausted = true;
            return false;
        }
        qvTextLine& line = l.lines[l.lineCount++];
        line = qvTextLine{l.runCount, 0.0f, StartHeight()};
        return NewRun(start, closeAt);
    }

    float StartHeight() const {
        const qvTextLayout& l = m_layout;
        if (l.bracketCount <= 0) return 0.0f;
        const qvFont* base = l.baseFont;
        // With bracket fonts a line starts from the base font's scaled height, or from a bracket
        // font's if that one needs more with its spacing: 20 plus 2 against 30 plus 2 starts the
        // line at 30. Without them it starts at 0 and grows with the fonts used.
        float height = base->lineHeight * base->verticalScale;
        const float start = height;
        for (int k = 0; k < l.bracketCount; ++k) {
            const qvFont* f = l.bracketFonts[k];
            if ((f->lineSpacing + f->lineHeight) * f->verticalScale > base->verticalScale * base->lineSpacing + start)
                height = f->lineHeight * f->verticalScale;
        }
        return height;
    }

    bool DropLeadingSpace(int i) {
        const qvTextRun* run = Current();
        return m_layout.lineCount > 1 && run && run->start == i && LineWidth() == 0.0f && !(m_break.valid && m_break.index == i);
    }

    void SwitchFont(qvFont* font) {
        qvTextLayout& l = m_layout;
        l.font = font;
        LayOwnColours(l, font);
        l.page = font->image;
        if (qvTextLine* line = Line()) line->height = std::max(line->height, font->heightB);
        // Changes the open run instead of starting another. ParseMarkup has just opened it behind
        // the block, so no character before the markup is affected.
        if (qvTextRun* run = Current()) {
            run->font = font;
            run->page = font->image;
            for (int i = 0; i < 4; ++i) run->colours[i] = l.colours[i];
            run->blendMode = l.blendMode;
        }
    }

    bool Bracket(int i, char16_t c) {
        qvTextLayout& l = m_layout;
        for (int k = 0; k < l.bracketCount; ++k) {
            // Brackets do not nest: an opening one counts only outside, a closing one only inside,
            // and a closing character from the list ends it whichever one opened it. The bracket
            // itself falls between two runs and is not drawn. Font, colours and page are set first
            // because NewRun copies them.
            if (!l.inBracket && c == l.openChars[k]) {
                l.inBracket = true;
                l.font = l.bracketFonts[k];
                LayOwnColours(l, l.font);
                l.page = l.font->image;
                NewRun(i + 1, i);
                return true;
            }
            if (l.inBracket && c == l.closeChars[k]) {
                l.inBracket = false;
                l.font = l.baseFont;
                LayOwnColours(l, l.font);
                l.page = l.font->image;
                NewRun(i + 1, i);
                return true;
            }
        }
        return false;
    }

    // Lays out one character; the index to continue at (the same index to lay it out again).
    int Glyph(int i, char16_t c, char16_t previous) QV_REQUIRES(qv_Text_State().lock) {
        qvTextLayout& l = m_layout;
        const char16_t mapped = c == ' ' ? c : static_cast<char16_t>(qv_Font_MapMissingChar(l.font, c));
        const qvFontGlyph* glyph = c == ' ' ? nullptr : LayGlyphOf(l.font, mapped);
        if (c != ' ' && !glyph) {
            if (!Current()) NewRun(i, i);
            return i + 1;  // nothing to draw for it
        }
        // Notes the break before this character's advance is added, so going back leaves it out of
        // the line. In mode 1 that is possible beside every character above 255 and not only at
        // spaces.
        if ((qv_Text_State().lineBreakMode == 1 && (c > 255 || previous > 255)) ||
            (l.flags & kQvTextFlag_BreakAnywhere))
            m_break = LayBreakPoint{true, l.lineCount - 1, i, l.runCount - 1, Current() ? Current()->vertices : 0, LineWidth()};
        if (!Current() && !NewRun(i, i)) return i + 1;
        if (glyph) {
            qvImage* page = LayPageOf(l.font, glyph);
            // A run is drawn with a single page, so a glyph from another page needs a new run; a
            // run that has no glyphs yet just takes the new page.
            if (Current()->vertices > 0 && page != Current()->page) {
                l.page = page;
                if (!NewRun(i, i)) return i + 1;
            }
            Current()->page = l.page = page;
        }
        float advance = qv_Font_GetAdvance(l.font, mapped, l.flags);
        if (!(qv_Text_State().flags & kQvTextGlobal_SubPixel)) advance = std::floor(advance);
        qvTextLine& line = *Line();
        line.width += advance;
        const bool wraps = l.wrapWidth > 0.0f && !(l.flags & (kQvTextFlag_FitToWidth | kQvTextFlag_NoWrap));
        // A character that is alone on its line has an advance equal to the line's width and
        // stays, however narrow the wrap width; moving it would repeat without end. Annotations
        // don't wrap, and neither does the last character before a '\n'.
        if (wraps && line.width > l.wrapWidth && advance < line.width && !(Current()->flags & kQvTextRun_RubyText) &&
            l.text[i + 1] != '\n') {
            // The break must lie behind the line's first character, or the next line would start
            // at the same place and the layout would never move on.
            if (m_break.valid && m_break.line == l.lineCount - 1 && m_break.index > l.runs[line.firstRun].start) {
                if (qv_Text_State().lineBreakMode == 1) WalkBack();
                const LayBreakPoint at = m_break;
                m_break.valid = false;
                line.width = at.widthBefore;
                // Drops the runs opened after the break and takes font, page, colours and bracket
                // state back from the kept one, because the characters to be read again must start
                // with what held there.
                l.runCount = at.run + 1;
                qvTextRun& kept = l.runs[l.runCount - 1];
                kept.vertices = at.runVertices;
                l.font = kept.font;
                l.page = kept.page;
                l.inBracket = kept.inBracket;
                for (int k = 0; k < 4; ++k) l.colours[k] = kept.colours[k];
                l.blendMode = kept.blendMode;
                NewLine(at.index, at.index);
                return at.index;
            }
            // No break to go back to: the character is taken off this line and laid out as the
            // first of the next.
            line.width -= advance;
            NewLine(i, i);
            return i;
        }
        if (glyph) Current()->vertices += 6;
        return i + 1;
    }

    // Line-break mode 1: moves the break back until neither neighbour forbids it.
    void WalkBack() QV_REQUIRES(qv_Text_State().lock) {
        qvTextLayout& l = m_layout;
        LayBreakPoint& b = m_break;
        while (b.index > 0) {
            const char16_t* t = l.text;
            const int k = b.index;
            // The character after the next line's first must be able to start a line too. With
            // wide characters A, B, C and then '!', a break at '!' fails at 3, fails at 2 because
            // '!' follows C, and holds at 1, giving "A" and "BC!".
            if (qv_Text_CanStartLine(t[k]) && qv_Text_CanEndLine(t[k - 1]) && t[k + 1] != 0 && qv_Text_CanStartLine(t[k + 1])) return;
            const qvTextLine& line = l.lines[b.line];
            if (k - 1 <= l.runs[line.firstRun].start) return;  // nowhere else on this line: keep it
            qvFont* font = l.runs[b.run].font;
            float advance = qv_Font_GetAdvance(font, qv_Font_MapMissingChar(font, t[k - 1]), l.flags);
            if (!(qv_Text_State().flags & kQvTextGlobal_SubPixel)) advance = std::floor(advance);
            // Takes off the same rounded advance that Glyph added, so the shortened line's width
            // still fits its characters.
            b.widthBefore -= advance;
            if (t[k - 1] != ' ') b.runVertices = std::max(0, b.runVertices - 6);
            b.index = k - 1;
            while (b.run > line.firstRun && l.runs[b.run].start >= b.index) {
                --b.run;
                b.runVertices = l.runs[b.run].vertices;
            }
        }
    }

    // The markup parser (qv_Text_ParseMarkup): an '@' at i; the index after what it consumed, or -1 when it
    // is drawn as a glyph.
    int ParseMarkup(int i) QV_REQUIRES(qv_Text_State().lock) {
        qvTextLayout& l = m_layout;
        const char16_t* t = l.text;
        if (t[i + 1] == '@' && t[i + 2] == '(') {
            NewRun(i + 1, i);  // "@@(": the first '@' goes, the second is drawn
            return i + 1;
        }
        if (t[i + 1] == 'C' && t[i + 2] == '(' && t[i + 3] >= '0' && t[i + 3] <= '9') {
            // Only the first digit counts, so "@C(12)" picks set 1; the rest up to ')' is skipped,
            // and without a ')' that is the rest of the text.
            int j = i + 3;
            while (t[j] && t[j] != ')') ++j;
            const int after = t[j] ? j + 1 : j;
            if (!NewRun(after, i)) return after;
            const qvFontColourSet& set = qv_Font_GetColourSet(t[i + 3] - '0');
            for (int k = 0; k < 4; ++k) Current()->colours[k] = set.colours[k];
            return after;
        }
        if (t[i + 1] != '(' || m_textLength < 4) return -1;
        if (i > 0 && t[i - 1] == '@') return -1;  // the second '@' of "@@(" is drawn
        std::string command;
        int j = i + 2;
        // Characters from 256 up are left out of the command but still count towards the limit. If
        // no ')' comes within it, the '@' is drawn as text.
        for (int taken = 0; t[j] && t[j] != ')' && taken < kQvTextMarkupLimit; ++j, ++taken)
            if (t[j] < 256) command.push_back(static_cast<char>(t[j]));
        if (t[j] != ')') return -1;
        const int after = j + 1;
        // Opened before Apply, because the commands change the current run and that must be the
        // one behind the block.
        if (!NewRun(after, i)) return after;
        // Makes the commands independent of case; the font name inside PUSH_FONT reaches the
        // lookup in capitals too. The cast is needed since toupper is undefined for negative
        // character values.
        for (char& ch : command) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        Apply(command, i);
        return after;
    }

    void Apply(const std::string& command, int blockStart) QV_REQUIRES(qv_Text_State().lock) {
        qvTextLayout& l = m_layout;
        std::vector<qvFont*>& fonts = qv_Text_State().fontStack;
        std::vector<qvTextColourEntry>& colours = qv_Text_State().colourStack;
        // Commands are found by searching the block, one of each kind, and run in this fixed order
        // whatever the order written. A block with POP_FONT ahead of PUSH_FONT[X], X being a known
        // font, still pushes first and then pops, ending with the font it began with.
        std::size_t at = command.find("PUSH_FONT[");
        if (at != std::string::npos) {
            std::string name;
            if (ParsePushFontName(command.c_str() + at + 10, name)) {
                qvFont* found = qv_Font_FindByAlias(name.c_str());
                if (!found) found = qv_Font_FindByBaseName(name.c_str());
                if (found && Push(fonts, l.font)) SwitchFont(found);
            }
        }
        // The stacks are in the shared state, so a font pushed in one text stays there for a
        // POP_FONT in a later one until qv_Text_ResetState clears it.
        if (command.find("POP_FONT") != std::string::npos && !fonts.empty()) {
            qvFont* top = fonts.back();
            fonts.pop_back();
            SwitchFont(top);
        }
        at = command.find("PUSH_COL[");
        if (at != std::string::npos) {
            int r = 0, g = 0, b = 0;
            if (std::sscanf(command.c_str() + at + 9, "%d,%d,%d", &r, &g, &b) == 3) {
                qvTextRun& run = *Current();
                qvTextColourEntry saved{{run.colours[0], run.colours[1], run.colours[2], run.colours[3]}, run.blendMode};
                if (Push(colours, saved)) {
                    // A part below 0 or above 255 becomes 255; "255,128,0" gives 0xFFFF8000, which
                    // is opaque.
                    auto clamp = [](int v) { return static_cast<std::uint32_t>(v < 0 || v > 255 ? 255 : v); };
                    const std::uint32_t colour = 0xFF000000u | clamp(r) << 16 | clamp(g) << 8 | clamp(b);
                    for (int k = 0; k < 4; ++k) run.colours[k] = l.colours[k] = colour;
                }
            }
        }
        if (command.find("POP_COL") != std::string::npos && !colours.empty()) {
            const qvTextColourEntry top = colours.back();
            colours.pop_back();
            qvTextRun& run = *Current();
            for (int k = 0; k < 4; ++k) run.colours[k] = l.colours[k] = top.colours[k];
            run.blendMode = l.blendMode = top.blendMode;
        }
        if (command.find("RUBY") != std::string::npos) ToggleRuby(blockStart);
    }

    template <typename T>
    bool Push(std::vector<T>& stack, const T& value) QV_REQUIRES(qv_Text_State().lock) {
        // The message appears once until qv_Text_ResetState, so text laid out again and again
        // doesn't flood the log.
        if (static_cast<int>(stack.size()) >= kQvTextStackLimit) {
            if (!qv_Text_State().stackFullLogged)
                qv_Log("Text: more than %d pushes without a pop; further pushes are ignored", kQvTextStackLimit);
            qv_Text_State().stackFullLogged = true;
            return false;
        }
        stack.push_back(value);
        return true;
    }

    // qv_Text_ParsePushFontName: the name between '[' and ']' without white space; false when it is too long or unterminated.
    static bool ParsePushFontName(const char* p, std::string& out) {
        for (; *p && *p != ']'; ++p) {
            if (*p == ' ' || *p == '\t') continue;
            if (out.size() >= static_cast<std::size_t>(kQvTextFontNameLimit)) return false;
            out.push_back(*p);
        }
        return *p == ']' && !out.empty();
    }

    // qv_Text_ToggleRuby: the first RUBY makes the character before the block a run of its own (the base) and lays the
    // annotation out with the ruby font; the second gives the annotation its width and takes it off the
    // line again.
    void ToggleRuby(int blockStart) {
        qvTextLayout& l = m_layout;
        qvTextRun* after = Current();
        if (l.rubyFirstRun < 0) {
            const int n = l.runCount;
            // The last run is the one behind the block, and the one before it ends with the base
            // character. For a run over [0, 5) with 30 vertices and a block at 5, the split leaves
            // [0, 4) with 24 and a base [4, 5) with 6.
            qvTextRun* before = n >= 2 ? &l.runs[n - 2] : nullptr;
            if (before && blockStart > before->start && before->vertices >= 6 && l.text[blockStart - 1] != ' ' &&
                l.runCount < kQvTextLayoutRuns) {
                qvTextRun base = *before;
                base.start = blockStart - 1;
                base.end = blockStart;
                base.vertices = 6;
                base.flags = kQvTextRun_RubyBase;
                before->end = blockStart - 1;
                before->vertices -= 6;
                // Moved up first, since the base takes the slot it was in.
                l.runs[n] = *after;
                l.runs[n - 1] = base;
                ++l.runCount;
                after = Current();
            }
            l.rubySavedWidth = LineWidth();
            l.rubySavedFont = l.font;
            if (l.font->rubyFont) {
                l.font = l.font->rubyFont;
                l.page = l.font->image;
                after->font = l.font;
                after->page = l.page;
            }
            after->flags |= kQvTextRun_RubyText;
            l.rubyFirstRun = l.runCount - 1;
            return;
        }
        const qvFont* ruby = l.font;
        // The line grew by the annotation alone since the first RUBY, so from 60 to 90 with a
        // factor of 0.5 it is 15 wide; emission uses that to centre it over the base.
        const float width = std::floor((LineWidth() - l.rubySavedWidth) * (ruby->rubyHorizontalScale != 0.0f ? ruby->rubyHorizontalScale : 1.0f));
        // The last run is left out: it was opened behind the closing block, and NewRun marked it
        // as annotation text, which is undone below.
        for (int r = l.rubyFirstRun; r < l.runCount - 1; ++r)
            if (l.runs[r].flags & kQvTextRun_RubyText) l.runs[r].lastAdvance = width;
        if (Line()) Line()->width = l.rubySavedWidth;
        l.font = l.rubySavedFont ? l.rubySavedFont : l.baseFont;
        l.page = l.font->image;
        l.rubyFirstRun = -1;
        after->font = l.font;
        after->page = l.page;
        after->flags &= ~kQvTextRun_RubyText;
    }

    qvTextLayout& m_layout;
    LayBreakPoint m_break;
    bool m_exhausted = false;
    int m_textLength = 0;
};

}  // namespace

void qv_Text_LayoutUnlocked(qvTextLayout* layout) {
    // Leaves the layout as it is without a font or text. The caller must hold the text lock.
    if (!layout || !layout->baseFont || !layout->text) return;
    LayLayouter(*layout).Run();
}

void qv_TextLayout_Init(qvTextLayout* layout, qvFont* font, const char16_t* text, std::uint32_t flags, float wrapWidth) {
    QV_ASSERT_MSG(layout, "qv_TextLayout_Init needs its layout");
    // Clears the bracket settings, so set those after this call. The text is kept by pointer and
    // has to stay alive as long as the layout is used.
    layout->openChars = layout->closeChars = nullptr;
    layout->bracketFonts = nullptr;
    layout->bracketCount = 0;
    layout->baseFont = layout->font = font ? font : qv_Font_GetDefault();
    layout->text = text;
    layout->index = 0;
    layout->flags = flags;
    layout->wrapWidth = wrapWidth;
    layout->destination = nullptr;
    layout->runCount = layout->lineCount = 0;
}

void qv_Text_LayoutSingle(qvTextLayout* layout) {
    QV_ASSERT_MSG(layout, "qv_Text_LayoutSingle needs its layout");
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    layout->bracketCount = 0;
    qv_Text_LayoutUnlocked(layout);
}

void qv_Text_LayoutBracket(qvTextLayout* layout) {
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    qv_Text_LayoutUnlocked(layout);
}

bool qv_Text_CanStartLine(char16_t c) { return !std::binary_search(std::begin(kLayCannotStart), std::end(kLayCannotStart), c); }
bool qv_Text_CanEndLine(char16_t c) { return !std::binary_search(std::begin(kLayCannotEnd), std::end(kLayCannotEnd), c); }

// ---- Global values -----------------------------------------------------------------------------------------

void qv_Text_SetLineBreakMode(int mode) {
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    qv_Text_State().lineBreakMode = mode;
}

int qv_Text_GetLineBreakMode() {
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    return qv_Text_State().lineBreakMode;
}

void qv_Text_SetFlag(std::uint32_t bits, bool on) {
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    // Reads and writes under one hold of the lock, so two threads setting different bits keep
    // both.
    qv_Text_State().flags = on ? qv_Text_State().flags | bits : qv_Text_State().flags & ~bits;
}

std::uint32_t qv_Text_GetFlags() {
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    return qv_Text_State().flags;
}

void qv_Text_SetFlags(std::uint32_t flags) {
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    qv_Text_State().flags = flags;
}

void qv_Text_SetRotation(float degrees) {
    qv_2D_GetThreadState().textRequestedAngle = degrees;
    qv_Text_UpdateRotation();
}

void qv_Text_UpdateRotation() {
    qv2DThreadState& state = qv_2D_GetThreadState();
    constexpr float kRadiansPerDegree = 0.017453292f;
    // The requested angle is kept apart from the sum, so the sum must be worked out again after a
    // change of the 2D rotation. The values belong to the calling thread, hence no text lock.
    state.textAngle = qv_2D_GetRotation() + state.textRequestedAngle;
    state.textSin = std::sin(state.textAngle * kRadiansPerDegree);
    state.textCos = std::cos(state.textAngle * kRadiansPerDegree);
}

float qv_Text_GetRotation() { return qv_2D_GetThreadState().textAngle; }

void qv_Text_DisableContinuation(bool disable) {
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    qv_Text_State().noContinuation = disable;
}

void qv_Text_GetLastSize(float* outWidth, float* outHeight) {
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    if (outWidth) *outWidth = qv_Text_State().lastWidth;
    if (outHeight) *outHeight = qv_Text_State().lastHeight;
}

void qv_Text_GetLastPen(float* outX, float* outY) {
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    if (outX) *outX = qv_Text_State().lastPenX;
    if (outY) *outY = qv_Text_State().lastPenY;
}

void qv_Text_SetHook(qvTextHook hook) {
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    qv_Text_State().hook = hook;
}

int qv_Text_CallHook(int a, int b, int c) {
    qvTextHook hook = nullptr;
    {
        // Only the copy is made under the lock; the call comes after its release, so a hook may
        // use the text functions that take it.
        qvLockGuard<qvMutex> hold(qv_Text_State().lock);
        hook = qv_Text_State().hook;
    }
    return hook ? hook(a, b, c) : 0;
}

void qv_Text_ForgetFont(const qvFont* font) {
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    std::vector<qvFont*>& stack = qv_Text_State().fontStack;
    // Removes each entry of the font, so a later POP_FONT cannot switch back to it.
    stack.erase(std::remove(stack.begin(), stack.end(), font), stack.end());
}

void qv_Text_ResetState() {
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    qv_Text_State().fontStack.clear();
    qv_Text_State().colourStack.clear();
    qv_Text_State().stackFullLogged = false;
    qv_Text_State().lineBreakMode = 0;
    qv_Text_State().flags = 0;
    qv_Text_State().noContinuation = false;
    // With continuation on again, a pen of 0 makes the next layout at x 0 start there and not
    // behind the old text.
    qv_Text_State().lastPenX = qv_Text_State().lastPenY = 0.0f;
    qv_Text_State().lastWidth = qv_Text_State().lastHeight = 0.0f;
    qv_Text_State().lastLineIndex = 0;
    qv_Text_State().lastLineWidth = 0.0f;
    qv_Text_State().hook = nullptr;
    qv_Text_State().mesh = qvTextMeshTarget();
}
