// QV::Model: the engine's renderable mesh, the lump object that shows geometry.
//
// A model holds up to two representations of its mesh:
//   appData   the editable source geometry: plain vertex and face arrays, with normals, texture
//             coordinates and colours per face corner. Readers and builders fill it; qv_Model_Finalise
//             derives face planes, corner normals and bounds from it.
//   geometry  the render geometry: render vertices, render triangles and mesh parts with their
//             materials, built from the source geometry by the renderer's model code (or read directly
//             from a model file) and drawn by the renderer.
// Either may be absent: a model made in code may have only source geometry until it is finalised; a
// model loaded without "keep arrays" has only render geometry.
//
// Every live model is listed in one process-wide registry (creation order) under a reader/writer spin
// lock, so that loaders can share an already loaded model by name. A model leaves the registry on its
// last release, before its destructor runs, so a walk never meets a model being destroyed. A walk holds
// the lock shared throughout: its callback must not create a model or drop a last reference (both need
// the lock exclusively); doing so is reported as a fatal error instead of spinning for ever.
//
// Ownership: reference counted (interlocked, one reference at creation). The model owns its source and
// render geometry and holds one reference on each level-of-detail model and on each part's material;
// source faces point at materials without a reference of their own.
#pragma once

#include "engine/graphics/device/qv_MeshRenderItem.h"
#include "engine/graphics/device/qv_PooledRange.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Quat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct qvOctree;

namespace QV {

class Material;
class Model;
class ModelContext;
class Lump;

// Source-geometry flags.
inline constexpr std::uint32_t kModelApp_OneSmoothingGroup = 0x1;
inline constexpr std::uint32_t kModelApp_Requested = 0x2;
inline constexpr std::uint32_t kModelApp_Skinned = 0x4;

// Model flags (modelFlags).
inline constexpr std::uint8_t kModelFlag_ForceDefaultFormat = 0x01;
inline constexpr std::uint8_t kModelFlag_Skinned = 0x08;
inline constexpr std::uint8_t kModelFlag_PositionNormals = 0x10;
inline constexpr std::uint8_t kModelFlag_NotShared = 0x40;
// Second model flags (modelFlags2).
inline constexpr std::uint8_t kModelFlag2_Packed = 0x01;
inline constexpr std::uint8_t kModelFlag2_Thin = 0x02;
inline constexpr std::uint8_t kModelFlag2_VerticesDirty = 0x04;   // pendingVertices waits for upload
inline constexpr std::uint8_t kModelFlag2_CreateFlag = 0x08;      // the low bit of qv_Model_Create's flag
inline constexpr std::uint8_t kModelFlag2_LoadFlag = 0x10;        // second load-flag word bit 0x1, or the file
inline constexpr std::uint8_t kModelFlag2_LevelOfDetail = 0x20;
// A model's vertex format when none was asked for, or when forceDefaultFormat is set.
inline constexpr std::uint32_t kModelDefaultVertexFormat = 150148;

// Render-geometry flags.
inline constexpr std::uint32_t kModelGeometry_Busy = 0x4000;

// The most streams of each kind a vertex-format word can name (qv_VertexFormat.h).
inline constexpr std::uint32_t kModelPositionStreams = 3;
inline constexpr std::uint32_t kModelFrameStreams = 3;  // normals, tangents, binormals
inline constexpr std::uint32_t kModelColourStreams = 3;
inline constexpr std::uint32_t kModelTexCoordSets = 15;

struct ModelAppVertex {
    qvV3 position;
    const std::uint32_t* renderGroup;  // this vertex's render vertices in derivedC (null when not built)
    std::int16_t renderCount;
};

struct ModelAppFace {
    std::int32_t vertices[3];
    float uv[12];              // per corner: first set u, v, second set u, v
    std::uint32_t colours[3];  // per corner, 0xAARRGGBB
    Material* material;        // no reference of its own
    std::uint32_t smoothing;   // smoothing-group mask
    std::uint16_t flags;       // face-flag word (edge and crease bits, deletion mark)
    std::uint8_t degenerate;   // 1 when the face has no usable plane
    qvV3 cornerNormals[3];
    qvV3 normal;
    float planeDistance;
    std::uint32_t spare;       // kept from the model file
};

struct ModelSkinBone {
    char name[32];
    std::int8_t parentOffset;
    qvM34 matrix;
};

struct ModelSkinVertex {
    static constexpr int kMaxInfluences = 20;
    std::int16_t influenceCount;
    std::uint16_t bones[kMaxInfluences];
    float weights[kMaxInfluences];
    qvV3 offsets[kMaxInfluences];
};

struct ModelSkinData {
    std::vector<ModelSkinBone> bones;
    std::vector<ModelSkinVertex> vertices;  // one per source vertex
};

struct ModelAppData {
    std::vector<ModelAppVertex> vertices;
    std::vector<ModelAppFace> faces;
    std::uint32_t flags = 0;
    std::vector<std::uint32_t> derivedA;  // per render triangle: the source face it came from
    std::vector<std::uint32_t> derivedC;  // render vertices grouped by source vertex
    ModelSkinData* skin = nullptr;         // owned
    Model* model = nullptr;

    int VertexCount() const { return static_cast<int>(vertices.size()); }
    int FaceCount() const { return static_cast<int>(faces.size()); }
};

// A render triangle: three render-vertex indices, its part and its flag word (0x1000 hidden; edge bits
// copied from its source face).
struct ModelRenderFace {
    std::uint32_t vertices[3];
    std::uint16_t part;
    std::uint16_t flags;
};

// A part's index data as model files keep it: 16-bit offsets from a base vertex; span is the largest
// offset plus one.
struct ModelIndexRange {
    std::uint32_t baseVertex = 0;
    std::uint32_t vertexSpan = 0;
    std::vector<std::uint16_t> indices;
};

struct ModelPart;
// A part's material callback: may replace *material (the lump's world matrix and the part's index are
// given); false leaves the part undrawn.
using ModelPartMaterialFn = bool (*)(Lump* lump, Material** material, const qvM34* world, ModelPart* part, int index);

struct ModelPart {
    Material* material = nullptr;  // one reference
    ModelPartMaterialFn materialCallback = nullptr;
    std::uint32_t firstFace = 0;   // range of render triangles drawn by the part
    std::uint32_t faceCount = 0;
    std::uint16_t baseVertex = 0;
    std::uint32_t flags = 0;       // 0x1 hidden
    // Orders the parts of one material in the draw lists (ascending, before the part's identity). Model
    // files carry no such byte: a part read from one keeps 0, and code that builds parts may set it.
    std::uint8_t orderKey = 0;
    float radius = 0.0f;
    qvV3 centre{};
    qvBox box{};
    ModelIndexRange strip;         // one triangle strip (winding alternates; repeated-vertex triangles skipped)
    ModelIndexRange list;          // whole triangles, three offsets each
    // The part's render item: the GPU copies of the strip (its first slice) and the list (its second),
    // 16-bit indices (a copy of the part starts without them), and the vertex layout they are drawn with.
    Graphics::MeshRenderItem renderItem;
    std::uint32_t vertexFormat = 0;
    std::uint32_t vertexStride = 0;
    std::uint32_t inputLayout = 0;  // 0 while no vertex-layout registry exists
};

// The skeleton of a skinned render mesh (its skin binding): as model files carry it, or built from the
// source geometry's skin record (Build).
struct ModelSkeletonBone {
    char name[33];                 // the first 32 characters
    qvV3 boxMin, boxMax;           // in bone space
    qvV3 offset;                   // from the parent bone, in the parent's frame
    std::int8_t parent, firstChild, nextSibling;  // -1 (the byte 255) for none
    float rotation[4];             // bind pose quaternion x, y, z, w
    qvV3 position;                 // bind pose position
    std::uint8_t attachment;       // 255: none
    qvM34 inverseBind;             // built bindings only: the inverse of the bind matrix
};

// The bones a skinned figure hands over to other lumps (a rag-doll's bodies), at most
// kBoneAttachmentSlots: per entry the lump tag the lump is found by, the bone, the bone's rotation relative
// to its lump at bind time (lumpRelative) and its first child's rotation relative to it (childRelative).
// Entry i drives the skinned model's bone-lump slot i; a bone's record names its entry.
inline constexpr int kBoneAttachmentSlots = 8;
struct BoneAttachmentTable {
    std::int32_t count = 0;
    std::uint8_t tags[kBoneAttachmentSlots] = {};
    std::uint8_t bones[kBoneAttachmentSlots] = {};
    qvQuat lumpRelative[kBoneAttachmentSlots] = {};
    qvQuat childRelative[kBoneAttachmentSlots] = {};
};

struct ModelSkeleton {
    std::int16_t slotsPerVertex = 0;  // at most 4
    std::int16_t rootBone = 0;
    std::int32_t boneMapSlot = 0;     // the bone-map slot of the bone names (qv_BoneMaps.h)
    std::vector<ModelSkeletonBone> bones;
    // Per render vertex: its influence count and the index of its first influence.
    std::vector<std::int16_t> vertexInfluenceCounts;
    std::vector<std::uint32_t> vertexFirstInfluence;
    std::vector<std::uint16_t> influenceBones;
    std::vector<float> influenceWeights;
    // Built bindings only: per render vertex its source vertex's position, and the caller's per-render-vertex
    // values (empty without them).
    std::vector<qvV3> restPositions;
    std::vector<qvV3> restVectors;
    // The mesh's bind positions and normals, kept by the first software skinning of the mesh (which then
    // rewrites the position and normal streams from them; skinning the streams in place would compound).
    std::vector<qvV3> bindPositions;
    std::vector<qvV3> bindNormals;
    // Optional (key byte, bone index) pairs.
    std::vector<std::pair<std::uint8_t, std::int16_t>> boneLookup;
    // Absent until the first bone is handed to a lump; only grows.
    std::optional<BoneAttachmentTable> attachments;

    // A binding from a skin record, for the render vertices grouped by source vertex (renderGroup and
    // renderCount of each source vertex; a render vertex in no group has no influences). Influences of
    // weight above 0.1 grow their bone's box; every influence is kept, slotsPerVertex is capped at 4.
    // renderVectors, when given, holds one value per render vertex. Writes each source vertex's position
    // into the first offset of its skin entry. Null for a record it cannot bind: more than 127 bones, a
    // parent, influence bone or render vertex out of range, fewer skin entries than source vertices, or a
    // bone whose bind matrix has no inverse.
    static std::unique_ptr<ModelSkeleton> Build(ModelSkinData& skin, const std::vector<ModelAppVertex>& vertices,
                                                std::uint32_t renderVertexCount, const qvV3* renderVectors);
    // Frees the per-bone and per-vertex arrays and the look-up table.
    void Release();
    // The bone of the first look-up entry with the key, or -1.
    int FindBone(std::uint8_t key) const;
};
using SkinBinding = ModelSkeleton;

// The render geometry. Render vertices are kept as parallel streams.
struct ModelGeometry {
    std::uint32_t flags = 0;
    std::int32_t memorySize = static_cast<std::int32_t>(sizeof(ModelGeometry));  // accounted to the model
    std::uint32_t vertexBufferBytes = 0;  // the byte size of the GPU vertex buffer (and of pending uploads)
    std::vector<ModelRenderFace> faces;
    std::vector<qvV3> positions;
    std::vector<qvV3> normals;
    std::vector<std::uint32_t> colours;  // empty when the mesh has no colour stream
    std::vector<qvV2> uv0;
    std::vector<qvV2> uv1;
    // Optional frame streams (empty when the mesh has none): tangents, and the binormals that give the
    // tangent's handedness.
    std::vector<qvV3> tangents;
    std::vector<qvV3> binormals;
    // Per vertex four bone-index bytes and four weight bytes (quantised from the skeleton; empty when
    // the mesh is not skinned).
    std::vector<std::uint8_t> blendIndices;
    std::vector<std::uint8_t> blendWeights;
    // The streams past those above, for vertex formats that name more of a kind: position streams 2
    // and 3, colour streams 2 and 3, texture-coordinate sets 3 to 15. Empty unless such a format asked
    // for them (model files carry none).
    std::array<std::vector<qvV3>, kModelPositionStreams - 1> morePositions;
    std::array<std::vector<std::uint32_t>, kModelColourStreams - 1> moreColours;
    std::array<std::vector<qvV2>, kModelTexCoordSets - 2> moreTexCoords;
    std::vector<ModelPart> parts;
    std::uint32_t vertexFormat = 0;
    std::uint32_t vertexStride = 0;
    // The packed vertices on the GPU (a copy of the geometry starts without them) and the GPU bytes the
    // geometry holds (vertex range and index ranges).
    Graphics::OwnedVertexRange vertexBuffer;
    std::uint32_t gpuBytes = 0;
    std::unique_ptr<ModelSkeleton> skeleton;
    Model* model = nullptr;

    std::uint32_t VertexCount() const { return static_cast<std::uint32_t>(positions.size()); }
    std::uint32_t FaceCount() const { return static_cast<std::uint32_t>(faces.size()); }

    // Stream index of its kind, as the vertex-format word counts them: positions (0 is `positions`),
    // the frame (0 normals, 1 tangents, 2 binormals), colours (0 is `colours`) and texture-coordinate
    // sets (0 `uv0`, 1 `uv1`); null past the most a format can name.
    std::vector<qvV3>* PositionStream(std::uint32_t index) {
        if (index == 0) return &positions;
        return index < kModelPositionStreams ? &morePositions[index - 1] : nullptr;
    }
    std::vector<qvV3>* FrameStream(std::uint32_t index) {
        return index == 0 ? &normals : index == 1 ? &tangents : index == 2 ? &binormals : nullptr;
    }
    std::vector<std::uint32_t>* ColourStream(std::uint32_t index) {
        if (index == 0) return &colours;
        return index < kModelColourStreams ? &moreColours[index - 1] : nullptr;
    }
    std::vector<qvV2>* TexCoordStream(std::uint32_t index) {
        if (index < 2) return index == 0 ? &uv0 : &uv1;
        return index < kModelTexCoordSets ? &moreTexCoords[index - 2] : nullptr;
    }
    const std::vector<qvV3>* PositionStream(std::uint32_t index) const {
        return const_cast<ModelGeometry*>(this)->PositionStream(index);
    }
    const std::vector<qvV3>* FrameStream(std::uint32_t index) const {
        return const_cast<ModelGeometry*>(this)->FrameStream(index);
    }
    const std::vector<std::uint32_t>* ColourStream(std::uint32_t index) const {
        return const_cast<ModelGeometry*>(this)->ColourStream(index);
    }
    const std::vector<qvV2>* TexCoordStream(std::uint32_t index) const {
        return const_cast<ModelGeometry*>(this)->TexCoordStream(index);
    }
};

// What the model asks of a light: its reach (range, and for spot lights the sine and cosine of the
// cone's half angle). The light's kind comes from the lump hooks.
struct ModelLightReach {
    float range = 0.0f;
    float coneSine = 0.0f;
    float coneCosine = 0.0f;
};

// A light offered to PrepareForView.
struct ModelLightCandidate {
    Lump* lightLump = nullptr;
    std::uint32_t data = 0;
    std::uint32_t spare = 0;
};

// The view pass as the model's light selection sees it.
struct ModelViewPass {
    bool sortLightsByDistance = false;
    std::uint16_t passStamp = 0;
    Lump* lump = nullptr;
    const ModelLightCandidate* candidates = nullptr;
    int candidateCount = 0;
    const std::uint32_t* suppressLights = nullptr;  // non-zero: no light selection
    std::uint16_t lodIndex = 0;                      // 0 the model's own geometry, 1-5 lodModels[i - 1]
};

// The view as level-of-detail selection needs it.
struct ModelLodView {
    qvV3 eye{};
    int viewportHeight = 0;        // pixels
    float projectionScale = 0.0f;
};

// One queued draw: the lump, the part, the level of detail (0 own geometry, 1-5 lodModels[i - 1]) and the
// resolved material.
struct ModelDrawItem {
    Lump* lump = nullptr;
    ModelPart* part = nullptr;
    std::uint16_t lodIndex = 0;
    Material* material = nullptr;
    std::uint32_t zero = 0;
};

class Model : public LumpObject {
public:
    static constexpr int kLodCount = 5;
    static constexpr int kMaxLights = 4;

    explicit Model(const char* modelName);
    ~Model() override;

    // The common initialisation of a new model: the load flags of the context (with the engine-wide
    // defaults), source geometry of the counts (none when both are 0), the render parameters, and
    // registration. False (last error 14) when the source geometry cannot be had; the model is then
    // registered without source geometry and its creator releases it.
    bool Init(int vertexCount, int faceCount, const ModelContext* context);

    // "MODL", the name's length as u32, the name, zero padding to a multiple of 4.
    void Serialise(Lump* lump, LumpWriter& out) override;
    Model* GetModel() override { return this; }
    Model* AsModel() override { return this; }
    const char* GetName() override { return name ? name : "unknown"; }

    // Drawing (the renderer's entry points). CollectDrawItems queues one item per drawable part through
    // the render hooks and answers 2 for a lump with flag 0x20000000, else 0.
    int CollectDrawItems(Lump* lump, std::uint32_t passMask, Graphics::DrawList* list) override;
    // Recomputes worldMin/worldMax from the bounds without transforming eight corners, and the lump's
    // opaque flag; *box points at worldMin (followed by worldMax).
    void UpdateTransform(std::uint32_t zero, Lump* lump, const float** box) override;
    bool IsLitBy(Lump* lightLump, Lump* lump) override;
    // Bounding-sphere tests against six planes (inside when n.p - d >= 0): 0 outside, 2 visible.
    int TestVisibility(const qvPlane* planes, Lump* lump, std::uint32_t spare) override;
    int TestSweptVisibility(const qvV3* offset, const qvPlane* planes, Lump* lump, std::uint32_t spare) override;
    // Uploads pending vertices, then picks at most four lights for the lump, once per pass stamp.
    void PrepareForView(const ModelViewPass& pass);
    // The render faces (the decal quad arrays answer the faces they draw).
    virtual int GetFaceCount() const { return geometry ? static_cast<int>(geometry->FaceCount()) : 0; }

    // A new model named like this one, then DuplicateFrom; null with last error 14 when out of memory.
    virtual Model* Clone(const ModelContext* context, std::uint32_t finaliseFlags);
    // Makes this freshly constructed model a copy of source (source geometry copied and finalised); false
    // with last error 14 when out of memory.
    virtual bool DuplicateFrom(Model* source, const ModelContext* context, std::uint32_t finaliseFlags);

    std::uint32_t userTag = 0;
    ModelGeometry* geometry = nullptr;  // owned
    Model* lodModels[kLodCount] = {};   // one reference each
    float lodThresholds[kLodCount] = {};
    ModelAppData* appData = nullptr;    // owned
    std::uint8_t* pendingVertices = nullptr;  // owned (engine heap): vertex bytes waiting for upload
    char* name = nullptr;               // owned copy
    char* sourcePath = nullptr;         // owned copy; null for models made in code
    void* renderObject = nullptr;       // the renderer's per-model object, released through the render hooks
    qvOctree* octree = nullptr;         // the model's ray/collision octree, the physics library's
    std::uint32_t nameHash = 0;
    float boundRadius = 0.0f;
    qvV3 boundMin{};
    qvV3 boundMax{};
    qvV3 boundCentre{};
    std::int32_t renderParamA = -1;
    float renderParamB = 30.0f;
    std::uint32_t renderParamC = 0;
    std::uint8_t modelFlags = 0;
    std::uint8_t modelFlags2 = 0;
    std::uint32_t geometrySignature = 0;
    qvV3 worldMin{};                    // world box of the last UpdateTransform; worldMax follows it
    qvV3 worldMax{};
    std::uint32_t vertexFormat = 0;
    std::uint32_t liveHandle = 0;       // the replay records' name of the model (qv_ModelHandles.h); 0: none
    std::uint8_t lampMarker = 0;        // 1: the model is a vehicle's lamp (set by the vehicle's lights)

protected:
    // Removes the model from the registry on its last release.
    void OnRelease(std::int32_t newCount) override;

private:
    void ApplyLoadFlags(const ModelContext* context);
    void Register();
    bool registered = false;
};

}  // namespace QV

// A new model with one reference, its name copied, source geometry of the given counts (none when both
// are 0), registered. Null with last error 14 when memory runs out.
QV::Model* qv_Model_Create(int vertexCount, int faceCount, const QV::ModelContext* context, const char* name, int flag);
// A box model of 8 vertices and 12 triangles spanning the box, tessellated n times when n >= 1 (material on
// every face, may be null). Defined with the other solids (qv_ModelSolids.cpp).
QV::Model* qv_Model_CreateBox(const char* name, const qvBox& box, std::uint32_t n, QV::Material* material);
// Replaces the source geometry by a new one of the counts (zero-filled); false when out of memory.
bool qv_Model_AllocAppData(QV::Model* model, int vertexCount, int faceCount);
void qv_Model_FreeAppData(QV::Model* model);
void qv_Model_SetName(QV::Model* model, const char* text);
void qv_Model_SetSourcePath(QV::Model* model, const char* text);
// Releases one reference: null when it was the last, the model otherwise.
QV::Model* qv_Model_Release(QV::Model* model);
// Releases references until the last one, then that one (the model is destroyed). 0.
int qv_Model_ReleaseAll(QV::Model* model);
// The render-geometry copy of model duplication (DuplicateFrom of a model without source geometry). The
// model-file code above this library installs it at engine start-up; while none is installed the copy keeps
// the source's bounds and has no render geometry. Returns false when memory ran out.
using qvModelGeometryCopier = bool (*)(QV::Model* target, QV::Model* source, const QV::ModelContext* context);
void qv_Model_SetGeometryCopier(qvModelGeometryCopier copier);
// Adds a reference to a registered model whose count has not reached 0; the model or null.
QV::Model* qv_Model_TryAddRef(QV::Model* model);
// The model's Clone with the finalise flags 0x0FFFFFBF; null (last error 14) when out of memory, null
// for a null model.
QV::Model* qv_Model_Clone(QV::Model* model, const QV::ModelContext* context);
// Calls fn for every registered model (registration order, registry held shared) until one returns
// non-null, which is returned. fn must not create a model or drop a last reference.
void* qv_Model_ForEachLoaded(void* (*fn)(QV::Model* model, void* user), void* user);
// The first registered model named name (case ignored) and, when hash is non-zero, of that name hash.
// No reference is added.
QV::Model* qv_Model_FindLoaded(const char* name, std::uint32_t hash);
// As qv_Model_FindLoaded, skipping models with modelFlags 0x40, with one reference added under the same
// hold of the registry (so the model cannot go between the search and the reference). Null when none.
QV::Model* qv_Model_FindLoadedAndAddRef(const char* name, std::uint32_t hash);
std::size_t qv_Model_GetLoadedCount();
// The accounted memory of the render geometry of every registered model.
std::int64_t qv_Model_GetLoadedMemorySize();
// Recreates the GPU vertex buffer of every registered model (registry held exclusively); the number of
// models done (0 while the renderer has not installed its hooks).
int qv_Model_RecreateAllVertexBuffers();
// The models created since the last reset.
std::int32_t qv_Model_GetLiveCount();
// Starts that count again at 0 (the models themselves are untouched).
void qv_Model_ResetLiveCount();
// Frees the render geometry and gives the model a new empty one (accounted size: the record's own).
QV::ModelGeometry* qv_Model_NewGeometry(QV::Model* model);
// Frees the model's ray/collision octree, when it has one.
void qv_Model_FreeOctree(QV::Model* model);
const char* qv_Model_GetName(const QV::Model* model);
const char* qv_Model_GetSourcePath(const QV::Model* model);
// One process-wide pointer kept for the application; the model code does not use it.
void* qv_Model_GetUserPointer();
void qv_Model_SetUserPointer(void* pointer);
// Prints the model's summary to standard output.
void qv_Model_Dump(QV::Model* model);
// Faces drawn for picking: every render face, less those whose part's material has flag 0x8000.
int qv_Model_CountVisibleFaces(const QV::Model* model);
// Rewrites every part's list indices from the render faces (hidden faces as their first vertex three
// times), relative to the part's base vertex, then recreates the vertex buffer through the render hooks.
void qv_Model_RebuildPartIndices(QV::Model* model);
// Replaces a material on every part and source face; true when anything changed.
bool qv_Model_ReplaceMaterial(QV::Model* model, QV::Material* newMaterial, QV::Material* oldMaterial);
void qv_Model_ReleaseMaterials(QV::Model* model);
// Every source face with a material gets corner colours 0xFF000000 | the material's red, green and blue
// (each times 255, truncated, kept within 0..255); faces without a material keep theirs.
void qv_Model_SetFaceColoursFromMaterials(QV::Model* model);
bool qv_Model_UsesMaterial(const QV::Model* model, const QV::Material* material);
// Installs the model operations the lump code uses (material replacement).
void qv_Model_InstallLumpHooks();
