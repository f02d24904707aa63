// Font metrics.
#include "engine/graphics/data/font/qv_FontMetrics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/graphics/data/image/qv_Image.h"

namespace {

// Atlases never have more pages than this; a coordinate naming a later one names none.
constexpr float kQvFontPageLimit = 65536.0f;

const qvFont* MetricsResolve(const qvFont* font) { return font ? font : qv_Font_GetDefault(); }
qvFont* MetricsResolve(qvFont* font) { return font ? font : qv_Font_GetDefault(); }

float MetricsScaleX() { return qv_2D_GetThreadState().scaleX; }
float MetricsScaleY() { return qv_2D_GetThreadState().scaleY; }

bool MetricsIsDigit(std::uint32_t code) { return code >= '0' && code <= '9'; }

// The glyph width under the advance rule; present false when the character has no glyph.
float MetricsBaseWidth(const qvFont* font, std::uint32_t code, std::uint32_t flags, bool withBearing, bool* present) {
    *present = true;
    // Digits are tested before monospace, so with both flags a digit takes the widest digit and
    // other characters the widest glyph. Neither case looks the character up, so one without a
    // glyph still advances.
    if ((flags & kQvTextFlag_FixedWidthDigits) && MetricsIsDigit(code)) return font->widestDigit;
    if (flags & kQvTextFlag_Monospace) return font->widestGlyph;
    if (qv_Font_IsTableKind(font)) {
        // A negative count is turned into 0 before the cast; as an unsigned number it would be
        // huge and let codes past the end of the table.
        if (!font->glyphs || code >= static_cast<std::uint32_t>(font->glyphCount > 0 ? font->glyphCount : 0)) {
            *present = false;
            return 0.0f;
        }
        return font->glyphs[code].width;
    }
    const qvFontGlyph* glyph = qv_Font_FindGlyph(font, code);
    if (!glyph) {
        *present = false;
        return 0.0f;
    }
    return glyph->width + (withBearing && font->kind == kQvFontKind_Runtime ? glyph->bearing : 0.0f);
}

float MetricsAdvance(const qvFont* font, std::uint32_t code, std::uint32_t flags, bool withBearing) {
    bool present = false;
    const float width = MetricsBaseWidth(font, code, flags, withBearing, &present);
    // A missing glyph leaves here so that it does not pick up the letter spacing either.
    if (!present) return 0.0f;
    // Spacing is added before scaling and so scales with the text: width 10, spacing 2, font scale
    // 1.5 and 2D scale 2 give 36.
    return (width + font->letterSpacing) * font->horizontalScale * MetricsScaleX();
}

}  // namespace

float qv_Font_GetAdvance(const qvFont* font, std::uint32_t code, std::uint32_t flags) {
    return MetricsAdvance(MetricsResolve(font), code, flags, true);
}

float qv_Font_GetCharAdvance(const qvFont* font, std::uint32_t code, std::uint32_t flags) {
    font = MetricsResolve(font);
    const float advance = MetricsAdvance(font, code, flags, false);
    // Negative letter spacing can outweigh a narrow glyph: width 4 with spacing -6 gives -2, which
    // becomes 0 for table fonts, while other kinds keep the step back.
    return qv_Font_IsTableKind(font) && advance < 0.0f ? 0.0f : advance;
}

float qv_Font_GetGlyphAdvance(const qvFont* font, std::uint32_t code) {
    return MetricsAdvance(MetricsResolve(font), code, 0, true);
}

int qv_Font_PageIndexOf(float v) {
    // Written as negated comparisons so that NaN fails as well, and the cast below only sees
    // values an int can hold. 2.75 gives page 2, -0.5 gives -1.
    if (!(v >= 0.0f) || !(v < kQvFontPageLimit)) return -1;
    return static_cast<int>(v);
}

float qv_Font_BottomV(float v1, float pageHeight) {
    const float t = 0.5f / pageHeight;
    // The half texel t keeps a glyph that ends exactly at its page's lower edge on that page. With
    // height 100, t is 0.005: v1 = 3.0 truncates 2.995 to 2 and gives 1.005, where truncating 3.0
    // itself would wrap the edge to the top. In mid-page, 2.5 gives 0.505.
    return v1 - std::trunc(v1 - t) + t;
}

void qv_Font_ComputeLineHeight(qvFont* font) {
    font = MetricsResolve(font);
    if (font->kind == kQvFontKind_Metric) {
        font->lineHeight = font->descent + std::fmax(font->heightB, font->heightC);
        return;
    }
    for (int i = 0; i < font->glyphCount; ++i) {
        const qvFontGlyph& glyph = font->glyphs[i];
        // A quad without width draws nothing, so it has no say in the line height.
        if (glyph.u0 == glyph.u1) continue;
        const qvImage* page = qv_Font_GetPage(font, qv_Font_PageIndexOf(glyph.v0));
        const float h = page ? static_cast<float>(page->height.load(std::memory_order_relaxed)) : 0.0f;
        if (h <= 0.0f) continue;
        const float bottom = qv_Font_BottomV(glyph.v1, h);
        // Both edges are taken relative to the page, then turned into pixels: height 100, v0 = 1.2
        // and v1 = 1.5 give (0.505 - 0.2) x 100 = 30.5.
        const float height = (bottom - (glyph.v0 - std::trunc(glyph.v0))) * h;
        if (height > font->lineHeight) font->lineHeight = height;
    }
}

float qv_Font_GetLineHeight(qvFont* font) {
    font = MetricsResolve(font);
    // Zero stands for not computed yet. A font whose glyphs yield no height stays at 0 and is
    // scanned again on each call.
    if (font->lineHeight == 0.0f) qv_Font_ComputeLineHeight(font);
    return font->lineHeight;
}

float qv_Font_GetLinePitch(qvFont* font) {
    font = MetricsResolve(font);
    // Takes the stored line height as it is, without the lazy computation of
    // qv_Font_GetLineHeight, so the result is 0 until a height has been computed.
    return font->lineHeight * font->verticalScale * MetricsScaleY();
}

float qv_Font_GetLineAdvance(qvFont* font) {
    font = MetricsResolve(font);
    // The factor 1.4 applies to the height alone: height 20 and spacing 2 give 30 before the
    // scales. The stored height is not computed here either.
    return (font->lineHeight * 1.4f + font->lineSpacing) * font->verticalScale * MetricsScaleY();
}

float qv_Font_GetScaledLineHeight(qvFont* font) {
    font = MetricsResolve(font);
    // The font's own scale is included, but not the thread's 2D scale.
    return qv_Font_GetLineHeight(font) * font->verticalScale;
}

float qv_Font_GetDefaultMonoWidth() {
    const qvFont* font = qv_Font_GetDefault();
    return font->horizontalScale * font->widestGlyph;
}

float qv_Font_GetMaxLineHeight(qvFont* font, const char* text) {
    float largest = qv_Font_GetScaledLineHeight(font);
    if (!text) return largest;
    for (const char* at = text; (at = std::strstr(at, "@F(")) != nullptr;) {
        // Stepping past the code's opening makes the next search start behind it, so the loop
        // ends.
        at += 3;
        char* end = nullptr;
        const long slot = std::strtol(at, &end, 10);
        // When no number follows, strtol leaves end at the start. "@F(x)" and "@F(40)" therefore
        // both give null, which the next call resolves to the default font.
        qvFont* named = end != at && slot >= 0 && slot < kQvFontSlotCount ? qv_Font_Get(static_cast<int>(slot)) : nullptr;
        const float height = qv_Font_GetScaledLineHeight(named);
        if (height > largest) largest = height;
    }
    return largest;
}

// The advance already contains the 2D scale, which is divided out again, so that scale must not be
// 0 here.
float qv_Font_GetWidthOfH(const qvFont* font) { return qv_Font_GetCharAdvance(font, 'H', 0) / MetricsScaleX(); }

void qv_Font_UpdateWidths(qvFont* font) {
    font = MetricsResolve(font);
    // Decided once before the loop: testing the field inside it would stop the search after the
    // first width stored. A non-zero value is kept, so a caller that wants a fresh result has to
    // zero it first.
    const bool digits = font->widestDigit == 0.0f;
    const bool glyphs = font->widestGlyph == 0.0f;
    for (std::uint32_t code = 32; code <= 95; ++code) {
        const qvFontGlyph* glyph = qv_Font_FindGlyph(font, code);
        if (!glyph) continue;
        if (digits && MetricsIsDigit(code) && glyph->width > font->widestDigit) font->widestDigit = glyph->width;
        if (glyphs && glyph->width > font->widestGlyph) font->widestGlyph = glyph->width;
    }
}

void qv_Font_UpdateWidthsTable(qvFont* font) {
    font = MetricsResolve(font);
    const bool digits = font->widestDigit == 0.0f;
    const bool glyphs = font->widestGlyph == 0.0f;
    const int count = font->glyphs ? std::min(font->glyphCount, 128) : 0;
    for (int code = 0; code < count; ++code) {
        const float width = font->glyphs[code].width;
        if (digits && MetricsIsDigit(static_cast<std::uint32_t>(code)) && width > font->widestDigit) font->widestDigit = width;
        if (glyphs && width > font->widestGlyph) font->widestGlyph = width;
    }
}

qvImage* qv_Font_GetImage(const qvFont* font) { return MetricsResolve(font)->image; }

int qv_Font_GetPageCount(const qvFont* font) {
    int count = 0;
    for (const qvImage* page = MetricsResolve(font)->image; page; page = page->next) ++count;
    return count;
}

qvImage* qv_Font_GetPage(const qvFont* font, int index) {
    if (index < 0) return nullptr;
    qvImage* page = MetricsResolve(font)->image;
    // Running off the end of the chain leaves page null, so an index past the last page gives
    // null.
    for (; page && index > 0; --index) page = page->next;
    return page;
}

qvImage* qv_Font_AddPage(qvFont* font) {
    font = MetricsResolve(font);
    qvImage* page = qv_Image_CreateEmpty(0, 0, 0, nullptr);
    if (!page) return nullptr;
    if (!font->image) {
        font->image = page;
        return page;
    }
    qvImage* last = font->image;
    while (last->next) last = last->next;
    // The chain's root owns its followers: the new page's own reference goes with the root.
    last->next = page;
    // The links run both ways, and both neighbours carry the chained flag.
    page->previous = last;
    last->flagsB |= kQvImageB_Chained;
    page->flagsB |= kQvImageB_Chained;
    return page;
}

bool qv_Font_GetGlyphQuadUV(const qvFont* font, std::uint32_t code, qvImage** outPage, float outUV[4]) {
    font = MetricsResolve(font);
    const qvFontGlyph* glyph = qv_Font_GetGlyph(font, code);
    if (!glyph) return false;
    qvImage* page = qv_Font_GetPage(font, qv_Font_PageIndexOf(glyph->v0));
    const float h = page ? static_cast<float>(page->height.load(std::memory_order_relaxed)) : 0.0f;
    if (!page || h <= 0.0f) return false;
    if (outPage) *outPage = page;
    if (outUV) {
        outUV[0] = glyph->u0;
        // The integer part of v0 has served as page index above; only the fraction is a coordinate
        // on that page.
        outUV[1] = glyph->v0 - std::trunc(glyph->v0);
        outUV[2] = glyph->u1;
        outUV[3] = qv_Font_BottomV(glyph->v1, h);
    }
    return true;
}
