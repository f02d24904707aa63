// QV::Lump: the node of the engine's scene graph.
//
// Everything visible or simulated hangs in a tree of lumps. A lump carries a name, a flag word, a local
// matrix (into its parent's space, or into world space when WORLD_ABSOLUTE), a cached world matrix, at
// most one attached lump object (a model, light, camera, spline, effect ...), an optional material
// override, a colour, and intrusive links:
//
//        parent
//          |  firstChild
//          v /
//        [lump] --nextSibling--> [sibling] --> ...
//          ^                        |
//          '------- prevLink -------'   (prevLink: the address of the link that points at this lump,
//                                         so a child unlinks itself in constant time)
//
// Ownership: a lump owns its subtree; destroying it destroys its children first-in-list order. Whoever
// creates a lump owns it until it is attached under a parent. The lump holds one counted reference on
// its object and on its material override.
//
// World matrices are kept lazily. Every change of a local matrix, of WORLD_ABSOLUTE or of a parent link
// marks the lump dirty first (MarkMatrixDirty), which marks its whole subtree; the invariant "a dirty
// lump has only dirty descendants" lets the marking stop at subtrees that are already dirty. Whoever
// draws or simulates walks hierarchies top-down calling UpdateWorldMatrix, which relies on the parent
// being current. GetRelativeMatrix and GetWorldMatrix work from local matrices only, so they are right
// whatever the dirty state.
//
// The fields are public: physics, dynamics and the renderer keep their records on the lump and read the
// matrices directly. Fields marked "physics"/"dynamics" are owned by those subsystems; this library only
// clears them and asks the installed hooks (qv_LumpHooks.h) to let go of them when a lump dies.
//
// Threads: lumps carry no lock, and neither does the life-cycle listener list. The scene graph is changed
// by one thread at a time; object and material references are counted with interlocked operations.
#pragma once

#include "engine/content/lump/qv_LumpRay.h"
#include "engine/content/lump/qv_RenderBucket.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/memory/qv_ClearMemory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct qvPhysicsObject;
struct qvOctree;
struct qvOctreeItem;
struct qvOctreePart;
struct qvDynamicsRecord;
struct qvDynControllerRecord;
struct qvDynElement;
struct qvDynPoolEntry;
struct qvLumpDynamicsListener;
struct qvShape;
class qvImage;
struct qvBonePose;
struct qvQuat;

namespace QV {

class Lump;
class LumpObject;
class Material;
class Light;
class PolyLine;
class VFXInstance;
class VFXEffect;
class VFXShrubbery;
class LumpContext;
class LumpWriter;
class Model;
namespace Graphics {
class GpuResource;
}

// Told of every lump's creation (after it is fully built) and destruction (before its material, object
// and children are released). Implemented by the renderer (render slots) and the game's accessory
// caretaker.
class LumpLifeCycleListener {
public:
    virtual ~LumpLifeCycleListener() = default;
    virtual void OnLumpCreated(Lump* lump) = 0;
    virtual void OnLumpDestroyed(Lump* lump) = 0;
};


// The holder base that the dynamics controller keeps its element link on; it brings the lump's virtual
// destructor.
class DynElementRef {
public:
    virtual ~DynElementRef() = default;
    qvDynElement* dynElement = nullptr;  // dynamics: the controller element while one is attached
};

class Lump : public DynElementRef, public ClearMemory {
public:
    // Lump flags (flags).
    enum : std::uint32_t {
        ACTIVE = 0x1,
        MIRRORED = 0x2,
        NO_SAVE = 0x4,
        SCALED = 0x20,
        MATRIX_CHANGED = 0x200,
        WORLD_DIRTY = 0x400,
        NO_RAY_CAST = 0x800,
        VIS_BIT_2 = 0x4000,
        VIS_BIT_1 = 0x8000,
        RAY_SKIP_OBJECT = 0x40000,
        TRANSLATION_ONLY = 0x80000,
        HAS_OCTREE = 0x400000,
        POOL_OWNED = 0x1000000,
        RAY_SKIP_MODEL = 0x10000000,
        WORLD_ABSOLUTE = 0x40000000,
    };

    // ---- Construction, copying, destruction --------------------------------------------------------

    // A detached, ACTIVE lump with identity matrices, white colour, render slot -1 and WORLD_DIRTY set;
    // the name (may be null) is copied. The listeners hear OnLumpCreated last.
    explicit Lump(const char* name = nullptr);
    // A new lump that is a copy of source and its whole subtree (CopyFrom); the listeners hear
    // OnLumpCreated once the subtree is built (children before their parent).
    static Lump* CloneConstruct(const Lump& source);
    // Makes this lump a copy of source and of its subtree (the copies are appended as children).
    void CopyFrom(const Lump& source);
    // Lets go of dynamics, octree and effects work, tells the listeners, releases material and object,
    // destroys the children in list order and detaches itself.
    ~Lump() override;

    Lump(const Lump&) = delete;
    Lump& operator=(const Lump&) = delete;

    // ---- Names, objects, materials, colour, ownership ----------------------------------------------

    // Stores a heap copy of text (null clears); nothing when text is the pointer already held.
    void SetName(const char* text);
    const char* GetName() const { return name; }
    // Attaches object (null detaches): the new reference is taken first, the old object hears OnDetach
    // and is released, then the new one hears OnAttach and SetLump. Nothing when already attached.
    void SetObject(LumpObject* newObject);
    LumpObject* GetObject() const { return object; }
    // Replaces the material override (null clears), moving the counted reference; nothing when held.
    void SetMaterial(Material* newMaterial);
    Material* GetMaterial() const { return material; }
    // SetMaterial on the lump and every descendant.
    void SetMaterialRecursive(Material* newMaterial);
    // Replaces old by new in the model of every lump of the subtree; returns how many models changed.
    int ReplaceMaterialRecursive(Material* oldMaterial, Material* newMaterial);
    // As above, and every override equal to old becomes new. 0 for a null lump.
    static int ReplaceMaterialEverywhere(Lump* lump, Material* oldMaterial, Material* newMaterial);
    // Stores the colour and sets MATRIX_CHANGED.
    void SetColour(const qvColour& value);
    static void SetColourRecursive(Lump* lump, const qvColour& value);
    const qvColour* GetColour() const { return &colour; }
    // The low byte of ownerType on the lump and every descendant (the other bytes kept).
    static void SetOwnerTypeRecursive(Lump* lump, std::uint8_t code);
    static void SetOwnerRecursive(Lump* lump, void* newOwner);
    static void ClearFlagsRecursive(Lump* lump, std::uint32_t mask);
    static void SetMirroredRecursive(Lump* lump);
    // word 0: flags, 1: flags2 (low 16 bits of value); operation 0 assign, 1 AND, 2 OR, 3 XOR. Anything
    // else changes nothing.
    void ModifyFlags(int word, int operation, std::uint32_t value);
    // Creates the light list on first use; adds (light lump, its light, data) while there is room and
    // the light lump carries a light of kind 0, 1 or 2.
    void AddLight(Lump* lightLump, std::uint32_t data);
    void ResetLightList();

    // ---- Tree --------------------------------------------------------------------------------------

    // Links child last (AppendChild) or first (AttachChild): 30 for a null child, the lump itself or one
    // of its ancestors (a cycle), 0 without change when child is already a child of this lump, else the
    // child is detached from its old parent, linked, its subtree marked dirty, and 0.
    int AppendChild(Lump* child);
    int AttachChild(Lump* child);
    // Unlinks the lump from its parent and marks its subtree dirty; nothing without a parent.
    void Detach();
    // The depth-first successor within root's subtree (first child, else next sibling unless this is
    // root, else the next sibling of the nearest ancestor below root); null at the end.
    Lump* NextInSubtree(const Lump* root) const;
    // The same successor without descending into this lump's children.
    Lump* NextSkippingChildren(const Lump* root) const;
    // Depth-first search from root (root first) for a name, compared without regard to case; lumps
    // without a name are skipped. Null when absent or for a null root.
    static Lump* FindByName(Lump* root, const char* text);
    // True when ancestor is the lump itself or one of its ancestors; false for a null lump.
    static bool IsDescendantOf(const Lump* lump, const Lump* ancestor);
    static int GetChildCount(const Lump* lump);
    // The child at a 0-based index in list order, or null past the end.
    Lump* GetChild(int index) const;
    // The lumps of the subtree, the lump included; 0 for a null lump.
    static int GetSubtreeSize(const Lump* lump);

    // ---- Matrices ----------------------------------------------------------------------------------

    void SetMatrix(const qvM34& matrix);
    // Makes the local matrix the identity and sets MATRIX_CHANGED; the subtree is marked dirty first, as
    // for every change of a local matrix.
    void ResetLocalMatrix();
    // Replaces the translation row of the local matrix; the rotation rows stay.
    void SetPosition(const qvV3& position);
    // Marks the lump and its subtree WORLD_DIRTY, stopping at lumps that already are.
    void MarkMatrixDirty();
    // Recomputes the cached world matrix and bounds of a dirty lump whose parent is current.
    void UpdateWorldMatrix();
    // The attached object's world box, or the empty box.
    void UpdateWorldBounds();
    void SetWorldMatrix(const qvM34& matrix);
    void SetWorldIdentity();
    // The matrix taking points in from's space to to's space (null: world space).
    static void GetRelativeMatrix(qvM34* out, const Lump* from, const Lump* to);
    // The world matrix built from local matrices (the cache is not consulted).
    void GetWorldMatrix(qvM34* out) const;
    // The world matrix through the first ancestor (or the lump) that carries a physics body.
    void GetWorldMatrixThroughBodies(qvM34* out) const;
    void MakeWorldAbsolute();
    void MakeParentRelative();
    // MIRRORED = (determinant of the local rotation < 0) XOR parent MIRRORED; returns the new state.
    bool UpdateMirrored();
    // Negates the axis rows named by the bits of axes (1 X, 2 Y, 4 Z), then UpdateMirrored.
    bool Mirror(int axes);
    // A direction (rotation only) or a point (null: the origin) carried to world space through the local
    // matrices, stopping after the first WORLD_ABSOLUTE lump.
    void TransformDirectionToWorld(qvV3* out, const qvV3& direction) const;
    void TransformPointToWorld(qvV3* out, const qvV3* point) const;
    // World matrices relative to this lump: its own becomes identity, each descendant's local times its
    // parent's; flags other than MATRIX_CHANGED are neither read nor changed.
    void ResetSubtreeWorldMatrices();
    // Adds offset to the translation of the lump and of every descendant.
    void TranslateRecursive(const qvV3& offset);
    // Moves each level's children so that the box of their translations is centred on their parent.
    void CentreChildren();
    // The box of the local translations of the lump and all its descendants.
    void GetTranslationBounds(qvBox* out) const;

    // ---- Factories: ready-made lumps (the caller owns the lump) --------------------------------------

    // A lump carrying the given object (the lump takes its own reference).
    static Lump* CreateWithObject(const char* text, LumpObject* newObject);
    // A lump named "camera" carrying a new camera of that horizontal field of view (degrees); its local
    // matrix is the given one, or the identity without one (qv_Camera.cpp).
    static Lump* CreateCamera(const qvM34* matrix, float fov);
    // A lump named "PointLight" carrying a new white point light (range 100, cones 22.5 and 45 degrees);
    // its local matrix is the given one, or the identity (defined with the lights, qv_LightLumps.cpp).
    static Lump* CreatePointLight(const qvM34* matrix);
    // A lump named "DirLight", "PointLight" or "SpotLight" for kind 0, 1 or 2 carrying a new light made
    // from the parameters as qv_Light_Create takes them (colour: red, green, blue, intensity); null for
    // any other kind. Its local matrix is the given one, or the identity (qv_LightLumps.cpp).
    static Lump* CreateLight(const qvM34* matrix, int kind, const float* colour, float range, float innerAngle,
                             float outerAngle, float shadowNear, std::uint32_t flags, qvImage* gobo,
                             std::int32_t shadowWidth, std::int32_t shadowHeight, float depthBias, float orthoWidth,
                             float orthoHeight);
    // Lumps named text carrying a new effect instance (empty, or of the effect), or a new shrubbery object,
    // lent through out when given (defined with the effects: qv_VFXInstance.cpp, qv_VFXShrubbery.cpp).
    static Lump* CreateVFX(const char* text, VFXInstance** out);
    static Lump* CreateVFXFromEffect(const char* text, const VFXEffect* effect, VFXInstance** out);
    static Lump* CreateShrubbery(const char* text, VFXShrubbery** out);
    // A lump named text carrying a new skinned model bound to the model (defined with the skinned models).
    static Lump* CreateSkinned(const char* text, Model* model);
    // Puts a new skinned model bound to the model on the lump (the skinned model takes its own reference on
    // the model).
    static void AttachSkinnedModel(Lump* lump, Model* model);
    // A lump named text carrying a new stencil shadow of the model (length 20); null when there is no
    // model or it has neither source nor render geometry (qv_StencilShadow.cpp).
    static Lump* CreateStencilShadow(const char* text, Model* model);
    // A lump named by wide text narrowed (units from 256 up become spaces); null or empty: empty name.
    static Lump* CreateNamedWide(const char16_t* text);
    // The factories below are defined with the objects they make (engine/content/model).
    // A lump carrying a new poly-line (float setting 1.0) and a material override named text of the ARGB
    // colour with the effect "flat_vertex_colour_NoZTest"; the poly-line is lent through out.
    // (qv_Lump_CreatePolyLine in the free-function form the maths code names it by.)
    static Lump* CreatePolyLine(const char* text, std::uint32_t argb, PolyLine** out);
    // Wireframe shapes drawn as line lists in colour: a cylinder of shape (segments >= 3, radius, height)
    // about axis 0 (X), 1 (Y) or 2 (Z); a box of half extents; a grid in y = 0 of lines from -size to
    // size every step (colourB for the first size/step positions, colourA after). Null for a cylinder of
    // fewer than 3 segments or a grid step that is not positive.
    static Lump* CreateDebugCylinder(int axis, const char* text, const qvV3& shape, const qvV3& centre, std::uint32_t argb);
    static Lump* CreateDebugBox(const qvV3& halfExtents, const char* text, const qvV3& centre, std::uint32_t argb);
    static Lump* CreateDebugGrid(std::uint32_t colourA, const char* text, float size, float step, std::uint32_t colourB);
    // Lumps carrying procedural models (qv_ModelPrimitives.h), without a material; each lump is made even
    // when its model cannot be: a sphere of the subdivision level and radius, named text; "half_space" (a
    // 5 x 5 card in its own z = 0, facing -Z); "Tic Tac", a capsule "tic_tac" of the radius along its own X
    // axis from 0 to length. ReshapeTicTac moves the vertices of a lump's capsule to the new radius and
    // centres along X (a lump without a model is left alone).
    static Lump* CreateSphere(const char* text, std::uint32_t level, float radius);
    static Lump* CreateHalfSpace();
    static Lump* CreateTicTac(float radius, float length);
    static void ReshapeTicTac(Lump* lump, float radius, float a, float b);
    // Lumps named text carrying the procedural models of the same names (see there for the arguments),
    // with the material set on the lump; each is made, without a model, even when the model cannot be.
    static Lump* CreateCone(const char* text, int segments, float radius, float height, Material* material, bool apexAtOrigin,
                            bool radialMapping);
    static Lump* CreateQuad(const char* text, std::uint32_t n, float repeat, float width, float depth, Material* material);
    static Lump* CreateCard(const char* text, Material* material, float width, float height, const float cornerUV[8]);
    static Lump* CreateStandingCard(const char* text, Material* material, float width, float height, const float cornerUV[8]);
    static Lump* CreateDisc(const char* text, int segments, float radius, Material* material);
    static Lump* CreateRing(const char* text, int segments, float radiusA, float radiusB, Material* material);
    static Lump* CreateCylinder(const char* text, int segments, float radius, float height, Material* material);
    static Lump* CreateTorus(const char* text, int ringSegments, float ringRadius, float tubeRadius, int tubeSegments,
                             Material* material);
    // An arrow of the length pointing along the lump's +Z from its origin: a new lump named text with two
    // children named text, a 7-segment cylinder shaft of the shaft radius over z = 0 .. 0.75 length and a
    // 7-segment cone head of the head radius from there to the tip. Both show the material "ArrowMat" of
    // the ARGB colour with the effect "Debug_Highlight", marked (kMaterialFlag_Marked); the parent lump
    // has no material.
    static Lump* CreateHighlightArrow(const char* text, std::uint32_t argb, float length, float shaftRadius, float headRadius);
    // Lumps carrying the solids of qv_ModelSolids.h, named text, with the material set on the lump; the cube's
    // lump has no name and no material.
    static Lump* CreateBox(const char* text, const qvBox& bounds, std::uint32_t n, Material* material);
    static Lump* CreateCube(float s);
    static Lump* CreateDiamond(const char* text, Material* material, float width, float height, float depth);
    static Lump* CreatePyramid(const char* text, Material* material);
    static Lump* CreatePrism(const char* text, const qvV3& a, float t, const qvV3& b, Material* material);
    static Lump* CreateFlatArrow(const char* text, Material* material, float s);
    // Lumps carrying the environment models of the models library above this one (qv_EnvironmentModels.h,
    // where they are defined, as they load images and materials), without a material: the ground, named
    // text; the skyboxes on a lump named "SB" whose model is named text. Made, without a model, even when
    // the model cannot be built.
    static Lump* CreateGround(const char* text, const char* heightMapFile, const char* secondTextureFile,
                              const char* textureFile, float size, float heightScale);
    static Lump* CreateSkybox(const char* text, qvImage* image);
    static Lump* CreateSkyboxFromFiles(const char* text, const char* files, std::vector<Material*>* materials);
    // A lump "BrokenBox" carrying the broken box of qv_ModelSolids.h, on a new material "BrokenBoxMaterial"
    // of a 256 x 256 red and blue checkerboard (4 x 4 cells), which is also the lump's material (defined with
    // the environment models, as it makes an image and a material).
    static Lump* CreateBrokenBox();

    // ---- Hierarchy queries (depth first, a lump before its children) -------------------------------
    // The collections and FindWithWorldMatrix keep their state for one call in process-wide storage:
    // they are not re-entrant and not for concurrent use.

    using VisitFn = int (*)(Lump* lump, void* user);
    using MatrixVisitFn = void* (*)(Lump* lump, const qvM34& matrix, void* user);
    using LumpPredicate = bool (*)(const Lump* lump);
    // The first non-zero callback answer, or 0.
    static int FindInHierarchy(Lump* lump, VisitFn fn, void* user);
    static int ForEachPrePost(Lump* lump, VisitFn before, VisitFn after, void* user);
    // callback(lump, user) on the lump, then on each child's hierarchy in order; an answer with bit 1
    // (2) set skips that lump's children and is returned, the other answers are dropped (0 returned).
    static int ForEach(Lump* lump, VisitFn callback, void* user);
    // callback(lump, matrix to the starting lump's space); the first non-null answer.
    static void* FindWithWorldMatrix(Lump* lump, MatrixVisitFn fn, const qvM34& matrix, void* user);
    static void* FindWithWorldMatrixFromRoot(Lump* lump, MatrixVisitFn fn, void* user);
    static Lump* FindByModelName(Lump* lump, const char* modelName);
    static Lump* FindByFace(Lump* lump, const void* faceRecord);
    static Light* GetLight(const Lump* lump);
    static bool HasLight(const Lump* lump);
    static int GetLightKind(const Lump* lump);
    static const char* GetObjectName(const Lump* lump);
    static int GetObjectClass(const Lump* lump);
    // Whether the object's class is exactly QV::Model.
    static bool IsPlainModel(const Lump* lump);
    static bool HasModel(const Lump* lump);
    // Collections chained through listNext, head = the last lump visited.
    static Lump* CollectModelLumps(Lump* lump, int* count);
    static Lump* CollectLumps(Lump* lump, LumpPredicate predicate, int* count);
    // The distinct models (GetModel answers) of the hierarchy, each once, in walk order; callback until
    // one answers non-zero (that answer is returned).
    static int ForEachModel(Lump* lump, int (*callback)(Model* model, void* user), void* user);
    // qv_Model_Check on every distinct model.
    static int CheckModels(Lump* lump);
    // callback(image, user) for each distinct image of the hierarchy (qv_Lump_CollectImages); the first
    // non-zero answer, or 0.
    static int ForEachImage(Lump* lump, int (*callback)(Graphics::GpuResource* image, void* user), void* user);
    // The first distinct material of the hierarchy for which callback answers non-null.
    static Material* FindMaterialInHierarchy(Lump* lump, void* (*callback)(Material* material, void* user), void* user);
    // callback(material, lump) for the override, then the model's part materials from the last part to
    // the first (empty ones skipped), then the same for every child. True.
    static bool ForEachMaterial(Lump* lump, void (*callback)(Material* material, Lump* lump));
    // Sets the marked flag on every material of the hierarchy.
    static void MarkMaterials(Lump* lump);
    // For every lump and every pair in table order, an override equal to olds[i] becomes news[i]
    // (references moved), so a later pair also sees what an earlier pair set.
    static void RemapMaterials(Lump* lump, int count, Material* const* olds, Material* const* news);
    static void ReplaceMaterialOverrides(Lump* lump, Material* const* olds, Material* const* news);
    // Model passes over every lump of the hierarchy whose object gives a model.
    static void UpdateFaceTranslucency(Lump* lump);
    static void ReleaseFaceMaterials(Lump* lump);
    static void ComputeModelEdgeFlags(Lump* lump, float tolerance);
    // Moves each model's vertices so its centre is its origin and the lump's translation by the old
    // centre, so that nothing moves in the world.
    static void CentreModelOnLump(Lump* lump);
    // Carries each model's vertices through its lump's matrix relative to the starting lump; those lumps
    // get the identity and lose WORLD_ABSOLUTE.
    static void BakeTransforms(Lump* lump);
    static int CountModelLumps(const Lump* lump);
    static int CountDescendants(const Lump* lump);
    static int CountMatching(const Lump* lump, LumpPredicate predicate);
    // Insertion sort of a listNext chain: each lump moves before the first earlier lump for which
    // compare(lump, earlier) <= 0.
    static Lump* SortList(Lump* head, int (*compare)(const Lump* a, const Lump* b));
    // "QV_LUMP_TYPE_..." of the low byte of code.
    static const char* GetTypeName(std::uint32_t code);
    // Writes the lump's position below root (levels, then child indices from the top) as varints;
    // nothing when root is not the lump or an ancestor of it.
    static void WritePath(const Lump* lump, const Lump* root, std::vector<std::uint8_t>& out);
    // Follows a path read at the cursor (the path reader, ReadPath); null when it leaves the hierarchy.
    static Lump* FindByPath(Lump* root, const std::uint8_t** cursor, const std::uint8_t* end);
    // Diagnostics to the standard output.
    static bool Print(const Lump* lump);
    static bool IsSuperfluousNull(const Lump* lump);
    static int ReportSuperfluousNulls(const Lump* lump);
    // The object's visibility test, VIS_BIT_1/VIS_BIT_2 set from the answer; 0 without an object.
    static int ApplyVisibilityTest(Lump* lump, const qvPlane* planes, std::uint32_t* word);
    static int ApplySweptVisibilityTest(Lump* lump, const qvV3& offset, const qvPlane* planes, std::uint32_t* word);
    static void NotifyObject(Lump* lump);

    // ---- Bounds and ray casts -------------------------------------------------------------------------

    // The box of the hierarchy's models in the lump's space; 0, or 78 with the empty box.
    static int GetHierarchyBounds(const Lump* lump, qvBox* out, LumpPredicate filter);
    // The same with a function object as the filter (an empty one accepts every lump).
    static int GetHierarchyBoundsWith(const Lump* lump, qvBox* out, const std::function<bool(const Lump*)>& filter);
    static int GetHierarchyBoundsInParent(const Lump* lump, qvBox* out, LumpPredicate filter);
    static int GetRayCastBounds(const Lump* lump, qvBox* out);
    // The box of the collision shapes of the hierarchy (each lump's body shape, else its dynamics pool
    // entry's shape), in world space or in the lump's own space; 0 (the empty box when there is none).
    static int GetCollisionBoundsWorld(const Lump* lump, qvBox* out);
    static int GetCollisionBoundsLocal(const Lump* lump, qvBox* out);
    // The box of the lump's body's shape, else of its pool entry's shape; null without either.
    static const qvBox* GetCollisionShapeBounds(const Lump* lump);
    // The largest distance from the lump's origin to a model's bounding sphere (world matrices of the
    // hierarchy are recomputed relative to the lump on the way).
    static float GetBoundingRadius(Lump* lump);
    // The segment from start along segment (both in world space) in the lump's own space, as the casts below
    // take it.
    static LumpRay WorldSegment(const Lump* lump, const qvV3& start, const qvV3& segment);
    // Casts a ray through the hierarchy; every out pointer is optional. See qv_LumpRayCast.cpp.
    static bool RayIntersect(Lump* lump, const LumpRay& ray, const LumpRayFilter* filter, float* distance, Lump** hitLump,
                             int* face, qvV3* point, qvM34* matrix, qvV2* uv);
    static bool RayIntersectDetailed(Lump* lump, const LumpRay& ray, const LumpRayFilter* filter, LumpRayHit* hit,
                                     float* distance);
    // Whether a collision shape placed by the matrix touches the hierarchy's static geometry (through the
    // physics' box query; false without it). flags are the caller's and take no part in the query.
    static bool ShapeOverlapsHierarchy(Lump* lump, const qvShape* shape, const qvM34& placement, float margin,
                                       std::uint32_t flags);
    // Puts a skinned model bound to the lump's plain model in its place (a lump already skinned, or without a
    // plain model, stays as it is). Defined with the skinned models.
    static void MakeSkinned(Lump* lump);
    // The box of the lump's skinned vertices (the empty box for a mesh without vertices), and a new lump
    // "Skeleton" showing the model's bones as capsules and rounded hulls. Defined with the skinned models.
    static void GetSkinnedBounds(Lump* lump, qvBox* out, const Model* model);
    static Lump* CreateSkeletonLumps(const Model* model);
    // Ray casts against a skinned mesh: the mesh's positions become the lump's skinned positions (its pose
    // evaluated and its palette rebuilt first) until EndSkinnedVertices puts the bind positions back. Per
    // thread, never nested. Defined with the skinned models.
    static void BeginSkinnedVertices(Lump* lump, Model* model);
    static void EndSkinnedVertices(Model* model);
    // Bone lumps: the lumps below a skinned lump that drive bones of its skeleton's attachment table,
    // found by their bone tag (bits 8-23 of ownerType). FindBoneLumps fills the slots once (again after
    // ResetBoneLumps); Bind/Unbind change one slot; PlaceBoneLumps puts the tagged lumps where the current
    // pose has those bones. Defined with the skinned models (qv_BoneLumps.h).
    static void FindBoneLumps(Lump* skinnedLump);
    static void ResetBoneLumps(Lump* skinnedLump);
    static void BindBoneLump(Lump* skinnedLump, Lump* lump);
    static void UnbindBoneLump(Lump* skinnedLump, Lump* lump);
    static void PlaceBoneLumps(Lump* skinnedLump);
    // Bones of a skinned lump's pose, in model space (callers apply the lump's matrix): the rotation as a
    // matrix with the position as translation (Evaluated: after evaluating a pending pose unless the pose was
    // set directly), the pose entry, its rotation. False, out untouched, for a bone the pose lacks.
    // Defined with the skinned models (qv_BoneEditing.h).
    static bool GetBoneMatrix(Lump* lump, int bone, qvM34* out);
    static bool GetBoneMatrixEvaluated(Lump* lump, const Model* model, int bone, qvM34* out);
    static bool GetBonePose(Lump* lump, int bone, qvBonePose* out);
    static bool GetBoneRotation(Lump* lump, int bone, qvQuat* out);
    // Sets the bone and every bone below it to its pose matrix followed by matrix (qv_Skeleton_SetBoneMatrix).
    static void TransformBoneSubtree(Lump* lump, Model* model, int bone, const qvM34& matrix);
    static LumpRayHitHook SetRayHitHook(LumpRayHitHook hook);
    static LumpRayHitHook GetRayHitHook();
    // Frees or unfiles what the octree slot holds (through the physics library), clears the slot.
    void ReleaseOctree();
    // Releases the slot, then builds an octree of the hierarchy's models; HAS_OCTREE when one was made.
    void BuildOctree();

    // ---- Object files (".CNT") ------------------------------------------------------------------------
    // Results: 0 loaded, 57 not found (or path over 255 characters), 30 empty or malformed, 14 the file
    // could not be read, 15 wrong magic, 20 the writer could not open its file. Every read is bounds
    // checked: a file cut short or lying about a count or length ends the read with 30.

    // A new lump holding the file's hierarchy, or null (the partly read lump destroyed). A leading content
    // root folder is taken off the path.
    static Lump* LoadFromFile(const char* path, const LumpContext& context);
    // Reads an object file (found as "#LUMP" with the extension "CNT") into this lump; a failed read may
    // leave it partly filled.
    int LoadFile(const char* path, const LumpContext& context);
    // Parses the bytes of a whole object file into this lump; path is the file's resolved path (its folder
    // is where the chunks find their files).
    int LoadFromMemory(const std::uint8_t* bytes, std::size_t size, const char* path, const LumpContext& context);
    // The body of an old-format file (versions below 0x0300), after the version word.
    int ReadOldFormat(const std::uint8_t* body, std::size_t size, const char* path, std::uint16_t version);
    // LoadFromFile with a fresh context, the result attached as the parent's first child (a null parent:
    // only loaded, and only by LoadChildFileIfAny).
    static Lump* LoadChildFile(Lump* parent, const char* path);
    static Lump* LoadChildFileIfAny(Lump* parent, const char* path);
    // A lump named after the path's file name holding the model loaded from it, or null.
    static Lump* CreateFromModelFile(const char* path);
    // Loads the model and attaches it: 0, or 57 when it cannot be loaded.
    int LoadModel(const char* name);
    // Writes path + ".CNT" (version 0x0400) and, with save flag 1 or 2, the hierarchy's models beside it:
    // 0, or 20 when the file cannot be opened.
    // Save flag 16 writes the hierarchy's lights beside it too (SaveLight, SaveLightsRecursive).
    int SaveFile(const char* path, std::uint32_t saveFlags, std::uint32_t materialFlags);
    // Writes the lump's light (if it carries one) to folder + the light's name (the lump's name when the
    // light has none) + ".light"; 0. The recursive form does the same for every descendant.
    static int SaveLight(const char* folder, Lump* lump);
    static int SaveLightsRecursive(const char* folder, Lump* lump);
    // One record and its saved children (children with NO_SAVE are left out and not counted).
    void WriteRecord(LumpWriter& out) const;

    // ---- Life-cycle listeners ----------------------------------------------------------------------

    // Appends a non-null listener (added twice, it hears every event twice).
    static void AddLifeCycleListener(LumpLifeCycleListener* listener);
    // Removes the first occurrence; nothing when absent.
    static void RemoveLifeCycleListener(LumpLifeCycleListener* listener);
    // Forgets every listener (engine shut-down).
    static void ClearLifeCycleListeners();

    // ---- The record --------------------------------------------------------------------------------

    qvDynamicsRecord* dynamicsRecord;      // dynamics: created with a physics body; null for static lumps
    qvPhysicsObject* physicsObject;        // physics: the lump's body, which points back at the lump
    std::uint32_t lumpNumber;              // physics: orders unkeyed active siblings, breaks ties
    std::uint16_t poolIndex;               // dynamics: 1-based pool entry, 0 unbound
    std::uint16_t poolFlags;               // dynamics: pool state bits
    qvDynPoolEntry* poolEntry;             // dynamics: the bound pool entry
    union {
        qvOctree* octree;                  // with HAS_OCTREE: the lump's own octree
        qvOctreeItem* octreeItem;          // without: its item in an ancestor's octree, or null
    };
    qvOctreePart* octreePart;              // physics: the lump's part of an octree
    qvDynControllerRecord* controllerRecord;  // dynamics: told and cleared when the lump dies
    qvLumpDynamicsListener* dynamicsListener;  // dynamics: told of body activation and the like
    std::int32_t networkSlot;              // dynamics: the slot its body records under for network play; 0 none
    void* dynamicsInstance;                // dynamics: the instance the lump belongs to
    std::uint32_t uid;                     // dynamics: the lump's recorded id
    std::uint32_t queryMask;               // dynamics: the mask word of box queries
    std::int16_t viewStamp;                // frame stamp of the last render preparation
    std::uint32_t visitFrame;              // the engine frame count when a draw-item walk or a capture last took it
    std::uint32_t captureExclusion;        // renderer: capture-exclusion bits (a request sharing one never captures it)
    LumpObject* object;                    // the attached object (one counted reference)
    std::uint16_t flags2;                  // a second flag word (ModifyFlags); cleared by CopyFrom
    std::uint32_t flags;
    qvM34 localMatrix;
    qvM34 worldMatrix;                     // current only while WORLD_DIRTY is clear
    qvBox worldBounds;                     // the object's world box, or the empty box
    float storedScalar;                    // persisted in object files; not copied
    qvColour colour;
    Material* material;                    // optional override (one counted reference)
    std::int32_t renderSlot;               // the renderer's index; -1 until assigned; only the renderer writes it
    // The number a vehicle's structure set-up gives its part lumps (1, 2, ... per vehicle), which seeds a
    // part's random numbers; 0 for a lump no structure numbered. Not the renderer's slot: every car
    // numbers from 1, and sharing those numbers as slots drew one car's parts at another's matrix.
    std::int32_t renderId;
    LumpLightList* lightList;
    char* name;                            // heap copy, compared without regard to case
    Lump* listNext;                        // chains result lists and the lump pool; not the tree
    // The tree links: firstChild is the lump's own child list (LumpChildrenList), parent, nextSibling and
    // prevLink its place in its parent's list (LumpParentList), kept as plain fields.
    Lump* firstChild;
    Lump* parent;
    Lump* nextSibling;
    Lump** prevLink;                       // the link that points at this lump; null without parent
    std::uint32_t ownerType;               // low byte: 0 none, 17 accessory, 32 vehicle, 48-50 ped, 64 powerup
    std::uint8_t category;                 // the game's template category (1 ordinary, 4 special); 0 none
    void* owner;                           // the game object the lump belongs to
    std::uint32_t userWord;                // persisted in object files

private:
    struct CloneTag {};
    Lump(CloneTag, const Lump& source);
    void InitialiseRecord();
    void LinkChild(Lump* child, Lump** link);
    void NotifyCreated();
};

}  // namespace QV

// Walks the hierarchy below and including root depth first; every face of the model of each lump whose
// material is old gets new (old loses a reference, new gains one). Returns how many models changed.
int qv_Lump_ReplaceFaceMaterial(QV::Lump* root, QV::Material* oldMaterial, QV::Material* newMaterial);

// The distinct models used by the hierarchy (lumps with NO_SAVE and their subtrees left out), in walk
// order.
void qv_Lump_CollectModels(QV::Lump* lump, std::vector<QV::Model*>& out);
// The distinct materials used by the hierarchy: overrides and the materials of its models' parts and
// source faces, in walk order.
void qv_Lump_CollectMaterials(QV::Lump* lump, std::vector<QV::Material*>& out);
// The distinct images of those materials: their old-style layers' images and their bound textures, in
// material order.
void qv_Lump_CollectImages(QV::Lump* lump, std::vector<QV::Graphics::GpuResource*>& out);
