/*
 * Turns the primary mouse button into a single touch contact: each call with a mouse record
 * empties the touch map while the button is up, or makes a contact if needed and moves it to the
 * mouse's position.
 */
#include "engine/input/qv_MouseTouch.h"

#include "engine/input/qv_InputState.h"
#include "engine/input/qv_TouchPoints.h"

void qv_Mouse_EmulateTouch(const QV::InputDeviceRecord* mouse) {
    if (!mouse) return;
    qvInputState& state = qv_Input_State();
    if (!qv_Input_TestBit(mouse->downBits, kQvChannelButtonA)) {
        qv_TouchPoints_Clear();
        return;
    }
    // Inserting only into an empty map keeps one identifier for the whole press, however many
    // updates it lasts.
    if (qv_TouchPoints_Count() == 0) {
        state.touchIdCounter += kQvEmulatedTouchIdStep;
        qv_TouchPoints_Insert(state.touchIdCounter);
    }
    if (qvTouchPoint* contact = qv_TouchPoints_Find(state.touchIdCounter)) {
        contact->x = static_cast<float>(mouse->positionX);
        contact->y = static_cast<float>(mouse->positionY);
    }
}

void qv_Input_SetMouseTouchEmulation(bool on) { qv_Input_State().mouseTouchEmulation = on; }
bool qv_Input_GetMouseTouchEmulation() { return qv_Input_State().mouseTouchEmulation; }
