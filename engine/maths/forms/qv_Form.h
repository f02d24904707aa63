// qv_Form: one convex collision primitive (a box, a convex polyhedron, a sphere, a capsule, a half-space
// and their variants), the unit from which collision shapes (qv_Shape.h) are built.
//
// A form is one fixed-size record whatever its kind, so forms pool and copy cheaply; what varies lives
// in a union laid out per kind, and the variable-length data of the box and polyhedral kinds (points,
// edges, face planes) in separately allocated blocks sized by the Euler bounds of a convex polyhedron
// (3V − 6 edges, 2V − 4 faces). Everything is in the form's own frame; a placement is a qvM34 (p·M).
//
//   kind  name                 parameters                    derived
//    1    "AlignedCuboid"      bounds                        8 corners; edges = the shared box table
//    2    "Polyhedron"         points                        hull edges and planes, bounds
//    3    "WireFrame"          points, edges                 bounds (no planes)
//    4    "Polygon"            points (coplanar)             hull edges and planes, bounds
//    5    "Sphere"             radius, centre                bounds, radius_squared
//    6    "TicTac" (capsule)   radius, end0, end1, flag_ds   bounds
//    7    "Cuboid"             local_box, matrix             8 placed corners, bounds
//    8    "AlignedHalfSpace"   axis 0..5, offset             (unbounded)
//    9    "HalfSpace"          plane (solid: n·p − d < 0)    (unbounded)
//   10    "RoundedPolyhedron"  points, rounding              hull edges, planes, edge data, bounds
//   11    "CrushableCuboid"    bounds                        none
//
// Life: create, write the parameters, derive (qv_Form_UpdateDerived), query, release. Every query
// assumes current derived data. Forms are reference counted (QV::ReferenceCount: a creator holds the
// first reference at count 0).
//
// Ownership: a form owns its name and its blocks, except the shared box edge table and any block a
// merge lent it from a qvFormScratch (the `borrowed` marks); a successful derivation copies lent blocks
// into blocks of its own. The counts of the polyhedral kinds are capacities at creation and actual counts
// once derived; the real sizes of the blocks are kept in `capacity`, so a later derivation of the same
// form never writes past them.
//
// Threads: a form is used by one thread at a time. The two settings below are process-wide atomics
// read once per build, so builds on worker threads do not race with a caller changing them.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/objects/qv_ReferenceCount.h"

// ---- Kinds, names and codes ---------------------------------------------------------------------

enum qvFormKind : std::int32_t {
    QV_FORM_NULL = 0,
    QV_FORM_ALIGNED_CUBOID = 1,
    QV_FORM_POLYHEDRON = 2,
    QV_FORM_WIREFRAME = 3,
    QV_FORM_POLYGON = 4,
    QV_FORM_SPHERE = 5,
    QV_FORM_TICTAC = 6,
    QV_FORM_CUBOID = 7,
    QV_FORM_ALIGNED_HALF_SPACE = 8,
    QV_FORM_HALF_SPACE = 9,
    QV_FORM_ROUNDED_POLYHEDRON = 10,
    QV_FORM_CRUSHABLE_CUBOID = 11,
};
inline constexpr int kQvFormKinds = 12;

// The axes of an AlignedHalfSpace: bit 0 selects the minus direction, axis >> 1 the coordinate.
enum qvFormAxis : std::int32_t {
    QV_FORM_AXIS_X_PLUS = 0,
    QV_FORM_AXIS_X_MINUS = 1,
    QV_FORM_AXIS_Y_PLUS = 2,
    QV_FORM_AXIS_Y_MINUS = 3,
    QV_FORM_AXIS_Z_PLUS = 4,
    QV_FORM_AXIS_Z_MINUS = 5,
};

// Kind names by kind ("Null" … "CrushableCuboid") and axis names by axis ("XPlus" … "ZMinus"), as the
// dynamics text files write them.
extern const char* const qv_FormKindNames[kQvFormKinds];
extern const char* const qv_FormAxisNames[6];

// Engine error codes of the collision geometry, with their texts.
enum : int {
    QV_ERR_FORM_NOT_IN_LIST = 206,
    QV_ERR_INVALID_CONVEX_HULL = 213,
};
inline constexpr const char* kQvFormNotInListText = "dynamics: Form not in list";
inline constexpr const char* kQvInvalidConvexHullText = "dynamics: Invalid convex hull";
// Where the collision geometry's fatal errors say they come from.
inline constexpr const char* kQvShapesSourceFile = "SOURCE\\COMMON\\MATHS\\qv_Shapes";

// The 12 corner pairs of a box (corner bits: 1 max x, 2 max y, 4 max z), shared by every box form and
// never written.
extern const qvHullEdge qv_BoxEdges[12];

// `borrowed` marks: the block belongs to somebody else (a qvFormScratch).
enum : std::uint8_t {
    QV_FORM_BORROWED_POINTS = 1,
    QV_FORM_BORROWED_PLANES = 2,
    QV_FORM_BORROWED_EDGES = 4,
};

// ---- The record -------------------------------------------------------------------------------------

// The real sizes of a polyhedral form's blocks (in the block's spare box).
struct qvFormCapacity {
    std::int32_t points;
    std::int32_t edges;
    std::int32_t planes;
    float unused[3];
};

// Kinds 1, 2, 3, 4, 10, 11: the polyhedral block, then the polyhedral extras.
struct qvFormPoly : qvPolyhedron {
    qvHullEdgePlanes* edge_data;  // RoundedPolyhedron: the two faces of each edge, written by the hull build
    float rounding;               // the solid is every point within this of the hull (RoundedPolyhedron)
    std::uint8_t borrowed;        // QV_FORM_BORROWED_* marks
    qvFormCapacity capacity;
    qvM34 transform;              // zero at creation; carried along by qv_Form_Transform
};
// Kind 7: the polyhedral block (8 placed corners, shared edges), then the box in its own frame.
struct qvFormCuboid : qvPolyhedron {
    qvBox local_box;
    qvM34 matrix;  // places local_box in the form's frame
};
struct qvFormSphere {
    qvBox bounds;
    float radius;
    qvV3 centre;
    float radius_squared;
};
struct qvFormTicTac {
    qvBox bounds;
    float radius;
    std::uint8_t flag_ds;
    qvV3 end0;
    qvV3 end1;
};
struct qvFormAlignedHalfSpace {
    std::int32_t axis;  // qvFormAxis
    float offset;
};
struct qvFormHalfSpace {
    qvPlane plane;
};

// The collision code's names for the record's fields, where they differ: the kind is `type`, the owner's word
// `data` is `substance` (the contact code reads it as the form's substance slot when it is not 0), `cmf` and
// `cef` are collision_member_flags and collision_exclusion_flags, the owner's `id` is `label`; in the kind
// blocks a RoundedPolyhedron's `radius` is poly.rounding, its `edgeFaces` poly.edge_data and its
// `borrowedBlocks` poly.borrowed; a Cuboid's `localMin`/`localMax` are cuboid.local_box and its `placement`
// cuboid.matrix; a TicTac's `openEnd`, `endA` and `endB` are tictac.flag_ds, end0 and end1; an
// AlignedHalfSpace's `axisCode` is aligned.axis; a HalfSpace's `normal` and `distance` are half.plane.
struct qvForm : public QV::ReferenceCount {
    std::int32_t type = 0;                         // qvFormKind
    std::int32_t substance = 0;                    // physics substance index
    std::uint16_t collision_member_flags = 0;      // groups the form belongs to (1 at creation)
    std::uint8_t disabled = 0;                     // keeps the form out of shape bounds and contact tests
    std::uint16_t collision_exclusion_flags = 0;   // groups it never touches
    char* name = nullptr;                          // owned (engine heap) or null
    qvForm* next = nullptr;                        // the next form of the shape that holds this one
    std::int32_t label = 0;                        // user value shown in descriptions
    union {
        qvFormPoly poly;  // kinds 1, 2, 3, 4, 10, 11
        qvFormCuboid cuboid;
        qvFormSphere sphere;
        qvFormTicTac tictac;
        qvFormAlignedHalfSpace aligned;
        qvFormHalfSpace half;
    };

    // A zero-filled record of the null kind; qv_Form_Create is the way to make a usable form.
    qvForm();
    ~qvForm() override;

    // Frees the name and clears it.
    void FreeName();
    // Frees the name, then keeps an owned copy of text (nothing when text is null).
    void SetName(const char* text);

    // The polyhedral block of the box, polyhedral and Cuboid kinds; null for the others.
    qvPolyhedron* Polyhedron();
    const qvPolyhedron* Polyhedron() const;
    // The bounds of the bounded kinds; null for half-spaces and the null kind.
    const qvBox* Bounds() const;
};

// True for the kinds whose points come from a hull build (2, 3, 4, 10).
inline bool qv_Form_IsPolyhedral(int kind) {
    return kind == QV_FORM_POLYHEDRON || kind == QV_FORM_WIREFRAME || kind == QV_FORM_POLYGON ||
           kind == QV_FORM_ROUNDED_POLYHEDRON;
}
inline bool qv_Form_IsHalfSpace(int kind) { return kind == QV_FORM_ALIGNED_HALF_SPACE || kind == QV_FORM_HALF_SPACE; }

// ---- Settings ------------------------------------------------------------------------------------

// The absolute tolerance every form hull build passes (0.0005 at start). Read once per build.
extern std::atomic<float> qv_HullTolerance;
// The kind given to polyhedra built from models (2; the rounded model builds use 10).
extern std::atomic<std::int32_t> qv_ModelFormKind;
inline constexpr float kQvHullFineTolerance = 0.0005f;
inline constexpr float kQvHullCoarseTolerance = 0.01f;
// Sets the hull tolerance to 0.01.
void qv_Form_SetCoarseHullTolerance();
float qv_Form_GetHullTolerance();
// The form's substance slot (the physics substance table's index); Set returns 0.
std::int32_t qv_Form_GetSubstance(const qvForm* form);
int qv_Form_SetSubstance(qvForm* form, std::int32_t slot);

// ---- Creation and derivation -----------------------------------------------------------------------

// A new form of the kind, reference count 0 (args: kinds 2, 4, 10 point count, edge capacity, plane
// capacity; kind 3 point count, edge capacity; others none; a zero capacity asks for the default; null
// args count as zeros). A kind outside 1..11 raises "Unknown shape". A point count outside 0..32767 is
// refused: null, with a log line.
qvForm* qv_Form_Create(int kind, const int* args);
// The same with the kind's arguments as ints after the kind.
qvForm* qv_Form_New(int kind, ...);
qvForm* qv_Form_CreateV(int kind, va_list args);

// Recomputes the kind's derived data: 0, or 213 when its hull cannot be built (the form then keeps its
// kind and bounds and has no edges or planes). The plain form takes the global hull tolerance.
int qv_Form_UpdateDerived(qvForm* form);
int qv_Form_UpdateDerivedWith(qvForm* form, float hull_tolerance);

// Default capacities for n points: n + 2 planes for n ≤ 5, else 2n − 4; 3n − 6 edges (1 ..32767).
inline int qv_Form_DefaultPlaneCount(int n) { return qv_Hull_PlaneCapacity(n); }
inline int qv_Form_DefaultEdgeCount(int n) { return qv_Hull_EdgeCapacity(n); }

// ---- Editing -----------------------------------------------------------------------------------------

// Carries the form through the matrix in place (an AlignedCuboid grows to the bounds of its placed box;
// an AlignedHalfSpace becomes a HalfSpace). Kinds 0 and 11 are left unchanged.
void qv_Form_Transform(qvForm* form, const qvM34& m);
// A new form (count 0), a copy of the given one placed by m when given. Kinds 7, 8, 9, 11 raise "Can't
// clone this form type yet" and give null.
qvForm* qv_Form_CloneTransformed(const qvForm* form, const qvM34* m);

// Working blocks a caller lends to a run of merges: points, planes and edges (12288, 16384 and 4096
// bytes: room for 1024 of each). The forms that borrowed them must be derived (which copies the blocks
// out) before the record is destroyed.
struct qvFormScratch {
    struct Block {
        void* data;
        std::size_t size;
    };
    Block points;
    Block planes;
    Block edges;

    qvFormScratch();
    ~qvFormScratch();
    qvFormScratch(const qvFormScratch&) = delete;
    qvFormScratch& operator=(const qvFormScratch&) = delete;
};

// Appends the source's points (placed by m when given) to the target, whose edges, planes and bounds
// become capacities awaiting the next derivation. Returns 0, or 30 (target unchanged, log line) when
// the merged point count would not fit a 16-bit count. The first serves Polyhedron and Polygon targets,
// the second RoundedPolyhedron targets.
int qv_Form_MergePoints(qvForm* target, const qvForm* source, const qvM34* m, qvFormScratch* scratch);
int qv_Form_MergeRounded(qvForm* target, const qvForm* source, const qvM34* m, qvFormScratch* scratch);
// Resizes a polyhedral form to n points (the first ones kept) with fresh default capacities.
void qv_Form_SetPointCount(qvForm* form, int n);

// A new AlignedCuboid with these bounds, derived.
qvForm* qv_Form_CreateBoxFromBounds(const qvBox& box);
// A new RoundedPolyhedron of the box's corners moved inwards by r, rounding r, derived.
qvForm* qv_Form_CreateRoundedBox(const qvBox& box, float r);
// A new rounded form filling the box: a RoundedPolyhedron whose rounding is half the smallest extent,
// or a TicTac or Sphere when its points collapse to two or one.
qvForm* qv_Form_CreateRoundedFromBox(const qvBox& box);

// ---- Small helpers -------------------------------------------------------------------------------

// The plane of an AlignedHalfSpace: the unit vector of its axis (+1 or −1 on that coordinate) and d =
// offset, so that its solid is n·p − d < 0 like a HalfSpace's.
void qv_Plane_FromAligned(qvPlane* out, int axis, float offset);

// min −= value and max += value on every axis.
void qv_Box_Grow(qvBox* box, float value);
// Deletes a non-null object through its deleting destructor, whatever its count; returns 0.
int qv_Object_Release(QV::ReferenceCount* object);
