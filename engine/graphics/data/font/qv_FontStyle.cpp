// Font style setters.
#include "engine/graphics/data/font/qv_FontStyle.h"

#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/image/qv_Image.h"

namespace {

// Font styling is plain writes to the font's fields, with no drawing or rebuilding. Colours come
// either from a shared colour set or from the font's own four corners, and the setters that edit
// colours or blend mode make the own values current by setting the index to -1. Current scales are
// derived from base scales, so text can be scaled and reset without losing the base. Spacing and
// baseline setters also store a mark taken from the state of the font's image.
qvFont* StyleResolve(qvFont* font) { return font ? font : qv_Font_GetDefault(); }

// An index outside the table on either side, not just -1, selects the font's own colours.
bool StyleUsesColourSet(const qvFont* font) { return font->colourIndex >= 0 && font->colourIndex < kQvFontColourSetCount; }

// The signed step keeps the conversion of small negative values defined. The fraction is cut and
// the result wraps instead of clamping: 0.5 gives 127, 2.0 gives 510 and then 254.
std::uint32_t StyleAlphaByte(float alpha) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(alpha * 255.0f)) & 0xFFu; }

// Whether a value set now is marked to survive the coming build: no image yet, or its upload pending.
std::uint8_t StyleMarkNow(const qvFont* font) {
    return !font->image || (font->image->flagsE.load(std::memory_order_relaxed) & kQvImageE_UploadPending) ? 1 : 0;
}

}  // namespace

void qv_Font_GetCurrentColours(const qvFont* font, std::uint32_t outColours[4], std::uint32_t* outBlendMode) {
    const qvFont* resolved = font ? font : qv_Font_GetDefault();
    if (StyleUsesColourSet(resolved)) {
        const qvFontColourSet& set = qv_Font_GetColourSet(resolved->colourIndex);
        for (int i = 0; i < 4; ++i) outColours[i] = set.colours[i];
        if (outBlendMode) *outBlendMode = set.blendMode;
    } else {
        for (int i = 0; i < 4; ++i) outColours[i] = resolved->colours[i];
        if (outBlendMode) *outBlendMode = resolved->blendMode;
    }
}

int qv_Font_SetColourIndex(qvFont* font, int index) {
    if (!font) return 0;
    const int previous = font->colourIndex;
    // Stored without a range check; an index outside the table simply leaves the own colours in
    // use.
    font->colourIndex = index;
    if (font->kind == kQvFontKind_Metric && index >= 0 && index < kQvFontColourSetCount) {
        const qvFontColourSet& set = qv_Font_GetColourSet(index);
        for (int i = 0; i < 4; ++i) font->colours[i] = set.colours[i];
        font->blendMode = set.blendMode;
    }
    return previous;
}

int qv_Font_SetColours(qvFont* font, std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3,
                       std::uint32_t blendMode) {
    font = StyleResolve(font);
    font->colours[0] = c0;
    font->colours[1] = c1;
    font->colours[2] = c2;
    font->colours[3] = c3;
    font->blendMode = blendMode;
    font->colourIndex = -1;
    return 0;
}

void qv_Font_SetColour(qvFont* font, std::uint32_t colour) {
    font = StyleResolve(font);
    std::uint32_t current[4];
    // Called for the blend mode: it writes the mode in use into the font before the index is
    // cleared. Without this, leaving a colour set would bring back the font's older own mode.
    qv_Font_GetCurrentColours(font, current, &font->blendMode);
    for (std::uint32_t& c : font->colours) c = colour;
    font->colourIndex = -1;
}

void qv_Font_SetAlpha(qvFont* font, float alpha) {
    font = StyleResolve(font);
    std::uint32_t current[4];
    qv_Font_GetCurrentColours(font, current, &font->blendMode);
    const std::uint32_t a = StyleAlphaByte(alpha) << 24;
    // A corner of 0x80FF2010 with alpha 0.5 becomes 0x7FFF2010.
    for (int i = 0; i < 4; ++i) font->colours[i] = (current[i] & 0xFFFFFFu) | a;
    font->colourIndex = -1;
}

void qv_Font_SetColourAlpha(qvFont* font, std::uint32_t rgb, float alpha) {
    font = StyleResolve(font);
    std::uint32_t current[4];
    qv_Font_GetCurrentColours(font, current, &font->blendMode);
    const std::uint32_t colour = (StyleAlphaByte(alpha) << 24) | (rgb & 0xFFFFFFu);
    for (std::uint32_t& c : font->colours) c = colour;
    font->colourIndex = -1;
}

void qv_Font_SetBlendMode(qvFont* font, std::uint32_t blendMode) {
    font = StyleResolve(font);
    std::uint32_t current[4];
    qv_Font_GetCurrentColours(font, current, nullptr);
    // The set's colours have to be copied into the font before the index changes, or the text
    // would jump to the old own corners.
    for (int i = 0; i < 4; ++i) font->colours[i] = current[i];
    font->blendMode = blendMode;
    font->colourIndex = -1;
}

void qv_Font_ResetStyle(qvFont* font) {
    const bool given = font != nullptr;
    font = StyleResolve(font);
    std::uint32_t current[4];
    // The blend mode in use survives the reset; the colours become opaque white.
    qv_Font_GetCurrentColours(font, current, &font->blendMode);
    font->colourIndex = -1;
    for (std::uint32_t& c : font->colours) c = 0xFFFFFFFFu;
    font->horizontalScale = font->baseHorizontalScale;
    font->verticalScale = font->baseVerticalScale;
    // With a null argument the default font gets only its colours and scales reset; its spacings,
    // baseline offset and marks stay.
    if (!given) return;
    const std::uint8_t mark = StyleMarkNow(font);
    font->letterSpacing = 0.0f;
    font->lineSpacing = 0.0f;
    font->spare[0] = 0;
    font->baselineOffset = 0.0f;
    // The zeros count as set values too, so a build still to come keeps them under the mark rule.
    font->letterSpacingMark = font->lineSpacingMark = font->baselineOffsetMark = mark;
}

void qv_Font_SetBaseScale(qvFont* font, float sx, float sy) {
    font = StyleResolve(font);
    // Only the base changes; the current scale follows at the next qv_Font_SetScale or reset.
    font->baseHorizontalScale = sx;
    font->baseVerticalScale = sy;
}

void qv_Font_SetScale(qvFont* font, float fx, float fy) {
    font = StyleResolve(font);
    // Multiplies the base, not the current scale, so repeated calls do not build up: base 2 with
    // factor 1.5 gives 3 each time.
    font->horizontalScale = font->baseHorizontalScale * fx;
    font->verticalScale = font->baseVerticalScale * fy;
}

bool qv_Font_GetScale(const qvFont* font, float* outSx, float* outSy) {
    const qvFont* resolved = font ? font : qv_Font_GetDefault();
    if (!resolved) return false;
    if (outSx) *outSx = resolved->horizontalScale;
    if (outSy) *outSy = resolved->verticalScale;
    return true;
}

void qv_Font_ResetDefaultScale() {
    qvFont* font = qv_Font_GetDefault();
    font->horizontalScale = font->baseHorizontalScale;
    font->verticalScale = font->baseVerticalScale;
}

void qv_Font_SetBaselineOffset(qvFont* font, float value) {
    if (!font) return;
    font->baselineOffset = value;
    font->baselineOffsetMark = StyleMarkNow(font);
}

void qv_Font_ClearLineSpacing(qvFont* font) {
    if (!font) return;
    font->lineSpacing = 0.0f;
    font->lineSpacingMark = StyleMarkNow(font);
}

void qv_Font_ClearLetterSpacing(qvFont* font) {
    if (!font) return;
    font->letterSpacing = 0.0f;
    font->letterSpacingMark = StyleMarkNow(font);
}

int qv_Font_SetRubyFont(qvFont* font, qvFont* rubyFont, float raise, float hScale, float vScale) {
    font = StyleResolve(font);
    // The pointer is stored without adding a reference, so the ruby font must outlive its use
    // here. Null detaches it.
    font->rubyFont = rubyFont;
    // Both fonts receive the same three values; with a null ruby font they are still written to
    // the main one.
    for (qvFont* target : {font, rubyFont}) {
        if (!target) continue;
        target->rubyRaise = raise;
        target->rubyHorizontalScale = hScale;
        target->rubyVerticalScale = vScale;
    }
    return 0;
}
