// The setting records of a car-structure part's motions and suspension roles: each Set_ method of a
// motion or suspension property fills one record, each Add_ of a Named list appends one. Fields stand in
// the order of the script method's arguments; strings are owned copies. Every field starts at zero (or
// empty): no step of construction gives the link points and the rotate-vibrate vectors a value, and the
// structure code must never read an uninitialised one.
//
// Texts are stored as given: driver texts are AnimationDriver names (resolved by the part-animation code),
// lump and part names are resolved by the structure code, which reports the ones it cannot find.
#pragma once

#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/stack/qv_LuaTypes.h"

class IStack;

// ---- Driven motions of the whole part --------------------------------------------------------------

// A rotation or slide scaled from a driver.
struct DrivenMotion {
    std::string driver;
    float factor = 0.0f;
    static void Read(IStack& stack, DrivenMotion& out);
};
struct DrivenOscillation {
    std::string driver;
    float first = 0.0f;
    float second = 0.0f;
    static void Read(IStack& stack, DrivenOscillation& out);
};
struct DrivenRocking {
    std::string driver;
    float first = 0.0f;
    float second = 0.0f;
    qvV3 vector{};
    static void Read(IStack& stack, DrivenRocking& out);
};
struct DrivenVibration {
    std::string driver;
    qvV3 first{};
    qvV3 second{};
    qvV3 third{};
    static void Read(IStack& stack, DrivenVibration& out);
};

// ---- Links to a point or a line on another part ------------------------------------------------------

struct PointToPointLink {
    qvV3 point{};
    std::string other_part;
    qvV3 other_point{};
    static void Read(IStack& stack, PointToPointLink& out);
};
struct PointToLineLink {
    qvV3 point{};
    std::string other_part;
    qvV3 line_first{};
    qvV3 line_second{};
    static void Read(IStack& stack, PointToLineLink& out);
};

// ---- Motions of named lumps below the part's lump ------------------------------------------------------

// A driven rotation or slide of a named lump (also the scrolling of a named material: `target` names it).
struct NamedAnimationEntry {
    std::string driver;
    float rate = 0.0f;
    std::string target;
    static void Read(IStack& stack, NamedAnimationEntry& out);
};
struct NamedOscillationEntry : DrivenOscillation {
    std::string lump;
    static void Read(IStack& stack, NamedOscillationEntry& out);
};
struct NamedRockingEntry : DrivenRocking {
    std::string lump;
    static void Read(IStack& stack, NamedRockingEntry& out);
};
struct NamedVibrationEntry : DrivenVibration {
    std::string lump;
    static void Read(IStack& stack, NamedVibrationEntry& out);
};

using QvParamList_NamedAnimation = std::vector<NamedAnimationEntry>;
using QvParamList_NamedOscillation = std::vector<NamedOscillationEntry>;
using QvParamList_NamedRocking = std::vector<NamedRockingEntry>;
using QvParamList_NamedVibration = std::vector<NamedVibrationEntry>;

// ---- Suspension roles ---------------------------------------------------------------------------------
// A first number of -1 means the role is not in use; the suspension code takes a role into account only
// when it is 0 or more. Wheel numbers count the vehicle's wheels from 0.

struct SuspensionArm {
    qvS32 wheel = 0;
    qvS32 second = 0;
    qvV3 first_point{};
    qvV3 second_point{};
    static void Read(IStack& stack, SuspensionArm& out);
};
struct SuspensionHub {
    qvS32 wheel = 0;
    qvS32 second = 0;
    qvV3 first_point{};
    qvV3 second_point{};
    qvV3 third_point{};
    static void Read(IStack& stack, SuspensionHub& out);
};
struct SuspensionMount {
    qvS32 number = 0;
    qvV3 point{};
    static void Read(IStack& stack, SuspensionMount& out);
};
struct TrailingArm {
    qvS32 wheel = 0;
    qvV3 first_point{};
    qvV3 second_point{};
    static void Read(IStack& stack, TrailingArm& out);
};

// The value of a suspension role that is not in use.
inline constexpr qvS32 kQvSuspensionUnused = -1;
