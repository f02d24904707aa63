// qvLumpHooks: what the lump code asks of the subsystems above this library.
//
// Lumps carry records of physics, dynamics, action replay, effects, materials, lights and skinned models,
// all of which live in libraries built on top of this one. Each of those fills its slots when it starts;
// a slot left empty means that subsystem is not running, and the lump code does what it does when there
// is no such record (no body to release, no replay to record into, no light kind to read, ...).
//
// Threads: the table is filled during start-up, on the main thread, before lumps are made.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

struct qvPhysicsObject;
struct qvOctree;
struct qvShape;

namespace QV {
struct RenderBucketItem;
class ByteCursor;
class Lump;
class LumpObject;
class Material;
class Model;
class SkinnedModel;
class Light;
class LumpWriter;
class ContentContext;
namespace Graphics {
class GpuResource;
}
struct LumpRay;
struct LumpRayFilter;
}  // namespace QV

struct qvLumpHooks {
    // ---- dynamics and physics ----
    // Lets the dynamics side go of a dying lump (qv_Lump_TearDownDynamics): controller record, controllers,
    // body, world, pool binding.
    void (*tearDownDynamics)(QV::Lump* lump);
    // Frees the lump's own octree (HAS_OCTREE set) or takes its item out of an ancestor's octree; the lump
    // code clears the slot and the flag afterwards.
    void (*releaseOctree)(QV::Lump* lump);
    // Releases a model's own octree when the model is destroyed.
    void (*releaseModelOctree)(qvOctree* octree);
    // Binds a lump to a dynamics pool entry (0 unbinds), and records its insertion into the level.
    void (*dynPoolBindLump)(QV::Lump* lump, std::uint16_t poolIndex);
    void (*dynPoolRecordInsertIntoLevel)(QV::Lump* lump);
    // The world matrix of a physics body.
    void (*bodyWorldMatrix)(const qvPhysicsObject* body, qvM34* out);
    // A world-absolute lump whose body hangs from a parent body by a joint: sets the matrix's translation
    // so that the joint's anchor in the body meets its anchor in the parent body (the rotation rows are
    // kept) and copies the matrix into the body's world matrix. False (matrix untouched) when the lump has
    // no body or its body no parent joint.
    bool (*placeOnParentJoint)(QV::Lump* lump, qvM34* matrix);
    // Octrees: cast a ray (in the octree lump's space; the cast's filter, null for none, passed on whole)
    // below limit, reporting the lump filed in the octree that was hit, its face and barycentric weights;
    // build one from a hierarchy's models; read and write the octree chunk of object files (version -1:
    // current). A read that gives null sets stale when the chunk was read whole but is out of date (the
    // reader then builds the tree anew); otherwise the chunk was malformed.
    bool (*octreeRayCast)(qvOctree* octree, const QV::LumpRay& ray, const QV::LumpRayFilter* filter, float* limit,
                          QV::Lump** hitLump, int* face, float* weights);
    // Walks a model's own octree along the ray (in the model's space), handing each candidate face once to
    // test (which lowers *limit on a hit); true when a face was hit.
    bool (*modelTreeSearch)(qvOctree* tree, const QV::LumpRay& ray, bool stop_at_first, float* limit,
                            bool (*test)(void* user, const QV::LumpRay& ray, int face, float* limit), void* user);
    qvOctree* (*octreeBuildFromLump)(QV::Lump* lump);
    qvOctree* (*octreeRead)(QV::ByteCursor& cursor, QV::Lump* lump, int version, bool* stale);
    void (*octreeWrite)(const qvOctree* octree, QV::LumpWriter& out);
    // Casts a ray against the collision shape of the lump's dynamics pool entry; false when it has none
    // or the ray misses below *t. On a hit *t and *normal are set.
    bool (*poolShapeRayIntersect)(const QV::Lump* lump, const QV::LumpRay& ray, float* t, qvV3* normal);
    // The collision shape of a physics body, and of the lump's dynamics pool entry (null for none): the
    // collision bounds of a hierarchy are made of their boxes.
    const qvShape* (*bodyShape)(const qvPhysicsObject* body);
    const qvShape* (*poolShape)(const QV::Lump* lump);
    // Whether a collision shape placed by the matrix touches the static geometry of the hierarchy: the
    // shape's box (grown by the margin) is queried against the hierarchy and the shape tested against the
    // faces found (at most 500). False when the physics is not there.
    bool (*shapeOverlapsHierarchy)(QV::Lump* lump, const qvShape* shape, const qvM34& placement, float margin);
    // Writes a "MAKE_MATRIX_GLOBAL" replay record for the lump (1 made absolute, 0 made relative).
    void (*recordMakeMatrixGlobal)(QV::Lump* lump, std::uint8_t value);

    // ---- effects ----
    // Drops pending effect work aimed at a dying lump.
    void (*vfxOnLumpDestroyed)(QV::Lump* lump);
    // The effect instances on the lump and every lump below it get their "emit_direction" bound to the
    // vector (which outlives them), and those with an effect that were never started are queued to start
    // (nothing while a replay plays back): the fragments of a broken object spray along their flight.
    void (*vfxStartEffectsAlong)(QV::Lump* lump, const qvV3* direction);

    // ---- materials, models, lights ----
    void (*materialAddRef)(QV::Material* material);
    void (*materialRelease)(QV::Material* material);
    // Replaces a material by another on every face of a model; whether anything was replaced.
    bool (*modelReplaceMaterial)(QV::Model* model, QV::Material* newMaterial, QV::Material* oldMaterial);
    // Carries a skinned model's root matrix along by m (root = root · m).
    void (*skinnedModelCarryRoot)(QV::SkinnedModel* model, const qvM34& m);
    // A light's kind: 0 directional, 1 point, 2 spot, others above.
    int (*lightKind)(const QV::Light* light);
    // A renderable's own path for a render-bucket item whose per-item count is too large for a descriptor
    // (QV::Light::InsertOversize); while empty such an item is only refused.
    void (*lightInsertOversize)(QV::Light* light, const QV::RenderBucketItem& item);
    // A light's reach: its range, and for a spot the sine and cosine of the cone's half angle.
    void (*lightReach)(const QV::Light* light, float* range, float* coneSine, float* coneCosine);
    // The model files: load (or share an already loaded) model by name, with one reference for the
    // caller, or null; save one to path (its extension replaced by ".MDL"): 0, 20 or an error code.
    QV::Model* (*modelLoad)(const char* name, const QV::ContentContext* context);
    int (*modelSave)(QV::Model* model, const char* path, bool writeAppData, bool writeGeometry);
    // Writes a material as an old material file at path (".MTL" appended); keepExisting leaves a file that
    // is there: 0, or the writer's code.
    int (*materialSave)(const QV::Material* material, const char* path, bool keepExisting);
    // Old object files: a light of kind 0 directional, 1 point, 2 spot from its colour (0x00RRGGBB), range
    // and cone angles in degrees, with one reference, or null; and the wrapping of a lump's model into a
    // skinned model.
    QV::LumpObject* (*lightCreate)(int kind, std::uint32_t colour, float range, float innerDegrees, float outerDegrees);
    // Writes a light to path with its extension replaced by ".light": 0, or 20 when it cannot be written.
    int (*lightSave)(QV::Light* light, const char* path);
    // Writes an image of a material to folder + its file name + ".img": 0, or the writer's code (nothing
    // for a resource that is not an image).
    int (*imageSave)(QV::Graphics::GpuResource* image, const char* folder);
    void (*attachSkinnedModel)(QV::Lump* lump);

    // ---- lump pools ----
    // Whether the dynamics side still holds the lump through its links (a live linked record, or the
    // second link set), so that a lump pool must not take it (or its subtree) back.
    bool (*lumpPoolKeeps)(const QV::Lump* lump);
};

// The installed hooks; subsystems set their entries at start-up.
qvLumpHooks& qv_Lump_GetHooks();
