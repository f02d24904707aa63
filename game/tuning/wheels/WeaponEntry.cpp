/*
 * Reads two names and then three numbers, five script arguments in that order.
 */
#include "game/tuning/wheels/WeaponEntry.h"

#include "engine/scripting/stack/qv_IStack.h"

void WeaponEntry::Read(IStack& stack, WeaponEntry& out) {
    stack.get_textAsString(out.weapon).get_textAsString(out.driver);
    for (float& value : out.values) stack.get_qvScalar(value);
}
