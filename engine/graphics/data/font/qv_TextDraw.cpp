// The text entry points: dispatch by font kind, the shadow pass and the formatting forms.
#include <cstdarg>
#include <cstdio>

#include <string>

#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_Text.h"
#include "engine/graphics/data/font/qv_TextLayout.h"
#include "engine/graphics/data/font/qv_TextMetric.h"

namespace {

// Formats into the text buffer; a longer result keeps its first 1023 characters.
void DrawFormat(char (&buffer)[kQvTextFormatBuffer], const char* format, va_list args) {
    // A null format leaves this empty string, which is drawn as a text and not treated as null:
    // with a table font the pen still moves down one line.
    buffer[0] = '\0';
    if (format) std::vsnprintf(buffer, sizeof buffer, format, args);
}

// The bitmap path with its shadow pass first: the shadow at the font's shadow offset in the shadow
// colours (inline colour codes ignored), then the text.
float DrawBitmapWithShadow(qvFont* font, const char* text, std::uint32_t flags, float x, float y, int wrapWidth) {
    // The font must already be resolved, since its shadow offset is read here. The offset is added
    // before qv_Text_DrawBitmap applies the 2D scale, so it scales with the text: x 100 with
    // offset 2 at scale 1.5 puts the shadow at 153 and the text at 150. The flag stays set for
    // this pass because it selects the shadow colours and makes the colour codes ignored.
    if (flags & kQvTextFlag_Shadow)
        qv_Text_DrawBitmap(text, flags, x + static_cast<float>(font->shadowOffset[0]), y + static_cast<float>(font->shadowOffset[1]),
                           static_cast<float>(wrapWidth), nullptr, font);
    // Clearing the flag gives this pass the font's own colours and lets colour codes work. Its pen
    // y is the one returned, so the shadow offset never enters the result, and the font's lastPenX
    // and widestLine, reset by each pass, end up describing the text.
    return qv_Text_DrawBitmap(text, flags & ~kQvTextFlag_Shadow, x, y, static_cast<float>(wrapWidth), nullptr, font);
}

// The text widened byte by byte into the thread's shared wide string.
const char16_t* DrawWiden(const char* text) {
    // One string per thread, so the returned pointer holds only until the next call on the same
    // thread; use it at once and don't store it.
    thread_local std::u16string wide;
    wide.clear();
    // The step through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9
    // where char is signed. Each byte becomes one character, so multi-byte encodings are not
    // decoded.
    for (const char* p = text; *p; ++p) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return wide.c_str();
}

// The global text rotation with the position as translation.
void DrawWideTransform(float x, float y, float m[6]) {
    const qv2DThreadState& state = qv_2D_GetThreadState();
    // Two axis pairs, then the translation: with cosine 1 and sine 0 this is {1, 0, 0, 1, x, y}.
    // The position is stored as given, without the thread's 2D scale.
    m[0] = state.textCos;
    m[1] = state.textSin;
    m[2] = -state.textSin;
    m[3] = state.textCos;
    m[4] = x;
    m[5] = y;
}

// Draws with any font kind; the pen y after bitmap text, 0 for the other kinds.
float DrawAnyKind(qvFont* font, const char* text, std::uint32_t flags, float x, float y, int lineIndex, int wrapWidth,
                  const float* fadePoints = nullptr, int fadePointCount = 0) {
    // The default font has to be chosen before the kind is read, as the dispatch and the shadow
    // pass both dereference the font.
    if (!font) font = qv_Font_GetDefault();
    switch (font->kind) {
    case kQvFontKind_Table:
    case kQvFontKind_Cells:
        // The bitmap path takes neither the line index nor the fade points; the metric path below
        // takes the line index but no fade points.
        return DrawBitmapWithShadow(font, text, flags, x, y, wrapWidth);
    case kQvFontKind_Metric:
        qv_Text_DrawMetric(font, text, flags, x, y, lineIndex, static_cast<float>(wrapWidth));
        return 0.0f;
    // The wide-text kinds land here, the only branch that passes fade points on.
    default: {
        float m[6];
        DrawWideTransform(x, y, m);
        qv_Font_LayoutText(font, DrawWiden(text), flags, m, lineIndex, static_cast<float>(wrapWidth), kQvTextMode_Draw, nullptr,
                           fadePoints, fadePointCount, nullptr);
        return 0.0f;
    }
    }
}

}  // namespace

int qv_DrawText(QV::Renderer* /*renderer*/, qvFont* font, const char* text, std::uint32_t flags, int x, int y, int lineIndex,
                int wrapWidth, const float* fadePoints, int fadePointCount) {
    // Null text returns y as it came in, unscaled. Drawn bitmap text returns scaled pixels cut to
    // an integer: one top-aligned line of height 16 at y 10 with vertical scale 1 and 2D scale 2
    // gives 52.
    if (!text) return y;
    return static_cast<int>(DrawAnyKind(font, text, flags, static_cast<float>(x), static_cast<float>(y), lineIndex, wrapWidth,
                                        fadePoints, fadePointCount));
}

int qv_DrawTextf(QV::Renderer* renderer, qvFont* font, const char* format, std::uint32_t flags, int x, int y, int wrapWidth, ...) {
    char buffer[kQvTextFormatBuffer];
    va_list args;
    va_start(args, wrapWidth);
    // Formatting comes before the inline codes are parsed, so a code inside an argument works too:
    // "%s" with "@F(2)" switches the font. A cut at the buffer's end can split a code, which then
    // takes what is left of the text.
    DrawFormat(buffer, format, args);
    va_end(args);
    return qv_DrawText(renderer, font, buffer, flags, x, y, -1, wrapWidth, nullptr, 0);
}

int qv_DrawTextLinef(QV::Renderer* renderer, qvFont* font, const char* format, std::uint32_t flags, int x, int y, int lineIndex,
                     int wrapWidth, ...) {
    char buffer[kQvTextFormatBuffer];
    va_list args;
    va_start(args, wrapWidth);
    DrawFormat(buffer, format, args);
    va_end(args);
    return qv_DrawText(renderer, font, buffer, flags, x, y, lineIndex, wrapWidth, nullptr, 0);
}

int qv_DrawTextPlain(QV::Renderer* renderer, qvFont* font, const char* text, std::uint32_t flags, int x, int y, int wrapWidth) {
    return qv_DrawText(renderer, font, text, flags, x, y, -1, wrapWidth, nullptr, 0);
}

// The fade points have an effect only with wide-text fonts; with the other kinds this draws the
// same as qv_DrawTextPlain.
int qv_DrawTextFaded(QV::Renderer* renderer, qvFont* font, const char* text, std::uint32_t flags, int x, int y, int wrapWidth,
                     const float* fadePoints, int fadePointCount) {
    return qv_DrawText(renderer, font, text, flags, x, y, -1, wrapWidth, fadePoints, fadePointCount);
}

int qv_DrawTextWithBracketFont(QV::Renderer* renderer, qvFont* font, qvFont* bracketFont, const char* text,
                               std::uint32_t flags, int x, int y, int wrapWidth) {
    qvFont* resolved = font ? font : qv_Font_GetDefault();
    // This test relies on the order of the kind values: those below kQvFontKind_Sorted have no
    // two-font layout, so bracketFont is dropped and the braces are treated as ordinary
    // characters. Null text also goes this way and comes back as y.
    if (!text || resolved->kind < kQvFontKind_Sorted) return qv_DrawText(renderer, font, text, flags, x, y, -1, wrapWidth, nullptr, 0);
    qv_Text_DrawTwoFonts(resolved, bracketFont, DrawWiden(text), flags, static_cast<float>(x), static_cast<float>(y), -1,
                         static_cast<float>(wrapWidth), kQvTextMode_Draw, nullptr, nullptr);
    return 0;
}

int qv_DrawTextWithBracketFontFwd(QV::Renderer* renderer, qvFont* font, qvFont* bracketFont, const char* text,
                                  std::uint32_t flags, int x, int y, int wrapWidth) {
    return qv_DrawTextWithBracketFont(renderer, font, bracketFont, text, flags, x, y, wrapWidth);
}

// Unlike qv_DrawText, this keeps the fractions of the position and of the returned pen y, and
// passes no fade points. The shadow pass depends on kQvTextFlag_Shadow here as well. Note that
// font and renderer are in the opposite order.
float qv_DrawTextAtF(qvFont* font, QV::Renderer* /*renderer*/, const char* text, std::uint32_t flags, float x, float y,
                     int lineIndex, int wrapWidth) {
    if (!text) return y;
    return DrawAnyKind(font, text, flags, x, y, lineIndex, wrapWidth);
}

float qv_DrawTextAtFFwd(qvFont* font, QV::Renderer* renderer, const char* text, std::uint32_t flags, float x, float y,
                        int lineIndex, int wrapWidth) {
    return qv_DrawTextAtF(font, renderer, text, flags, x, y, lineIndex, wrapWidth);
}

float qv_DrawTextAtFf(qvFont* font, QV::Renderer* renderer, std::uint32_t flags, float x, float y, int wrapWidth,
                      const char* format, ...) {
    char buffer[kQvTextFormatBuffer];
    va_list args;
    // The format is the last named parameter in this form, so va_start names it; in qv_DrawTextf
    // and qv_DrawTextLinef that is wrapWidth. Adding a parameter means changing va_start and the
    // indexes of the printf attribute in the header.
    va_start(args, format);
    DrawFormat(buffer, format, args);
    va_end(args);
    return qv_DrawTextAtF(font, renderer, buffer, flags, x, y, -1, wrapWidth);
}

float qv_DrawTextAtFLinef(qvFont* font, QV::Renderer* renderer, std::uint32_t flags, float x, float y, int lineIndex,
                          int wrapWidth, const char* format, ...) {
    char buffer[kQvTextFormatBuffer];
    va_list args;
    va_start(args, format);
    DrawFormat(buffer, format, args);
    va_end(args);
    return qv_DrawTextAtF(font, renderer, buffer, flags, x, y, lineIndex, wrapWidth);
}

// Uses the same formatting and length limit as the drawing forms, so the text measured is the text
// they would draw. With a table font, an empty result gives a rectangle of zeros, because no
// vertex widens the bounds.
void qv_Text_GetRectf(qvTextRect* outRect, qvFont* font, std::uint32_t flags, int wrapWidth, const char* format, ...) {
    char buffer[kQvTextFormatBuffer];
    va_list args;
    va_start(args, format);
    DrawFormat(buffer, format, args);
    va_end(args);
    qv_Text_GetRect(outRect, font, buffer, flags, wrapWidth);
}
