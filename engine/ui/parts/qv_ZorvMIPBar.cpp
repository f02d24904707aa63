/*
 * Draws textured strips along a line of points for two script-driven parts: a bar whose points the
 * script supplies, and a circle or arc whose points are computed from a radius and two angles. For
 * the bar, Update fits the part's box and origin to the points, and Draw relies on that origin
 * when it maps them to the target. The circle keeps a table of evenly spaced ring points, rebuilt
 * on demand, and assembles its arc from it at each draw. Both end in DrawLine with their look
 * settings and their image, if any.
 */
#include "engine/ui/parts/qv_ZorvMIPBar.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvPartImages.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "engine/ui/parts/qv_ZorvShapeSupport.h"

using namespace qv_zorv_args;

// The member name is also the script name, so odd spellings such as set_numPoints are part of what
// scripts call.
#define QV_BAR_OWN(name) {#name, &CZorvMIPBar::name}
#define QV_CIRCLE_OWN(name) {#name, &CZorvMIPCircle::name}

const QV::LuaClassMethod<CZorvMIPBar> CZorvMIPBar::kLuaMethods[] = {
    QV_ZORV_SHAPE_HEAD_ROWS(CZorvMIPBar),
    QV_BAR_OWN(set_image),
    QV_BAR_OWN(set_bar),
    QV_BAR_OWN(set_point),
    QV_BAR_OWN(get_point),
    QV_BAR_OWN(set_point_x),
    QV_BAR_OWN(get_point_x),
    QV_BAR_OWN(set_point_y),
    QV_BAR_OWN(get_point_y),
    QV_ZORV_SHAPE_BLEND_ROWS(CZorvMIPBar),
    QV_BAR_OWN(set_bar_width),
    QV_BAR_OWN(set_fill_width),
    QV_BAR_OWN(set_fill_amount),
    QV_BAR_OWN(set_numPoints),
    QV_BAR_OWN(set_start_cap),
    QV_BAR_OWN(set_end_cap),
    QV_BAR_OWN(set_bar_skew),
    QV_ZORV_SHAPE_TAIL_ROWS(CZorvMIPBar),
    {nullptr, nullptr},
};

const QV::LuaClassMethod<CZorvMIPCircle> CZorvMIPCircle::kLuaMethods[] = {
    QV_ZORV_SHAPE_HEAD_ROWS(CZorvMIPCircle),
    QV_CIRCLE_OWN(set_image),
    QV_ZORV_SHAPE_BLEND_ROWS(CZorvMIPCircle),
    QV_CIRCLE_OWN(set_bar_width),
    QV_CIRCLE_OWN(set_fill_width),
    QV_CIRCLE_OWN(set_start_angle),
    QV_CIRCLE_OWN(set_end_angle),
    QV_CIRCLE_OWN(set_num_points),
    QV_CIRCLE_OWN(set_radius),
    QV_CIRCLE_OWN(set_start_cap),
    QV_CIRCLE_OWN(set_end_cap),
    QV_CIRCLE_OWN(set_bar_skew),
    QV_ZORV_SHAPE_TAIL_ROWS(CZorvMIPCircle),
    QV_CIRCLE_OWN(set_mask_async),
    {nullptr, nullptr},
};

namespace {

// As a function of its own it lets the compiler convert the bar pointer to its part base, which
// may lie at another address.
CZorvMenuItemPart* ReadBar(QV::CLuaStack& stack) { return CZorvMIPBar::Read(stack); }
CZorvMenuItemPart* ReadCircle(QV::CLuaStack& stack) { return CZorvMIPCircle::Read(stack); }

// The name argument, cut at its first '.'; false when the argument is no text.
bool ReadImageName(IStack& stack, std::string& name) {
    if (stack.size() < 1 || !stack.isString(1)) return false;
    std::string given;
    stack.get_textAsString(given);
    name = qv_ZorvShape_CutName(given);
    return true;
}

// The acquire load makes whatever a thread wrote before publishing the pointer with a release
// store visible here. No entry gives no texture.
qvImage* TextureOf(const CZorvImageEntry* entry) {
    return entry ? entry->image.load(std::memory_order_acquire) : nullptr;
}

// The choice must agree with the destination handed to DrawLine: both depend on offscreenTarget,
// so points and target stay in the same space.
const qvM23& DrawTransform(const CZorvDrawState& state) {
    return state.offscreenTarget ? state.targetTransform : state.screenTransform;
}

// Inside a mask pass the points are in the pass's target space (the state's target transform), and the
// strip goes into that target; otherwise into the list's own.
void DrawLine(const std::vector<qvV2>& points, std::size_t count, const CZorvBarLook& look, std::uint32_t colour,
              qvImage* texture, float fillAmount, qvImage* destination) {
    qv_2D_DrawBarStrip(points.data(), static_cast<int>(count), look.barWidth, colour, kQvZorvBlendNormal, texture,
                       look.startCap, look.fillWidth, look.endCap, fillAmount, look.barSkew, destination);
}

// A number and the optional duration and transition after it.
float ReadAnimated(IStack& stack, std::uint32_t* durationMs, std::uint32_t* transition) {
    // The value has to be read before the transition arguments, because each read takes the next
    // argument off the stack.
    const float value = Scalar(stack);
    ReadTransitionArgs(stack, durationMs, transition);
    return value;
}

}  // namespace

// ---- Bar ----------------------------------------------------------------------------------------------

CZorvMIPBar::~CZorvMIPBar() { qv_ZorvImageSlot_Release(m_image); }

void CZorvMIPBar::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadBar);
}

void CZorvMIPBar::PushToLua(IStack& stack) { PushOrNil(stack, this); }

void CZorvMIPBar::SetPoints(std::vector<qvV2> points) {
    m_points = std::move(points);
    // Draw writes its results here by the same index as m_points, so both lists must have the same
    // length. The size comes from m_points because the parameter has just been moved from.
    m_screenPoints.assign(m_points.size(), qvV2{0.0f, 0.0f});
    MarkActive();
}

void CZorvMIPBar::SetValueCount(std::uint32_t count) {
    // The count is not checked against the points here. Update and Draw combine the two when they
    // run, so a script may set the count and the points in either order.
    m_valueCount = count;
    MarkActive();
}

void CZorvMIPBar::SetFillAmount(float amount, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_fillAmount, amount, transition, durationMs);
}

void CZorvMIPBar::SetBarWidth(float width, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_look.barWidth, width, transition, durationMs);
}

void CZorvMIPBar::Update(const CZorvFrameInfo&) {
    // With fewer than two values there is no line to fit, and the size and origin of the last fit
    // stay as they are.
    if (m_valueCount < 2) return;
    const std::size_t n = qv_ZorvShape_UsedPoints(m_valueCount, m_points.size());
    if (n == 0) return;
    // Points (10,20), (30,5) and (50,40) give minimum (10,5) and maximum (50,40): a box of 40 by
    // 35 with part origin (-10,-5). Draw then places the first point at (0,15) inside the box.
    float minX = m_points[0].x, maxX = minX, minY = m_points[0].y, maxY = minY;
    for (std::size_t i = 1; i < n; ++i) {
        minX = std::min(minX, m_points[i].x);
        maxX = std::max(maxX, m_points[i].x);
        minY = std::min(minY, m_points[i].y);
        maxY = std::max(maxY, m_points[i].y);
    }
    if (!IsSizeLocked()) {
        // Both setters run before the results are combined. Written as one || expression, a
        // changed width would skip the height.
        const bool widthChanged = SetWidth(maxX - minX, 0, kNone);
        const bool heightChanged = SetHeight(maxY - minY, 0, kNone);
        // The flag says whether this update's fit changed the size.
        SetSizeSet(widthChanged || heightChanged);
    }
    // This happens even when the size is locked, so the origin keeps following the points.
    // Registration, origination and origin set from elsewhere last only until the next fit.
    SetRegistration(0);
    SetOrigination(0);
    SetPartOrigin(-minX, -minY);
    SetOrigin(0.0f, 0.0f, 0, kNone);
}

void CZorvMIPBar::Draw(const CZorvDrawState& state) {
    if (m_image) {
        // Marked before the readiness test, so an image that is still loading also counts as used.
        // Until it is ready the bar draws nothing at all.
        qv_ZorvImage_MarkUsed(m_image);
        if (!qv_ZorvImage_IsReady(m_image)) return;
    }
    const std::size_t n = qv_ZorvShape_UsedPoints(m_valueCount, m_points.size());
    if (n == 0) return;
    const qvM23& m = DrawTransform(state);
    const float ox = GetPartOriginX();
    const float oy = GetPartOriginY();
    for (std::size_t i = 0; i < n; ++i) {
        const float x = m_points[i].x + ox;
        const float y = m_points[i].y + oy;
        // The third matrix row is the translation. A scale of 2 with translation (100,50) takes
        // (3,4) to (106,58). The results go to a separate list, so the next draw starts again from
        // the untouched points.
        m_screenPoints[i] = {x * m.m[0][0] + y * m.m[1][0] + m.m[2][0], x * m.m[0][1] + y * m.m[1][1] + m.m[2][1]};
    }
    DrawLine(m_screenPoints, n, m_look, GetColour(), TextureOf(m_image), m_fillAmount, state.offscreenTarget);
}

void CZorvMIPBar::ReleaseImages() { qv_ZorvImageSlot_RequestRelease(m_image); }
void CZorvMIPBar::RestoreImages() { qv_ZorvImageSlot_Restore(m_image); }

int CZorvMIPBar::set_image(IStack& stack) {
    std::string name;
    const bool given = ReadImageName(stack, name);
    Done(stack);
    if (given) {
        qv_ZorvImageSlot_AcquireName(m_image, name.c_str());
        MarkActive();
    }
    // The answer says whether a name was given, not whether an image was acquired for it; the
    // circle's set_image reports the latter.
    stack.push_qvBool(given);
    return 1;
}

int CZorvMIPBar::set_bar(IStack& stack) {
    std::vector<qvV2> points;
    // When the pairs can't be read, the points set before remain.
    if (qv_ZorvShape_ReadPairs(stack, points)) SetPoints(std::move(points));
    return Done(stack);
}

int CZorvMIPBar::set_point(IStack& stack) {
    const std::uint32_t index = U32(stack);
    const float x = Scalar(stack);
    const float y = Scalar(stack);
    // Indexes count from 0: with three points 0 to 2 are valid, and a call with 3 changes nothing
    // and raises no error. Points can be replaced here but not added.
    if (index < m_points.size()) {
        m_points[index] = {x, y};
        MarkActive();
    }
    return Done(stack);
}

int CZorvMIPBar::set_point_x(IStack& stack) {
    // The reads stay in separate statements because their order matters, and C++ leaves the
    // evaluation order of function arguments open.
    const std::uint32_t index = U32(stack);
    const float x = Scalar(stack);
    if (index < m_points.size()) {
        m_points[index].x = x;
        MarkActive();
    }
    return Done(stack);
}

int CZorvMIPBar::set_point_y(IStack& stack) {
    const std::uint32_t index = U32(stack);
    const float y = Scalar(stack);
    if (index < m_points.size()) {
        m_points[index].y = y;
        MarkActive();
    }
    return Done(stack);
}

// The point getters answer nothing and read nothing: arguments make the call's result count wrong.
int CZorvMIPBar::get_point(IStack&) { return 0; }
int CZorvMIPBar::get_point_x(IStack&) { return 0; }
int CZorvMIPBar::get_point_y(IStack&) { return 0; }

int CZorvMIPBar::set_bar_width(IStack& stack) {
    std::uint32_t durationMs = 0, transition = 0;
    const float width = ReadAnimated(stack, &durationMs, &transition);
    SetBarWidth(width, durationMs, transition);
    return Done(stack);
}

int CZorvMIPBar::set_fill_width(IStack& stack) {
    // Fill width and caps are whole numbers and change at once; bar width, fill amount and skew
    // can run through a transition.
    m_look.fillWidth = S32(stack);
    return Done(stack);
}

int CZorvMIPBar::set_fill_amount(IStack& stack) {
    std::uint32_t durationMs = 0, transition = 0;
    const float amount = ReadAnimated(stack, &durationMs, &transition);
    SetFillAmount(amount, durationMs, transition);
    return Done(stack);
}

int CZorvMIPBar::set_numPoints(IStack& stack) {
    SetValueCount(U32(stack));
    return Done(stack);
}

int CZorvMIPBar::set_start_cap(IStack& stack) {
    m_look.startCap = S32(stack);
    return Done(stack);
}

int CZorvMIPBar::set_end_cap(IStack& stack) {
    m_look.endCap = S32(stack);
    return Done(stack);
}

int CZorvMIPBar::set_bar_skew(IStack& stack) {
    std::uint32_t durationMs = 0, transition = 0;
    const float skew = ReadAnimated(stack, &durationMs, &transition);
    TransitionTo(&m_look.barSkew, skew, transition, durationMs);
    return Done(stack);
}

// ---- Circle -------------------------------------------------------------------------------------------

CZorvMIPCircle::~CZorvMIPCircle() { qv_ZorvImageSlot_Release(m_image); }

void CZorvMIPCircle::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadCircle);
}

void CZorvMIPCircle::PushToLua(IStack& stack) { PushOrNil(stack, this); }

void CZorvMIPCircle::SetRadius(float radius) {
    m_radius = radius;
    // Only a flag is set, so several changes between two draws cost a single rebuild. The angles
    // need no flag, since both end points are computed anew for each arc.
    m_rebuild = true;
}

void CZorvMIPCircle::SetPointCount(std::uint32_t count) {
    // The limit is applied here as well as in the script method, so callers in C++ can't grow the
    // table past it either.
    m_pointCount = std::min(count, kMaxPoints);
    m_rebuild = true;
}

// Angle 0 lies at negative y. With radius 10, 0 degrees gives (0,-10), 90 gives (-10,0) and 180
// gives (0,10).
qvV2 CZorvMIPCircle::PointAt(float degrees) const {
    const float radians = degrees * 0.017453292f;
    return {-std::sin(radians) * m_radius, -std::cos(radians) * m_radius};
}

void CZorvMIPCircle::RebuildTable() {
    m_table.assign(m_pointCount, qvV2{0.0f, 0.0f});
    // An arc holds at most the start, one entry fewer than the table, and the end. Sizing it here
    // means that BuildArc, which clears the list but keeps its memory, normally appends without
    // allocating.
    m_arc.assign(static_cast<std::size_t>(m_pointCount) + 2, qvV2{0.0f, 0.0f});
    for (std::uint32_t i = 0; i < m_pointCount; ++i)
        m_table[i] = PointAt(static_cast<float>(i) / static_cast<float>(m_pointCount) * 360.0f);
    m_rebuild = false;
}

// Takes the exact start, the table entries between and the exact end. With 8 points and angles 0
// to 90, s is 0 and e is 2; entries 0 and 2 coincide with the ends and are dropped, which leaves
// start, entry 1 at 45 degrees, and end.
void CZorvMIPCircle::BuildArc(std::vector<qvV2>& out) {
    if (m_rebuild) RebuildTable();
    // Must come after the rebuild: Draw passes m_arc as the output, and RebuildTable fills that
    // same list with zero points.
    out.clear();
    const auto n = static_cast<std::int64_t>(m_pointCount);
    if (n == 0) return;
    const qvV2 start = PointAt(m_startAngle);
    const qvV2 end = PointAt(m_endAngle);
    // The remainder of a negative number is negative in C++, hence the second step. With 8 points,
    // index -1 becomes 7 and index 8 becomes 0, so angles below 0 or above 360 still find their
    // entry.
    auto entry = [&](std::int64_t index) -> const qvV2& { return m_table[static_cast<std::size_t>(((index % n) + n) % n)]; };
    auto near = [](const qvV2& a, const qvV2& b) { return std::hypot(a.x - b.x, a.y - b.y) < 0.001f; };
    // An angle becomes a fractional table index: with 8 points, 90 degrees is about 2. Should
    // rounding put it just beside the whole number, the near tests below still keep the entry at
    // an end point from appearing twice.
    const float s = m_startAngle * 0.0027777778f * static_cast<float>(n);
    const float e = m_endAngle * 0.0027777778f * static_cast<float>(n);
    out.push_back(start);
    // The entries strictly between the exact end points, counted over the unwrapped indexes so that a
    // short arc between two entries takes none of them (never nearly the whole ring).
    std::int64_t j, k, count;
    const bool rising = m_startAngle < m_endAngle;
    if (rising) {
        j = static_cast<std::int64_t>(std::ceil(s));
        k = static_cast<std::int64_t>(std::floor(e));
        if (near(entry(j), start)) ++j;
        if (near(entry(k), end)) --k;
        count = k - j + 1;
    } else {
        // Equal angles come here too. At 45 and 45 with 8 points, j ends at 0 and k at 2, which
        // makes the count -1.
        j = static_cast<std::int64_t>(std::floor(s));
        k = static_cast<std::int64_t>(std::ceil(e));
        if (near(entry(j), start)) --j;
        if (near(entry(k), end)) ++k;
        count = j - k + 1;
    }
    // A negative count becomes 0, leaving just the two end points. The upper limit caps sweeps
    // beyond a full turn: 0 to 720 with 8 points would give 15 entries and is cut to 7. The early
    // return for n == 0 keeps the upper bound from falling below the lower.
    count = std::clamp<std::int64_t>(count, 0, n - 1);
    for (std::int64_t i = 0; i < count; ++i) out.push_back(entry(rising ? j + i : j - i));
    out.push_back(end);
}

void CZorvMIPCircle::Draw(const CZorvDrawState& state) {
    if (m_pointCount == 0) return;
    // The arc is built afresh for each draw because the transform below overwrites its points in
    // place; reusing the list would transform them twice.
    BuildArc(m_arc);
    if (m_arc.empty()) return;
    state.TransformPoints(m_arc.data(), static_cast<std::uint32_t>(m_arc.size()));
    qvImage* texture = nullptr;
    if (m_image) {
        qv_ZorvImage_MarkUsed(m_image);
        // Unlike the bar, the circle is drawn without a texture while its image isn't ready.
        if (qv_ZorvImage_IsReady(m_image)) texture = TextureOf(m_image);
    }
    DrawLine(m_arc, m_arc.size(), m_look, GetColour(), texture, 1.0f, state.offscreenTarget);
}

void CZorvMIPCircle::ReleaseImages() { qv_ZorvImageSlot_RequestRelease(m_image); }
void CZorvMIPCircle::RestoreImages() { qv_ZorvImageSlot_Restore(m_image); }

int CZorvMIPCircle::set_image(IStack& stack) {
    std::string name;
    const bool given = ReadImageName(stack, name);
    Done(stack);
    // An argument that is no text leaves the held image alone, since the && then skips the
    // acquire.
    const bool held = given && qv_ZorvImageSlot_AcquireName(m_image, name.c_str());
    stack.push_qvBool(held);
    return 1;
}

int CZorvMIPCircle::set_bar_width(IStack& stack) {
    std::uint32_t durationMs = 0, transition = 0;
    const float width = ReadAnimated(stack, &durationMs, &transition);
    TransitionTo(&m_look.barWidth, width, transition, durationMs);
    return Done(stack);
}

int CZorvMIPCircle::set_fill_width(IStack& stack) {
    m_look.fillWidth = S32(stack);
    return Done(stack);
}

// The angle, radius and count setters take exactly one value: more make the result count wrong.
int CZorvMIPCircle::set_start_angle(IStack& stack) {
    m_startAngle = Scalar(stack);
    return 0;
}

int CZorvMIPCircle::set_end_angle(IStack& stack) {
    m_endAngle = Scalar(stack);
    return 0;
}

int CZorvMIPCircle::set_num_points(IStack& stack) {
    const std::uint32_t count = U32(stack);
    // The table is as long as the count: a huge count from a script would take the memory with it.
    if (count > kMaxPoints) stack.error("set_num_points: too many points");
    SetPointCount(count);
    return 0;
}

int CZorvMIPCircle::set_radius(IStack& stack) {
    // The radius changes at once, without a transition, and the ring table follows at the next
    // draw.
    SetRadius(Scalar(stack));
    return 0;
}

int CZorvMIPCircle::set_start_cap(IStack& stack) {
    m_look.startCap = S32(stack);
    return Done(stack);
}

int CZorvMIPCircle::set_end_cap(IStack& stack) {
    m_look.endCap = S32(stack);
    return Done(stack);
}

int CZorvMIPCircle::set_bar_skew(IStack& stack) {
    std::uint32_t durationMs = 0, transition = 0;
    const float skew = ReadAnimated(stack, &durationMs, &transition);
    TransitionTo(&m_look.barSkew, skew, transition, durationMs);
    return Done(stack);
}

// The shared mask setter gets the stack untouched and also supplies the result count.
int CZorvMIPCircle::set_mask_async(IStack& stack) { return qv_ZorvPart_SetMask(*this, stack); }
