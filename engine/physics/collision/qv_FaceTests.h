// Face tests: yes-or-no tests between gathered faces (qv_DynFaceCaches.h) and rays, segments, lines,
// spheres, capsules, polyhedra, boxes and whole shapes. Only the ray tests give more: the hit parameter,
// the hit point and the face hit.
//
// Rays: a face is met at start + t * direction with 0 <= t <= limit (1.0001 for segments, the largest
// float for infinite rays). A direction within 2.3841858e-7 of the face's plane never hits; the edges take
// a tolerance of 1e-4 (an exact edge hit counts). A face whose material is not double-sided is met from its
// front only, unless the test is two-sided: the filtered list tests and every form test are.
//
// Forms are placed in the face frame by a placement (form frame -> face frame; null: the identity); the
// tests that need the other way take its inverse as well. Form kinds a test does not handle (planes in
// the list dispatch; oriented boxes and planes in the single-face dispatch) come only from data: each is
// logged once per kind and the test answers false.
//
// Threads: no shared state except the query box of the list-box test (the calling thread's own) and the
// once-per-kind log marks (atomic).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"

#include <cstdint>

struct qvForm;
struct qvShape;

inline constexpr float kQvFaceRay_Parallel = 2.3841858e-7f;
inline constexpr float kQvFaceRay_EdgeTolerance = 1.0001f;
inline constexpr float kQvFaceRay_EdgeSlack = -1e-4f;
inline constexpr float kQvFaceRay_SegmentLimit = 1.0001f;
inline constexpr float kQvFaceList_Margin = 0.01f;

// A ray record: start, direction (for a segment the vector to its end), infinite.
struct qvFaceRay {
    qvV3 start;
    qvV3 direction;
    std::uint8_t infinite;
};

// The filter of list ray tests. Bit 0: the face owner's ownerType & ownerMask must equal ownerValue; bit 1:
// the face material's collision bits & materialMask must equal materialValue (faces without a material
// pass). Any non-zero flag word also makes the test two-sided.
struct qvFaceRayFilter {
    std::uint32_t flags;
    std::uint32_t materialMask, materialValue;
    std::uint32_t ownerMask, ownerValue;
};
inline constexpr std::uint32_t kQvFaceFilter_Owner = 0x1;
inline constexpr std::uint32_t kQvFaceFilter_Material = 0x2;

// ---- Rays, segments and lines ---------------------------------------------------------------------------

// Non-zero on a hit; *limit becomes the hit parameter, *point (may be null) the hit point.
int qv_Face_RayIntersect(const qvV3& start, const qvV3& direction, const qvFace& face, qvV3* point, float* limit,
                         bool twoSided = false);
// The nearest accepted hit over the list; every output may be null.
int qv_FaceList_RayIntersect(const qvFaceList* list, const qvFaceRay& ray, const qvFaceRayFilter* filter,
                             qvFace** face, float* limit, qvV3* point);
int qv_FaceList_RayIntersectSimple(const qvFaceRay& ray, const qvFaceList* list, qvFace** face, float* limit);
// The segment from -> to against the list, two-sided; the hit point.
bool qv_FaceList_SegmentHit(const qvV3& from, const qvFaceList* list, const qvV3& to, qvV3* point);
int qv_Face_RayRecordIntersect(const qvFace& face, const qvFaceRay& ray);
inline int qv_Face_RayRecordHits(const qvFace& face, const qvFaceRay& ray) { return qv_Face_RayRecordIntersect(face, ray); }
// The infinite line through the point (both ways, no culling) against a face: *t and the point on it.
bool qv_Face_LineIntersect(const qvV3& point, const qvV3& direction, const qvFace& face, qvV3* hit, float* t);
// The first face of the list in list order that the line meets.
qvFace* qv_FaceList_LineIntersect(const qvV3& point, const qvFaceList* list, const qvV3& direction, qvV3* hit);

// ---- One face against a primitive (in the face frame unless said) -------------------------------------------

bool qv_Face_IntersectsSphere(const qvFace& face, const qvV3& centre, float radius);
// Looser: the plane within the radius and, for each edge the centre lies strictly outside of, that edge's
// plane too; the plane distance goes to *distance (may be null) on contact.
bool qv_Face_IntersectsSphereDistance(const qvV3& centre, const qvFace& face, float radius, float* distance);
bool qv_Face_IntersectsCapsule(const qvFace& face, const qvForm& capsule, const qvM34* inverse, const qvM34& placement,
                               float margin);
bool qv_Face_IntersectsPolyhedron(const qvFace& face, const qvForm& form, const qvM34& inverse, const qvM34& placement);
bool qv_Face_IntersectsPolyhedronFast(const qvFace& face, const qvForm& form, const qvM34& inverse, const qvM34& placement);
// Separating axes of the triangle and the box placed by placement (touching intervals do not separate).
bool qv_Face_IntersectsBox(const qvFace& face, const qvBox& box, const qvM34& placement);

// A plane is a unit normal and a distance: below is n . v - d <= 0.
bool qv_Face_HasVertexBelowPlane(const qvFace& face, const qvPlane& plane);
bool qv_FaceList_HasVertexBelowPlane(const qvFaceList* list, const qvPlane& plane);
// The signed distances are neither all strictly positive nor all strictly negative.
bool qv_Face_StraddlesPlane(const qvFace& face, const qvPlane& plane);
bool qv_FaceList_FindStraddling(const qvPlane& plane, const qvFaceList* list, qvFace** face);

// ---- Forms and shapes ----------------------------------------------------------------------------------

bool qv_DynFace_IntersectsForm(const qvFace& face, const qvForm& form, const qvM34* placement);
bool qv_DynFace_IntersectsShape(const qvFace& face, const qvShape& shape, const qvM34* placement);
bool FaceListToFormIntersection(const qvFaceList* list, const qvForm& form, const qvM34& inverse, const qvM34& placement);
bool FaceListToFormIntersectionMargin(const qvFaceList* list, const qvForm& form, const qvM34& inverse,
                                      const qvM34& placement, float margin);
bool qv_FaceList_IntersectsForm(const qvForm& form, const qvFaceList* list, const qvM34* placement, float margin);
bool qv_FaceList_IntersectsShape(const qvFaceList* list, const qvShape& shape, const qvM34* placement);
// Every form that takes part (qv_Form_TakesPart).
bool qv_FaceList_IntersectsActiveShape(const qvShape& shape, const qvFaceList* list, const qvM34* placement);
// The box placed by placement against the list (sets the calling thread's query box).
bool qv_FaceList_IntersectsBox(const qvBox& box, const qvFaceList* list, const qvM34* placement);

// A form takes part in the active-shape test as in the world collision: when its flag byte (disabled) is 0
// and its exclusion groups share no bit with the world collision mask (qv_Physics_GetWorldCollisionMask).
bool qv_Form_TakesPart(const qvForm& form);
