// qvFlyCamera: the free-look controller record of a camera lump: the controls that move and turn it
// (input-action indices, or keys), its speeds, its mouse settings and the object it follows.
//
// A game camera creates one for its lump with the engine defaults and binds its controls to input
// actions; the player's free camera steps it. This record is the controller's data only.
//
// Ownership: created for a lump, owned by whoever created it (the lump is not owned). Threads: main
// thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace QV {
class Lump;
}
struct qvDynSimpleObject;

// The digital controls, in binding order.
enum qvFlyCameraControl : int {
    kQvFlyForward,
    kQvFlyBackward,
    kQvFlyLeft,
    kQvFlyRight,
    kQvFlyRollLeft,
    kQvFlyRollRight,
    kQvFlyUp,
    kQvFlyDown,
    kQvFlySlow,
    kQvFlyVerySlow,
    kQvFlyFast,
    kQvFlyLookAt,
    kQvFlyActive,
    kQvFlyLookLeft,
    kQvFlyLookRight,
    kQvFlyLookUp,
    kQvFlyLookDown,
    kQvFlyLock,
    kQvFlyControlCount
};

// The analog controls, in binding order.
enum qvFlyCameraAnalog : int {
    kQvFlyAnalogUp,
    kQvFlyAnalogDown,
    kQvFlyAnalogStrafeLeft,
    kQvFlyAnalogStrafeRight,
    kQvFlyAnalogBackward,
    kQvFlyAnalogForward,
    kQvFlyAnalogCount
};

// The mode flags.
inline constexpr std::uint32_t kQvFlyModeRelative = 0x1;  // moves in the followed object's frame
inline constexpr std::uint32_t kQvFlyModeOrbit = 0x2;     // turns about the followed object
static_assert((kQvFlyModeRelative & kQvFlyModeOrbit) == 0, "one meaning per bit");

struct qvFlyCamera {
    // The engine defaults.
    static constexpr float kDefaultSpeed = 0.75f;
    static constexpr float kDefaultSlowSpeed = 0.2f;
    static constexpr float kDefaultVerySlowSpeed = 0.05f;
    static constexpr float kDefaultFastSpeed = 3.5f;
    static constexpr float kDefaultVeryFastSpeed = 21.0f;
    static constexpr float kDefaultZoomSpeed = 0.85f;

    QV::Lump* lump = nullptr;              // the camera lump it steers
    QV::Lump* followedLump = nullptr;      // the lump it follows (null: free)
    qvDynSimpleObject* followObject = nullptr;  // the followed target's dynamic object

    float speed = kDefaultSpeed;
    float slowSpeed = kDefaultSlowSpeed;
    float verySlowSpeed = kDefaultVerySlowSpeed;
    float fastSpeed = kDefaultFastSpeed;
    float veryFastSpeed = kDefaultVeryFastSpeed;
    float zoomSpeed = kDefaultZoomSpeed;

    // Controls bound to input actions (true) rather than keys; -1 binds nothing.
    bool useInputActions = false;
    std::int32_t controls[kQvFlyControlCount];
    std::int32_t analog[kQvFlyAnalogCount];
    std::uint32_t modeFlags = 0;
    float analogState[kQvFlyAnalogCount] = {};
    float motion[3] = {};  // accumulated movement not yet applied

    bool inputLocked = false;
    bool mouseLook = false;
    bool invertY = false;
    bool mouseInput = false;
    float mouseSensitivity = 1.0f;
    float angles[3] = {};
    bool positionChanged = false;

    qvFlyCamera();
};

// A record for the lump with the engine defaults and nothing bound.
std::unique_ptr<qvFlyCamera> qv_FlyCamera_Create(QV::Lump* lump);
