// qv_WorldPointSet: the points of one form of a body, as the world pass sees them while it tests that form
// against the level faces of the body's collision cache.
//
// The point set is scratch of the world pass: the gathering fills it per form, the candidate marking sets
// its box and live face count, the resting pre-tests mark the points they already hold in contact, and the
// swept handlers read the point paths (start pose to end pose, world space) and build per-edge boxes on
// demand. The arrays are lent by the world pass (sized for the body's largest form); nothing here owns
// memory.
//
// Threads: the physics thread; one record per world pass.
#pragma once

#include "engine/maths/qv_Hull.h"
#include "engine/maths/qv_MathsTypes.h"

#include <cstdint>

struct qvWorldPointSet {
    qvV3* startPoints;        // the form's points in world space at the start pose (probe mode: the centre of mass)
    qvV3* endPoints;          // the same points at the end pose (probe mode: the start pose)
    std::int32_t* pointMarks; // cleared by the gathering; set for a point a pre-test found in contact
    qvBox box;                // the points' box over the step, body frame at the end pose (candidate marking)
    std::uint16_t pointCount;
    std::uint16_t edgeCount;  // vertex forms
    const qvHullEdge* edges;  // the 12-edge box table for AlignedCuboid, else the form's edges
    qvBox* edgeBoxes;         // per-edge boxes while a swept handler holds them, else null
    std::int32_t liveFaces;   // the body's faces live for the current form (candidate marking)
};
