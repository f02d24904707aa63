// Small scenes for the tests of lumps, ray casts, collision queries and octrees: placements, triangle
// meshes made in code, lumps holding them, and a lump writer that keeps its bytes in memory.
#pragma once

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv_test {

// The identity placement moved to (x, y, z).
qvM34 At(float x, float y, float z);

// A quarter turn about Y (the X row becomes -Z) placed at (x, y, z).
qvM34 QuarterTurnY(float x, float y, float z);

struct MeshOptions {
    QV::Material* material = nullptr;  // of every face
    const char* name = "mesh";
    bool cornerUvs = false;  // corner 1 at u = 1 and corner 2 at v = 1, so that a hit's UV is barycentric
};

// A finalised model of the given triangles (three corners each, front face towards (b - a) x (c - a),
// every vertex its own), with one reference for the caller.
QV::Model* Mesh(const std::vector<qvV3>& corners, const MeshOptions& options = {});

// A new lump named name at matrix, holding model (which takes over the caller's reference), the last child
// of parent when there is one.
QV::Lump* Holder(QV::Lump* parent, const char* name, QV::Model* model, const qvM34& matrix = At(0, 0, 0));

// A lump writer that keeps every byte it is given.
class MemoryLumpWriter : public QV::LumpWriter {
public:
    bool Write(const void* data, std::size_t size) override;
    std::vector<std::uint8_t> bytes;
};

}  // namespace qv_test
