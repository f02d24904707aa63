// Collision shapes built from models and lump hierarchies.
#include "engine/content/model/qv_ModelShapes.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/forms/qv_FormReduce.h"
#include "engine/maths/hull/qv_HullReduce.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"

#include <cmath>
#include <vector>

namespace {

// Turns a model's vertices, or those of every accepted model in a lump tree, into collision forms,
// and wraps forms in shapes. Single-model paths copy the vertices with ModelPoints, fit a box,
// sphere, capsule or hull, and pass the form through ShapeOf. Hierarchy paths first gather lumps
// with their matrices, build a hull per model in placed coordinates, and in most cases run
// qv_Shape_LimitHulls over the finished shape. Plain hulls take their form kind from the shared
// qv_ModelFormKind, which the rounded hull builder switches for the length of one call. A null
// form passes through the wrappers as a null shape.
constexpr int kRoundedModelFormKind = QV_FORM_ROUNDED_POLYHEDRON;
// These three settings serve qv_Shape_CreateHullFromHierarchy and qv_Shape_BuildFromLumpTree,
// first for each model's own hull and again when the whole shape is limited. A limit of 16 makes
// LimitedHull reserve 3 * 16 - 6 = 42 edges and 2 * 16 - 4 = 28 planes.
constexpr int kHierarchyFine = 6;
constexpr int kHierarchyLimit = 16;
constexpr float kHierarchyCoarse = 0.05f;

// The model's vertex positions, placed by matrix when given; the mesh's busy mark is cleared.
std::vector<qvV3> ModelPoints(const QV::Model* model, const qvM34* matrix) {
    const int n = qv_Model_GetVertexCount(model);
    // A negative count must become 0 here, because cast directly to size_t it would ask for an
    // enormous vector.
    std::vector<qvV3> points(static_cast<std::size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        qvModelVertex vertex;
        qv_Model_GetVertex(model, i, &vertex);
        points[static_cast<std::size_t>(i)] = vertex.position;
        if (matrix) qv_V3_MulM34(&points[static_cast<std::size_t>(i)], *matrix);
    }
    // The mark lives in the geometry the model points to, so it can be cleared through a const
    // model. This comes after the last vertex read, when the positions are already copied out.
    if (model->geometry) model->geometry->flags &= ~QV::kModelGeometry_Busy;
    return points;
}

qvBox ModelBounds(const QV::Model* model) { return {model->boundMin, model->boundMax}; }

// A shape holding only the form (the creator's reference passed to the shape); null for a null form.
qvShape* ShapeOf(qvForm* form) {
    // Passing null through lets the shape wrappers hand over a builder's result without testing it
    // first.
    if (!form) return nullptr;
    qvShape* shape = qv_Shape_Create(QV_FORM_NULL);
    shape->AppendForm(form);
    form->Release();
    return shape;
}

// A flat hull counts as success, so a model whose vertices lie in one plane still gets a form.
bool HullOk(int code) { return code == QV_HULL_SOLID || code == QV_HULL_FLAT; }

// A polyhedral form of the kind over the points (capacities from edgeCapacity/planeCapacity, 0 default).
qvForm* PointForm(int kind, const std::vector<qvV3>& points, int edgeCapacity, int planeCapacity) {
    qvForm* form = qv_Form_New(kind, static_cast<int>(points.size()), edgeCapacity, planeCapacity);
    if (!form) return nullptr;
    for (std::size_t i = 0; i < points.size(); ++i) form->poly.points[i] = points[i];
    return form;
}

// Builds the hull in place over the points PointForm stored, within the capacities the form was
// made with. Edge data is handed over only for the rounded kind.
int BuildHull(qvForm* form) {
    qvFormPoly& poly = form->poly;
    const qvHullCapacity capacity = {poly.capacity.edges, poly.capacity.planes};
    const bool rounded = form->type == QV_FORM_ROUNDED_POLYHEDRON;
    return qv_Hull_BuildInto(&poly, capacity, rounded ? poly.edge_data : nullptr, qv_Form_GetHullTolerance());
}

// Grows a circle in the coordinates a and b over the points from a start (Ritter's method); the radius.
float GrowCircle(const std::vector<qvV3>& points, int a, int b, float* ca, float* cb, float r) {
    for (const qvV3& p : points) {
        const float* v = &p.x;
        const float da = v[a] - *ca;
        const float db = v[b] - *cb;
        const float d = std::sqrt(da * da + db * db);
        if (d <= r) continue;
        // The centre moves by (d - r) / 2 towards the point. With r = 1 and d = 3, move is 1/3,
        // the centre shifts by 1 and the radius becomes 2, which reaches both the point and the
        // far side of the old circle. Since d > r here, d is not zero for a non-negative r.
        const float move = 0.5f - r / (2.0f * d);
        *ca += da * move;
        *cb += db * move;
        r = 0.5f * (r + d);
    }
    return r;
}

// Reduced hull of points: t = b + trunc(percent - 100)·(b - 4)/100 points kept.
qvForm* ReducedHull(std::vector<qvV3> points, int percent, int kind) {
    const int n = static_cast<int>(points.size());
    if (n >= kQvModelShapeMaxPoints) return nullptr;
    // A closed hull of n points has at most 3n - 6 edges and 2n - 4 planes, so 8 points need 18
    // and 12. The edge count is held between 1 and 32767, and below 6 points the plane count uses
    // the larger n + 2.
    const int edges = 3 * n >= 32774 ? 32767 : (3 * n - 6 < 1 ? 1 : 3 * n - 6);
    const int planes = n < 6 ? n + 2 : 2 * n - 4;
    qvForm* form = PointForm(kind, points, edges, planes);
    if (!form) return nullptr;
    if (!HullOk(BuildHull(form))) {
        form->Release();
        return nullptr;
    }
    const int b = form->poly.num_points;
    // Four points are left out of the scaling, so the target stays at 4 or more for a solid hull
    // and a percent of 0 to 100. With b = 24 and percent = 50, -50 * 20 / 100 = -10 gives 14
    // points. Integer division truncates towards zero, so fractions keep a point more: percent = 1
    // gives 24 - 19 = 5.
    const int target = b + (percent - 100) * (b - 4) / 100;
    while (target < form->poly.num_points) {
        // A refused removal ends the reduction, and the form is still returned, possibly with more
        // points than the target.
        if (!HullOk(qv_Hull_RemoveLeastPoint(form))) break;
    }
    return form;
}

// Unlike ReducedHull, this hands the limits to the hull builder itself, so edge and plane
// capacities are sized for limit points and not for the model's vertex count. The caller owns the
// returned form; a failed build releases it and gives null.
qvForm* LimitedHull(const qvM34* matrix, const QV::Model* model, int fine, int limit, float coarse, int kind) {
    if (!model) return nullptr;
    std::vector<qvV3> points = ModelPoints(model, matrix);
    // Only the first kQvHullMaxCount vertices take part, so later ones have no influence on the
    // hull. ReducedHull differs here: it gives null once its own maximum is reached.
    if (points.size() > static_cast<std::size_t>(kQvHullMaxCount)) points.resize(static_cast<std::size_t>(kQvHullMaxCount));
    const int edges = 3 * limit - 6 < 1 ? 1 : 3 * limit - 6;
    const int planes = limit < 6 ? limit + 2 : 2 * limit - 4;
    qvForm* form = PointForm(kind, points, edges, planes);
    if (!form) return nullptr;
    qvFormPoly& poly = form->poly;
    const qvHullCapacity capacity = {poly.capacity.edges, poly.capacity.planes};
    const int code = qv_Hull_BuildLimitedInto(&poly, capacity, kind == QV_FORM_ROUNDED_POLYHEDRON ? poly.edge_data : nullptr,
                                              fine, limit, coarse, qv_Form_GetHullTolerance());
    if (!HullOk(code)) {
        form->Release();
        return nullptr;
    }
    return form;
}

// Reduces a full hull until keep() holds.
template <typename Keep>
qvForm* HullUntil(const QV::Model* model, Keep keep) {
    if (!model) return nullptr;
    qvForm* form = ReducedHull(ModelPoints(model, nullptr), 100, qv_ModelFormKind.load());
    if (!form) return nullptr;
    while (!keep(form->poly)) {
        if (!HullOk(qv_Hull_RemoveLeastPoint(form))) break;
    }
    return form;
}

// Converts the same form in place, so the caller's reference carries over. Points and edges stay
// as the hull left them; only the planes are dropped.
qvForm* AsWireFrame(qvForm* form) {
    if (!form) return nullptr;
    form->type = QV_FORM_WIREFRAME;
    form->poly.num_planes = 0;
    return form;
}

// The lump pointer is borrowed without taking a reference, so the tree must stay alive and
// unchanged while the list is in use.
struct CollectedLump {
    QV::Lump* lump;
    qvM34 matrix;
};

struct Collection {
    const qvLumpShapeFilter* filter;
    std::vector<CollectedLump> lumps;
};

// Returns null for collected and refused lumps alike: the results go into the collection, and
// CollectModels ignores what the search returns. A refusal therefore leaves out that lump alone
// and does not by itself exclude the lumps below it.
void* CollectModelLump(QV::Lump* lump, const qvM34& matrix, void* user) {
    auto* collection = static_cast<Collection*>(user);
    QV::Model* model = lump->object ? lump->object->GetModel() : nullptr;
    if (!model) return nullptr;
    // The filter itself may be empty, which accepts every lump; calling an empty one must be
    // avoided, hence the test before the call.
    if (collection->filter && *collection->filter && !(*collection->filter)(lump)) return nullptr;
    collection->lumps.push_back({lump, matrix});
    return nullptr;
}

// The model lumps below root that pass the filter; none when the root itself is refused.
std::vector<CollectedLump> CollectModels(const qvLumpShapeFilter& filter, QV::Lump* root) {
    Collection collection{&filter, {}};
    if (!root || (filter && !filter(root))) return {};
    qvM34 identity;
    qv_M34_SetIdentity(&identity);
    QV::Lump::FindWithWorldMatrix(root, &CollectModelLump, identity, &collection);
    // The list is a member of a local object, so without the explicit move it would be copied on
    // return.
    return std::move(collection.lumps);
}

// The rounding pointer chooses the kind of form: null builds hulls of the current
// qv_ModelFormKind, anything else builds rounded ones, so a radius of 0 remains distinct from no
// rounding.
qvShape* MergedHierarchyHull(const qvLumpShapeFilter& filter, QV::Lump* root, int fine, int limit, float coarse,
                             const float* rounding, qvFormScratch* scratch) {
    const std::vector<CollectedLump> lumps = CollectModels(filter, root);
    qvShape* shape = qv_Shape_Create(QV_FORM_NULL);
    for (const CollectedLump& entry : lumps) {
        QV::Model* model = entry.lump->object->GetModel();
        qvForm* form = rounding ? qv_Form_CreateRoundedLimitedHullFromModel(&entry.matrix, model, fine, limit, coarse, *rounding)
                                : qv_Form_CreateLimitedHullFromModel(&entry.matrix, model, fine, limit, coarse);
        if (!form) continue;
        // No transform is passed because the hull was already built from points placed by the
        // lump's matrix; giving the matrix again would place it twice.
        qv_Shape_AddFormTransformed(shape, form, nullptr, scratch);
        form->Release();
    }
    // Models that gave no hull were skipped, so the shape can be empty, and then the result is
    // null. Note the argument order: qv_Shape_LimitHulls takes coarse before limit, and since int
    // and float convert silently, a swapped call would still compile.
    if (!shape->forms || !HullOk(qv_Shape_LimitHulls(shape, fine, coarse, limit))) {
        shape->Release();
        return nullptr;
    }
    return shape;
}

}  // namespace

qvShape* qv_Shape_CreateFromModel(const QV::Model* model, int method) {
    static const int kPercents[] = {1, 25, 50, 75, 100};
    switch (method) {
        case 0: return qv_Shape_CreateBoxFromModel(model);
        case 1:
        case 2:
        case 3:
        case 4:
        // Methods 1 to 5 index the table from 0, so method 3 keeps 50 percent.
        case 5: return qv_Shape_CreateHullFromModel(model, kPercents[method - 1]);
        case 6: return qv_Shape_CreateSphereFromModel(model);
        case 7: return qv_Shape_CreateCapsuleFromModel(model);
        default: return nullptr;
    }
}

qvShape* qv_Shape_CreateBoxFromModel(const QV::Model* model) {
    return model ? ShapeOf(qv_Form_CreateBoxFromBounds(ModelBounds(model))) : nullptr;
}

qvForm* qv_Form_CreateHullFromModel(const QV::Model* model, const qvM34* matrix, int percent) {
    if (!model) return nullptr;
    if (percent == 0) return qv_Form_CreateBoxFromBounds(ModelBounds(model));
    // Testing the count before ModelPoints avoids copying a large mesh that ReducedHull would
    // refuse anyway.
    if (qv_Model_GetVertexCount(model) >= kQvModelShapeMaxPoints) return nullptr;
    return ReducedHull(ModelPoints(model, matrix), percent, qv_ModelFormKind.load());
}

qvShape* qv_Shape_CreateHullFromModel(const QV::Model* model, int percent) {
    return ShapeOf(qv_Form_CreateHullFromModel(model, nullptr, percent));
}

// Starts from a ball at the middle of the bounds with half the largest extent as radius, then
// grows it over the vertices as GrowCircle does in two dimensions. For a cube from -1 to 1 the
// radius starts at 1; the first corner lies 1.732 away, so the centre shifts 0.366 towards it and
// the radius becomes 1.366. Later corners are measured from the moved centre.
qvForm* qv_Form_CreateSphereFromModel(const QV::Model* model) {
    if (!model) return nullptr;
    const qvBox bounds = ModelBounds(model);
    qvV3 centre;
    qv_V3_Lerp(&centre, bounds.min, bounds.max, 0.5f);
    const float extent = std::fmax(bounds.max.x - bounds.min.x, std::fmax(bounds.max.y - bounds.min.y, bounds.max.z - bounds.min.z));
    float r = 0.5f * extent;
    for (const qvV3& p : ModelPoints(model, nullptr)) {
        qvV3 d;
        qv_V3_SubTo(&d, p, centre);
        const float distance = qv_V3_Length(d);
        if (distance <= r) continue;
        qv_V3_AddScaled(&centre, d, 0.5f - r / (2.0f * distance));
        r = 0.5f * (r + distance);
    }
    qvForm* form = qv_Form_New(QV_FORM_SPHERE);
    if (!form) return nullptr;
    form->sphere.centre = centre;
    form->sphere.radius = r;
    return form;
}

qvShape* qv_Shape_CreateSphereFromModel(const QV::Model* model) { return ShapeOf(qv_Form_CreateSphereFromModel(model)); }

// Works in two stages: it tries each coordinate axis and keeps the one whose cross-section needs
// the smallest circle, then stretches the segment along that axis until the round ends cover the
// vertices. The radius must be final before the second stage, since it decides how far each end
// reaches.
qvForm* qv_Form_CreateCapsuleFromModel(const QV::Model* model) {
    if (!model) return nullptr;
    const qvBox bounds = ModelBounds(model);
    const std::vector<qvV3> points = ModelPoints(model, nullptr);
    qvV3 middle;
    qv_V3_Lerp(&middle, bounds.min, bounds.max, 0.5f);
    const float* lo = &bounds.min.x;
    const float* hi = &bounds.max.x;
    const float* mid = &middle.x;
    int axis = 0;
    float bestRadius = 0.0f;
    float bestCentre[3] = {};
    for (int k = 0; k < 3; ++k) {
        const int a = (k + 1) % 3;
        const int b = (k + 2) % 3;
        const int first = a < b ? a : b;
        const int second = a < b ? b : a;
        float ca = mid[first];
        float cb = mid[second];
        const float start = 0.5f * std::fmax(hi[first] - lo[first], hi[second] - lo[second]);
        const float r = GrowCircle(points, first, second, &ca, &cb, start);
        // The strict comparison keeps the earlier axis on a tie. The coordinate along the axis
        // starts at the middle of the bounds, because the circle only fixes the other two.
        if (k == 0 || r < bestRadius) {
            axis = k;
            bestRadius = r;
            bestCentre[first] = ca;
            bestCentre[second] = cb;
            bestCentre[k] = mid[k];
        }
    }
    qvV3 end0 = {bestCentre[0], bestCentre[1], bestCentre[2]};
    // Both ends start at the same point, which makes the capsule a sphere. They only move apart,
    // so end0 stays at or below end1 along the axis, and a model that fits the sphere keeps them
    // equal.
    qvV3 end1 = end0;
    float* e0 = &end0.x;
    float* e1 = &end1.x;
    const float r2 = bestRadius * bestRadius;
    for (const qvV3& p : points) {
        const float* v = &p.x;
        float radial2 = 0.0f;
        for (int c = 0; c < 3; ++c) {
            if (c == axis) continue;
            const float d = v[c] - bestCentre[c];
            radial2 += d * d;
        }
        // This is how far a round end reaches along the axis at the vertex's distance from it.
        // With radius 5 and radial distance 3 the room is 4, so a vertex at 10 moves an upper end
        // from 0 to 6, and 3 * 3 + 4 * 4 = 25 puts it exactly on the surface. The clamp to 0 keeps
        // rounding errors from producing the root of a negative number.
        const float room = std::sqrt(std::fmax(0.0f, r2 - radial2));
        if (v[axis] > e1[axis]) {
            const float a = v[axis] - e1[axis];
            if (a * a > std::fmax(0.0f, r2 - radial2)) e1[axis] = v[axis] - room;
        } else if (v[axis] < e0[axis]) {
            const float a = e0[axis] - v[axis];
            if (a * a > std::fmax(0.0f, r2 - radial2)) e0[axis] = v[axis] + room;
        }
    }
    qvForm* form = qv_Form_New(QV_FORM_TICTAC);
    if (!form) return nullptr;
    form->tictac.end0 = end0;
    form->tictac.end1 = end1;
    form->tictac.radius = bestRadius;
    return form;
}

qvShape* qv_Shape_CreateCapsuleFromModel(const QV::Model* model) { return ShapeOf(qv_Form_CreateCapsuleFromModel(model)); }

qvForm* qv_Form_CreateLimitedHullFromModel(const qvM34* matrix, const QV::Model* model, int fine, int limit, float coarse) {
    return LimitedHull(matrix, model, fine, limit, coarse, qv_ModelFormKind.load());
}

qvForm* qv_Form_CreateRoundedLimitedHullFromModel(const qvM34* matrix, const QV::Model* model, int fine, int limit,
                                                  float coarse, float rounding) {
    qvForm* form = LimitedHull(matrix, model, fine, limit, coarse, kRoundedModelFormKind);
    if (form) form->poly.rounding = rounding;
    return form;
}

qvShape* qv_Shape_CreateLimitedHullFromModel(const QV::Model* model, int fine, int limit, float coarse) {
    return ShapeOf(qv_Form_CreateLimitedHullFromModel(nullptr, model, fine, limit, coarse));
}

// Rebuilds every polyhedral form in place from its own points and leaves other kinds alone. The
// first failure returns at once, with earlier forms already limited and the bounds not updated, so
// the hierarchy builders release the shape in that case.
int qv_Shape_LimitHulls(qvShape* shape, int fine, float coarse, int limit) {
    if (!shape) return QV_HULL_INVALID;
    for (qvForm* form = shape->forms; form; form = form->next) {
        if (form->type != QV_FORM_POLYHEDRON && form->type != QV_FORM_ROUNDED_POLYHEDRON) continue;
        qvFormPoly& poly = form->poly;
        const qvHullCapacity capacity = {poly.capacity.edges, poly.capacity.planes};
        const int code = qv_Hull_BuildLimitedInto(&poly, capacity, poly.edge_data, fine, limit, coarse, qv_Form_GetHullTolerance());
        if (!HullOk(code)) return code;
    }
    return shape->UpdateBounds(true);
}

qvForm* qv_Form_CreateHullWithPlaneLimit(const QV::Model* model, int faceLimit) {
    return HullUntil(model, [faceLimit](const qvFormPoly& poly) { return poly.num_planes <= faceLimit; });
}

qvShape* qv_Shape_CreateHullWithPlaneLimit(const QV::Model* model, int faceLimit) {
    return ShapeOf(qv_Form_CreateHullWithPlaneLimit(model, faceLimit));
}

qvForm* qv_Form_CreateWireFrameFromModel(const QV::Model* model, int edgeLimit) {
    return AsWireFrame(HullUntil(model, [edgeLimit](const qvFormPoly& poly) { return poly.num_edges <= edgeLimit; }));
}

qvShape* qv_Shape_CreateWireFrameFromModel(const QV::Model* model, int edgeLimit) {
    return ShapeOf(qv_Form_CreateWireFrameFromModel(model, edgeLimit));
}

qvForm* qv_Form_CreateWireFrameHullFromModel(const QV::Model* model, int percent) {
    qvForm* form = qv_Form_CreateHullFromModel(model, nullptr, percent);
    // A box form is not a polyhedron with an edge list to keep, so it is returned as it is.
    if (form && !qv_Form_IsPolyhedral(form->type)) return form;  // percent 0: the box
    return AsWireFrame(form);
}

qvShape* qv_Shape_CreateWireFrameHullFromModel(const QV::Model* model, int percent) {
    return ShapeOf(qv_Form_CreateWireFrameHullFromModel(model, percent));
}

qvShape* qv_Shape_CreateRoundedHullFromModel(const QV::Model* model, int percent, float rounding) {
    // qv_Form_CreateHullFromModel has no parameter for the kind, so it is passed through the
    // shared setting. The earlier value is put back straight after the call, before the result is
    // looked at, so a null form restores it too.
    const int previous = qv_ModelFormKind.exchange(kRoundedModelFormKind);
    qvForm* form = qv_Form_CreateHullFromModel(model, nullptr, percent);
    qv_ModelFormKind.store(previous);
    // With percent 0 the form is a plain box, which must not be given a polyhedron's rounding.
    if (form && form->type == QV_FORM_ROUNDED_POLYHEDRON) form->poly.rounding = rounding;
    return ShapeOf(form);
}

qvForm* qv_Form_CreateRoundedBoxFromModel(const QV::Model* model, float fraction) {
    if (!model) return nullptr;
    const qvBox bounds = ModelBounds(model);
    const float ex = bounds.max.x - bounds.min.x;
    const float ey = bounds.max.y - bounds.min.y;
    const float ez = bounds.max.z - bounds.min.z;
    const float smallest = std::fmin(ex, std::fmin(ey, ez));
    const float largest = std::fmax(ex, std::fmax(ey, ez));
    // The radius is a fraction of half the longest side, capped at half the shortest so that
    // opposite roundings can't overlap. For sides 2, 4 and 10, a fraction of 0.1 gives 0.5, while
    // 0.4 would give 2 and is capped at 1.
    const float r = std::fmin(0.5f * smallest, fraction * 0.5f * largest);
    return qv_Form_CreateRoundedBox(bounds, r);
}

qvShape* qv_Shape_CreateRoundedBoxFromModel(const QV::Model* model, float fraction) {
    return ShapeOf(qv_Form_CreateRoundedBoxFromModel(model, fraction));
}

qvForm* qv_Form_CreateOrientedBoxFromModel(const QV::Model* model) {
    if (!model) return nullptr;
    const qvBox bounds = ModelBounds(model);
    const std::vector<qvV3> points = ModelPoints(model, nullptr);
    qvBox fitted = bounds;
    qvM34 rotation;
    qv_M34_SetIdentity(&rotation);
    const float volume = points.empty() ? 0.0f : qv_Box_FitRotation(points.data(), static_cast<int>(points.size()), &fitted, &rotation);
    const float boundsVolume = (bounds.max.x - bounds.min.x) * (bounds.max.y - bounds.min.y) * (bounds.max.z - bounds.min.z);
    qvForm* form = qv_Form_New(QV_FORM_CUBOID);
    if (!form) return nullptr;
    // The rotated box is used only when it is strictly smaller. A flat model has a bounds volume
    // of 0, so it keeps the box along the axes. The empty case needs its own test, since its
    // volume of 0 would otherwise pass for a better fit.
    if (points.empty() || volume >= boundsVolume) {
        form->cuboid.local_box = bounds;
        qv_M34_SetIdentity(&form->cuboid.matrix);
    } else {
        // The box lies in the rotated frame (p·R); its placement back onto the points is R's inverse.
        form->cuboid.local_box = fitted;
        form->cuboid.matrix = rotation;
        qv_M34_TransposeRotation(&form->cuboid.matrix);
    }
    return form;
}

qvShape* qv_Shape_CreateOrientedBoxFromModel(const QV::Model* model) {
    return ShapeOf(qv_Form_CreateOrientedBoxFromModel(model));
}

qvShape* qv_Shape_CreateHullFromHierarchy(const qvLumpShapeFilter& filter, QV::Lump* root, qvFormScratch* scratch) {
    return MergedHierarchyHull(filter, root, kHierarchyFine, kHierarchyLimit, kHierarchyCoarse, nullptr, scratch);
}

qvShape* qv_Shape_CreateHullFromHierarchyDefault(QV::Lump* root, qvFormScratch* scratch) {
    return qv_Shape_CreateHullFromHierarchy(qvLumpShapeFilter(), root, scratch);
}

qvShape* qv_Shape_CreateRoundedHullFromHierarchy(const qvLumpShapeFilter& filter, QV::Lump* root, int fine, int limit,
                                                 float coarse, float rounding, qvFormScratch* scratch) {
    return MergedHierarchyHull(filter, root, fine, limit, coarse, &rounding, scratch);
}

qvShape* qv_Shape_CreateRoundedHullFromHierarchyDefault(QV::Lump* root, int fine, int limit, float coarse,
                                                        float rounding, qvFormScratch* scratch) {
    return qv_Shape_CreateRoundedHullFromHierarchy(qvLumpShapeFilter(), root, fine, limit, coarse, rounding, scratch);
}

// Gives one unreduced hull per model, with no limiting afterwards. Null means that no model was
// found; if models exist but none yields a hull, the shape is returned without forms.
qvShape* qv_Shape_CreateHullsFromHierarchy(QV::Lump* root) {
    const std::vector<CollectedLump> lumps = CollectModels(qvLumpShapeFilter(), root);
    if (lumps.empty()) return nullptr;
    qvShape* shape = qv_Shape_Create(QV_FORM_NULL);
    for (const CollectedLump& entry : lumps) {
        qvForm* form = qv_Form_CreateHullFromModel(entry.lump->object->GetModel(), &entry.matrix, 100);
        if (!form) continue;
        shape->AppendForm(form);
        form->Release();
    }
    shape->UpdateBounds(true);
    return shape;
}

qvShape* qv_Shape_BuildFromLumpTree(QV::Lump* root, const qvM34& frame, const qvLumpShapeFilter& filter) {
    const std::vector<CollectedLump> lumps = CollectModels(filter, root);
    qvShape* shape = qv_Shape_Create(QV_FORM_NULL);
    for (const CollectedLump& entry : lumps) {
        qvM34 placed;
        // The lump's matrix and frame are combined before the hull is built, so the points are
        // already in their final coordinates when they are limited and the forms can be appended
        // without a transform.
        qv_M34_Mul(&placed, entry.matrix, frame);
        qvForm* form = qv_Form_CreateLimitedHullFromModel(&placed, entry.lump->object->GetModel(), kHierarchyFine,
                                                          kHierarchyLimit, kHierarchyCoarse);
        if (!form) continue;
        shape->AppendForm(form);
        form->Release();
    }
    // An empty tree, a refused root and models that all fail to give a hull end here alike, with
    // the shape released and null returned.
    if (!shape->forms || !HullOk(qv_Shape_LimitHulls(shape, kHierarchyFine, kHierarchyCoarse, kHierarchyLimit))) {
        shape->Release();
        return nullptr;
    }
    return shape;
}
