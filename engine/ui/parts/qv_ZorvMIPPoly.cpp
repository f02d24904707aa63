/*
 * Two parts draw the same kinds of figure, one as lines and the other filled. The script setters
 * mostly store settings in m_shape, through file-local helpers both classes share; the work
 * happens in Draw, which maps local points through the state's transform to the screen. Draw tests
 * the triangle flag, then the box flag, and falls back to the point list. Depending on valueCount,
 * a triangle or box comes from the held points or from the part's position and its poly width and
 * height.
 */
#include "engine/ui/parts/qv_ZorvMIPPoly.h"

#include <string>

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvPartImages.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "engine/ui/parts/qv_ZorvShapeSupport.h"

using namespace qv_zorv_args;

#define QV_POLY_OWN(name) {#name, &CZorvMIPPoly::name}
#define QV_SHAPE_OWN(name) {#name, &CZorvMIPPolyShape::name}

const QV::LuaClassMethod<CZorvMIPPoly> CZorvMIPPoly::kLuaMethods[] = {
    QV_ZORV_SHAPE_HEAD_ROWS(CZorvMIPPoly),
    QV_POLY_OWN(set_poly),
    QV_POLY_OWN(set_numPoints),
    QV_POLY_OWN(set_poly_width),
    QV_POLY_OWN(set_poly_height),
    QV_POLY_OWN(set_tri),
    QV_POLY_OWN(set_box),
    QV_ZORV_SHAPE_TAIL_ROWS(CZorvMIPPoly),
    {nullptr, nullptr},
};

const QV::LuaClassMethod<CZorvMIPPolyShape> CZorvMIPPolyShape::kLuaMethods[] = {
    QV_ZORV_SHAPE_HEAD_ROWS(CZorvMIPPolyShape),
    QV_SHAPE_OWN(set_image),
    QV_ZORV_SHAPE_BLEND_ROWS(CZorvMIPPolyShape),
    QV_SHAPE_OWN(set_poly),
    QV_SHAPE_OWN(set_numPoints),
    QV_SHAPE_OWN(set_poly_width),
    QV_SHAPE_OWN(set_poly_height),
    QV_SHAPE_OWN(set_tri),
    QV_SHAPE_OWN(set_box),
    QV_SHAPE_OWN(set_uv),
    QV_SHAPE_OWN(set_debug_poly),
    QV_ZORV_SHAPE_TAIL_ROWS(CZorvMIPPolyShape),
    {nullptr, nullptr},
};

namespace {

CZorvMenuItemPart* ReadPoly(QV::CLuaStack& stack) { return CZorvMIPPoly::Read(stack); }
CZorvMenuItemPart* ReadPolyShape(QV::CLuaStack& stack) { return CZorvMIPPolyShape::Read(stack); }

// Points are row vectors, so the third row of the matrix is the shift. With an identity upper part
// and a third row of (10, 20), the point (2, 3) goes to (12, 23).
qvV2 Through(const qvM23& m, const qvV2& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + m.m[2][0], p.x * m.m[0][1] + p.y * m.m[1][1] + m.m[2][1]};
}

// The shared setters of both kinds.
int SetPoly(CZorvPolyShapeSettings& shape, IStack& stack) {
    std::vector<qvV2> points;
    // Reads into a local list and swaps only on success, so a failed read keeps the old points.
    // valueCount is not touched; scripts set it separately.
    if (qv_ZorvShape_ReadPairs(stack, points)) shape.points.swap(points);
    return Done(stack);
}

int SetValueCount(CZorvPolyShapeSettings& shape, IStack& stack) {
    // Stored without a check against the held points; Draw does that. Zero makes a triangle or box
    // use the part's position and size.
    shape.valueCount = U32(stack);
    return Done(stack);  // a duration and a transition are accepted and ignored
}

int SetPolySize(CZorvMenuItemPart& part, float* field, IStack& stack) {
    const float value = Scalar(stack);
    std::uint32_t durationMs = 0, transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    // The transition is given the field's address, so field must be a member of the part itself
    // and not a temporary.
    part.TransitionTo(field, value, transition, durationMs);
    return Done(stack);
}

// The triangle's or box's corners without points: A, B and then C (and D), in local space.
void TriangleCorners(const CZorvMenuItemPart& part, const CZorvPolyShapeSettings& shape, qvV2 out[3]) {
    // The tip lies at y - h, while the boxes below extend to y + h. At position (10, 50) with
    // width 20 and height 30 the corners are (10, 50), (30, 50) and (20, 20).
    const float px = part.GetX(), py = part.GetY(), w = shape.polyWidth, h = shape.polyHeight;
    out[0] = {px, py};
    out[1] = {px + w, py};
    out[2] = {px + w / 2.0f, py - h};
}

}  // namespace

// ---- Poly line ----------------------------------------------------------------------------------------

void CZorvMIPPoly::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadPoly);
}

void CZorvMIPPoly::PushToLua(IStack& stack) { PushOrNil(stack, this); }

void CZorvMIPPoly::Draw(const CZorvDrawState& state) {
    const qvM23& m = state.screenTransform;
    const std::uint32_t colour = GetColour();
    const std::vector<qvV2>& points = m_shape.points;
    const std::size_t held = points.size();
    auto line = [&](const qvV2& a, const qvV2& b) {
        const qvV2 from = Through(m, a);
        const qvV2 to = Through(m, b);
        qv_2D_DrawLine(colour, kQvZorvBlendNormal, from.x, from.y, to.x, to.y);
    };
    if (m_shape.triangle) {
        qvV2 corners[3];
        if (m_shape.valueCount != 0) {
            // A non-zero count asks for held points: with fewer than three nothing is drawn, and
            // the part's size does not step in.
            if (held < 3) return;
            corners[0] = points[0];
            corners[1] = points[1];
            corners[2] = points[2];
        } else {
            TriangleCorners(*this, m_shape, corners);
        }
        // Six positions for three points: the scratch is sized for what is written.
        m_linePoints.resize(6);
        // Index pairs for the edges 0-1, 1-2 and 2-0; the last one closes the outline.
        const int order[6] = {0, 1, 1, 2, 2, 0};
        for (int i = 0; i < 6; ++i) m_linePoints[static_cast<std::size_t>(i)] = Through(m, corners[order[i]]);
        qv_2D_DrawPolyLine(m_linePoints.data(), 6, colour, kQvZorvBlendNormal);
        return;
    }
    if (m_shape.box) {
        qvV2 c[4];
        // Four points are eight values, so a smaller count takes the box from the part's size. The
        // corners must run round the box, because each is joined to the next and the last to the
        // first.
        if (m_shape.valueCount < 8) {
            const float px = GetX(), py = GetY(), w = m_shape.polyWidth, h = m_shape.polyHeight;
            c[0] = {px, py};
            c[1] = {px + w, py};
            c[2] = {px + w, py + h};
            c[3] = {px, py + h};
        } else {
            if (held < 4) return;
            for (int i = 0; i < 4; ++i) c[i] = points[static_cast<std::size_t>(i)];
        }
        for (int i = 0; i < 4; ++i) line(c[i], c[(i + 1) % 4]);
        return;
    }
    // An open line: the last point is not joined to the first. Four used points give three lines
    // and six entries, the pairs 0-1, 1-2 and 2-3.
    const std::size_t n = qv_ZorvShape_UsedPoints(m_shape.valueCount, held);
    if (n < 2) return;
    // Two end points per line: 2(n - 1), not n.
    m_linePoints.resize((n - 1) * 2);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        m_linePoints[i * 2] = Through(m, points[i]);
        m_linePoints[i * 2 + 1] = Through(m, points[i + 1]);
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const qvV2& a = m_linePoints[i * 2];
        const qvV2& b = m_linePoints[i * 2 + 1];
        qv_2D_DrawLine(colour, kQvZorvBlendNormal, a.x, a.y, b.x, b.y);
    }
}

int CZorvMIPPoly::set_poly(IStack& stack) { return SetPoly(m_shape, stack); }
int CZorvMIPPoly::set_numPoints(IStack& stack) { return SetValueCount(m_shape, stack); }
int CZorvMIPPoly::set_poly_width(IStack& stack) { return SetPolySize(*this, &m_shape.polyWidth, stack); }
int CZorvMIPPoly::set_poly_height(IStack& stack) { return SetPolySize(*this, &m_shape.polyHeight, stack); }

int CZorvMIPPoly::set_tri(IStack& stack) {
    m_shape.triangle = Bool(stack);
    return Done(stack);
}

// Does not clear the triangle flag. With both on, Draw shows the triangle, and the box appears
// once the triangle is turned off.
int CZorvMIPPoly::set_box(IStack& stack) {
    m_shape.box = Bool(stack);
    return Done(stack);
}

// ---- Poly shape ---------------------------------------------------------------------------------------

CZorvMIPPolyShape::~CZorvMIPPolyShape() { qv_ZorvImageSlot_Release(m_image); }

void CZorvMIPPolyShape::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadPolyShape);
}

void CZorvMIPPolyShape::PushToLua(IStack& stack) { PushOrNil(stack, this); }

// The triangle and the strip go through the 2D queue's triangle strip (qv_2D_DrawTriangleStrip).
void CZorvMIPPolyShape::Draw(const CZorvDrawState& state) {
    qvImage* texture = nullptr;
    if (m_image) {
        qv_ZorvImage_MarkUsed(m_image);
        // Until the image is ready the whole part is skipped, not drawn without a texture.
        if (!qv_ZorvImage_IsReady(m_image)) return;
        texture = m_image->image.load(std::memory_order_acquire);
        // The part takes the image's size once. The flag is set only when at least one of the two
        // calls reports success; otherwise the next draw tries again.
        if (!IsSizeSet()) {
            const bool w = SetWidth(static_cast<float>(m_image->width.load(std::memory_order_acquire)), 0, kNone);
            const bool h = SetHeight(static_cast<float>(m_image->height.load(std::memory_order_acquire)), 0, kNone);
            if (w || h) SetSizeSet(true);
        }
    }
    const qvM23& m = state.screenTransform;
    const std::vector<qvV2>& points = m_shape.points;
    const std::size_t held = points.size();
    if (m_shape.triangle) {
        qvV2 corners[3];
        if (m_shape.valueCount != 0) {
            // As for the poly line, a non-zero count with fewer than three held points draws
            // nothing.
            if (held < 3) return;
            for (int i = 0; i < 3; ++i) corners[i] = points[static_cast<std::size_t>(i)];
        } else {
            TriangleCorners(*this, m_shape, corners);
        }
        qvV2 uvs[3];
        for (int i = 0; i < 3; ++i) {
            corners[i] = Through(m, corners[i]);
            uvs[i] = UV(static_cast<std::size_t>(i));
        }
        qv_2D_DrawPolygon(corners, uvs, 3, GetColour(), kQvZorvBlendNormal, texture);
        return;
    }
    if (m_shape.box) {
        qvV2 c[4];
        // Only a zero count uses the part's size here; any other needs four held points. Corners
        // go in rows, so points A, B, C, D given round the box are passed as A, B, D, C.
        if (m_shape.valueCount == 0) {
            const float px = GetX(), py = GetY(), w = m_shape.polyWidth, h = m_shape.polyHeight;
            c[0] = {px, py};
            c[1] = {px + w, py};
            c[2] = {px, py + h};
            c[3] = {px + w, py + h};
        } else {
            if (held < 4) return;
            // The points run round the box; the quad takes its corners row by row.
            c[0] = points[0];
            c[1] = points[1];
            c[2] = points[3];
            c[3] = points[2];
        }
        for (qvV2& corner : c) corner = Through(m, corner);
        qvV2 uvs[4];
        for (int i = 0; i < 4; ++i) uvs[i] = UV(static_cast<std::size_t>(i));
        // Only the box takes its parents' alpha: its own times the combined one, over 256.
        const std::uint32_t colour = GetColour();
        // Two full alphas give 255 * 255 / 256 = 254, so the result fits the top byte. The colour
        // bits stay the part's own; from the state only alpha is used.
        const std::uint32_t alpha = ((colour >> 24) * (state.colour >> 24)) / 256u;
        // Without any uvs set the quad gets null, whereas the triangle and the point list pass
        // UV(i) for each corner.
        qv_2D_DrawQuad(c, m_uvs.empty() ? nullptr : uvs, nullptr, (alpha << 24) | (colour & 0x00FFFFFFu),
                       kQvZorvBlendNormal, texture, nullptr, nullptr);
        return;
    }
    // The point list is drawn only with an image; the triangle and the box above also accept a
    // null texture.
    if (!texture) return;
    const std::size_t n = qv_ZorvShape_UsedPoints(m_shape.valueCount, held);
    if (n < 3) return;
    m_screenPoints.resize(n);
    std::vector<qvV2> uvs(n);
    for (std::size_t i = 0; i < n; ++i) {
        m_screenPoints[i] = Through(m, points[i]);
        uvs[i] = UV(i);
    }
    qv_2D_DrawPolygon(m_screenPoints.data(), uvs.data(), static_cast<int>(n), GetColour(), kQvZorvBlendNormal, texture);
}

// The part lives on after this, and RestoreImages works on the same m_image, so the request
// differs from the destructor's final release.
void CZorvMIPPolyShape::ReleaseImages() { qv_ZorvImageSlot_RequestRelease(m_image); }
void CZorvMIPPolyShape::RestoreImages() { qv_ZorvImageSlot_Restore(m_image); }

int CZorvMIPPolyShape::set_image(IStack& stack) {
    bool given = false;
    if (stack.size() >= 1 && stack.isString(1)) {
        std::string name;
        stack.get_textAsString(name);
        name = qv_ZorvShape_CutName(name);
        given = true;
        // A new name gives up the old size, so Draw takes the size of the new image. A name that
        // is empty after the cut leaves the size alone. The value returned to the script says that
        // a string was given, not that the image loaded.
        if (!name.empty()) SetSizeSet(false);
        qv_ZorvImageSlot_AcquireName(m_image, name.c_str());
    }
    Done(stack);
    stack.push_qvBool(given);
    return 1;
}

int CZorvMIPPolyShape::set_poly(IStack& stack) {
    const int result = SetPoly(m_shape, stack);
    // Follows the held points even after a failed read, when they are still the old ones. Draw
    // resizes this scratch again to the number of points it uses.
    m_screenPoints.assign(m_shape.points.size(), qvV2{0.0f, 0.0f});
    return result;
}

int CZorvMIPPolyShape::set_numPoints(IStack& stack) { return SetValueCount(m_shape, stack); }
int CZorvMIPPolyShape::set_poly_width(IStack& stack) { return SetPolySize(*this, &m_shape.polyWidth, stack); }
int CZorvMIPPolyShape::set_poly_height(IStack& stack) { return SetPolySize(*this, &m_shape.polyHeight, stack); }

int CZorvMIPPolyShape::set_tri(IStack& stack) {
    m_shape.triangle = Bool(stack);
    return Done(stack);
}

// With this and the triangle flag off, Draw goes on to the point list, which needs an image and at
// least three points.
int CZorvMIPPolyShape::set_box(IStack& stack) {
    m_shape.box = Bool(stack);
    return Done(stack);
}

int CZorvMIPPolyShape::set_uv(IStack& stack) {
    std::vector<qvV2> uvs;
    // A failed read keeps the earlier uvs. Draw asks for them by corner index, so for a box from
    // held points they follow the row order of the corners, not the order round the box.
    if (qv_ZorvShape_ReadPairs(stack, uvs)) m_uvs.swap(uvs);
    return Done(stack);
}

int CZorvMIPPolyShape::set_debug_poly(IStack& stack) {
    m_debugPoly = Bool(stack);
    return Done(stack);
}
