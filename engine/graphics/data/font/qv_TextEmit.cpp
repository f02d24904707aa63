// Wide-text emission: lines aligned and placed under the transform, runs turned into vertices (with
// fades, bounds and the vertical placement of glyphs) and 2D commands.
#include <algorithm>
#include <cmath>

#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/graphics/data/draw2d/qv_2DImageTerms.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/graphics/data/font/qv_FontMaterials.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/font/qv_TextEmit.h"
#include "engine/graphics/data/font/qv_TextState.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Bounds start inverted, the minimum at 100000 and the maximum at -100000, so the first corner
// within that range replaces both. A box that is still inverted later tells qv_TextEmit_Bounds
// that nothing was collected.
constexpr float kQvEmitBoundsStart = 100000.0f;

bool EmitIsTableFont(const qvFont* font) { return font->kind <= kQvFontKind_Metric; }

const qvFontGlyph* EmitGlyphOf(const qvFont* font, char16_t c) {
    if (EmitIsTableFont(font)) return c < 256 ? qv_Font_GetGlyph(font, c) : nullptr;
    return qv_Font_FindGlyph(font, c);
}

// Without sub-pixel text each advance is floored on its own, 7.6 becoming 7, just as the layouter
// does when it sums line widths. Changing the rounding here alone would move aligned text off its
// measured width.
float EmitAdvance(const qvFont* font, char16_t c, std::uint32_t flags, bool subPixel) {
    const float advance = qv_Font_GetAdvance(font, c, flags);
    return subPixel ? advance : std::floor(advance);
}

// The top of a glyph relative to the pen line, before scaling.
float EmitPlacementTop(const qvFont* font, const qvFontGlyph& glyph, std::uint32_t flags, bool altCentring) {
    const float b = font->baselineOffset;
    const float off = glyph.verticalOffset;
    const std::uint32_t placement = flags & kQvTextFlag_PlacementMask;
    // Several placement bits may be set at once and the first test that matches decides, so the
    // order of these lines is their priority: maximum height beats middle alignment, which beats
    // the baseline, and so on down.
    if (flags & kQvTextFlag_PlaceMaxHeight) return b - (off - std::fmax(font->heightB, font->heightC));
    // With a baseline offset of 20, a vertical offset of 14, a descent of 4 and a line height of
    // 24, the alternative centring counts half the descent and gives 20 - (16 - 12) = 16; the
    // ordinary one below gives 20 - (18 - 12) = 14.
    if ((flags & kQvTextFlag_AlignMiddle) && altCentring) return b - ((font->descent * 0.5f + off) - font->lineHeight * 0.5f);
    if (flags & kQvTextFlag_AlignMiddle) return b - ((off + font->descent) - font->lineHeight * 0.5f);
    if ((flags & kQvTextFlag_PlaceBaseline) || placement == 0) return b - off;
    if (flags & kQvTextFlag_PlaceHalfHeightB) return b - (off - font->heightB * 0.5f);
    if (flags & kQvTextFlag_PlaceHeightA) return b - (off - font->heightA);
    if (flags & kQvTextFlag_PlaceHalfHeightA) return b - (off - font->heightA * 0.5f);
    if (flags & kQvTextFlag_PlaceHalfLine) return b - ((off + font->descent) - font->lineHeight * 0.5f);
    if (flags & kQvTextFlag_PlaceHeightB) return b - (off - font->heightB);
    if (flags & kQvTextFlag_PlaceHeightC) return b - (off - font->heightC);
    if (flags & kQvTextFlag_PlaceDescent) return b - (off + font->descent);
    if (flags & kQvTextFlag_PlaceHalfHeightC) return b - (off - font->heightC * 0.5f);
    if (placement == kQvTextFlag_AlignBottom) return b - (off + font->descent);
    return b - off;
}

// The alpha factor of the fade points at a fraction of the wrap width.
float EmitFadeFactor(const float* points, int count, float at) {
    // The points are (position, factor) pairs and must be in rising position. For (0, 1), (0.8,
    // 1), (1, 0) and a position of 0.9, the third point is the first not below it, and the result
    // is 1 + (0 - 1) * 0.1 / 0.2 = 0.5.
    for (int i = 0; i < count; ++i) {
        const float x = points[2 * i];
        if (x < at) continue;
        if (i == 0) return points[1];
        const float x0 = points[2 * (i - 1)];
        const float y0 = points[2 * (i - 1) + 1];
        const float span = x - x0;
        return span > 0.0f ? y0 + (points[2 * i + 1] - y0) * (at - x0) / span : points[2 * i + 1];
    }
    // Past the last point, or with no points, the colour keeps its full alpha instead of the last
    // point's factor.
    return 1.0f;
}

std::uint32_t EmitFaded(std::uint32_t argb, float factor) {
    const float alpha = static_cast<float>(argb >> 24) * factor;
    // Clamped before the cast, since converting a float outside the target's range to an integer
    // is undefined. An alpha of 255 at a factor of 0.5 is 127.5 and truncates to 127.
    const std::uint32_t a = alpha <= 0.0f ? 0u : alpha >= 255.0f ? 255u : static_cast<std::uint32_t>(alpha);
    return (argb & 0xFFFFFFu) | (a << 24);
}

// The matrix holds the image of the x axis in m[0], m[1], that of the y axis in m[2], m[3] and the
// translation in m[4], m[5]. x and y come by value, so the outputs may be the very fields they
// were read from, as qv_TextEmit_Run does with its vertices.
void EmitTransform(const float m[6], float x, float y, float* outX, float* outY) {
    *outX = m[0] * x + m[2] * y + m[4];
    *outY = m[1] * x + m[3] * y + m[5];
}

// One glyph quad into the mesh target: four vertices (top-left, top-right, bottom-right, bottom-left) in
// world units with y up, and the faces (0, 1, 2) and (0, 2, 3) with their corners' coordinates and
// colours, the page's material and face flag 1. Nothing when the target has no room left.
void EmitMeshQuad(qvTextMeshTarget& mesh, const float xs[4], const float ys[4], const float us[4], const float vs[4],
                  const std::uint32_t colours[4], QV::Material* material) {
    QV::ModelAppData* data = mesh.model ? mesh.model->appData : nullptr;
    if (!data || mesh.vertex + 4 > data->VertexCount() || mesh.face + 2 > data->FaceCount()) return;
    const int base = mesh.vertex;
    for (int k = 0; k < 4; ++k) {
        QV::ModelAppVertex& vertex = data->vertices[static_cast<std::size_t>(base + k)];
        vertex.position = {xs[k] * mesh.unitsX, -(ys[k] * mesh.unitsY), 0.0f};
    }
    static constexpr int kCorners[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& corners : kCorners) {
        QV::ModelAppFace& face = data->faces[static_cast<std::size_t>(mesh.face++)];
        for (int c = 0; c < 3; ++c) {
            const int k = corners[c];
            face.vertices[c] = base + k;
            face.uv[4 * c] = us[k];
            face.uv[4 * c + 1] = vs[k];
            face.colours[c] = colours[k];
        }
        face.material = material;
        face.flags = 1;
    }
    mesh.vertex += 4;
}

}  // namespace

// Call this before the first run that collects bounds. A fresh context holds zeros, which would
// count as a corner at the origin and stretch the box to it; qv_TextEmit_Layout makes the call
// itself.
void qv_TextEmit_ResetBounds(qvTextEmitContext* context) {
    QV_ASSERT_MSG(context, "qv_TextEmit_ResetBounds needs its context");
    context->bounds[0] = context->bounds[1] = kQvEmitBoundsStart;
    context->bounds[2] = context->bounds[3] = -kQvEmitBoundsStart;
}

// The run output (qv_Text_EmitRun); in draw mode it is also the run drawer (qv_Text_DrawRunWide): the
// vertices go to transient vertex space and become one triangle-list command for the run's page.
float qv_TextEmit_Run(const qvTextLayout& layout, const qvTextRun& run, float penX, float yOffset, const float transform[6],
                      qvTextEmitContext* context) {
    qvFont* font = run.font;
    if (!font || (!font->glyphs && font->glyphCount > 0)) return penX;
    const qv2DThreadState& state = qv_2D_GetThreadState();
    const float hs = state.scaleX * font->horizontalScale;
    const float vs = state.scaleY * font->verticalScale;
    const bool subPixel = context->subPixel;
    const std::uint32_t flags = layout.flags;

    qvDynamicVertexSpace space;
    qv2DVertexTextured* out = nullptr;
    if (context->mode == kQvTextMode_Draw && run.vertices > 0) out = qv_2D_AllocVertices(&space, static_cast<std::uint32_t>(run.vertices));
    int written = 0;
    // Layout counted six vertices for each glyph, so 18 allow three quads. Spaces use none of it,
    // and the loop stops at the first other character beyond the count, which keeps the output
    // within the space allocated above.
    int budget = run.vertices / 6;
    for (int index = run.start; index < run.end; ++index) {
        const char16_t c = layout.text[index];
        if (c == '\n' || c == '\r') continue;
        if (EmitIsTableFont(font) && c >= 256) continue;
        if (c == ' ') {
            penX += EmitAdvance(font, ' ', flags, subPixel);
            continue;
        }
        if (budget <= 0) break;
        char16_t drawn = c;
        const qvFontGlyph* glyph = EmitGlyphOf(font, c);
        if (!glyph) {
            // From here on the substitute counts, not the character in the text: it decides the
            // digit centring and the advance, so the pen moves by what was drawn.
            drawn = static_cast<char16_t>(qv_Font_MapMissingChar(font, c));
            glyph = EmitGlyphOf(font, drawn);
        }
        if (!glyph) continue;
        --budget;
        const qvImage* page = run.page ? run.page : font->image;
        // Glyph coordinates are fractions of the page, so the page size turns them back into
        // pixels: 0.03125 of a 512 wide page is 16, or 24 at a scale of 1.5. With no page the quad
        // has no size, yet the pen still moves on.
        const float pageWidth = page ? static_cast<float>(page->width.load(std::memory_order_relaxed)) : 0.0f;
        const float pageHeight = page ? static_cast<float>(page->height.load(std::memory_order_relaxed)) : 0.0f;
        float xOffset = glyph->bearing;
        // Centres the glyph in a fixed cell instead of using its bearing: a digit 8 wide in a cell
        // of 12 gets 2 on each side. With both flags set, digits use the digit cell and everything
        // else the widest glyph's cell.
        if ((flags & kQvTextFlag_FixedWidthDigits) && drawn >= '0' && drawn <= '9')
            xOffset = (font->widestDigit - glyph->width) * 0.5f;
        else if (flags & kQvTextFlag_Monospace)
            xOffset = (font->widestGlyph - glyph->width) * 0.5f;
        const float left = penX + xOffset * hs;
        const float right = left + (glyph->u1 - glyph->u0) * pageWidth * hs;
        float top = EmitPlacementTop(font, *glyph, flags, context->altCentring) * vs;
        if (!(flags & kQvTextFlag_FractionalY)) top = std::floor(top);
        top += yOffset;
        const float bottom = top + (glyph->v1 - glyph->v0) * pageHeight * vs;

        std::uint32_t colours[4] = {run.colours[0], run.colours[1], run.colours[2], run.colours[3]};
        if (context->fadeCount > 0 && layout.wrapWidth > 0.0f) {
            // One factor for the whole glyph, taken at its left edge: 150 in a wrap width of 200
            // reads the points at 0.75. Right-aligned and centred lines start at a negative pen,
            // which counts as 0.
            const float factor = EmitFadeFactor(context->fadePoints, context->fadeCount, std::fmax(left, 0.0f) / layout.wrapWidth);
            for (std::uint32_t& colour : colours) colour = EmitFaded(colour, factor);
        }
        if (context->mode == kQvTextMode_Model) {
            // The corners in the order the mesh keeps them, after the transform; colours as given.
            float xs[4], ys[4];
            const float px[4] = {left, right, right, left};
            const float py[4] = {top, top, bottom, bottom};
            for (int k = 0; k < 4; ++k) EmitTransform(transform, px[k], py[k], &xs[k], &ys[k]);
            // The whole part of v0 is the page number and the fraction the place on that page. It
            // is taken off v1 too, rather than v1's own whole part: 2.75 to 3.0 becomes 0.75 to
            // 1.0, where v1's own would give 0.
            const float pageIndex = std::trunc(glyph->v0);
            const float us[4] = {glyph->u0, glyph->u1, glyph->u1, glyph->u0};
            const float vv[4] = {glyph->v0 - pageIndex, glyph->v0 - pageIndex, glyph->v1 - pageIndex, glyph->v1 - pageIndex};
            // Run colours are stored top-left, top-right, bottom-left, bottom-right while the mesh
            // goes round the quad, hence the swap of the last two.
            const std::uint32_t corners[4] = {colours[0], colours[1], colours[3], colours[2]};
            EmitMeshQuad(qv_Text_State().mesh, xs, ys, us, vv, corners, qv_Font_GetOrCreatePageMaterial(font, page));
        }
        if (context->collectBounds) {
            const float xs[4] = {left, right, right, left};
            const float ys[4] = {top, top, bottom, bottom};
            for (int k = 0; k < 4; ++k) {
                float x = 0.0f, y = 0.0f;
                EmitTransform(transform, xs[k], ys[k], &x, &y);
                context->bounds[0] = std::fmin(context->bounds[0], x);
                context->bounds[1] = std::fmin(context->bounds[1], y);
                context->bounds[2] = std::fmax(context->bounds[2], x);
                context->bounds[3] = std::fmax(context->bounds[3], y);
            }
        }
        if (out && written + 6 <= run.vertices) {
            const float pageIndex = std::trunc(glyph->v0);
            const float topV = glyph->v0 - pageIndex;
            const float bottomV = glyph->v1 - pageIndex;
            const std::uint32_t tl = qv_2D_VertexColour(colours[0]);
            const std::uint32_t tr = qv_2D_VertexColour(colours[1]);
            const std::uint32_t bl = qv_2D_VertexColour(colours[2]);
            const std::uint32_t br = qv_2D_VertexColour(colours[3]);
            const qv2DVertexTextured topLeft{left, top, 0.0f, tl, glyph->u0, topV};
            const qv2DVertexTextured topRight{right, top, 0.0f, tr, glyph->u1, topV};
            const qv2DVertexTextured bottomRight{right, bottom, 0.0f, br, glyph->u1, bottomV};
            const qv2DVertexTextured bottomLeft{left, bottom, 0.0f, bl, glyph->u0, bottomV};
            qv2DVertexTextured* v = out + written;
            v[0] = topLeft;
            v[1] = topRight;
            v[2] = bottomRight;
            v[3] = topLeft;
            v[4] = bottomRight;
            v[5] = bottomLeft;
            written += 6;
        }
        penX += EmitAdvance(font, drawn, flags, subPixel);
    }
    if (!out) return penX;
    for (int i = 0; i < written; ++i) EmitTransform(transform, out[i].x, out[i].y, &out[i].x, &out[i].y);
    qv2DCommand command;
    qv_2D_InitCommand(&command);
    // The command must hold the page before it is queued. If it can't, the vertex space still has
    // to be given back, here with 0 vertices used; the other path returns it with the written
    // count.
    if (run.page && !qv_2D_HoldImage(&command, run.page)) {
        qv_DynamicVertices_Free(&space, kQv2DVertexConsumer, 0);
        return penX;
    }
    command.kind = kQv2DKind_Triangles;
    command.blend = run.blendMode;
    command.destination = layout.destination;
    command.vertexData = qv_DynamicVertices_Free(&space, kQv2DVertexConsumer, written);
    command.primitiveCount = static_cast<std::uint32_t>(written / 3);
    qv_2D_SubmitToCurrent(&command);
    return penX;
}

// Places lines by moving a copy of the transform along its own y axis, which keeps rotated text
// together. Lines left out by lineIndex still move it, so a single line lands where it would in
// the full text.
void qv_TextEmit_Layout(const qvTextLayout& layout, const float transform[6], int lineIndex, int lineMode,
                        qvTextEmitContext* context) {
    const qv2DThreadState& scale = qv_2D_GetThreadState();
    const float sx = scale.scaleX;
    const float sy = scale.scaleY;
    float t[6] = {transform[0], transform[1], transform[2], transform[3], transform[4], transform[5]};
    // An x translation of exactly 0 means carrying on from the pen the last layout left: 120 at a
    // scale of 1.5 becomes 80. qv_Text_DisableContinuation turns this off, and zero is then an
    // ordinary position.
    if (t[4] == 0.0f && !qv_Text_State().noContinuation) t[4] = qv_Text_State().lastPenX / sx;
    const qvFont* font = layout.font ? layout.font : layout.baseFont;
    auto lineAdvance = [&](const qvTextLine& line) {
        // Mode 1 scales the line height by the font as well. For height 10, spacing 2, vertical
        // scale 2 and sy 1 it gives (14 + 2) * 2 = 32, the other modes 2 * 2 + 14 = 18.
        if (lineMode == 1) return (line.height * 1.4f + font->lineSpacing) * font->verticalScale * sy;
        return (font->verticalScale * font->lineSpacing + line.height * 1.4f) * sy;
    };
    // Lifts by the advances of all lines but the last, each truncated: three lines of 20.6 give 40
    // for bottom alignment and 20 for middle. Bottom wins when both are set.
    if (layout.lineCount > 0 && (layout.flags & (kQvTextFlag_AlignBottom | kQvTextFlag_AlignMiddle))) {
        float lift = 0.0f;
        for (int i = 0; i + 1 < layout.lineCount; ++i) lift += std::trunc(lineAdvance(layout.lines[i]));
        if (!(layout.flags & kQvTextFlag_AlignBottom)) lift = std::trunc(lift * 0.5f);
        t[4] -= lift * t[2];
        t[5] -= lift * t[3];
    }
    qv_TextEmit_ResetBounds(context);
    context->subPixel = (qv_Text_State().flags & kQvTextGlobal_SubPixel) != 0;
    context->altCentring = (qv_Text_State().flags & kQvTextGlobal_AltCentring) != 0;
    const bool halfSpacing = (qv_Text_State().flags & kQvTextGlobal_HalfSpacing) != 0;
    float penX = 0.0f;
    float widest = 0.0f;
    float height = 0.0f;
    for (int li = 0; li < layout.lineCount; ++li) {
        const qvTextLine& line = layout.lines[li];
        widest = std::fmax(widest, line.width);
        if (lineIndex < 0 || li == lineIndex) {
            penX = 0.0f;
            if (layout.flags & kQvTextFlag_AlignRight)
                penX = -(sx * line.width);
            else if (layout.flags & kQvTextFlag_AlignCentre)
                penX = -std::trunc(line.width * 0.5f * sx);
            const int end = li + 1 < layout.lineCount ? layout.lines[li + 1].firstRun : layout.runCount;
            const qvFont* indentFont = nullptr;
            float baseStart = 0.0f, baseAdvance = 0.0f;
            const qvFont* baseFont = nullptr;
            for (int r = line.firstRun; r < end; ++r) {
                const qvTextRun& run = layout.runs[r];
                if (halfSpacing && run.font != indentFont) {
                    // Half a letter spacing in at the line start, re-adjusted at every font change.
                    const float half = run.font->horizontalScale * run.font->letterSpacing * sx * 0.5f;
                    penX += indentFont ? half - indentFont->horizontalScale * indentFont->letterSpacing * sx * 0.5f : half;
                    indentFont = run.font;
                }
                if (run.flags & kQvTextRun_RubyText) {
                    qvFont* ruby = run.font;
                    // qv_TextEmit_Run reads the scales from the font itself, so the ruby factors
                    // are put on the shared font and taken off after the call; a factor of 0
                    // leaves its scale alone.
                    const float savedH = ruby->horizontalScale, savedV = ruby->verticalScale;
                    if (ruby->rubyHorizontalScale != 0.0f) ruby->horizontalScale *= ruby->rubyHorizontalScale;
                    if (ruby->rubyVerticalScale != 0.0f) ruby->verticalScale *= ruby->rubyVerticalScale;
                    // Centres the annotation over its base: base at 100 and 40 wide, annotation 20
                    // wide, gives 110. A wider annotation starts at the base's left edge and runs
                    // out to the right. The base run has to come first, as it sets these values.
                    const float x = std::fmax(baseStart + (baseAdvance - run.lastAdvance) * 0.5f, baseStart);
                    const float raise = baseFont ? baseFont->verticalScale * baseFont->lineHeight * sy * baseFont->rubyRaise : 0.0f;
                    qv_TextEmit_Run(layout, run, x, -raise, t, context);
                    ruby->horizontalScale = savedH;
                    ruby->verticalScale = savedV;
                    continue;  // an annotation takes no room on the line
                }
                if (run.flags & kQvTextRun_RubyBase) {
                    baseStart = penX;
                    baseFont = run.font;
                }
                if (run.vertices > 0) {
                    penX = qv_TextEmit_Run(layout, run, penX, 0.0f, t, context);
                } else {
                    int spaces = 0;
                    for (int k = run.start; k < run.end; ++k) spaces += layout.text[k] == ' ';
                    penX += std::trunc(static_cast<float>(spaces) * qv_Font_GetAdvance(run.font, ' ', layout.flags));
                }
                if (run.flags & kQvTextRun_RubyBase) baseAdvance = penX - baseStart;
            }
        }
        const float advance = lineAdvance(line);
        height += advance;
        if (li + 1 < layout.lineCount) {
            t[4] += advance * t[2];
            t[5] += advance * t[3];
        }
    }
    // The next layout may continue from this pen. It belongs to the last line that was emitted,
    // and is 0 when there was none.
    qv_Text_State().lastPenX = penX;
    qv_Text_State().lastWidth = widest * sx;
    qv_Text_State().lastHeight = height;
    if (layout.lineCount > 0) {
        qv_Text_State().lastLineIndex = layout.lineCount - 1;
        qv_Text_State().lastLineWidth = layout.lines[layout.lineCount - 1].width;
    }
}

void qv_TextEmit_Bounds(const qvTextEmitContext& context, float outRect[4]) {
    if (context.bounds[2] < context.bounds[0]) {
        outRect[0] = outRect[1] = outRect[2] = outRect[3] = 0.0f;
        return;
    }
    outRect[0] = context.bounds[0];
    outRect[1] = context.bounds[1];
    outRect[2] = context.bounds[2] - context.bounds[0];
    outRect[3] = context.bounds[3] - context.bounds[1];
}
