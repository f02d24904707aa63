/*
 * Takes the arguments of a motion, link or suspension call off the script stack into one record.
 * The getters are chained on the same stack, so the order of the calls is the order of the
 * arguments; swapping two getters of the same type would still compile but exchange their values.
 */
#include "game/tuning/structure/PartMotionRecords.h"

#include "engine/scripting/stack/qv_IStack.h"

void DrivenMotion::Read(IStack& stack, DrivenMotion& out) { stack.get_textAsString(out.driver).get_qvScalar(out.factor); }

void DrivenOscillation::Read(IStack& stack, DrivenOscillation& out) {
    stack.get_textAsString(out.driver).get_qvScalar(out.first).get_qvScalar(out.second);
}

void DrivenRocking::Read(IStack& stack, DrivenRocking& out) {
    stack.get_textAsString(out.driver).get_qvScalar(out.first).get_qvScalar(out.second).get_qvV3(out.vector);
}

void DrivenVibration::Read(IStack& stack, DrivenVibration& out) {
    stack.get_textAsString(out.driver).get_qvV3(out.first).get_qvV3(out.second).get_qvV3(out.third);
}

// The part name separates the two points: `point` comes before it, `other_point` after it.
void PointToPointLink::Read(IStack& stack, PointToPointLink& out) {
    stack.get_qvV3(out.point).get_textAsString(out.other_part).get_qvV3(out.other_point);
}

void PointToLineLink::Read(IStack& stack, PointToLineLink& out) {
    stack.get_qvV3(out.point).get_textAsString(out.other_part).get_qvV3(out.line_first).get_qvV3(out.line_second);
}

void NamedAnimationEntry::Read(IStack& stack, NamedAnimationEntry& out) {
    stack.get_textAsString(out.driver).get_qvScalar(out.rate).get_textAsString(out.target);
}

// The base record is read first, so the lump name is the last argument: driver, first, second,
// lump.
void NamedOscillationEntry::Read(IStack& stack, NamedOscillationEntry& out) {
    DrivenOscillation::Read(stack, out);
    stack.get_textAsString(out.lump);
}

// Five arguments: the four of DrivenRocking, its vector included, then the lump name.
void NamedRockingEntry::Read(IStack& stack, NamedRockingEntry& out) {
    DrivenRocking::Read(stack, out);
    stack.get_textAsString(out.lump);
}

void NamedVibrationEntry::Read(IStack& stack, NamedVibrationEntry& out) {
    DrivenVibration::Read(stack, out);
    stack.get_textAsString(out.lump);
}

void SuspensionArm::Read(IStack& stack, SuspensionArm& out) {
    stack.get_qvS32(out.wheel).get_qvS32(out.second).get_qvV3(out.first_point).get_qvV3(out.second_point);
}

void SuspensionHub::Read(IStack& stack, SuspensionHub& out) {
    stack.get_qvS32(out.wheel).get_qvS32(out.second).get_qvV3(out.first_point).get_qvV3(out.second_point).get_qvV3(
        out.third_point);
}

// A mount takes one number before its point, where the arm and the hub take two.
void SuspensionMount::Read(IStack& stack, SuspensionMount& out) { stack.get_qvS32(out.number).get_qvV3(out.point); }

void TrailingArm::Read(IStack& stack, TrailingArm& out) {
    stack.get_qvS32(out.wheel).get_qvV3(out.first_point).get_qvV3(out.second_point);
}
