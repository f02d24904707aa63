// qvFlyCamera: the free-look controller record of a camera lump: the controls that move and turn it
// (input-action indices, or keys), its speeds, its mouse settings and the object it follows.
//
// A game camera creates one for its lump with the engine defaults and binds its controls to input
// actions; the player's free camera steps it (qv_FlyCamera_Step) on a matrix it hands over.
//
// The step reads its controls, and the lumps it moves and aims at, through the readers the input layer
// installs (qv_FlyCamera_SetInput), as this library sits below the input and content layers; with none
// installed nothing is held, the mouse is still and no lump is read or written.
//
// Ownership: created for a lump, owned by whoever created it (the lump is not owned). Threads: main
// thread only; the readers are one process-wide record, installed by start-up and cleared by shut-down.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/maths/vector/qv_MathsTypes.h"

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
    kQvFlyActive,    // held to turn with the mouse
    kQvFlyLookLeft,  // the four look axes: analogue values, read in input-action mode only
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

// The lock bits: what the step leaves alone.
inline constexpr std::uint32_t kQvFlyLockMovement = 0x1;  // the position
inline constexpr std::uint32_t kQvFlyLockTurning = 0x2;   // roll and the orientation (the look angles still count)
inline constexpr std::uint32_t kQvFlyLockStrafing = 0x4;  // the sideways move

struct qvFlyCamera {
    // The engine defaults.
    static constexpr float kDefaultSpeed = 0.75f;
    static constexpr float kDefaultSlowSpeed = 0.2f;
    static constexpr float kDefaultVerySlowSpeed = 0.05f;
    static constexpr float kDefaultFastSpeed = 3.5f;
    static constexpr float kDefaultVeryFastSpeed = 21.0f;
    static constexpr float kDefaultZoomSpeed = 0.85f;
    // A move held at full analogue strength for kHoldSeconds speeds up to the held speed.
    static constexpr float kDefaultHeldSpeed = 4.5f;
    static constexpr float kHoldSeconds = 2.0f;
    // Degrees per look unit (yaw, pitch); degrees per frame at multiplier 1 (roll).
    static constexpr float kDefaultTurnRate = 0.5f;
    // World units per second at multiplier 1.
    static constexpr float kDefaultMoveSpeed = 10.0f;
    // A look axis at full strength is this many look units a frame.
    static constexpr float kLookAxisUnits = 4.0f;

    QV::Lump* lump = nullptr;              // the camera lump it steers
    QV::Lump* followedLump = nullptr;      // the lump it follows, and aims at on a look-at (null: free)
    qvDynSimpleObject* followObject = nullptr;  // the followed target's dynamic object

    float speed = kDefaultSpeed;
    float slowSpeed = kDefaultSlowSpeed;
    float verySlowSpeed = kDefaultVerySlowSpeed;
    float fastSpeed = kDefaultFastSpeed;
    float veryFastSpeed = kDefaultVeryFastSpeed;
    float zoomSpeed = kDefaultZoomSpeed;
    float heldSpeed = kDefaultHeldSpeed;
    float yawRate = kDefaultTurnRate;
    float pitchRate = kDefaultTurnRate;
    float rollRate = kDefaultTurnRate;
    float moveSpeed = kDefaultMoveSpeed;

    // Controls bound to input actions (true) rather than keys; -1 binds nothing (0 is a control like any
    // other). A new record binds the keys of a desk set-up (see the constructor).
    bool useInputActions = false;
    std::int32_t controls[kQvFlyControlCount];
    std::int32_t analog[kQvFlyAnalogCount];
    std::uint32_t modeFlags = 0;
    float analogState[kQvFlyAnalogCount] = {};  // the analogue values read by the last step (0 in key mode)
    float holdTimer = 0.0f;          // how long the same moves have been held at full analogue strength
    std::uint32_t lastHeldMoves = 0;  // those moves (bits of forward, backward, left, right)
    float motion[3] = {};  // accumulated movement not yet applied

    bool lookAtRequest = false;  // one look at followedLump on the next step, then cleared
    bool inputLocked = false;
    bool frozen = false;     // toggled by the lock control: no movement and no roll while set
    std::uint32_t locks = 0;  // kQvFlyLock* bits
    bool mouseLook = false;  // turn with the mouse as if the mouse-look control were held
    bool invertY = false;
    bool mouseInput = false;
    float mouseSensitivity = 1.0f;
    float angles[3] = {};         // degrees about X (pitch), Y (yaw) and Z (roll), applied in that order
    bool positionChanged = false;  // the last step moved the matrix

    qvFlyCamera();
};

// A record for the lump with the engine defaults and nothing bound.
std::unique_ptr<qvFlyCamera> qv_FlyCamera_Create(QV::Lump* lump);

// How the step reads its controls: a bound control held (an input action on any device, or a key code
// when the record does not use input actions), and the mouse movement of the frame (counts; the reader
// may recentre the cursor).
struct qvFlyCameraInput {
    bool (*controlDown)(std::int32_t control, bool inputAction) = nullptr;
    void (*mouseMotion)(std::int32_t* dx, std::int32_t* dy) = nullptr;
    // The value of a bound input action (0 to 1 for a stick or trigger), read in input-action mode only.
    float (*actionValue)(std::int32_t action) = nullptr;
    // A bound control pressed this frame (the lock control's toggle).
    bool (*controlPressed)(std::int32_t control, bool inputAction) = nullptr;
    // A lump's local matrix read (false: nothing read) and written, and its world position.
    bool (*lumpMatrix)(const QV::Lump* lump, qvM34* out) = nullptr;
    void (*setLumpMatrix)(QV::Lump* lump, const qvM34& matrix) = nullptr;
    bool (*lumpPosition)(const QV::Lump* lump, qvV3* out) = nullptr;
    // Whether the game's window has the focus: the mouse turns the camera only then (null: always).
    bool (*windowActive)() = nullptr;
};
// Installs the readers (copied); null clears them.
void qv_FlyCamera_SetInput(const qvFlyCameraInput* input);

// The default flying speed: units per second at multiplier 1.
inline constexpr float kQvFlyUnitsPerSecond = qvFlyCamera::kDefaultMoveSpeed;

// One frame of free flight on matrix (the camera's local matrix; the caller writes it back), or, with a
// null matrix, on the record's lump (its local matrix read and written through the readers). While
// input is locked no control is read and nothing moves, but the orientation is still the one the angles
// give (unless turning is locked). A press of the lock control freezes the record, or unfreezes it and ends the
// frame there; while frozen the multiplier is 0. The locks keep the position, the orientation or the
// sideways move as they are. The multiplier is the fast, slow or very slow speed while its control is held
// (fast and slow together: the very fast speed), else the normal speed; with no speed control held and
// an analogue move value at full strength (1 or more), keeping the same moves held for two seconds
// raises it to the held speed, and any change of the held moves starts the two seconds again.
// The look: with any look axis off 0 (input-action mode), (right - left) and (down - up) times 4 times
// the mouse sensitivity are the yaw and pitch deltas; else, with mouse look (mouseLook or the
// mouse-look control held), the mouse movement times the sensitivity; the pitch delta is negated with
// invertY. Yaw turns by the yaw rate per delta unit and wraps into -180..180, pitch by the pitch rate and
// stays within -90..90. The look-at control held, or lookAtRequest (then cleared), aims the matrix from
// its position at followedLump's world position with world Y up and takes yaw and pitch from it; else
// the roll controls roll by the roll rate times the multiplier a frame, both together level the camera
// (roll 0), and the orientation becomes the angles' rotation. Forward and backward move along the
// matrix's Z axis (scaled by the zoom speed), left and right along X, up and down along Y, by seconds x
// moveSpeed x multiplier, each times its analogue value when that is above 0. Of a pair held together,
// forward wins over backward (at no analogue strength), right over left and up over down. A step of 0
// seconds counts as 0.04. Answers whether the position changed (also kept in positionChanged); a null
// record, or a null matrix without a readable lump, does nothing.
bool qv_FlyCamera_Step(qvFlyCamera* camera, float seconds, qvM34* matrix);
