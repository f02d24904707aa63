/*
 * Lays the indicator text out twice under one rotation: once in bounds mode to get its rectangle,
 * then, after a grey quad has been drawn over that rectangle, in draw mode, so that the letters
 * end up on top. The font given is changed in place for both passes and put back by SavedFont's
 * destructor, so nothing else should use that font meanwhile. Without text or any font it returns
 * before the font is touched.
 */
#include "engine/graphics/data/font/qv_TextInputIndicator.h"

#include <cmath>
#include <cstdint>

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_TextLayout.h"
#include "engine/system/locale/qv_TextInput.h"

namespace {

constexpr float kQvDegreesToRadians = 0.017453292f;
constexpr float kQvIndicatorOffset = 10.0f;
constexpr std::uint32_t kQvIndicatorBackground = 0xFF808080u;

// The font as it was, given back when the drawing is done.
struct SavedFont {
    explicit SavedFont(qvFont* font)
        : font(font), colourIndex(font->colourIndex), horizontal(font->horizontalScale), vertical(font->verticalScale) {
        for (int i = 0; i < 4; ++i) colours[i] = font->colours[i];
    }
    ~SavedFont() {
        for (int i = 0; i < 4; ++i) font->colours[i] = colours[i];
        font->colourIndex = colourIndex;
        font->horizontalScale = horizontal;
        font->verticalScale = vertical;
    }
    SavedFont(const SavedFont&) = delete;
    SavedFont& operator=(const SavedFont&) = delete;

    qvFont* font;
    std::uint32_t colours[4];
    std::int32_t colourIndex;
    float horizontal, vertical;
};

}  // namespace

int qv_TextInput_DrawIndicator(qvFont* font) {
    const char16_t* text = qv_TextInput_GetIndicatorText();
    if (!font) font = qv_Font_GetDefault();
    if (!text || !font) return 0;
    const std::uint32_t colour = qv_TextInput_GetIndicatorColour();
    // Built after the null checks, since it reads the font at once, and before the first change,
    // since it restores what it read.
    SavedFont saved(font);
    for (std::uint32_t& c : font->colours) c = colour;
    font->colourIndex = -1;  // the font's own colours
    font->horizontalScale = font->baseHorizontalScale;
    font->verticalScale = font->baseVerticalScale;

    const float angle = qv_2D_GetThreadState().textAngle * kQvDegreesToRadians;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // The x axis goes to (c, s) and the y axis to (-s, c), then the offset is added; at 90 degrees
    // a line runs along (0, 1).
    const float transform[6] = {c, s, -s, c, kQvIndicatorOffset, kQvIndicatorOffset};
    float rect[4] = {};
    qv_Font_LayoutText(font, text, 0, transform, 0, 0.0f, kQvTextMode_Bounds, rect, nullptr, 0, nullptr);
    const std::uint32_t grey[4] = {kQvIndicatorBackground, kQvIndicatorBackground, kQvIndicatorBackground,
                                   kQvIndicatorBackground};
    qv_2D_DrawImage(grey, 0, rect[0], rect[1], rect[2], rect[3], nullptr, nullptr, nullptr);
    qv_Font_LayoutText(font, text, 0, transform, 0, 0.0f, kQvTextMode_Draw, nullptr, nullptr, 0, nullptr);
    return 0;
}
