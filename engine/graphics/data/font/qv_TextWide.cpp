// The wide-text entry points: qv_Font_LayoutText and its variants, the bracket-font forms, measuring,
// and the emission steps for callers that lay out themselves.
#include <cmath>
#include <memory>
#include <string>

#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/font/qv_TextEmit.h"
#include "engine/graphics/data/font/qv_TextLayout.h"
#include "engine/graphics/data/font/qv_TextState.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/services/qv_Service.h"
#include "engine/system/text/qv_Format.h"

namespace {

// One-element arrays with no terminator, so they must be passed with a count of 1. Entry i of the
// opening characters, the closing characters and the font array belong together.
constexpr char16_t kQvOpenBrace[] = {u'{'};
constexpr char16_t kQvCloseBrace[] = {u'}'};

// One layout record per thread, reused from call to call (it is large and texts never nest).
qvTextLayout& WideLayoutRecord() {
    // The record is made on a thread's first use and freed when the thread ends. The reference
    // stays valid in between, but the next layout on the same thread overwrites what it holds, so
    // read the results before laying out another text.
    thread_local std::unique_ptr<qvTextLayout> record;
    if (!record) record = std::make_unique<qvTextLayout>();
    return *record;
}

// The font to use, or null (last error 281) when it, or a bracket font, has no atlas.
qvFont* WideUsable(qvFont* font, qvFont* const* brackets = nullptr, int count = 0) {
    // Only the main font falls back to the default. A null entry among the bracket fonts makes the
    // whole call fail, because nothing replaces it. With count 0 the bracket array is not read and
    // may be null.
    if (!font) font = qv_Font_GetDefault();
    bool ok = font && font->image;
    for (int i = 0; ok && i < count; ++i) ok = brackets[i] && brackets[i]->image;
    if (!ok) {
        qv_Error_Set(kQvFontError_BadFontData);
        return nullptr;
    }
    return font;
}

// Fills a 2x3 matrix: out[0..1] is the direction of the text's x axis, out[2..3] that of its y
// axis, out[4..5] the origin. With textCos 1 and textSin 0 it is {1, 0, 0, 1, x, y}; with 0 and 1
// it is {0, 1, -1, 0, x, y}. The rotation comes from the calling thread's 2D state.
void WideRotationTransform(float x, float y, float out[6]) {
    const qv2DThreadState& state = qv_2D_GetThreadState();
    out[0] = state.textCos;
    out[1] = state.textSin;
    out[2] = -state.textSin;
    out[3] = state.textCos;
    out[4] = x;
    out[5] = y;
}

// Lays out under the lock with the given bracket fonts.
qvTextLayout& WideLayOut(qvFont* font, const char16_t* text, std::uint32_t flags, float wrapWidth,
                         qvFont* const* brackets, const char16_t* opens, const char16_t* closes, int count)
    QV_REQUIRES(qv_Text_State().lock) {
    qvTextLayout& layout = WideLayoutRecord();
    qv_TextLayout_Init(&layout, font, text, flags, wrapWidth);
    // These four fields are written for plain text too (nulls and 0), since the reused record may
    // have served a bracket text before. Only the pointers are stored, so the caller's arrays must
    // live until the emission from this record is done.
    layout.bracketFonts = brackets;
    layout.openChars = opens;
    layout.closeChars = closes;
    layout.bracketCount = count;
    qv_Text_LayoutUnlocked(&layout);
    // A layout without lines leaves the previous values in place. With three lines the index
    // recorded is 2, along with that line's width; qv_Text_GetLastLineInfo hands both out.
    // Measuring and counting come through here as well, so they replace the record just as drawing
    // does.
    if (layout.lineCount > 0) {
        qv_Text_State().lastLineIndex = layout.lineCount - 1;
        qv_Text_State().lastLineWidth = layout.lines[layout.lineCount - 1].width;
    }
    return layout;
}

// Gives 0 when there are no lines, which WideFitFactor tests for before it divides.
float WideWidestLine(const qvTextLayout& layout) {
    float widest = 0.0f;
    for (int i = 0; i < layout.lineCount; ++i) widest = std::fmax(widest, layout.lines[i].width);
    return widest;
}

// The fit-to-width factor, or 1 when the text is not to be scaled.
float WideFitFactor(const qvTextLayout& layout, std::uint32_t flags, float wrapWidth) {
    // Text shrinks to fit but grows only on request. With a wrap width of 200, a widest line of
    // 400 gives 0.5; a widest line of 100 gives 2 with kQvTextFlag_FitEnlarge and 1 without it. A
    // wrap width or widest line of zero or less leaves the text unscaled.
    if (!(flags & kQvTextFlag_FitToWidth) || wrapWidth <= 0.0f) return 1.0f;
    const float widest = WideWidestLine(layout);
    if (widest <= 0.0f) return 1.0f;
    const float s = wrapWidth / widest;
    return s < 1.0f || (flags & kQvTextFlag_FitEnlarge) ? s : 1.0f;
}

// The emission step shared by the drawing and bounds paths; the layout must be complete and the
// lock held. A non-null outRect turns on the collecting of bounds, which are read back once all
// the emission is done. The fade count is forced to 0 when there are no fade points, so a stray
// count cannot make the emitter read a null array.
int WideEmit(qvTextLayout& layout, const float transform[6], int lineIndex, int mode, float* outRect,
             const float* fadePoints, int fadeCount, int lineMode) QV_REQUIRES(qv_Text_State().lock) {
    qvTextEmitContext context;
    context.mode = mode;
    context.collectBounds = outRect != nullptr;
    context.fadePoints = fadePoints;
    context.fadeCount = fadePoints ? fadeCount : 0;
    qv_TextEmit_Layout(layout, transform, lineIndex, lineMode, &context);
    if (outRect) qv_TextEmit_Bounds(context, outRect);
    return 0;
}

// The bracket-font forms: fit to width scales the thread's 2D scale for the emission.
int WideDrawBracketed(qvFont* font, qvFont* const* fonts, const char16_t* opens, const char16_t* closes, int count,
                  const char16_t* text, std::uint32_t flags, const float transform[6], int lineIndex, float wrapWidth, int mode,
                  float* outRect, qvImage* destination) {
    // The font checks come before the lock and the layout. When they fail, or text is null, the
    // result is 0 just as after a successful draw, and outRect is not written; callers that need a
    // defined rectangle must clear it beforehand.
    font = WideUsable(font, fonts, count);
    if (!font || !text) return 0;
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    qvTextLayout& layout = WideLayOut(font, text, flags, wrapWidth, fonts, opens, closes, count);
    // Set after WideLayOut, because that call initialises the record.
    layout.destination = destination;
    const float s = WideFitFactor(layout, flags, wrapWidth);
    qv2DThreadState& state = qv_2D_GetThreadState();
    // The fit factor goes into the thread's 2D scale here, not into the matrix as in
    // qv_Font_LayoutText. The scale is changed only after the layout, so lines break at the
    // caller's scale, and it must be put back before returning or later 2D drawing on this thread
    // would be scaled too. With scaleX 2 and a factor of 0.5, the emission runs at 1.
    const float savedX = state.scaleX, savedY = state.scaleY;
    if (s != 1.0f) {
        state.scaleX *= s;
        if (flags & kQvTextFlag_FitVertically) state.scaleY *= s;
    }
    WideEmit(layout, transform, lineIndex, mode, outRect, nullptr, 0, 0);
    state.scaleX = savedX;
    state.scaleY = savedY;
    // The factor is the caller's own horizontal scale, without the fit factor. The lock is still
    // held, as lastWidth is guarded by it.
    qv_Text_State().lastWidth *= savedX;
    return 0;
}

// A null format gives an empty string, so callers go on with empty text and not with a null
// pointer. The arguments are used up here: the caller does the va_start and va_end, and must not
// read the list again in between.
std::u16string WideWiden(const char* format, va_list args) {
    std::u16string out;
    if (format) qv_WFormatV(out, format, args);
    return out;
}

}  // namespace

qvFont* qv_Text_UsableFont(qvFont* font, qvFont* const* brackets, int count) { return WideUsable(font, brackets, count); }

void qv_Text_RotationTransform(float x, float y, float out[6]) { WideRotationTransform(x, y, out); }

// The caller holds the lock. The result is the calling thread's shared record, so it is good only
// until that thread's next layout.
qvTextLayout& qv_Text_LayOutLocked(qvFont* font, const char16_t* text, std::uint32_t flags, float wrapWidth,
                                   qvFont* const* brackets, const char16_t* opens, const char16_t* closes, int count) {
    return WideLayOut(font, text, flags, wrapWidth, brackets, opens, closes, count);
}

float qv_Text_FitFactor(const qvTextLayout& layout, std::uint32_t flags, float wrapWidth) {
    return WideFitFactor(layout, flags, wrapWidth);
}

int qv_Font_LayoutText(qvFont* font, const char16_t* text, std::uint32_t flags, const float transform[6], int lineIndex,
                       float wrapWidth, int mode, float* outRect, const float* fadePoints, int fadePointCount,
                       qvImage* destination) {
    // The path for text without bracket fonts: check, lock, lay out, fold the fit factor into the
    // matrix, emit. The early returns leave outRect untouched. The thread's 2D scale is only read
    // here, so there is nothing to restore.
    font = WideUsable(font);
    if (!font || !text || !transform) return 0;
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    qvTextLayout& layout = WideLayOut(font, text, flags, wrapWidth, nullptr, nullptr, nullptr, 0);
    layout.destination = destination;
    // A copy, so the scaling below does not alter the caller's matrix.
    float m[6] = {transform[0], transform[1], transform[2], transform[3], transform[4], transform[5]};
    const float s = WideFitFactor(layout, flags, wrapWidth);
    if (s != 1.0f) {
        // The 2D scale applies here on top of widths that already carry it, as the menu code expects.
        const qv2DThreadState& state = qv_2D_GetThreadState();
        m[0] *= s * state.scaleX;
        m[1] *= s * state.scaleX;
        // Without kQvTextFlag_FitVertically the y axis still takes the 2D scale, only not the fit
        // factor. With a factor of 0.5 and both scales 2, the x axis is multiplied by 1, and the y
        // axis by 1 with the flag or 2 without it. When the factor is exactly 1, neither axis is
        // touched.
        const float vertical = (flags & kQvTextFlag_FitVertically) ? s * state.scaleY : state.scaleY;
        m[2] *= vertical;
        m[3] *= vertical;
    }
    return WideEmit(layout, m, lineIndex, mode, outRect, fadePoints, fadePointCount, 1);
}

int qv_Text_DrawAt(qvFont* font, const char16_t* text, std::uint32_t flags, float x, float y, int lineIndex, float wrapWidth,
                   int mode, float* outRect, const float* fadePoints, int fadePointCount) {
    // The point goes into the matrix as given, without qv_2D_TransformPoint; qv_Text_DrawFontsAt
    // and qv_Text_EmitLayoutAt do transform theirs.
    float m[6];
    WideRotationTransform(x, y, m);
    return qv_Font_LayoutText(font, text, flags, m, lineIndex, wrapWidth, mode, outRect, fadePoints, fadePointCount, nullptr);
}

int qv_Text_DrawWideAt(qvFont* font, const char16_t* text, std::uint32_t flags, float x, float y, float wrapWidth) {
    return qv_Text_DrawAt(font, text, flags, x, y, -1, wrapWidth, kQvTextMode_Draw, nullptr, nullptr, 0);
}

int qv_Text_DrawWideLineAt(qvFont* font, const char16_t* text, std::uint32_t flags, float x, float y, int lineIndex,
                           float wrapWidth, const float* fadePoints, int fadePointCount) {
    return qv_Text_DrawAt(font, text, flags, x, y, lineIndex, wrapWidth, kQvTextMode_Draw, nullptr, fadePoints, fadePointCount);
}

int qv_Text_DrawWideTransformed(qvFont* font, const char16_t* text, std::uint32_t flags, const float transform[6],
                                int lineIndex, float wrapWidth, const float* fadePoints, int fadePointCount,
                                qvImage* destination) {
    return qv_Font_LayoutText(font, text, flags, transform, lineIndex, wrapWidth, kQvTextMode_Draw, nullptr, fadePoints,
                              fadePointCount, destination);
}

int qv_Text_DrawWideTransformedAll(qvFont* font, const char16_t* text, std::uint32_t flags, const float transform[6],
                                   float wrapWidth, qvImage* destination) {
    return qv_Font_LayoutText(font, text, flags, transform, -1, wrapWidth, kQvTextMode_Draw, nullptr, nullptr, 0, destination);
}

void qv_Text_GetWideRect(float outRect[4], qvFont* font, const char16_t* text, std::uint32_t flags, float wrapWidth) {
    if (!outRect) return;
    // Cleared first because the draw path returns early, without writing the rectangle, on an
    // unusable font or null text. The text is placed at 0, 0, so the result is relative to the
    // text's own point, with the thread's text rotation included.
    outRect[0] = outRect[1] = outRect[2] = outRect[3] = 0.0f;
    qv_Text_DrawAt(font, text, flags, 0.0f, 0.0f, -1, wrapWidth, kQvTextMode_Bounds, outRect, nullptr, 0);
}

void qv_Text_GetWideRectf(float outRect[4], qvFont* font, std::uint32_t flags, float wrapWidth, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::u16string text = WideWiden(format, args);
    va_end(args);
    qv_Text_GetWideRect(outRect, font, text.c_str(), flags, wrapWidth);
}

// The va_end is left to the caller, and the list is spent on return; a caller that needs the
// arguments twice must va_copy them first.
int qv_Text_DrawWideVf(qvFont* font, std::uint32_t flags, float x, float y, float wrapWidth, const char* format, va_list args) {
    const std::u16string text = WideWiden(format, args);
    return qv_Text_DrawWideAt(font, text.c_str(), flags, x, y, wrapWidth);
}

int qv_Text_DrawWidef(qvFont* font, std::uint32_t flags, float x, float y, float wrapWidth, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = qv_Text_DrawWideVf(font, flags, x, y, wrapWidth, format, args);
    va_end(args);
    return result;
}

int qv_Text_DrawWideLinef(qvFont* font, std::uint32_t flags, float x, float y, int lineIndex, float wrapWidth,
                          const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::u16string text = WideWiden(format, args);
    va_end(args);
    return qv_Text_DrawWideLineAt(font, text.c_str(), flags, x, y, lineIndex, wrapWidth, nullptr, 0);
}

// ---- Bracket fonts -----------------------------------------------------------------------------------------------

int qv_Text_DrawTwoFonts(qvFont* font, qvFont* bracketFont, const char16_t* text, std::uint32_t flags, float x, float y,
                         int lineIndex, float wrapWidth, int mode, float* outRect, qvImage* destination) {
    float m[6];
    WideRotationTransform(x, y, m);
    return qv_Text_DrawTwoFontsTransformed(font, bracketFont, text, flags, m, lineIndex, wrapWidth, mode, outRect, destination);
}

void qv_Text_GetRectTwoFonts(float outRect[4], qvFont* font, qvFont* bracketFont, const char16_t* text, std::uint32_t flags,
                             float wrapWidth) {
    if (!outRect) return;
    outRect[0] = outRect[1] = outRect[2] = outRect[3] = 0.0f;
    // The guard lives until the function returns, so it spans the whole measurement.
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    qv_Text_DrawTwoFonts(font, bracketFont, text, flags, 0.0f, 0.0f, -1, wrapWidth, kQvTextMode_Bounds, outRect, nullptr);
}

int qv_Text_DrawTwoFontsTransformed(qvFont* font, qvFont* bracketFont, const char16_t* text, std::uint32_t flags,
                                    const float transform[6], int lineIndex, float wrapWidth, int mode, float* outRect,
                                    qvImage* destination) {
    // The array is on the stack, which is enough because layout and emission both finish inside
    // this call. A null bracketFont is refused by WideUsable, so nothing is drawn.
    qvFont* const fonts[1] = {bracketFont};
    return WideDrawBracketed(font, fonts, kQvOpenBrace, kQvCloseBrace, 1, text, flags, transform, lineIndex, wrapWidth, mode,
                         outRect, destination);
}

int qv_Text_DrawFonts(qvFont* font, qvFont* const* fonts, const char16_t* opens, const char16_t* closes, int count,
                      const char16_t* text, std::uint32_t flags, const float transform[6], int lineIndex, float wrapWidth,
                      int mode, float* outRect, qvImage* destination) {
    // Tested before WideUsable reads the font array. A count of 0 with null arrays is allowed and
    // means plain text; a null font inside the array is caught later.
    if (count < 0 || (count > 0 && (!fonts || !opens || !closes))) return 0;
    return WideDrawBracketed(font, fonts, opens, closes, count, text, flags, transform, lineIndex, wrapWidth, mode, outRect,
                         destination);
}

int qv_Text_DrawFontsAt(qvFont* font, qvFont* const* fonts, const char16_t* opens, const char16_t* closes, int count,
                        const char16_t* text, std::uint32_t flags, float x, float y, int lineIndex, float wrapWidth, int mode,
                        float* outRect, qvImage* destination) {
    // Works like WideDrawBracketed, except that it takes a point, which must be corrected for the
    // fit factor before the 2D transform is applied to it.
    if (count < 0 || (count > 0 && (!fonts || !opens || !closes))) return 0;
    font = WideUsable(font, fonts, count);
    if (!font || !text) return 0;
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    qvTextLayout& layout = WideLayOut(font, text, flags, wrapWidth, fonts, opens, closes, count);
    layout.destination = destination;
    const float s = WideFitFactor(layout, flags, wrapWidth);
    qv2DThreadState& state = qv_2D_GetThreadState();
    const float savedX = state.scaleX, savedY = state.scaleY;
    float point[2] = {x, y};
    if (s != 1.0f) {
        // The point stays where it is on screen: its offset from the centre shrinks with the scale and is
        // turned back by the 2D rotation, which the point transform applies again.
        float cx = 0.0f, cy = 0.0f;
        qv_2D_GetCentre(&cx, &cy);
        // One vertical factor serves both the point and the scale below; the two must agree or the
        // text would shift up or down. Without the flag it is 1 and the vertical placement is
        // unaffected.
        const float sy = (flags & kQvTextFlag_FitVertically) ? s : 1.0f;
        // Dividing by the factor cancels the smaller scale that follows. With the centre at 320, x
        // at 420 and a factor of 0.5, the offset grows from 100 to 200; at half the scale it
        // covers 100 again. The division is safe from zero, as WideFitFactor returns only positive
        // values.
        const float dx = (x - cx) / s, dy = (y - cy) / sy;
        point[0] = cx + dx * state.inverseCos - dy * state.inverseSin;
        point[1] = cy + dx * state.inverseSin + dy * state.inverseCos;
        state.scaleX *= s;
        state.scaleY *= sy;
    }
    // Must come after the scale change, since the correction above counts on the reduced scale
    // being in force. In model mode the point goes into the matrix untransformed.
    if (mode != kQvTextMode_Model) qv_2D_TransformPoint(point);
    float m[6];
    WideRotationTransform(point[0], point[1], m);
    WideEmit(layout, m, lineIndex, mode, outRect, nullptr, 0, 0);
    state.scaleX = savedX;
    state.scaleY = savedY;
    qv_Text_State().lastWidth *= savedX;
    return 0;
}

// ---- Measuring -----------------------------------------------------------------------------------------------------

float qv_Text_MeasureWide(qvFont* font, const char16_t* text, std::uint32_t flags) {
    font = WideUsable(font);
    if (!font || !text) return 0.0f;
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    // Wrapping is switched off and only the first line's width is returned, so anything that still
    // lands on a later line is not measured. No lines give 0.
    const qvTextLayout& layout = WideLayOut(font, text, flags | kQvTextFlag_NoWrap, 0.0f, nullptr, nullptr, nullptr, 0);
    return layout.lineCount > 0 ? layout.lines[0].width : 0.0f;
}

float qv_Text_MeasureWidef(qvFont* font, std::uint32_t flags, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::u16string text = WideWiden(format, args);
    va_end(args);
    return qv_Text_MeasureWide(font, text.c_str(), flags);
}

int qv_Text_CountLines(qvFont* font, const char16_t* text, float wrapWidth, std::uint32_t flags) {
    font = WideUsable(font);
    if (!font || !text) return 0;
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    return WideLayOut(font, text, flags, wrapWidth, nullptr, nullptr, nullptr, 0).lineCount;
}

int qv_Text_CountLinesf(qvFont* font, float wrapWidth, std::uint32_t flags, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::u16string text = WideWiden(format, args);
    va_end(args);
    return qv_Text_CountLines(font, text.c_str(), wrapWidth, flags);
}

// Either pointer may be null. The values belong to the latest layout that had at least one line,
// on whichever thread it ran, because the state is shared by all threads.
void qv_Text_GetLastLineInfo(int* outIndex, float* outWidth) {
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    if (outIndex) *outIndex = qv_Text_State().lastLineIndex;
    if (outWidth) *outWidth = qv_Text_State().lastLineWidth;
}

// Counts how many characters from start fit into width, without a layout: each code unit is
// measured by itself, so inline codes are not interpreted and no line is broken. start must not
// lie beyond the terminator, as the loop begins reading there.
int qv_Text_FitCount(const char16_t* text, qvFont* font, float width, int start) {
    if (!text || start < 0) return 0;
    if (!font) font = qv_Font_GetDefault();
    const bool subPixel = (qv_Text_GetFlags() & kQvTextGlobal_SubPixel) != 0;
    int count = 0;
    for (const char16_t* p = text + start; *p; ++p) {
        float advance = qv_Font_GetAdvance(font, qv_Font_MapMissingChar(font, *p), 0);
        // Whole-pixel advances can let more characters fit. With width 21 and advances of 10.6,
        // flooring leaves 11, 1, then -9, so two fit; with sub-pixel placement 10.4 is left, then
        // -0.2, so one fits. A character that uses the width up exactly still counts, since only a
        // negative rest stops the loop.
        if (!subPixel) advance = std::floor(advance);
        width -= advance;
        if (width < 0.0f) break;
        ++count;
    }
    return count;
}

namespace {

// A bracket layout under the lock, for the measuring forms.
template <typename Read>
auto WideMeasureBracketed(qvFont* font, qvFont* const* fonts, const char16_t* opens, const char16_t* closes, int count,
                      const char16_t* text, std::uint32_t flags, float wrapWidth, Read read) -> decltype(read(WideLayoutRecord())) {
    using Result = decltype(read(WideLayoutRecord()));
    font = WideUsable(font, fonts, count);
    // Result{} is zero for the float and int readers used below, so bad input reads as no width or
    // no lines.
    if (!font || !text || count < 0 || (count > 0 && (!fonts || !opens || !closes))) return Result{};
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    // The reader runs while the lock is held and the record still holds this text. It should
    // return a plain value, not a reference into the record, which the thread's next layout
    // overwrites.
    return read(WideLayOut(font, text, flags, wrapWidth, fonts, opens, closes, count));
}

// A negative index is taken as the first line; one past the last gives 0.
float WideLineWidthOf(const qvTextLayout& layout, int line) {
    if (line < 0) line = 0;
    return line < layout.lineCount ? layout.lines[line].width : 0.0f;
}

}  // namespace

float qv_Text_MeasureTwoFontsWide(qvFont* font, qvFont* bracketFont, const char16_t* text, std::uint32_t flags) {
    qvFont* const fonts[1] = {bracketFont};
    return WideMeasureBracketed(font, fonts, kQvOpenBrace, kQvCloseBrace, 1, text, flags | kQvTextFlag_NoWrap, 0.0f,
                            [](const qvTextLayout& l) { return WideLineWidthOf(l, 0); });
}

float qv_Text_GetLineWidthTwoFonts(qvFont* font, qvFont* bracketFont, const char16_t* text, std::uint32_t flags,
                                   float wrapWidth, int line) {
    qvFont* const fonts[1] = {bracketFont};
    return WideMeasureBracketed(font, fonts, kQvOpenBrace, kQvCloseBrace, 1, text, flags, wrapWidth,
                            [line](const qvTextLayout& l) { return WideLineWidthOf(l, line); });
}

int qv_Text_CountLinesTwoFonts(qvFont* font, qvFont* bracketFont, const char16_t* text, std::uint32_t flags, float wrapWidth) {
    qvFont* const fonts[1] = {bracketFont};
    return WideMeasureBracketed(font, fonts, kQvOpenBrace, kQvCloseBrace, 1, text, flags, wrapWidth,
                            [](const qvTextLayout& l) { return static_cast<int>(l.lineCount); });
}

float qv_Text_GetLineHeightFonts(qvFont* font, qvFont* const* fonts, const char16_t* opens, const char16_t* closes, int count,
                                 const char16_t* text, std::uint32_t flags, float wrapWidth) {
    return WideMeasureBracketed(font, fonts, opens, closes, count, text, flags, wrapWidth, [](const qvTextLayout& l) {
        // Uses the font the layout left in the record, or the base font if there is none. The
        // result is the height of one line, however many the text has: a spacing of 2, a height of
        // 20 and a vertical scale of 1.5 give 33.
        const qvFont* f = l.font ? l.font : l.baseFont;
        return (f->lineSpacing + f->lineHeight) * f->verticalScale;
    });
}

float qv_Text_GetLineWidthFonts(qvFont* font, qvFont* const* fonts, const char16_t* opens, const char16_t* closes, int count,
                                const char16_t* text, std::uint32_t flags, float wrapWidth, int line) {
    return WideMeasureBracketed(font, fonts, opens, closes, count, text, flags, wrapWidth,
                            [line](const qvTextLayout& l) { return WideLineWidthOf(l, line); });
}

int qv_Text_CountLinesFonts(qvFont* font, qvFont* const* fonts, const char16_t* opens, const char16_t* closes, int count,
                            const char16_t* text, std::uint32_t flags, float wrapWidth) {
    return WideMeasureBracketed(font, fonts, opens, closes, count, text, flags, wrapWidth,
                            [](const qvTextLayout& l) { return static_cast<int>(l.lineCount); });
}

// ---- Emission steps ------------------------------------------------------------------------------------------------

void qv_Text_EmitLayoutAt(qvTextLayout* layout, float x, float y, int lineIndex, int mode, float* outRect,
                          const float* fadePoints, int fadePointCount) {
    // For a layout the caller has already made. No fit factor is worked out here, so
    // kQvTextFlag_FitToWidth has to be dealt with by the caller. As in qv_Text_DrawFontsAt, the
    // point is transformed except in model mode.
    if (!layout) return;
    float point[2] = {x, y};
    if (mode != kQvTextMode_Model) qv_2D_TransformPoint(point);
    float m[6];
    WideRotationTransform(point[0], point[1], m);
    qv_Text_EmitLayoutLocked(layout, m, lineIndex, mode, outRect, fadePoints, fadePointCount, 0);
}

void qv_Text_EmitLayoutLocked(qvTextLayout* layout, const float transform[6], int lineIndex, int mode, float* outRect,
                              const float* fadePoints, int fadePointCount, int lineMode) {
    if (!layout || !transform) return;
    // The lock is taken here for WideEmit, which expects it held.
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    WideEmit(*layout, transform, lineIndex, mode, outRect, fadePoints, fadePointCount, lineMode);
}

float qv_Text_EmitRunLocked(qvTextLayout* layout, int run, float penX, const float transform[6], int mode) {
    // A bad argument returns penX unchanged, so a caller that feeds each result into the next
    // run's penX can carry on.
    if (!layout || !transform || run < 0 || run >= layout->runCount) return penX;
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    qvTextEmitContext context;
    context.mode = mode;
    // This path calls qv_TextEmit_Run directly, so the two global flags are copied into the
    // context here, under the lock that guards them.
    context.subPixel = (qv_Text_State().flags & kQvTextGlobal_SubPixel) != 0;
    context.altCentring = (qv_Text_State().flags & kQvTextGlobal_AltCentring) != 0;
    return qv_TextEmit_Run(*layout, layout->runs[run], penX, 0.0f, transform, &context);
}

void qv_Text_RunBounds(qvTextLayout* layout, int run, const float transform[6], float outRect[4]) {
    if (!outRect) return;
    // Cleared before the checks, so a run index outside 0 to runCount - 1 yields an empty
    // rectangle.
    outRect[0] = outRect[1] = outRect[2] = outRect[3] = 0.0f;
    if (!layout || !transform || run < 0 || run >= layout->runCount) return;
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    qvTextEmitContext context;
    context.mode = kQvTextMode_Bounds;
    context.collectBounds = true;
    // The order matters: reset the bounds, emit the run with its pen at 0, then read the
    // rectangle. The run is measured by itself, without the offset it has within its line.
    qv_TextEmit_ResetBounds(&context);
    qv_TextEmit_Run(*layout, layout->runs[run], 0.0f, 0.0f, transform, &context);
    qv_TextEmit_Bounds(context, outRect);
}

void qv_Text_RunBoundsAt(qvTextLayout* layout, int run, float x, float y, float outRect[4]) {
    // The point is transformed without a mode test, because the call below always measures in
    // bounds mode.
    float point[2] = {x, y};
    qv_2D_TransformPoint(point);
    float m[6];
    WideRotationTransform(point[0], point[1], m);
    qv_Text_RunBounds(layout, run, m, outRect);
}
