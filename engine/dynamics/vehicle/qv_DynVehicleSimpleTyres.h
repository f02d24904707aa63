// The simple-tyre vehicle model (flags bit 0x2000): an arcade car set by the set-up block's "ST_"
// parameters. On the ground it follows a fixed speed curve up to ST_MaxSpeed, coasts and brakes to rest in
// given times, turns on a circle whose radius follows from a centripetal acceleration, can be thrown into a
// power slide with the hand brake, and lifts its nose under acceleration; the suspension still carries the
// body. In the air the after-touch rule of the tyre step steers it.
//
// The speed curve: v(x) = P x^2 + Q x with P = -(k - 1) b t / T^2 and Q = k b t / T reaches the target
// speed b t at x = T, starting with k times the mean acceleration.
//
// Threads: one vehicle per thread.
#pragma once

#include "engine/dynamics/vehicle/qv_DynVehicle.h"

// The model's tyre step (the tyre step calls it while a wheel touches the ground).
void qv_DynVehicle_SimpleTyres(qvDynVehicle* vehicle);
