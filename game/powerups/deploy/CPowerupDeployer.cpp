#include "game/powerups/deploy/CPowerupDeployer.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/graphics/CGraphics.h"
#include "game/levels/data/CAccessoryPlacement.h"
#include "game/levels/CGameTrack.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "platform/win32/qvWin_SystemInfo.h"

namespace {

constexpr const char* kMarkerModel = "pup_deploy";
constexpr const char* kMarkerLump = "pup_deploy_position";
constexpr const char* kMarkerTextureProfile = "acc";
constexpr const char* kPlacementName = "dynamic_puppy";
constexpr const char* kPlacementLayer = "Level";
constexpr std::size_t kMaxUserName = 64;

// Deploys of this process: two in one second by one user still get different names.
std::atomic<std::uint32_t> g_deployCount{0};

std::string UserName() {
    char buffer[kMaxUserName + 1] = {};
    std::uint32_t size = sizeof buffer;
    if (!qvWin_GetUserName(buffer, &size) || !buffer[0]) return "Player";
    buffer[kMaxUserName] = 0;
    return buffer;
}

// What the rays below see: the faces of the level's own objects (owner types under the mask with the
// level's value), so the marker and the deployed accessory land on the ground, not on a car or a ped
// between it and the source. The deploy's ray takes shapes and model boxes where a lump has them.
constexpr std::uint32_t kGroundOwnerMask = 0x040000F0u;
constexpr std::uint32_t kGroundOwnerValue = 16u;
constexpr QV::LumpRayFilter kMarkerRayFilter = {QV::kRayFilter_Owner | QV::kRayFilter_Material, 0, 0, kGroundOwnerMask,
                                                kGroundOwnerValue, 0, 0};
constexpr QV::LumpRayFilter kDeployRayFilter = {QV::kRayFilter_Owner | QV::kRayFilter_Material | QV::kRayFilter_Shape, 0, 0,
                                                kGroundOwnerMask, kGroundOwnerValue, 0, 0};

// The first hit of a ray from the point straight down through the world; false without one.
bool GroundBelow(QV::Lump* world, const QV::LumpRayFilter& filter, const qvV3& from, float length, qvV3* point,
                 qvV3* normal) {
    if (!world) return false;
    const bool unbounded = length <= 0.0f;
    const QV::LumpRay ray{from, {0.0f, unbounded ? -1.0f : -length, 0.0f}, static_cast<std::uint8_t>(unbounded ? 1 : 0)};
    QV::LumpRayHit hit{};
    float distance = 0.0f;
    if (!QV::Lump::RayIntersectDetailed(world, ray, &filter, &hit, &distance)) return false;
    const float along = unbounded ? distance : distance * length;
    if (point) *point = {from.x, from.y - along, from.z};
    if (normal) *normal = hit.normal;
    return true;
}

}  // namespace

CPowerupDeployer::CPowerupDeployer(QV::Lump* sceneRoot) {
    QV::LumpContext context;
    context.imageTag = Config_GetVramProfileInt(kMarkerTextureProfile);
    QV::Model* model = qv_Model_Load(kMarkerModel, &context);
    if (!model) return;
    m_marker = new QV::Lump(kMarkerLump);
    m_marker->SetObject(model);
    model->Release();  // the lump holds its own
    m_marker->flags |= QV::Lump::NO_RAY_CAST;
    m_marker->flags &= ~QV::Lump::ACTIVE;
    // The deployer is made with its car on a set-up job, while the frame walks the game scene: the marker
    // joins the scene on the race's own frame, when it is first moved or shown.
    m_sceneRoot = sceneRoot;
}

void CPowerupDeployer::AttachMarker() {
    if (!m_marker || !m_sceneRoot || m_attached) return;
    m_sceneRoot->AttachChild(m_marker);
    m_attached = true;
}

CPowerupDeployer::~CPowerupDeployer() {
    if (!m_marker) return;
    if (m_attached) {
        // The game scene deletes its children when it goes: at shut-down it can go before the car, and the
        // marker with it.
        IGameApplication* application = IGameApplication::GetInstance();
        CGraphics* graphics = application ? application->GetGraphics() : nullptr;
        if (!graphics || graphics->GetSceneRootLump() != m_sceneRoot) return;
    }
    m_marker->Detach();
    delete m_marker;
}

int CPowerupDeployer::CycleMode(int playerIndex) {
    m_mode = (m_mode + 1) % 3;
    AttachMarker();
    if (m_marker) {
        if (m_mode == kOff) m_marker->flags &= ~QV::Lump::ACTIVE;
        else m_marker->flags |= QV::Lump::ACTIVE;
    }
    const std::string name = "power_up_deploy_mode[" + std::to_string(playerIndex) + "]";
    if (CZorvProperty* property = GameSetup_GetProperty(SettingKey_Compute(name.c_str(), name.size())))
        property->setS32(m_mode);
    return m_mode;
}

void CPowerupDeployer::UpdateMarker(const qvV3* viewPosition, const qvV3& vehiclePosition, QV::Lump* world) {
    if (m_mode == kOff) return;
    const qvV3 source = viewPosition ? *viewPosition : qvV3{vehiclePosition.x, vehiclePosition.y + 0.5f, vehiclePosition.z};
    if (m_mode == kOnGround) {
        qvV3 ground{};
        if (GroundBelow(world, kMarkerRayFilter, source, 0.0f, &ground, nullptr)) m_position = ground;
    } else {
        m_position = source;
    }
    AttachMarker();
    if (m_marker) {
        m_marker->SetPosition(m_position);
        m_marker->MarkMatrixDirty();
    }
}

void CPowerupDeployer::PlaceAtTarget(VehicleRaceTarget*, const qvV3& vehiclePosition) {
    // The race's target entry carries no view of its own here: the marker is placed from above the car.
    const IVehicleRace* race = Vehicles_GetRace();
    UpdateMarker(nullptr, vehiclePosition, race ? race->GetWorldRoot() : nullptr);
}

std::string CPowerupDeployer::MakeInstanceName(const std::string& user, std::int64_t seconds) {
    const std::uint32_t counter = g_deployCount.fetch_add(1, std::memory_order_relaxed) + 1;
    char tail[48];
    std::snprintf(tail, sizeof tail, "_%llx_%x", static_cast<unsigned long long>(seconds), counter);
    return user + tail;
}

std::shared_ptr<CAccessoryPlacement> CPowerupDeployer::MakePlacement(const std::string& powerupName,
                                                                     const qvV3* groundNormal, const qvV3& forward) const {
    auto placement = std::make_shared<CAccessoryPlacement>();
    placement->TypeName = "pup_" + powerupName;
    placement->Name = kPlacementName;
    placement->Layer = kPlacementLayer;
    placement->Deployed = true;
    placement->Enabled = true;
    if (groundNormal) {
        const qvV3 x = qv_V3_CrossOf(*groundNormal, forward);
        const qvV3 z = qv_V3_CrossOf(x, *groundNormal);
        const qvV3 rows[3] = {x, *groundNormal, z};
        for (int r = 0; r < 3; ++r) {
            placement->Placement.m[r][0] = rows[r].x;
            placement->Placement.m[r][1] = rows[r].y;
            placement->Placement.m[r][2] = rows[r].z;
        }
    }
    placement->Placement.m[3][0] = m_position.x;
    placement->Placement.m[3][1] = m_position.y;
    placement->Placement.m[3][2] = m_position.z;
    return placement;
}

QV::Lump* CPowerupDeployer::Deploy(CGameTrack* track, CVehicle* vehicle, const std::string& powerupName, QV::Lump* world) {
    if (!track || powerupName.empty()) return nullptr;
    const std::string name = MakeInstanceName(UserName(), static_cast<std::int64_t>(std::time(nullptr)));
    // Turned onto the ground under the marker (down to Y = -1000), facing the way the vehicle faces.
    qvV3 forward{0.0f, 0.0f, 1.0f};
    if (const QV::Lump* lump = vehicle ? vehicle->GetVehicleLump() : nullptr) {
        qvM34 matrix{};
        lump->GetWorldMatrix(&matrix);
        forward = {matrix.m[2][0], matrix.m[2][1], matrix.m[2][2]};
    }
    const qvV3 from{m_position.x, m_position.y + 0.1f, m_position.z};
    qvV3 normal{};
    const bool ground = GroundBelow(world, kDeployRayFilter, from, from.y + 1000.0f, nullptr, &normal);
    std::shared_ptr<CAccessoryPlacement> placement = MakePlacement(powerupName, ground ? &normal : nullptr, forward);
    if (!track->IsTypeLoaded(*placement)) return nullptr;  // the placement goes with it
    return track->CreatePlacementInstance(name, placement);
}

bool PowerupDeploy_Place(CVehicle* vehicle, const char* powerupName) {
    auto* deployer = vehicle ? dynamic_cast<CPowerupDeployer*>(vehicle->GetDeployMarker()) : nullptr;
    if (!deployer || !deployer->IsActive() || !powerupName) return false;
    const IVehicleRace* race = Vehicles_GetRace();
    return deployer->Deploy(CGameTrack::GetCurrent(), vehicle, powerupName, race ? race->GetWorldRoot() : nullptr) != nullptr;
}
