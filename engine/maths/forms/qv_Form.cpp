// Collision forms: the record, creation, derivation and destruction.
#include "engine/maths/forms/qv_Form.h"

#include <cstring>

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/memory/qv_Memory.h"

const char* const qv_FormKindNames[kQvFormKinds] = {
    "Null",    "AlignedCuboid", "Polyhedron",       "WireFrame", "Polygon",           "Sphere",
    "TicTac",  "Cuboid",        "AlignedHalfSpace", "HalfSpace", "RoundedPolyhedron", "CrushableCuboid",
};
const char* const qv_FormAxisNames[6] = {"XPlus", "XMinus", "YPlus", "YMinus", "ZPlus", "ZMinus"};

const qvHullEdge qv_BoxEdges[12] = {
    {0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
};

std::atomic<float> qv_HullTolerance{kQvHullFineTolerance};
std::atomic<std::int32_t> qv_ModelFormKind{QV_FORM_POLYHEDRON};

void qv_Form_SetCoarseHullTolerance() { qv_HullTolerance.store(kQvHullCoarseTolerance, std::memory_order_relaxed); }
float qv_Form_GetHullTolerance() { return qv_HullTolerance.load(std::memory_order_relaxed); }

std::int32_t qv_Form_GetSubstance(const qvForm* form) { return form->substance; }

int qv_Form_SetSubstance(qvForm* form, std::int32_t slot) {
    QV_ASSERT_MSG(form, "a form to set");
    form->substance = slot;
    return 0;
}

namespace {

void* qv_Form_Block(std::size_t bytes) { return bytes == 0 ? nullptr : qv_Mem_Alloc(bytes, QV_MEM_ZERO); }

// A box kind's corner block and the shared edge table.
void qv_Form_SetUpBox(qvPolyhedron* block) {
    block->num_points = 8;
    block->num_edges = 12;
    block->num_planes = 0;
    block->points = static_cast<qvV3*>(qv_Form_Block(8 * sizeof(qvV3)));
    block->edges = const_cast<qvHullEdge*>(qv_BoxEdges);
    block->planes = nullptr;
}

void qv_Form_ReportUnknownKind() {
    qv_SetErrorLocation(kQvShapesSourceFile, __LINE__);
    qv_FatalError("qv_Form_Create", "Unknown shape");
}

// After a successful hull: blocks a merge lent the form are copied into blocks of its own, sized for any
// later hull of the same points.
void qv_Form_OwnBorrowedBlocks(qvFormPoly* poly) {
    const int n = poly->num_points;
    if (poly->borrowed & QV_FORM_BORROWED_POINTS) {
        const int cap = n > 0 ? n : 1;
        qvV3* points = static_cast<qvV3*>(qv_Form_Block(sizeof(qvV3) * static_cast<std::size_t>(cap)));
        std::memcpy(points, poly->points, sizeof(qvV3) * static_cast<std::size_t>(n));
        poly->points = points;
        poly->capacity.points = cap;
    }
    if (poly->borrowed & QV_FORM_BORROWED_PLANES) {
        const int cap = qv_Hull_PlaneCapacity(n) > poly->num_planes ? qv_Hull_PlaneCapacity(n) : poly->num_planes;
        qvPlane* planes = static_cast<qvPlane*>(qv_Form_Block(sizeof(qvPlane) * static_cast<std::size_t>(cap)));
        std::memcpy(planes, poly->planes, sizeof(qvPlane) * static_cast<std::size_t>(poly->num_planes));
        poly->planes = planes;
        poly->capacity.planes = cap;
    }
    if (poly->borrowed & QV_FORM_BORROWED_EDGES) {
        const int cap = qv_Hull_EdgeCapacity(n) > poly->num_edges ? qv_Hull_EdgeCapacity(n) : poly->num_edges;
        qvHullEdge* edges = static_cast<qvHullEdge*>(qv_Form_Block(sizeof(qvHullEdge) * static_cast<std::size_t>(cap)));
        std::memcpy(edges, poly->edges, sizeof(qvHullEdge) * static_cast<std::size_t>(poly->num_edges));
        poly->edges = edges;
        poly->capacity.edges = cap;
    }
    poly->borrowed = 0;
}

// Kinds 2, 4 and 10: the hull, the kind it turns out to be, the bounds.
int qv_Form_DeriveHull(qvForm* form, float tolerance) {
    qvFormPoly& poly = form->poly;
    const bool rounded = form->type == QV_FORM_ROUNDED_POLYHEDRON;
    const qvHullCapacity capacity = {poly.capacity.edges, poly.capacity.planes};
    const int code = qv_Hull_BuildInto(&poly, capacity, rounded ? poly.edge_data : nullptr, tolerance);
    if (rounded && code == QV_HULL_COLLINEAR) {
        form->type = QV_FORM_WIREFRAME;
    } else if (!rounded && code == QV_HULL_SOLID) {
        form->type = QV_FORM_POLYHEDRON;
    } else if (!rounded && code == QV_HULL_FLAT) {
        form->type = QV_FORM_POLYGON;
    } else if (!(rounded && (code == QV_HULL_SOLID || code == QV_HULL_FLAT))) {
        poly.num_edges = 0;
        poly.num_planes = 0;
        return QV_ERR_INVALID_CONVEX_HULL;
    }
    qv_Box_FromPoints(&poly.bounds, poly.points, poly.num_points);
    if (rounded) {
        qv_Box_Grow(&poly.bounds, poly.rounding);
    }
    qv_Form_OwnBorrowedBlocks(&poly);
    return 0;
}

void qv_Form_BoxCorners(qvV3* corners, const qvBox& box) {
    for (int c = 0; c < 8; ++c) {
        corners[c] = {(c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y, (c & 4) ? box.max.z : box.min.z};
    }
}

}  // namespace

// ---- The record -------------------------------------------------------------------------------------

// The polyhedral variant is the largest: clearing it clears the whole kind block.
static_assert(sizeof(qvFormPoly) >= sizeof(qvFormCuboid) && sizeof(qvFormPoly) >= sizeof(qvFormSphere) &&
              sizeof(qvFormPoly) >= sizeof(qvFormTicTac) && sizeof(qvFormPoly) >= sizeof(qvFormHalfSpace));

qvForm::qvForm() { std::memset(static_cast<void*>(&poly), 0, sizeof(qvFormPoly)); }

qvForm::~qvForm() {
    switch (type) {
        case QV_FORM_ALIGNED_CUBOID:
        case QV_FORM_CRUSHABLE_CUBOID:
            qv_Mem_Free(poly.points);
            break;
        case QV_FORM_CUBOID:
            qv_Mem_Free(cuboid.points);
            break;
        case QV_FORM_POLYHEDRON:
        case QV_FORM_WIREFRAME:
        case QV_FORM_POLYGON:
        case QV_FORM_ROUNDED_POLYHEDRON:
            if (!(poly.borrowed & QV_FORM_BORROWED_POINTS)) qv_Mem_Free(poly.points);
            if (!(poly.borrowed & QV_FORM_BORROWED_EDGES)) qv_Mem_Free(poly.edges);
            if (!(poly.borrowed & QV_FORM_BORROWED_PLANES)) qv_Mem_Free(poly.planes);
            qv_Mem_Free(poly.edge_data);
            break;
        default:
            break;
    }
    FreeName();
}

void qvForm::FreeName() {
    qv_Mem_Free(name);
    name = nullptr;
}

void qvForm::SetName(const char* text) {
    FreeName();
    if (text != nullptr) {
        const std::size_t length = std::strlen(text);
        name = static_cast<char*>(qv_Mem_Alloc(length + 1, 0));
        std::memcpy(name, text, length + 1);
    }
}

qvPolyhedron* qvForm::Polyhedron() { return const_cast<qvPolyhedron*>(static_cast<const qvForm*>(this)->Polyhedron()); }

const qvPolyhedron* qvForm::Polyhedron() const {
    switch (type) {
        case QV_FORM_ALIGNED_CUBOID:
        case QV_FORM_POLYHEDRON:
        case QV_FORM_WIREFRAME:
        case QV_FORM_POLYGON:
        case QV_FORM_ROUNDED_POLYHEDRON:
        case QV_FORM_CRUSHABLE_CUBOID:
            return &poly;
        case QV_FORM_CUBOID:
            return &cuboid;
        default:
            return nullptr;
    }
}

const qvBox* qvForm::Bounds() const {
    switch (type) {
        case QV_FORM_SPHERE:
            return &sphere.bounds;
        case QV_FORM_TICTAC:
            return &tictac.bounds;
        default: {
            const qvPolyhedron* block = Polyhedron();
            return block != nullptr ? &block->bounds : nullptr;
        }
    }
}

// ---- Creation -----------------------------------------------------------------------------------------

qvForm* qv_Form_Create(int kind, const int* args) {
    if (kind < 1 || kind > 11) {
        qv_Form_ReportUnknownKind();
        qvForm* form = new qvForm();
        form->type = kind;
        form->collision_member_flags = 1;
        return form;
    }
    const int n = args != nullptr ? args[0] : 0;
    if (qv_Form_IsPolyhedral(kind) && (n < 0 || n > kQvHullMaxCount)) {
        qv_Log("qv_Form_Create: %d points do not fit a %s form; refused", n, qv_FormKindNames[kind]);
        return nullptr;
    }
    qvForm* form = new qvForm();
    form->type = kind;
    form->collision_member_flags = 1;
    switch (kind) {
        case QV_FORM_ALIGNED_CUBOID:
        case QV_FORM_CRUSHABLE_CUBOID:
            qv_Form_SetUpBox(&form->poly);
            form->poly.capacity = {8, 12, 0, {}};
            break;
        case QV_FORM_CUBOID:
            qv_Form_SetUpBox(&form->cuboid);
            break;
        case QV_FORM_POLYHEDRON:
        case QV_FORM_WIREFRAME:
        case QV_FORM_POLYGON:
        case QV_FORM_ROUNDED_POLYHEDRON: {
            qvFormPoly& poly = form->poly;
            const int edge_arg = args != nullptr ? args[1] : 0;
            const int plane_arg = (args != nullptr && kind != QV_FORM_WIREFRAME) ? args[2] : 0;
            int edges = edge_arg > 0 ? edge_arg : qv_Hull_EdgeCapacity(n);
            edges = edges > kQvHullMaxCount ? kQvHullMaxCount : edges;
            int planes = 0;
            if (kind != QV_FORM_WIREFRAME) {
                planes = plane_arg > 0 ? plane_arg : qv_Hull_PlaneCapacity(n);
                planes = planes > kQvHullMaxCount ? kQvHullMaxCount : planes;
            }
            poly.num_points = static_cast<std::int16_t>(n);
            poly.num_edges = static_cast<std::int16_t>(edges);
            poly.num_planes = static_cast<std::int16_t>(planes);
            poly.points = static_cast<qvV3*>(qv_Form_Block(sizeof(qvV3) * static_cast<std::size_t>(n)));
            poly.edges = static_cast<qvHullEdge*>(qv_Form_Block(sizeof(qvHullEdge) * static_cast<std::size_t>(edges)));
            poly.planes = static_cast<qvPlane*>(qv_Form_Block(sizeof(qvPlane) * static_cast<std::size_t>(planes)));
            poly.capacity = {n, edges, planes, {}};
            if (kind == QV_FORM_ROUNDED_POLYHEDRON) {
                poly.edge_data = static_cast<qvHullEdgePlanes*>(
                    qv_Form_Block(sizeof(qvHullEdgePlanes) * static_cast<std::size_t>(edges)));
                poly.rounding = 0.1f;
            }
            break;
        }
        default:
            break;  // spheres, capsules and half-spaces: the caller writes the parameters
    }
    return form;
}

qvForm* qv_Form_CreateV(int kind, va_list list) {
    int args[3] = {0, 0, 0};
    const int count = (kind == QV_FORM_POLYHEDRON || kind == QV_FORM_POLYGON || kind == QV_FORM_ROUNDED_POLYHEDRON)
                          ? 3
                          : (kind == QV_FORM_WIREFRAME ? 2 : 0);
    for (int i = 0; i < count; ++i) {
        args[i] = va_arg(list, int);
    }
    return qv_Form_Create(kind, args);
}

qvForm* qv_Form_New(int kind, ...) {
    va_list list;
    va_start(list, kind);
    qvForm* form = qv_Form_CreateV(kind, list);
    va_end(list);
    return form;
}

// ---- Derivation --------------------------------------------------------------------------------------

int qv_Form_UpdateDerivedWith(qvForm* form, float hull_tolerance) {
    QV_ASSERT_MSG(form, "qv_Form_UpdateDerivedWith needs its form");
    switch (form->type) {
        case QV_FORM_ALIGNED_CUBOID:
            qv_Form_BoxCorners(form->poly.points, form->poly.bounds);
            return 0;
        case QV_FORM_POLYHEDRON:
        case QV_FORM_POLYGON:
        case QV_FORM_ROUNDED_POLYHEDRON:
            return qv_Form_DeriveHull(form, hull_tolerance);
        case QV_FORM_WIREFRAME:
            if (form->poly.num_points > 0) {
                qv_Box_FromPoints(&form->poly.bounds, form->poly.points, form->poly.num_points);
            }
            return 0;
        case QV_FORM_SPHERE: {
            qvFormSphere& s = form->sphere;
            s.radius_squared = s.radius * s.radius;
            s.bounds = {{s.centre.x - s.radius, s.centre.y - s.radius, s.centre.z - s.radius},
                        {s.centre.x + s.radius, s.centre.y + s.radius, s.centre.z + s.radius}};
            return 0;
        }
        case QV_FORM_TICTAC: {
            qvFormTicTac& t = form->tictac;
            qv_Box_FromCorners(&t.bounds, t.end0, t.end1);
            qv_Box_Grow(&t.bounds, t.radius);
            return 0;
        }
        case QV_FORM_CUBOID: {
            qvFormCuboid& c = form->cuboid;
            qv_Box_Transform(&c.bounds, c.local_box, c.matrix);
            qv_Form_BoxCorners(c.points, c.local_box);
            for (int i = 0; i < 8; ++i) {
                qv_V3_MulM34(&c.points[i], c.matrix);
            }
            return 0;
        }
        case QV_FORM_ALIGNED_HALF_SPACE:
        case QV_FORM_HALF_SPACE:
        case QV_FORM_CRUSHABLE_CUBOID:
            return 0;
        default:
            qv_Form_ReportUnknownKind();
            return 0;
    }
}

int qv_Form_UpdateDerived(qvForm* form) { return qv_Form_UpdateDerivedWith(form, qv_Form_GetHullTolerance()); }

// ---- Small helpers -------------------------------------------------------------------------------

void qv_Box_Grow(qvBox* box, float value) {
    QV_ASSERT_MSG(box, "qv_Box_Grow needs its box");
    box->min = {box->min.x - value, box->min.y - value, box->min.z - value};
    box->max = {box->max.x + value, box->max.y + value, box->max.z + value};
}

int qv_Object_Release(QV::ReferenceCount* object) {
    delete object;
    return 0;
}

qvFormScratch::qvFormScratch()
    : points{qv_Mem_Alloc(12288, QV_MEM_ZERO), 12288},
      planes{qv_Mem_Alloc(16384, QV_MEM_ZERO), 16384},
      edges{qv_Mem_Alloc(4096, QV_MEM_ZERO), 4096} {}

qvFormScratch::~qvFormScratch() {
    qv_Mem_Free(points.data);
    qv_Mem_Free(planes.data);
    qv_Mem_Free(edges.data);
}
