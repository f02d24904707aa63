/*
 * Collects vertices and triangle indices, then turns them into a model with a single part. Quads
 * go through the same vertex and triangle calls as hand-made geometry, so the two can be mixed in
 * one mesh. Build copies from the lists without changing them, so one mesh can be built more than
 * once, and the part and the model are given the same bounds.
 */
#include "tools/datagen/qv_DatagenMesh.h"

#include <algorithm>
#include <cmath>

#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"

namespace {

// Plain white vertices: no weld colours, so every vertex of a car is an ordinary crumple vertex.
constexpr std::uint32_t kQvMeshWhite = 0xFFFFFFFFu;

qvV3 Minus(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 Cross(const qvV3& a, const qvV3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

std::uint32_t DatagenMesh::AddVertex(const qvModelFileVertex& vertex) {
    m_vertices.push_back(vertex);
    return static_cast<std::uint32_t>(m_vertices.size() - 1);
}

void DatagenMesh::AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) { m_indices.insert(m_indices.end(), {a, b, c}); }

void DatagenMesh::AddQuad(const qvV3& a, const qvV3& b, const qvV3& c, const qvV3& d, const qvV3& outwards) {
    AddQuad(a, b, c, d, outwards, {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
}

// The normal comes from a, b and c alone, so d is expected to lie in their plane. For a = (0,0,0),
// b = (1,0,0), c = (1,1,0) it is (0,0,1); with outwards (0,0,-1) the dot product is negative, so
// the normal is negated and the triangles become 0,2,1 and 0,3,2.
void DatagenMesh::AddQuad(const qvV3& a, const qvV3& b, const qvV3& c, const qvV3& d, const qvV3& outwards,
                          const qvV2 (&uvs)[4]) {
    qvV3 normal = Cross(Minus(b, a), Minus(c, a));
    const bool flip = Dot(normal, outwards) < 0.0f;
    const float length = std::sqrt(Dot(normal, normal));
    // When a, b and c lie on one line the cross product is zero; `outwards` is then used as given,
    // without being scaled to unit length, and no flip takes place.
    normal = length > 0.0f ? qvV3{normal.x / length, normal.y / length, normal.z / length} : outwards;
    if (flip) normal = {-normal.x, -normal.y, -normal.z};
    const qvV3 corners[4] = {a, b, c, d};
    std::uint32_t at[4];
    for (int i = 0; i < 4; ++i) at[i] = AddVertex({corners[i], normal, kQvMeshWhite, uvs[i], uvs[i]});
    if (flip) {
        AddTriangle(at[0], at[2], at[1]);
        AddTriangle(at[0], at[3], at[2]);
    } else {
        AddTriangle(at[0], at[1], at[2]);
        AddTriangle(at[0], at[2], at[3]);
    }
}

QV::Model* DatagenMesh::Build(const char* name, QV::Material* material, const qvBox* bounds) const {
    qvBox box{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    for (std::size_t i = 0; !bounds && i < m_vertices.size(); ++i) {
        const qvV3& p = m_vertices[i].position;
        // Starts the box at the first vertex, so the origin is not drawn into the bounds of a mesh
        // lying away from it. A mesh with no vertices keeps the zero box.
        if (i == 0) box = {p, p};
        box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
        box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
    }
    if (bounds) box = *bounds;
    QV::Model* model = qv_Model_Create(0, 0, nullptr, name, 0);
    model->geometry = new QV::ModelGeometry();
    QV::ModelGeometry& g = *model->geometry;
    g.model = model;
    qv_Model_SetupPartVertices(g, static_cast<std::uint32_t>(m_vertices.size()), m_vertices.data());
    for (std::size_t f = 0; f + 2 < m_indices.size(); f += 3) g.faces.push_back({{m_indices[f], m_indices[f + 1], m_indices[f + 2]}, 0, 0});
    g.parts.resize(1);
    g.parts[0].material = material ? qv_Material_AddRef(material) : nullptr;
    // Narrowed to 16 bits, which is why the vertex limit matters: index 65536 would become 0.
    for (const std::uint32_t index : m_indices) g.parts[0].list.indices.push_back(static_cast<std::uint16_t>(index));
    g.parts[0].list.vertexSpan = static_cast<std::uint32_t>(m_vertices.size());
    const qvV3 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    const qvV3 size = Minus(box.max, box.min);
    // Half the box's diagonal, so the sphere round the centre reaches the corners: a 2 x 4 x 4 box
    // has a diagonal of 6 and a radius of 3.
    const float radius = 0.5f * std::sqrt(Dot(size, size));
    g.parts[0].centre = centre;
    g.parts[0].radius = radius;
    g.parts[0].box = box;
    model->boundRadius = radius;
    model->boundMin = box.min;
    model->boundMax = box.max;
    model->boundCentre = centre;
    return model;
}
