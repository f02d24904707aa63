// A model built in code as one list part in one material: vertices and triangles added by hand, or flat
// quads (each quad's four vertices its own, with the quad's normal, and its two triangles wound to face the
// way asked for). The car's boxes and the level's track are made of it.
//
// Indices are 16-bit, as the model files keep them: a mesh holds at most 65536 vertices (16384 quads).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics/data/qv_ModelStrips.h"

namespace QV {
class Material;
class Model;
}  // namespace QV

class DatagenMesh {
public:
    // The quad a, b, c, d (in order round its edge), facing along `outwards` (its triangles are wound so that
    // their normal points that way); both texture coordinates run 0..1 along a->b and a->d.
    void AddQuad(const qvV3& a, const qvV3& b, const qvV3& c, const qvV3& d, const qvV3& outwards);
    // The same quad with the texture coordinates of its corners given (both sets), for surfaces whose
    // texture repeats by their size in the world.
    void AddQuad(const qvV3& a, const qvV3& b, const qvV3& c, const qvV3& d, const qvV3& outwards, const qvV2 (&uvs)[4]);
    // A vertex and a triangle of vertices added before, for meshes laid out by hand.
    std::uint32_t AddVertex(const qvModelFileVertex& vertex);
    void AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    bool Empty() const { return m_vertices.empty(); }
    std::size_t Vertices() const { return m_vertices.size(); }
    // The vertices and the triangles' indices (three a triangle) as added.
    const std::vector<qvModelFileVertex>& VertexList() const { return m_vertices; }
    const std::vector<std::uint32_t>& IndexList() const { return m_indices; }
    // The model (one reference) named `name`, its one part in `material` (one reference taken; null: the
    // engine's default), its bounds those of the vertices, or `bounds` when given (a shape's own box, which
    // its corners computed along the faces may miss by a rounding).
    QV::Model* Build(const char* name, QV::Material* material, const qvBox* bounds = nullptr) const;

private:
    std::vector<qvModelFileVertex> m_vertices;
    std::vector<std::uint32_t> m_indices;
};
