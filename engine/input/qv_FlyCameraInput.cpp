// The fly camera's control readers over the action queries, the keyboard and the mouse.
#include "engine/input/qv_FlyCameraInput.h"

#include <cstdint>

#include "engine/content/lump/qv_Lump.h"
#include "engine/debugging/qv_FlyCamera.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/input/qv_Mouse.h"
#include "engine/system/platform/qv_Window.h"

namespace {

// Any device slot of the action queries.
constexpr int kQvAnySlot = -1;

// The control is an action index or a key code depending on the flag. Action queries answer slot +
// 1, so slot 0 still counts as true.
bool ControlDown(std::int32_t control, bool inputAction) {
    return inputAction ? qv_Control_IsActionDown(control, kQvAnySlot) != 0 : qv_Input_IsKeyDown(control);
}

void MouseMotion(std::int32_t* dx, std::int32_t* dy) { qv_Mouse_GetMotion(dx, dy, nullptr); }

float ActionValue(std::int32_t action) { return qv_Control_GetActionValue(action, kQvAnySlot); }

bool ControlPressed(std::int32_t control, bool inputAction) {
    return inputAction ? qv_Control_IsActionPressed(control, kQvAnySlot) != 0 : qv_Input_IsKeyPressed(control);
}

// Hands out the matrix relative to the parent, whereas LumpPosition below works in world space.
bool LumpMatrix(const QV::Lump* lump, qvM34* out) {
    *out = lump->localMatrix;
    return true;
}

void SetLumpMatrix(QV::Lump* lump, const qvM34& matrix) { lump->SetMatrix(matrix); }

bool LumpPosition(const QV::Lump* lump, qvV3* out) {
    qvM34 world;
    // The world matrix keeps its translation in row 3, which is why the position is read from
    // m[3][0] to m[3][2].
    lump->GetWorldMatrix(&world);
    *out = qvV3{world.m[3][0], world.m[3][1], world.m[3][2]};
    return true;
}

}  // namespace

void qv_Input_InstallFlyCameraReaders() {
    // The initialiser is positional, so the readers must stay in the order of the struct's fields.
    const qvFlyCameraInput readers{ControlDown, MouseMotion,   ActionValue,  ControlPressed,
                                   LumpMatrix,  SetLumpMatrix, LumpPosition, qv_Window_IsAppActive};
    qv_FlyCamera_SetInput(&readers);
}

// Null takes the readers out again, so the camera step no longer reaches into the input layer.
void qv_Input_RemoveFlyCameraReaders() { qv_FlyCamera_SetInput(nullptr); }
