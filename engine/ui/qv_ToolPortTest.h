// CToolPortTest: the developer tool port's test widget, a square frame with a marker that runs round its
// edge, one step of 0.05 (a fraction of the frame) for each change of the game clock, turning at each
// corner of the 0.1..0.9 square. Scripts make one with the global "toolPortTestWidget"() (class
// "toolPortTestWidget", methods "show", "hide", "set_scale", "set_rotation"); it starts hidden.
//
// Every live widget is listed, so that the UI host's draw pass steps and draws them all
// (CToolPortTest::UpdateAndDrawAll); a widget drops out of the list when it is destroyed.
//
// Threads: stepped and drawn on the main thread; the list has a lock of its own, because a script-made
// widget is destroyed by the garbage collector of whichever thread runs its Lua state.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_LuaClass.h"

// A 2D affine transform: the images of the x and y axes and the translation.
struct qv2DAffine {
    qvV2 xAxis{1.0f, 0.0f};
    qvV2 yAxis{0.0f, 1.0f};
    qvV2 translation{0.0f, 0.0f};
};

// The four corners of a rectangle (top-left, top-right, bottom-left, bottom-right, the 2D quad order)
// from its centre and size.
void qv_2D_RectCorners(qvV2 centre, qvV2 size, qvV2 corners[4]);
// Applies the transform to the four corners in place.
void qv_2D_TransformQuad(const qv2DAffine& transform, qvV2 corners[4]);

class CToolPortTest : public QV::CLuaClass<CToolPortTest> {
public:
    static constexpr const char* kLuaClassName = "toolPortTestWidget";
    static const QV::LuaClassMethod<CToolPortTest> kLuaMethods[];

    static constexpr std::uint32_t kFrameColour = 0xff4444ffu;
    static constexpr std::uint32_t kMarkerColour = 0xff888888u;
    static constexpr float kWidgetSize = 100.0f;
    static constexpr float kCentreX = 600.0f;
    static constexpr float kCentreY = 360.0f;

    // Starts at (0.1, 0.1) moving right, hidden, scale 1, its clock the game clock now.
    CToolPortTest();
    ~CToolPortTest() override;
    CToolPortTest(const CToolPortTest&) = delete;
    CToolPortTest& operator=(const CToolPortTest&) = delete;

    // One step when the game clock (milliseconds) is later than the last step's.
    void Update();
    // The same with the clock time given.
    void Step(std::int32_t nowMs);
    // The frame and the marker as two 2D quads; nothing while hidden.
    void Draw() const;
    // The two quads Draw submits: the frame's corners, then the marker's.
    void GetQuads(qvV2 frame[4], qvV2 marker[4]) const;

    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    float GetDx() const { return m_dx; }
    float GetDy() const { return m_dy; }
    bool IsVisible() const { return m_visible != 0; }
    float GetScale() const { return m_scale; }

    // Steps and draws every live widget, in the order they were made.
    static void UpdateAndDrawAll();

    int show(IStack& stack);
    int hide(IStack& stack);
    int set_scale(IStack& stack);
    int set_rotation(IStack& stack);

private:
    float m_x = 0.1f;
    float m_y = 0.1f;
    float m_dx = 0.05f;
    float m_dy = 0.0f;
    std::int32_t m_lastTime = 0;
    std::int32_t m_visible = 0;
    float m_scale = 1.0f;
};
