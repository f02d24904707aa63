// QV::VFXShrubbery: scattered ground cover (grass, shrubs, stones) over the model of a lump's parent.
//
// A shrubbery is a lump object whose definition (QV::VFXShrimp, a "vfx_shrubbery" module of the VFX
// system, "effects.shrubbery.<name>") lists up to five vegetation layers (QV::VegLayer). Only the first
// five layers of a definition are placed. When the shrubbery's lump is first updated under a parent that
// carries a model, a job ("VFXShrubbery::Regenerate", on the shrubbery task group of 64 slots on worker
// queue 0) places every layer over the model: a square grid of cells over the model's local box, at most
// one instance per cell, on the first suitable face under a random point of the cell. An instance is kept
// compactly (seed, height, spheremap normal); everything else about it is derived from its seed when drawn.
//
// Placement of one layer (GenerateLayer): the faces are prepared once per job (VegTriangle, in ascending
// key x), filtered by the layer's target materials, the alpha pre-test (material parameter 18 of the first
// matching face), their determinant and their slope; each grid row binary-searches the candidates near
// its band and each cell tests the faces along a vertical line through its random point.
//
// Limits the data does not promise to keep: a grid indexes its instances with 16-bit cells, so placement
// stops at 65,535 instances (one log line naming the layer); a grid over 2^24 cells is refused (the layer
// stays empty); a face whose summed normal points down fails the slope test whenever "min_cos_angle" is
// not 0; faces that index past the vertex count are skipped with one log line.
//
// Drawing (qv_VFXShrubberyDraw.h): the pass hook starts per-layer visibility queries and adds the draw
// entries; each entry's submission writes the instance records of its LOD band.
//
// Threads: binding and the Lua faces run on the main/Lua thread; the placement job on a worker. The job
// builds each grid aside and swaps it in under the shrubbery's lock, so a reader holding GridLock() never
// sees a grid being replaced. Script writes to a layer first wait for the shrubbery task group, so a job
// never reads a layer while a script changes it. The job holds a reference on the shrubbery and one on the
// model while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/effects/qv_VFXShrubberyDraw.h"
#include "engine/graphics/effects/qv_VFXValueTypes.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_LuaAutoObject.h"
#include "engine/system/locks/qv_Mutex.h"

namespace QV {

class ByteCursor;
class LumpContext;
class Material;
class Model;
class Random;
class ShrubberyVizQuerySlots;
class TaskGroup;
class VFXManager;
class VFXShrimp;

inline constexpr std::uint32_t kQvShrubberyLayers = 5;              // layers placed per definition
inline constexpr std::uint16_t kQvVegEmptyCell = 0xFFFF;
inline constexpr std::uint32_t kQvVegMostInstances = 0xFFFF;         // indices 0 .. 65,534
inline constexpr std::uint64_t kQvVegMostCells = 1ull << 24;
inline constexpr std::uint32_t kQvVegNoSlot = 0xFFFFFFFFu;
inline constexpr std::uint32_t kQvVegNewGeneration = 0xFFFFFFFFu;
inline constexpr std::int32_t kQvVegetationMaskParameter = 18;       // material parameter of the alpha pre-test
inline constexpr std::uint32_t kQvShrubberyLumpFlag = 0x80;
inline constexpr std::size_t kQvShrubberyMaxName = 259;
inline constexpr std::uint32_t kQvShrubberyTaskSlots = 64;
inline constexpr std::uint32_t kQvShrubberyObjectClass = 2;

// A normal as two half floats (qv_EncodeNormalHalf2).
struct NormalHalf2 {
    std::uint16_t x = 0, y = 0;
};

// One vegetation layer of a definition, a script value ("AutoLuaObject_<hex>"). The members follow the
// layer's Lua properties; bools are kept as words of 1 or 0.
class VegLayer : public AutoLuaObject<VegLayer> {
public:
    static constexpr std::int32_t kListedDepth = 2;

    VegLayer();
    VegLayer(const VegLayer& other);
    VegLayer& operator=(const VegLayer& other);
    ~VegLayer();

    static void RegisterLuaMembers();

    // "target_material", "target_material1", "target_material2" (index 0..2): an empty text changes
    // nothing; otherwise the text is kept and the id becomes the no-case name hash of the material path
    // the content system resolves for it (the text itself when none resolves), cut before its first '.'.
    void SetTargetMaterial(int index, const std::string& text);
    // "model", "lod1", "lod2" (level 0..2): the text is kept; a non-empty one loads that model at once
    // (replacing the level's reference, null when it does not load) and raises the LOD count to level + 1.
    void SetModel(int level, const std::string& text);
    // "regenerate": raises the generation (placement happens only when a shrubbery binds).
    void Regenerate() { ++regenerationCount; }
    // "reloadModel": loads every named level below the LOD count again from its file.
    void ReloadModel();
    // One instance's transform from its generator, continuing it: scale (the three axis rows of m times
    // scale_range.x + r / 32767 x (scale_range.y - scale_range.x)), tint (base + variation x (2r / 32767 -
    // 1)), and with rotate the turns about X, Y and Z by -h + 2h r / 32767 for h of rot_range, each composed
    // as R x M. m keeps its translation.
    void MakeInstanceTransform(Random& generator, qvM34& m, const qvV3& tintBase, const qvV3& tintVariation,
                               bool rotate, qvV3* tint) const;
    // How many transforms were made (the copy path makes none).
    static std::atomic<std::uint64_t>& TransformCount();

    // The Lua property faces.
    const std::string& GetTargetMaterial0() const { return targetMaterials[0]; }
    const std::string& GetTargetMaterial1() const { return targetMaterials[1]; }
    const std::string& GetTargetMaterial2() const { return targetMaterials[2]; }
    void SetTargetMaterial0(const std::string& text) { ScriptWrite(), SetTargetMaterial(0, text); }
    void SetTargetMaterial1(const std::string& text) { ScriptWrite(), SetTargetMaterial(1, text); }
    void SetTargetMaterial2(const std::string& text) { ScriptWrite(), SetTargetMaterial(2, text); }
    const std::string& GetModel0() const { return modelNames[0]; }
    const std::string& GetModel1() const { return modelNames[1]; }
    const std::string& GetModel2() const { return modelNames[2]; }
    void SetModel0(const std::string& text) { ScriptWrite(), SetModel(0, text); }
    void SetModel1(const std::string& text) { ScriptWrite(), SetModel(1, text); }
    void SetModel2(const std::string& text) { ScriptWrite(), SetModel(2, text); }
    float GetCellSize() const { return cell_size; }
    void SetCellSize(float v) { ScriptWrite(), cell_size = v; }
    bool GetSurfaceAlign() const { return suface_align == 1; }
    void SetSurfaceAlign(bool v) { ScriptWrite(), suface_align = v ? 1 : 0; }
    bool GetPreciseAlpha() const { return precise_alpha == 1; }
    void SetPreciseAlpha(bool v) { ScriptWrite(), precise_alpha = v ? 1 : 0; }
    bool GetCastShadows() const { return cast_shadows == 1; }
    void SetCastShadows(bool v) { ScriptWrite(), cast_shadows = v ? 1 : 0; }
    std::uint32_t GetClusterMax() const { return cluster_max; }
    void SetClusterMax(std::uint32_t v) { ScriptWrite(), cluster_max = v; }
    float GetClusterRadius() const { return cluster_radius; }
    void SetClusterRadius(float v) { ScriptWrite(), cluster_radius = v; }
    float GetMinCosAngle() const { return min_cos_angle; }
    void SetMinCosAngle(float v) { ScriptWrite(), min_cos_angle = v; }
    float GetFadeIn() const { return fade_in; }
    void SetFadeIn(float v) { ScriptWrite(), fade_in = v; }
    std::uint32_t GetFarClip() const { return far_clip; }
    void SetFarClip(std::uint32_t v) { ScriptWrite(), far_clip = v; }
    vfxVec<unsigned int, 2>& AlphaMask() { return alpha_mask; }
    void ReadAlphaMask(IStack& stack);
    vfxVec<vfxColour, 2>& ColourRange() { return colour_range; }
    void ReadColourRange(IStack& stack);
    qvV2 GetScaleRange() const { return scale_range; }
    void SetScaleRange(qvV2 v) { ScriptWrite(), scale_range = v; }
    qvV3 GetRotRange() const { return rot_range; }
    void SetRotRange(qvV3 v) { ScriptWrite(), rot_range = v; }

    std::string targetMaterials[3];
    Model* models[3] = {};          // one reference each
    std::string modelNames[3];
    float cell_size = 5.0f;
    float cluster_radius = 0.0f;
    float min_cos_angle = 0.01f;
    float fade_in = 2.0f;
    vfxVec<unsigned int, 2> alpha_mask;                 // (0, 128)
    vfxVec<vfxColour, 2> colour_range;                  // base tint, variation
    qvV2 scale_range{1.0f, 1.0f};
    qvV3 rot_range{0.0f, 0.0f, 0.0f};
    std::uint32_t regenerationCount = 0;
    std::uint32_t targetMaterialHash[3] = {};
    std::uint32_t suface_align = 1;
    std::uint32_t precise_alpha = 0;
    std::uint32_t far_clip = 80;
    std::uint32_t cluster_max = 1;
    std::uint32_t loadedModelCount = 0;
    std::uint32_t cast_shadows = 0;

private:
    // A script write waits until no placement job reads layers.
    static void ScriptWrite();
    void ReplaceModel(int level, Model* model);
};

// Layers in a definition's collection: read from a layer table (or copied from a layer object), pushed
// as element references (stale once the collection is replaced), listed with braces at the layer's depth.
template <>
struct LuaCollectionItem<VegLayer> {
    static void Push(CLuaStack& stack, CLuaCollection<VegLayer>& c, std::uint32_t at);
    static void Read(CLuaStack& stack, VegLayer& item);
    static void AppendText(std::string& out, const VegLayer& item);
};

// A table element read into an existing layer (CLuaTableIterator::Get): as a collection reads its items.
template <>
struct LuaStackReader<VegLayer> {
    static void Read(CLuaStack& stack, VegLayer& target) { LuaCollectionItem<VegLayer>::Read(stack, target); }
};

// "alpha_mask" and "colour_range": read from a table ({low, high}; {{r, g, b}, {r, g, b}}); scripts read
// them back as values referring to the layer's own vectors (qv_VFX_PushUnsignedPairMember,
// qv_VFX_PushColourPairMember), so an element assigned through them changes the layer in place. Listed as
// "{ 0, 128, }" and "{ {0, 0, 0}, {0, 0, 0} }".
template <>
struct LuaAccessorValue<vfxVec<unsigned int, 2>> {
    static constexpr bool kCompound = true;
    static void Read(IStack& stack, vfxVec<unsigned int, 2>& target);
    static void PushRef(IStack& stack, vfxVec<unsigned int, 2>& member);
    static void PushCopy(IStack& stack, const vfxVec<unsigned int, 2>& value);
    static void ToValue(const vfxVec<unsigned int, 2>&, PropertyValue& value) { value.Clear(); }
    static bool FromValue(const PropertyValue&, vfxVec<unsigned int, 2>&) { return false; }
};
template <>
struct LuaValueText<vfxVec<unsigned int, 2>> {
    static constexpr bool kComma = false;
    static void Append(std::string& out, const vfxVec<unsigned int, 2>& value);
};
template <>
struct LuaAccessorValue<vfxVec<vfxColour, 2>> {
    static constexpr bool kCompound = true;
    static void Read(IStack& stack, vfxVec<vfxColour, 2>& target);
    static void PushRef(IStack& stack, vfxVec<vfxColour, 2>& member);
    static void PushCopy(IStack& stack, const vfxVec<vfxColour, 2>& value);
    static void ToValue(const vfxVec<vfxColour, 2>&, PropertyValue& value) { value.Clear(); }
    static bool FromValue(const PropertyValue&, vfxVec<vfxColour, 2>&) { return false; }
};
template <>
struct LuaValueText<vfxVec<vfxColour, 2>> {
    static constexpr bool kComma = false;
    static void Append(std::string& out, const vfxVec<vfxColour, 2>& value);
};

// The placement result of one layer. Cells are row-major, cell = row x columns + column, where the row
// counts cells along x and the column along z.
struct VegDrawBatch {
    const void* firstRecord = nullptr;
    std::uint32_t recordCount = 0;
    std::uint16_t key = 0;        // layer x 256 + LOD
};

class VegCellGrid {
public:
    VegCellGrid(std::uint32_t rows, std::uint32_t columns);

    std::uint32_t CellCount() const { return static_cast<std::uint32_t>(cells.size()); }
    // Appends an instance in the cell (false, nothing added, once the grid holds 65,535 or the cell is
    // outside the grid).
    bool AddInstance(std::uint32_t cell, std::uint32_t seed, float height, NormalHalf2 normal);
    // Shrinks the per-instance arrays and keys the three batches layer x 256 + LOD.
    void Finish(std::uint32_t layerIndex);
    bool IsEmpty() const { return instanceCount == 0; }
    // The local box of the occupied cells' origins (y from the target box), carried into world space by
    // the world matrix.
    qvBox WorldBounds(float cs, const qvBox& target, const qvM34& world) const;
    // Whether the occupied rectangle lies behind a camera at cell position (cx, cz) facing (fx, fz): a
    // camera inside the rectangle never is; otherwise every corner must lie more than about 75 degrees off
    // the facing.
    bool IsBehindCamera(float cx, float cz, float fx, float fz) const;
    // The instances in front of the camera and within the squared distance (jittered by -900 to +900),
    // cell by cell over the view wedge's rectangle, into out (emptied first); true when it found any.
    bool QueryVisible(float distance2, const qvM34& camera, const qvM34& world, float cs,
                      std::vector<VegVizResult>& out) const;
    // The three batch counts and the first per-LOD words to 0.
    void ClearBatches();

    std::uint32_t instanceCount = 0;
    std::vector<std::uint16_t> cells;       // kQvVegEmptyCell or the instance index
    std::vector<std::uint32_t> slots;       // last frame's record per instance, kQvVegNoSlot for none
    std::vector<std::uint32_t> seeds;
    std::vector<float> heights;
    std::vector<NormalHalf2> normals;
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;              // columns per row
    float originX = 0.0f, originZ = 0.0f;
    VegDrawBatch batches[3];
    std::uint32_t lodWords[2][3] = {};
    std::uint32_t generation = kQvVegNewGeneration;
    // The rows and columns that hold instances (lowest > highest while empty).
    float lowRow, lowColumn, highRow, highColumn;
};

// A face of the target model prepared for placement (e1 = p1 - p0, e2 = p2 - p0).
struct VegTriangle {
    std::uint32_t face = 0;
    float keyX = 0.0f, keyZ = 0.0f;          // the midpoint of p1 and p2
    float extent = 0.0f;                     // |(e1 + e2) / 2|^2
    float inverseDeterminant = 0.0f;         // 1 / d, d = e1.z e2.x - e1.x e2.z; the largest float for d < 0.01
    qvV3 e1{}, e2{};
    qvV3 normal{};                           // the vertex normals' sum, normalised
    std::uint32_t alphaLow = 0, alphaHigh = 0, alphaMean = 0;
    Material* material = nullptr;            // the face's part material (no reference)

    bool IsUnusable() const;
};

// The prepared faces of one model, with the face order by ascending key x.
struct VegTriangleSet {
    std::vector<VegTriangle> triangles;
    std::vector<const VegTriangle*> byKeyX;
};

class VFXShrubbery : public LumpObject {
public:
    // No target, no definition; the VFX manager is taken from the VFX manager server.
    VFXShrubbery();
    ~VFXShrubbery() override;

    // The definition by name (VFXManager::GetShrubberyModule); false, leaving none, when it does not load.
    bool SetDefinitionByName(const char* name);
    void SetDefinition(VFXShrimp* definition) { m_definition = definition; }
    VFXShrimp* GetDefinition() const { return m_definition; }

    // The lump-object operations.
    void Serialise(Lump* lump, LumpWriter& out) override;          // "shrb", u32 length, the definition's name
    void UpdateTransform(std::uint32_t zero, Lump* lump, const float** box) override;  // binding
    LumpObject* Instantiate() override;                            // a new shrubbery of the same definition
    int TestVisibility(const qvPlane* planes, Lump* lump, std::uint32_t spare) override;
    // left out(graphics/render): the debug draw, each drawn layer's world box as a wire box in the layer's
    // colour through the view's debug line drawing; no renderer pass calls a lump object's debug draw yet.
    // The pass hook: queries and draw entries (qv_VFXShrubberyDraw.h).
    int CollectDrawItems(Lump* lump, std::uint32_t passMask, Graphics::DrawList* list) override;
    // The submission of one draw entry: the records of its layer and LOD.
    void Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    VFXShrubbery* AsVFXShrubbery() override { return this; }
    const char* GetName() override { return "VFXShrubbery"; }

    // Places the layer on the model (nothing without a model or layer; an empty grid without candidates).
    // The triangle set is built on the first call of a job and kept for the job's later layers. Uses a new
    // generator seeded as QV::Random's constructor seeds it.
    void GenerateLayer(const Model* model, const VegLayer* layer, std::uint32_t layerIndex);
    void GenerateLayerWith(const Model* model, const VegLayer* layer, std::uint32_t layerIndex, Random& random);
    // The job's body: the first five layers of the definition, then the triangle set dropped and ready set.
    void Regenerate(const Model* model);

    // A layer is drawn on the pass when its squared draw distance is not 0 and the pass's visibility test
    // sees its world box (WorldBounds) at a projected size of at least kQvShrubberyMinProjectedSize.
    bool IsLayerVisible(const VegLayer& layer, const qvBox& worldBox, const Graphics::DrawList& pass, int detailLevel) const;
    // Starts layer i's visibility query as a job on worker queue 0 (holding a reference on the shrubbery)
    // and keeps its ticket; the caller has set the layer's busy bit.
    void SubmitVizQuery(std::uint32_t layerIndex, const qvM34& camera, const qvM34& world, int detailLevel);
    // The query job's body: the layer's result list from its current grid, the busy bit cleared.
    void RunVizQuery(std::uint32_t layerIndex, const qvM34& camera, const qvM34& world, int detailLevel);
    // The submission of layer i's LOD j with the drawn lump's world matrix (Draw's body).
    void SubmitLayerBatch(std::uint32_t layerIndex, std::uint32_t lod, const qvM34& world);
    // The instanced draw of layer i's LOD j batch with the LOD model (the "lod2" model at detail 1): the
    // batch's records go up into the instance buffer's GPU half, then each part of the model's geometry
    // that has the entry's material draws every record as an instance, through the material's technique
    // for the instanced word (instance format 1, the renderer's 128-byte record stream). Nothing without a
    // processor, a batch, a model with a vertex stream, or such a technique. The number of parts drawn.
    std::uint32_t DrawLayerBatch(const Graphics::RenderContext& context, Material* material, std::uint32_t layerIndex,
                                 std::uint32_t lod);
    ShrubberyVizQuerySlots& GetQuerySlots() { return *m_queries; }
    // The batch of a layer's LOD as the last submission left it.
    VegDrawBatch GetBatch(std::uint32_t layerIndex, std::uint32_t lod) const;

    // The grid of a layer (null until placed). Hold GridLock() while a job may run.
    const VegCellGrid* GetLayerGrid(std::uint32_t layerIndex) const;
    std::size_t GetLayerGridSlots() const;
    qvMutex& GridLock() const QV_RETURN_CAPABILITY(m_gridLock) { return m_gridLock; }
    bool IsReady() const { return m_ready.load(std::memory_order_acquire) != 0; }
    Lump* GetTarget() const { return m_target; }
    const qvBox& GetTargetBox() const { return m_targetBox; }
    // Sets the target box directly (placement without binding).
    void SetTargetBox(const qvBox& box) { m_targetBox = box; }

    // Candidate selection of a layer over a prepared set: the faces in key-x order, and R, the square root
    // of their largest extent.
    static float SelectCandidates(const VegTriangleSet& set, const VegLayer& layer,
                                  std::vector<const VegTriangle*>& candidates);
    // Prepares every face of the model (faces past the vertex count skipped, one log line per model).
    static void BuildTriangles(const Model& model, VegTriangleSet& set);

    // The shrubbery task group (made on first use) and the submission of a regeneration job on it.
    static TaskGroup& GetTaskGroup();
    void SubmitRegenerate(Model* model);
    // Waits until no regeneration job is queued or running (the queued ones run on the calling thread).
    static void WaitForJobs();
    // At VFX unload: the jobs finished and the group emptied.
    static void ShutdownJobs();
    // The "shrb" reader: null with the cursor failed for a name over 259 bytes or cut short; null with
    // the cursor intact when the definition does not load (the lump then gets no object).
    static VFXShrubbery* CreateFromRecord(ByteCursor& cursor);

private:
    void ReplaceGrid(std::uint32_t layerIndex, std::unique_ptr<VegCellGrid> grid);

    Lump* m_target = nullptr;
    Lump* m_submittedFor = nullptr;          // the parent the last job was submitted for
    VFXShrimp* m_definition = nullptr;
    qvBox m_targetBox{};
    std::vector<std::unique_ptr<VegCellGrid>> m_grids QV_GUARDED_BY(m_gridLock);
    VFXManager* m_manager = nullptr;
    std::unique_ptr<VegTriangleSet> m_triangles;   // only while a job places
    std::unique_ptr<ShrubberyVizQuerySlots> m_queries;
    bool m_partitionsReported = false;
    std::atomic<std::uint8_t> m_ready{0};
    mutable qvMutex m_gridLock;
};

}  // namespace QV

// The index of the first element of an ascending array (key x of each triangle) within [range[0],
// range[1]], or -1 (also for count 0). probe is the value searched for.
int qv_FindInRange(const QV::VegTriangle* const* array, int count, const float range[2], float probe);

// The spheremap encoding of a unit normal as two half floats, and back.
QV::NormalHalf2 qv_EncodeNormalHalf2(const qvV3& normal);
qvV3 qv_DecodeNormalHalf2(QV::NormalHalf2 encoded);
inline QV::NormalHalf2 qv_Normal_EncodeSpheremap(const qvV3& normal) { return qv_EncodeNormalHalf2(normal); }

// The "shrb" chunk reader of the object-file code, and its registration.
QV::LumpObject* qv_VFXShrubbery_ReadChunk(QV::ByteCursor& cursor, const char* folder, QV::Lump* lump,
                                          std::uint16_t fileVersion, const QV::LumpContext& context);
void qv_VFXShrubbery_RegisterReader();

namespace QV {
class CLua;
// Registers the layer class and the layer collection on the VFX manager's Lua context.
void qv_VegLayer_RegisterLua(CLua& context);
}  // namespace QV
