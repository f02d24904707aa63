// Frustum visibility of tome objects, clusters, boxes and spheres.
#include "platform/occlusion/qvOcc_Query.h"

#include <algorithm>
#include <cmath>
#include <new>

// Answers what a camera sees of a tome by testing boxes against the six frustum planes of its
// matrix. qvOcc_MakeCamera derives the planes; qvOcc_QueryVisibility then runs them over the
// tome's object and cluster boxes and fills a result the caller owns. The result keeps a copy of
// the camera, so later box and sphere tests need neither query nor tome, but the visibility call
// must come first. Shadow casters bypass query and result and test object boxes against cascade
// cameras. The query object borrows its tome, which must outlive its use.
struct qvOccQuery {
    const qvOccTome* tome = nullptr;
    std::uint32_t stamp = 0;
};

namespace {

constexpr float kBehindCamera = 1e-6f;

// The planes are not normalised, so this is the distance times the normal's length: the sign can
// be used directly, the size only after scaling.
float Dot(const float plane[4], float x, float y, float z) { return plane[0] * x + plane[1] * y + plane[2] * z + plane[3]; }

// 0 outside a plane, 1 crossing one, 3 inside all.
int Classify(const qvOccCamera& camera, const float min[3], const float max[3]) {
    int result = 3;
    // One plane can reject the box, but a crossing only lowers the result, since a later plane may
    // still reject. For plane (-1, 0, 0, 1), x from 2 to 3 gives -1 at the farthest corner:
    // outside. With x from 0 to 3 the corners give 1 and -2: crossing. A box beyond a frustum edge
    // that no single plane rejects still counts as crossing.
    for (const auto& plane : camera.planes) {
        // The box corners farthest along and against the plane's normal.
        const float px = plane[0] >= 0 ? max[0] : min[0], nx = plane[0] >= 0 ? min[0] : max[0];
        const float py = plane[1] >= 0 ? max[1] : min[1], ny = plane[1] >= 0 ? min[1] : max[1];
        const float pz = plane[2] >= 0 ? max[2] : min[2], nz = plane[2] >= 0 ? min[2] : max[2];
        if (Dot(plane, px, py, pz) < 0.0f) return 0;
        if (Dot(plane, nx, ny, nz) < 0.0f) result = 1;
    }
    return result;
}

float SquaredDistance(const float p[3], const float min[3], const float max[3]) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Per axis, the gap to the nearest face, or 0 between the faces: p = 5 against 1 to 3 adds
        // 2 squared, 4.
        const float d = p[i] < min[i] ? min[i] - p[i] : (p[i] > max[i] ? p[i] - max[i] : 0.0f);
        sum += d * d;
    }
    return sum;
}

float ProjectedSize(const qvOccCamera& camera, const float min[3], const float max[3]) {
    // Starts inverted so that the first corner sets both ends.
    float lo[2] = {1.0f, 1.0f}, hi[2] = {-1.0f, -1.0f};
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {(corner & 1) ? max[0] : min[0], (corner & 2) ? max[1] : min[1], (corner & 4) ? max[2] : min[2]};
        const auto& m = camera.viewProjection;
        float clip[4];
        for (int r = 0; r < 4; ++r) clip[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
        // Dividing by a w near or below zero would blow up or mirror the corner, so one such
        // corner makes the whole box count as full screen.
        if (clip[3] <= kBehindCamera) return 1.0f;
        for (int a = 0; a < 2; ++a) {
            const float v = std::clamp(clip[a] / clip[3], -1.0f, 1.0f);
            lo[a] = std::min(lo[a], v);
            hi[a] = std::max(hi[a], v);
        }
    }
    if (hi[0] < lo[0] || hi[1] < lo[1]) return 0.0f;
    // The clamped screen is 2 by 2, so a quarter of the area is the share: x from -0.5 to 0.5 and
    // y from 0 to 1 give 0.25.
    return (hi[0] - lo[0]) * (hi[1] - lo[1]) * 0.25f;
}

// Each part ends where the next begins, so the parts neither overlap nor leave gaps: 10 items in 3
// parts give 0-3, 3-6 and 6-10, the end excluded.
void Range(std::size_t count, int part, int parts, std::size_t* first, std::size_t* end) {
    *first = count * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts);
    *end = count * static_cast<std::size_t>(part + 1) / static_cast<std::size_t>(parts);
}

}  // namespace

qvOccCamera qvOcc_MakeCamera(const float viewProjection[4][4], const float position[3]) {
    qvOccCamera camera;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) camera.viewProjection[r][c] = viewProjection[r][c];
    for (int i = 0; i < 3; ++i) camera.position[i] = position[i];
    const auto& m = camera.viewProjection;
    // Left, right, bottom, top, near (clip z >= 0), far (clip z <= w).
    const int rows[6][2] = {{0, 1}, {0, -1}, {1, 1}, {1, -1}, {2, 0}, {2, -1}};
    for (int p = 0; p < 6; ++p) {
        const int row = rows[p][0], sign = rows[p][1];
        for (int c = 0; c < 4; ++c) {
            const float w = m[3][c], v = m[row][c];
            // The clip rule -w <= x becomes w + x >= 0 and x <= w becomes w - x >= 0; sign 0 uses
            // the z row alone, for z >= 0.
            camera.planes[p][c] = sign == 0 ? v : (sign > 0 ? w + v : w - v);
        }
    }
    return camera;
}

void qvOccQueryResult::Reserve(std::uint32_t objectCount, std::uint32_t clusterCount) {
    objects.reserve(objectCount);
    distances.reserve(objectCount);
    sizes.reserve(objectCount);
    clusters.reserve(clusterCount);
}

// Empties the lists but keeps their capacity for the next query, and leaves the camera as it was.
void qvOccQueryResult::Clear() {
    objects.clear();
    distances.clear();
    sizes.clear();
    clusters.clear();
}

std::size_t qvOcc_QuerySize() { return sizeof(qvOccQuery); }

qvOccQuery* qvOcc_CreateQuery(void* buffer, std::size_t size, const qvOccTome* tome) {
    if (!buffer || size < sizeof(qvOccQuery) || reinterpret_cast<std::uintptr_t>(buffer) % alignof(qvOccQuery) != 0) return nullptr;
    // Built in place: the caller's memory must stay valid until qvOcc_DestroyQuery, which runs the
    // destructor but frees nothing.
    auto* query = new (buffer) qvOccQuery;
    query->tome = tome;
    return query;
}

void qvOcc_DestroyQuery(qvOccQuery* query) {
    if (query) query->~qvOccQuery();
}

void qvOcc_SetQueryTome(qvOccQuery* query, const qvOccTome* tome) {
    if (query) query->tome = tome;
}

std::uint32_t qvOcc_GetQueryStamp(const qvOccQuery* query) { return query ? query->stamp : 0; }

int qvOcc_QueryVisibility(qvOccQuery* query, std::uint32_t frameStamp, const qvOccCamera& camera, qvOccQueryResult* result,
                          int part, int partCount, const qvOccQueryParams& params) {
    if (!result) return 1;
    // Clearing and storing the camera come before the checks, so a call that returns 1 leaves
    // empty lists, yet box and sphere tests answer for this camera.
    result->Clear();
    result->camera = camera;
    result->hasCamera = true;
    if (!query || qvOcc_GetTomeStatus(query->tome) != kQvOccStatusOk || partCount < 1 || part < 0 || part >= partCount) return 1;
    query->stamp = frameStamp;
    const std::uint32_t objects = qvOcc_GetObjectCount(query->tome);
    std::size_t first = 0, end = 0;
    Range(objects, part, partCount, &first, &end);
    for (std::size_t i = first; i < end; ++i) {
        const qvOccBox* box = qvOcc_GetObjectBox(query->tome, static_cast<std::uint32_t>(i));
        if (Classify(camera, box->min, box->max) == 0) continue;
        const float size = ProjectedSize(camera, box->min, box->max);
        // At the default threshold of 0 nothing is dropped here, not even a box with no projected
        // area.
        if (size < params.minimumScreenSize) continue;
        // The three lists are pushed together so that one index fits them all.
        result->objects.push_back(static_cast<std::uint32_t>(i));
        result->distances.push_back(SquaredDistance(camera.position, box->min, box->max));
        result->sizes.push_back(size);
    }
    Range(qvOcc_GetClusterCount(query->tome), part, partCount, &first, &end);
    for (std::size_t i = first; i < end; ++i) {
        const qvOccBox* box = qvOcc_GetClusterBox(query->tome, static_cast<std::uint32_t>(i));
        // Clusters are kept on the frustum test alone; the minimum screen size does not apply to
        // them.
        if (Classify(camera, box->min, box->max) != 0) result->clusters.push_back(static_cast<std::uint32_t>(i));
    }
    return 0;
}

int qvOcc_TestBox(const qvOccQueryResult& result, const float min[3], const float max[3], float* size) {
    if (size) *size = 0.0f;
    if (!result.hasCamera) return 0;
    const int inside = Classify(result.camera, min, max);
    if (inside != 0 && size) *size = ProjectedSize(result.camera, min, max);
    return inside;
}

std::uint32_t qvOcc_TestSpheres(const qvOccQueryResult& result, const qvOccSphere* spheres, std::uint32_t count,
                                std::uint32_t* visible) {
    if (!result.hasCamera || !spheres || !visible) return 0;
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const qvOccSphere& s = spheres[i];
        bool inside = true;
        for (const auto& plane : result.camera.planes) {
            const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
            // The radius is scaled by the normal's length to match the unnormalised plane: radius
            // 3 and length 2 reject below -6. A sphere just touching a plane stays.
            if (Dot(plane, s.centre[0], s.centre[1], s.centre[2]) < -s.radius * length) {
                inside = false;
                break;
            }
        }
        // Up to count indices are written, so visible needs room for that many.
        if (inside) visible[kept++] = i;
    }
    return kept;
}

std::uint32_t qvOcc_TestCasterBox(const qvOccShadowQuery& query, const float min[3], const float max[3]) {
    if (query.method == 1 && SquaredDistance(query.mainCamera.position, min, max) > query.distance * query.distance) return 0;
    std::uint32_t mask = 0;
    const int cascades = std::clamp(query.cascadeCount, 0, kQvOccMaxCascades);
    for (int j = 0; j < cascades; ++j)
        if (Classify(query.cascades[j], min, max) != 0) mask |= 1u << j;
    return mask;
}

void qvOcc_QueryShadowCasters(const qvOccTome* tome, const qvOccShadowQuery& query, std::vector<qvOccCaster>* out) {
    if (!out) return;
    out->clear();
    const std::uint32_t objects = qvOcc_GetObjectCount(tome);
    for (std::uint32_t i = 0; i < objects; ++i) {
        const qvOccBox* box = qvOcc_GetObjectBox(tome, i);
        // A mask of 0 means no cascade is met, and the object is left out.
        if (const std::uint32_t mask = qvOcc_TestCasterBox(query, box->min, box->max)) out->push_back({i, mask});
    }
}
