// The crush test: a tuning tool for the damage model in single-player races. The designer drops wrecking
// balls of four shapes (cube, sphere, pillar, spike) of chosen size and mass around the car, throws them, or
// loads one of ten scripted set-ups and fires them at the car at once. The wheel test is a variant in which
// the ten script keys step the damage of single wheels and tyres instead.
//
// One controller belongs to each race: constructed with it, reset by its every-time set-up, updated every
// frame (the input actions below) and shut down with it. A networked race forces the mode off.
//
// Balls: each ball is rebuilt (lump, model, collision shape, body in the world) when one of its settings
// changes. A removed ball's lump is switched off, not destroyed: the action replay's "CrushTest" items name
// the lump and show or hide it as a replay passes the ball's life. The controller keeps every lump it made
// until it is destroyed.
//
// Threads: the game-update thread (the race's frame).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/crushtest/CCrushTestObject.h"

class CFloatingDolly;
class CInput;
class CVehicle;
struct qvARSessionType;
struct qvPhysicsWorld;
namespace QV {
class Lump;
class Viewport;
}  // namespace QV

// Ball shapes.
enum WreckingBallShape : std::int32_t {
    kWreckingBall_Square = 0,
    kWreckingBall_Sphere = 1,
    kWreckingBall_Pillar = 2,
    kWreckingBall_Spike = 3,
};
inline constexpr std::int32_t kWreckingBallShapeCount = 4;
// "SQUARE", "SPHERE", "PILLAR", "SPIKE"; "?" for any other number.
const char* WreckingBall_ShapeName(std::int32_t shape);

// The crush test's input actions, in the order the controller looks them up.
enum CrushTestAction : std::int32_t {
    kCrushTestAction_Bigger,
    kCrushTestAction_Smaller,
    kCrushTestAction_Heavier,
    kCrushTestAction_Lighter,
    kCrushTestAction_ShapeUp,
    kCrushTestAction_ShapeDown,
    kCrushTestAction_Toggle,
    kCrushTestAction_MouseBallToggle,
    kCrushTestAction_AddBall,
    kCrushTestAction_DeleteBall,
    kCrushTestAction_RunScript0,
    kCrushTestAction_StartScript = kCrushTestAction_RunScript0 + 10,
    kCrushTestAction_ToggleGravity,
    kCrushTestAction_ToggleAutoDelete,
    kCrushTestAction_PreviousBall,
    kCrushTestAction_NextBall,
    kCrushTestActionCount
};
// The action's name in the input table ("CRUSH_TEST_BIGGER" ... "CRUSH_TEXT_RUN_SCRIPT_%d" with its number).
std::string CrushTest_ActionName(std::int32_t action);

// One frame's input as the controller reads it: which actions went down this frame, which were let go, and
// the modifier keys and mouse buttons held (left Ctrl 29, left Shift 42, right Shift 54, mouse 240-244).
struct CrushTestInput {
    std::array<bool, kCrushTestActionCount> pressed{};
    std::array<bool, kCrushTestActionCount> released{};
    bool leftCtrl = false;
    bool rightCtrl = false;
    bool leftShift = false;
    bool rightShift = false;
    bool mouseLeft = false;
    bool mouseRight = false;
    bool mouseMiddle = false;
    bool wheelUp = false;
    bool wheelDown = false;
    // The cursor in pixels of the viewport and its movement this frame; the frame time in seconds (the
    // replay's while it plays back).
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    float mouseDX = 0.0f;
    float mouseDY = 0.0f;
    float frameSeconds = 0.0f;
    bool Shift() const { return leftShift || rightShift; }
};

class CrushTestController;

struct WreckingBall {
    std::uint8_t gravity = 1;
    std::uint8_t autoDelete = 0;
    std::int32_t shape = kWreckingBall_Square;
    float size = 1.0f;
    float additionalSize = 1.0f;
    float mass = 1000.0f;
    std::uint8_t changed = 0;
    std::uint8_t hasPlacement = 0;
    qvM34 placement{};
    CrushTestController* controller = nullptr;
    QV::Lump* lump = nullptr;
    float mouseDepth = 0.0f;
};

class CrushTestController {
public:
    CrushTestController();
    ~CrushTestController();
    CrushTestController(const CrushTestController&) = delete;
    CrushTestController& operator=(const CrushTestController&) = delete;

    // Defaults for new balls (the head of a ball: gravity ... mass, changed).
    WreckingBall defaults;
    std::array<std::int32_t, kCrushTestActionCount> actions{};
    std::uint8_t modeOn = 0;
    std::uint8_t mouseBall = 0;
    std::uint8_t grabbed = 0;
    std::uint8_t throwLatch = 0;
    float throwSpeed = 0.0f;  // m/s
    std::int32_t selected = -1;
    std::vector<WreckingBall> balls;
    std::unique_ptr<std::vector<CCrushTestObject>> script;
    qvARSessionType* sessionType = nullptr;
    // The free camera of the mouse-ball mode, made afresh by every reset.
    std::unique_ptr<CFloatingDolly> dolly;
    std::uint8_t wheelTest = 0;
    // The viewport the mouse picks through (not owned; none: no grab, throw or placement at the cursor).
    QV::Viewport* viewport = nullptr;
    // The actions held last frame, for the ones that act when they are let go.
    std::array<bool, kCrushTestActionCount> held{};
    // The crash-sound diagnostics switch the controller toggles, and the line it last wrote.
    bool crashSoundDiagnostics = false;
    std::string message;
    // Every lump the controller built: a removed ball's lump stays for the replay to show again.
    std::vector<std::unique_ptr<QV::Lump>> lumps;
};

// ---- The race's controller ----
// The defaults, every action index looked up in the input table (none without one), the "CrushTest" record
// type registered, both modes off.
void CrushTest_Construct(CrushTestController* controller, CInput* input);
// Unregisters the record type and empties the ball array.
void CrushTest_Release(CrushTestController* controller);
// The race's every-time set-up: modes off, no selection, throw speed 60 mph, no script.
void CrushTest_Reset(CrushTestController* controller);
// Every frame: the actions read from the input table, then CrushTest_ApplyInput. False.
bool CrushTest_Update(CrushTestController* controller);
// Reads the frame's actions (pressed this frame, let go this frame) and the modifier keys.
CrushTestInput CrushTest_ReadInput(CrushTestController* controller);
void CrushTest_ApplyInput(CrushTestController* controller, const CrushTestInput& input);
// The status lines while the mode is on (none while off), and their print on the debug channel and trace.
std::vector<std::string> CrushTest_StatusLines(const CrushTestController* controller);
void CrushTest_PrintStatus(const CrushTestController* controller);
void CrushTest_Activate(CrushTestController* controller);
void CrushTest_Deactivate(CrushTestController* controller);
void CrushTest_Shutdown(CrushTestController* controller);
// The queries answer false for no controller (a race without a crush test).
bool CrushTest_IsWheelTest(const CrushTestController* controller);
bool CrushTest_HasSelection(const CrushTestController* controller);
bool CrushTest_IsMouseBall(const CrushTestController* controller);
bool CrushTest_IsOn(const CrushTestController* controller);
// The lump is a ball's lump.
bool CrushTest_IsBall(const CrushTestController* controller, const QV::Lump* lump);
// A ball with auto delete that hit a car is switched off (true); any other lump is left (false).
bool CrushTest_OnBallHit(CrushTestController* controller, QV::Lump* lump);
// Takes ownership of the list, deletes every ball and spawns one frozen ball per object.
void CrushTest_SetScript(CrushTestController* controller, std::unique_ptr<std::vector<CCrushTestObject>> list);
// Lets the loaded script's balls go.
void CrushTest_StartScript(CrushTestController* controller);
// The wheel test's step of wheel w of the first player's vehicle (the tyre with Shift held, else the wheel);
// linked (a Ctrl key held) steps the vehicle it tows instead, when it tows one.
void CrushTest_StepWheel(CrushTestController* controller, std::int32_t wheel, bool shift, bool linked = false);

// ---- Balls ----
// Appends a ball (selected, built, frozen unless unfreeze), records it for the replay; its index.
std::int32_t WreckingBall_Add(CrushTestController* controller, std::uint8_t gravity, std::uint8_t auto_delete,
                              std::int32_t shape, float size, float additional_size, float mass, const qvM34* placement,
                              bool unfreeze);
// Moves the ball with the cursor at its depth along the camera's view axis (taken on the first frame); with
// Shift the wheel turns it about Z and the mouse about X and Y, else the wheel changes the depth.
void WreckingBall_FollowMouse(WreckingBall* ball, bool first_frame, const CrushTestInput& input);
// Builds the ball's lump, model and body at its placement (the old lump removed first).
void WreckingBall_Rebuild(WreckingBall* ball);
// Records the removal, switches the lump off, takes its body out of the simulation and forgets it.
void WreckingBall_Remove(WreckingBall* ball);
QV::Lump* WreckingBall_GetLump(const CrushTestController* controller, std::int32_t index);
void WreckingBalls_Show(CrushTestController* controller);
void WreckingBalls_Hide(CrushTestController* controller);
void WreckingBalls_DeleteAll(CrushTestController* controller);
void WreckingBalls_RebuildChanged(CrushTestController* controller);

// ---- The race's pieces the crush test reads ----
// The first player's vehicle (the race's first vehicle), its root lump, and the level's lump tree.
CVehicle* CrushTest_FirstPlayerVehicle();
QV::Lump* CrushTest_FirstPlayerLump();
QV::Lump* CrushTest_LevelRoot();
