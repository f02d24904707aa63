// Live-model handles: 32-bit names for models that replay records carry instead of pointers, so that a
// record of a model destroyed since plays as nothing.
//
// A handle names one model with the vertex count it had when the handle was made (the records that carry
// handles are sized by it, and must be walkable after the model is gone). Asking again for the same model
// with the same count gives the same handle; with another count a new handle, the old one then naming no
// model. A model's destruction clears its handle. Handles come from the engine's handle table (not
// reused while listed, nor soon after); 0 is none.
//
// Threads: any thread; the table has its own lock.
#pragma once

#include <cstdint>

namespace QV {
class Model;
}

// The model's handle for its vertex count (0 for a null model).
std::uint32_t qv_Model_GetLiveHandle(QV::Model* model, std::uint32_t vertexCount);
// The model a handle names (null once it is gone, or for an unknown handle) and the vertex count it was
// made with (0 for an unknown handle).
QV::Model* qv_Model_FindLiveHandle(std::uint32_t handle, std::uint32_t* vertexCount);
// The model's destruction: its handle names no model from now on.
void qv_Model_ForgetLiveHandle(QV::Model* model);
