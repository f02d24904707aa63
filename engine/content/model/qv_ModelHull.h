// Hulls of models: the convex hull of a model's source vertices reduced towards a target vertex count, for
// collision forms that must stay small.
//
// The search builds the hull of c = min(vertex count, maximum points) vertices; while the hull has more
// (or fewer) vertices than the target it builds again from T * e / g of them, chosen by
// qv_Hull_SelectPoints, as long as that is fewer than c. Results are the hull builder's codes
// (qvHullResult): 6 no model, 7 fewer than 3 points, 5 out of memory, 4 more points asked for than offered.
#pragma once

#include "engine/maths/hull/qv_Hull.h"

namespace QV {
class Model;
}  // namespace QV

// The most vertices qv_Hull_SelectPoints compares pair by pair.
inline constexpr int kQvHullSelectMaxPoints = 512;

// The reduction in a caller's block, which holds at least min(vertex count, maxPoints) points with the
// default capacities (qv_Hull_Alloc). indices receives the model vertex indices of the last build's points
// (room for as many). Returns the last build's code (0 solid or 3 flat are hulls) or an error above.
int qv_Hull_FromModelInto(qvPolyhedron* hull, const QV::Model* model, int minimumTarget, int maxPoints, int* indices,
                          int* count);
// The same search on a block of its own, freed afterwards: on success indices and count hold the chosen model
// vertices.
int qv_Hull_FromModel(int* count, int* indices, const QV::Model* model, int minimumTarget, int maxPoints);
// Keeps k of the first min(vertex count, 512) vertices, repeatedly dropping from the closest pair the one
// nearer to the rest; their indices, ascending, to indices. 0; 4 when k is not below that count; 5 out of
// memory; 6 without a model.
int qv_Hull_SelectPoints(const QV::Model* model, int k, int* indices);
