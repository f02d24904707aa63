// The tyre-graph test rig: a car of its own (a box 1.5 m wide, 1 m high and 3.6 m long on a lump named
// "text car") driven by a wheels attachment in the default layout, for the tyre-graph tool to run the
// tyre model on. The caller owns the rig; deleting it deletes the lump and the vehicle.
#pragma once

class TestCar;

// The rig, set up and bound, its body's centre of mass at (0, 0.4, 0) and RearGrip 1.4.
TestCar* qv_TyreGraph_CreateRig();
