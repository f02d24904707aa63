// game/vehicles/vehicle/fittings: what a vehicle carries besides its structure and its rig's attachments,
// each owned by the vehicle: the dirt, soot and blood on its bodywork and the ambient shadow below it, the
// police siren of its custom lights, its parts' weapons against pedestrians, and its hitch with the trailer
// coupling.
//
// VehicleDecal: dirt, soot and blood painted onto a vehicle's bodywork. The decal keeps two square render
// textures (diffuse and normal) in texture slots 15 and 16 of the vehicle's paint material; a decal is one
// tile of a diffuse and a normal atlas, painted as a small quad at the texture coordinates that belong to the
// direction from the paint geometry's centre to the point that was hit.
//
// Directions are looked up, not cast per hit: at set-up a ray is cast from each of 98 directions (straight
// up, straight down, and 6 elevation bands of 16 sectors) onto the model; the set-up file's extra decal
// points add coordinates for the direction they lie in (two in one direction make a candidate list, of
// which a decal picks one at random). A direction whose ray misses the paint falls back to the entry one
// band further up, then to the top.
//
// Decals are recorded for the action replay ("VehicleDecal", 20 bytes: u, v, tile, size, colour, each 4
// bytes little-endian) and taken off again, last first, when the replay runs backwards; the next refresh
// then repaints the rest from cleared textures.
//
// Life: made and initialised by the vehicle's set-up (when the vehicle has a paint material), refreshed by
// the vehicle before each frame, its textures made again for a new paint material when the paint job
// changes, gone with the vehicle.
//
// Threads: the game-update thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehicle;
class CLuaSimpleScript;
class qvImage;
struct qvARSessionType;
struct qvARBlendContext;
namespace QV {
class Lump;
class Material;
class Renderer;
}  // namespace QV

// The paint material's texture slots that take the two decal textures.
inline constexpr std::int32_t kVehicleDecalDiffuseSlot = 15;
inline constexpr std::int32_t kVehicleDecalNormalSlot = 16;
// The decal textures' image format and creation flag (a render target).
inline constexpr int kVehicleDecalImageFormat = 7;
inline constexpr std::uint32_t kVehicleDecalImageFlags = 0x80;
// The replay record of one decal.
inline constexpr std::uint32_t kVehicleDecalRecordSize = 20;
// The 2 + 6 x 16 directions of the decal point table.
inline constexpr int kVehicleDecalPointCount = 98;
// A decal point entry without coordinates, and the first coordinate of an entry that names a candidate list.
inline constexpr float kVehicleDecalNoPoint = -1.0f;
inline constexpr float kVehicleDecalCandidates = -2.0f;
// Decal sizes (a fraction of the texture).
inline constexpr float kVehicleDecalDirtSize = 0.2f;
inline constexpr float kVehicleDecalBloodSize = 0.2f;
inline constexpr float kVehicleDecalSootSize = 0.3f;
// The debug operations' test decal.
inline constexpr std::int32_t kVehicleDecalTestTile = 15;
inline constexpr std::uint32_t kVehicleDecalTestColour = 0xFFFF0000u;

// One decal as it is painted and recorded.
struct VehicleDecalRecord {
    float u = 0.0f;
    float v = 0.0f;
    std::int32_t tile = 0;
    float size = 0.0f;
    std::uint32_t colour = 0;
};

// The record's bytes, field by field, little-endian.
void VehicleDecal_PackRecord(const VehicleDecalRecord& record, std::uint8_t out[kVehicleDecalRecordSize]);
VehicleDecalRecord VehicleDecal_UnpackRecord(const std::uint8_t in[kVehicleDecalRecordSize]);

// One vertex of the painter's quads: the position in the decal texture (0..1), the atlas coordinates and
// the colour (0xAARRGGBB).
struct VehicleDecalVertex {
    qvV2 position;
    qvV2 atlas;
    std::uint32_t colour;
};

// The painter's two draws into the decal textures: the diffuse quads over the diffuse atlas blended with
// blend mode 10 through built-in 2D program 3, the normal quads over the normal atlas with blend mode 0
// through program 2.
inline constexpr int kVehicleDecalDiffuseBlend = 10;
inline constexpr std::int32_t kVehicleDecalDiffuseProgram = 3;
inline constexpr int kVehicleDecalNormalBlend = 0;
inline constexpr std::int32_t kVehicleDecalNormalProgram = 2;

// The flat normal a normal texture is cleared to, and the worker queue of the textures' first clears.
inline constexpr float kVehicleDecalFlatNormal[4] = {0.5f, 0.5f, 0.0f, 1.0f};
inline constexpr int kVehicleDecalClearQueue = 1;

// A new decal texture's first clear, a job of that name on the workers through the graphics system's
// renderer's command processor (to black without a colour); nothing without a renderer.
void VehicleDecal_QueueClear(qvImage* image, const float* colour, const char* name);

// The settings Init takes (the vehicles' default configuration table and the set-up file's extra points).
struct VehicleDecalSettings {
    std::int32_t textureSize = 512;
    std::vector<qvV3> extraPoints;
    std::string diffuseAtlas;
    std::string normalAtlas;
    std::int32_t tilesAcross = 0;
    std::int32_t tilesDown = 0;
    std::int32_t bloodStart = 0;
    std::int32_t bloodCount = 0;
    std::int32_t dirtStart = 0;
    std::int32_t dirtCount = 0;
    std::int32_t sootStart = 0;
    std::int32_t sootCount = 0;
    std::uint32_t sootColour = 0;
};

// The decal texture size: 1024 for a local human's vehicle and 512 for any other, halved below a
// "display.vram" tier of 2.
std::int32_t VehicleDecal_TextureSize(bool localHuman, std::int32_t vramTier);
// The atlas names, tile counts, start tiles and soot colour of the vehicles' default configuration table
// ("decal_images_diffuse" ... "decal_soot_colour"); the soot colour's four elements r, g, b, a (each taken
// as a byte) pack as 0xAARRGGBB. Fields the table lacks read 0 or empty; no table leaves out unchanged.
void VehicleDecal_ReadSettings(CLuaSimpleScript* table, VehicleDecalSettings* out);

class VehicleDecal {
public:
    // The decal of the vehicle whose model hierarchy starts at the root lump (the space of every point).
    VehicleDecal(CVehicle& vehicle, QV::Lump* model);
    ~VehicleDecal();
    VehicleDecal(const VehicleDecal&) = delete;
    VehicleDecal& operator=(const VehicleDecal&) = delete;

    // Stores the settings, loads the two atlases, builds the decal points and makes the textures. An atlas
    // with no tiles across or down leaves the decal inert (logged): nothing is added or painted.
    void Init(const char* vehicleName, QV::Material* paint, const VehicleDecalSettings& settings);
    // Makes the two textures when missing and puts them into slots 15 and 16 of the material; stores the
    // material when none is stored yet and keepMaterial is false. Without a material: logged, nothing made.
    void CreateTextures(const char* vehicleName, QV::Material* material, bool keepMaterial);

    // Decals at a point in the model's space.
    void AddDirt(const qvV3& point, std::uint32_t colour);
    void AddSoot(const qvV3& point);
    // colour: the game's blood colour of the blood kind that was hit.
    void AddBlood(const qvV3& point, std::uint32_t colour);
    // Nothing without textures or while the action replay plays back.
    void AddDecal(float size, const qvV3& point, std::uint32_t colour, std::int32_t tile);

    // Paints what was added since the last refresh (everything, from cleared textures, after a clear).
    void Refresh();
    // Paints decals from..min(count, to), clearing the textures first when a clear is due.
    void Paint(std::size_t from, std::size_t to);
    // Clears both textures (diffuse to nothing, normal to the flat normal) before a repaint from the start.
    void ClearTargets();

    // The action replay's item: forward appends it again, backward takes the last decal off.
    void ReplayItem(const std::uint8_t* payload, bool forward);

    // Debug operations. A test decal is the next entry of the point table with the test tile (nothing
    // without textures or while the action replay plays back). The history steps move the painted count
    // one decal forward or back and repaint up to it; while the history stands before the last decal the
    // refresh leaves the textures as they are, so that the step stays on screen, and reaching the last
    // decal again lets the refresh follow new decals. Clearing drops every decal.
    void AddTestDecal();
    void PaintOneMore();
    void PaintOneFewer();
    void ClearDecals();
    bool IsHistoryHeld() const { return m_historyHeld; }

    // The point table's index of a point in the model's space: 0 below, 1 above, else sector + band x 16 + 2.
    int PointIndex(const qvV3& point) const;
    // The texture coordinates where a segment from centre - d to the centre meets the paint, or (-1, -1).
    qvV2 FindTextureCoordinates(const qvV3& d) const;
    // A random tile of the range; the start tile without a draw for a count of 1 (or less).
    static std::int32_t ChooseTile(std::int32_t start, std::int32_t count);

    const std::vector<qvV2>& GetPoints() const { return m_points; }
    const std::vector<std::vector<qvV2>>& GetCandidates() const { return m_candidates; }
    const std::vector<VehicleDecalRecord>& GetEffects() const { return m_effects; }
    std::size_t GetPaintedCount() const { return m_painted; }
    bool IsClearNeeded() const { return m_clearNeeded; }
    const std::vector<VehicleDecalVertex>& GetDiffuseVertices() const { return m_diffuseVertices; }
    const std::vector<VehicleDecalVertex>& GetNormalVertices() const { return m_normalVertices; }
    qvImage* GetDiffuseTarget() const { return m_diffuseTarget; }
    qvImage* GetNormalTarget() const { return m_normalTarget; }
    QV::Material* GetMaterial() const { return m_material; }
    const qvV3& GetPaintCentre() const { return m_centre; }
    const qvV3& GetPaintSize() const { return m_size; }

private:
    void MeasurePaintBounds();
    void BuildPoints(const std::vector<qvV3>& extraPoints);
    void Record(const VehicleDecalRecord& record);

    CVehicle& m_vehicle;
    QV::Lump* m_model = nullptr;
    QV::Material* m_material = nullptr;  // one reference
    qvImage* m_diffuseAtlas = nullptr;   // one reference each
    qvImage* m_normalAtlas = nullptr;
    qvImage* m_diffuseTarget = nullptr;
    qvImage* m_normalTarget = nullptr;
    VehicleDecalSettings m_settings;
    bool m_inert = false;
    qvV3 m_min{};
    qvV3 m_max{};
    qvV3 m_centre{};
    qvV3 m_size{1.0f, 1.0f, 1.0f};
    std::vector<qvV2> m_points;
    std::vector<std::vector<qvV2>> m_candidates;
    std::vector<VehicleDecalRecord> m_effects;
    std::size_t m_painted = 0;
    bool m_clearNeeded = true;
    bool m_historyHeld = false;
    std::size_t m_nextTestPoint = 0;
    std::vector<VehicleDecalVertex> m_diffuseVertices;
    std::vector<VehicleDecalVertex> m_normalVertices;
};

// The vertices drawn as triangles into the target, sampling the atlas, through the renderer's draw into a
// texture; false, nothing drawn, without a target, an atlas or vertices.
bool VehicleDecal_DrawTriangles(QV::Renderer& renderer, qvImage* target,
                                const std::vector<VehicleDecalVertex>& vertices, qvImage* atlas, int blend,
                                std::int32_t program);

// The replay type's apply call-back (the item's object is the vehicle).
void VehicleReplay_PlayDecal(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                             float direction);
