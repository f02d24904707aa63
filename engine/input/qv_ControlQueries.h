// qv_ControlQueries: the action queries on the shared wrapper, the questions the game asks every frame.
//
// Each names an action index and a device slot (0-15; -1 any slot, tried in ascending order; -2 the
// current player slot: while it is still -1 the query runs as for any slot, while it is -3 it answers 0)
// and tests the action's bindings on that slot against the slot's device records. The answer is slot + 1
// (0 for none) or a value. An action or slot out of range answers 0 and changes nothing; a suspended slot
// answers nothing.
//
// Bookkeeping a successful query leaves: the slot becomes the last active slot and is marked in use, the
// devices that satisfied it become the slot's last-used devices, an any-slot answer sets the current player
// slot while it is -1, and a consuming query clears the presses it used, so later queries of the frame no
// longer see them. No query allocates.
#pragma once

int qv_Control_IsActionPressed(int action, int slot);
int qv_Control_IsActionDown(int action, int slot);
int qv_Control_IsActionRepeated(int action, int slot);
int qv_Control_ConsumeActionPressed(int action, int slot);
float qv_Control_GetActionValue(int action, int slot);
void qv_Control_GetActionValueAndKind(int action, int slot, float* value, int* kind);
