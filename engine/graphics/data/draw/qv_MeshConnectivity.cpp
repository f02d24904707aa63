// Mesh connectivity: welding, edge adjacency and the per-vertex edge lists.
#include "engine/graphics/data/draw/qv_MeshConnectivity.h"

#include "engine/content/model/qv_Model.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <utility>

namespace {

// This code covers more than a missing model: qv_MeshConnectivity_Build also returns it when a
// face names a vertex index outside the geometry.
constexpr int kErrorNoModel = 72;
constexpr int kErrorNoMemory = 14;
constexpr std::uint32_t kTriangleBytes = 28;
constexpr std::uint32_t kPositionBytes = 12;
constexpr std::uint32_t kEdgeBytes = 24;
constexpr std::uint32_t kListEntryBytes = 4;

// -1, 0 or 1 with the weld tolerance.
int CompareCoordinate(float a, float b) {
    // A difference of exactly the tolerance counts as equal here and as not different in Differs,
    // so sorting and welding agree on the boundary.
    if (std::fabs(a - b) <= kQvWeldTolerance) return 0;
    return a < b ? -1 : 1;
}

// The test is per axis, not a straight-line distance: one coordinate beyond the tolerance is
// enough to keep two positions apart.
bool Differs(const qvV3& a, const qvV3& b) {
    return std::fabs(a.x - b.x) > kQvWeldTolerance || std::fabs(a.y - b.y) > kQvWeldTolerance || std::fabs(a.z - b.z) > kQvWeldTolerance;
}

// Pairs each directed edge with an earlier one running the opposite way. With triangles (0,1,2)
// and (2,1,3), the first makes edges 0, 1 and 2; the second's 2->1 finds the open 1->2, so edge 1
// gets use count 2 and right triangle 1, and bit 1 of the first triangle and bit 0 of the second
// are set. Five edges result.
void BuildEdges(qvMeshConnectivity& c) {
    // Three edges per triangle is the upper limit, reached when nothing is shared, so the pushes
    // below never reallocate.
    c.edges.reserve(c.triangles.size() * 3);
    c.vertexEdges.assign(c.positions.size(), {});
    // Open edges by (start, end), so that the opposite edge is found without a scan.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> open;
    for (std::uint32_t t = 0; t < c.triangles.size(); ++t) {
        qvMeshTriangle& triangle = c.triangles[t];
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t start = triangle.vertices[k];
            const std::uint32_t end = triangle.vertices[(k + 1) % 3];
            auto found = open.find({end, start});
            if (found != open.end() && c.edges[found->second].useCount == 1) {
                qvMeshEdge& edge = c.edges[found->second];
                edge.useCount = 2;
                edge.rightTriangle = t;
                triangle.edges[k] = edge.id;
                triangle.sharedEdges |= static_cast<std::uint8_t>(1u << k);
                qvMeshTriangle& left = c.triangles[edge.leftTriangle];
                // The edge record stores the left triangle but not which of its sides it is, so
                // the side is found by id.
                for (int j = 0; j < 3; ++j) {
                    if (left.edges[j] == edge.id) left.sharedEdges |= static_cast<std::uint8_t>(1u << j);
                }
                // Once paired, the edge leaves the map, so a third triangle on the same side
                // starts an edge of its own.
                open.erase(found);
                continue;
            }
            const std::uint32_t id = static_cast<std::uint32_t>(c.edges.size());
            // The right triangle's 0 is only a placeholder and also a valid index; read it only
            // when the use count is 2.
            c.edges.push_back(qvMeshEdge{id, start, end, t, 0, 1});
            triangle.edges[k] = id;
            // If an edge with the same direction is already open, emplace keeps that earlier
            // entry, and it is the one a later opposite edge pairs with.
            open.emplace(std::make_pair(start, end), id);
        }
        // This has to wait until all three edge ids of the triangle are known.
        qv_MeshConnectivity_AddVertexEdges(&c, triangle);
    }
    c.edges.shrink_to_fit();
}

}  // namespace

void qv_SortIndicesByPosition(std::vector<std::uint32_t>& indices, const std::vector<qvV3>& positions) {
    // A later axis decides only when the earlier ones tie: (1.00005, 2, 0) sorts before (1, 5, 0),
    // because the x values count as equal.
    std::stable_sort(indices.begin(), indices.end(), [&positions](std::uint32_t a, std::uint32_t b) {
        const qvV3& p = positions[a];
        const qvV3& q = positions[b];
        if (const int x = CompareCoordinate(p.x, q.x)) return x < 0;
        if (const int y = CompareCoordinate(p.y, q.y)) return y < 0;
        return CompareCoordinate(p.z, q.z) < 0;
    });
}

std::vector<std::uint32_t> qv_MeshConnectivity_WeldVertices(const std::vector<qvV3>& positions, std::vector<qvV3>* out) {
    std::vector<std::uint32_t> order(positions.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    qv_SortIndicesByPosition(order, positions);
    std::vector<std::uint32_t> unique(positions.size(), 0);
    for (std::uint32_t index : order) {
        // The comparison is with the last stored position, not the last visited one, so a run
        // cannot drift: x values 0, 0.00008 and 0.00016 give two positions, 0 and 0.00016.
        if (out->empty() || Differs(positions[index], out->back())) out->push_back(positions[index]);
        unique[index] = static_cast<std::uint32_t>(out->size() - 1);
    }
    return unique;
}

void qv_MeshConnectivity_AddVertexEdges(qvMeshConnectivity* connectivity, const qvMeshTriangle& triangle) {
    for (int k = 0; k < 3; ++k) {
        std::vector<std::uint32_t>& list = connectivity->vertexEdges[triangle.vertices[k]];
        // A vertex touches the edge that leaves it and the one that arrives at it.
        for (std::uint32_t edge : {triangle.edges[k], triangle.edges[(k + 2) % 3]}) {
            // A shared edge reaches its end vertices once from each triangle; the search keeps the
            // second arrival out.
            if (std::find(list.begin(), list.end(), edge) == list.end()) list.push_back(edge);
        }
    }
}

int qv_MeshConnectivity_Build(const QV::Model* model, qvMeshConnectivity** out) {
    *out = nullptr;
    if (!model || !model->geometry) return kErrorNoModel;
    const QV::ModelGeometry& geometry = *model->geometry;
    // The weld works on the connectivity's own copy of the triangles: the model keeps its indices and its
    // geometry flags (its rebuild mark belongs to its render buffers, which this does not touch).
    try {
        auto connectivity = std::make_unique<qvMeshConnectivity>();
        const std::vector<std::uint32_t> unique = qv_MeshConnectivity_WeldVertices(geometry.positions, &connectivity->positions);
        connectivity->triangles.reserve(geometry.faces.size());
        for (const QV::ModelRenderFace& face : geometry.faces) {
            // The zeroed record matters because BuildEdges only ORs bits into the shared flags.
            qvMeshTriangle triangle{};
            for (int k = 0; k < 3; ++k) {
                // A face naming a vertex the geometry lacks would index past the weld table.
                if (face.vertices[k] >= unique.size()) return kErrorNoModel;
                triangle.vertices[k] = unique[face.vertices[k]];
            }
            connectivity->triangles.push_back(triangle);
        }
        BuildEdges(*connectivity);
        std::uint32_t listEntries = 0;
        for (const auto& list : connectivity->vertexEdges) listEntries += static_cast<std::uint32_t>(list.size());
        // Counts elements in use, not vector capacity. Two triangles sharing one edge, with 4
        // positions, 5 edges and 10 list entries, give 56 + 48 + 120 + 32 + 40 = 296.
        connectivity->byteSize = kTriangleBytes * static_cast<std::uint32_t>(connectivity->triangles.size()) +
                                 kPositionBytes * static_cast<std::uint32_t>(connectivity->positions.size()) +
                                 kEdgeBytes * static_cast<std::uint32_t>(connectivity->edges.size()) + kQvMeshConnectivityBaseBytes +
                                 kListEntryBytes * listEntries;
        *out = connectivity.release();
        return 0;
    } catch (const std::bad_alloc&) {
        // Unwinding has already destroyed the partial structure, and the caller's pointer is still
        // null.
        return kErrorNoMemory;
    }
}

void qv_MeshConnectivity_Free(qvMeshConnectivity* connectivity) { delete connectivity; }
