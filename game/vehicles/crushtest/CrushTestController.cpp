#include "game/vehicles/crushtest/CrushTestController.h"

#include <cmath>
#include <cstdio>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/content/model/qv_ModelShapes.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/input/qv_InputDevice.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/time/qv_Time.h"
#include "game/cameras/free/CFloatingDolly.h"
#include "game/input/CInput.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "game/tuning/wheels/CComplicatedWheelParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/crushtest/CrushTestCommands.h"
#include "game/vehicles/crushtest/CrushTestFile.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/damage/CrushTestHooks.h"
#include "game/vehicles/damage/ICrashSoundCatalogue.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// "CrushTest" items: one byte, 1 when the ball was added, 0 when it was removed.
constexpr std::uint32_t kCrushTestItemBytes = 1;
constexpr std::size_t kCrushTestItemBlock = 4;
constexpr std::int32_t kCrushTestSearchLimitMs = 500000;
constexpr int kQvReverseNone = 0;
// The dynamics flags a shown ball's body gets, the ones a hidden or removed ball's body loses, and the
// flags it enters the world with.
constexpr std::uint32_t kBallShownFlags = kQvDynActivateFlags;
constexpr std::uint32_t kBallHiddenFlags = kQvDynDeactivateFlags;
constexpr std::uint32_t kBallWorldFlags = kQvPhysMovesByVelocity | kQvPhysTurnsByOmega | kQvPhysTorqueFree |
                                          kQvPhysGameBit200 | kQvPhysGameBit400 | kQvPhysDynamic |
                                          kQvPhysContactReports | kQvPhysWakeOnForce | kQvPhysPlaceBetweenSteps |
                                          kQvPhysAlwaysRunPasses | kQvPhysMarkController;
static_assert(kBallShownFlags == 0x55807u && kBallHiddenFlags == 0x5D807u && kBallWorldFlags == 0x57E07u);
// The colours of a ball that is not selected, and of the selected one.
constexpr std::uint32_t kBallGrey = 0xFF808080u;
constexpr qvColour kBallHighlight{1.0f, 0.0f, 0.0f, 1.0f};
// The default throw speed (60 mph) and the wheel's step (10 mph), in m/s.
constexpr float kThrowSpeedDefault = 26.8224f;
constexpr float kThrowSpeedStep = 4.4704f;
// Size and mass steps.
constexpr float kBigger = 1.25f;
constexpr float kSmaller = 0.8f;
constexpr float kHeavier = 1.5f;
constexpr float kLighter = 0.6666667f;
// A grabbed ball turns 15 degrees a wheel step, and by the mouse at this many degrees per screen per second.
constexpr float kBallWheelTurn = 15.0f;
constexpr float kBallMouseTurn = 40000.0f;
// Ball models: the sphere's tessellations, the cone's segments.
constexpr std::uint32_t kSphereTessellations = 16;
constexpr int kConeSegments = 64;
// Collision-shape methods by shape: the box over the model, the sphere, the hull.
constexpr int kShapeMethod[kWreckingBallShapeCount] = {0, 6, 0, 2};
// Key records of the keyboard device.
constexpr int kKeyLeftCtrl = 29;
constexpr int kKeyLeftShift = 42;
constexpr int kKeyRightShift = 54;
constexpr int kKeyRightCtrl = 157;

const char* const kActionNames[kCrushTestActionCount] = {
    "CRUSH_TEST_BIGGER", "CRUSH_TEST_SMALLER", "CRUSH_TEST_HEAVIER", "CRUSH_TEST_LIGHTER",
    "CRUSH_TEST_CHANGE_BALL_SHAPE_UP", "CRUSH_TEST_CHANGE_BALL_SHAPE_DOWN", "CRUSH_TEST_TOGGLE",
    "CRUSH_TEST_MOUSEBALL_TOGGLE", "CRUSH_TEST_POO_BALL", "CRUSH_TEST_DELETE_BALL", nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "CRUSH_TEST_START_SCRIPT", "CRUSH_TEST_TOGGLE_GRAVITY",
    "CRUSH_TEST_TOGGLE_AUTO_DELETE", "CRUSH_TEST_PREV_WRECKING_BALL", "CRUSH_TEST_NEXT_WRECKING_BALL",
};

// The replay shows a ball while it is on the side of its life where the ball exists.
void CrushTest_Replay(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                      float direction) {
    (void)type, (void)blend;
    auto* lump = static_cast<QV::Lump*>(object);
    if (!lump || !payload) return;
    const bool added = *static_cast<const std::uint8_t*>(payload) == 1;
    if (added == (direction > 0.0f)) {
        lump->flags |= QV::Lump::ACTIVE;
    } else {
        lump->flags &= ~QV::Lump::ACTIVE;
    }
}

void Record(CrushTestController* controller, QV::Lump* lump, std::uint8_t added) {
    // The recorder copies items in whole 4-byte blocks: the byte travels at the front of one.
    const std::uint8_t block[kCrushTestItemBlock] = {added};
    if (controller->sessionType && lump) qv_AR_RecordEvent(controller->sessionType, lump, block);
}

void Grey(WreckingBall& ball) {
    if (ball.lump) ball.lump->SetColour(qvColour{}.FromARGB(kBallGrey));
}

void Highlight(WreckingBall& ball) {
    if (ball.lump) ball.lump->SetColour(kBallHighlight);
}

// The ball to change: the selected one, else the defaults.
WreckingBall& Target(CrushTestController* controller) {
    const std::int32_t n = static_cast<std::int32_t>(controller->balls.size());
    return controller->selected >= 0 && controller->selected < n ? controller->balls[static_cast<std::size_t>(controller->selected)]
                                                                  : controller->defaults;
}

// Takes the lump out of its parent and the body out of the simulation.
void SwitchOff(QV::Lump* lump) {
    if (!lump) return;
    if (lump->parent) {
        lump->MarkMatrixDirty();
        lump->Detach();
    }
    if (lump->physicsObject) qv_Physics_ClearFlags(lump, kBallHiddenFlags);
}

void ShowBall(const WreckingBall& ball) {
    QV::Lump* lump = ball.lump;
    if (!lump) return;
    QV::Lump* level = CrushTest_LevelRoot();
    if (level && lump->parent != level) {
        if (lump->parent) lump->Detach();
        level->AppendChild(lump);
    }
    lump->flags |= QV::Lump::ACTIVE;
    // left out(physics): the body's rig flag bit 0, set here and cleared wherever a ball is switched off,
    // removed or deleted: the physics object has no rig flag and no physics text says what one would mark.
    if (lump->physicsObject) qv_Physics_AddFlags(lump, kBallShownFlags);
}

qvPhysicsWorld* RaceWorld() {
    const QV::Lump* car = CrushTest_FirstPlayerLump();
    if (car && car->physicsObject && car->physicsObject->world) return car->physicsObject->world;
    return qv_Physics_GetDefaultWorld();
}

// The placement of a ball without one of its own: above and behind the first player's vehicle, turned to
// lie along it.
qvM34 DefaultPlacement(const WreckingBall& ball) {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    if (const QV::Lump* car = CrushTest_FirstPlayerLump()) car->GetWorldMatrix(&m);
    const float up = ball.size * 3.0f;
    const float along = 4.0f * (ball.size + 1.0f);
    for (int k = 0; k < 3; ++k) m.m[3][k] += m.m[1][k] * up + m.m[2][k] * along;
    qv_M34_PreRotateX(&m, -90.0f);
    return m;
}

QV::Model* BallModel(const WreckingBall& ball) {
    const float s = ball.size;
    const float a = ball.additionalSize;
    switch (ball.shape) {
        case kWreckingBall_Sphere: return qv_Model_CreateSphere("Wrecking ball", kSphereTessellations, s);
        case kWreckingBall_Pillar:
            return qv_Model_CreateBox("Wrecking ball", qvBox{{-0.5f * s, -2.0f * a * s, -0.5f * s}, {0.5f * s, 2.0f * a * s, 0.5f * s}},
                                      0, nullptr);
        case kWreckingBall_Spike:
            return qv_Model_CreateCone("Wrecking ball", kConeSegments, 0.5f * s, 4.0f * a * s, nullptr, false, false);
        default: return qv_Model_CreateBox("Wrecking ball", qvBox{{-s, -s, -s}, {s, s, s}}, 0, nullptr);
    }
}

}  // namespace

// ---- Names ----

const char* WreckingBall_ShapeName(std::int32_t shape) {
    static const char* const kNames[kWreckingBallShapeCount] = {"SQUARE", "SPHERE", "PILLAR", "SPIKE"};
    return shape >= 0 && shape < kWreckingBallShapeCount ? kNames[shape] : "?";
}

std::string CrushTest_ActionName(std::int32_t action) {
    if (action >= kCrushTestAction_RunScript0 && action < kCrushTestAction_RunScript0 + 10) {
        char name[32];
        std::snprintf(name, sizeof name, "CRUSH_TEXT_RUN_SCRIPT_%d", action - kCrushTestAction_RunScript0);
        return name;
    }
    return action >= 0 && action < kCrushTestActionCount && kActionNames[action] ? kActionNames[action] : "";
}

// ---- The race's pieces ----

CVehicle* CrushTest_FirstPlayerVehicle() {
    IVehicleRace* race = Vehicles_GetRace();
    return race && race->GetVehicleCount() > 0 ? race->GetVehicle(0) : nullptr;
}

QV::Lump* CrushTest_FirstPlayerLump() {
    CVehicle* vehicle = CrushTest_FirstPlayerVehicle();
    return vehicle ? vehicle->GetRootLump() : nullptr;
}

QV::Lump* CrushTest_LevelRoot() {
    IVehicleRace* race = Vehicles_GetRace();
    return race ? race->GetWorldRoot() : nullptr;
}

// ---- The controller ----

namespace {

// Every lump the controller made taken out of the world and out of the level, so that the level's
// tear-down, which deletes what hangs in it, leaves them to the controller that owns them.
void ReleaseLumps(CrushTestController* controller) {
    for (auto& lump : controller->lumps) {
        if (lump->physicsObject) {
            if (lump->physicsObject->world) qv_Physics_RemoveFromWorld(lump.get(), ~0u);
            qv_Lump_DestroyPhysics(lump.get(), true);
        }
        if (lump->parent) lump->Detach();
    }
}

// The answers the damage of a collision asks of the crush test.
constexpr CrushTestDamageHooks kDamageHooks{&CrushTest_IsOn, &CrushTest_IsBall, &CrushTest_OnBallHit};

}  // namespace

CrushTestController::CrushTestController() { Damage_SetCrushTestHooks(&kDamageHooks); }

CrushTestController::~CrushTestController() {
    CrushTest_Release(this);
    // The lumps hang in the level while a replay may still show them; they go with the controller.
    ReleaseLumps(this);
}

void CrushTest_Construct(CrushTestController* controller, CInput* input) {
    QV_ASSERT_MSG(controller, "CrushTest_Construct needs its controller");
    controller->defaults = WreckingBall{};
    controller->defaults.controller = controller;
    for (std::int32_t k = 0; k < kCrushTestActionCount; ++k) {
        controller->actions[static_cast<std::size_t>(k)] = input ? input->GetActionIndex(CrushTest_ActionName(k)) : 0;
    }
    controller->sessionType = qv_AR_RegisterSessionType(kCrushTestItemBytes, nullptr, nullptr, CrushTest_Replay, 0,
                                                        kQvReverseNone, nullptr, "CrushTest", kCrushTestSearchLimitMs);
    controller->modeOn = 0;
    controller->wheelTest = 0;
    CrushTest_RegisterCommands();
}

void CrushTest_Release(CrushTestController* controller) {
    QV_ASSERT_MSG(controller, "CrushTest_Release needs its controller");
    if (controller->sessionType) qv_AR_UnregisterSessionType(controller->sessionType);
    controller->sessionType = nullptr;
    controller->balls.clear();
    controller->selected = -1;
}

void CrushTest_Reset(CrushTestController* controller) {
    QV_ASSERT_MSG(controller, "CrushTest_Reset needs its controller");
    controller->modeOn = 0;
    controller->wheelTest = 0;
    controller->selected = -1;
    controller->throwSpeed = kThrowSpeedDefault;
    controller->script.reset();
    controller->dolly = std::make_unique<CFloatingDolly>("crush_test");
}

void CrushTest_Activate(CrushTestController* controller) {
    QV_ASSERT_MSG(controller, "CrushTest_Activate needs its controller");
    controller->modeOn = 1;
    WreckingBalls_Show(controller);
}

void CrushTest_Deactivate(CrushTestController* controller) {
    QV_ASSERT_MSG(controller, "CrushTest_Deactivate needs its controller");
    WreckingBalls_Hide(controller);
    controller->modeOn = 0;
    controller->wheelTest = 0;
}

void CrushTest_Shutdown(CrushTestController* controller) {
    QV_ASSERT_MSG(controller, "CrushTest_Shutdown needs its controller");
    controller->dolly.reset();
    WreckingBalls_DeleteAll(controller);
    WreckingBalls_Hide(controller);
    // The race's end: no replay shows the balls any more, and the level goes before the controller.
    ReleaseLumps(controller);
    controller->modeOn = 0;
    controller->wheelTest = 0;
    controller->mouseBall = 0;
}

bool CrushTest_IsWheelTest(const CrushTestController* controller) {
    return controller && controller->modeOn && controller->wheelTest;
}
bool CrushTest_HasSelection(const CrushTestController* controller) { return controller && controller->selected >= 0; }
bool CrushTest_IsMouseBall(const CrushTestController* controller) { return controller && controller->mouseBall != 0; }
bool CrushTest_IsOn(const CrushTestController* controller) { return controller && controller->modeOn != 0; }

bool CrushTest_IsBall(const CrushTestController* controller, const QV::Lump* lump) {
    if (!controller || !lump) return false;
    for (const WreckingBall& ball : controller->balls) {
        if (ball.lump == lump) return true;
    }
    return false;
}

bool CrushTest_OnBallHit(CrushTestController* controller, QV::Lump* lump) {
    if (!controller || !lump) return false;
    for (const WreckingBall& ball : controller->balls) {
        if (ball.lump != lump || !ball.autoDelete) continue;
        lump->flags &= ~QV::Lump::ACTIVE;
        return true;
    }
    return false;
}

// ---- Input ----

CrushTestInput CrushTest_ReadInput(CrushTestController* controller) {
    CrushTestInput input;
    for (std::size_t k = 0; k < input.pressed.size(); ++k) {
        const int action = controller->actions[k];
        const bool down = action > 0 && qv_Control_IsActionDown(action, -1) != 0;
        input.pressed[k] = action > 0 && qv_Control_IsActionPressed(action, -1) != 0;
        input.released[k] = controller->held[k] && !down;
        controller->held[k] = down;
    }
    // Held keys count while the keyboard is not latched by a screen (the key queries see to that).
    input.leftCtrl = qv_Input_IsKeyDown(kKeyLeftCtrl);
    input.rightCtrl = qv_Input_IsKeyDown(kKeyRightCtrl);
    input.leftShift = qv_Input_IsKeyDown(kKeyLeftShift);
    input.rightShift = qv_Input_IsKeyDown(kKeyRightShift);
    input.mouseLeft = qv_Input_IsKeyDown(kQvKeyMousePrimary);
    input.mouseRight = qv_Input_IsKeyDown(kQvKeyMouseSecondary);
    input.mouseMiddle = qv_Input_IsKeyDown(kQvKeyMouseMiddle);
    input.wheelUp = qv_Input_IsKeyDown(kQvKeyWheelUp);
    input.wheelDown = qv_Input_IsKeyDown(kQvKeyWheelDown);
    if (const QV::InputDeviceRecord* mouse = qv_Input_GetMouseRecord()) {
        input.mouseX = static_cast<float>(mouse->positionX);
        input.mouseY = static_cast<float>(mouse->positionY);
        input.mouseDX = static_cast<float>(mouse->deltaX);
        input.mouseDY = static_cast<float>(mouse->deltaY);
    }
    // The frame clock reads the recording's frame time while a replay plays back.
    input.frameSeconds = static_cast<float>(qv_Time_GetFrameDeltaMs()) * 0.001f;
    return input;
}

bool CrushTest_Update(CrushTestController* controller) {
    const CrushTestInput input = CrushTest_ReadInput(controller);
    CrushTest_ApplyInput(controller, input);
    return false;
}

namespace {

// The audio's switch decides the new state when the audio is there (it also tells the local player);
// without it the controller keeps its own.
void ToggleCrashSoundDiagnostics(CrushTestController* controller) {
    ICrashSoundCatalogue* catalogue = CrashSounds_GetCatalogue();
    const bool wasOn = catalogue ? catalogue->AreDiagnosticsOn() : controller->crashSoundDiagnostics;
    controller->crashSoundDiagnostics = !wasOn;
    if (catalogue) catalogue->SetDiagnostics(controller->crashSoundDiagnostics);
    controller->message = controller->crashSoundDiagnostics ? "Crash sound diagnosics are now being sent to TTY"
                                                             : "Crash sound diagnosics are no longer being sent to TTY";
}

void SelectStep(CrushTestController* controller, std::int32_t step) {
    const std::int32_t n = static_cast<std::int32_t>(controller->balls.size());
    if (n < 2) return;
    if (controller->selected >= 0 && controller->selected < n) Grey(controller->balls[static_cast<std::size_t>(controller->selected)]);
    std::int32_t next = controller->selected + step;
    if (next >= n) next = 0;
    if (next < 0) next = n - 1;
    controller->selected = next;
    Highlight(controller->balls[static_cast<std::size_t>(next)]);
}

void DeleteSelected(CrushTestController* controller) {
    const std::int32_t n = static_cast<std::int32_t>(controller->balls.size());
    if (controller->selected < 0 || controller->selected >= n) return;
    WreckingBall& ball = controller->balls[static_cast<std::size_t>(controller->selected)];
    Grey(ball);
    WreckingBall_Remove(&ball);
    controller->balls.erase(controller->balls.begin() + controller->selected);
    if (controller->balls.empty()) {
        controller->selected = -1;
    } else {
        controller->selected = 0;
        Highlight(controller->balls.front());
    }
}

// The lump and point under the cursor in the level; false without a viewport or a hit.
bool Pick(const CrushTestController* controller, const CrushTestInput& input, QV::Lump** lump, qvV3* point) {
    QV::Lump* level = CrushTest_LevelRoot();
    if (!controller->viewport || !level) return false;
    return controller->viewport->PickAtScreenPoint(input.mouseX, input.mouseY, level, nullptr, nullptr, lump, nullptr, point);
}

void MouseBall(CrushTestController* controller, const CrushTestInput& input) {
    WreckingBall* ball = &controller->balls[static_cast<std::size_t>(controller->selected)];
    if (input.mouseLeft) {
        const bool first = !controller->grabbed;
        if (first) {
            QV::Lump* hit = nullptr;
            if (Pick(controller, input, &hit, nullptr) && hit != ball->lump) {
                for (std::size_t k = 0; k < controller->balls.size(); ++k) {
                    if (controller->balls[k].lump != hit) continue;
                    Grey(*ball);
                    controller->selected = static_cast<std::int32_t>(k);
                    ball = &controller->balls[k];
                    Highlight(*ball);
                    break;
                }
            }
        }
        WreckingBall_FollowMouse(ball, first, input);
        controller->grabbed = 1;
        controller->throwLatch = 0;
        return;
    }
    if (input.wheelUp) controller->throwSpeed += kThrowSpeedStep;
    if (input.wheelDown) {
        controller->throwSpeed -= kThrowSpeedStep;
        if (controller->throwSpeed <= 0.0f) controller->throwSpeed = kThrowSpeedStep;
    }
    QV::Lump* lump = ball->lump;
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    // A grabbed ball is let go where it is.
    if (controller->grabbed && body) qv_Physics_SetFrozen(lump, false);
    if (!input.mouseRight) {
        controller->throwLatch = 0;
    } else if (!controller->throwLatch && body) {
        qvV3 target{};
        if (Pick(controller, input, nullptr, &target)) {
            qvM34 at;
            lump->GetWorldMatrix(&at);
            const qvV3 d{target.x - at.m[3][0], target.y - at.m[3][1], target.z - at.m[3][2]};
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (length > 0.0f) {
                const float k = controller->throwSpeed / length;
                qv_Physics_SetFrozen(lump, false);
                body->velocity = {d.x * k, d.y * k, d.z * k};
            }
            controller->throwLatch = 1;
        }
    }
    controller->grabbed = 0;
    if (input.mouseMiddle && lump) qv_Physics_Halt(lump, true);
}

void ApplyBallActions(CrushTestController* controller, const CrushTestInput& input) {
    const auto released = [&](std::int32_t a) { return input.released[static_cast<std::size_t>(a)]; };
    const auto pressed = [&](std::int32_t a) { return input.pressed[static_cast<std::size_t>(a)]; };
    if (pressed(kCrushTestAction_MouseBallToggle)) {
        controller->mouseBall = controller->mouseBall ? 0 : 1;
        if (controller->dolly) {
            if (controller->mouseBall) {
                controller->dolly->Activate();
            } else {
                controller->dolly->Deactivate();
            }
        }
    }
    const auto change = [&](auto&& edit) {
        WreckingBall& ball = Target(controller);
        edit(ball);
        ball.changed = 1;
    };
    if (released(kCrushTestAction_Bigger)) {
        change([&](WreckingBall& b) { (input.Shift() ? b.additionalSize : b.size) *= kBigger; });
    }
    if (released(kCrushTestAction_Smaller)) {
        change([&](WreckingBall& b) { (input.Shift() ? b.additionalSize : b.size) *= kSmaller; });
    }
    if (released(kCrushTestAction_Heavier)) change([](WreckingBall& b) { b.mass *= kHeavier; });
    if (released(kCrushTestAction_Lighter)) change([](WreckingBall& b) { b.mass *= kLighter; });
    if (released(kCrushTestAction_ShapeUp)) {
        change([](WreckingBall& b) { b.shape = b.shape + 1 >= kWreckingBallShapeCount ? 0 : b.shape + 1; });
    }
    if (released(kCrushTestAction_ShapeDown)) {
        change([](WreckingBall& b) { b.shape = b.shape - 1 < 0 ? kWreckingBallShapeCount - 1 : b.shape - 1; });
    }
    if (pressed(kCrushTestAction_ToggleGravity)) change([](WreckingBall& b) { b.gravity = b.gravity ? 0 : 1; });
    if (pressed(kCrushTestAction_ToggleAutoDelete)) change([](WreckingBall& b) { b.autoDelete = b.autoDelete ? 0 : 1; });
    if (pressed(kCrushTestAction_AddBall)) {
        const WreckingBall d = controller->defaults;
        // In mouse-ball mode the ball appears at the point under the cursor, unturned; where nothing is hit
        // it takes its default place.
        qvM34 at;
        qv_M34_SetIdentity(&at);
        qvV3 point{};
        const bool placed = controller->mouseBall && Pick(controller, input, nullptr, &point);
        at.m[3][0] = point.x;
        at.m[3][1] = point.y;
        at.m[3][2] = point.z;
        WreckingBall_Add(controller, d.gravity, d.autoDelete, d.shape, d.size, d.additionalSize, d.mass,
                         placed ? &at : nullptr, true);
    }
    if (pressed(kCrushTestAction_DeleteBall)) DeleteSelected(controller);
    if (pressed(kCrushTestAction_PreviousBall)) SelectStep(controller, -1);
    if (pressed(kCrushTestAction_NextBall)) SelectStep(controller, 1);
    if (pressed(kCrushTestAction_StartScript)) CrushTest_StartScript(controller);
    if (controller->mouseBall && controller->selected >= 0) MouseBall(controller, input);
}

}  // namespace

void CrushTest_ApplyInput(CrushTestController* controller, const CrushTestInput& input) {
    const IVehicleRace* race = Vehicles_GetRace();
    if (race && race->IsNetworked()) {
        if (controller->modeOn) {
            WreckingBalls_Hide(controller);
            controller->modeOn = 0;
            controller->wheelTest = 0;
        }
        return;
    }
    if (input.pressed[kCrushTestAction_Toggle]) {
        if (input.leftCtrl) {
            ToggleCrashSoundDiagnostics(controller);
            return;
        }
        if (controller->modeOn) {
            CrushTest_Deactivate(controller);
        } else {
            CrushTest_Activate(controller);
            controller->wheelTest = input.leftShift ? 1 : 0;
        }
    }
    if (controller->modeOn && !controller->wheelTest) ApplyBallActions(controller, input);
    if (!controller->modeOn) return;
    for (std::int32_t n = 0; n < 10; ++n) {
        if (!input.pressed[static_cast<std::size_t>(kCrushTestAction_RunScript0 + n)]) continue;
        if (controller->wheelTest) {
            if (n >= 1) CrushTest_StepWheel(controller, n - 1, input.leftShift, input.leftCtrl || input.rightCtrl);
            CVehicle* first = CrushTest_FirstPlayerVehicle();
            if (first && Damage_IsReplaySafe()) first->SetStructureChangePending(false);
        } else {
            CrushTest_LoadScript(controller, n);
        }
    }
}

void CrushTest_StepWheel(CrushTestController* controller, std::int32_t wheel, bool shift, bool linked) {
    (void)controller;
    CVehicle* vehicle = CrushTest_FirstPlayerVehicle();
    // The vehicle it links to is left open; the one it tows is the one a tester can reach (a split partner
    // is a car of its own, with the same wheels, and a towing vehicle is not the first player's).
    if (linked && vehicle && vehicle->GetTowedVehicle()) vehicle = vehicle->GetTowedVehicle();
    CComplicatedWheels* wheels = vehicle ? vehicle->GetComplicatedWheels() : nullptr;
    CComplicatedWheel* w = wheels ? wheels->GetWheel(wheel) : nullptr;
    if (!w) return;
    // The wheel's parameters become the script global of their class's name, so scripts tune this wheel.
    if (w->parameters && qv_Lua_GetGameScriptContext()) {
        ParameterChunkRunner(CComplicatedWheelParameters::kClassName)
            .BindGlobal(CComplicatedWheelParameters::kClassName, w->parameters.get());
    }
    if (shift) {
        // left out(game/vehicles): the tyre step's amount (0.999 of the wheel's tyre value going to a
        // puncture, -1 of it to a derim): the tyre states take no amount and no text names a wheel's tyre
        // value, so the step changes the state alone.
        if (w->tyreState < kTyre_Derimmed) w->SetTyreState(w->tyreState + 1, 0, true, false);
    } else if (w->axleState < 3) {
        w->SetAxleState(w->bend, w->axleState + 1, false);
    }
}

// ---- Status ----

std::vector<std::string> CrushTest_StatusLines(const CrushTestController* controller) {
    std::vector<std::string> lines;
    if (!controller->modeOn) return lines;
    char line[512];
    std::snprintf(line, sizeof line, "CRUSH TEST MODE **ENABLED** %s", controller->wheelTest ? "- WHEEL TEST MODE" : "");
    lines.emplace_back(line);
    const std::int32_t n = static_cast<std::int32_t>(controller->balls.size());
    if (controller->selected >= 0 && controller->selected < n) {
        const WreckingBall& b = controller->balls[static_cast<std::size_t>(controller->selected)];
        std::snprintf(line, sizeof line,
                      "   Wrecking Ball %d of %d Selected: Ball shape = %s, Size = %.2f (%.2f), Mass = %.0fkg, Grav=%d, Del=%d",
                      controller->selected + 1, n, WreckingBall_ShapeName(b.shape), static_cast<double>(b.size),
                      static_cast<double>(b.additionalSize), static_cast<double>(b.mass), b.gravity, b.autoDelete);
    } else {
        const WreckingBall& d = controller->defaults;
        std::snprintf(line, sizeof line,
                      "   Wrecking Ball Defaults: Ball shape = %s, size = %.2f (%.2f), mass = %.0fkg, Grav=%d, Del=%d",
                      WreckingBall_ShapeName(d.shape), static_cast<double>(d.size), static_cast<double>(d.additionalSize),
                      static_cast<double>(d.mass), d.gravity, d.autoDelete);
    }
    lines.emplace_back(line);
    return lines;
}

void CrushTest_PrintStatus(const CrushTestController* controller) {
    const std::vector<std::string> lines = CrushTest_StatusLines(controller);
    if (lines.empty()) return;
    qv_DebugPrintfChannel("%s", 1, lines[0].c_str());
    qv_TracePrintf("%s", lines[1].c_str());
}

// ---- Scripts ----

void CrushTest_SetScript(CrushTestController* controller, std::unique_ptr<std::vector<CCrushTestObject>> list) {
    QV_ASSERT_MSG(controller, "CrushTest_SetScript needs its controller");
    controller->script = std::move(list);
    WreckingBalls_DeleteAll(controller);
    if (controller->script) CrushTestObjects_SpawnAll(*controller->script);
}

void CrushTest_StartScript(CrushTestController* controller) {
    QV_ASSERT_MSG(controller, "CrushTest_StartScript needs its controller");
    if (controller->script) CrushTestObjects_DriveAll(*controller->script);
}

// ---- Balls ----

QV::Lump* WreckingBall_GetLump(const CrushTestController* controller, std::int32_t index) {
    if (!controller || index < 0 || index >= static_cast<std::int32_t>(controller->balls.size())) return nullptr;
    return controller->balls[static_cast<std::size_t>(index)].lump;
}

std::int32_t WreckingBall_Add(CrushTestController* controller, std::uint8_t gravity, std::uint8_t auto_delete,
                              std::int32_t shape, float size, float additional_size, float mass, const qvM34* placement,
                              bool unfreeze) {
    QV_ASSERT_MSG(controller, "WreckingBall_Add needs its controller");
    const std::int32_t n = static_cast<std::int32_t>(controller->balls.size());
    if (controller->selected >= 0 && controller->selected < n) Grey(controller->balls[static_cast<std::size_t>(controller->selected)]);
    WreckingBall ball;
    ball.gravity = gravity;
    ball.autoDelete = auto_delete;
    ball.shape = shape;
    ball.size = size;
    ball.additionalSize = additional_size;
    ball.mass = mass;
    ball.changed = 1;
    ball.hasPlacement = placement ? 1 : 0;
    if (placement) ball.placement = *placement;
    ball.controller = controller;
    controller->balls.push_back(ball);
    const std::int32_t index = n;
    controller->selected = index;
    WreckingBall& added = controller->balls.back();
    if (added.changed) {
        WreckingBall_Rebuild(&added);
        Highlight(added);
        added.changed = 0;
    }
    if (added.lump && added.lump->physicsObject) {
        if (unfreeze) {
            qv_Physics_SetFrozen(added.lump, false);
        } else {
            qv_Physics_StopAndFreeze(added.lump);
        }
    }
    Record(controller, added.lump, 1);
    return index;
}

void WreckingBall_FollowMouse(WreckingBall* ball, bool first_frame, const CrushTestInput& input) {
    QV_ASSERT_MSG(ball, "WreckingBall_FollowMouse needs its ball");
    CrushTestController* controller = ball->controller;
    QV::Lump* lump = ball->lump;
    const QV::Viewport* viewport = controller ? controller->viewport : nullptr;
    const QV::Lump* camera = viewport ? viewport->GetCameraLump() : nullptr;
    if (!lump || !camera) return;
    qvM34 view;
    camera->GetWorldMatrix(&view);
    qvM34 placement;
    lump->GetWorldMatrix(&placement);
    if (first_frame) {
        ball->mouseDepth = (placement.m[3][0] - view.m[3][0]) * view.m[2][0] + (placement.m[3][1] - view.m[3][1]) * view.m[2][1] +
                           (placement.m[3][2] - view.m[3][2]) * view.m[2][2];
    }
    if (input.Shift()) {
        if (input.wheelUp) qv_M34_PreRotateZ(&placement, kBallWheelTurn);
        if (input.wheelDown) qv_M34_PreRotateZ(&placement, -kBallWheelTurn);
        const float w = static_cast<float>(viewport->GetWidth());
        const float h = static_cast<float>(viewport->GetHeight());
        if (h > 0.0f) qv_M34_PreRotateX(&placement, input.mouseDY / h * input.frameSeconds * kBallMouseTurn);
        if (w > 0.0f) qv_M34_PreRotateY(&placement, input.mouseDX / w * input.frameSeconds * kBallMouseTurn);
    } else {
        if (input.wheelUp) ball->mouseDepth += 1.0f;
        if (input.wheelDown) ball->mouseDepth -= 1.0f;
    }
    // The point under the cursor at the depth: along the ray until it is that far along the view axis.
    qvV3 origin{};
    qvV3 direction{};
    if (qv_Viewport_ScreenRay(viewport, input.mouseX, input.mouseY, &origin, &direction)) {
        const float along = direction.x * view.m[2][0] + direction.y * view.m[2][1] + direction.z * view.m[2][2];
        if (along > 0.0f) {
            const float t = (ball->mouseDepth - ((origin.x - view.m[3][0]) * view.m[2][0] + (origin.y - view.m[3][1]) * view.m[2][1] +
                                                 (origin.z - view.m[3][2]) * view.m[2][2])) /
                            along;
            placement.m[3][0] = origin.x + direction.x * t;
            placement.m[3][1] = origin.y + direction.y * t;
            placement.m[3][2] = origin.z + direction.z * t;
        }
    }
    lump->MarkMatrixDirty();
    lump->SetMatrix(placement);
    if (qvPhysicsObject* body = lump->physicsObject) {
        qv_DynController_SetAttribute(qv_Physics_HolderOf(lump), kQvAttrWorldMatrix, &placement, 0, 0, nullptr);
        body->worldMatrix = placement;
    }
}

void WreckingBall_Rebuild(WreckingBall* ball) {
    QV_ASSERT_MSG(ball, "WreckingBall_Rebuild needs its ball");
    CrushTestController* controller = ball->controller;
    // 1. The placement.
    qvM34 placement;
    if (ball->lump) {
        ball->lump->GetWorldMatrix(&placement);
        WreckingBall_Remove(ball);
    } else if (ball->hasPlacement) {
        placement = ball->placement;
    } else {
        placement = DefaultPlacement(*ball);
    }
    // 2. The lump and model of the shape.
    QV::Model* model = BallModel(*ball);
    if (!model) return;
    auto owned = std::make_unique<QV::Lump>("Wrecking ball");
    owned->SetObject(model);
    const std::int32_t shape = ball->shape >= 0 && ball->shape < kWreckingBallShapeCount ? ball->shape : 0;
    qvShape* collision = qv_Shape_CreateFromModel(model, kShapeMethod[shape]);
    model->Release();
    QV::Lump* lump = owned.get();
    controller->lumps.push_back(std::move(owned));
    ball->lump = lump;
    // 3. Placed and hung in the level.
    lump->MarkMatrixDirty();
    lump->SetMatrix(placement);
    ShowBall(*ball);
    // 4. The body of the shape, its centre of mass the middle of the shape's bounds.
    if (!collision) return;
    collision->RefreshBounds();
    const qvV3 centre{(collision->bounds.min.x + collision->bounds.max.x) * 0.5f,
                      (collision->bounds.min.y + collision->bounds.max.y) * 0.5f,
                      (collision->bounds.min.z + collision->bounds.max.z) * 0.5f};
    qv_Lump_CreatePhysics(lump, collision, nullptr);
    collision->Release();
    if (!lump->physicsObject) return;
    qv_Physics_SetMass(lump, 0, ball->mass, 0.0f, &centre, nullptr, false);
    // left out(physics): the physics object type in entry 16 of the engine's type table and the inertia
    // factor 0.5: no physics text describes a type table or says what the factor scales, so the moments are
    // those of the shape's box.
    const qvV3 at{placement.m[3][0], placement.m[3][1], placement.m[3][2]};
    if (qvPhysicsWorld* world = RaceWorld()) qv_Physics_AddToWorld(world, lump, &at, nullptr, kBallWorldFlags);
    qv_Physics_AddFlags(lump, kBallShownFlags);
    // 5. left out(dynamics): with gravity, the lump queued as a new body with the detached parts' state word,
    // counter and frame stamp: no dynamics text says what reads the list of bodies started in a frame, and
    // no physics text gives a body a state word, counter or stamp for those values; the ball is added to the
    // world as a dynamic body and falls under gravity as it is.
}

void WreckingBall_Remove(WreckingBall* ball) {
    QV_ASSERT_MSG(ball, "WreckingBall_Remove needs its ball");
    QV::Lump* lump = ball->lump;
    if (!lump) return;
    Record(ball->controller, lump, 0);
    lump->flags &= ~QV::Lump::ACTIVE;
    if (lump->physicsObject) qv_Physics_ClearFlags(lump, kBallHiddenFlags);
    ball->lump = nullptr;
}

void WreckingBalls_Show(CrushTestController* controller) {
    QV_ASSERT_MSG(controller, "WreckingBalls_Show needs its controller");
    for (const WreckingBall& ball : controller->balls) ShowBall(ball);
}

void WreckingBalls_Hide(CrushTestController* controller) {
    QV_ASSERT_MSG(controller, "WreckingBalls_Hide needs its controller");
    for (const WreckingBall& ball : controller->balls) SwitchOff(ball.lump);
}

void WreckingBalls_DeleteAll(CrushTestController* controller) {
    QV_ASSERT_MSG(controller, "WreckingBalls_DeleteAll needs its controller");
    for (WreckingBall& ball : controller->balls) {
        if (!ball.lump) continue;
        if (qv_AR_IsRecording()) Record(controller, ball.lump, 0);
        ball.lump->flags &= ~QV::Lump::ACTIVE;
        if (ball.lump->physicsObject) qv_Physics_ClearFlags(ball.lump, kBallHiddenFlags);
    }
    controller->balls.clear();
    controller->selected = -1;
}

void WreckingBalls_RebuildChanged(CrushTestController* controller) {
    QV_ASSERT_MSG(controller, "WreckingBalls_RebuildChanged needs its controller");
    for (std::size_t k = 0; k < controller->balls.size(); ++k) {
        WreckingBall& ball = controller->balls[k];
        if (!ball.changed) continue;
        WreckingBall_Rebuild(&ball);
        if (static_cast<std::int32_t>(k) == controller->selected) Highlight(ball);
        ball.changed = 0;
    }
}
