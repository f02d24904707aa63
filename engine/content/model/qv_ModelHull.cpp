// Hulls of models reduced towards a target vertex count.
#include "engine/content/model/qv_ModelHull.h"

#include "engine/content/model/qv_Model.h"
#include "engine/system/memory/qv_Memory.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Reduces a model's source vertices until their convex hull comes near a target vertex count.
// qv_Hull_FromModel allocates a block and hands it to qv_Hull_FromModelInto, which builds a hull,
// compares its vertex count with the target and scales the number of input points for the next
// build. When a build uses fewer points than the model has, qv_Hull_SelectPoints chooses them by
// thinning out close pairs. The model is only read, and results come back as vertex indices into
// it.
int HullSourceCount(const QV::Model* model) { return model->appData ? model->appData->VertexCount() : 0; }

const qvV3& HullSourcePoint(const QV::Model* model, int index) { return model->appData->vertices[static_cast<std::size_t>(index)].position; }

// The square root is left out because finding the closest pair only needs the order of the
// distances.
float HullDistanceSquared(const qvV3& a, const qvV3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

int qv_Hull_SelectPoints(const QV::Model* model, int k, int* indices) {
    if (!model) return QV_HULL_NO_MODEL;
    const int m = std::min(HullSourceCount(model), kQvHullSelectMaxPoints);
    // Together with the next check this leaves 0 <= k < m, so m is at least 1 and the table size
    // below cannot go negative.
    if (k >= m) return QV_HULL_TOO_MANY_POINTS;
    if (k < 0 || !indices) return QV_HULL_TOO_FEW_POINTS;
    // Squared distances of every pair j < i, row i starting at i (i - 1) / 2.
    std::vector<float> table;
    std::vector<char> removed;
    try {
        // One entry per unordered pair: 4 points need 6, and 512 points need 130816.
        table.resize(static_cast<std::size_t>(m) * static_cast<std::size_t>(m - 1) / 2);
        removed.assign(static_cast<std::size_t>(m), 0);
    } catch (const std::bad_alloc&) {
        return QV_HULL_OUT_OF_MEMORY;
    }
    const auto at = [&](int i, int j) -> float& {
        // Puts the larger index first, so either order finds the same entry: (1, 3) becomes (3,
        // 1), at 3 * 2 / 2 + 1 = 4. The two indices must differ, because a point has no entry with
        // itself.
        if (j > i) std::swap(i, j);
        return table[static_cast<std::size_t>(i) * static_cast<std::size_t>(i - 1) / 2 + static_cast<std::size_t>(j)];
    };
    for (int i = 1; i < m; ++i) {
        for (int j = 0; j < i; ++j) at(i, j) = HullDistanceSquared(HullSourcePoint(model, i), HullSourcePoint(model, j));
    }
    for (int round = 0; round < m - k; ++round) {
        int bestI = -1, bestJ = -1;
        float best = 0.0f;
        for (int i = 1; i < m; ++i) {
            if (removed[static_cast<std::size_t>(i)]) continue;
            for (int j = 0; j < i; ++j) {
                if (removed[static_cast<std::size_t>(j)]) continue;
                // A strict comparison, so among equally close pairs the first one found is kept.
                if (bestI < 0 || at(i, j) < best) {
                    best = at(i, j);
                    bestI = i;
                    bestJ = j;
                }
            }
        }
        if (bestI < 0) break;
        // Of the closest pair, the point that is nearer to all the others says the least about the shape.
        float sumI = 0.0f, sumJ = 0.0f;
        for (int p = 0; p < m; ++p) {
            if (removed[static_cast<std::size_t>(p)] || p == bestI || p == bestJ) continue;
            // The table holds squares; the roots make these sums of true distances.
            sumI += std::sqrt(at(p, bestI));
            sumJ += std::sqrt(at(p, bestJ));
        }
        // On equal sums bestJ goes, the lower index of the pair.
        removed[static_cast<std::size_t>(sumI < sumJ ? bestI : bestJ)] = 1;
    }
    int written = 0;
    for (int i = 0; i < m; ++i) {
        if (!removed[static_cast<std::size_t>(i)]) indices[written++] = i;
    }
    return 0;
}

int qv_Hull_FromModelInto(qvPolyhedron* hull, const QV::Model* model, int minimumTarget, int maxPoints, int* indices, int* count) {
    if (!model) return QV_HULL_NO_MODEL;
    if (!hull || !indices) return QV_HULL_TOO_FEW_POINTS;
    const int vertices = HullSourceCount(model);
    const int c = std::min(vertices, maxPoints);
    if (maxPoints < 3 || c < 3) return QV_HULL_TOO_FEW_POINTS;
    if (c > kQvHullMaxCount) return QV_HULL_TOO_MANY_POINTS;
    // Keeps the target between 3 and c: a request of 0 becomes 3, and one above c becomes c.
    const int target = minimumTarget <= 2 ? 3 : std::min(minimumTarget, c);
    int e = c;
    int code = 0;
    for (;;) {
        if (e >= vertices) {
            e = vertices;
            for (int i = 0; i < e; ++i) indices[i] = i;
        } else if (const int selected = qv_Hull_SelectPoints(model, e, indices)) {
            return selected;
        }
        // Refilled for every build, because the block then holds the previous hull and its
        // num_points the hull's own vertex count.
        for (int i = 0; i < e; ++i) hull->points[i] = HullSourcePoint(model, indices[i]);
        hull->num_points = static_cast<std::int16_t>(e);
        hull->num_edges = 0;
        hull->num_planes = 0;
        code = qv_Hull_Build(hull, nullptr, kQvHullModelTolerance);
        // Reports how many points went into the build, which is the number of valid indices, not
        // the hull's vertex count.
        if (count) *count = e;
        const int g = hull->num_points;
        // A zero count must leave here, since g is the divisor below.
        if (g == 0 || (code != QV_HULL_SOLID && code != QV_HULL_FLAT) || g == target) break;
        // Assumes hull size grows in proportion to the input: target 8 with 100 points giving 40
        // hull vertices tries 8 * 100 / 40 = 20 next. The wider type keeps the product from
        // overflowing.
        const int next = static_cast<int>(static_cast<long long>(target) * e / g);
        // No smaller set to try (or the same one again): the reduction has gone as far as it can.
        if (next >= c || next == e || next < 3) break;
        e = next;
    }
    return code;
}

int qv_Hull_FromModel(int* count, int* indices, const QV::Model* model, int minimumTarget, int maxPoints) {
    if (!model) return QV_HULL_NO_MODEL;
    const int c = std::min(HullSourceCount(model), maxPoints);
    if (maxPoints < 3 || c < 3) return QV_HULL_TOO_FEW_POINTS;
    // Room for c points is enough, because the search starts at c and later tries fewer.
    qvPolyhedron* hull = qv_Hull_Alloc(c);
    if (!hull) return QV_HULL_OUT_OF_MEMORY;
    const int code = qv_Hull_FromModelInto(hull, model, minimumTarget, maxPoints, indices, count);
    qv_Mem_Free(hull);
    return code;
}
