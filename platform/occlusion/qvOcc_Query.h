// The kit's visibility queries over a tome. This kit has no portal data: a tome object or cluster is
// visible when its box meets the camera's frustum, which is what a kit without occlusion data may answer
// (everything in view is reported visible). Each visible object comes with its squared distance from the
// camera (0 inside the box) and its projected size: the share of the screen covered by the screen
// rectangle of its box (1 when the box reaches behind the camera).
//
// Cameras are given by their view-projection in column form (clip = M · (x, y, z, 1), the depth range of
// clip z is 0 .. w) and their position; the six frustum planes are derived from the matrix.
//
// A query object is built in memory the caller gives (qvOcc_CreateQuery); it keeps the tome it reads and
// the last frame stamp. A query result holds the visible objects and clusters of the last query and the
// camera it ran with, against which the box and sphere tests of that view are answered.
//
// Threads: a query object and a result belong to one thread at a time; tomes are shared read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/occlusion/qvOcc_Tome.h"

struct qvOccCamera {
    float viewProjection[4][4] = {};
    float position[3] = {};
    // Inside where a·x + b·y + c·z + d >= 0.
    float planes[6][4] = {};
};

// A camera from its view-projection (column form) and position.
qvOccCamera qvOcc_MakeCamera(const float viewProjection[4][4], const float position[3]);

struct qvOccQueryParams {
    float accurateOcclusionThreshold = 0.0f;
    float cameraTranslationUncertainty = 0.0f;
    float minimumContribution = 0.0f;
    // Objects whose projected size is below this share of the screen are not reported.
    float minimumScreenSize = 0.0f;
};

// The visible objects (tome indices with distance and size, in parallel) and clusters of one query.
struct qvOccQueryResult {
    std::vector<std::uint32_t> objects;
    std::vector<float> distances;
    std::vector<float> sizes;
    std::vector<std::uint32_t> clusters;
    qvOccCamera camera;
    bool hasCamera = false;

    // Room for the tome's counts (the lists may still grow).
    void Reserve(std::uint32_t objectCount, std::uint32_t clusterCount);
    void Clear();
};

struct qvOccQuery;

// The query object's size; a buffer smaller than this (or not 16-byte aligned) gives null.
std::size_t qvOcc_QuerySize();
qvOccQuery* qvOcc_CreateQuery(void* buffer, std::size_t size, const qvOccTome* tome);
void qvOcc_DestroyQuery(qvOccQuery* query);
// Points the query at another tome (a reloaded one).
void qvOcc_SetQueryTome(qvOccQuery* query, const qvOccTome* tome);
std::uint32_t qvOcc_GetQueryStamp(const qvOccQuery* query);

// Part `part` of `partCount` of the view's query (the tome's objects and clusters split into equal runs)
// into result, which is cleared first. 0, or 1 for a query without a usable tome (nothing reported).
int qvOcc_QueryVisibility(qvOccQuery* query, std::uint32_t frameStamp, const qvOccCamera& camera, qvOccQueryResult* result,
                          int part, int partCount, const qvOccQueryParams& params);

// A box against the query of a result: 0 not visible, 1 partly inside the frustum, 3 wholly inside; the
// projected size written. 0 for a result without a query.
int qvOcc_TestBox(const qvOccQueryResult& result, const float min[3], const float max[3], float* size);

struct qvOccSphere {
    float centre[3];
    float radius;
};
// The indices (into spheres) of the spheres that meet the result's frustum, in order; their number.
std::uint32_t qvOcc_TestSpheres(const qvOccQueryResult& result, const qvOccSphere* spheres, std::uint32_t count,
                                std::uint32_t* visible);

// Shadow casters: each cascade is a camera; a caster is reported with the mask of the cascades its box
// meets. With the plane method only casters within `distance` of the main camera are reported.
inline constexpr int kQvOccMaxCascades = 10;
struct qvOccShadowQuery {
    int method = 0;  // 0 mask, 1 plane
    float lightDirection[3] = {};
    float distance = 0.0f;
    qvOccCamera mainCamera;
    qvOccCamera cascades[kQvOccMaxCascades];
    int cascadeCount = 0;
};
struct qvOccCaster {
    std::uint32_t object;
    std::uint32_t cascadeMask;
};
// The tome objects that cast into some cascade.
void qvOcc_QueryShadowCasters(const qvOccTome* tome, const qvOccShadowQuery& query, std::vector<qvOccCaster>* out);
// The cascade mask of one box.
std::uint32_t qvOcc_TestCasterBox(const qvOccShadowQuery& query, const float min[3], const float max[3]);
