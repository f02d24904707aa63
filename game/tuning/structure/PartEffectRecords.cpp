/*
 * Fills the smash, detach and light records from a script call's arguments. The getters run left
 * to right on one stack, so each chain must keep the order in which scripts pass the values.
 */
#include "game/tuning/structure/PartEffectRecords.h"

#include "engine/scripting/stack/qv_IStack.h"

void SmashMaterialEntry::Read(IStack& stack, SmashMaterialEntry& out) {
    stack.get_textAsString(out.intact).get_textAsString(out.smashed);
}

void SmashEmitterEntry::Read(IStack& stack, SmashEmitterEntry& out) {
    stack.get_textAsString(out.emitter).get_qvV3(out.position);
}

void DetachEmitterEntry::Read(IStack& stack, DetachEmitterEntry& out) {
    stack.get_textAsString(out.emitter).get_qvV3(out.position).get_qvScalar(out.value);
}

void FunctionalLightEntry::Read(IStack& stack, FunctionalLightEntry& out) {
    stack.get_textAsString(out.type).get_textAsString(out.lump);
}
