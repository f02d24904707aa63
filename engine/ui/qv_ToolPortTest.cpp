/*
 * Moves a marker round a square path and submits it with its frame as two quads. UpdateAndDrawAll
 * walks a shared list that the constructor and destructor keep under one lock; for each widget
 * Update hands the game clock to Step, then Draw takes its corners from GetQuads. The script
 * methods change only the state that later draws read.
 */
#include "engine/ui/qv_ToolPortTest.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/system/time/qv_Time.h"

namespace {

constexpr float kQvMarkerStep = 0.05f;
constexpr float kQvMarkerLow = 0.1f;
constexpr float kQvMarkerHigh = 0.9f;
constexpr float kQvMarkerSide = 0.2f;

struct LiveWidgets {
    std::mutex lock;
    std::vector<CToolPortTest*> widgets;
};

LiveWidgets& Live() {
    // A function-local static is built on first use, so a widget constructed during static
    // initialisation still finds its list ready.
    static LiveWidgets live;
    return live;
}

}  // namespace

void qv_2D_RectCorners(qvV2 centre, qvV2 size, qvV2 corners[4]) {
    const float halfWidth = size.x * 0.5f;
    const float halfHeight = size.y * 0.5f;
    corners[0] = {centre.x - halfWidth, centre.y - halfHeight};
    corners[1] = {centre.x + halfWidth, centre.y - halfHeight};
    corners[2] = {centre.x - halfWidth, centre.y + halfHeight};
    corners[3] = {centre.x + halfWidth, centre.y + halfHeight};
}

void qv_2D_TransformQuad(const qv2DAffine& transform, qvV2 corners[4]) {
    for (int i = 0; i < 4; ++i) {
        // The corner is copied first because both results need its old x and y.
        const qvV2 point = corners[i];
        corners[i] = {point.x * transform.xAxis.x + point.y * transform.yAxis.x + transform.translation.x,
                      point.x * transform.xAxis.y + point.y * transform.yAxis.y + transform.translation.y};
    }
}

const QV::LuaClassMethod<CToolPortTest> CToolPortTest::kLuaMethods[] = {
    {"show", &CToolPortTest::show},
    {"hide", &CToolPortTest::hide},
    {"set_scale", &CToolPortTest::set_scale},
    {"set_rotation", &CToolPortTest::set_rotation},
    {nullptr, nullptr},
};

CToolPortTest::CToolPortTest() : m_lastTime(qv_Time_GetGameTimeMs()) {
    LiveWidgets& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    live.widgets.push_back(this);
}

CToolPortTest::~CToolPortTest() {
    LiveWidgets& live = Live();
    std::lock_guard<std::mutex> guard(live.lock);
    // Remove and erase keep the remaining widgets in order, so the drawing order does not change
    // when one goes.
    live.widgets.erase(std::remove(live.widgets.begin(), live.widgets.end(), this), live.widgets.end());
}

void CToolPortTest::Update() { Step(qv_Time_GetGameTimeMs()); }

void CToolPortTest::Step(std::int32_t nowMs) {
    // A clock that stands still or runs back makes no step. The distance does not depend on the
    // time passed: 5 ms or 500 ms later, one call moves the marker 0.05.
    if (nowMs <= m_lastTime) return;
    m_lastTime = nowMs;
    m_x += m_dx;
    m_y += m_dy;
    // The first rule that matches turns the marker round the corner it passed.
    if (m_x > kQvMarkerHigh) {
        // Pulling the value back to the limit stops overshoot from adding up: an x of about 0.95
        // becomes 0.9, and the next step changes y alone.
        m_x = kQvMarkerHigh;
        m_dx = 0.0f;
        m_dy = kQvMarkerStep;
    } else if (m_y > kQvMarkerHigh) {
        m_y = kQvMarkerHigh;
        m_dx = -kQvMarkerStep;
        m_dy = 0.0f;
    } else if (m_x < kQvMarkerLow) {
        m_x = kQvMarkerLow;
        m_dx = 0.0f;
        m_dy = -kQvMarkerStep;
    } else if (m_y < kQvMarkerLow) {
        m_y = kQvMarkerLow;
        m_dx = kQvMarkerStep;
        m_dy = 0.0f;
    }
}

void CToolPortTest::GetQuads(qvV2 frame[4], qvV2 marker[4]) const {
    qv2DAffine transform;
    transform.xAxis = {m_scale, 0.0f};
    transform.yAxis = {0.0f, m_scale};
    transform.translation = {kCentreX, kCentreY};
    const float w = kWidgetSize;
    const float h = kWidgetSize;
    // The frame is built round the origin and then scaled and moved: at scale 2 it runs from 500
    // to 700 in x and from 260 to 460 in y.
    qv_2D_RectCorners({0.0f, 0.0f}, {w, h}, frame);
    qv_2D_TransformQuad(transform, frame);
    // The marker's lower corner sits at (x·w − 0.1·w, y·h − 0.1·h), so its centre is (x·w, y·h).
    const qvV2 side{kQvMarkerSide * w, kQvMarkerSide * h};
    qv_2D_RectCorners({m_x * w, m_y * h}, side, marker);
    qv_2D_TransformQuad(transform, marker);
}

void CToolPortTest::Draw() const {
    if (!m_visible) return;
    qvV2 frame[4];
    qvV2 marker[4];
    GetQuads(frame, marker);
    qv_2D_DrawQuad(frame, nullptr, nullptr, kFrameColour, 0, nullptr, nullptr, nullptr);
    qv_2D_DrawQuad(marker, nullptr, nullptr, kMarkerColour, 0, nullptr, nullptr, nullptr);
}

void CToolPortTest::UpdateAndDrawAll() {
    LiveWidgets& live = Live();
    // The lock is held for the whole walk so that no widget can leave the list during it. The
    // mutex is not recursive, so Update and Draw must not create or destroy a widget.
    std::lock_guard<std::mutex> guard(live.lock);
    for (CToolPortTest* widget : live.widgets) {
        widget->Update();
        widget->Draw();
    }
}

int CToolPortTest::show(IStack&) {
    m_visible = 1;
    return 0;
}

int CToolPortTest::hide(IStack&) {
    m_visible = 0;
    return 0;
}

int CToolPortTest::set_scale(IStack& stack) {
    // Starting from the present scale keeps it in place if the read leaves the variable untouched.
    float scale = m_scale;
    stack.get_qvScalar(scale);
    m_scale = scale;
    return 0;
}

int CToolPortTest::set_rotation(IStack&) { return 0; }
