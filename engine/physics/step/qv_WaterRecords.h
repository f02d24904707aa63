// qv_WaterRecords: the replay record types of a body's water state, which the mechanics clock registers
// with its own ("DynamicsWater") and the dynamics layer's water code records under.
#pragma once

struct qvARSessionType;

// The "DynamicsWater" record types: 0 entering, 1 leaving, 2 a moving plane (16 bytes: the plane), 3 a
// cleared state (20 bytes: the plane and the water word); null while the recorder is off.
qvARSessionType* qv_Physics_GetWaterRecordType(int kind);
