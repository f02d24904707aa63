// Helpers of the model tests.
#pragma once

#include "engine/content/model/qv_Model.h"
#include "engine/maths/geometry/qv_Box.h"

namespace qv_modeltest {

// The exact extents of a model's source vertices (the model's own box is grown by a small margin).
inline qvBox VertexBounds(const QV::Model* model) {
    const qvV3& first = model->appData->vertices[0].position;
    qvBox box = {first, first};
    for (const QV::ModelAppVertex& v : model->appData->vertices) qv_Box_AddPoint(&box, v.position);
    return box;
}

}  // namespace qv_modeltest
