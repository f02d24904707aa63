// Small scenes for the tests of lumps, ray casts, collision queries and octrees.
#include "tests/support/content/scene_fixtures.h"

#include "engine/content/model/qv_ModelFinalise.h"

namespace qv_test {

qvM34 At(float x, float y, float z) {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Rows 0 and 2 become (0, 0, -1) and (1, 0, 0) while the Y row stays identity, so under
// QuarterTurnY(5, 0, 0) the local point (1, 0, 0) lands at (5, 0, -1).
qvM34 QuarterTurnY(float x, float y, float z) {
    qvM34 m = At(x, y, z);
    m.m[0][0] = 0.0f;
    m.m[0][2] = -1.0f;
    m.m[2][0] = 1.0f;
    m.m[2][2] = 0.0f;
    return m;
}

QV::Model* Mesh(const std::vector<qvV3>& corners, const MeshOptions& options) {
    // Whole triangles only: 7 corners give 2 faces and the last corner is ignored.
    const int faces = static_cast<int>(corners.size() / 3);
    QV::Model* model = qv_Model_Create(faces * 3, faces, nullptr, options.name, 0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(faces) * 3; ++i) model->appData->vertices[i].position = corners[i];
    for (int f = 0; f < faces; ++f) {
        QV::ModelAppFace& face = model->appData->faces[static_cast<std::size_t>(f)];
        for (int c = 0; c < 3; ++c) {
            face.vertices[c] = f * 3 + c;
            if (options.cornerUvs) {
                // Corners are four floats apart in uv, and the first two are set: corner 1 writes
                // (1, 0) at uv[4], corner 2 (0, 1) at uv[8].
                face.uv[c * 4] = static_cast<float>(c == 1);
                face.uv[c * 4 + 1] = static_cast<float>(c == 2);
            }
        }
        face.smoothing = 1;
        face.material = options.material;
    }
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    return model;
}

QV::Lump* Holder(QV::Lump* parent, const char* name, QV::Model* model, const qvM34& matrix) {
    QV::Lump* lump = new QV::Lump(name);
    lump->SetMatrix(matrix);
    if (model) {
        lump->SetObject(model);
        // Comes after SetObject, so the lump has the model before the caller's reference goes; the
        // caller must not release it again.
        model->Release();
    }
    if (parent) parent->AppendChild(lump);
    return lump;
}

bool MemoryLumpWriter::Write(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return true;
}

}  // namespace qv_test
