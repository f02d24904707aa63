// Model editing and analysis.
#include "engine/content/model/qv_ModelEdit.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

using QV::Model;
using QV::ModelAppData;
using QV::ModelAppFace;
using QV::ModelAppVertex;

namespace {

// Edits a model's source geometry, or its render positions when it has no source, and measures
// defects in it. Transforms pass through one shared routine that picks the path, and only
// transforms and texture wrapping rebuild the render geometry; clean-up, growth and smoothing
// change the source arrays and stop there. Face comparison, duplicate counting and neighbour
// search rest on the same per-axis position tolerance. Functions that follow face corners into the
// vertex array first check that every index is in range, since the helpers below them index
// without a check. Removing faces can leave vertices unused, so unused vertices are best dropped
// last.
constexpr float kEditBigBound = 3.4028235e38f;
constexpr float kEditDegreesToRadians = 0.017453292f;
constexpr std::uint8_t kGroupWorking = 255;  // a face taken into the group being grown
// Finished groups are single bits, 1 << 0 to 1 << 15. The working value 255 has eight bits set, so
// it can never be mistaken for one of them.
constexpr int kGroupBits = 16;
constexpr float kWrapSpan = 15.0f;           // the widest span kept before values are lowered
constexpr float kWrapLimit = 8.0f;           // values are kept within -8 .. 8 where the span allows
constexpr float kWrapMagnitude = 1.0e6f;     // beyond it a whole step is lost to rounding

// Both callers reach this only with source geometry present, after all their changes to it are
// done, so one rebuild covers the whole edit.
void EditRefinalise(Model* model) {
    const QV::ModelContext fresh;
    qv_Model_Finalise(model, kModelPrimitiveFinalise, &fresh);
}

// Returns 0 for a difference of exactly the tolerance, which agrees with the <= in
// qv_Vec3_EqualTolerant. The tie is not transitive: 0 ties with 0.00008 and 0.00008 with 0.00016,
// yet 0 and 0.00016 differ.
int EditCompareAxis(float a, float b) {
    const float d = a - b;
    if (d > kQvModelPositionTolerance) return 1;
    if (d < -kQvModelPositionTolerance) return -1;
    return 0;
}

// The guard for the code that indexes vertices by face corner. An app with no faces passes, even
// when it has no vertices.
bool EditIndicesInRange(const ModelAppData& app) {
    for (const ModelAppFace& face : app.faces) {
        for (int v : face.vertices) {
            if (v < 0 || v >= app.VertexCount()) return false;
        }
    }
    return true;
}

// The render positions carried through a transform: the path of a model without source geometry.
void TransformRenderGeometry(Model* model, const qvM34& matrix, bool updateBounds) {
    QV::ModelGeometry& geometry = *model->geometry;
    geometry.flags |= QV::kModelGeometry_Busy;
    // The box starts inside out, so the first position replaces both corners. With no positions it
    // would stay inverted, which is why the bounds are set only for a non-empty stream.
    qvBox box{{kEditBigBound, kEditBigBound, kEditBigBound}, {-kEditBigBound, -kEditBigBound, -kEditBigBound}};
    // Only the position stream moves; normals stay as they are.
    for (qvV3& p : geometry.positions) {
        qv_V3_MulM34(&p, matrix);
        box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
        box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
    }
    if (updateBounds && !geometry.positions.empty()) {
        // Half the diagonal reaches from the box centre to its corners, so that sphere holds every
        // position: a box of 2 x 4 x 4 has diagonal 6 and radius 3.
        const qvV3 diagonal{box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
        // The parts' centres move with the mesh's centre there.
        qv_Model_SetBounds(model, box, 0.5f * qv_V3_Length(diagonal));
        model->boundRadius = 0.5f * qv_V3_Length(diagonal);
    }
    qv_Model_Commit(model, 1);
}

// Source geometry wins when a model has both kinds, because the render data is then rebuilt from
// the moved source; updateBounds matters only on the render path. A model with neither is left
// alone and still returns 0.
int TransformWith(Model* model, const qvM34& matrix, bool updateBounds) {
    if (!model) return qv_Error_Set(72);
    if (model->appData) {
        for (ModelAppVertex& vertex : model->appData->vertices) qv_V3_MulM34(&vertex.position, matrix);
        EditRefinalise(model);
    } else if (model->geometry) {
        TransformRenderGeometry(model, matrix, updateBounds);
    }
    return 0;
}

// Whether the faces (a0, a1, a2) and b match from b's corner `shift` on.
bool FacesMatchFrom(const ModelAppVertex* v, const ModelAppFace& a, const ModelAppFace& b, int shift) {
    for (int k = 0; k < 3; ++k) {
        if (!qv_Vec3_EqualTolerant(v[a.vertices[k]].position, v[b.vertices[(k + shift) % 3]].position)) return false;
    }
    return true;
}

// Gives the code back without passing it to qv_Error_Set, unlike the null check in the transforms.
int EditCheckModel(const Model* model) {
    if (!model) return 72;
    if (!model->appData) return 76;
    return 0;
}

int EditCountUnused(const ModelAppData& app) {
    // One flag per vertex, so a vertex shared by many faces is still counted once and the cost
    // stays linear in corners plus vertices.
    std::vector<char> used(app.vertices.size(), 0);
    for (const ModelAppFace& face : app.faces) {
        for (int v : face.vertices) {
            if (v >= 0 && v < app.VertexCount()) used[static_cast<std::size_t>(v)] = 1;
        }
    }
    return static_cast<int>(std::count(used.begin(), used.end(), 0));
}

int CountDuplicatePositions(const ModelAppData& app) {
    std::vector<qvV3> positions;
    positions.reserve(app.vertices.size());
    for (const ModelAppVertex& vertex : app.vertices) positions.push_back(vertex.position);
    std::sort(positions.begin(), positions.end(), [](const qvV3& a, const qvV3& b) { return qv_Vec3_CompareTolerant(a, b) < 0; });
    int duplicates = 0;
    // Each position is compared with the first of its run, not with its predecessor, so small
    // steps cannot chain a long row of points into one duplicate. In the order 0, 0.00008, 0.00016
    // on x, the second counts as a duplicate and the third starts a new run.
    std::size_t runFirst = 0;
    for (std::size_t i = 1; i < positions.size(); ++i) {
        if (qv_Vec3_EqualTolerant(positions[i], positions[runFirst])) {
            ++duplicates;
        } else {
            runFirst = i;
        }
    }
    return duplicates;
}

int EditCountDegenerate(const ModelAppData& app) {
    int count = 0;
    for (const ModelAppFace& face : app.faces) {
        if (qv_Model_FaceCrossLength(face, app.vertices.data()) < kQvModelDegenerateCross) ++count;
    }
    return count;
}

// Counts pairs, not surplus faces: three copies of one face give 3 pairs, while
// qv_Model_RemoveDuplicateFaces would drop 2. Every pair of faces is tested, so the time grows
// with the square of the face count.
int CountDuplicateFacePairs(const ModelAppData& app) {
    int pairs = 0;
    for (std::size_t i = 0; i < app.faces.size(); ++i) {
        for (std::size_t j = i + 1; j < app.faces.size(); ++j) {
            if (qv_Model_FacesEqual(app.vertices.data(), app.faces[i], app.faces[j])) ++pairs;
        }
    }
    return pairs;
}

// The faces that share a corner position, found through a grid of cells twice the tolerance wide (equal
// positions lie in the same or a neighbouring cell).
class CornerNeighbours {
public:
    // Needs corner indices already checked against the vertex count. It keeps a reference to app,
    // so app must outlive it and its corners and positions must not change meanwhile; the
    // smoothing values may, as they are not read here.
    explicit CornerNeighbours(const ModelAppData& app) : m_app(app), m_facesOfVertex(app.vertices.size()) {
        for (std::size_t f = 0; f < app.faces.size(); ++f) {
            for (int v : app.faces[f].vertices) {
                std::vector<int>& list = m_facesOfVertex[static_cast<std::size_t>(v)];
                // Faces are visited in ascending order, so looking at the last entry is enough to
                // list a face once when two of its corners use the same vertex.
                if (list.empty() || list.back() != static_cast<int>(f)) list.push_back(static_cast<int>(f));
            }
        }
        for (std::size_t v = 0; v < app.vertices.size(); ++v) m_cells[CellKey(Cell(app.vertices[v].position))].push_back(static_cast<int>(v));
    }

    // Every other face sharing a corner position with face a, ascending.
    void Collect(int a, std::vector<int>* out) const {
        out->clear();
        for (int corner : m_app.faces[static_cast<std::size_t>(a)].vertices) {
            const qvV3& p = m_app.vertices[static_cast<std::size_t>(corner)].position;
            const Key c = Cell(p);
            // Two positions within the tolerance can fall on either side of a cell border, so the
            // cell itself and its 26 neighbours are searched.
            for (std::int64_t dx = -1; dx <= 1; ++dx) {
                for (std::int64_t dy = -1; dy <= 1; ++dy) {
                    for (std::int64_t dz = -1; dz <= 1; ++dz) {
                        const auto found = m_cells.find(CellKey({c.x + dx, c.y + dy, c.z + dz}));
                        if (found == m_cells.end()) continue;
                        for (int w : found->second) {
                            // Cells only narrow the search: a cell spans twice the tolerance, so
                            // its points need not be equal to p.
                            if (!qv_Vec3_EqualTolerant(p, m_app.vertices[static_cast<std::size_t>(w)].position)) continue;
                            for (int f : m_facesOfVertex[static_cast<std::size_t>(w)]) {
                                if (f != a) out->push_back(f);
                            }
                        }
                    }
                }
            }
        }
        // A face that shares two corners is found once for each, and cells with colliding keys can
        // yield the same list twice. Sorting before unique removes these repeats and fixes the
        // order in which groups grow.
        std::sort(out->begin(), out->end());
        out->erase(std::unique(out->begin(), out->end()), out->end());
    }

private:
    struct Key {
        std::int64_t x, y, z;
    };
    static std::int64_t Axis(float value) {
        // Far-off or non-finite coordinates share the outermost cells rather than overflow the key.
        constexpr double kLimit = 1e15;
        // With cells 0.0002 wide, 0.00019 lies in cell 0 and 0.00021 in cell 1, so equal values
        // are at most one cell apart. floor rather than truncation keeps this true around zero,
        // where -0.00001 belongs to cell -1.
        const double cell = std::floor(static_cast<double>(value) / (2.0 * kQvModelPositionTolerance));
        // Written as a negated comparison so that NaN, which fails every comparison, is caught
        // here and never reaches the integer cast.
        if (!(cell > -kLimit)) return static_cast<std::int64_t>(-kLimit);
        if (!(cell < kLimit)) return static_cast<std::int64_t>(kLimit);
        return static_cast<std::int64_t>(cell);
    }
    static Key Cell(const qvV3& p) { return {Axis(p.x), Axis(p.y), Axis(p.z)}; }
    // Works in unsigned arithmetic, where overflow wraps by definition; negative cell numbers
    // convert without trouble.
    static std::uint64_t CellKey(const Key& k) {
        std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return h;
    }

    const ModelAppData& m_app;
    std::vector<std::vector<int>> m_facesOfVertex;
    // Cells are keyed by a hash of their coordinates; a collision only adds candidates that the position
    // test then refuses.
    std::unordered_map<std::uint64_t, std::vector<int>> m_cells;
};

}  // namespace

// ---- Transforms ------------------------------------------------------------------------------------------

int qv_Model_Transform(Model* model, const qvM34& matrix) { return TransformWith(model, matrix, true); }

int qv_Model_Rotate(Model* model, const float rotation[3][3]) {
    // The zeroed fourth row means no translation, so the turn is about the model's origin and not
    // about its bounding centre.
    qvM34 matrix{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) matrix.m[r][c] = rotation[r][c];
    }
    return TransformWith(model, matrix, false);
}

int qv_Model_Recentre(Model* model, qvV3* oldCentre) {
    if (!model) return qv_Error_Set(72);
    // Copied by value because the transform below may change the model's bounds. With a centre of
    // (3, 0, -2) the translation row becomes (-3, 0, 2), and a point at (4, 1, -2) lands at (1, 1,
    // 0).
    const qvV3 centre = model->boundCentre;
    if (oldCentre) *oldCentre = centre;
    qvM34 matrix{};
    matrix.m[0][0] = matrix.m[1][1] = matrix.m[2][2] = 1.0f;
    matrix.m[3][0] = -centre.x;
    matrix.m[3][1] = -centre.y;
    matrix.m[3][2] = -centre.z;
    return qv_Model_Transform(model, matrix);
}

int qv_Model_GetCentroid(Model* model, qvV3* centroid) {
    if (!model) return qv_Error_Set(72);
    if (!centroid) return 30;
    if (!model->geometry) return 77;
    QV::ModelGeometry& geometry = *model->geometry;
    // A geometry with no position stream has no vertices to average: the sum would be divided by zero.
    if (geometry.positions.empty()) return 30;
    // The average is over stored render positions, not over surface area, so a position stored
    // three times weighs three times as much.
    qvV3 sum{};
    for (const qvV3& p : geometry.positions) qv_V3_AddTo(&sum, sum, p);
    qv_V3_ScaleTo(centroid, sum, 1.0f / static_cast<float>(geometry.positions.size()));
    geometry.flags &= ~QV::kModelGeometry_Busy;
    return 0;
}

int qv_Lump_TransformModel(const qvM34* matrix, QV::Lump* lump) {
    if (!matrix || !lump) return 30;
    QV::LumpObject* object = lump->GetObject();
    // The missing object and the missing model both end as 30 here, so the transform's own
    // null-model code is not seen through this call.
    Model* model = object ? object->GetModel() : nullptr;
    if (!model) return 30;
    return qv_Model_Transform(model, *matrix);
}

// ---- Clean-up and growth ----------------------------------------------------------------------------------

void qv_Model_RemoveUnusedVertices(Model* model) {
    if (!model || !model->appData || !EditIndicesInRange(*model->appData)) return;
    ModelAppData& app = *model->appData;
    // Serves as a mark first and a map later: -1 is unused and 0 is used, then each used entry
    // receives its new index. With five vertices of which 0, 2 and 4 are used, it ends as 0, -1,
    // 1, -1, 2.
    std::vector<int> newIndex(app.vertices.size(), -1);
    for (const ModelAppFace& face : app.faces) {
        for (int v : face.vertices) newIndex[static_cast<std::size_t>(v)] = 0;
    }
    std::vector<ModelAppVertex> kept;
    kept.reserve(app.vertices.size());
    for (std::size_t v = 0; v < app.vertices.size(); ++v) {
        if (newIndex[v] < 0) continue;
        newIndex[v] = static_cast<int>(kept.size());
        kept.push_back(app.vertices[v]);
    }
    // Nothing was dropped, so the map is the identity and the corners already hold the right
    // indices.
    if (kept.size() == app.vertices.size()) return;
    app.vertices = std::move(kept);
    // Every corner was marked above, so no -1 can be written into a face.
    for (ModelAppFace& face : app.faces) {
        for (int& v : face.vertices) v = newIndex[static_cast<std::size_t>(v)];
    }
}

void qv_Model_RemoveDegenerateFaces(Model* model) {
    if (!model || !model->appData || !EditIndicesInRange(*model->appData)) return;
    ModelAppData& app = *model->appData;
    // Vertices are not touched, so those used only by dropped faces stay until
    // qv_Model_RemoveUnusedVertices runs.
    std::vector<ModelAppFace> kept;
    for (const ModelAppFace& face : app.faces) {
        if (qv_Model_FaceCrossLength(face, app.vertices.data()) > kQvModelDegenerateCross) kept.push_back(face);
    }
    // A model of nothing but degenerate faces keeps them: an empty model would be worse.
    if (!kept.empty() && kept.size() != app.faces.size()) app.faces = std::move(kept);
}

int qv_Model_RemoveDuplicateFaces(Model* model) {
    if (const int code = EditCheckModel(model)) return code;
    ModelAppData& app = *model->appData;
    if (!EditIndicesInRange(app)) return 30;
    std::vector<char> marked(app.faces.size(), 0);
    bool any = false;
    for (std::size_t i = 0; i < app.faces.size(); ++i) {
        // A face already marked as a copy is not used as a reference; the earliest face of a set
        // is the one that survives. Only corner positions are compared, so a copy goes even if its
        // texture coordinates or smoothing group differ.
        if (marked[i]) continue;
        for (std::size_t j = i + 1; j < app.faces.size(); ++j) {
            if (!marked[j] && qv_Model_FacesEqual(app.vertices.data(), app.faces[i], app.faces[j])) marked[j] = any = true;
        }
    }
    if (!any) return 0;
    std::vector<ModelAppFace> kept;
    for (std::size_t i = 0; i < app.faces.size(); ++i) {
        if (!marked[i]) kept.push_back(app.faces[i]);
    }
    app.faces = std::move(kept);
    return 0;
}

namespace {

// Returns the old size, which is the index of the first new entry. Growing an empty array
// therefore also returns 0, the same value as a failure, and the last error is what separates the
// two. Growth may move the array, so pointers and references to its entries must be fetched again.
template <class Entry>
int EditGrow(std::vector<Entry>& entries, int n) {
    const std::size_t old = entries.size();
    // The counts are 32-bit: a growth past them is as impossible as one the heap refuses.
    if (n < 1 || old + static_cast<std::size_t>(n) > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        if (n >= 1) qv_Error_Set(14);
        return 0;
    }
    try {
        entries.resize(old + static_cast<std::size_t>(n), Entry{});
    } catch (const std::bad_alloc&) {
        qv_Error_Set(14);
        return 0;
    } catch (const std::length_error&) {
        qv_Error_Set(14);
        return 0;
    }
    return static_cast<int>(old);
}

}  // namespace

int qv_Model_AddFaces(Model* model, int n) {
    if (!model || !model->appData) return 0;
    return EditGrow(model->appData->faces, n);
}

int qv_Model_AddVertices(Model* model, int n) {
    if (!model || !model->appData) return 0;
    return EditGrow(model->appData->vertices, n);
}

bool qv_Model_AllocSkinData(Model* model, int boneCount) {
    if (!model || !model->appData || boneCount < 0) return false;
    ModelAppData& app = *model->appData;
    // The new record is filled completely before the old one is released, so running out of memory
    // here leaves the previous skin and the flag as they were. The source geometry owns the record
    // through a plain pointer.
    auto* skin = new (std::nothrow) QV::ModelSkinData();
    if (!skin) return qv_Error_Set(14), false;
    try {
        skin->bones.resize(static_cast<std::size_t>(boneCount), QV::ModelSkinBone{});
        // Sized from the present vertex count, so vertices added afterwards have no entry until
        // the skin is allocated again.
        skin->vertices.resize(app.vertices.size(), QV::ModelSkinVertex{});
    } catch (const std::bad_alloc&) {
        delete skin;
        qv_Error_Set(14);
        return false;
    }
    delete app.skin;
    app.skin = skin;
    app.flags |= QV::kModelApp_Skinned;
    return true;
}

void qv_Model_FreeDerivedArrays(Model* model) {
    if (!model || !model->appData) return;
    ModelAppData& app = *model->appData;
    // Swapping with an empty temporary hands the storage over to be freed at once; clear() would
    // keep the capacity.
    std::vector<std::uint32_t>().swap(app.derivedA);
    std::vector<std::uint32_t>().swap(app.derivedC);
    // The vertex groups pointed into the arrays just freed.
    for (ModelAppVertex& vertex : app.vertices) {
        vertex.renderGroup = nullptr;
        vertex.renderCount = 0;
    }
}

// ---- Smoothing and texture coordinates ---------------------------------------------------------------------

int qv_Model_ComputeSmoothingGroups(Model* model, float angle) {
    if (!model || !model->appData) return 30;
    ModelAppData& app = *model->appData;
    if (!EditIndicesInRange(app)) return 30;
    // The cosine falls as the angle grows, so a larger dot product means a smaller angle. For 30
    // degrees the threshold is about 0.866, and normals 20 degrees apart give about 0.94 and join.
    // This holds for unit-length normals.
    const float threshold = std::cos(angle * kEditDegreesToRadians);
    // Zero means not yet grouped, so earlier groups must be cleared or their faces would never be
    // taken.
    for (ModelAppFace& face : app.faces) face.smoothing = 0;
    const CornerNeighbours neighbours(app);

    // The group is grown depth first as a recursion would, one frame per face being grown: the frame keeps
    // its neighbour list and how far it got. A deep group needs heap, not thread stack.
    struct Frame {
        int face;
        std::vector<int> candidates;
        std::size_t next;
    };
    std::vector<Frame> stack;
    std::vector<int> members;
    for (std::size_t j = 0; j < app.faces.size(); ++j) {
        if (app.faces[j].smoothing != 0) continue;
        members.assign(1, static_cast<int>(j));
        // Marked before its neighbours are visited, so the face is not taken a second time when
        // one of them lists it.
        app.faces[j].smoothing = kGroupWorking;
        // Collects the bits of finished groups that touch this one; they are the bits it must
        // avoid.
        std::uint32_t mask = 0;
        stack.clear();
        stack.push_back({static_cast<int>(j), {}, 0});
        neighbours.Collect(static_cast<int>(j), &stack.back().candidates);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            // All neighbours of this face are done; growth resumes at the face that led here, from
            // the position its frame kept.
            if (frame.next >= frame.candidates.size()) {
                stack.pop_back();
                continue;
            }
            const int i = frame.candidates[frame.next++];
            ModelAppFace& other = app.faces[static_cast<std::size_t>(i)];
            const ModelAppFace& from = app.faces[static_cast<std::size_t>(frame.face)];
            // The angle is tested between neighbours only, not against the first face. With a
            // limit of 30 degrees, faces A, B and C in a row with 20 degrees between each pair
            // form one group, though A and C are 40 degrees apart.
            if (other.smoothing == 0 && threshold < qv_V3_Dot(from.normal, other.normal)) {
                other.smoothing = kGroupWorking;
                members.push_back(i);
                Frame grown{i, {}, 0};
                neighbours.Collect(i, &grown.candidates);
                stack.push_back(std::move(grown));  // frame is not used past this point
            } else if (other.smoothing != 0 && other.smoothing != kGroupWorking) {
                mask |= other.smoothing;
            }
        }
        std::uint32_t group = 1;
        // Takes the lowest free bit: a mask of 3 gives group 4, and a mask of 5 gives group 2.
        for (int k = 0; k < kGroupBits; ++k) {
            if (!(mask & (1u << k))) {
                group = 1u << k;
                break;
            }
        }
        for (int member : members) app.faces[static_cast<std::size_t>(member)].smoothing = group;
    }
    return 0;
}

bool qv_Model_WrapRange3(float* x0, float* x1, float* x2) {
    float* values[3] = {x0, x1, x2};
    // Shifting by whole steps never reaches the range from an infinite value, nor from one so large that
    // adding a step no longer changes it: such coordinates are left as they are.
    for (const float* value : values) {
        // The negated test refuses NaN as well. All three values are checked before any is
        // written, so a refusal leaves the whole triple unchanged.
        if (!(std::fabs(*value) <= kWrapMagnitude)) return false;
    }
    float hi = std::max({*x0, *x1, *x2});
    float lo = std::min({*x0, *x1, *x2});
    bool changed = false;
    if (hi - lo > kWrapSpan) {
        for (float* value : values) {
            // Each far value drops by its own whole number, just enough to come within 15 of the
            // lowest: with lo at 0, 20.5 drops by floor(6.49999988) = 6 to 14.5.
            if (*value > lo + kWrapSpan) *value -= std::floor(*value - lo - kWrapSpan + 0.99999988f);
        }
        hi -= std::floor(hi - lo - kWrapSpan + 0.99999988f);
        changed = true;
    }
    float step = 12.0f;
    float shift = 0.0f;
    // From here only lo, hi and shift move; the values themselves receive the summed shift once,
    // at the end.
    while (lo < -kWrapLimit) {
        lo += step;
        hi += step;
        shift += step;
        changed = true;
    }
    // Goes down with the current step and back up with a smaller one, 12, 6, 3, 2, then 1, until
    // both ends fit. A span of 15 always fits at step 1, because hi then stops at 7 or above and
    // lo at -8 or above. Starting at lo 0 and hi 14, the shift runs -12, -6, -12, -9, -6, -9, -7,
    // leaving -7 .. 7.
    for (;;) {
        while (hi >= kWrapLimit) {
            lo -= step;
            hi -= step;
            shift -= step;
            changed = true;
        }
        step = std::floor(step * 0.5f + 0.9f);
        if (lo >= -kWrapLimit) break;
        while (lo < -kWrapLimit) {
            lo += step;
            hi += step;
            shift += step;
            changed = true;
        }
    }
    for (float* value : values) *value += shift;
    return changed;
}

int qv_Model_WrapTextureCoordinates(Model* model) {
    if (!model || !model->appData) return 0;
    bool changed = false;
    for (ModelAppFace& face : model->appData->faces) {
        // The array holds four floats per corner, so 0, 4 and 8 are one axis across the three
        // corners. A shift common to the corners keeps the mapping across the face. The |= does
        // not short-circuit, so the second axis is wrapped even when the first has changed.
        changed |= qv_Model_WrapRange3(&face.uv[0], &face.uv[4], &face.uv[8]);
        changed |= qv_Model_WrapRange3(&face.uv[1], &face.uv[5], &face.uv[9]);
    }
    // One rebuild after all faces, and none when every coordinate was already in range.
    if (changed) EditRefinalise(model);
    return 0;
}

// ---- Analysis --------------------------------------------------------------------------------------------

int qv_Model_Analyse(Model* model, int* unusedVertices, int* duplicateVertices, int* degenerateFaces, int* duplicateFacePairs) {
    if (const int code = EditCheckModel(model)) return code;
    const ModelAppData& app = *model->appData;
    // The counts for degenerate and duplicate faces read vertices straight through the corners, so
    // bad indices must stop here. On any error the outputs are not written.
    if (!EditIndicesInRange(app)) return 30;
    if (unusedVertices) *unusedVertices = EditCountUnused(app);
    if (duplicateVertices) *duplicateVertices = CountDuplicatePositions(app);
    if (degenerateFaces) *degenerateFaces = EditCountDegenerate(app);
    if (duplicateFacePairs) *duplicateFacePairs = CountDuplicateFacePairs(app);
    return 0;
}

// These four pass their pointer in the matching slot, so only that count is computed; a null
// pointer computes nothing and still returns 0.
int qv_Model_CountUnusedVertices(Model* model, int* count) { return qv_Model_Analyse(model, count, nullptr, nullptr, nullptr); }
int qv_Model_CountDuplicateVertices(Model* model, int* count) { return qv_Model_Analyse(model, nullptr, count, nullptr, nullptr); }
int qv_Model_CountDegenerateFaces(Model* model, int* count) { return qv_Model_Analyse(model, nullptr, nullptr, count, nullptr); }
int qv_Model_CountDuplicateFaces(Model* model, int* count) { return qv_Model_Analyse(model, nullptr, nullptr, nullptr, count); }

bool qv_Model_FacesEqual(const ModelAppVertex* vertices, const ModelAppFace& a, const ModelAppFace& b) {
    if (&a == &b) return true;
    // Tries the three rotations. For corners (0, 1, 2) against (2, 0, 1) a shift of 1 matches,
    // while the reversed (0, 2, 1) matches at no shift. Vertices with different indices but equal
    // positions count as the same corner.
    return FacesMatchFrom(vertices, a, b, 0) || FacesMatchFrom(vertices, a, b, 1) || FacesMatchFrom(vertices, a, b, 2);
}

bool qv_Vec3_EqualTolerant(const qvV3& a, const qvV3& b) {
    // A box test, not a distance: points that differ by almost the tolerance on all three axes are
    // still equal.
    return std::fabs(a.x - b.x) <= kQvModelPositionTolerance && std::fabs(a.y - b.y) <= kQvModelPositionTolerance &&
           std::fabs(a.z - b.z) <= kQvModelPositionTolerance;
}

int qv_Vec3_CompareTolerant(const qvV3& a, const qvV3& b) {
    // A later axis is consulted only when the earlier ones tie within the tolerance.
    if (const int c = EditCompareAxis(a.x, b.x)) return c;
    if (const int c = EditCompareAxis(a.y, b.y)) return c;
    return EditCompareAxis(a.z, b.z);
}

int qv_Vertex_CompareTolerant(const qvModelVertex& a, const qvModelVertex& b) {
    if (const int c = qv_Vec3_CompareTolerant(a.position, b.position)) return c;
    if (const int c = qv_Vec3_CompareTolerant(a.normal, b.normal)) return c;
    const float first[4] = {a.uv0.x, a.uv0.y, a.uv1.x, a.uv1.y};
    const float second[4] = {b.uv0.x, b.uv0.y, b.uv1.x, b.uv1.y};
    // Normals and texture coordinates use the position tolerance too, so a difference of 0.00005
    // in any field is a tie.
    for (int k = 0; k < 4; ++k) {
        if (const int c = EditCompareAxis(first[k], second[k])) return c;
    }
    return 0;
}

// ---- Utilities -----------------------------------------------------------------------------------------------

void qv_Triangle_ComputeTangentBasis(qvV3* tangent, qvV3* bitangent, const qvModelVertex& p0, const qvModelVertex& p1,
                                     const qvModelVertex& p2) {
    QV_ASSERT_MSG(tangent && bitangent, "qv_Triangle_ComputeTangentBasis needs its tangent and bitangent");
    const qvV3 dp1{p1.position.x - p0.position.x, p1.position.y - p0.position.y, p1.position.z - p0.position.z};
    const qvV3 dp2{p2.position.x - p0.position.x, p2.position.y - p0.position.y, p2.position.z - p0.position.z};
    const float du1 = p1.uv0.x - p0.uv0.x;
    const float dv1 = p1.uv0.y - p0.uv0.y;
    const float du2 = p2.uv0.x - p0.uv0.x;
    const float dv2 = p2.uv0.y - p0.uv0.y;
    // The determinant of the system dp1 = du1 T + dv1 B, dp2 = du2 T + dv2 B, which the two lines
    // below solve for T and B. The results are neither normalised nor made perpendicular: an edge
    // (2, 0, 0) across one texture unit in x, with the other edge along texture y, gives the
    // tangent (2, 0, 0).
    const float m = dv2 * du1 - du2 * dv1;
    // Also true for NaN. Callers should give both outputs a value beforehand, since this return
    // does not write them.
    if (!(std::fabs(m) > 0.0f)) return;
    const float inv = 1.0f / m;
    *tangent = {(dv2 * dp1.x - dv1 * dp2.x) * inv, (dv2 * dp1.y - dv1 * dp2.y) * inv, (dv2 * dp1.z - dv1 * dp2.z) * inv};
    *bitangent = {(du1 * dp2.x - du2 * dp1.x) * inv, (du1 * dp2.y - du2 * dp1.y) * inv, (du1 * dp2.z - du2 * dp1.z) * inv};
}

float qv_Model_FaceCrossLength(const ModelAppFace& face, const ModelAppVertex* vertices) {
    QV_ASSERT_MSG(vertices, "qv_Model_FaceCrossLength needs its vertices");
    const qvV3& p0 = vertices[face.vertices[0]].position;
    const qvV3& p1 = vertices[face.vertices[1]].position;
    const qvV3& p2 = vertices[face.vertices[2]].position;
    // Both edges start from corner 0. For corners (0, 0, 0), (3, 0, 0) and (0, 4, 0) the cross
    // product is (0, 0, 12), so the result is 12 for an area of 6.
    const qvV3 a{p0.x - p1.x, p0.y - p1.y, p0.z - p1.z};
    const qvV3 b{p0.x - p2.x, p0.y - p2.y, p0.z - p2.z};
    return qv_V3_Length(qv_V3_CrossOf(a, b));
}

void qv_Strip_ToMarkedIndices(const std::uint16_t* strip, int count, std::int32_t* out) {
    QV_ASSERT_MSG(count <= 0 || (strip && out), "a strip and room for its indices");
    constexpr std::uint32_t kDegenerateMark = 0x80000000u;
    for (int i = 0; i < count; ++i) {
        std::uint32_t value = strip[i];
        // The first two indices close no triangle and are never marked. In the strip 5, 6, 6, 7
        // the third and fourth are marked, as 5 6 6 and 6 6 7 both repeat a corner.
        if (i >= 2) {
            const std::uint16_t a = strip[i - 2];
            const std::uint16_t b = strip[i - 1];
            const std::uint16_t c = strip[i];
            if (a == b || b == c || a == c) value |= kDegenerateMark;
        }
        // The source index stays in the low 16 bits, so a marked entry reads as a negative number
        // and the index can still be masked out.
        out[i] = static_cast<std::int32_t>(value);
    }
}

bool qv_ModelGeometry_AllocParts(Model* model, int count) {
    constexpr std::int32_t kPartAccountedBytes = 140;  // what a part costs the model's memory figure
    if (!model || !model->geometry || count < 0) return false;
    QV::ModelGeometry& geometry = *model->geometry;
    const auto old = static_cast<std::int32_t>(geometry.parts.size());
    try {
        // Builds the new array first and then swaps, so a failed allocation keeps the old parts.
        // On success the old parts are discarded, not carried over.
        std::vector<QV::ModelPart>(static_cast<std::size_t>(count)).swap(geometry.parts);
    } catch (const std::bad_alloc&) {
        qv_Error_Set(14);
        return false;
    }
    // Adjusts by the difference, so repeated calls do not count parts twice: going from 2 parts to
    // 5 adds 420, and going back takes 420 off.
    geometry.memorySize += kPartAccountedBytes * (count - old);
    return true;
}

QV::Material* qv_Model_GetFirstMaterial(const Model* model) {
    if (!model || !model->geometry) return nullptr;
    for (const QV::ModelPart& part : model->geometry->parts) {
        if (part.material) return part.material;
    }
    return nullptr;
}

void* qv_Model_ForEachMaterial(const Model* model, void* (*fn)(QV::Material* material, void* user), void* user) {
    if (!model || !model->geometry || !fn) return nullptr;
    const std::vector<QV::ModelPart>& parts = model->geometry->parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        QV::Material* material = parts[i].material;
        if (!material) continue;
        bool seen = false;
        // Looks back through the earlier parts instead of keeping a set, so nothing is allocated;
        // the cost is quadratic in the number of parts. The callback must not resize the part
        // list, which is being walked by reference.
        for (std::size_t k = 0; k < i && !seen; ++k) seen = parts[k].material == material;
        if (seen) continue;
        if (void* result = fn(material, user)) return result;
    }
    return nullptr;
}
