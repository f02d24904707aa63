// Dirt, soot and blood painted onto a vehicle's bodywork (VehicleDecal.h).
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/CConfig.h"
#include "game/core/network/ScriptTable.h"
#include "game/core/race/RaceActivity.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr const char* kDecalTextureProfile = "cars";
constexpr float kDegrees = 57.295779513f;
// The band and sector steps of the point index (1 / 25.714 and 1 / 22.5 degrees).
constexpr float kBandScale = 0.03888889f;
constexpr float kSectorScale = 0.044444446f;
constexpr int kSectors = 16;
// With the two poles the table has 2 + 6 * 16 = 98 entries: index 0 is the underside, index 1 the
// top, and the bands run upwards from index 2.
constexpr int kBands = 6;
// Below this ratio of denominator to numerator an angle is a right angle.
constexpr float kRightAngleRatio = 1.4210855e-14f;  // 2^-46
// The second cast's step off a face that is not paint, and the normal's vertical share that makes it step
// along x rather than y.
constexpr float kNudge = 0.06f;
constexpr float kNudgeVertical = 0.7f;
constexpr float kJitter = 0.025f;
// How far out the table's directions reach (times the paint's size).
constexpr float kReach = 100.0f;
constexpr std::size_t kReservedDecals = 32;

// atan2 in degrees; a right angle with the quotient's sign when the denominator is as good as 0.
float AngleDegrees(float numerator, float denominator) {
    // The test also takes 0 over 0, which gives 90 when the signs agree. A point at the very
    // centre therefore gets elevation 90 and falls to the top entry instead of dividing 0 by 0.
    if (std::fabs(denominator) <= std::fabs(numerator) * kRightAngleRatio) {
        const bool negative = std::signbit(numerator) != std::signbit(denominator);
        return negative ? -90.0f : 90.0f;
    }
    return qv_ATan2(numerator, denominator) * kDegrees;
}

bool IsNoPoint(const qvV2& entry) { return entry.x == kVehicleDecalNoPoint; }
bool IsCandidates(const qvV2& entry) { return entry.x == kVehicleDecalCandidates; }

// The material of a hit face: its own, or the lump's for a face without one (or a box face).
QV::Material* HitMaterial(QV::Lump* lump, int face) {
    // A negative face stands for a hit without a model face, so it goes straight to the lump's
    // material.
    if (!lump) return nullptr;
    const QV::Model* model = lump->object ? lump->object->GetModel() : nullptr;
    QV::Material* material = model && face >= 0 ? qv_Model_GetFaceMaterial(model, face) : nullptr;
    return material ? material : lump->GetMaterial();
}

// Widens the box by every model part of the hierarchy that wears the material, in the root's space.
void WidenByPaintParts(QV::Lump* lump, const qvM34& toRoot, const QV::Material* paint, qvV3* min, qvV3* max) {
    // The root call passes the identity, so the root lump's own local matrix stays out and the box
    // is in the root's space. Children add theirs on the way down.
    QV::Model* model = lump->object ? lump->object->GetModel() : nullptr;
    if (model && model->geometry) {
        for (const QV::ModelPart& part : model->geometry->parts) {
            // Compared by pointer: a part with an equal but separate material doesn't count as
            // paint.
            if (part.material != paint) continue;
            qvBox box{};
            qv_Box_Transform(&box, part.box, toRoot);
            *min = {std::min(min->x, box.min.x), std::min(min->y, box.min.y), std::min(min->z, box.min.z)};
            *max = {std::max(max->x, box.max.x), std::max(max->y, box.max.y), std::max(max->z, box.max.z)};
        }
    }
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) {
        qvM34 childToRoot{};
        // Local matrix first, then the parent's: the child's points pass through its own placement
        // before the chain up to the root.
        qv_M34_Mul(&childToRoot, child->localMatrix, toRoot);
        WidenByPaintParts(child, childToRoot, paint, min, max);
    }
}

}  // namespace

// Writes 20 bytes: u, v, tile, size and colour at offsets 0, 4, 8, 12 and 16. Floats go as their
// bits, so a replayed decal lands exactly where the first one did. VehicleDecal_UnpackRecord must
// keep the same layout.
void VehicleDecal_PackRecord(const VehicleDecalRecord& record, std::uint8_t out[kVehicleDecalRecordSize]) {
    QV::LittleEndian::WriteU32(out + 0, std::bit_cast<std::uint32_t>(record.u));
    QV::LittleEndian::WriteU32(out + 4, std::bit_cast<std::uint32_t>(record.v));
    QV::LittleEndian::WriteU32(out + 8, static_cast<std::uint32_t>(record.tile));
    QV::LittleEndian::WriteU32(out + 12, std::bit_cast<std::uint32_t>(record.size));
    QV::LittleEndian::WriteU32(out + 16, record.colour);
}

// The input must hold a whole record, as no length is passed. The tile is taken as it comes; Paint
// raises a negative one to 0 before it picks the atlas cell.
VehicleDecalRecord VehicleDecal_UnpackRecord(const std::uint8_t in[kVehicleDecalRecordSize]) {
    VehicleDecalRecord record;
    record.u = std::bit_cast<float>(QV::LittleEndian::ReadU32(in + 0));
    record.v = std::bit_cast<float>(QV::LittleEndian::ReadU32(in + 4));
    record.tile = static_cast<std::int32_t>(QV::LittleEndian::ReadU32(in + 8));
    record.size = std::bit_cast<float>(QV::LittleEndian::ReadU32(in + 12));
    record.colour = QV::LittleEndian::ReadU32(in + 16);
    return record;
}

// A tier below 2 halves the side: 1024 becomes 512 for the local human's car, and 512 becomes 256
// for the others.
std::int32_t VehicleDecal_TextureSize(bool localHuman, std::int32_t vramTier) {
    const std::int32_t size = localHuman ? 1024 : 512;
    return vramTier < 2 ? size / 2 : size;
}

// A missing field reads as 0 or as empty text, not as an error; missing tile counts then make Init
// leave the decal inert. The texture size and the extra points are not read here, so the caller
// has to fill them in. A null table leaves the settings as they were.
void VehicleDecal_ReadSettings(CLuaSimpleScript* table, VehicleDecalSettings* out) {
    if (!table || !out) return;
    const auto number = [table](const char* field) {
        const QV::CDataObject* node = ScriptTable_GetField(table, field);
        return node ? node->GetInt() : 0;
    };
    const auto text = [table](const char* field) {
        const QV::CDataObject* node = ScriptTable_GetField(table, field);
        return node && node->GetType() == QV::CDataObject::kString ? node->GetString() : std::string();
    };
    std::uint32_t rgba[4] = {};
    if (QV::CDataObject* colour = ScriptTable_GetField(table, "decal_soot_colour")) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            // The script's list counts from 1, the array from 0. A missing element stays 0, and a
            // value above 255 keeps its low byte.
            const QV::CDataObject* element = colour->GetChildByIndex(k + 1);
            rgba[k] = element ? static_cast<std::uint32_t>(element->GetInt()) & 0xFFu : 0u;
        }
    }
    // The script gives red, green, blue, alpha; the packed colour has alpha on top. For example
    // {10, 20, 30, 255} becomes 0xFF0A141E.
    out->sootColour = rgba[3] << 24 | rgba[0] << 16 | rgba[1] << 8 | rgba[2];
    out->normalAtlas = text("decal_images_normal");
    out->diffuseAtlas = text("decal_images_diffuse");
    out->sootCount = number("decal_soot_tile_count");
    out->sootStart = number("decal_soot_start_tile");
    out->dirtCount = number("decal_dirt_tile_count");
    out->dirtStart = number("decal_dirt_start_tile");
    out->bloodCount = number("decal_blood_tile_count");
    out->bloodStart = number("decal_blood_start_tile");
    out->tilesDown = number("decal_images_tile_y");
    out->tilesAcross = number("decal_images_tile_x");
}

// No point table or texture exists until Init, and AddDecal returns early until then.
VehicleDecal::VehicleDecal(CVehicle& vehicle, QV::Lump* model) : m_vehicle(vehicle), m_model(model) {
    m_effects.reserve(kReservedDecals);
}

VehicleDecal::~VehicleDecal() {
    // A clear job still waiting in the queue holds its own reference to its texture, so these
    // releases don't pull the image from under it.
    for (qvImage* image : {m_diffuseAtlas, m_normalAtlas, m_diffuseTarget, m_normalTarget}) {
        if (image) qv_Image_Release(image);
    }
    if (m_material) qv_Material_Release(m_material);
}

// The order matters: the material is kept before BuildPoints, because the paint bounds and the ray
// casts compare against m_material. The textures come last and are bound to the same material.
void VehicleDecal::Init(const char* vehicleName, QV::Material* paint, const VehicleDecalSettings& settings) {
    m_settings = settings;
    // The atlas tile sums divide by these: without tiles the decal stays inert.
    if (settings.tilesAcross <= 0 || settings.tilesDown <= 0) {
        qv_Log("'%s': VehicleDecal: the decal atlas has no tiles (%d across, %d down), no decals", vehicleName,
               settings.tilesAcross, settings.tilesDown);
        // Returning here leaves the point table empty and the textures unmade, so AddDecal adds
        // nothing, and Paint stops at the flag before its divisions.
        m_inert = true;
        return;
    }
    QV::ImageContext context;
    context.imageTag = Config_GetVramProfileInt(kDecalTextureProfile);
    if (!settings.diffuseAtlas.empty()) m_diffuseAtlas = qv_Image_Load(settings.diffuseAtlas.c_str(), &context);
    if (!settings.normalAtlas.empty()) m_normalAtlas = qv_Image_Load(settings.normalAtlas.c_str(), &context);
    // Without its atlases every decal the car collects is painted with nothing: say so once, at load.
    if (!m_diffuseAtlas || !m_normalAtlas) {
        // An atlas with an empty name also ends up here. If both are missing, the diffuse one is
        // named. Loading goes on, and VehicleDecal_DrawTriangles then skips the texture whose
        // atlas is null.
        qv_Log("'%s': VehicleDecal: couldn't load the decal atlas '%s'; the car's dirt, soot and blood are not drawn",
               vehicleName, !m_diffuseAtlas ? settings.diffuseAtlas.c_str() : settings.normalAtlas.c_str());
    }
    if (paint && !m_material) m_material = qv_Material_AddRef(paint);
    BuildPoints(settings.extraPoints);
    CreateTextures(vehicleName, paint, false);
}

// Can be called again with another material: textures that exist are kept with their paint and
// bound to the new material, and a missing one is created. With keepMaterial set, m_material is
// left alone, so the paint that the point table was built for doesn't change.
void VehicleDecal::CreateTextures(const char* vehicleName, QV::Material* material, bool keepMaterial) {
    if (!material) {
        qv_Log("'%s': VehicleDecal: Couldn't find 'paint' material.", vehicleName);
        return;
    }
    if (m_inert) return;
    if (!keepMaterial && !m_material) m_material = qv_Material_AddRef(material);
    const int size = m_settings.textureSize;
    const std::string name = vehicleName ? vehicleName : "";
    // Each new texture gets its first clear from a worker job; the clear-needed flag makes the first paint
    // clear them again all the same.
    if (!m_diffuseTarget) {
        m_diffuseTarget = qv_Image_Create(size, size, kVehicleDecalImageFormat, kVehicleDecalImageFlags,
                                          (name + "_decal_diffuse").c_str(), nullptr);
        // One failed texture is enough to stop new decals, since AddDecal needs both.
        if (!m_diffuseTarget) qv_Log("'%s': VehicleDecal: Couldn't create diffuse map texture.", name.c_str());
        else VehicleDecal_QueueClear(m_diffuseTarget, nullptr, "ClearDecal");
    }
    if (m_diffuseTarget) material->SetTextureSlot(kVehicleDecalDiffuseSlot, m_diffuseTarget);
    if (!m_normalTarget) {
        m_normalTarget = qv_Image_Create(size, size, kVehicleDecalImageFormat, kVehicleDecalImageFlags,
                                         (name + "_decal_normal").c_str(), nullptr);
        if (!m_normalTarget) qv_Log("'%s': VehicleDecal: Couldn't create normal map texture.", name.c_str());
        else VehicleDecal_QueueClear(m_normalTarget, kVehicleDecalFlatNormal, "ClearDecalNormal");
    }
    if (m_normalTarget) material->SetTextureSlot(kVehicleDecalNormalSlot, m_normalTarget);
}

// ---- Geometry ------------------------------------------------------------------------------------------

void VehicleDecal::MeasurePaintBounds() {
    // The box starts inside out, so the first paint part sets both corners. If no part wears the
    // paint, min stays above max, and the check below turns that into an empty box at the origin.
    m_min = {FLT_MAX, FLT_MAX, FLT_MAX};
    m_max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    if (m_model && m_material) WidenByPaintParts(m_model, *qv_M34_Identity(), m_material, &m_min, &m_max);
    if (m_min.x > m_max.x) {
        m_min = m_max = qvV3{0.0f, 0.0f, 0.0f};
    }
    m_centre = {(m_min.x + m_max.x) * 0.5f, (m_min.y + m_max.y) * 0.5f, (m_min.z + m_max.z) * 0.5f};
    m_size = {m_max.x - m_min.x, m_max.y - m_min.y, m_max.z - m_min.z};
    // The point index divides by the size: a flat axis counts as 1.
    for (float* axis : {&m_size.x, &m_size.y, &m_size.z}) {
        // Written as a negated test so that a NaN is replaced too, not just 0 or less.
        if (!(*axis > 0.0f)) *axis = 1.0f;
    }
}

// Maps a point in the model's space to its table entry by direction from the paint's centre. The
// offsets are divided by the box size, so the sectors stretch with the car just as the rays in
// BuildPoints do. A point straight out along +x at elevation 10 has band int(3.89 + 0.5) - 1 = 3
// and sector int(8 + 0.5) = 8, so index 8 + 48 + 2 = 58.
int VehicleDecal::PointIndex(const qvV3& p) const {
    const float x = (p.x - m_centre.x) / m_size.x;
    const float z = (p.z - m_centre.z) / m_size.z;
    const float y = (p.y - m_centre.y) / m_size.y;
    const float azimuth = AngleDegrees(z, x);
    const float elevation = AngleDegrees(y, std::sqrt(x * x + z * z));
    const int band = static_cast<int>((elevation + 90.0f) * kBandScale + 0.5f) - 1;
    // The lowest directions share entry 0 and the highest share entry 1, matching the first two
    // entries that BuildPoints pushes.
    if (band < 0) return 0;
    if (band >= kBands) return 1;
    // An azimuth of 180 gives 16, which the remainder wraps to sector 0, the same direction as
    // -180.
    const int sector = static_cast<int>((azimuth + 180.0f) * kSectorScale + 0.5f) % kSectors;
    return sector + band * kSectors + 2;
}

// Casts from outside towards the paint's centre: d points inwards and the ray starts at the centre
// minus d. The result is the texture coordinates where the ray meets paint, or the no-point
// marker.
qvV2 VehicleDecal::FindTextureCoordinates(const qvV3& d) const {
    const qvV2 none{kVehicleDecalNoPoint, kVehicleDecalNoPoint};
    if (!m_model) return none;
    QV::LumpRay ray{{m_centre.x - d.x, m_centre.y - d.y, m_centre.z - d.z}, d, 0};
    QV::Lump* lump = nullptr;
    int face = 0;
    qvV2 uv{};
    if (!QV::Lump::RayIntersect(m_model, ray, nullptr, nullptr, &lump, &face, nullptr, nullptr, &uv)) return none;
    if (HitMaterial(lump, face) == m_material) return uv;
    // Off a face that is not paint: one more try a little to the side.
    QV::LumpRayHit hit{};
    // This cast is for the face normal. On a mostly horizontal face a step along y would run into
    // or away from the surface, so the ray shifts along x there. It shifts along y on steeper
    // faces and also when this cast finds nothing.
    const bool detailed = QV::Lump::RayIntersectDetailed(m_model, ray, nullptr, &hit, nullptr);
    if (detailed && std::fabs(hit.normal.y) > kNudgeVertical) {
        ray.origin.x += kNudge;
    } else {
        ray.origin.y += kNudge;
    }
    if (!QV::Lump::RayIntersect(m_model, ray, nullptr, nullptr, &lump, &face, nullptr, nullptr, &uv)) return none;
    // There is no third try: a second hit on glass or trim leaves the direction without a point.
    return HitMaterial(lump, face) == m_material ? uv : none;
}

// Fills the table that PointIndex looks up, so the push order here and the index sum there must
// change together. It starts from empty lists and can be run again.
void VehicleDecal::BuildPoints(const std::vector<qvV3>& extraPoints) {
    MeasurePaintBounds();
    m_points.clear();
    m_candidates.clear();
    m_points.reserve(kVehicleDecalPointCount);
    // A model without paint geometry has no decal points.
    const bool painted = m_min.x < m_max.x || m_min.y < m_max.y || m_min.z < m_max.z;
    // Without paint the entries are still pushed, as no-point markers, so the table keeps its full
    // length and an index from PointIndex stays in range.
    const auto find = [&](const qvV3& d) {
        return painted ? FindTextureCoordinates(d) : qvV2{kVehicleDecalNoPoint, kVehicleDecalNoPoint};
    };
    // Upwards from below: entry 0, the underside. The next one looks down from above, tilted
    // slightly by 0.01 in x.
    m_points.push_back(find({0.0f, 1.0f, 0.0f}));
    m_points.push_back(find({0.01f, -1.0f, 0.0f}));
    for (int band = 1; band <= kBands; ++band) {
        for (int sector = 0; sector < kSectors; ++sector) {
            // Polar angle of the inward ray, where a small angle means it comes from below. Even
            // sectors sit 2.8125 degrees lower and odd ones 2.8125 higher, so band 1 alternates
            // between 19.6875 and 25.3125.
            const float e = (static_cast<float>(band) * 22.5f + ((sector & 1) ? 0.5f : -0.5f) * 5.625f) / kDegrees;
            // Sector 0 points along +x and so starts on the -x side. That agrees with the 180
            // degrees PointIndex adds: a point at azimuth 0 gets sector 8, whose ray comes from
            // +x.
            const float a = static_cast<float>(sector) * 22.5f / kDegrees;
            const qvV3 d{std::cos(a) * kReach * std::sin(e) * m_size.x, std::cos(e) * kReach * m_size.y,
                         std::sin(a) * kReach * std::sin(e) * m_size.z};
            m_points.push_back(find(d));
        }
    }
    if (!painted) return;
    for (const qvV3& q : extraPoints) {
        // This direction makes the ray start at the extra point itself and run to the centre.
        const qvV2 c = FindTextureCoordinates({m_centre.x - q.x, m_centre.y - q.y, m_centre.z - q.z});
        // A negative u is taken as no coordinates; the extra point is then dropped.
        if (c.x < 0.0f) continue;
        qvV2& entry = m_points[static_cast<std::size_t>(PointIndex(q))];
        if (IsNoPoint(entry)) {
            entry = c;
        } else if (IsCandidates(entry)) {
            // The entry's y holds the list's position in m_candidates, stored as a float.
            m_candidates[static_cast<std::size_t>(entry.y)].push_back(c);
        } else {
            // The second place found for a direction turns the entry into a list that begins with
            // both. A candidate list therefore has at least two members, and the random pick in
            // AddDecal can rely on it not being empty.
            m_candidates.push_back({entry, c});
            entry = {kVehicleDecalCandidates, static_cast<float>(m_candidates.size() - 1)};
        }
    }
}

// ---- Adding ----------------------------------------------------------------------------------------------

std::int32_t VehicleDecal::ChooseTile(std::int32_t start, std::int32_t count) {
    // A count of 0 or 1 gives the start tile without a random draw. Otherwise both bounds are
    // tiles of the range: start 4 with count 3 asks for 4 to 6.
    if (count <= 1) return start;
    return qv_RandomInt(start, start + count - 1);
}

void VehicleDecal::AddDirt(const qvV3& point, std::uint32_t colour) {
    // Noted before AddDecal decides, so it counts even when no decal is added.
    RaceActivity_Note(kRaceActivity_DecalDirt);
    AddDecal(kVehicleDecalDirtSize, point, colour, ChooseTile(m_settings.dirtStart, m_settings.dirtCount));
}

void VehicleDecal::AddSoot(const qvV3& point) {
    RaceActivity_Note(kRaceActivity_DecalSoot);
    AddDecal(kVehicleDecalSootSize, point, m_settings.sootColour, ChooseTile(m_settings.sootStart, m_settings.sootCount));
}

void VehicleDecal::AddBlood(const qvV3& point, std::uint32_t colour) {
    // The tile is drawn before the call, so a random number can be used up even if AddDecal then
    // refuses.
    AddDecal(kVehicleDecalBloodSize, point, colour, ChooseTile(m_settings.bloodStart, m_settings.bloodCount));
}

// Adds the decal to the list and the replay without touching the textures; the next Refresh paints
// it. During playback it does nothing, because the recorded decals come back through ReplayItem
// and would otherwise appear twice.
void VehicleDecal::AddDecal(float size, const qvV3& point, std::uint32_t colour, std::int32_t tile) {
    if (!m_diffuseTarget || !m_normalTarget || qv_AR_IsPlayingBack() || m_points.empty()) return;
    const int index = PointIndex(point);
    qvV2 entry = m_points[static_cast<std::size_t>(index)];
    if (IsNoPoint(entry)) {
        if (index < 3) return;
        // A direction without paint borrows the entry one band higher in the same sector: 58
        // becomes 74. From the top band the sum runs past the table, as 90 + 16 = 106 does with 98
        // entries, and the top entry is used.
        const std::size_t above = static_cast<std::size_t>(index) + kSectors;
        entry = above < m_points.size() ? m_points[above] : m_points[1];
        if (IsNoPoint(entry)) return;
    }
    if (IsCandidates(entry)) {
        const std::vector<qvV2>& list = m_candidates[static_cast<std::size_t>(entry.y)];
        entry = list[static_cast<std::size_t>(qv_RandomInt(0, static_cast<std::int32_t>(list.size()) - 1))];
    }
    VehicleDecalRecord record;
    // The offset keeps repeated hits in one direction from stacking exactly. It isn't clamped, so
    // a decal near the texture's edge can reach over it.
    record.u = entry.x + qv_RandomFloat(-kJitter, kJitter);
    record.v = entry.y + qv_RandomFloat(-kJitter, kJitter);
    record.tile = tile;
    record.size = size;
    record.colour = colour;
    m_effects.push_back(record);
    // Jitter and tile are already settled in the record, so playback repeats them without drawing
    // new random numbers.
    Record(record);
}

// Without a registered session type the decal is still painted but not recorded. The vehicle goes
// along as the event's object, which VehicleReplay_PlayDecal casts back.
void VehicleDecal::Record(const VehicleDecalRecord& record) {
    qvARSessionType* type = Vehicles_GetShared().vehicleDecalType;
    if (!type) return;
    std::uint8_t item[kVehicleDecalRecordSize];
    VehicleDecal_PackRecord(record, item);
    qv_AR_RecordEvent(type, &m_vehicle, item);
}

// ---- Painting ----------------------------------------------------------------------------------------------

void VehicleDecal_QueueClear(qvImage* image, const float* colour, const char* name) {
    {
        // The reference is taken here, before the job is queued, so the image outlives the wait
        // even if the decal is destroyed. When there is no renderer or no reference to be had,
        // nothing is queued.
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        if (!use || !qv_GetRenderer() || !qv_Image_TryAddRef(image)) return;
    }
    // The job finds the renderer when it runs: the graphics system may have gone by then.
    struct ClearJob {
        qvImage* image;
        // Kept as a bare pointer until the job runs, so the caller must pass null or a colour that
        // lives on, such as a constant.
        const float* colour;
        void operator()() const {
            qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
            QV::Renderer* renderer = use ? qv_GetRenderer() : nullptr;
            if (QV::Graphics::CommandProcessor* processor = renderer ? renderer->GetCommandProcessor() : nullptr) {
                qvGraphicsLockScope lock;
                processor->ClearRenderTargets(image, colour, -1);
            }
            // Outside the renderer check, so the reference taken at queueing is given back even
            // when the clear could not be done.
            qv_Image_Release(image);
        }
    };
    qv_Jobs_SubmitShared(ClearJob{image, colour}, name, kVehicleDecalClearQueue);
}

void VehicleDecal::ClearTargets() {
    // The diffuse texture to nothing and the normal texture to the flat normal, through the display's
    // command processor; without an open display there is nothing to clear on.
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use) return;
    QV::Graphics::CommandProcessor* processor = use->GetDisplayTarget().GetCommandProcessor();
    if (!processor) return;
    qvGraphicsLockScope lock;
    processor->ClearRenderTargets(m_diffuseTarget, nullptr, -1);
    processor->ClearRenderTargets(m_normalTarget, kVehicleDecalFlatNormal, -1);
}

// Paints the decals from the first index up to but not including the second, cut to the list's
// length, on top of what the textures already hold. A pending clear wipes the earlier decals too,
// which is why Refresh starts at 0 in that case.
void VehicleDecal::Paint(std::size_t from, std::size_t to) {
    if (m_inert) return;
    if (m_clearNeeded) {
        m_clearNeeded = false;
        ClearTargets();
    }
    // The vertex lists are members, emptied but reused from one paint to the next.
    m_diffuseVertices.clear();
    m_normalVertices.clear();
    const float across = static_cast<float>(m_settings.tilesAcross);
    const float down = static_cast<float>(m_settings.tilesDown);
    const qvV2 extent{1.0f / across, 1.0f / down};
    const std::size_t end = std::min(m_effects.size(), to);
    for (std::size_t k = from; k < end; ++k) {
        const VehicleDecalRecord& decal = m_effects[k];
        // The quad's side is half the record's size, centred on its coordinates: size 0.2 at u 0.5
        // covers 0.45 to 0.55.
        const float half = decal.size * 0.5f;
        const float x0 = decal.u - half * 0.5f;
        const float y0 = decal.v - half * 0.5f;
        const float x1 = x0 + half;
        const float y1 = y0 + half;
        // Tiles are counted row by row from 0. In an atlas of 4 across and 2 down, tile 6 is
        // column 2, row 1, so its corner is (0.5, 0.5) and its extent (0.25, 0.5). A negative tile
        // becomes 0, since its remainder would give a corner outside the atlas.
        const std::int32_t tile = std::max(decal.tile, 0);
        const qvV2 corner{static_cast<float>(tile % m_settings.tilesAcross) / across,
                          static_cast<float>(tile / m_settings.tilesAcross) / down};
        // Two triangles that share the diagonal from the first corner to the opposite one, each
        // vertex with its place in the texture and in the atlas.
        const qvV2 quad[6][2] = {
            {{x0, y0}, {corner.x, corner.y}},
            {{x1, y0}, {corner.x + extent.x, corner.y}},
            {{x1, y1}, {corner.x + extent.x, corner.y + extent.y}},
            {{x0, y0}, {corner.x, corner.y}},
            {{x1, y1}, {corner.x + extent.x, corner.y + extent.y}},
            {{x0, y1}, {corner.x, corner.y + extent.y}},
        };
        for (const auto& vertex : quad) {
            // Both textures get the same shape, but the decal's colour goes to the diffuse one
            // alone; the normal vertices stay white.
            m_diffuseVertices.push_back({vertex[0], vertex[1], decal.colour});
            m_normalVertices.push_back({vertex[0], vertex[1], 0xFFFFFFFFu});
        }
    }
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (QV::Renderer* renderer = use ? qv_GetRenderer() : nullptr) {
        VehicleDecal_DrawTriangles(*renderer, m_diffuseTarget, m_diffuseVertices, m_diffuseAtlas,
                                   kVehicleDecalDiffuseBlend, kVehicleDecalDiffuseProgram);
        VehicleDecal_DrawTriangles(*renderer, m_normalTarget, m_normalVertices, m_normalAtlas, kVehicleDecalNormalBlend,
                                   kVehicleDecalNormalProgram);
    }
}

// Returns false without drawing when the target or the atlas is missing or there are no vertices,
// otherwise the renderer's own result.
bool VehicleDecal_DrawTriangles(QV::Renderer& renderer, qvImage* target,
                                const std::vector<VehicleDecalVertex>& vertices, qvImage* atlas, int blend,
                                std::int32_t program) {
    if (!target || !atlas || vertices.empty()) return false;
    std::vector<QV::Graphics::ScreenTriangleVertex> positions;
    // Two floats for each vertex, in the same order as the positions.
    std::vector<float> coordinates;
    positions.reserve(vertices.size());
    coordinates.reserve(vertices.size() * 2);
    for (const VehicleDecalVertex& vertex : vertices) {
        positions.push_back({vertex.position.x, vertex.position.y, 0u, vertex.colour});
        coordinates.push_back(vertex.atlas.x);
        coordinates.push_back(vertex.atlas.y);
    }
    return renderer.DrawTriangles2D(target, positions.data(), positions.size(), coordinates.data(), blend, program,
                                    atlas);
}

// Brings the textures up to date with the list. Normally just the decals added since the last call
// are drawn, because the earlier ones are still in the textures.
void VehicleDecal::Refresh() {
    if (m_historyHeld) return;
    // The count alone isn't enough: with 5 painted, one undone and one added, it is 5 again, but
    // the clear flag still forces the repaint.
    if (m_effects.size() == m_painted && !m_clearNeeded) return;
    Paint(m_clearNeeded ? 0 : m_painted, m_effects.size());
    m_painted = m_effects.size();
}

// Adds straight to the list, without Record, so playback doesn't record its own events. Going
// backwards ignores the payload and drops the newest decal, which relies on events being undone in
// the reverse of the order they were added.
void VehicleDecal::ReplayItem(const std::uint8_t* payload, bool forward) {
    if (forward) {
        m_effects.push_back(VehicleDecal_UnpackRecord(payload));
        return;
    }
    // Undone: the rest are painted again from cleared textures.
    m_clearNeeded = true;
    if (!m_effects.empty()) m_effects.pop_back();
}

// ---- Debug operations --------------------------------------------------------------------------------------

void VehicleDecal::AddTestDecal() {
    // The empty-table check also keeps the remainder in the loop below from dividing by 0.
    if (!m_diffuseTarget || !m_normalTarget || qv_AR_IsPlayingBack() || m_points.empty()) return;
    // The next entry that has coordinates of its own (a direction without paint or a candidate list
    // names no place to paint).
    qvV2 entry{kVehicleDecalNoPoint, kVehicleDecalNoPoint};
    // At most one round of the table, so a car without usable entries ends the search. The
    // position carries over between calls, so repeated calls walk around the car.
    for (std::size_t tries = 0; tries < m_points.size() && entry.x < 0.0f; ++tries)
        entry = m_points[m_nextTestPoint++ % m_points.size()];
    if (entry.x < 0.0f) return;
    VehicleDecalRecord record;
    // No jitter, so the test decal shows exactly where the table entry points.
    record.u = entry.x;
    record.v = entry.y;
    record.tile = kVehicleDecalTestTile;
    record.size = kVehicleDecalDirtSize;
    record.colour = kVehicleDecalTestColour;
    m_effects.push_back(record);
    Record(record);
}

void VehicleDecal::PaintOneMore() {
    if (m_painted < m_effects.size()) {
        Paint(m_painted, m_painted + 1);
        ++m_painted;
    }
    // Refresh stays off while decals are left to step through and resumes once the last is
    // painted. With 3 decals and 1 painted, the first call holds and the second lets go.
    m_historyHeld = m_painted < m_effects.size();
}

// A decal can't be taken out of a texture, so the textures are cleared and the remaining ones
// painted from the start. The hold stops Refresh from putting the removed one straight back; the
// decal itself stays in the list for PaintOneMore.
void VehicleDecal::PaintOneFewer() {
    if (m_painted == 0) return;
    --m_painted;
    m_clearNeeded = true;
    Paint(0, m_painted);
    m_historyHeld = true;
}

// The textures keep their paint until the next Refresh, which sees equal counts of 0 but finds the
// clear flag set and wipes them. The replay is not told.
void VehicleDecal::ClearDecals() {
    m_effects.clear();
    m_painted = 0;
    m_historyHeld = false;
    m_clearNeeded = true;
}

// Replay callback for the events made by VehicleDecal::Record. The object must be the CVehicle
// given there, since the cast isn't checked. A direction of 0 counts as forwards, and a vehicle
// without a decal ignores the event.
void VehicleReplay_PlayDecal(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                             float direction) {
    (void)type, (void)blend;
    auto* vehicle = static_cast<CVehicle*>(object);
    VehicleDecal* decal = vehicle ? vehicle->GetDecal() : nullptr;
    if (!decal || !payload) return;
    decal->ReplayItem(static_cast<const std::uint8_t*>(payload), direction >= 0.0f);
}
