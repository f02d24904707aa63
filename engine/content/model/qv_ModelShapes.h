// Collision shapes built from render geometry, for objects that have no authored collision shape: a box,
// a convex hull reduced to a share of its points, a bounding sphere or capsule, hulls with point, face or
// edge limits, rounded and oriented boxes, and merged hulls of whole lump hierarchies.
//
// The builders read a model's vertex positions (placed by a matrix when one is given) and its bounds.
// Models of kQvModelShapeMaxPoints points or more give no reduced hull. Forms come with the creator's
// reference (count 0); shapes hold the only reference on their forms. Unless said otherwise a form made
// here is not derived (a hull has its points, edges and planes but no bounds; a box, sphere or capsule
// only its parameters): callers derive the new shape, normally with qvShape::UpdateBounds(true).
//
// Method numbers (qv_Shape_CreateFromModel): 0 box over the bounds; 1-5 the hull reduced to 1, 25, 50, 75
// and 100 percent of its spare points; 6 bounding sphere; 7 bounding capsule.
//
// Threads: the hull builds read the global hull settings and the hierarchy walks use the lump code's
// process-wide walk storage: one thread at a time.
#pragma once

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"

#include <functional>

namespace QV {
class Lump;
class Model;
}  // namespace QV

inline constexpr int kQvModelShapeMaxPoints = 513;

// Decides whether a lump of a hierarchy takes part (the root is asked first; a refused root gives none).
using qvLumpShapeFilter = std::function<bool(const QV::Lump* lump)>;

qvShape* qv_Shape_CreateFromModel(const QV::Model* model, int method);
qvShape* qv_Shape_CreateBoxFromModel(const QV::Model* model);
// The hull reduced to percent of its spare points (0: an AlignedCuboid over the bounds); null for a missing
// model, 513 points or more, or a failing hull.
qvForm* qv_Form_CreateHullFromModel(const QV::Model* model, const qvM34* matrix, int percent);
qvShape* qv_Shape_CreateHullFromModel(const QV::Model* model, int percent);
qvForm* qv_Form_CreateSphereFromModel(const QV::Model* model);
qvShape* qv_Shape_CreateSphereFromModel(const QV::Model* model);
qvForm* qv_Form_CreateCapsuleFromModel(const QV::Model* model);
qvShape* qv_Shape_CreateCapsuleFromModel(const QV::Model* model);
// A hull of at most limit points over all the model's points (qv_Hull_BuildLimited with the fine count
// and the coarse tolerance); the rounded form is a RoundedPolyhedron with that rounding.
qvForm* qv_Form_CreateLimitedHullFromModel(const qvM34* matrix, const QV::Model* model, int fine, int limit,
                                           float coarse);
qvForm* qv_Form_CreateRoundedLimitedHullFromModel(const qvM34* matrix, const QV::Model* model, int fine, int limit,
                                                  float coarse, float rounding);
qvShape* qv_Shape_CreateLimitedHullFromModel(const QV::Model* model, int fine, int limit, float coarse);
// Rebuilds every hull of the shape with the limit while the results are 0 or 3, then the bounds; the
// first other result at once.
int qv_Shape_LimitHulls(qvShape* shape, int fine, float coarse, int limit);
// Hulls reduced until at most limit faces (edges); the wire frames keep points and edges only.
qvForm* qv_Form_CreateHullWithPlaneLimit(const QV::Model* model, int faceLimit);
qvShape* qv_Shape_CreateHullWithPlaneLimit(const QV::Model* model, int faceLimit);
qvForm* qv_Form_CreateWireFrameFromModel(const QV::Model* model, int edgeLimit);
qvShape* qv_Shape_CreateWireFrameFromModel(const QV::Model* model, int edgeLimit);
qvForm* qv_Form_CreateWireFrameHullFromModel(const QV::Model* model, int percent);
qvShape* qv_Shape_CreateWireFrameHullFromModel(const QV::Model* model, int percent);
qvShape* qv_Shape_CreateRoundedHullFromModel(const QV::Model* model, int percent, float rounding);
// The bounds' corners moved inwards by r = min(half the smallest extent, fraction·half the largest),
// rounding r, derived.
qvForm* qv_Form_CreateRoundedBoxFromModel(const QV::Model* model, float fraction);
qvShape* qv_Shape_CreateRoundedBoxFromModel(const QV::Model* model, float fraction);
// A Cuboid of least volume around the points (the bounds when no rotation does better).
qvForm* qv_Form_CreateOrientedBoxFromModel(const QV::Model* model);
qvShape* qv_Shape_CreateOrientedBoxFromModel(const QV::Model* model);

// Hierarchies: the model lumps below root (filtered), each with its matrix relative to root.
// One merged hull (limited hulls of 16 points, fine count 6, coarse tolerance 0.05), derived; null when no
// model takes part or the limits fail.
qvShape* qv_Shape_CreateHullFromHierarchy(const qvLumpShapeFilter& filter, QV::Lump* root, qvFormScratch* scratch);
qvShape* qv_Shape_CreateHullFromHierarchyDefault(QV::Lump* root, qvFormScratch* scratch);
qvShape* qv_Shape_CreateRoundedHullFromHierarchy(const qvLumpShapeFilter& filter, QV::Lump* root, int fine, int limit,
                                                 float coarse, float rounding, qvFormScratch* scratch);
qvShape* qv_Shape_CreateRoundedHullFromHierarchyDefault(QV::Lump* root, int fine, int limit, float coarse,
                                                        float rounding, qvFormScratch* scratch);
// One full hull per model lump, then the bounds.
qvShape* qv_Shape_CreateHullsFromHierarchy(QV::Lump* root);
// One limited hull (fine count 6, point limit 16, coarse tolerance 0.05) per model lump that passes the
// filter, each placed by its matrix relative to root and then by the frame, appended as its own form; the
// finished shape is limited again with the same values. Null when no form results or that check fails.
qvShape* qv_Shape_BuildFromLumpTree(QV::Lump* root, const qvM34& frame, const qvLumpShapeFilter& filter);
