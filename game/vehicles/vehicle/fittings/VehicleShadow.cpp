// The vehicle's ambient shadow: a projected box decal below the car (VehicleShadow.h).
#include "game/vehicles/vehicle/fittings/VehicleShadow.h"

#include <cmath>
#include <string>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"
#include "game/core/CConfig.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// Scripts on the main thread tune it while the race's steps reset it on a worker: one lock for the three.
struct AmbientShadowStrength {
    qvMutex lock;
    qvV3 value QV_GUARDED_BY(lock) = kVehicleAmbientShadowStrengthDefault;
};
AmbientShadowStrength g_ambientShadowStrength;

}  // namespace

qvV3 Vehicles_GetAmbientShadowStrength() {
    qvLockGuard<qvMutex> hold(g_ambientShadowStrength.lock);
    return g_ambientShadowStrength.value;
}

void Vehicles_SetAmbientShadowStrength(const qvV3& strength) {
    qvLockGuard<qvMutex> hold(g_ambientShadowStrength.lock);
    g_ambientShadowStrength.value = strength;
}

namespace {

constexpr const char* kShadowImage = "vehicle_ambient_shadow";
constexpr const char* kShadowMaterial = "vehicle_shadow";
constexpr const char* kShadowPass = "projected_decal";
constexpr const char* kShadowTextureProfile = "vfx";
constexpr std::int32_t kShadowSamplerSlot = 42;
constexpr int kShadowSampler = 6;
constexpr std::uint32_t kShadowMaterialFlags = 0x100000Cu;
// Where the unit box sits against the contact point, in units of the model's extent: centred across,
// three quarters below.
constexpr qvV3 kShadowProjectorOffset = {-0.5f, -0.75f, -0.5f};
// The vehicle's first axis serves for the shadow's frame while it lies this far from the ground normal
// (the absolute cosine below this); closer to the normal the third axis does.
constexpr float kShadowAxisCosine = 0.3f;
// What the world query tests: faces of every material on objects of the level's owner types.
constexpr QV::LumpRayFilter kShadowRayFilter = {QV::kRayFilter_Owner | QV::kRayFilter_Material, 0, 0, 0x40000F0u,
                                                16, 0, 0};
// The ray reaches past the fade distance, so a vehicle with nothing below it within reach is hidden.
constexpr float kShadowRayMargin = 1.0f;

qvV3 Row(const qvM34& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

void SetRow(qvM34* m, int r, const qvV3& v) {
    m->m[r][0] = v.x;
    m->m[r][1] = v.y;
    m->m[r][2] = v.z;
}

// The normalised vector, or (1, 0, 0) for one of no length.
qvV3 UnitOrX(const qvV3& v) {
    const float length = qv_V3_Length(v);
    if (!(length > 0.0f) || !std::isfinite(length)) return {1.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

std::unique_ptr<VehicleShadow> VehicleShadow::Create(CVehicle& vehicle, QV::Lump* model_root) {
    const std::string& name = vehicle.GetVehicleName();
    if (!model_root) return nullptr;
    if (name.size() > kVehicleShadowNameLimit) {
        qv_Log("'%s': VehicleShadow: the vehicle name is longer than %d characters, no shadow", name.c_str(),
               static_cast<int>(kVehicleShadowNameLimit));
        return nullptr;
    }
    std::unique_ptr<VehicleShadow> shadow(new VehicleShadow(vehicle));
    // The graphics system stays up while its resources are made (nothing when there is none).
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());

    QV::ImageContext image_context;
    image_context.imageTag = Config_GetVramProfileInt(kShadowTextureProfile);
    qvImage* image = qv_Image_Load(kShadowImage, &image_context);
    QV::Material* material = qv_Material_CreateDefault(kShadowMaterial, image);
    material->mState &= ~QV::kMaterialState_VirtualUploaded;
    if (image) qv_Image_Release(image);  // the material holds its own
    if (material->SetSamplerSlot(kShadowSamplerSlot, qv_GetCachedSamplerState(kShadowSampler)) && material->GetEffect()) {
        material->GetEffect()->ClearSampler(kShadowSamplerSlot);
    }
    // The pass names the technique whichever way the renderer draws it: deferred (the decal bucket) or lit.
    material->SetLightingTechnique(kShadowPass);
    material->SetDeferredTechnique(kShadowPass);
    material->SetFlag(kShadowMaterialFlags, true);
    shadow->m_material = material;

    // The projector maps the unit box onto the model's footprint.
    // A model without geometry has no footprint (the empty box would turn the projector inside out).
    if (QV::Lump::GetHierarchyBounds(model_root, &shadow->m_bounds, nullptr) != 0) shadow->m_bounds = qvBox{};
    const qvV3 extent = {shadow->m_bounds.max.x - shadow->m_bounds.min.x, shadow->m_bounds.max.y - shadow->m_bounds.min.y,
                         shadow->m_bounds.max.z - shadow->m_bounds.min.z};
    qv_M34_SetIdentity(&shadow->m_projector);
    shadow->m_projector.m[0][0] = extent.x;
    shadow->m_projector.m[1][1] = extent.y;
    shadow->m_projector.m[2][2] = extent.z;
    SetRow(&shadow->m_projector, 3,
           {kShadowProjectorOffset.x * extent.x, kShadowProjectorOffset.y * extent.y, kShadowProjectorOffset.z * extent.z});

    const std::string lump_name = name + "_shadow";
    const qvBox unit = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
    QV::Model* model = qv_Model_CreateBox(lump_name.c_str(), unit, 0, material);
    auto* lump = new QV::Lump(lump_name.c_str());
    if (model) {
        lump->SetObject(model);
        model->Release();  // the lump holds it now
    }
    lump->SetMaterial(material);
    lump->flags |= kVehicleShadowHiddenFlags;  // until its first update places it
    shadow->m_lump = lump;
    return shadow;
}

VehicleShadow::~VehicleShadow() {
    if (m_lump) {
        m_lump->Detach();
        delete m_lump;
    }
    if (m_material) qv_Material_Release(m_material);
}

void VehicleShadow::JoinScene() {
    if (!m_lump || m_lump->parent) return;
    const IVehicleRace* race = Vehicles_GetRace();
    if (QV::Lump* scene = race ? race->GetSceneRoot() : nullptr) scene->AttachChild(m_lump);
}

void VehicleShadow::Update() {
    const QV::Lump* vehicle_lump = m_vehicle.GetVehicleLump();
    if (!m_lump || !vehicle_lump) return;
    JoinScene();
    m_lump->flags &= ~kVehicleShadowHiddenFlags;
    qvM34 world{};
    vehicle_lump->GetWorldMatrix(&world);
    const qvV3 position = Row(world, 3);
    const float height = m_bounds.max.y - m_bounds.min.y;

    // Straight down from the top of the car.
    const float reach = height + kVehicleShadowFadeDistance + kShadowRayMargin;
    const QV::LumpRay ray{{position.x, position.y + height, position.z}, {0.0f, -reach, 0.0f}, 0};
    qvV3 normal = {0.0f, 1.0f, 0.0f};
    qvV3 contact = {ray.origin.x, ray.origin.y - reach, ray.origin.z};
    QV::LumpRayHit hit{};
    float fraction = 0.0f;
    QV::Lump* level = m_vehicle.FindWorldRoot();
    if (level && QV::Lump::RayIntersectDetailed(level, ray, &kShadowRayFilter, &hit, &fraction)) {
        normal = UnitOrX(hit.normal);
        contact = {ray.origin.x, ray.origin.y - reach * fraction, ray.origin.z};
    }
    const float d = qv_V3_Length(qvV3{position.x - contact.x, position.y - contact.y, position.z - contact.z});
    if (d > kVehicleShadowFadeDistance) {
        m_lump->flags |= kVehicleShadowHiddenFlags;
        return;
    }

    // The frame on the surface: up along the normal, the car's heading kept as far as the surface allows.
    const qvV3 first = Row(world, 0);
    qvM34 basis{};
    if (std::fabs(qv_V3_Dot(first, normal)) < kShadowAxisCosine) {
        const qvV3 third = UnitOrX(qv_V3_CrossOf(normal, first));
        SetRow(&basis, 0, qv_V3_CrossOf(normal, third));
        SetRow(&basis, 2, third);
    } else {
        const qvV3 side = UnitOrX(qv_V3_CrossOf(Row(world, 2), normal));
        SetRow(&basis, 0, side);
        SetRow(&basis, 2, qv_V3_CrossOf(side, normal));
    }
    SetRow(&basis, 1, normal);
    SetRow(&basis, 3, contact);
    m_lump->MarkMatrixDirty();
    qv_M34_Mul(&m_lump->localMatrix, m_projector, basis);

    // The decal shader's inputs, in the material's own block: the shadow colour as its diffuse colour, the
    // two pairs as its factors (the first pair the fade across the box's height, the second the strength).
    m_material->mFlags &= ~QV::kMaterialFlag_DoubleSided;
    m_constants[0] = 2.0f;
    m_constants[1] = 5.0f;
    m_constants[2] = 0.0f;
    m_constants[3] = 1.0f - d / kVehicleShadowFadeDistance;
    const qvV3 colour = Vehicles_GetAmbientShadowStrength();
    m_material->mDiffuseColour[0] = colour.x;
    m_material->mDiffuseColour[1] = colour.y;
    m_material->mDiffuseColour[2] = colour.z;
    m_material->mBlendFactor = m_constants[0];
    m_material->mFalloff = m_constants[1];
    m_material->mUnitFactor = m_constants[2];
    m_material->mExtraFactor = m_constants[3];
    m_material->MarkConstantsChanged();
}
