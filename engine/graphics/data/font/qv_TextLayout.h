// Wide-text layout: UTF-16 text laid out with fonts of any kind (sorted fonts of kinds 3 and 4 are
// drawn only here) into runs and lines, with word wrap, breaking between wide characters in line-break
// mode 1, bracket fonts, inline markup and ruby annotations, then emitted line by line under a 2 x 3
// transform as 2D commands (mode 0), as bounds only (mode 1) or into a model's mesh (mode 2, the text
// meshes of qv_TextMesh.h).
//
// Markup: "@(...)" blocks hold commands, all applied in this order when present: PUSH_FONT[name] (an
// alias or a registered base name; blanks in the name are ignored), POP_FONT, ADD_ICON[...] (no effect),
// PUSH_COL[r,g,b], POP_COL, RUBY (twice: the text between is a small annotation centred over the
// character before the first). "@C(d)" colours one run with colour set d; "@@(" draws "@(".
//
// The font and colour stacks persist between texts (a PUSH without POP carries over) and hold at most
// 64 entries each; further pushes are ignored (logged once). The transform maps a layout point (x, y)
// to (m00 x + m10 y + tx, m01 x + m11 y + ty).
//
// Threads: layout and emission run under the text layout lock (one text at a time, process-wide),
// which also guards every global value below. The layout record is per call; the 2D submission is
// thread-safe. Fonts belong to their thread (qv_Font.h): text laid out on another thread must not touch
// the font registries (no PUSH_FONT) or the default font.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_TextFlags.h"

inline constexpr int kQvTextLayoutRuns = 1024;
inline constexpr int kQvTextLayoutLines = 512;
inline constexpr int kQvTextStackLimit = 64;
inline constexpr int kQvTextMarkupLimit = 1023;      // characters of a command block
inline constexpr int kQvTextFontNameLimit = 255;     // characters of a PUSH_FONT name

// Emission modes.
inline constexpr int kQvTextMode_Draw = 0;
inline constexpr int kQvTextMode_Bounds = 1;
inline constexpr int kQvTextMode_Model = 2;

// Global text flags (qv_Text_SetFlag).
inline constexpr std::uint32_t kQvTextGlobal_SubPixel = 0x1;       // advances keep their fractions
inline constexpr std::uint32_t kQvTextGlobal_HalfSpacing = 0x2;    // lines start half a letter spacing in
inline constexpr std::uint32_t kQvTextGlobal_AltCentring = 0x4;    // the other vertical centring of 0x20

// Run flags.
inline constexpr std::uint32_t kQvTextRun_RubyText = 0x1;
inline constexpr std::uint32_t kQvTextRun_RubyBase = 0x2;

struct qvTextRun {
    std::int32_t start, end;  // character indices, end exclusive
    qvFont* font;
    std::uint32_t colours[4];
    std::uint32_t blendMode;
    qvImage* page;
    std::int32_t vertices;    // six per glyph
    std::uint32_t flags;      // kQvTextRun_ bits
    float lastAdvance;        // ruby text: the annotation's width
    bool inBracket;
};

struct qvTextLine {
    std::int32_t firstRun;
    float width;   // scaled pixels
    float height;  // the largest height B of its fonts (bracket fonts: their line height)
};

// A layout: what qv_Text_LayoutSingle / qv_Text_LayoutBracket fill and the emission reads.
struct qvTextLayout {
    const char16_t* openChars = nullptr;
    const char16_t* closeChars = nullptr;
    qvFont* const* bracketFonts = nullptr;
    int bracketCount = 0;
    bool inBracket = false;
    qvFont* baseFont = nullptr;
    qvFont* font = nullptr;
    qvFont* rubySavedFont = nullptr;
    const char16_t* text = nullptr;
    std::int32_t index = 0;
    std::uint32_t flags = 0;
    qvImage* page = nullptr;
    qvTextRun runs[kQvTextLayoutRuns + 1];
    std::int32_t runCount = 0;
    qvTextLine lines[kQvTextLayoutLines + 1];
    std::int32_t lineCount = 0;
    float wrapWidth = 0.0f;
    std::uint32_t colours[4] = {};
    std::uint32_t blendMode = 0;
    std::int32_t vertexTotal = 0;
    qvImage* destination = nullptr;
    float rubySavedWidth = 0.0f;
    std::int32_t rubyFirstRun = -1;  // the first ruby-text run of an open annotation
};

// ---- Main entry ------------------------------------------------------------------------------------------

// Lays out and emits text; 0. A null font means the default font; a font without image: last error 281
// and nothing happens. outRect (optional) receives x, y, width, height of every glyph corner after the
// transform; fade points are (x, y) pairs (x a fraction of the wrap width, y an alpha factor).
int qv_Font_LayoutText(qvFont* font, const char16_t* text, std::uint32_t flags, const float transform[6], int lineIndex,
                       float wrapWidth, int mode, float* outRect, const float* fadePoints, int fadePointCount,
                       qvImage* destination);

// ---- Variants (a transform from the global rotation and the position unless one is given) -------------------

int qv_Text_DrawAt(qvFont* font, const char16_t* text, std::uint32_t flags, float x, float y, int lineIndex, float wrapWidth,
                   int mode, float* outRect, const float* fadePoints, int fadePointCount);
int qv_Text_DrawWideAt(qvFont* font, const char16_t* text, std::uint32_t flags, float x, float y, float wrapWidth);
int qv_Text_DrawWideLineAt(qvFont* font, const char16_t* text, std::uint32_t flags, float x, float y, int lineIndex,
                           float wrapWidth, const float* fadePoints, int fadePointCount);
int qv_Text_DrawWideTransformed(qvFont* font, const char16_t* text, std::uint32_t flags, const float transform[6],
                                int lineIndex, float wrapWidth, const float* fadePoints, int fadePointCount,
                                qvImage* destination);
int qv_Text_DrawWideTransformedAll(qvFont* font, const char16_t* text, std::uint32_t flags, const float transform[6],
                                   float wrapWidth, qvImage* destination);
void qv_Text_GetWideRect(float outRect[4], qvFont* font, const char16_t* text, std::uint32_t flags, float wrapWidth);
void qv_Text_GetWideRectf(float outRect[4], qvFont* font, std::uint32_t flags, float wrapWidth, const char* format, ...);
int qv_Text_DrawWidef(qvFont* font, std::uint32_t flags, float x, float y, float wrapWidth, const char* format, ...);
int qv_Text_DrawWideLinef(qvFont* font, std::uint32_t flags, float x, float y, int lineIndex, float wrapWidth,
                          const char* format, ...);
int qv_Text_DrawWideVf(qvFont* font, std::uint32_t flags, float x, float y, float wrapWidth, const char* format, va_list args);

// Bracket fonts: the parts between '{' and '}' use bracketFont.
int qv_Text_DrawTwoFonts(qvFont* font, qvFont* bracketFont, const char16_t* text, std::uint32_t flags, float x, float y,
                         int lineIndex, float wrapWidth, int mode, float* outRect, qvImage* destination);
void qv_Text_GetRectTwoFonts(float outRect[4], qvFont* font, qvFont* bracketFont, const char16_t* text, std::uint32_t flags,
                             float wrapWidth);
int qv_Text_DrawTwoFontsTransformed(qvFont* font, qvFont* bracketFont, const char16_t* text, std::uint32_t flags,
                                    const float transform[6], int lineIndex, float wrapWidth, int mode, float* outRect,
                                    qvImage* destination);
// Several bracket fonts, pair i opened by opens[i] and closed by closes[i].
int qv_Text_DrawFonts(qvFont* font, qvFont* const* fonts, const char16_t* opens, const char16_t* closes, int count,
                      const char16_t* text, std::uint32_t flags, const float transform[6], int lineIndex, float wrapWidth,
                      int mode, float* outRect, qvImage* destination);
// The same at a position that stays fixed on screen while fit to width scales the text.
int qv_Text_DrawFontsAt(qvFont* font, qvFont* const* fonts, const char16_t* opens, const char16_t* closes, int count,
                        const char16_t* text, std::uint32_t flags, float x, float y, int lineIndex, float wrapWidth, int mode,
                        float* outRect, qvImage* destination);

// ---- Measuring -------------------------------------------------------------------------------------------------

// The width of the first line laid out without wrapping.
float qv_Text_MeasureWide(qvFont* font, const char16_t* text, std::uint32_t flags);
float qv_Text_MeasureWidef(qvFont* font, std::uint32_t flags, const char* format, ...);
int qv_Text_CountLines(qvFont* font, const char16_t* text, float wrapWidth, std::uint32_t flags);
int qv_Text_CountLinesf(qvFont* font, float wrapWidth, std::uint32_t flags, const char* format, ...);
// The index and width of the last line of the last measuring layout.
void qv_Text_GetLastLineInfo(int* outIndex, float* outWidth);
// How many characters from start fit in width (advances rounded down unless sub-pixel).
int qv_Text_FitCount(const char16_t* text, qvFont* font, float width, int start);
float qv_Text_MeasureTwoFontsWide(qvFont* font, qvFont* bracketFont, const char16_t* text, std::uint32_t flags);
float qv_Text_GetLineWidthTwoFonts(qvFont* font, qvFont* bracketFont, const char16_t* text, std::uint32_t flags,
                                   float wrapWidth, int line);
int qv_Text_CountLinesTwoFonts(qvFont* font, qvFont* bracketFont, const char16_t* text, std::uint32_t flags, float wrapWidth);
float qv_Text_GetLineHeightFonts(qvFont* font, qvFont* const* fonts, const char16_t* opens, const char16_t* closes, int count,
                                 const char16_t* text, std::uint32_t flags, float wrapWidth);
float qv_Text_GetLineWidthFonts(qvFont* font, qvFont* const* fonts, const char16_t* opens, const char16_t* closes, int count,
                                const char16_t* text, std::uint32_t flags, float wrapWidth, int line);
int qv_Text_CountLinesFonts(qvFont* font, qvFont* const* fonts, const char16_t* opens, const char16_t* closes, int count,
                            const char16_t* text, std::uint32_t flags, float wrapWidth);

// ---- Layout and emission steps -----------------------------------------------------------------------------------

// Prepares a layout of text with font (no bracket fonts) at a wrap width.
void qv_TextLayout_Init(qvTextLayout* layout, qvFont* font, const char16_t* text, std::uint32_t flags, float wrapWidth);
// Lays the text out (the bracket form also switches fonts at the bracket characters); takes the text lock.
void qv_Text_LayoutSingle(qvTextLayout* layout);
void qv_Text_LayoutBracket(qvTextLayout* layout);
// Emits a laid-out text at a point (mapped through the 2D transform except in model mode) or under a
// transform; lineMode 1 is the line advance of qv_Font_LayoutText, 0 the other callers'.
void qv_Text_EmitLayoutAt(qvTextLayout* layout, float x, float y, int lineIndex, int mode, float* outRect,
                          const float* fadePoints, int fadePointCount);
void qv_Text_EmitLayoutLocked(qvTextLayout* layout, const float transform[6], int lineIndex, int mode, float* outRect,
                              const float* fadePoints, int fadePointCount, int lineMode);
// Emits one run at pen x under the transform; the pen x after it.
float qv_Text_EmitRunLocked(qvTextLayout* layout, int run, float penX, const float transform[6], int mode);
// The bounds (x, y, width, height) of one run laid at pen 0 under the transform, or at a point.
void qv_Text_RunBounds(qvTextLayout* layout, int run, const float transform[6], float outRect[4]);
void qv_Text_RunBoundsAt(qvTextLayout* layout, int run, float x, float y, float outRect[4]);

// ---- Global state ----------------------------------------------------------------------------------------------

void qv_Text_SetLineBreakMode(int mode);
int qv_Text_GetLineBreakMode();
void qv_Text_SetFlag(std::uint32_t bits, bool on);
std::uint32_t qv_Text_GetFlags();
void qv_Text_SetFlags(std::uint32_t flags);
// The extra rotation of text in degrees; the angle in use is the thread's 2D rotation plus it.
void qv_Text_SetRotation(float degrees);
void qv_Text_UpdateRotation();
float qv_Text_GetRotation();
// Off: wide text drawn at x = 0 continues where the previous one ended. On: it starts at 0.
void qv_Text_DisableContinuation(bool disable = true);
void qv_Text_GetLastSize(float* outWidth, float* outHeight);
void qv_Text_GetLastPen(float* outX, float* outY);
using qvTextHook = int (*)(int a, int b, int c);
void qv_Text_SetHook(qvTextHook hook);
int qv_Text_CallHook(int a, int b, int c);
// Whether a character may start or end a line in line-break mode 1.
bool qv_Text_CanStartLine(char16_t c);
bool qv_Text_CanEndLine(char16_t c);
// Forgets a font the stacks may hold (its last release).
void qv_Text_ForgetFont(const qvFont* font);
// Empties the stacks and resets every global value (the font system's start-up and shut-down).
void qv_Text_ResetState();
