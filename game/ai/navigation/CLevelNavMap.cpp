// CLevelNavMap: reading, loading, obstacles and the debug commands of the level's navigation map.
#include "game/ai/navigation/CLevelNavMap.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/navigation/qv_NavDisplay.h"
#include "engine/navigation/qv_NavFile.h"
#include "engine/navigation/qv_NavLoad.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavObstacles.h"
#include "engine/navigation/qv_NavQuery.h"
#include "engine/system/diag/qv_Log.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

#include <cmath>

namespace {

// A file this short holds no map.
constexpr std::uint64_t kShortestMapFile = 3;

// The structure starts zeroed, so a parameter not set here is zero.
qvNavBuildParams MakeBuildParams() {
    qvNavBuildParams p{};
    p.stepDownLimit = 0.21f;
    p.stepUpLimit = 0.21f;
    p.barStep = 0.2f;
    p.precipiceStep = 0.2f;
    p.minTriangleArea = 0.12f;
    p.probeLean = 0.2f;
    // The angle is in radians, about 46 degrees; its cosine, roughly 0.695, is the Y part of a
    // unit normal tilted that far from upright.
    p.minNormalY = std::cos(0.8028514f);
    p.minEdgeOverlap = 0.01f;
    p.deepCoverDepth = 1.0f;
    p.clearanceHeight = 2.0f;
    p.headroomHeight = 3.5f;
    p.maxRegionTriangles = 1000;
    p.materialPrefix = nullptr;
    p.prefixLength = 0;
    p.eligibleMaterialBits = 29;
    p.storedMaterialBits = 255;
    p.sourceLumpMask = 255;
    p.sourceLumpValue = 16;
    return p;
}

}  // namespace

CLevelNavMap::CLevelNavMap(bool displaySwitch, std::int32_t displayKind)
    : m_displaySwitch(displaySwitch ? 1u : 0u), m_displayKind(displayKind) {}

// No lock is taken here, so no other thread may still be loading, clearing or updating the map
// when the object is destroyed.
CLevelNavMap::~CLevelNavMap() {
    qv_Nav_Destroy(m_map);
    delete m_displayLump;
}

// The parameters are built once, on the first call, and live until the program ends, so Load can
// hand out their address.
const qvNavBuildParams& CLevelNavMap::GetBuildParams() {
    static const qvNavBuildParams params = MakeBuildParams();
    return params;
}

// The flag is set only after a complete read, so HasFileData never reports partial bytes. A null
// path is treated like a file that can't be opened.
void CLevelNavMap::ReadFile(const char* path) {
    m_fileData.clear();
    m_hasFileData = false;
    qvFileHandle* file = path ? qv_FOpen(path, "rb") : nullptr;
    if (!file) return;
    const std::uint64_t size = qv_FSize(file);
    // The test is strict: a file of 3 bytes is dropped and one of 4 is read.
    if (size > kShortestMapFile) {
        m_fileData.resize(static_cast<std::size_t>(size));
        const std::size_t read = qv_FRead(file, m_fileData.data(), m_fileData.size(), false);
        if (read == m_fileData.size()) {
            m_hasFileData = true;
        } else {
            // A short read would hand the loader half a map: it reads or builds the map itself instead.
            qv_Log("CLevelNavMap: %s: read %zu of %zu bytes; the file is read again by the loader", path, read,
                   m_fileData.size());
            m_fileData.clear();
        }
    }
    qv_FClose(file);
}

void CLevelNavMap::Load(QV::Lump* sceneLump, const char* levelPath) {
    std::string folder = levelPath ? levelPath : "";
    const std::size_t cut = folder.find_last_of('\\');
    // Only a backslash counts as a separator: "levels\town\main.dat" gives "levels\town", while a
    // path without one gives an empty folder.
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    const qvNavFileData data = {m_fileData.data(), m_fileData.size()};
    // The lock is held from destroying the old map until the new one is stored, so the obstacle
    // update in Update can't run on a freed map.
    std::lock_guard<std::mutex> hold(m_mapLock);
    qv_Nav_Destroy(m_map);
    m_map = qv_Nav_Load(sceneLump, folder.c_str(), &GetBuildParams(), m_displaySwitch != 0, m_hasFileData ? &data : nullptr);
    // What accessories queued while the map was being made named lumps of the previous level.
    qv_Nav_DiscardObstacleQueues();
    if (!m_map) return;
    QV::Lump* display = nullptr;
    if (m_displayKind == kDisplayVisualisation) {
        display = qv_Nav_BuildVisualisation(m_map);
    } else if (m_displayKind == kDisplayBounding) {
        display = qv_Nav_BuildBoundingVisualisation(m_map);
    }
    // The previous display lump is replaced only when a new one was built. With a null scene lump
    // the new display is kept but hangs under nothing.
    if (display) {
        delete m_displayLump;
        m_displayLump = display;
        if (sceneLump) sceneLump->AttachChild(display);
    }
}

// Both pointers are nulled after release, so the destructor or a later Load does not free them a
// second time.
void CLevelNavMap::Clear() {
    std::lock_guard<std::mutex> hold(m_mapLock);
    qv_Nav_Destroy(m_map);
    m_map = nullptr;
    delete m_displayLump;
    m_displayLump = nullptr;
}

void CLevelNavMap::RegisterObstacles(QV::Lump* worldLump) {
    // The world lump is remembered even when there is no map to register obstacles with.
    m_worldRoot = worldLump;
    std::lock_guard<std::mutex> hold(m_mapLock);
    if (m_map) qv_Nav_RegisterObstacles(m_map, worldLump);
}

void CLevelNavMap::QueueRequest(RequestKind kind, std::int32_t value) { m_requests.push_back({kind, value}); }

void CLevelNavMap::Update() {
    // The debug requests act on the region under the first player's vehicle; without one they have no
    // region to act on and go unserved.
    if (!m_requests.empty()) {
        IVehicleRace* race = Vehicles_GetRace();
        CVehicle* first = race && race->GetVehicleCount() > 0 ? race->GetVehicle(0) : nullptr;
        if (first) {
            const qvV3 at = *first->GetPosition();
            for (const Request& request : m_requests) {
                if (request.kind == kShowMode) ShowModeAt(request.value, at);
                else JoinTypeAt(request.value, at);
            }
        }
    }
    // Requests are dropped whether they were served or not, so those made without a vehicle don't
    // pile up and fire later.
    m_requests.clear();
    std::lock_guard<std::mutex> hold(m_mapLock);
    qv_Nav_UpdateObstacles(m_map);
}

bool CLevelNavMap::HasMap() const {
    if (m_map) return true;
    qv_Log("%s", kNoMapMessage);
    return false;
}

int CLevelNavMap::RegionAt(const qvV3& point) const {
    if (!m_map) return -1;
    // The best match is carried from one search to the next, so it must be cleared before the
    // loop. With regions 4, 1 and 3 away in height, the first two searches hit and the third
    // doesn't, and the result is 1, the index of the second region.
    qv_Nav_ResetHeightOffset();
    int found = -1;
    for (int r = 0; r < static_cast<int>(m_map->regions.size()); ++r) {
        // Each search only hits when it beats the best match so far: the last hit is the nearest.
        if (qv_Nav_SearchRegion(m_map, r, point, nullptr, nullptr, nullptr)) found = r;
    }
    return found;
}

void CLevelNavMap::ShowModeAt(std::int32_t mode, const qvV3& point) {
    if (!HasMap()) return;
    qv_Nav_SelectDisplay(m_map, RegionAt(point), mode, false);
}

void CLevelNavMap::SelectRegionAt(const qvV3& point) {
    if (!HasMap()) return;
    qv_Nav_SelectDisplay(m_map, RegionAt(point), -1, true);
}

// A value of -1 leaves the join type alone and only selects the region again. With the display
// switch off nothing happens, not even the message about a missing map.
void CLevelNavMap::JoinTypeAt(std::int32_t value, const qvV3& point) {
    if (!m_displaySwitch) return;
    if (value != -1) qv_Nav_SetJoinType(value);
    SelectRegionAt(point);
}
