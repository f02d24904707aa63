// Text meshes, line splitting and the layout test screen.
#include "engine/graphics/data/font/qv_TextMesh.h"

#include <cmath>

#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/font/qv_TextEmit.h"
#include "engine/graphics/data/font/qv_TextFlags.h"
#include "engine/graphics/data/font/qv_TextState.h"
#include "engine/graphics/data/font/qv_FontsState.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/services/qv_Service.h"

namespace {

// The bracket set of one mesh build.
struct MeshFonts {
    // Parallel arrays with count entries: brackets[i] is the font for text between opens[i] and
    // closes[i]. The base font is passed separately and is not counted. A default-built set means
    // that the mesh has no bracket fonts.
    qvFont* const* brackets = nullptr;
    const char16_t* opens = nullptr;
    const char16_t* closes = nullptr;
    int count = 0;
};

// Turns pixels per unit into the units per pixel that corners are multiplied by. With b 0 and c 32
// both results are 1/32 = 0.03125. When both are 0 the results are 0 instead of a division by
// zero.
void UnitsPerPixel(float b, float c, float* x, float* y) {
    if (b == 0.0f) b = c;
    if (c == 0.0f) c = b;
    *x = b != 0.0f ? 1.0f / b : 0.0f;
    *y = c != 0.0f ? 1.0f / c : 0.0f;
}

// Shared by the mesh functions: lays the text out, makes a model of the right size, names it as
// the mesh target in the text state and lets the ordinary emission write the quads into it.
// Returns null when there is no usable font, no text or no model.
QV::Model* BuildMesh(qvFont* font, const MeshFonts& fonts, const char* modelName, const char16_t* text,
                     std::uint32_t flags, float b, float c, float wrapWidth) {
    // Font and brackets are checked before the lock is taken and before any state changes, so this
    // early return has nothing to undo.
    font = qv_Text_UsableFont(font, fonts.brackets, fonts.count);
    if (!font || !text) return nullptr;
    // The device's use is held while the mesh is made.
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    // The layout and the mesh target both live in state shared by text calls. The lock must stay
    // held from the layout to the end of emission, or another thread could replace either halfway.
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    qvTextLayout& layout =
        qv_Text_LayOutLocked(font, text, flags, wrapWidth, fonts.brackets, fonts.opens, fonts.closes, fonts.count);
    // Fit to width scales the calling thread's 2D scale for the build, as drawing does.
    qv2DThreadState& state = qv_2D_GetThreadState();
    // Both scales belong to the calling thread's 2D state and outlast this call, so each exit
    // after this point has to put them back.
    const float savedX = state.scaleX, savedY = state.scaleY;
    const float s = qv_Text_FitFactor(layout, flags, wrapWidth);
    // A factor of 0.5 on scales 2 and 2 gives 1 and 2, or 1 and 1 with the vertical flag. The
    // change must come before emission, which runs under these scales.
    if (s != 1.0f) {
        state.scaleX *= s;
        if (flags & kQvTextFlag_FitVertically) state.scaleY *= s;
    }
    // The layout counts 6 vertices per glyph, two separate triangles, while the model shares
    // corners and needs 4. A total of 30 gives 5 quads, hence 20 vertices and 10 faces.
    const int quads = layout.vertexTotal / 6;
    QV::Model* model = qv_Model_Create(quads * 4, quads * 2, nullptr, modelName, 0);
    // The mesh target and the continuation switch are still untouched here, so the scales are all
    // that has to be restored.
    if (!model) {
        state.scaleX = savedX;
        state.scaleY = savedY;
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    // The target is reset to its defaults first, so that nothing from an earlier mesh carries
    // over, then given the model and the units per pixel.
    qvTextMeshTarget& mesh = qv_Text_State().mesh;
    mesh = qvTextMeshTarget();
    mesh.model = model;
    UnitsPerPixel(b, c, &mesh.unitsX, &mesh.unitsY);
    // At 0, 0: a mesh never continues where the last drawn text ended.
    const bool continuation = qv_Text_State().noContinuation;
    // The old value is kept and put back after emission, because drawing on the same text state
    // reads this switch too.
    qv_Text_State().noContinuation = true;
    float transform[6];
    qv_Text_RotationTransform(0.0f, 0.0f, transform);
    qvTextEmitContext context;
    context.mode = kQvTextMode_Model;
    qv_TextEmit_Layout(layout, transform, -1, 1, &context);
    qv_Text_State().noContinuation = continuation;
    // Clearing the target drops the pointer to the model, so later text output cannot reach a
    // model that now belongs to the caller.
    mesh = qvTextMeshTarget();
    // With the flag set, the model is returned with its geometry still in place, and finalising it
    // and freeing that data are left to the caller. The order matters: the data is freed after
    // finalising.
    if (!(flags & kQvTextFlag_KeepModelOpen)) {
        qv_Model_Finalise(model, kQvTextMesh_FinaliseMask, nullptr);
        qv_Model_FreeAppData(model);
    }
    state.scaleX = savedX;
    state.scaleY = savedY;
    return model;
}

// b and c as the size of the first line and of one line.
void SizedScales(qvFont* font, const char16_t* text, std::uint32_t flags, float* b, float* c) {
    qvFont* usable = qv_Text_UsableFont(font);
    // Without a usable font b and c stay as they came. The creation call that follows makes its
    // own font check and returns null.
    if (!usable) return;
    // The measurement uses the font that will really be used, so a null font is measured as the
    // default font.
    const float width = qv_Text_MeasureWide(usable, text, flags);
    const float height = qv_Font_GetLineHeight(usable) * usable->verticalScale * qv_2D_GetThreadState().scaleY;
    // A zero width, as an empty text may have, leaves b unchanged instead of dividing by zero. The
    // height is treated in the same way for c.
    if (width != 0.0f) *b /= width;
    if (height != 0.0f) *c /= height;
}

}  // namespace

QV::Model* qv_Text_CreateMesh(qvFont* font, const char* modelName, const char16_t* text, std::uint32_t flags, float b,
                              float c, float wrapWidth) {
    // The empty bracket set makes the layout use font for the whole text.
    return BuildMesh(font, MeshFonts{}, modelName, text, flags, b, c, wrapWidth);
}

QV::Model* qv_Text_CreateMeshSized(qvFont* font, const char* modelName, const char16_t* text, std::uint32_t flags,
                                   float b, float c, float wrapWidth) {
    // b and c are this function's own copies, so rescaling them does not reach the caller. It has
    // to happen before the mesh is made, since the build takes the final values.
    SizedScales(font, text, flags, &b, &c);
    return qv_Text_CreateMesh(font, modelName, text, flags, b, c, wrapWidth);
}

QV::Model* qv_Text_CreateMeshTwoFonts(qvFont* font, qvFont* bracketFont, const char* modelName, const char16_t* text,
                                      char16_t open, char16_t close, std::uint32_t flags, float b, float c, float wrapWidth) {
    // Unlike the single-font form, a null base font is refused here and not replaced by the
    // default font.
    if (!font || !bracketFont) return nullptr;
    // One-entry arrays on the stack are enough, because the build has finished with them when
    // BuildMesh returns.
    const char16_t opens[1] = {open};
    const char16_t closes[1] = {close};
    qvFont* const brackets[1] = {bracketFont};
    return BuildMesh(font, MeshFonts{brackets, opens, closes, 1}, modelName, text, flags, b, c, wrapWidth);
}

QV::Model* qv_Text_CreateMeshTwoFontsSized(qvFont* font, qvFont* bracketFont, const char* modelName,
                                           const char16_t* text, char16_t open, char16_t close, std::uint32_t flags,
                                           float b, float c, float wrapWidth) {
    // The width is measured with font alone. The bracket font plays no part in the scales, even
    // for the text between open and close.
    SizedScales(font, text, flags, &b, &c);
    return qv_Text_CreateMeshTwoFonts(font, bracketFont, modelName, text, open, close, flags, b, c, wrapWidth);
}

QV::Model* qv_Text_CreateMeshFonts(qvFont* const* fonts, const char16_t* openCharacters, const char16_t* closeCharacters,
                                   int fontCount, const char* modelName, const char16_t* text, std::uint32_t flags,
                                   float b, float c, float wrapWidth) {
    if (!fonts || fontCount <= 0) return nullptr;
    // Each font, the base included, is checked before anything is built, so one bad entry gives an
    // error and no partial mesh.
    for (int i = 0; i < fontCount; ++i) {
        if (!fonts[i] || !fonts[i]->image) {
            qv_Error_Set(kQvFontError_BadFontData);
            return nullptr;
        }
    }
    // Entry 0 of each array is the base font's.
    const MeshFonts brackets{fonts + 1, openCharacters ? openCharacters + 1 : nullptr,
                             closeCharacters ? closeCharacters + 1 : nullptr, fontCount - 1};
    return BuildMesh(fonts[0], brackets, modelName, text, flags, b, c, wrapWidth);
}

float qv_Text_WriteRunToModel(const qvTextRun& run, const qvTextLayout& layout, float penX, const float transform[6])
    QV_NO_THREAD_SAFETY_ANALYSIS {
    // The caller holds the text layout lock, as the emission does.
    qvTextEmitContext context;
    // Model mode sends the quads to the mesh target in the text state. This function does not set
    // that target, so it must be in place before the call.
    context.mode = kQvTextMode_Model;
    // Both switches are copied from the global text flags, which is why the lock must already be
    // held at this point.
    context.subPixel = (qv_Text_State().flags & kQvTextGlobal_SubPixel) != 0;
    context.altCentring = (qv_Text_State().flags & kQvTextGlobal_AltCentring) != 0;
    return qv_TextEmit_Run(layout, run, penX, 0.0f, transform, &context);
}

float qv_Text_WriteRunToModelLocked(const qvTextRun& run, const qvTextLayout& layout, float penX, const float transform[6]) {
    // For callers that do not hold the lock. The guard covers both the reading of the global flags
    // and the emission, and lets go on return.
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    return qv_Text_WriteRunToModel(run, layout, penX, transform);
}

float qv_Text_WriteRunToModelAt(const qvTextRun& run, const qvTextLayout& layout, float penX, float y) {
    float transform[6];
    // The vertical position goes into the transform, because the run itself is emitted at y 0.
    qv_Text_RotationTransform(0.0f, y, transform);
    return qv_Text_WriteRunToModelLocked(run, layout, penX, transform);
}

int qv_Text_SplitLines(const char16_t* text, qvFont* font, std::uint32_t flags, std::u16string* outStrings, int maxCount) {
    font = qv_Text_UsableFont(font);
    if (!font || !text || !outStrings || maxCount <= 0) return 0;
    // The layout is a reference into shared state, so the lock is held until the last string has
    // been copied out.
    qvLockGuard<qvMutex> hold(qv_Text_State().lock);
    const qvTextLayout& layout = qv_Text_LayOutLocked(font, text, flags, 0.0f, nullptr, nullptr, nullptr, 0);
    // Lines beyond maxCount are dropped and the return value is the clamped number, so a result
    // equal to maxCount may mean that more lines exist.
    const int count = layout.lineCount < maxCount ? layout.lineCount : maxCount;
    const std::u16string whole(text);
    for (int line = 0; line < count; ++line) {
        const int firstRun = layout.lines[line].firstRun;
        // A line without runs has a first run index equal to the run count. It starts at the end
        // of the text and so becomes an empty string.
        const int start = firstRun < layout.runCount ? layout.runs[firstRun].start : static_cast<int>(whole.size());
        int end = static_cast<int>(whole.size());
        if (line + 1 < layout.lineCount) {
            const int nextRun = layout.lines[line + 1].firstRun;
            if (nextRun < layout.runCount) end = layout.runs[nextRun].start;
        }
        // The comparison also keeps a negative length from becoming a huge unsigned one in substr.
        outStrings[line] = start < end ? whole.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))
                                       : std::u16string();
    }
    return count;
}

// ---- The test screen ------------------------------------------------------------------------------------

namespace {

// Left alignment is the absence of the other two to the text paths; the screen keeps its own bit.
constexpr std::uint32_t kQvAlignLeft = 0x1;
// Clearing all three bits before setting one is what keeps the alignments exclusive.
constexpr std::uint32_t kQvHorizontalMask = kQvAlignLeft | kQvTextFlag_AlignRight | kQvTextFlag_AlignCentre;
// The vertical placements the screen steps through (0: none), the last the pair 0x20 | 0x4.
constexpr std::uint32_t kQvPlacements[] = {0,     0x8,    0x10,   0x20,   0x40,   0x80,   0x100,
                                           0x200, 0x400,  0x800,  0x1000, 0x2000, 0x4000, 0x20 | 0x4};
constexpr int kQvPlacementCount = static_cast<int>(sizeof kQvPlacements / sizeof kQvPlacements[0]);
// Covers bits 3 to 14, the single-bit placements from 0x8 to 0x4000. The 0x4 of the last entry
// lies outside it and has to be cleared separately.
constexpr std::uint32_t kQvPlacementMask = 0x7FF8;
constexpr std::uint32_t kQvDigitsMask = kQvTextFlag_FixedWidthDigits | kQvTextFlag_Monospace;
// In degrees; 32 steps make a full turn.
constexpr float kQvRotationStep = 11.25f;

// The key codes of the bindings.
constexpr int kQvKey1 = 0x02, kQvKey2 = 0x03, kQvKey3 = 0x04, kQvKey5 = 0x06, kQvKey6 = 0x07, kQvKey7 = 0x08;
constexpr int kQvKeyMinus = 0x0C, kQvKeyEquals = 0x0D, kQvKeyE = 0x12, kQvKeyT = 0x14, kQvKeyLeftBracket = 0x1A;
constexpr int kQvKeyRightBracket = 0x1B, kQvKeyD = 0x20, kQvKeyF = 0x21, kQvKeyV = 0x2F, kQvKeyComma = 0x33;
constexpr int kQvKeyPeriod = 0x34;
// The screen polls just these codes, so a new case in qv_Text_TestViewKey also needs its key here.
constexpr int kQvTestViewKeys[] = {kQvKey1,     kQvKey2,           kQvKey3,           kQvKey5, kQvKey6, kQvKey7,
                                   kQvKeyMinus, kQvKeyEquals,      kQvKeyE,           kQvKeyT, kQvKeyD, kQvKeyF,
                                   kQvKeyV,     kQvKeyLeftBracket, kQvKeyRightBracket, kQvKeyComma, kQvKeyPeriod};

void SetHorizontal(qvTextTestViewState& s, std::uint32_t bit) { s.flags = (s.flags & ~kQvHorizontalMask) | bit; }

}  // namespace

// The settings live in the shared font state, so they last from frame to frame.
qvTextTestViewState& qv_Text_GetTestViewState() { return qv_GraphicsData_FontsState().testView; }

// Changes settings without drawing or reading the keyboard, so bindings can be exercised without a
// screen.
void qv_Text_TestViewKey(int code) {
    qvTextTestViewState& s = qv_Text_GetTestViewState();
    switch (code) {
        case kQvKey1: SetHorizontal(s, kQvAlignLeft); break;
        case kQvKey2: SetHorizontal(s, kQvTextFlag_AlignRight); break;
        case kQvKey3: SetHorizontal(s, kQvTextFlag_AlignCentre); break;
        case kQvKeyV:
            // The index wraps: after entry 13, the pair, comes 14 % 14 = 0, no placement.
            s.placement = (s.placement + 1) % kQvPlacementCount;
            s.flags = (s.flags & ~kQvPlacementMask) | kQvPlacements[s.placement];
            // The pair's 0x4 is the centring; leaving the pair leaves the text as it was aligned before.
            if (kQvPlacements[s.placement] == 0 && (s.flags & kQvTextFlag_AlignCentre)) s.flags &= ~kQvTextFlag_AlignCentre;
            break;
        case kQvKeyD: {
            // Steps from neither to fixed-width digits, to monospace and back to neither. If both
            // bits are set the result is neither as well.
            const std::uint32_t digits = s.flags & kQvDigitsMask;
            const std::uint32_t next = digits == 0 ? kQvTextFlag_FixedWidthDigits
                                       : digits == kQvTextFlag_FixedWidthDigits ? kQvTextFlag_Monospace : 0;
            s.flags = (s.flags & ~kQvDigitsMask) | next;
            break;
        }
        case kQvKeyF: s.flags ^= kQvTextFlag_FitToWidth; break;
        case kQvKeyE: s.flags ^= kQvTextFlag_FitEnlarge; break;
        case kQvKeyT: s.flags ^= kQvTextFlag_FitVertically; break;
        case kQvKeyLeftBracket: s.rotation -= kQvRotationStep; break;
        case kQvKeyRightBracket: s.rotation += kQvRotationStep; break;
        case kQvKeyMinus: s.wrapWidth -= 20.0f; break;
        case kQvKeyEquals: s.wrapWidth += 20.0f; break;
        case kQvKeyComma: s.wrapWidth -= 1.0f; break;
        case kQvKeyPeriod: s.wrapWidth += 1.0f; break;
        case kQvKey5: s.wrapWidth = 50.0f; break;
        case kQvKey6: s.wrapWidth = 700.0f; break;
        case kQvKey7: s.wrapWidth = 1024.0f; break;
        default: break;
    }
}

// Keys are handled before anything is drawn, so a press shows in the same frame. Without a
// viewport the sizes come from the back buffer.
void qv_Text_TestView(qvFont* font, QV::Viewport* viewport) {
    // The keyboard answers nothing while the console has it.
    for (int code : kQvTestViewKeys)
        if (qv_Input_IsKeyPressed(code)) qv_Text_TestViewKey(code);
    const qvTextTestViewState& s = qv_Text_GetTestViewState();
    const float width = viewport ? static_cast<float>(viewport->GetWidth()) : static_cast<float>(qv_Display_GetBackBufferWidth());
    const float height = viewport ? static_cast<float>(viewport->GetHeight()) : static_cast<float>(qv_Display_GetBackBufferHeight());
    // The previous target is kept and set again at the end, so later 2D drawing in the frame goes
    // where it went before.
    QV::Viewport* previous = qv_2D_SetTarget(viewport);
    // The anchor of the sample: in a 1024 by 768 view it is 512, 256, and the two white lines
    // cross there.
    const float x = width * 0.5f;
    const float y = height / 3.0f;
    qv_2D_DrawLine(0xFFFFFFFFu, 0, 0.0f, y, width, y);
    qv_2D_DrawLine(0xFFFFFFFFu, 0, x, 0.0f, x, height);
    // The rotation is global to text output. It is set just for the sample and put back to 0
    // before the bounds are taken, so text drawn afterwards is not turned.
    qv_Text_SetRotation(s.rotation);
    qv_Text_DrawAt(font, kQvTextTestViewSample, s.flags, x, y, -1, s.wrapWidth, kQvTextMode_Draw, nullptr, nullptr, 0);
    // The bounds with the extra rotation back at 0.
    qv_Text_SetRotation(0.0f);
    float rect[4] = {};
    // Takes the same arguments as the drawn sample apart from the mode and the rectangle, so the
    // outline describes the same layout.
    qv_Text_DrawAt(font, kQvTextTestViewSample, s.flags, x, y, -1, s.wrapWidth, kQvTextMode_Bounds, rect, nullptr, 0);
    qv_2D_DrawRectOutline(0xFFFF0000u, 0xFFFF0000u, rect[0], rect[1], rect[2], rect[3]);
    // The wrap box's sides.
    float left = x, right = x + s.wrapWidth;
    if (s.flags & kQvTextFlag_AlignCentre) {
        left = x - s.wrapWidth * 0.5f;
        right = x + s.wrapWidth * 0.5f;
    } else if (s.flags & kQvTextFlag_AlignRight) {
        left = x - s.wrapWidth;
        right = x;
    }
    qv_2D_DrawLine(0xFF00FF00u, 0, left, 0.0f, left, height);
    qv_2D_DrawLine(0xFF00FF00u, 0, right, 0.0f, right, height);
    qv_2D_SetTarget(previous);
}
