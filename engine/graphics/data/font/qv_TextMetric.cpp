// The metric-font path: layout into runs and lines, then rendering.
#include "engine/graphics/data/font/qv_TextMetric.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/graphics/data/draw2d/qv_2DImageTerms.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/font/qv_Text.h"
#include "engine/graphics/data/font/qv_TextCodes.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Where the last metric draw of this thread ended. Each thread has its own pair, so drawing on one
// does not disturb what another reads back.
thread_local float t_endX = 0.0f;
thread_local float t_endY = 0.0f;

struct MetricRun {
    // The run covers the characters from start up to, but not including, end. Both point into the
    // caller's text, so a layout is valid only while that text is.
    const char* start;
    const char* end;
    qvFont* font;
    // Corner colours in the order top-left, top-right, bottom-left, bottom-right, which is not the
    // order in which the vertices are written.
    std::uint32_t colours[4];
    std::uint32_t blendMode;
    // Stays -1 until a glyph from a chained atlas is added; drawing then takes page 0.
    int pageIndex;
    // Six for each glyph that is not a space. Zero marks a run that just moves the pen.
    int vertices;
};

struct MetricLine {
    // A line's runs go from here to the next line's first run, or to the end of the run list for
    // the last line.
    int firstRun;
    float width;
    float height;
};

// Where the layout may return to when a line overflows: after the last space that followed a word.
struct MetricBreakPoint {
    bool valid = false;
    // A break point counts just for the line it was recorded on, so the line index is stored with
    // it.
    int line = -1;
    int run = 0;
    const char* resume = nullptr;
    // The line's width before the space was added, so that a wrapped line is aligned without its
    // trailing space.
    float widthBefore = 0.0f;
    int runVertices = 0;
};

struct MetricLayout {
    qvFont* baseFont;
    // The font in force while laying out. Afterwards it is the font the text ended in, which the
    // drawing uses for its line spacing.
    qvFont* font;
    std::uint32_t flags;
    float wrapWidth;
    std::uint32_t colours[4];
    std::uint32_t blendMode;
    MetricRun runs[kQvMetricMaxRuns];
    int runCount = 0;
    MetricLine lines[kQvMetricMaxLines];
    int lineCount = 0;
};

// Characters an '@', letter, '(' block takes through its ')' (the rest of the text without one).
std::int32_t MetricBlockLength(const char* p) {
    // Callers have already seen the '(' at p[2], so p + 3 is at worst the terminator. For
    // "@C(12)x" the ')' is at index 5 and the length is 6.
    const char* close = std::strchr(p + 3, ')');
    return static_cast<std::int32_t>(close ? close - p + 1 : std::strlen(p));
}

bool MetricIsSlotEmpty(const qvFont* font, std::uint8_t c) {
    // A character has no glyph when the table is missing, when its code lies past the table, or
    // when its atlas rectangle has no width.
    return !font->glyphs || c >= font->glyphCount || font->glyphs[c].u0 == font->glyphs[c].u1;
}

// Used at the start of the text, on a font change and for a negative colour number, so these all
// fall back to the same colours and blend mode.
void MetricOwnColours(MetricLayout& layout, const qvFont* font) {
    for (int i = 0; i < 4; ++i) layout.colours[i] = font->colours[i];
    layout.blendMode = font->blendMode;
}

// Walks the text one step at a time and fills the layout's runs and lines. Each step returns the
// position to go on from, which lies further back after a wrap at a space, or null when the run or
// line records are used up.
class MetricLayouter {
public:
    MetricLayouter(MetricLayout& layout, const char* text) : m_textStart(text), m_layout(layout) {}

    void Run(const char* text) {
        // The record is reused between calls, so font and colours are set afresh here. An empty
        // text makes no run and no line.
        m_layout.font = m_layout.baseFont;
        MetricOwnColours(m_layout, m_layout.font);
        const char* p = text;
        while (*p) {
            const char* next = Step(p);
            if (!next) {
                // The step that failed may have moved run ends already, so the last run is closed
                // again at the position where that step began.
                p = m_at;  // out of records: the text stops where the last step began
                break;
            }
            p = next;
        }
        // A run's end is provisional until something follows it, and the last run has no successor
        // to close it.
        if (m_layout.runCount > 0) m_layout.runs[m_layout.runCount - 1].end = p;
    }

private:
    MetricRun* Current() { return m_layout.runCount > 0 ? &m_layout.runs[m_layout.runCount - 1] : nullptr; }
    MetricLine* CurrentLine() { return m_layout.lineCount > 0 ? &m_layout.lines[m_layout.lineCount - 1] : nullptr; }

    // A new run from p on the current line (a line is made when there is none); false when the records
    // are used up.
    bool NewRun(const char* p) {
        // The line must exist before the run is added, because it stores the current run count as
        // the index of its first run.
        if (!CurrentLine() && !NewLine(p)) return false;
        // The previous run is closed before the capacity test, so it gets an end even when no new
        // run fits.
        if (MetricRun* run = Current()) run->end = p;
        if (m_layout.runCount >= kQvMetricMaxRuns) return false;
        MetricRun& run = m_layout.runs[m_layout.runCount++];
        run = MetricRun{p, p, m_layout.font, {m_layout.colours[0], m_layout.colours[1], m_layout.colours[2], m_layout.colours[3]}, m_layout.blendMode, -1, 0};
        MetricLine& line = m_layout.lines[m_layout.lineCount - 1];
        // A line is as high as the largest heightB among its runs' fonts. The value grows here as
        // runs are added.
        line.height = std::max(line.height, m_layout.font->heightB);
        return true;
    }

    bool NewLine(const char* p) {
        if (m_layout.lineCount >= kQvMetricMaxLines) return false;
        if (MetricRun* run = Current()) run->end = p;
        MetricLine& line = m_layout.lines[m_layout.lineCount++];
        // The first run index names a run that does not exist yet, so NewRun has to follow before
        // the line is used.
        line = MetricLine{m_layout.runCount, 0.0f, m_layout.font->heightB};
        return true;
    }

    // A line break: the current run closes at closeAt and the next line starts its first run at startAt.
    // A run closed at a newline does not hold it: a run of spaces advances by its character count.
    bool Break(const char* closeAt, const char* startAt) {
        // The index is taken first because NewLine and NewRun both set that run's end to startAt.
        // For "ab\ncd" they leave it at 3, and the correction below brings it back to 2, before
        // the newline.
        const int closing = m_layout.runCount - 1;
        if (!NewLine(startAt) || !NewRun(startAt)) return false;
        if (closing >= 0) m_layout.runs[closing].end = closeAt;
        return true;
    }

    const char* Step(const char* p) {
        // Remembered so that Run knows where to cut the text if this step runs out of records.
        m_at = p;
        if (!Current() && !NewRun(p)) return nullptr;
        const std::uint8_t c = static_cast<std::uint8_t>(*p);
        if (c == '\n' || c == '\r') {
            const char* next = p + 1;
            // Two equal characters are two breaks, so "\n\n" leaves an empty line between.
            if ((*next == '\n' || *next == '\r') && *next != *p) ++next;  // "\r\n" and "\n\r" count once
            if (!Break(p, next)) return nullptr;
            m_at = next;
            return next;
        }
        if (c == '@') return Code(p);
        if (c == ' ') return Space(p);
        // A character without a glyph is passed over and adds nothing to the line's width.
        if (MetricIsSlotEmpty(m_layout.font, c)) return p + 1;
        return Glyph(p, c);
    }

    const char* Code(const char* p) {
        const char letter = p[1];
        // "@@" stands for one '@' and is laid out from its second character; both are skipped when
        // the font has no such glyph.
        if (letter == '@') return MetricIsSlotEmpty(m_layout.font, '@') ? p + 2 : Glyph(p + 1, '@');
        // The tests stop at the first failure, so p[2] is not read when the '@' ends the text.
        if (!(letter >= 'A' && letter <= 'Z') || p[2] != '(') {
            // A lone '@': the character after it is laid out.
            return letter ? Step(p + 1) : p + 1;
        }
        const qvTextCode code = qv_Text_ParseCode(p);
        const char* after = p + MetricBlockLength(p);
        if (letter == 'F') {
            m_layout.font = qv_Text_FontOfSlot(code.value);
            // A font change also brings in the new font's own colours, so in "@C(3)@F(1)" the
            // colour set is replaced again before any text uses it.
            MetricOwnColours(m_layout, m_layout.font);
        } else if (letter == 'C') {
            // atoi stops at the ')' and gives 0 when there is no number. A negative number returns
            // to the font's own colours, and one past the last set changes nothing.
            const std::int32_t n = std::atoi(p + 3);
            if (n < 0) {
                MetricOwnColours(m_layout, m_layout.font);
            } else if (n < kQvFontColourSetCount) {
                const qvFontColourSet& set = qv_Font_GetColourSet(n);
                for (int i = 0; i < 4; ++i) m_layout.colours[i] = set.colours[i];
                m_layout.blendMode = set.blendMode;
            }
        }
        // The code belongs to neither run: the current one closes where it begins.
        const int closing = m_layout.runCount - 1;
        // "ab@C(2)cd" becomes the runs "ab" and "cd". NewRun closes the first one behind the code,
        // so its end is moved back to the '@' afterwards. Other letters change no setting here but
        // split the run just the same.
        if (!NewRun(after)) return nullptr;
        if (closing >= 0) m_layout.runs[closing].end = p;
        return after;
    }

    const char* Space(const char* p) {
        MetricRun* run = Current();
        // True for a space at the very start of any line but the first, while its first run is
        // still empty. Moving the run's start on makes the next space meet the same test, so a
        // whole row of them is dropped.
        if (m_layout.lineCount > 1 && run && run->start == p && run->vertices == 0 && m_layout.lines[m_layout.lineCount - 1].firstRun == m_layout.runCount - 1 &&
            m_layout.lines[m_layout.lineCount - 1].width == 0.0f) {
            run->start = p + 1;  // no leading space on a wrapped line
            return p + 1;
        }
        // Just the first space after a word is recorded. The comparison with the text start keeps
        // p[-1] from reading in front of the text.
        if (p > m_textStart && p[-1] != ' ' && run) {
            // Recorded before Glyph adds the space, so both the width and the vertex count are
            // those up to the end of the word.
            m_break = MetricBreakPoint{true, m_layout.lineCount - 1, m_layout.runCount - 1, p + 1, CurrentLine()->width, run->vertices};
        }
        return Glyph(p, ' ');
    }

    const char* Glyph(const char* p, std::uint8_t c) {
        if (!Current() && !NewRun(p)) return nullptr;
        MetricRun* run = Current();
        // Fonts with a chained image spread their glyphs over several pages. A run is drawn with
        // one image, so a glyph on another page starts a new run. Spaces are left out, as they
        // draw nothing.
        if (c != ' ' && m_layout.font->image && (m_layout.font->image->flagsB.load(std::memory_order_relaxed) & kQvImageB_Chained)) {
            const int page = std::max(qv_Font_PageIndexOf(m_layout.font->glyphs[c].v0), 0);
            if (run->pageIndex >= 0 && page != run->pageIndex) {
                if (!NewRun(p)) return nullptr;
                run = Current();
            }
            run->pageIndex = page;
        }
        const float g = qv_Font_GetCharAdvance(m_layout.font, c, m_layout.flags);
        MetricLine& line = *CurrentLine();
        line.width += g;
        // The last condition is false for a character alone on its line. One of 20 with wrap width
        // 15 therefore stays there, where breaking again would go on without end.
        if (m_layout.wrapWidth > 0.0f && line.width > m_layout.wrapWidth && g < line.width) {
            // The break point must be on this line and past its start, otherwise going back would
            // make no progress. With advances of 10 and wrap width 45, "aa bb" overflows at 50,
            // goes back to width 20 and lays "bb" out again on the next line.
            if (m_break.valid && m_break.line == m_layout.lineCount - 1 && m_break.resume > LineStart()) {
                // Back to the last space: the words after it move to the next line.
                line.width = m_break.widthBefore;
                // Runs made since the space are discarded; their text is stepped through again
                // from the resume point.
                m_layout.runCount = m_break.run + 1;
                MetricRun& kept = m_layout.runs[m_layout.runCount - 1];
                kept.vertices = m_break.runVertices;
                // A font change after the space is undone here and happens again when its code is
                // read on the new line.
                m_layout.font = kept.font;
                const char* resume = m_break.resume;
                m_break.valid = false;
                if (!Break(resume, resume)) return nullptr;
                return resume;
            }
            // With no space to go back to, the line is cut in front of this character and its
            // advance is taken off again.
            line.width -= g;
            if (!Break(p, p)) return nullptr;
            // On the new line the width equals this one advance, so the overflow test fails and
            // the call goes no deeper.
            return Glyph(p, c);
        }
        // These counts size the vertex allocation, so each glyph that MetricWriteRun draws must
        // have been counted here.
        if (c != ' ') run->vertices += 6;
        return p + 1;
    }

    // Needs the current line to have its first run already, which holds while a glyph is being
    // added.
    const char* LineStart() const { return m_layout.runs[m_layout.lines[m_layout.lineCount - 1].firstRun].start; }

    const char* m_textStart;
    MetricLayout& m_layout;
    MetricBreakPoint m_break;
    const char* m_at = nullptr;
};

// The y of a glyph's top edge. The flags are tested in order and the first match decides. With
// penY 100, baselineOffset 4 and scale 2 the base is 108; a verticalOffset of 12 then gives 84 for
// the baseline placement.
float MetricPlacementTop(const qvFont* font, const qvFontGlyph& glyph, std::uint32_t flags, float penY, float pageHeight) {
    const float vs = font->verticalScale;
    const float base = penY + font->baselineOffset * vs;
    const float offset = glyph.verticalOffset;
    if (flags & kQvTextFlag_PlaceBaseline) return base - vs * offset;
    if (flags & kQvTextFlag_PlaceHalfHeightB) return base - vs * (offset - font->heightB * 0.5f);
    if (flags & kQvTextFlag_PlaceHeightA) return base - vs * (offset - font->heightA);
    if (flags & kQvTextFlag_PlaceHalfHeightA) return base - vs * (offset - font->heightA * 0.5f);
    if (flags & kQvTextFlag_PlaceHalfLine) return base - vs * font->lineHeight * 0.5f;
    if (flags & kQvTextFlag_PlaceHeightB) return base - vs * (offset - font->heightB);
    if (flags & kQvTextFlag_PlaceHeightC) return base - vs * (offset - font->heightC);
    if (flags & kQvTextFlag_PlaceDescent) return base - vs * (offset + font->descent);
    if (flags & kQvTextFlag_PlaceHalfHeightC) return base - vs * (offset - font->heightC * 0.5f);
    // This compares the whole placement field, so it applies when bottom alignment is the one bit
    // set in it. The glyph's height in pixels is then taken off.
    if ((flags & kQvTextFlag_PlacementMask) == kQvTextFlag_AlignBottom) return base - pageHeight * (glyph.v1 - glyph.v0) * vs;
    return base;
}

// Writes a run's glyph vertices from pen x; returns the pen x after the run.
float MetricWriteRun(const MetricRun& run, std::uint32_t flags, float penX, float penY, qv2DVertexTextured* out, int capacity, int* written) {
    qvFont* font = run.font;
    *written = 0;
    // Nothing was written and the pen has not moved, so the caller can go on with the next run.
    if (!font->glyphs) return penX;
    const float hs = font->horizontalScale;
    const float vs = font->verticalScale;
    for (const char* p = run.start; p < run.end;) {
        const std::uint8_t c = static_cast<std::uint8_t>(*p);
        // Codes and '@' pairs are read by the same rules as in the layout, so the glyphs written
        // match those that were counted.
        if (c == '@' && p[1] >= 'A' && p[1] <= 'Z' && p[2] == '(') {
            p += MetricBlockLength(p);
            continue;
        }
        if (c == '@' && p[1]) {
            ++p;  // "@@" lays out one '@', a lone '@' the character after it
            if (*p != '@') continue;
        }
        ++p;
        if (c == ' ') {
            // Spaces inside a run with glyphs move the pen by the full advance, while glyph
            // advances are cut to whole pixels: 7.6 moves the pen 7.6 for a space and 7 for a
            // glyph.
            penX += qv_Font_GetCharAdvance(font, ' ', flags);
            continue;
        }
        if (c == '\n' || c == '\r' || MetricIsSlotEmpty(font, c)) continue;
        const qvFontGlyph& glyph = font->glyphs[c];
        const qvImage* page = qv_Font_GetPage(font, qv_Font_PageIndexOf(glyph.v0));
        // Without a page the sizes are 0, which gives a quad without area while the pen still
        // advances.
        const float pageWidth = page ? static_cast<float>(page->width.load(std::memory_order_relaxed)) : 0.0f;
        const float pageHeight = page ? static_cast<float>(page->height.load(std::memory_order_relaxed)) : 0.0f;
        float offset = glyph.bearing * hs;
        // A digit is centred in the cell of the widest one: 6 wide in a cell of 10 starts 2 to the
        // right. This replaces the glyph's own bearing, and digits take this branch even when
        // monospace is set too.
        if ((flags & kQvTextFlag_FixedWidthDigits) && c >= '0' && c <= '9')
            offset = (font->widestDigit - glyph.width) * 0.5f;
        else if (flags & kQvTextFlag_Monospace)
            offset = (font->widestGlyph - glyph.width) * 0.5f * hs;
        const float left = penX + offset;
        const float right = left + (glyph.u1 - glyph.u0) * pageWidth * hs;
        const float top = MetricPlacementTop(font, glyph, flags, penY, pageHeight);
        const float bottom = top + (glyph.v1 - glyph.v0) * pageHeight * vs;
        // The whole part of v is the page index. It is taken from v0 for both edges: 2.75 and 3.0
        // become 0.75 and 1.0, whereas cutting 3.0 by its own whole part would give 0.
        const float page0 = std::trunc(glyph.v0);
        const float topV = glyph.v0 - page0;
        const float bottomV = glyph.v1 - page0;
        // Without a buffer, or once it is full, glyphs are not stored but the pen still moves, so
        // the returned position does not depend on the allocation.
        if (out && *written + 6 <= capacity) {
            const std::uint32_t tl = qv_2D_VertexColour(run.colours[0]);
            const std::uint32_t tr = qv_2D_VertexColour(run.colours[1]);
            const std::uint32_t bl = qv_2D_VertexColour(run.colours[2]);
            const std::uint32_t br = qv_2D_VertexColour(run.colours[3]);
            const qv2DVertexTextured topLeft{left, top, 0.0f, tl, glyph.u0, topV};
            const qv2DVertexTextured topRight{right, top, 0.0f, tr, glyph.u1, topV};
            const qv2DVertexTextured bottomRight{right, bottom, 0.0f, br, glyph.u1, bottomV};
            const qv2DVertexTextured bottomLeft{left, bottom, 0.0f, bl, glyph.u0, bottomV};
            // Two triangles that share the diagonal from top-left to bottom-right.
            qv2DVertexTextured* v = out + *written;
            v[0] = topLeft;
            v[1] = topRight;
            v[2] = bottomRight;
            v[3] = topLeft;
            v[4] = bottomRight;
            v[5] = bottomLeft;
            *written += 6;
        }
        penX += std::trunc(qv_Font_GetCharAdvance(font, c, flags));
    }
    return penX;
}

// A run without glyphs (spaces only) moves the pen by its character count times the space's advance,
// truncated once for the run: not by the sum of the spaces' advances.
float MetricSpaceRunAdvance(const MetricRun& run, std::uint32_t flags) {
    // Three spaces of 4.4 give 13.2 and move the pen 13, where cutting each one would give 12.
    const float characters = static_cast<float>(run.end - run.start);
    return std::trunc(characters * qv_Font_GetCharAdvance(run.font, ' ', flags));
}

// Allocates vertices, fills them and submits one draw command for the run. The pen position is
// returned on the failure paths too, so the runs after it keep their places.
float MetricDrawRun(const MetricRun& run, std::uint32_t flags, float penX, float penY) {
    qvDynamicVertexSpace space;
    qv2DVertexTextured* vertices = qv_2D_AllocVertices(&space, static_cast<std::uint32_t>(run.vertices));
    int written = 0;
    penX = MetricWriteRun(run, flags, penX, penY, vertices, vertices ? run.vertices : 0, &written);
    if (!vertices) return penX;
    qv2DCommand command;
    qv_2D_InitCommand(&command);
    qvImage* page = qv_Font_GetPage(run.font, std::max(run.pageIndex, 0));
    // If the image cannot be held, the vertex space is given back with a count of 0 and the run is
    // left undrawn.
    if (page && !qv_2D_HoldImage(&command, page)) {
        qv_DynamicVertices_Free(&space, kQv2DVertexConsumer, 0);
        return penX;
    }
    command.kind = kQv2DKind_Triangles;
    command.blend = run.blendMode;
    // This comes after the writing and passes the number of vertices really used; the result tells
    // the command where its data is.
    command.vertexData = qv_DynamicVertices_Free(&space, kQv2DVertexConsumer, written);
    command.primitiveCount = static_cast<std::uint32_t>(written / 3);
    qv_2D_SubmitToCurrent(&command);
    return penX;
}

// The layout record is large; one per thread is kept rather than put on the stack.
MetricLayout& MetricLayoutRecord() {
    thread_local std::unique_ptr<MetricLayout> record;
    // Made on the thread's first layout and reused from then on, so a returned layout lasts until
    // the same thread lays out another text.
    if (!record) record = std::make_unique<MetricLayout>();
    return *record;
}

MetricLayout& MetricLayOut(qvFont* font, const char* text, std::uint32_t flags, float wrapWidth) {
    MetricLayout& layout = MetricLayoutRecord();
    layout.baseFont = font;
    layout.flags = flags;
    layout.wrapWidth = wrapWidth;
    // Resetting the two counts is enough, since records are filled in before they are counted on.
    layout.runCount = 0;
    layout.lineCount = 0;
    MetricLayouter(layout, text).Run(text);
    return layout;
}

}  // namespace

int qv_Text_DrawMetric(qvFont* font, const char* text, std::uint32_t flags, float x, float y, int lineIndex, float wrapWidth) {
    if (!font) font = qv_Font_GetDefault();
    // A null text leaves the stored end position as it was.
    if (!text) return 0;
    const MetricLayout& layout = MetricLayOut(font, text, flags, wrapWidth);
    const qv2DThreadState& state = qv_2D_GetThreadState();
    x *= state.scaleX;
    y *= state.scaleY;
    // The scale and spacing of the font the text ended in apply to each line advance, even when
    // the lines use other fonts.
    const qvFont* last = layout.font;
    const float vs = last->verticalScale * state.scaleY;
    // With height 20, spacing 2 and scale 1 a line advances 1.4 * 20 + 2 = 30 pixels.
    auto lineAdvance = [&](const MetricLine& line) { return std::trunc((line.height * 1.4f + last->lineSpacing) * vs); };
    if (layout.lineCount > 0 && (flags & (kQvTextFlag_AlignBottom | kQvTextFlag_AlignMiddle))) {
        // The last line counts with its bare height and the others with their full advance. Three
        // lines as above give 20 + 30 + 30 = 80, so y moves up 80 for bottom and 40 for middle.
        float total = std::trunc(layout.lines[layout.lineCount - 1].height * vs);
        for (int i = 0; i + 1 < layout.lineCount; ++i) total += lineAdvance(layout.lines[i]);
        y -= (flags & kQvTextFlag_AlignBottom) ? total : std::trunc(total * 0.5f);
    }
    float penX = x;
    for (int i = 0; i < layout.lineCount; ++i) {
        const MetricLine& line = layout.lines[i];
        // A negative index draws all lines. Otherwise the others are skipped but still move y, so
        // the chosen line appears where it would in the full text.
        if (lineIndex < 0 || lineIndex == i) {
            penX = x;
            if (flags & kQvTextFlag_AlignRight)
                penX -= line.width;
            else if (flags & kQvTextFlag_AlignCentre)
                penX -= std::trunc(line.width * 0.5f);
            const int end = i + 1 < layout.lineCount ? layout.lines[i + 1].firstRun : layout.runCount;
            for (int r = line.firstRun; r < end; ++r) {
                const MetricRun& run = layout.runs[r];
                // Runs without glyphs need no draw command and take the shortened path that just
                // moves the pen.
                penX = run.vertices > 0 ? MetricDrawRun(run, flags, penX, y) : penX + MetricSpaceRunAdvance(run, flags);
            }
        }
        y += lineAdvance(line);
    }
    // Stores the pen after the last line drawn and the y one advance below the last line. With no
    // lines this is the scaled starting point, moved by nothing.
    t_endX = penX;
    t_endY = y;
    return 0;
}

void qv_Font_GetMetricEndPosition(float* outX, float* outY) {
    // Either pointer may be null when the caller wants just one of the values.
    if (outX) *outX = t_endX;
    if (outY) *outY = t_endY;
}

int qv_Text_CountLinesMetric(qvFont* font, const char* text, std::uint32_t flags, int wrapWidth) {
    if (!font) font = qv_Font_GetDefault();
    if (!text) return 0;
    // A width of 0 or less turns wrapping off and leaves the newlines to count. An empty text has
    // 0 lines, while "a\n" has 2, because the break opens a line even with nothing after it.
    return MetricLayOut(font, text, flags, static_cast<float>(wrapWidth)).lineCount;
}

int qv_Text_CountLinesMetricf(qvFont* font, const char* format, std::uint32_t flags, int wrapWidth, ...) {
    char buffer[kQvTextFormatBuffer];
    buffer[0] = '\0';
    va_list args;
    va_start(args, wrapWidth);
    // A longer result is cut to fit the buffer, and the lines are counted in what remains. With a
    // null format the buffer stays empty and the count is 0.
    if (format) std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return qv_Text_CountLinesMetric(font, buffer, flags, wrapWidth);
}
