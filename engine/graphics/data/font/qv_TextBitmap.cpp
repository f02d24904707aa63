// The bitmap-font path: runs, inline codes, tabs, word wrap, alignment, vertices and their 2D commands,
// and the measuring built on it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/graphics/data/draw2d/qv_2DImageTerms.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/font/qv_FontStyle.h"
#include "engine/graphics/data/font/qv_Text.h"
#include "engine/graphics/data/font/qv_TextCodes.h"
#include "engine/graphics/data/font/qv_TextLayout.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/font/qv_FontsState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

namespace {

constexpr int kQvBitmapBoundsReset = 100000;

// The bounds the measuring pass widens, per thread (the text paths may measure on several threads).
thread_local std::int32_t t_bounds[4] = {kQvBitmapBoundsReset, kQvBitmapBoundsReset, -kQvBitmapBoundsReset, -kQvBitmapBoundsReset};

struct BitmapRun {
    const char* start;
    const char* end;
    qvFont* font;
    int pageIndex;  // -1 until the run's first drawn glyph names one
    int vertices;
};

// The pen, carried from run to run so that every run continues where the previous one ended. A run's start
// x is therefore the width already used on its line whatever the number of runs on it, where deriving it
// from the previous run alone (measuring that run from 0) falls short once three runs share a line.
struct BitmapPen {
    float x, y;
    float lineStart;
    float lineWidth;  // the width used on the line so far, across runs
};

float BitmapScaleX() { return qv_2D_GetThreadState().scaleX; }
float BitmapScaleY() { return qv_2D_GetThreadState().scaleY; }

// The glyph a table font draws for byte c: a slot of positive width, else null.
const qvFontGlyph* BitmapDrawnGlyph(const qvFont* font, std::uint8_t c) {
    if (!font->glyphs || c >= font->glyphCount) return nullptr;
    const qvFontGlyph* glyph = &font->glyphs[c];
    return glyph->width > 0.0f ? glyph : nullptr;
}

bool BitmapMultiPage(const qvFont* font) {
    return font->image && (font->image->flagsB.load(std::memory_order_relaxed) & kQvImageB_Chained);
}

float BitmapLineHeight(qvFont* font) { return qv_Font_GetLineHeight(font) * font->verticalScale * BitmapScaleY(); }

// Splits text into runs; false when it needed more than the records can hold (the rest is dropped).
bool qv_Text_SplitRuns(const char* text, qvFont* font, BitmapRun* runs, int* count) {
    *count = 1;
    runs[0] = {text, nullptr, font, -1, 0};
    const char* p = text;
    while (*p) {
        BitmapRun& run = runs[*count - 1];
        if (*p == '@') {
            const qvTextCode code = qv_Text_ParseCode(p);
            if (code.kind == kQvTextCode_Font) {
                run.end = p;
                p += code.length;
                if (*count == kQvTextMaxRuns) {
                    return false;
                }
                runs[(*count)++] = {p, nullptr, qv_Text_FontOfSlot(code.value), -1, 0};
                continue;
            }
            if (code.kind != kQvTextCode_At) {
                p += code.length;
                continue;
            }
            ++p;  // "@@": the second '@' is drawn below
        }
        if (const qvFontGlyph* glyph = run.font ? BitmapDrawnGlyph(run.font, static_cast<std::uint8_t>(*p)) : nullptr) {
            const int page = BitmapMultiPage(run.font) ? std::max(qv_Font_PageIndexOf(glyph->v0), 0) : 0;
            if (run.pageIndex >= 0 && page != run.pageIndex) {
                run.end = p;
                if (*count == kQvTextMaxRuns) return false;
                runs[(*count)++] = {p, nullptr, run.font, page, 6};
            } else {
                run.pageIndex = page;
                run.vertices += 6;
            }
        }
        ++p;
    }
    runs[*count - 1].end = p;
    return true;
}

// The colours a run starts with: the shadow colour set in the shadow pass, else the font's.
void BitmapStartColours(const qvFont* font, std::uint32_t flags, std::uint32_t out[4]) {
    const int index = (flags & kQvTextFlag_Shadow) ? font->shadowColourIndex : font->colourIndex;
    if (index >= 0 && index < kQvFontColourSetCount) {
        const qvFontColourSet& set = qv_Font_GetColourSet(index);
        for (int i = 0; i < 4; ++i) out[i] = set.colours[i];
    } else {
        for (int i = 0; i < 4; ++i) out[i] = font->colours[i];
    }
}

// Writes a run's vertices (when out is given, at most capacity) while moving the pen; returns how many
// vertices it wrote.
class BitmapRunWriter {
public:
    BitmapRunWriter(const BitmapRun& run, std::uint32_t flags, float wrapWidth, BitmapPen& pen, qv2DVertexTextured* out, int capacity)
        : m_run(run), m_font(run.font), m_flags(flags), m_wrap(wrapWidth), m_pen(pen), m_out(out), m_capacity(capacity) {}

    int Write(bool lastRun) {
        BitmapStartColours(m_font, m_flags, m_colours);
        const float sx = BitmapScaleX();
        const float sy = BitmapScaleY();
        m_lineHeight = BitmapLineHeight(m_font);
        m_breakHeight = (m_font->lineSpacing + qv_Font_GetLineHeight(m_font)) * m_font->verticalScale * sy;
        const float tab = 4.0f * qv_Font_GetCharAdvance(m_font, ' ', m_flags);
        m_aligned = m_wrap > 0.0f && (m_flags & (kQvTextFlag_AlignRight | kQvTextFlag_AlignCentre));
        for (const char* p = m_run.start; p < m_run.end;) {
            const std::uint8_t c = static_cast<std::uint8_t>(*p);
            if (c == '\t') {
                if (tab > 0.0f) m_pen.x = (std::floor(m_pen.x / tab) + 1.0f) * tab;
                m_pen.lineWidth = m_pen.x - m_pen.lineStart;
                ++p;
            } else if (c == '\n') {
                NewLine(m_lineHeight);
                ++p;
            } else if (c == ' ') {
                WrapAtSpace(p + 1);
                ++p;
            } else if (c == '@') {
                p = Code(p, sx, sy);
            } else {
                Glyph(c, p + 1);
                ++p;
            }
        }
        AlignLine();
        if (lastRun) m_pen.y += m_lineHeight;
        m_font->lastPenX = static_cast<std::int32_t>(m_pen.x);
        m_font->widestLine = std::max(m_font->widestLine, m_font->lastPenX);
        return m_written;
    }

private:
    float Advance(std::uint8_t c) const { return qv_Font_GetCharAdvance(m_font, c, m_flags); }

    // Shifts the finished line's vertices so that it ends on (right) or centres on (centre) the start x.
    void AlignLine() {
        if (!m_aligned || !m_out) {
            m_lineFirst = m_written;
            return;
        }
        const float delta = (m_flags & kQvTextFlag_AlignRight) ? -m_pen.lineWidth : -std::floor(m_pen.lineWidth * 0.5f);
        for (int i = m_lineFirst; i < m_written; ++i) m_out[i].x += delta;
        m_lineFirst = m_written;
    }

    void NewLine(float height) {
        AlignLine();
        m_pen.x = m_pen.lineStart;
        m_pen.y += height;
        m_pen.lineWidth = 0.0f;
    }

    void WrapAtSpace(const char* rest) {
        const float advance = Advance(' ');
        if (m_wrap > 0.0f && !qv_Text_WordFits(m_font, rest, m_wrap - advance, m_pen.lineWidth, m_flags)) {
            NewLine(m_breakHeight);  // the space at the break is not drawn
            return;
        }
        m_pen.x += advance;
        m_pen.lineWidth += advance;
    }

    const char* Code(const char* p, float sx, float sy) {
        const qvTextCode code = qv_Text_ParseCode(p);
        switch (code.kind) {
        case kQvTextCode_At:
            Glyph('@', p + 2);
            break;
        case kQvTextCode_Colour:
            if (!(m_flags & kQvTextFlag_Shadow) && code.value >= '0' && code.value <= '9') {
                const qvFontColourSet& set = qv_Font_GetColourSet(code.value - '0');
                for (int i = 0; i < 4; ++i) m_colours[i] = set.colours[i];
            }
            break;
        case kQvTextCode_Jump:
            m_pen.x = m_pen.lineStart + static_cast<float>(code.value) * sx;
            m_pen.lineWidth = static_cast<float>(code.value) * sx;
            if (m_wrap > 0.0f && !qv_Text_WordFits(m_font, p + code.length, m_wrap, m_pen.lineWidth, m_flags)) NewLine(m_lineHeight);
            break;
        case kQvTextCode_Lift:
            m_pen.y += static_cast<float>(code.value) * sy;
            if (m_wrap > 0.0f && !qv_Text_WordFits(m_font, p + code.length, m_wrap, m_pen.lineWidth, m_flags)) NewLine(m_lineHeight);
            break;
        default:
            break;
        }
        return p + code.length;
    }

    void Glyph(std::uint8_t c, const char* rest) {
        const qvFontGlyph* glyph = BitmapDrawnGlyph(m_font, c);
        if (!glyph) return;
        Quad(*glyph, c);
        const float advance = Advance(c);
        // The line breaks after this glyph when its next character no longer fits. Testing the whole rest of
        // the word here instead would put every glyph of a word wider than the line on a line of its own
        // until the remainder fits; a word that fits is kept whole by the space before it.
        const std::uint8_t next = static_cast<std::uint8_t>(*rest);
        if (m_wrap > 0.0f && next >= '!' && next != '@' && m_pen.lineWidth + advance + Advance(next) > m_wrap) {
            NewLine(m_breakHeight);
            return;
        }
        m_pen.x += advance;
        m_pen.lineWidth += advance;
    }

    void Quad(const qvFontGlyph& glyph, std::uint8_t c) {
        if (!m_out) return;
        QV_ASSERT(m_written + 6 <= m_capacity);
        if (m_written + 6 > m_capacity) return;
        const float sx = BitmapScaleX();
        const float hs = m_font->horizontalScale;
        float offset = glyph.bearing * hs;
        if ((m_flags & kQvTextFlag_FixedWidthDigits) && c >= '0' && c <= '9')
            offset = (m_font->widestDigit - glyph.drawnWidth) * 0.5f * hs * sx;
        else if (m_flags & kQvTextFlag_Monospace)
            offset = (m_font->widestGlyph - glyph.drawnWidth) * 0.5f * hs * sx;
        const float left = m_pen.x + offset;
        const float right = left + glyph.drawnWidth * hs * sx;
        const float top = m_pen.y;
        const float bottom = m_pen.y + m_lineHeight;
        const qvImage* page = qv_Font_GetPage(m_font, qv_Font_PageIndexOf(glyph.v0));
        const float pageHeight = page && page->height > 0 ? static_cast<float>(page->height.load(std::memory_order_relaxed)) : 1.0f;
        const float topV = glyph.v0 - std::trunc(glyph.v0);
        const float bottomV = qv_Font_BottomV(glyph.v1, pageHeight);
        const std::uint32_t tl = qv_2D_VertexColour(m_colours[0]);
        const std::uint32_t tr = qv_2D_VertexColour(m_colours[1]);
        const std::uint32_t bl = qv_2D_VertexColour(m_colours[2]);
        const std::uint32_t br = qv_2D_VertexColour(m_colours[3]);
        const qv2DVertexTextured topLeft{left, top, 0.0f, tl, glyph.u0, topV};
        const qv2DVertexTextured topRight{right, top, 0.0f, tr, glyph.u1, topV};
        const qv2DVertexTextured bottomRight{right, bottom, 0.0f, br, glyph.u1, bottomV};
        const qv2DVertexTextured bottomLeft{left, bottom, 0.0f, bl, glyph.u0, bottomV};
        qv2DVertexTextured* v = m_out + m_written;
        v[0] = topLeft;
        v[1] = topRight;
        v[2] = bottomRight;
        v[3] = topLeft;
        v[4] = bottomRight;
        v[5] = bottomLeft;
        m_written += 6;
    }

    const BitmapRun& m_run;
    qvFont* m_font;
    std::uint32_t m_flags;
    float m_wrap;
    BitmapPen& m_pen;
    qv2DVertexTextured* m_out;
    int m_capacity;
    std::uint32_t m_colours[4] = {};
    float m_lineHeight = 0.0f;
    float m_breakHeight = 0.0f;
    bool m_aligned = false;
    int m_written = 0;
    int m_lineFirst = 0;
};

// One run's vertices (into out, at most capacity; none when out is null) while the pen moves.
int qv_Text_WriteBitmapVertices(const BitmapRun& run, std::uint32_t flags, float wrapWidth, BitmapPen& pen,
                                qv2DVertexTextured* out, int capacity, bool lastRun) {
    return BitmapRunWriter(run, flags, wrapWidth, pen, out, capacity).Write(lastRun);
}

// Vertical alignment: the runs' lines (the first font's line height) above y (bottom) or half of them
// (middle).
void qv_Text_AlignVertical(float* y, int runCount, qvFont* font, std::uint32_t flags) {
    const float runLines = static_cast<float>(runCount) * BitmapLineHeight(font);
    if (flags & kQvTextFlag_AlignBottom)
        *y -= runLines;
    else if (flags & kQvTextFlag_AlignMiddle)
        *y -= std::floor(runLines * 0.5f);
}

// The draw callback: the run's vertices in transient space and one triangle-list command for its page.
void qv_Text_DrawRunCallback(const BitmapRun& run, std::uint32_t flags, float wrapWidth, BitmapPen& pen, bool lastRun) {
    qvDynamicVertexSpace space;
    qv2DVertexTextured* vertices = run.vertices > 0 ? qv_2D_AllocVertices(&space, static_cast<std::uint32_t>(run.vertices)) : nullptr;
    const int written = qv_Text_WriteBitmapVertices(run, flags, wrapWidth, pen, vertices, run.vertices, lastRun);
    if (!vertices) return;  // 2D drawing unavailable: the pen still moved
    qv2DCommand command;
    qv_2D_InitCommand(&command);
    qvImage* page = qv_Font_GetPage(run.font, std::max(run.pageIndex, 0));
    if (page && !qv_2D_HoldImage(&command, page)) {
        qv_DynamicVertices_Free(&space, kQv2DVertexConsumer, 0);
        return;
    }
    std::uint32_t colours[4];
    qv_Font_GetCurrentColours(run.font, colours, &command.blend);
    command.kind = kQv2DKind_Triangles;
    command.vertexData = qv_DynamicVertices_Free(&space, kQv2DVertexConsumer, written);
    command.primitiveCount = static_cast<std::uint32_t>(written / 3);
    qv_2D_SubmitToCurrent(&command);
}

// The measure callback: the run's vertices in scratch memory, their positions widening the bounds.
void qv_Text_MeasureRunCallback(const BitmapRun& run, std::uint32_t flags, float wrapWidth, BitmapPen& pen, bool lastRun) {
    thread_local std::vector<qv2DVertexTextured> scratch;
    scratch.resize(static_cast<std::size_t>(run.vertices));
    const int written = qv_Text_WriteBitmapVertices(run, flags, wrapWidth, pen, scratch.data(), run.vertices, lastRun);
    for (int i = 0; i < written; ++i) {
        const std::int32_t x = static_cast<std::int32_t>(scratch[static_cast<std::size_t>(i)].x);
        const std::int32_t y = static_cast<std::int32_t>(scratch[static_cast<std::size_t>(i)].y);
        t_bounds[0] = std::min(t_bounds[0], x);
        t_bounds[1] = std::min(t_bounds[1], y);
        t_bounds[2] = std::max(t_bounds[2], x);
        t_bounds[3] = std::max(t_bounds[3], y);
    }
}

}  // namespace

bool qv_Text_WordFits(qvFont* font, const char* rest, float available, float lineWidth, std::uint32_t flags) {
    if (available == 0.0f || !rest || static_cast<std::uint8_t>(*rest) < '!') return true;
    qvFont* measuring = font ? font : qv_Font_GetDefault();
    float sum = lineWidth;
    for (const char* p = rest; static_cast<std::uint8_t>(*p) >= '!';) {
        if (*p == '@') {
            const qvTextCode code = qv_Text_ParseCode(p);
            if (code.kind == kQvTextCode_At) {
                sum += qv_Font_GetCharAdvance(measuring, '@', flags);
            } else if (code.kind == kQvTextCode_Font) {
                measuring = qv_Text_FontOfSlot(code.value);
            } else {
                break;
            }
            p += code.length;
            continue;
        }
        sum += qv_Font_GetCharAdvance(measuring, static_cast<std::uint8_t>(*p), flags);
        ++p;
    }
    return sum <= available;
}

void qv_Text_AlignStart(const char* text, qvFont* font, std::uint32_t flags, float* ioX) {
    if (!ioX || !(flags & (kQvTextFlag_AlignRight | kQvTextFlag_AlignCentre))) return;
    const float width = qv_Text_MeasureWidth(font, text, flags) * BitmapScaleX();
    if (flags & kQvTextFlag_AlignRight)
        *ioX -= width;
    else
        *ioX -= std::floor(width * 0.5f);
}

float qv_Text_DrawBitmap(const char* text, std::uint32_t flags, float x, float y, float wrapWidth, QV::Renderer* /*renderer*/,
                         qvFont* font) {
    if (!font) font = qv_Font_GetDefault();
    if (!text) return y;
    x *= BitmapScaleX();
    y *= BitmapScaleY();
    wrapWidth *= BitmapScaleX();
    font->lastPenX = 0;
    font->widestLine = 0;
    if (wrapWidth <= 0.0f) qv_Text_AlignStart(text, font, flags, &x);

    BitmapRun runs[kQvTextMaxRuns];
    int count = 0;
    if (!qv_Text_SplitRuns(text, font, runs, &count)) {
        if (!qv_GraphicsData_FontsState().runsOverflowLogged.exchange(true))
            qv_Log("Text: more than %d font runs in one text; the rest is not drawn", kQvTextMaxRuns);
    }
    qv_Text_AlignVertical(&y, count, font, flags);

    BitmapPen pen{x, y, x, 0.0f};
    const bool measuring = (flags & kQvTextFlag_MeasureOnly) != 0;
    for (int i = 0; i < count; ++i) {
        const BitmapRun& run = runs[i];
        const bool last = i == count - 1;
        // A run without glyphs goes through its callback as well (it draws nothing): its tabs, newlines and
        // spaces still move the pen that the next run starts from.
        if (run.font) {
            if (measuring)
                qv_Text_MeasureRunCallback(run, flags, wrapWidth, pen, last);
            else
                qv_Text_DrawRunCallback(run, flags, wrapWidth, pen, last);
        }
        if (!last && run.font && runs[i + 1].font) pen.y -= runs[i + 1].font->lineHeight - run.font->lineHeight;
    }
    return pen.y;
}

float qv_Text_MeasureWidth(qvFont* font, const char* text, std::uint32_t flags) {
    if (!font) font = qv_Font_GetDefault();
    if (!text) return 0.0f;
    float width = 0.0f;
    for (const char* p = text; *p;) {
        if (*p == '@') {
            const qvTextCode code = qv_Text_ParseCode(p);
            if (code.kind == kQvTextCode_At)
                width += qv_Font_GetCharAdvance(font, '@', flags);
            else if (code.kind == kQvTextCode_Font)
                font = qv_Text_FontOfSlot(code.value);
            else if (code.kind == kQvTextCode_Jump)
                width = static_cast<float>(code.value) * BitmapScaleX();
            p += code.length;
            continue;
        }
        width += qv_Font_GetCharAdvance(font, static_cast<std::uint8_t>(*p), flags);
        ++p;
    }
    return width / BitmapScaleX();
}

float qv_Text_MeasureTwoFonts(qvFont* font, qvFont* secondFont, const char* text, std::uint32_t flags) {
    if (!font) font = qv_Font_GetDefault();
    if (!secondFont) secondFont = font;
    if (!text) return 0.0f;
    qvFont* current = font;
    float width = 0.0f;
    for (const char* p = text; *p; ++p) {
        if (*p == '{') {
            current = secondFont;
        } else if (*p == '}') {
            current = font;
        } else {
            width += qv_Font_GetCharAdvance(current, static_cast<std::uint8_t>(*p), flags);
        }
    }
    return width / BitmapScaleX();
}

void qv_Text_GetRect(qvTextRect* outRect, qvFont* font, const char* text, std::uint32_t flags, int wrapWidth) {
    if (!outRect) return;
    *outRect = qvTextRect{0, 0, 0, 0};
    if (!font) font = qv_Font_GetDefault();
    if (!text || font->kind == kQvFontKind_Metric) return;
    if (!qv_Font_IsTableKind(font)) {
        // Sorted fonts have no glyph per byte: the wide path measures them.
        std::u16string wide;
        for (const char* p = text; *p; ++p) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
        float bounds[4] = {};
        qv_Text_DrawAt(font, wide.c_str(), flags, 0.0f, 0.0f, -1, static_cast<float>(wrapWidth), kQvTextMode_Bounds, bounds,
                       nullptr, 0);
        *outRect = qvTextRect{static_cast<std::int32_t>(bounds[0]), static_cast<std::int32_t>(bounds[1]),
                              static_cast<std::int32_t>(bounds[2]), static_cast<std::int32_t>(bounds[3])};
        return;
    }
    QV::Viewport* saved = qv_2D_SetTarget(nullptr);
    t_bounds[0] = t_bounds[1] = kQvBitmapBoundsReset;
    t_bounds[2] = t_bounds[3] = -kQvBitmapBoundsReset;
    const std::uint32_t measure = flags | kQvTextFlag_MeasureOnly;
    if (flags & kQvTextFlag_Shadow)
        qv_Text_DrawBitmap(text, measure, static_cast<float>(font->shadowOffset[0]), static_cast<float>(font->shadowOffset[1]),
                           static_cast<float>(wrapWidth), nullptr, font);
    qv_Text_DrawBitmap(text, measure & ~kQvTextFlag_Shadow, 0.0f, 0.0f, static_cast<float>(wrapWidth), nullptr, font);
    qv_2D_SetTarget(saved);
    if (t_bounds[2] < t_bounds[0]) return;  // nothing visible
    *outRect = qvTextRect{t_bounds[0], t_bounds[1], t_bounds[2] - t_bounds[0] + 1, t_bounds[3] - t_bounds[1] + 1};
}

void qv_Text_GetBounds(std::int32_t outBounds[4]) {
    for (int i = 0; i < 4; ++i) outBounds[i] = t_bounds[i];
}
