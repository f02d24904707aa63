// Model mesh tools: welding and cleaning, near-vertex merge, T-junction repair, edge flags, wireframes,
// adjacency and render-triangle filters.
#include "engine/content/model/qv_ModelMeshTools.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/curves/qv_PolyLine.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

namespace {

// Applied to each axis on its own, not to the distance: two points that differ by 1e-4 on all
// three axes, about 1.7e-4 apart, still count as one vertex.
constexpr float kWeldTolerance = 1e-4f;
// Compared with the squared length of a face's cross product, whose length is twice the face's
// area, so the test needs no square root. Collinear corners and coinciding corners both fall under
// it.
constexpr float kDegenerateSquared = kQvEpsilonSquared;
constexpr float kPlaneEpsilon = kQvEpsilon;
constexpr float kCreaseCosine = 0.0174524f;  // cos 89 degrees
// Ceiling on the T-junctions taken in one qv_Model_RepairTJunctions call; the vertex scan stops
// once this many are recorded.
constexpr int kMaxRepairs = 5000;
// Serves two purposes: the near-vertex merge stops listing a vertex's faces at this number, and
// the T-junction scan passes over a vertex that has this many or more.
constexpr int kMaxGathered = 100;

qvV3 MeshSub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Orders by x, then y, then z; the first axis that differs by more than the tolerance decides.
// With 1e-4, (1, 5, 0) against (1.00005, 2, 0) ties on x and returns 1 on y. Such ties are not
// transitive: A may tie with B and B with C while A and C differ. The order is therefore not the
// strict weak ordering std::sort requires.
int ComparePositions(const qvV3& a, const qvV3& b, float tolerance) {
    const float d[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
    for (float v : d) {
        if (v < -tolerance) return -1;
        if (v > tolerance) return 1;
    }
    return 0;
}

// Gives the same answer as ComparePositions returning 0 for the same tolerance, so after a sort
// the callers can find groups by testing each position against the first of its run.
bool Within(const qvV3& a, const qvV3& b, float tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Returns a reference into app.vertices without a range check. It dangles once that vector is
// replaced or grows, so code that moves a vertex and still needs its old place must copy it first.
const qvV3& Position(const QV::ModelAppData& app, int index) { return app.vertices[static_cast<std::size_t>(index)].position; }

// Rotates a face's corners (winding kept) by `by` places: corner k takes corner (k + by) % 3.
void RotateCorners(QV::ModelAppFace& face, int by) {
    if (by == 0) return;
    // The corners are overwritten in place, so the source values have to come from a copy. With by
    // = 1, corners (7, 3, 5) become (3, 5, 7), and each corner's colour, normal and four uv floats
    // travel with its index.
    const QV::ModelAppFace old = face;
    for (int k = 0; k < 3; ++k) {
        const int from = (k + by) % 3;
        face.vertices[k] = old.vertices[from];
        face.colours[k] = old.colours[from];
        face.cornerNormals[k] = old.cornerNormals[from];
        for (int u = 0; u < 4; ++u) face.uv[k * 4 + u] = old.uv[from * 4 + u];
    }
}

bool FaceHidden(const QV::ModelAppFace& face) { return qv_Material_IsHiddenFromEdges(face.material); }

// The edge of a face holding vertices b and c (either direction): 0 (0-1), 1 (1-2), 2 (2-0), or -1.
int EdgeHolding(const QV::ModelAppFace& face, int b, int c) {
    for (int e = 0; e < 3; ++e) {
        const int v0 = face.vertices[e];
        const int v1 = face.vertices[(e + 1) % 3];
        if ((v0 == b && v1 == c) || (v0 == c && v1 == b)) return e;
    }
    return -1;
}

// Indexed by edge number, where edge e runs from corner e to corner (e + 1) % 3. EdgeHolding
// returns the same numbering, so its result can select a bit directly.
constexpr std::uint16_t kSharedBits[3] = {kQvFaceShared01, kQvFaceShared12, kQvFaceShared20};
constexpr std::uint16_t kCreaseBits[3] = {kQvFaceCrease01, kQvFaceCrease12, kQvFaceCrease20};

// Flags edge e of face f against every other face holding the same two vertices.
void FlagEdge(QV::ModelAppData& app, std::size_t f, int e, float toleranceSquared,
              const std::map<std::pair<int, int>, std::vector<std::size_t>>& byEdge) {
    // Edges match by vertex index, not position, so coincident but unwelded vertices leave an edge
    // looking like a border. The normals and plane distances of both faces must be up to date
    // before this runs.
    QV::ModelAppFace& face = app.faces[f];
    const int b = face.vertices[e];
    const int c = face.vertices[(e + 1) % 3];
    const int d = face.vertices[(e + 2) % 3];
    auto found = byEdge.find({std::min(b, c), std::max(b, c)});
    if (found == byEdge.end()) return;
    bool anyFlat = false;
    for (std::size_t g : found->second) {
        if (g == f) continue;
        QV::ModelAppFace& other = app.faces[g];
        const int eg = EdgeHolding(other, b, c);
        if (eg < 0) continue;
        const int dg = other.vertices[(eg + 2) % 3];
        // Set whatever the angle, which also keeps the neighbour from being processed for this
        // edge later. Where two faces meet at a convex edge, the neighbour carries the shared bit
        // and this face does not, so a wireframe draws the edge once. At a flat or concave edge
        // both carry it and the edge is not drawn.
        other.flags |= kSharedBits[eg];
        // Tests whether the neighbour's third vertex lies below this face's plane. For a face in
        // the plane y = 0 with normal +y, a vertex at y = -1 is below, so the edge is convex; one
        // at y = 0 or y = 1 is not, so the join is flat or concave. The next line asks the same
        // with the faces exchanged.
        const bool otherNotBelow = !(face.planeDistance - kPlaneEpsilon > qv_V3_Dot(face.normal, Position(app, dg)));
        const bool ownNotBelow = !(other.planeDistance - kPlaneEpsilon > qv_V3_Dot(other.normal, Position(app, d)));
        const float cosine = qv_V3_Dot(face.normal, other.normal);
        // The cosine limit excludes two faces lying back to back. Their third vertices sit in each
        // other's planes and so pass both tests above, yet their normals are opposite (cosine -1)
        // and the edge is a real outline.
        if (otherNotBelow && ownNotBelow && cosine >= -0.999f) {
            anyFlat = true;
            face.flags |= kSharedBits[e];
            continue;
        }
        // Once one neighbour has joined flat or concave, neighbours later in the list add no
        // crease bits to this edge; bits set before that point stay.
        if (anyFlat) continue;
        // Both third vertices must be farther than the tolerance from both ends of the edge, which
        // keeps very short faces from marking creases. The tolerance arrives squared to match the
        // squared lengths.
        const auto far = [&](int third) {
            return qv_V3_LengthSquared(MeshSub(Position(app, third), Position(app, b))) > toleranceSquared &&
                   qv_V3_LengthSquared(MeshSub(Position(app, third), Position(app, c))) > toleranceSquared;
        };
        // A right angle has cosine 0, below 0.0174524, and is marked; a 45 degree bend has cosine
        // 0.707 and is not. The bit goes on both faces, each under its own edge number.
        if (far(d) && far(dg) && cosine < kCreaseCosine) {
            other.flags |= kCreaseBits[eg];
            face.flags |= kCreaseBits[e];
        }
    }
}

// The material a render triangle draws with: its source face's when known, else its part's.
const QV::Material* TriangleMaterial(const QV::Model& model, std::size_t triangle) {
    const QV::ModelGeometry& geometry = *model.geometry;
    if (model.appData && triangle < model.appData->derivedA.size()) {
        const std::uint32_t source = model.appData->derivedA[triangle];
        if (source < model.appData->faces.size()) return model.appData->faces[source].material;
    }
    const std::uint16_t part = geometry.faces[triangle].part;
    return part < geometry.parts.size() ? geometry.parts[part].material : nullptr;
}

}  // namespace

bool qv_Material_IsHiddenFromEdges(const QV::Material* material) {
    // left out(graphics/render): a material type's own hidden flag (type flag 0x2): nothing describes the
    // renderer's material type table (what fills it or which types carry the flag), and every material's
    // type index stays 0, so only the material's own flag hides it.
    return material && (material->mFlags & QV::kMaterialFlag_Unpickable);
}

// Only the indices are permuted; the positions stay where they are. The sort is not stable, so
// among positions that tie, the one that comes first need not have the lowest index.
void qv_Model_SortVertexIndices(const qvV3* positions, int* indices, float tolerance, int count) {
    QV_ASSERT_MSG(count >= 0 && (count == 0 || (positions && indices)), "count indices into the positions");
    // Quicksort on the middle element with an explicit stack for the larger part, insertion below nine.
    std::vector<std::pair<int, int>> stack{{0, count}};
    while (!stack.empty()) {
        auto [first, n] = stack.back();
        stack.pop_back();
        while (n >= 9) {
            int* a = indices + first;
            // The pivot position is copied before any swap, because a[n / 2] may hold a different
            // index once the partition starts moving entries.
            const qvV3 pivot = positions[a[n / 2]];
            int i = 0;
            int j = n - 1;
            // The bounds tests inside the two scans keep i and j within the range even though a
            // tolerance comparison is not a consistent order. The first pass swaps at least once,
            // since neither scan can step past the pivot, so both parts end up smaller than n and
            // the loop terminates.
            while (i <= j) {
                while (i < n - 1 && ComparePositions(positions[a[i]], pivot, tolerance) < 0) ++i;
                while (j > 0 && ComparePositions(positions[a[j]], pivot, tolerance) > 0) --j;
                if (i <= j) std::swap(a[i++], a[j--]);
            }
            // The scans end with j below i. When they end two apart, the element between them ties
            // with the pivot and belongs to neither part.
            const int leftCount = j + 1;
            const int rightCount = n - i;
            // Stacking the larger part and looping on the smaller at least halves n each time, so
            // the stack stays near log2(count) entries even when the splits are uneven.
            if (leftCount > rightCount) {
                stack.push_back({first, leftCount});
                first += i;
                n = rightCount;
            } else {
                stack.push_back({first + i, rightCount});
                n = leftCount;
            }
        }
        int* a = indices + first;
        // Ranges shorter than nine arrive here, including empty and single-element ones, for which
        // the loop does nothing. Shifting stops at a tie, so tied items keep their relative order
        // within this step.
        for (int k = 1; k < n; ++k) {
            const int item = a[k];
            int m = k - 1;
            while (m >= 0 && ComparePositions(positions[a[m]], positions[item], tolerance) > 0) {
                a[m + 1] = a[m];
                --m;
            }
            a[m + 1] = item;
        }
    }
}

// Returns 72 for a null model, 76 for one without source geometry and 0 otherwise. The four
// counters are optional and are written only when the model changes, so a caller that reads them
// must set them to zero first.
int qv_Model_WeldAndClean(QV::Model* model, int* verticesRemoved, int* verticesMerged, int* degenerateFaces,
                          int* duplicateFaces) {
    if (!model) return 72;
    if (!model->appData) return 76;
    QV::ModelAppData& app = *model->appData;
    const int vertexCount = app.VertexCount();

    // 1. Weld: each vertex maps to the first vertex of its run of matching positions.
    std::vector<qvV3> positions(static_cast<std::size_t>(vertexCount));
    for (int i = 0; i < vertexCount; ++i) positions[static_cast<std::size_t>(i)] = Position(app, i);
    std::vector<int> order(static_cast<std::size_t>(vertexCount));
    for (int i = 0; i < vertexCount; ++i) order[static_cast<std::size_t>(i)] = i;
    qv_Model_SortVertexIndices(positions.data(), order.data(), kWeldTolerance, vertexCount);
    std::vector<int> remap(static_cast<std::size_t>(vertexCount));
    int merged = 0;
    int runFirst = -1;
    for (int index : order) {
        // Compared with the first member of the run and not the previous one, so a run cannot
        // creep. At x = 0, 0.00008 and 0.00016 the second point joins the first, while the third
        // starts a new run.
        if (runFirst >= 0 && Within(positions[static_cast<std::size_t>(index)], positions[static_cast<std::size_t>(runFirst)], kWeldTolerance)) {
            remap[static_cast<std::size_t>(index)] = runFirst;
            ++merged;
        } else {
            runFirst = index;
            remap[static_cast<std::size_t>(index)] = index;
        }
    }

    // 2. Faces: re-pointed, degenerate ones dropped, the smallest index rotated to the front.
    std::vector<QV::ModelAppFace> kept;
    kept.reserve(app.faces.size());
    int degenerate = 0;
    for (QV::ModelAppFace face : app.faces) {
        // Corners index remap directly, so the faces must already name existing vertices. Two
        // corners that welded together now share one position, which makes the cross product below
        // zero and drops the face as degenerate.
        for (int& v : face.vertices) v = remap[static_cast<std::size_t>(v)];
        const qvV3& p0 = positions[static_cast<std::size_t>(face.vertices[0])];
        const qvV3 n = qv_V3_CrossOf(MeshSub(positions[static_cast<std::size_t>(face.vertices[1])], p0), MeshSub(positions[static_cast<std::size_t>(face.vertices[2])], p0));
        if (qv_V3_LengthSquared(n) <= kDegenerateSquared) {
            ++degenerate;
            continue;
        }
        // Rotation gives each face one spelling without changing its winding: (7, 3, 5) and (5, 7,
        // 3) both become (3, 5, 7). The reverse side, (3, 7, 5), stays different, so a
        // back-to-back pair is not taken for a duplicate.
        int smallest = 0;
        for (int k = 1; k < 3; ++k) {
            if (face.vertices[k] < face.vertices[smallest]) smallest = k;
        }
        RotateCorners(face, smallest);
        kept.push_back(face);
    }

    // 3. Duplicates: equal index triples after sorting; the first is kept.
    std::stable_sort(kept.begin(), kept.end(), [](const QV::ModelAppFace& a, const QV::ModelAppFace& b) {
        return std::lexicographical_compare(a.vertices, a.vertices + 3, b.vertices, b.vertices + 3);
    });
    std::vector<QV::ModelAppFace> unique;
    unique.reserve(kept.size());
    int duplicates = 0;
    for (const QV::ModelAppFace& face : kept) {
        if (!unique.empty() && std::equal(face.vertices, face.vertices + 3, unique.back().vertices)) {
            ++duplicates;
            continue;
        }
        unique.push_back(face);
    }

    // 4. Vertices in order of first use.
    std::vector<int> newIndex(static_cast<std::size_t>(vertexCount), -1);
    std::vector<QV::ModelAppVertex> vertices;
    std::vector<QV::ModelSkinVertex> skinVertices;
    // Skin entries run parallel to the vertices, so they are renumbered by the same pass, and only
    // when the two tables have the same length.
    const bool skinned = app.skin && app.skin->vertices.size() == app.vertices.size();
    for (QV::ModelAppFace& face : unique) {
        for (int& v : face.vertices) {
            int& mapped = newIndex[static_cast<std::size_t>(v)];
            if (mapped < 0) {
                mapped = static_cast<int>(vertices.size());
                vertices.push_back(app.vertices[static_cast<std::size_t>(v)]);
                if (skinned) skinVertices.push_back(app.skin->vertices[static_cast<std::size_t>(v)]);
            }
            v = mapped;
        }
    }
    const int removed = vertexCount - static_cast<int>(vertices.size());

    // 5. Install only when something changed.
    if (degenerate == 0 && duplicates == 0 && removed == 0) return 0;
    app.vertices = std::move(vertices);
    app.faces = std::move(unique);
    if (skinned) app.skin->vertices = std::move(skinVertices);
    if (verticesRemoved) *verticesRemoved = removed;
    if (verticesMerged) *verticesMerged = merged;
    if (degenerateFaces) *degenerateFaces = degenerate;
    if (duplicateFaces) *duplicateFaces = duplicates;
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    return 0;
}

// Rebuilds the vertex list from the face corners, so vertices no face uses disappear. Kept
// vertices carry just a position, their other two fields being reset, and the model is not
// finalised here.
void qv_Model_WeldVertices(QV::Model* model) {
    if (!model || !model->appData) return;
    QV::ModelAppData& app = *model->appData;
    struct Corner {
        qvV3 position;
        // Points at the index inside the face, so the new number can be written back after
        // sorting. This holds because app.faces is not resized while the corners are alive.
        int* vertex;
    };
    std::vector<Corner> corners;
    for (QV::ModelAppFace& face : app.faces) {
        for (int& v : face.vertices) corners.push_back({Position(app, v), &v});
    }
    std::vector<qvV3> positions;
    for (const Corner& corner : corners) positions.push_back(corner.position);
    std::vector<int> order(corners.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    qv_Model_SortVertexIndices(positions.data(), order.data(), kWeldTolerance, static_cast<int>(order.size()));
    std::vector<QV::ModelAppVertex> kept;
    for (int index : order) {
        const Corner& corner = corners[static_cast<std::size_t>(index)];
        if (kept.empty() || !Within(kept.back().position, corner.position, kWeldTolerance)) kept.push_back({corner.position, nullptr, 0});
        *corner.vertex = static_cast<int>(kept.size()) - 1;
    }
    app.vertices = std::move(kept);
}

// Any two corners of a triangle form an edge, so finding both indices is enough, in either
// direction. The first match in face order is returned, as a pointer into the face vector that is
// good until that vector changes.
QV::ModelAppFace* qv_Model_FindFaceWithEdge(QV::Model* model, int a, int b) {
    if (!model || !model->appData) return nullptr;
    for (QV::ModelAppFace& face : model->appData->faces) {
        const int* v = face.vertices;
        const bool hasA = v[0] == a || v[1] == a || v[2] == a;
        const bool hasB = v[0] == b || v[1] == b || v[2] == b;
        if (hasA && hasB) return &face;
    }
    return nullptr;
}

// Moves vertices together without joining them: indices, faces and vertex count stay the same, and
// a weld is still needed to make each pair one vertex. A radius of zero or less does nothing.
void qv_Model_MergeNearVertices(QV::Model* model, float radius) {
    if (!model || !model->appData || radius <= 0.0f) return;
    QV::ModelAppData& app = *model->appData;
    const int count = app.VertexCount();
    std::vector<qvV3> positions(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) positions[static_cast<std::size_t>(i)] = Position(app, i);
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
    qv_Model_SortVertexIndices(positions.data(), order.data(), radius, count);
    std::vector<std::vector<std::size_t>> facesOf(static_cast<std::size_t>(count));
    for (std::size_t f = 0; f < app.faces.size(); ++f) {
        for (int v : app.faces[f].vertices) {
            auto& list = facesOf[static_cast<std::size_t>(v)];
            if (list.size() < static_cast<std::size_t>(kMaxGathered)) list.push_back(f);
        }
    }
    const float radiusSquared = radius * radius;
    for (std::size_t s = 0; s < order.size(); ++s) {
        const int i = order[s];
        // Copied from the live vertex, not the table used for sorting, so a vertex already moved
        // by an earlier pair is measured from its new place.
        const qvV3 pi = Position(app, i);
        int nearest = -1;
        float best = radiusSquared;
        for (std::size_t t = s + 1; t < order.size(); ++t) {
            const int j = order[t];
            const qvV3& pj = Position(app, j);
            if (!(pj.z < pi.z + radius)) break;
            const float d = qv_V3_LengthSquared(MeshSub(pj, pi));
            // Starting at the squared radius, a vertex exactly one radius away is accepted, and of
            // two equally near candidates the later one in the sorted order wins.
            if (d > best) continue;
            // Two vertices of the same face are not brought together, as that would collapse the
            // face's edge between them to zero length.
            bool shared = false;
            for (std::size_t f : facesOf[static_cast<std::size_t>(i)]) {
                const int* v = app.faces[f].vertices;
                shared = shared || v[0] == j || v[1] == j || v[2] == j;
            }
            if (shared) continue;
            nearest = j;
            best = d;
        }
        if (nearest < 0) continue;
        const qvV3 pj = Position(app, nearest);
        // Both ends move to the midpoint: with a radius of 0.5, vertices at x = 0 and x = 0.4 both
        // end at 0.2.
        const qvV3 mid{(pi.x + pj.x) * 0.5f, (pi.y + pj.y) * 0.5f, (pi.z + pj.z) * 0.5f};
        app.vertices[static_cast<std::size_t>(nearest)].position = mid;
        app.vertices[static_cast<std::size_t>(i)].position = mid;
    }
}

void qv_Model_RepairTJunctions(QV::Model* model) {
    if (!model || !model->appData) return;
    QV::ModelAppData& app = *model->appData;
    std::vector<std::vector<std::size_t>> facesOf(app.vertices.size());
    for (std::size_t f = 0; f < app.faces.size(); ++f) {
        for (int v : app.faces[f].vertices) facesOf[static_cast<std::size_t>(v)].push_back(f);
    }
    struct Repair {
        std::size_t marked;  // the face split by the T-vertex
        int tVertex;
        int corner;  // the marked face's corner whose attributes the T-vertex takes
    };
    std::vector<Repair> repairs;
    std::vector<bool> deleted(app.faces.size(), false);
    for (std::size_t p = 0; p < app.vertices.size() && repairs.size() < static_cast<std::size_t>(kMaxRepairs); ++p) {
        const auto& gathered = facesOf[p];
        // A vertex used by a single face is skipped, and so is one with 100 or more, which bounds
        // the face-by-face counting below.
        if (gathered.size() <= 1 || gathered.size() >= static_cast<std::size_t>(kMaxGathered)) continue;
        // The T-vertex later takes one set of corner attributes in all its faces, so the faces
        // around it must share a material.
        const QV::Material* material = app.faces[gathered[0]].material;
        bool sameMaterial = true;
        for (std::size_t f : gathered) sameMaterial = sameMaterial && app.faces[f].material == material;
        if (!sameMaterial) continue;
        // Open corners: vertices of the gathered faces that no other gathered face uses.
        std::vector<int> open;
        // Counts how many faces around p use each neighbour. With faces (P, A, C) and (P, C, B), C
        // is used twice and lies inside the fan, while A and B are used once and are its open
        // ends.
        for (std::size_t f : gathered) {
            for (int v : app.faces[f].vertices) {
                if (v == static_cast<int>(p)) continue;
                int users = 0;
                for (std::size_t g : gathered) {
                    const int* w = app.faces[g].vertices;
                    users += (w[0] == v || w[1] == v || w[2] == v) ? 1 : 0;
                }
                if (users == 1) open.push_back(v);
            }
        }
        // The coincidence limit is a squared distance, so 0.0002 means about 0.014 units. The
        // later index is erased first because erasing the earlier one would shift it.
        if (open.size() == 4) {
            // Two of them coincide: drop that pair.
            for (std::size_t a = 0; a < open.size() && open.size() == 4; ++a) {
                for (std::size_t b = a + 1; b < open.size(); ++b) {
                    if (qv_V3_LengthSquared(MeshSub(Position(app, open[a]), Position(app, open[b]))) < 0.0002f) {
                        open.erase(open.begin() + static_cast<std::ptrdiff_t>(b));
                        open.erase(open.begin() + static_cast<std::ptrdiff_t>(a));
                        break;
                    }
                }
            }
        }
        if (open.size() != 2) continue;
        const qvV3 pp = Position(app, static_cast<int>(p));
        const qvV3 toA = MeshSub(Position(app, open[0]), pp);
        const qvV3 toB = MeshSub(Position(app, open[1]), pp);
        const float lengths = std::sqrt(qv_V3_LengthSquared(toA) * qv_V3_LengthSquared(toB));
        if (lengths <= 0.0f) continue;
        // The cross product over the product of the lengths is the sine of the angle at p. Below
        // 0.001 the three points are in line, and a negative dot product puts p between the ends.
        // With ends at offsets (-1, 0, 0) and (2, 0, 0) the sine is 0 and the dot -2, which
        // passes; (1, 0, 0) and (2, 0, 0) fail on the dot.
        const float sine = std::sqrt(qv_V3_LengthSquared(qv_V3_CrossOf(toA, toB))) / lengths;
        if (!(sine < 0.001f) || !(qv_V3_Dot(toA, toB) < 0.0f)) continue;
        QV::ModelAppFace* split = qv_Model_FindFaceWithEdge(model, open[0], open[1]);
        if (!split) continue;
        const std::size_t marked = static_cast<std::size_t>(split - app.faces.data());
        // A face is claimed by one T-vertex at most; a later vertex that finds the same face is
        // passed over.
        if (deleted[marked]) continue;
        deleted[marked] = true;
        int corner = 0;
        for (int k = 0; k < 3; ++k) {
            if (split->vertices[k] == open[0]) corner = k;
        }
        repairs.push_back({marked, static_cast<int>(p), corner});
    }
    if (repairs.empty()) return;
    for (const Repair& repair : repairs) {
        const QV::ModelAppFace& source = app.faces[repair.marked];
        for (std::size_t f : facesOf[static_cast<std::size_t>(repair.tVertex)]) {
            QV::ModelAppFace& face = app.faces[f];
            for (int k = 0; k < 3; ++k) {
                if (face.vertices[k] != repair.tVertex) continue;
                face.colours[k] = source.colours[repair.corner];
                face.cornerNormals[k] = source.cornerNormals[repair.corner];
                for (int u = 0; u < 4; ++u) face.uv[k * 4 + u] = source.uv[repair.corner * 4 + u];
            }
        }
    }
    // Deletion waits until all repairs are applied, because facesOf and the recorded face numbers
    // refer to positions in the old list.
    std::vector<QV::ModelAppFace> faces;
    for (std::size_t f = 0; f < app.faces.size(); ++f) {
        if (!deleted[f]) faces.push_back(app.faces[f]);
    }
    app.faces = std::move(faces);
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
}

// Works from the source faces and then copies the result to the render triangles. The tolerance is
// a distance, used for the crease test alone. Returns false when there is no source geometry.
bool qv_Model_ComputeEdgeFlags(QV::Model* model, float tolerance) {
    if (!model || !model->appData) return false;
    QV::ModelAppData& app = *model->appData;
    std::map<std::pair<int, int>, std::vector<std::size_t>> byEdge;
    for (std::size_t f = 0; f < app.faces.size(); ++f) {
        QV::ModelAppFace& face = app.faces[f];
        // Clearing comes before the hidden test, so hidden faces lose old edge flags too. Bits
        // outside the mask survive, among them 0x100, the copy mark.
        face.flags &= static_cast<std::uint16_t>(~(0x20 | 0x40 | 0x80 | 0x200 | 0x400 | 0x800));
        if (FaceHidden(face)) continue;
        for (int e = 0; e < 3; ++e) {
            const int b = face.vertices[e];
            const int c = face.vertices[(e + 1) % 3];
            // The smaller index goes first, so neighbours that run along an edge in opposite
            // directions share a key: 7 to 3 and 3 to 7 are both {3, 7}. Hidden faces are not
            // entered, so an edge next to one is treated as a border.
            byEdge[{std::min(b, c), std::max(b, c)}].push_back(f);
        }
    }
    // Vertices in increasing order; at each, the faces whose corner 0 is it (edges 0-1 and 2-0), then
    // those whose corner 1 is it (edge 1-2). An edge already flagged shared is not flagged again.
    std::map<int, std::vector<std::size_t>> byCorner0;
    std::map<int, std::vector<std::size_t>> byCorner1;
    for (std::size_t f = 0; f < app.faces.size(); ++f) {
        if (FaceHidden(app.faces[f])) continue;
        byCorner0[app.faces[f].vertices[0]].push_back(f);
        byCorner1[app.faces[f].vertices[1]].push_back(f);
    }
    const float toleranceSquared = tolerance * tolerance;
    for (std::size_t v = 0; v < app.vertices.size(); ++v) {
        const int vertex = static_cast<int>(v);
        if (auto it = byCorner0.find(vertex); it != byCorner0.end()) {
            for (std::size_t f : it->second) {
                // The flags are read again for each edge because an earlier FlagEdge call may have
                // set this bit on the face as a neighbour. The visiting order thus decides which
                // of two faces keeps a convex edge unflagged.
                if (!(app.faces[f].flags & kQvFaceShared01)) FlagEdge(app, f, 0, toleranceSquared, byEdge);
                if (!(app.faces[f].flags & kQvFaceShared20)) FlagEdge(app, f, 2, toleranceSquared, byEdge);
            }
        }
        if (auto it = byCorner1.find(vertex); it != byCorner1.end()) {
            for (std::size_t f : it->second) {
                if (!(app.faces[f].flags & kQvFaceShared12)) FlagEdge(app, f, 1, toleranceSquared, byEdge);
            }
        }
    }
    if (model->geometry) {
        for (std::size_t t = 0; t < model->geometry->faces.size() && t < app.derivedA.size(); ++t) {
            const std::uint32_t source = app.derivedA[t];
            // Replaces the whole flags word, not just the edge bits, so an opaque mark set earlier
            // on a render triangle is lost. Call qv_Model_MarkOpaqueTriangles after this function.
            if (source < app.faces.size()) model->geometry->faces[t].flags = app.faces[source].flags;
        }
    }
    return true;
}

// Depends on the flags from qv_Model_ComputeEdgeFlags; a triangle with no shared bits gives all
// three sides, six points. Returns null when there is no model or nothing to draw, and otherwise a
// new lump the caller must attach or delete.
QV::Lump* qv_Model_CreateWireframeLump(QV::Lump* lump) {
    if (!lump || !lump->object) return nullptr;
    const QV::Model* model = lump->object->GetModel();
    if (!model) return nullptr;
    QV::PolyLine* line = nullptr;
    QV::Lump* wire = QV::Lump::CreatePolyLine("line", 0xFFFFFFFFu, &line);
    if (!wire || !line) return wire;
    line->flags |= kQvPolyLineList;
    const auto addEdges = [&](const qvV3* p, std::uint16_t flags) {
        for (int e = 0; e < 3; ++e) {
            // A shared bit means the edge is either flat or concave, or is left for the
            // neighbouring face to draw. Each edge that remains adds both its end points, so no
            // segment depends on the one before it.
            if (flags & kSharedBits[e]) continue;
            qv_PolyLine_AddPointV(line, p[e], 0xFFFFFFFFu);
            qv_PolyLine_AddPointV(line, p[(e + 1) % 3], 0xFFFFFFFFu);
        }
    };
    if (model->geometry && !model->geometry->faces.empty()) {
        const QV::ModelGeometry& geometry = *model->geometry;
        for (std::size_t t = 0; t < geometry.faces.size(); ++t) {
            if (qv_Material_IsHiddenFromEdges(TriangleMaterial(*model, t))) continue;
            const QV::ModelRenderFace& face = geometry.faces[t];
            const qvV3 p[3] = {geometry.positions[face.vertices[0]], geometry.positions[face.vertices[1]], geometry.positions[face.vertices[2]]};
            addEdges(p, face.flags);
        }
    } else if (model->appData) {
        // Without render geometry the source faces stand for the render triangles.
        const QV::ModelAppData& app = *model->appData;
        for (const QV::ModelAppFace& face : app.faces) {
            if (FaceHidden(face)) continue;
            const qvV3 p[3] = {Position(app, face.vertices[0]), Position(app, face.vertices[1]), Position(app, face.vertices[2])};
            addEdges(p, face.flags);
        }
    }
    if (line->count == 0) {
        delete wire;
        return nullptr;
    }
    return wire;
}

void qv_Lump_AddWireframes(QV::Lump* root) {
    // left out(dynamics): a lump bound to a pool entry that is empty or carries the entry marker -32 would
    // also get its wireframe: nothing describes which field of a pool entry holds that marker, so every
    // bound lump is passed over.
    for (QV::Lump* lump = root; lump; lump = lump->NextInSubtree(root)) {
        if (lump->physicsObject || lump->poolIndex != 0 || !lump->object || !lump->object->AsModel()) continue;
        // The step to the next lump happens after the attach, so the walk may come upon the new
        // child. It holds a line and not a model, and the model test above is what keeps it from
        // getting a wireframe itself.
        if (QV::Lump* wire = qv_Model_CreateWireframeLump(lump)) lump->AttachChild(wire);
    }
}

// Returns one id per vertex, numbered from 0 without gaps in sorted order. Vertices at x = 5, 1, 5
// get the ids 1, 0, 1. Without positions, all ids are 0.
std::vector<std::int32_t> qv_Mesh_WeldVertices(const qvMeshTriangles& mesh) {
    const int count = mesh.vertexCount;
    std::vector<std::int32_t> ids(static_cast<std::size_t>(std::max(count, 0)));
    if (count <= 0 || !mesh.vertices) return ids;
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
    qv_Model_SortVertexIndices(mesh.vertices, order.data(), kWeldTolerance, count);
    // Each group is compared with its first member, not with the previous one, so a chain of points each
    // near the next can still split.
    int representative = -1;
    std::int32_t id = -1;
    for (int index : order) {
        if (representative < 0 || !Within(mesh.vertices[index], mesh.vertices[representative], kWeldTolerance)) {
            representative = index;
            ++id;
        }
        ids[static_cast<std::size_t>(index)] = id;
    }
    return ids;
}

// Finds the triangles that share edge (a, b) with t, whose number for that edge is d. Each
// by_corner list is sorted on its corner, and each start must be at or before the first candidate
// with a there, because a scan stops at the first other value. Direction is ignored, so winding
// does not matter.
void qv_Mesh_PairTriangleEdge(int triangle_count, const qvMeshWeldedTriangle* t, std::int32_t a, std::int32_t b,
                              const qvMeshWeldedTriangle* const* by_corner0,
                              const qvMeshWeldedTriangle* const* by_corner1,
                              const qvMeshWeldedTriangle* const* by_corner2, int start0, int start1, int start2,
                              std::int32_t* adjacency, int d) {
    const auto link = [&](const qvMeshWeldedTriangle* n, int e) {
        // An entry holds the neighbour's index times 256 plus its edge number. If edge 1 of
        // triangle 2 meets edge 0 of triangle 5, adjacency[14] becomes 1280 and adjacency[30]
        // becomes 513. Triangle indices must stay below 8388608 to fit. With several matches, t
        // keeps the last one while each neighbour points back at t.
        adjacency[t->index * 6 + d * 2] = n->index * 256 + e;
        adjacency[n->index * 6 + e * 2] = t->index * 256 + d;
    };
    for (int i = start0; i < triangle_count && by_corner0[i]->corner[0] == a; ++i) {
        const qvMeshWeldedTriangle* n = by_corner0[i];
        if (n->corner[1] == b) {
            link(n, 0);
        } else if (n->corner[2] == b) {
            link(n, 2);
        }
    }
    for (int i = start1; i < triangle_count && by_corner1[i]->corner[1] == a; ++i) {
        const qvMeshWeldedTriangle* n = by_corner1[i];
        if (n->corner[0] == b) {
            link(n, 0);
        } else if (n->corner[2] == b) {
            link(n, 1);
        }
    }
    for (int i = start2; i < triangle_count && by_corner2[i]->corner[2] == a; ++i) {
        const qvMeshWeldedTriangle* n = by_corner2[i];
        if (n->corner[0] == b) {
            link(n, 2);
        } else if (n->corner[1] == b) {
            link(n, 1);
        }
    }
}

std::vector<std::int32_t> qv_Mesh_BuildTriangleAdjacency(const qvMeshTriangles& mesh) {
    const int n = std::max(mesh.triangleCount, 0);
    // Six entries per triangle, two for each edge. The links go in the first of each pair; the
    // second stays -1, as does the first on an edge without a neighbour.
    std::vector<std::int32_t> adjacency(static_cast<std::size_t>(n) * 6, -1);
    if (n == 0 || !mesh.triangles) return adjacency;
    const std::vector<std::int32_t> ids = qv_Mesh_WeldVertices(mesh);
    // A corner naming no vertex gets an id of its own above every welded one: it never starts a sweep and
    // matches no other corner. (Ids stay below 2^31 for any triangle count that fits the entries.)
    std::vector<qvMeshWeldedTriangle> welded(static_cast<std::size_t>(n));
    std::int32_t stray = std::max(mesh.vertexCount, 0);
    for (int t = 0; t < n; ++t) {
        qvMeshWeldedTriangle& w = welded[static_cast<std::size_t>(t)];
        for (int c = 0; c < 3; ++c) {
            // Triangles have a stride of four ints, of which the first three are corners; the
            // fourth is not read.
            const std::int32_t v = mesh.triangles[t * 4 + c];
            w.corner[c] = (v >= 0 && v < mesh.vertexCount) ? ids[static_cast<std::size_t>(v)] : stray++;
        }
        w.index = t;
    }
    std::vector<const qvMeshWeldedTriangle*> by[3];
    for (int c = 0; c < 3; ++c) {
        by[c].resize(static_cast<std::size_t>(n));
        for (int t = 0; t < n; ++t) by[c][static_cast<std::size_t>(t)] = &welded[static_cast<std::size_t>(t)];
        std::sort(by[c].begin(), by[c].end(),
                  [c](const qvMeshWeldedTriangle* x, const qvMeshWeldedTriangle* y) { return x->corner[c] < y->corner[c]; });
    }
    const qvMeshWeldedTriangle* const* by0 = by[0].data();
    const qvMeshWeldedTriangle* const* by1 = by[1].data();
    const qvMeshWeldedTriangle* const* by2 = by[2].data();
    std::int32_t* out = adjacency.data();
    int p0 = 0;
    int p1 = 0;
    int p2 = 0;
    // At the start of each id, the three cursors stand at the first triangle with that id in their
    // corner. p2 moves on last, because both sweeps search the corner 2 list from the start of its
    // run.
    for (std::int32_t k = 0; k < mesh.vertexCount; ++k) {
        for (; p0 < n && by0[p0]->corner[0] == k; ++p0) {
            const qvMeshWeldedTriangle* t = by0[p0];
            // A slot already filled by an earlier triangle's link is skipped. The search begins at
            // p0 + 1 because triangles earlier in this run have already looked for their partners,
            // t included.
            if (out[t->index * 6 + 0] < 0) qv_Mesh_PairTriangleEdge(n, t, k, t->corner[1], by0, by1, by2, p0 + 1, p1, p2, out, 0);
            if (out[t->index * 6 + 4] < 0) qv_Mesh_PairTriangleEdge(n, t, k, t->corner[2], by0, by1, by2, p0 + 1, p1, p2, out, 2);
        }
        for (; p1 < n && by1[p1]->corner[1] == k; ++p1) {
            const qvMeshWeldedTriangle* t = by1[p1];
            if (out[t->index * 6 + 2] < 0) qv_Mesh_PairTriangleEdge(n, t, k, t->corner[2], by0, by1, by2, p0, p1 + 1, p2, out, 1);
        }
        while (p2 < n && by2[p2]->corner[2] == k) ++p2;
    }
    return adjacency;
}

// Gives three entries per face, one for each edge, in the index * 256 + edge form; an edge without
// a neighbour reads 0xFFFFFFFF. The table is empty when the model has no faces or no vertices.
std::vector<std::uint32_t> qv_Model_BuildTriangleAdjacency(const QV::Model* model) {
    std::vector<std::uint32_t> table;
    // The faces the mesh queries see: render triangles, or the source faces of a model without them.
    const int faceCount = qv_Model_GetFaceCount(model);
    const int count = qv_Model_GetVertexCount(model);
    if (faceCount <= 0 || count <= 0) return table;
    std::vector<qvV3> positions(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        qvModelVertex vertex;
        qv_Model_GetVertex(model, i, &vertex);
        positions[static_cast<std::size_t>(i)] = vertex.position;
    }
    std::vector<std::int32_t> faces(static_cast<std::size_t>(faceCount) * 4, 0);
    for (int f = 0; f < faceCount; ++f) {
        std::uint32_t corners[3];
        qv_Model_GetFaceIndices(model, f, corners);
        // An index past 2^31 is as foreign as one past the vertices.
        for (int c = 0; c < 3; ++c) {
            faces[static_cast<std::size_t>(f) * 4 + static_cast<std::size_t>(c)] =
                corners[c] < static_cast<std::uint32_t>(count) ? static_cast<std::int32_t>(corners[c]) : -1;
        }
    }
    qvMeshTriangles mesh;
    mesh.vertexCount = count;
    mesh.vertices = positions.data();
    mesh.triangleCount = faceCount;
    mesh.triangles = faces.data();
    const std::vector<std::int32_t> adjacency = qv_Mesh_BuildTriangleAdjacency(mesh);
    table.resize(static_cast<std::size_t>(faceCount) * 3);
    // Keeps the first entry of each pair: element 7, edge 1 of face 2, comes from adjacency[14].
    for (std::size_t e = 0; e < table.size(); ++e) table[e] = static_cast<std::uint32_t>(adjacency[e * 2]);
    return table;
}

void qv_Model_MarkOpaqueTriangles(QV::Model* model) {
    if (!model || !model->geometry) return;
    QV::ModelGeometry& geometry = *model->geometry;
    for (std::size_t t = 0; t < geometry.faces.size(); ++t) {
        const QV::Material* material = TriangleMaterial(*model, t);
        // Triangles without a material, or whose material has type index -1, keep whatever opaque
        // bit they had.
        if (!material || material->mTypeIndex == -1) continue;
        QV::ModelRenderFace& face = geometry.faces[t];
        std::uint32_t alpha = 0;
        // Alpha is the top byte of each corner colour, and a model without colours counts as fully
        // opaque. The limit 384 is an average of 128: alphas 255, 255, 0 add up to 510 and pass,
        // while 255, 128, 0 add up to 383 and do not.
        for (std::uint32_t v : face.vertices) alpha += geometry.colours.empty() ? 255u : (geometry.colours[v] >> 24);
        if (alpha >= 384) {
            face.flags |= kQvRenderFaceOpaque;
        } else {
            face.flags &= static_cast<std::uint16_t>(~kQvRenderFaceOpaque);
        }
    }
}

void qv_Model_RemoveVerticalTriangles(QV::Model* model) {
    if (!model || !model->geometry) return;
    QV::ModelGeometry& geometry = *model->geometry;
    std::vector<QV::ModelRenderFace> kept;
    for (const QV::ModelRenderFace& face : geometry.faces) {
        const qvV3& p0 = geometry.positions[face.vertices[0]];
        const qvV3 n = qv_V3_CrossOf(MeshSub(geometry.positions[face.vertices[1]], p0), MeshSub(geometry.positions[face.vertices[2]], p0));
        const float lengthSquared = qv_V3_LengthSquared(n);
        // This is the y part of the unit normal, near zero for a wall and 1 or -1 for a floor or
        // ceiling. A triangle with almost no area is given 0, which avoids dividing by zero and
        // removes it along with the walls.
        const float y = lengthSquared <= kDegenerateSquared ? 0.0f : n.y / std::sqrt(lengthSquared);
        if (std::fabs(y) >= kPlaneEpsilon) kept.push_back(face);
    }
    geometry.faces = std::move(kept);
}
