// The shape, mass and centre of the body of a part that leaves the car's body, with every part that moves
// with it (its children that stay welded to it), and the preparation of that body before it goes.
//
// The compound is built in the leaving part's car frame: each carried part's shape is placed by its car
// matrix relative to the leaving part's and then by the structure's shape frame; masses add up and the
// centre is their mass-weighted mean.
//
// Threads: the game-update thread, under the structure body lock.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehiclePart;
struct qvShape;

// The body's form values of a driver's box part (the dynamics read them as the driver's seat).
inline constexpr std::int32_t kPartDriverBoxFormValue = 32766;
inline constexpr std::int32_t kPartDriverBoxFormSpare = 10;
// The collision parameter that carries a body's shape bounds.
inline constexpr int kCollisionParameter_Bounds = 13;
// The hull reduction a body shape goes through: fine count, coarse tolerance, point limit.
inline constexpr int kPartBodyHullFine = 6;
inline constexpr float kPartBodyHullCoarse = 0.05f;
inline constexpr int kPartBodyHullLimit = 16;

// The running totals of a compound shape.
struct PartCompound {
    CVehiclePart* root = nullptr;
    qvShape* shape = nullptr;
    float mass = 0.0f;
    qvV3 weightedCentre{};
    float restitution = 0.0f;
    bool suspensionSeen = false;  // a part that holds a wheel's suspension point was met
};

// Empties the root's jointing list, then adds the root and every part below it that moves with it.
void Part_BuildCompoundShape(PartCompound* compound);
// One part: 0, or -1 when the part is a body of its own (detached, or hanging on a joint of its own): its
// subtree is skipped.
std::int32_t Part_AddToCompoundShape(CVehiclePart* part, PartCompound* compound);
// A part with a wheel role that moves with the root joins the root's jointing list.
void Part_NoteWheelRole(CVehiclePart* part, CVehiclePart* root, bool* suspension_seen);
void Part_NoteWheelRolesBelow(CVehiclePart* part);

// The body shape of the part with all that moves with it, reduced; given to the part's body with the mass
// and centre. Null (and nothing given) when the reduction fails or leaves no forms.
qvShape* Part_BuildBodyShape(CVehiclePart* part, float* out_mass, qvV3* out_centre, std::uint32_t* out_flags);
// Readies the part's body to leave: false (the part unchanged) without a current shape or when no body
// shape results. Category is the lump's category byte (33 jointing, 34 detaching).
bool Part_PrepareBody(CVehiclePart* part, std::uint8_t category, float* out_restitution, bool keep_shape, bool reuse,
                      bool reuse2);
