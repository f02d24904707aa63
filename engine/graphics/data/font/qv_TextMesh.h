// Text as models, text split into lines, and the layout test screen.
//
// A text mesh is a model with a textured quad per visible glyph (4 vertices, 2 faces), so that text can
// stand in a 3D scene: each transformed glyph corner (x, y) of the layout (pixels, y down) becomes the
// vertex (x / b, -(y / c), 0) in world units (y up), given b and c pixels per unit horizontally and
// vertically (a zero one takes the other's value). Corners go top-left, top-right, bottom-right,
// bottom-left; the faces (0, 1, 2) and (0, 2, 3) carry the corners' texture coordinates (the atlas page
// index taken off v) and colours (ARGB as they are), the page's material and face flag 1. The text is
// laid out as for drawing (wrap width, bracket fonts, fit to width) and emitted at 0, 0 under the global
// text rotation. Unless flag kQvTextFlag_KeepModelOpen (0x8000) is given the model is finalised (mask
// 0xFFBF) and its CPU-side geometry freed.
//
// Threads: the font system's thread (fonts, the default font). Emission holds the text layout lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/graphics/data/font/qv_TextLayout.h"

namespace QV {
class Model;
class Viewport;
}  // namespace QV

// The mask the mesh is finalised with.
inline constexpr std::uint32_t kQvTextMesh_FinaliseMask = 0xFFBF;

// A mesh of text in one font (null: the default font). Null with last error 281 for a font without atlas,
// 14 when the model cannot be made.
QV::Model* qv_Text_CreateMesh(qvFont* font, const char* modelName, const char16_t* text, std::uint32_t flags, float b,
                              float c, float wrapWidth);
// The same with b divided by the text's width (qv_Text_MeasureWide) and c by the font's line height times
// its vertical scale and the thread's vertical 2D scale.
QV::Model* qv_Text_CreateMeshSized(qvFont* font, const char* modelName, const char16_t* text, std::uint32_t flags,
                                   float b, float c, float wrapWidth);
// With the parts between open and close in bracketFont; null when either font is missing.
QV::Model* qv_Text_CreateMeshTwoFonts(qvFont* font, qvFont* bracketFont, const char* modelName, const char16_t* text,
                                      char16_t open, char16_t close, std::uint32_t flags, float b, float c, float wrapWidth);
QV::Model* qv_Text_CreateMeshTwoFontsSized(qvFont* font, qvFont* bracketFont, const char* modelName,
                                           const char16_t* text, char16_t open, char16_t close, std::uint32_t flags,
                                           float b, float c, float wrapWidth);
// With fontCount bracket fonts (entry 0 of each array belongs to the base font fonts[0] and is not used as
// a bracket): every font must have an atlas (else last error 281); a count of 0 gives null.
QV::Model* qv_Text_CreateMeshFonts(qvFont* const* fonts, const char16_t* openCharacters, const char16_t* closeCharacters,
                                   int fontCount, const char* modelName, const char16_t* text, std::uint32_t flags,
                                   float b, float c, float wrapWidth);

// The model mode of the run output: the run's glyph quads into the mesh target (qv_TextState.h) at pen x
// under the transform; the pen x after it. The caller holds the text layout lock; the Locked form takes
// it; the At form first builds the transform of the global text rotation at (0, y).
float qv_Text_WriteRunToModel(const qvTextRun& run, const qvTextLayout& layout, float penX, const float transform[6]);
float qv_Text_WriteRunToModelLocked(const qvTextRun& run, const qvTextLayout& layout, float penX, const float transform[6]);
float qv_Text_WriteRunToModelAt(const qvTextRun& run, const qvTextLayout& layout, float penX, float y);

// Lays the text out with the font and stores one string per line, up to min(line count, maxCount): the
// characters from the line's first run to the next line's first run (the last line: to the end of the
// text). Returns the number stored.
int qv_Text_SplitLines(const char16_t* text, qvFont* font, std::uint32_t flags, std::u16string* outStrings, int maxCount);

// The layout test screen, for font tuning during development, once per frame while it is called: keys
// change the layout flags, the rotation and the wrap width (the bindings below); the sample text is drawn
// at a third of the viewport's height in the middle, with the outline of its bounds, guide lines through
// that point and green lines at the wrap box's sides.
//
//   1 2 3          left, right, centre (exclusive)
//   V              the next vertical placement (none, 0x8 ... 0x4000, then 0x20 | 0x4)
//   D              fixed-width digits, monospace, neither
//   F E T          fit to width, enlarge to fit, fit vertically (toggles)
//   [ ]            rotation -11.25 and +11.25 degrees
//   - =  , .       wrap width -20, +20, -1, +1
//   5 6 7          wrap width 50, 700, 1024
void qv_Text_TestView(qvFont* font, QV::Viewport* viewport);

// One key press of the test screen's bindings (the screen polls the keyboard for them every frame).
void qv_Text_TestViewKey(int code);
// The test screen's settings (read and reset by tests).
struct qvTextTestViewState {
    std::uint32_t flags = 0;
    int placement = 0;  // index into the placement list
    float rotation = 0.0f;
    float wrapWidth = 700.0f;
};
qvTextTestViewState& qv_Text_GetTestViewState();
inline constexpr const char16_t* kQvTextTestViewSample = u"Once upon a time there were five ";
