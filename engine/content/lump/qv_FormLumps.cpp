// Lumps that draw collision forms and shapes.
#include "engine/content/lump/qv_FormLumps.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The low sixteen bits, all set except 0x40.
constexpr std::uint32_t kPolyhedronFinaliseMask = 0xFFBF;

// A zero vector comes back unchanged instead of being divided by its length, so callers can get a
// result that is not of unit length.
qvV3 UnitVector(const qvV3& v) {
    const float length = qv_V3_Length(v);
    return length > 0.0f ? qvV3{v.x / length, v.y / length, v.z / length} : v;
}

// A lump "box" over the box, its model carried by placement when given.
QV::Lump* BoxLump(const qvBox& box, const qvM34* placement) {
    // The new model arrives with one reference and the lump adds its own, so the Release below
    // leaves the lump as holder. The placement goes into the vertices, not into the lump's matrix.
    QV::Model* model = qv_Model_CreateBox("box", box, 0, nullptr);
    if (!model) return nullptr;
    if (placement) qv_Model_TransformVertices(model, *placement);
    QV::Lump* lump = QV::Lump::CreateWithObject("box", model);
    model->Release();
    return lump;
}

// The subdivision level of the sphere that draws a sphere form.
constexpr std::uint32_t kSphereLevel = 4;

// Bakes the placement into the vertices of the lump's model (the lump stays at the identity).
QV::Lump* CarriedBy(QV::Lump* lump, const qvM34& placement) {
    // A null lump passes straight through, so a factory's failure reaches the caller as null. A
    // lump without a model comes back unmoved.
    QV::Model* model = lump && lump->object ? lump->object->GetModel() : nullptr;
    if (model) qv_Model_TransformVertices(model, placement);
    return lump;
}

// While AddFace runs, u and v first hold raw distances along the face axes and are rescaled to
// 0..1 at the end.
struct MeshVertex {
    qvV3 position;
    float u, v;
};

// Faces do not share vertices: a cube corner is stored once for each of its three faces, so that
// each copy can have its own texture coordinates.
struct MeshBuilder {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> triangles;  // three indices each

    // A fan over the face's points (pushed out by offset along the normal), texture coordinates spread
    // over 0..1 along two axes in the face plane.
    void AddFace(const std::vector<qvV3>& points, const qvV3& normal, float offset) {
        // The helper must not be parallel to the normal, or the cross product would vanish and
        // leave no axis. A normal along x therefore takes the y axis instead.
        const qvV3 helper = std::fabs(normal.x) < 0.9f ? qvV3{1, 0, 0} : qvV3{0, 1, 0};
        const qvV3 axisU = UnitVector(qv_V3_CrossOf(normal, helper));
        const qvV3 axisV = qv_V3_CrossOf(normal, axisU);
        float lo[2] = {0, 0}, hi[2] = {0, 0};
        // Indices are relative to the whole mesh, so the face's fan has to start from the count of
        // vertices already stored.
        const std::uint32_t first = static_cast<std::uint32_t>(vertices.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            MeshVertex vertex;
            vertex.position = points[i];
            qv_V3_AddScaled(&vertex.position, normal, offset);
            vertex.u = qv_V3_Dot(points[i], axisU);
            vertex.v = qv_V3_Dot(points[i], axisV);
            // The first point seeds both limits. Starting from the initial zeros would stretch the
            // range of a face that lies wholly to one side of the origin.
            if (i == 0 || vertex.u < lo[0]) lo[0] = vertex.u;
            if (i == 0 || vertex.u > hi[0]) hi[0] = vertex.u;
            if (i == 0 || vertex.v < lo[1]) lo[1] = vertex.v;
            if (i == 0 || vertex.v > hi[1]) hi[1] = vertex.v;
            vertices.push_back(vertex);
        }
        for (std::size_t i = first; i < vertices.size(); ++i) {
            // With u running from 2 to 6, a point at 3 becomes (3 - 2) / 4 = 0.25. An extent of
            // zero gives 0 instead of a division by zero.
            vertices[i].u = hi[0] > lo[0] ? (vertices[i].u - lo[0]) / (hi[0] - lo[0]) : 0.0f;
            vertices[i].v = hi[1] > lo[1] ? (vertices[i].v - lo[1]) / (hi[1] - lo[1]) : 0.0f;
        }
        // A fan of n points gives n - 2 triangles, all starting at the first point: four points
        // give (0,1,2) and (0,2,3). This covers the face properly only when it is convex. Writing
        // the test as i + 1 < size also keeps an empty list from wrapping below zero.
        for (std::uint32_t i = 1; i + 1 < points.size(); ++i) {
            triangles.push_back(first);
            triangles.push_back(first + i);
            triangles.push_back(first + i + 1);
        }
    }
};

// The face's points in walk order, collinear steps left out.
std::vector<qvV3> FacePoints(const qvFormPoly& hull, int face, std::vector<int>& loop) {
    // loop is scratch space owned by the caller and reused for each face. It must already be sized
    // for the longest loop, as qv_Lump_CreatePolyhedron does with kQvMaxFaceLoop.
    const int count = qv_Poly_FaceLoop(loop.data(), hull, face);
    std::vector<qvV3> points;
    const qvV3& normal = hull.planes[face].n;
    for (int i = 0; i < count; ++i) {
        // Adding count before the modulo wraps the first point back to the last: with count 4, i =
        // 0 gives 3.
        const qvV3& previous = hull.points[loop[static_cast<std::size_t>((i + count - 1) % count)]];
        const qvV3& current = hull.points[loop[static_cast<std::size_t>(i)]];
        const qvV3& next = hull.points[loop[static_cast<std::size_t>((i + 1) % count)]];
        qvV3 in, out;
        qv_V3_SubTo(&in, current, previous);
        qv_V3_SubTo(&out, next, current);
        // The cross product of the steps in and out is near zero when the walk goes straight on,
        // so of (0,0), (1,0), (2,0) the middle point is dropped. It also scales with both step
        // lengths, so very short steps can be dropped too.
        if (std::fabs(qv_V3_Dot(normal, qv_V3_CrossOf(in, out))) < kQvEpsilon) continue;
        points.push_back(current);
    }
    return points;
}

}  // namespace

void qv_Form_CapsulePlacement(const qvFormTicTac& tictac, qvM34* placement, float* length) {
    QV_ASSERT_MSG(placement, "qv_Form_CapsulePlacement needs its placement");
    qvV3 d;
    qv_V3_SubTo(&d, tictac.end1, tictac.end0);
    const float l = qv_V3_Length(d);
    if (length) *length = l;
    qv_M34_SetIdentity(placement);
    // With the ends together there is no axis to normalise, so the rotation stays at the identity
    // and only the translation is set.
    if (std::fabs(l) >= kQvEpsilon) {
        const qvV3 x = {d.x / l, d.y / l, d.z / l};
        // Taking the x or y axis, whichever d leans on less, keeps aux from being parallel to d.
        // For d = (0,0,2), l is 2, x is (0,0,1) and aux is (1,0,0), which puts y along the Y axis
        // and z along the X axis.
        const qvV3 aux = std::fabs(d.y) < std::fabs(d.x) ? qvV3{0, 1, 0} : qvV3{1, 0, 0};
        const qvV3 y = UnitVector(qv_V3_CrossOf(x, aux));
        const qvV3 z = UnitVector(qv_V3_CrossOf(x, y));
        const qvV3 rows[3] = {x, y, z};
        for (int r = 0; r < 3; ++r) {
            placement->m[r][0] = rows[r].x;
            placement->m[r][1] = rows[r].y;
            placement->m[r][2] = rows[r].z;
        }
    }
    // The capsule is built from 0 along its own X, so with end0 as the origin its far end, at
    // length l, lands on end1.
    placement->m[3][0] = tictac.end0.x;
    placement->m[3][1] = tictac.end0.y;
    placement->m[3][2] = tictac.end0.z;
}

bool qv_Form_HalfSpacePlacement(const qvForm& form, qvM34* placement, qvV3* up) {
    QV_ASSERT_MSG(placement, "qv_Form_HalfSpacePlacement needs its placement");
    qvV3 n;
    float d;
    if (form.type == QV_FORM_ALIGNED_HALF_SPACE) {
        // The axis code pairs each direction with its opposite: 2 is +Y and 3 is -Y. A code
        // outside 0..5 returns false before the placement is written.
        static const qvV3 kAxes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        const int axis = form.aligned.axis;
        if (axis < 0 || axis > 5) return false;
        n = kAxes[axis];
        d = form.aligned.offset;
    } else if (form.type == QV_FORM_HALF_SPACE) {
        n = form.half.plane.n;
        d = form.half.plane.d;
    } else {
        return false;
    }
    qvV3 hint = {0, 1, 0};
    // The hint is a horizontal vector at right angles to n: n = (0.6, 0, 0.8) has a horizontal
    // length of 0.6 and gives (0, -1, 0). A normal along z has no horizontal part to divide by, so
    // it keeps the Y axis.
    if (!(std::fabs(n.x) < kQvEpsilon && std::fabs(n.y) < kQvEpsilon)) {
        const float horizontal = std::sqrt(n.x * n.x + n.y * n.y);
        hint = {n.y / horizontal, -n.x / horizontal, 0};
    }
    qv_M34_SetIdentity(placement);
    qv_M33_FromDirUp(placement, {-n.x, -n.y, -n.z}, hint);
    // For a unit normal, n·d is the point of the plane nearest the origin: n = (0,1,0) with d = 5
    // places the card at (0,5,0).
    placement->m[3][0] = n.x * d;
    placement->m[3][1] = n.y * d;
    placement->m[3][2] = n.z * d;
    if (up) *up = hint;
    return true;
}

QV::Lump* qv_Lump_CreatePolyhedron(const qvFormPoly& hull, float rounding) {
    if (hull.num_planes <= 0 || hull.num_edges <= 0) return nullptr;
    // The budget counts triangles. A cube with 6 planes, 8 points and 12 edges gets max(6, 22) =
    // 22, and rounding adds 24 * 12 = 288 for 310 in all, while its six faces need only 12.
    const std::size_t budget =
        static_cast<std::size_t>(std::max<int>(hull.num_planes, 2 * hull.num_points + 6)) +
        (rounding > 0.0f ? 24u * static_cast<std::size_t>(hull.num_edges) : 0u);
    MeshBuilder mesh;
    std::vector<int> loop(static_cast<std::size_t>(kQvMaxFaceLoop));
    for (int f = 0; f < hull.num_planes; ++f) {
        const std::vector<qvV3> points = FacePoints(hull, f, loop);
        // Once collinear points are gone, fewer than three left means the face has no area to
        // draw, so it is skipped without failing the hull.
        if (points.size() < 3) continue;
        mesh.AddFace(points, hull.planes[f].n, rounding > 0.0f ? rounding : 0.0f);
        if (mesh.triangles.size() / 3 > budget) return nullptr;  // nothing was made yet
    }
    if (rounding > 0.0f && hull.edge_data) {
        // A strip along each edge between the two pushed-out faces beside it.
        for (int e = 0; e < hull.num_edges; ++e) {
            const qvHullEdgePlanes& sides = hull.edge_data[e];
            // An edge with only one known face has no second side for a strip to reach.
            if (sides.plane[0] == kQvHullPlaneUnset || sides.plane[1] == kQvHullPlaneUnset) continue;
            const qvV3& a = hull.points[hull.edges[e].a];
            const qvV3& b = hull.points[hull.edges[e].b];
            const qvV3& n0 = hull.planes[sides.plane[0]].n;
            const qvV3& n1 = hull.planes[sides.plane[1]].n;
            // The corners run a to b on the first face's side and back from b to a on the
            // second's, so they form a closed loop for the fan. They are copies, so pushing them
            // out leaves the hull's points alone.
            std::vector<qvV3> quad = {a, b, b, a};
            qv_V3_AddScaled(&quad[0], n0, rounding);
            qv_V3_AddScaled(&quad[1], n0, rounding);
            qv_V3_AddScaled(&quad[2], n1, rounding);
            qv_V3_AddScaled(&quad[3], n1, rounding);
            qvV3 middle;
            // The corners are already pushed out, so this halfway normal only chooses the texture
            // axes and the offset is 0. Normals (1,0,0) and (0,1,0) give about (0.707, 0.707, 0).
            // Exactly opposite normals sum to zero, and the strip's texture coordinates then all
            // come out as 0.
            qv_V3_AddTo(&middle, n0, n1);
            mesh.AddFace(quad, UnitVector(middle), 0.0f);
        }
    }
    // Reached with nothing when every face was skipped and no strip was added.
    if (mesh.triangles.empty()) return nullptr;
    QV::Model* model = qv_Model_Create(static_cast<int>(mesh.vertices.size()), static_cast<int>(mesh.triangles.size() / 3),
                                       nullptr, "Polyhedron", 0);
    if (!model) return nullptr;
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) model->appData->vertices[i].position = mesh.vertices[i].position;
    for (std::size_t t = 0; t < mesh.triangles.size() / 3; ++t) {
        QV::ModelAppFace& face = model->appData->faces[t];
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t index = mesh.triangles[t * 3 + static_cast<std::size_t>(c)];
            face.vertices[c] = static_cast<std::int32_t>(index);
            // Each corner has four floats in uv and only the first two are filled here: corner 2
            // writes entries 8 and 9.
            face.uv[c * 4 + 0] = mesh.vertices[index].u;
            face.uv[c * 4 + 1] = mesh.vertices[index].v;
        }
    }
    QV::Lump* lump = QV::Lump::CreateWithObject("Polyhedron", model);
    const QV::ModelContext context;
    // Finalising comes after positions, indices and texture coordinates are in place. The
    // creator's reference is dropped last, which leaves the lump holding the model.
    qv_Model_Finalise(model, kPolyhedronFinaliseMask, &context);
    model->Release();
    return lump;
}

QV::Lump* qv_Lump_CreateFromForm(const qvForm* form) {
    if (!form) return nullptr;
    switch (form->type) {
        case QV_FORM_NULL:
        case QV_FORM_WIREFRAME: return nullptr;
        case QV_FORM_POLYHEDRON: return qv_Lump_CreatePolyhedron(form->poly, 0.0f);
        case QV_FORM_ROUNDED_POLYHEDRON: return qv_Lump_CreatePolyhedron(form->poly, form->poly.rounding);
        case QV_FORM_CUBOID: return BoxLump(form->cuboid.local_box, &form->cuboid.matrix);
        case QV_FORM_ALIGNED_CUBOID:
        case QV_FORM_POLYGON:
        // The bounds are drawn as they stand with no matrix, so a polygon shows as its box and not
        // as its outline.
        case QV_FORM_CRUSHABLE_CUBOID: return BoxLump(form->poly.bounds, nullptr);
        case QV_FORM_SPHERE: {
            qvM34 placement;
            qv_M34_SetIdentity(&placement);
            placement.m[3][0] = form->sphere.centre.x;
            placement.m[3][1] = form->sphere.centre.y;
            placement.m[3][2] = form->sphere.centre.z;
            return CarriedBy(QV::Lump::CreateSphere("sphere", kSphereLevel, form->sphere.radius), placement);
        }
        case QV_FORM_TICTAC: {
            qvM34 placement;
            float length = 0.0f;
            // The length measured here also sizes the model, so the capsule and its placement
            // agree on where end1 is.
            qv_Form_CapsulePlacement(form->tictac, &placement, &length);
            return CarriedBy(QV::Lump::CreateTicTac(form->tictac.radius, length), placement);
        }
        case QV_FORM_ALIGNED_HALF_SPACE:
        case QV_FORM_HALF_SPACE: {
            qvM34 placement;
            if (!qv_Form_HalfSpacePlacement(*form, &placement, nullptr)) return nullptr;
            return CarriedBy(QV::Lump::CreateHalfSpace(), placement);
        }
        default:
            qv_SetErrorLocation(kQvShapesSourceFile, __LINE__);
            qv_FatalError("qv_Lump_CreateFromForm", "Unknown shape");
            return nullptr;
    }
}

QV::Lump* qv_Lump_CreateFromShape(const qvShape* shape) {
    // A null shape gives an empty lump, not null, unlike qv_Lump_CreateFromForm.
    auto* lump = new QV::Lump("shape");
    if (!shape) return lump;
    for (const qvForm* form = shape->forms; form; form = form->next) {
        QV::Lump* child = qv_Lump_CreateFromForm(form);
        // Forms that draw nothing return null and are passed over, so the number of children can
        // be lower than the number of forms.
        if (!child || child == lump || child->parent == lump) continue;
        lump->AttachChild(child);
    }
    return lump;
}
