// The ped manager's placing of peds: one ped by name at a matrix, one ped put on the navigation ground,
// one placed spawn spec, and every placed spawn spec with the filler at race start.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/race/ICurrentRace.h"
#include "game/levels/picker/InGamePicker.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/spawning/PedSpawnShapes.h"
#include "game/peds/ped/PedTypeCache.h"
#include "game/pedtypes/PedTypeReport.h"

namespace {

constexpr float kPlacingDegreesToRadians = 3.14159265358979f / 180.0f;
constexpr float kPlacingRadiansToDegrees = 180.0f / 3.14159265358979f;
// A group's draw may pass through two nested groups below it.
constexpr int kGroupDepth = 2;

// With no current race this is false, so a ped placed outside a race is created as for a local
// one.
bool InNetworkRace() {
    const ICurrentRace* race = ICurrentRace::Get();
    return race && race->IsInNetworkSession();
}

}  // namespace

// Resolves the name in a fixed order: substitution first, then ped groups, then ped types. A group
// therefore wins over a type that has the same name. Both ways end in the type's own CreatePed,
// which is handed m_peds. Null comes back when the name is neither a group nor a loadable type.
CPed* CPedManager::CreatePed(const std::string& name, const qvM34& matrix, QV::Lump* parentLump, qvNavMap* navigationMap,
                             IPedVehicleFinder* vehicleFinder, IPedCounter* counter, std::uint32_t surfaceFlags,
                             const std::string* initialMode) {
    // left out(navigation): a position within 0.2 in X and Z of one of the map's blocker boxes is
    // refused (no description of the navigation map gives it blocker boxes).
    std::string spawnName = name;
    // The caller's name is const, so the substitution works on a copy. The lookups and the report
    // below all use the copy.
    SubstituteName(spawnName);
    if (const CPedGroup* group = FindGroup(spawnName))
        return SpawnFromGroup(*group, matrix, parentLump, navigationMap, vehicleFinder, counter, surfaceFlags,
                              initialMode);
    CPedType* type = PedTypeCache_Get(*m_typeCache, spawnName);
    if (!type) {
        PedType_Report("Couldn't find ped type/group called %s - nothing could be spawned", spawnName.c_str());
        return nullptr;
    }
    return type->CreatePed(matrix, parentLump, m_peds, navigationMap, vehicleFinder, counter, Distances(), surfaceFlags,
                           initialMode, InNetworkRace());
}

// Casts through the middle of the view, which is (640, 360) for a view of 1280 by 720. The
// placement is written only on success, so a caller that gets false still holds its old matrix.
bool CPedManager::ToolPlacementAtViewCentre(qvM34* placement) {
    QV_ASSERT_MSG(placement, "ToolPlacementAtViewCentre needs its placement");
    // Unturned, where the middle of the first view looks at the scene; nothing met, no placement.
    InGamePickerView view;
    qvV3 point{};
    if (!InGamePicker_FirstView(&view) ||
        !InGamePicker_Cast(0.5f * view.width, 0.5f * view.height, view, nullptr, &point, nullptr)) {
        return false;
    }
    *placement = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {point.x, point.y, point.z}}};
    return true;
}

// Swaps the tool's ped for a new one of the type named by the first argument. The order matters:
// the old ped's placement is read first, then the old ped is deleted, then the new one is created
// in its place. Nothing happens during playback or without arguments.
void CPedManager::ToolCreatePed(const std::vector<std::string>& arguments, qvNavMap* navigationMap,
                                IPedVehicleFinder* vehicleFinder) {
    if (arguments.empty() || qv_AR_IsPlayingBack()) return;
    CPedType* type = PedTypeCache_Get(*m_typeCache, arguments.front());
    m_toolCreated = true;
    if (!type) return;
    CPed* old = GetToolPed();
    // Without a tool ped, the first ped in the list takes that role, so it is the one replaced and
    // deleted below.
    if (!old && !m_peds.empty()) old = m_peds.front().get();
    m_toolPed = old;
    qvM34 placement{};
    // The matrix is copied out now because the lump goes with the old ped. Only when there is no
    // ped or no lump does the view centre decide the place, and if that fails too the old ped
    // stays.
    if (old && old->GetLump()) {
        placement = old->GetLump()->localMatrix;
    } else if (!ToolPlacementAtViewCentre(&placement)) {
        return;
    }
    // The choices have to be set on the type before it creates the ped. The whole argument list is
    // passed, type name included.
    type->ApplyVariationChoices(arguments);
    // The old ped goes outside the recording, so a replay never sees it deleted.
    // left out(replay): the fixed-replay mode that keeps the recording running (no description gives the
    // game or its replay such a mode).
    const bool recording = qv_AR_GetState() == 4;
    // The state was read once into a local, so recording resumes below only if it was suspended
    // here. A recorder in any other state is left alone.
    if (recording) qv_AR_SetStateSuspended();
    // Cleared before the delete so that the member never points at a dead ped. If the creation
    // below fails, it simply stays null.
    m_toolPed = nullptr;
    delete old;  // its shut-down takes it out of the list; its lumps go at once, so no scene edit waits
    if (recording) qv_AR_SetStateRecording();
    CPed* ped = type->CreatePed(placement, m_pedRoot, m_peds, navigationMap, vehicleFinder, &m_counter, Distances(), 0,
                                nullptr, InNetworkRace());
    if (!ped) return;
    m_toolPed = ped;
    m_counter.RemoveMarked();
    ped->SetFearless(m_fearless);
    ped->Update(0);
}

// Draws a type name from the group and creates that type directly. The drawn name goes to the type
// cache without another substitution or group lookup. Either failure is logged and gives null.
CPed* CPedManager::SpawnFromGroup(const CPedGroup& group, const qvM34& matrix, QV::Lump* parentLump,
                                  qvNavMap* navigationMap, IPedVehicleFinder* vehicleFinder, IPedCounter* counter,
                                  std::uint32_t surfaceFlags, const std::string* initialMode) {
    std::string typeName;
    if (!group.PickTypeName(m_random, m_groups, typeName, kGroupDepth)) {
        qv_Log("Ped group  instance %s could be not spawned", group.Name.c_str());
        return nullptr;
    }
    CPedType* type = PedTypeCache_Get(*m_typeCache, typeName);
    if (!type) {
        qv_Log("Ped group  %s could not load %s", group.Name.c_str(), typeName.c_str());
        return nullptr;
    }
    return type->CreatePed(matrix, parentLump, m_peds, navigationMap, vehicleFinder, counter, Distances(), surfaceFlags,
                           initialMode, InNetworkRace());
}

// Puts a copy of the point on the ground and creates the ped there. When the ground search refuses
// the point, no ped is made and null is returned, which SpawnSpec treats as a failed try.
CPed* CPedManager::CreatePedOnGround(QV::Lump* root, const std::string& name, qvNavMap* navigationMap,
                                     IPedVehicleFinder* vehicleFinder, IPedCounter* counter, const qvV3& point, float depth,
                                     const qvV3* lookAt, const std::string* initialMode, bool pointSpec,
                                     std::uint32_t surfaceFlags) {
    qvV3 ground = point;
    std::uint32_t regionFlags = 0;
    if (!PedSpawn_PutOnGround(navigationMap, GetSpawnHeightMargin(), depth, &ground, &regionFlags)) return nullptr;
    (void)surfaceFlags;
    // A point spec passes no surface flags. Every other shape passes the flags of the region that
    // the ground search ended on.
    return CreatePedAt(root, name, navigationMap, vehicleFinder, counter, ground, lookAt, initialMode, pointSpec,
                       pointSpec ? 0u : regionFlags);
}

// Works out the heading, then hands over to CreatePed. The initial mode reaches the ped only for a
// point spec, and the surface flags only for the other shapes.
CPed* CPedManager::CreatePedAt(QV::Lump* root, const std::string& name, qvNavMap* navigationMap,
                               IPedVehicleFinder* vehicleFinder, IPedCounter* counter, const qvV3& point,
                               const qvV3* lookAt, const std::string* initialMode, bool pointSpec,
                               std::uint32_t surfaceFlags) {
    float heading = 0.0f;
    // X comes before Z in atan2 so that 0 degrees is +Z, as PedSpawn_HeadingMatrix expects. A
    // target one unit along +X gives atan2(1, 0), which is 90 degrees. Height plays no part.
    // Without a target the heading is random and costs one step of the generator.
    if (lookAt) heading = std::atan2(lookAt->x - point.x, lookAt->z - point.z) * kPlacingRadiansToDegrees;
    else heading = PedSpawn_Fraction(m_random) * 360.0f;
    const qvM34 matrix = PedSpawn_HeadingMatrix(point, heading);
    return CreatePed(name, matrix, root, navigationMap, vehicleFinder, counter, pointSpec ? 0u : surfaceFlags,
                     pointSpec ? initialMode : nullptr);
}

// Places up to count peds of one spec and returns how many are still owed, which SpawnPlacedSpecs
// hands on to the filler. A type that places nothing here returns its whole count.
std::int32_t CPedManager::SpawnSpec(const CPedSpawnSpec& spec, QV::Lump* root, qvNavMap* navigationMap,
                                    IPedVehicleFinder* vehicleFinder, CPedCounter& counter, std::int32_t count) {
    if (spec.Type < kPedSpawnMaterial || spec.Type > kPedSpawnTorus) {
        qv_Log("pedfile: spawn spec '%s' has an unknown type %d and places nobody", spec.GroupOrType.c_str(),
               static_cast<int>(spec.Type));
        return count;
    }
    // A material spec passes the range check above but is not a placed shape, so it returns its
    // count without a log line.
    if (!PedSpawnSpec_IsPlacedShape(spec.Type)) return count;
    // A point asks for one ped whatever its count says, so it can owe at most one.
    const std::int32_t requested = spec.Type == kPedSpawnPoint ? 1 : count;
    std::int32_t made = 0;
    if (spec.Type == kPedSpawnPoint) {
        if (!counter.IsFull()) {
            const float d = spec.Direction * kPlacingDegreesToRadians;
            // The direction becomes a target one unit away: 90 degrees gives a point at X + 1.
            // Grounding changes only the height, so CreatePedAt gets the same 90 degrees back. A
            // negative direction passes no target below, which gives a random heading.
            const qvV3 lookAt{spec.Location.x + std::sin(d), spec.Location.y, spec.Location.z + std::cos(d)};
            if (CreatePedOnGround(root, spec.GroupOrType, navigationMap, vehicleFinder, &counter, spec.Location, spec.Depth,
                                  spec.Direction >= 0.0f ? &lookAt : nullptr, &spec.InitialMode, true))
                ++made;
        }
    } else {
        // Holds only the peds made in this call, so spacing is not tested against peds of other
        // specs.
        std::vector<qvV3> placed;
        // The tries are a ceiling, not a goal. A disc asked for 5 peds has 50 tries and stops as
        // soon as 5 are made.
        const std::int64_t tries = PedSpawnSpec_Tries(spec, count);
        for (std::int64_t t = 0; t < tries && made < requested; ++t) {
            if (counter.IsFull()) break;
            qvV3 candidate;
            // A failed try still uses up its index. On an evenly spaced line the index selects the
            // position, so a refused position stays empty.
            if (!PedSpawnSpec_DrawCandidate(spec, m_random, t, count, &candidate)) continue;
            bool spaced = true;
            for (const qvV3& p : placed) spaced = spaced && PedSpawnSpec_KeepsSpacing(candidate, p);
            if (!spaced) continue;
            CPed* ped = CreatePedOnGround(root, spec.GroupOrType, navigationMap, vehicleFinder, &counter, candidate,
                                          spec.Depth, nullptr, nullptr, false);
            if (!ped) continue;
            qvV3 at;
            // The ped's own position is kept rather than the candidate, because grounding may have
            // changed the height.
            ped->GetPosition(&at);
            placed.push_back(at);
            ++made;
        }
    }
    // When the counter is full the shortfall comes from the limit and not from the shape, so no
    // warning is given.
    if (made < requested && !counter.IsFull()) {
        const std::string warning = PedSpawnSpec_ShortfallWarning(spec, made, requested);
        PedType_Report("%s", warning.c_str());
    }
    return requested - made;
}

// Works in two passes. Each spec first gets its own count and the unplaced peds are added up; then
// one filler spec, with a count of 0, is asked for that sum plus the counter's capacity. A full
// counter ends the work at any spec of the first pass.
void CPedManager::SpawnPlacedSpecs(QV::Lump* root, qvNavMap* navigationMap, IPedVehicleFinder* vehicleFinder,
                                   CPedCounter& counter) {
    std::int64_t total = 0;
    for (const CPedSpawnSpec& spec : m_spawnSpecs.ShapeSpecs()) {
        if (counter.IsFull()) return;
        total += SpawnSpec(spec, root, navigationMap, vehicleFinder, counter, spec.Count);
    }
    // With 3 peds owed and a capacity of 40, the filler is asked for 43. SpawnSpec still stops
    // once the counter is full.
    total += counter.Capacity();
    if (total == 0) return;
    const auto& specs = m_spawnSpecs.ShapeSpecs();
    // Searched from the back, so the last suitable spec is the filler, and only that one. A point
    // cannot fill, since it places a single ped.
    for (auto it = specs.rbegin(); it != specs.rend(); ++it) {
        if (it->Count != 0 || it->Type == kPedSpawnPoint) continue;
        // The sum is kept in 64 bits so that adding many counts cannot overflow, and is cut to the
        // 32-bit range that SpawnSpec takes.
        const std::int32_t count = static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
        SpawnSpec(*it, root, navigationMap, vehicleFinder, counter, count);
        return;
    }
}
