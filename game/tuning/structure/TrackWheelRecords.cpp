/*
 * Reads track-wheel and trailer-hitch arguments in call order; a named wheel takes track and
 * radius like a plain one, then its lump name.
 */
#include "game/tuning/structure/TrackWheelRecords.h"

#include "engine/scripting/stack/qv_IStack.h"

void TrackWheelEntry::Read(IStack& stack, TrackWheelEntry& out) { stack.get_qvS32(out.track).get_qvScalar(out.radius); }

void NamedTrackWheelEntry::Read(IStack& stack, NamedTrackWheelEntry& out) {
    stack.get_qvS32(out.track).get_qvScalar(out.radius).get_textAsString(out.lump);
}

void TrailerHitchEntry::Read(IStack& stack, TrailerHitchEntry& out) { stack.get_qvV3(out.point).get_qvU32(out.value); }
