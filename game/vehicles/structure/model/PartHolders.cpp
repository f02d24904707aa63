/*
 * Init and release both null the two pointers, freeing nothing.
 */
#include "game/vehicles/structure/model/PartHolders.h"

void PartJointState_Init(PartJointState* state) { *state = PartJointState{}; }

void PartJointState_Release(PartJointState* state) { *state = PartJointState{}; }
