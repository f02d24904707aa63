// The ped manager's race-start crowd: the material specs spread over the level's walkable triangles by
// area, then the placed specs, the spawn-area markers and the flagman; the name substitution table, the
// relocation of idle peds, and the manager's script methods.
#include <strings.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavQuery.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/core/race/ICurrentRace.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/animation/CAnimationQueue.h"
#include "game/peds/animation/CLowLevelAnimation.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/spawning/PedSpawnShapes.h"
#include "game/pedtypes/PedTypeReport.h"

namespace {

// Regions whose first flag bit is set take peds by density.
constexpr std::uint32_t kSpawningRegionFlag = 0x1u;
constexpr std::uint32_t kWaterRegionFlag = 0x10000u;
// How many random points one ped's share of area may try on a triangle before that share is given
// up without a ped.
constexpr int kTriesPerShare = 11;
// Each corner is pulled this far towards the centroid, so that peds keep off the triangle's edges.
constexpr float kCentroidPull = 0.1f;
constexpr float kFlagmanRadiansToDegrees = 180.0f / 3.14159265358979f;

// False when there is no current race, so a substitution table can still be loaded then.
bool SubstitutionInNetworkRace() {
    const ICurrentRace* race = ICurrentRace::Get();
    return race && race->IsInNetworkSession();
}

// A field without the blanks around it ("a, b" reads " b" as its second field).
std::string Trimmed(const char* text) {
    // Only the space character is cut; tabs and inner spaces stay. The test for a blank-only text
    // must come before the erases: after it, find_last_not_of is certain to find a character.
    std::string out = text;
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    out.erase(0, first);
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

// Changes ASCII letters only, whatever the locale. Table keys and lookups both go through here,
// which is what makes the substitution ignore case.
std::string SubstitutionUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Weights r, s and 1 - r - s add up to one, so the result lies inside the triangle as long as r
// and s are not negative and r + s is at most 1. The caller has to ensure that.
qvV3 TriangleMix(const qvV3& a, const qvV3& b, const qvV3& c, float r, float s) {
    const float t = 1.0f - r - s;
    return {r * a.x + s * b.x + t * c.x, r * a.y + s * b.y + t * c.y, r * a.z + s * b.z + t * c.z};
}

// Half the length of the cross product of two edges; a degenerate triangle gives 0 and so adds
// nothing to a spec's accumulator.
float TriangleArea(const qvV3& a, const qvV3& b, const qvV3& c) {
    const qvV3 e1{b.x - a.x, b.y - a.y, b.z - a.z};
    const qvV3 e2{c.x - a.x, c.y - a.y, c.z - a.z};
    const qvV3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    return 0.5f * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
}

}  // namespace

// All the steps draw from m_random and share m_counter, so their order is part of the result:
// moving one changes the points drawn by those after it and who gets the remaining room. Without a
// navigation map the material specs and the spawn-area markers are skipped, while the placed specs
// and the flagman are still attempted.
void CPedManager::SpawnByDensity(qvNavMap* navigationMap, IPedVehicleFinder* vehicleFinder, const PedDensityLevel& level) {
    // The seed comes from the grid, so every machine and every restart draws the same crowd.
    std::uint32_t seed = 0;
    const qvV3 gridAt{level.grid.m[3][0], level.grid.m[3][1], level.grid.m[3][2]};
    if (level.hasGrid) {
        const float sum = (gridAt.x + gridAt.y) + gridAt.z;
        // The bits of the sum are the seed, not its rounded value: a grid at (1, 0, 0) gives 1.0f,
        // hence 0x3F800000. Grids with the same sum share a seed, and without a grid it stays 0.
        // Regrouping the additions could change the last bit and with it the whole crowd.
        seed = std::bit_cast<std::uint32_t>(sum);
        PedType_Report("Using grid poision %f %f %f to seed _SpawnByDensity", gridAt.x, gridAt.y, gridAt.z);
    }
    m_random.SetSeed(seed);
    if (navigationMap) SpawnMaterialSpecs(navigationMap, vehicleFinder);
    SpawnPlacedSpecs(m_pedRoot, navigationMap, vehicleFinder, m_counter);
    if (navigationMap) ShowSpawnAreas(navigationMap->worldRoot);
    // Cleared before the grid test, so that a level without a grid leaves no pointer from an
    // earlier call for FlagManSetMode to use.
    m_flagman = nullptr;
    if (!level.hasGrid) {
        PedType_Report("No Race Grid so cannot create a Flagman");
        return;
    }
    const qvV3& o = level.flagmanOffset;
    const qvM34& g = level.grid;
    // Takes the offset from grid space to world space: rows 0 to 2 of the matrix are the grid's
    // axes, row 3 its position. With unrotated axes and the grid at (100, 5, 200), an offset of
    // (3, 0, 10) gives (103, 5, 210).
    const qvV3 point{o.x * g.m[0][0] + o.y * g.m[1][0] + o.z * g.m[2][0] + g.m[3][0],
                     o.x * g.m[0][1] + o.y * g.m[1][1] + o.z * g.m[2][1] + g.m[3][1],
                     o.x * g.m[0][2] + o.y * g.m[1][2] + o.z * g.m[2][2] + g.m[3][2]};
    m_flagman = CreateFlagman(m_pedRoot, level.flagmanOnLand, level.flagmanInWater, navigationMap, vehicleFinder,
                              &m_counter, point, &gridAt);
    if (!m_flagman) PedType_Report("There is Race Grid but cannot create a Flagman");
}

// Walks regions, faces and triangles in map order, adds each matching triangle's area to its spec
// and creates a ped for each AreaPerPed collected. The walk order decides which random numbers
// fall on which triangle, so it must stay fixed for a seed to repeat its crowd. Each loop level
// tests the counter, so a full counter ends the whole walk.
void CPedManager::SpawnMaterialSpecs(qvNavMap* navigationMap, IPedVehicleFinder* vehicleFinder) {
    QV_ASSERT_MSG(navigationMap, "SpawnMaterialSpecs needs its navigation map");
    std::vector<CPedSpawnSpec>& specs = m_spawnSpecs.MaterialSpecs();
    // A material that is not loaded matches no triangle.
    std::vector<const QV::Material*> materials(specs.size(), nullptr);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // The accumulators live in the specs and outlast this call; without the reset, area left
        // over from one run would shift the peds of the next.
        specs[i].AreaAccumulator = 0.0f;
        if (!specs[i].MaterialName.empty()) materials[i] = qv_Material_Find(specs[i].MaterialName.c_str());
    }
    if (specs.empty()) return;
    std::vector<qvV3> used;  // the points used on the current triangle
    const int regions = static_cast<int>(navigationMap->regions.size());
    for (int r = 0; r < regions && !m_counter.IsFull(); ++r) {
        const qvNavRegion& region = navigationMap->regions[static_cast<std::size_t>(r)];
        if ((region.flags & kSpawningRegionFlag) == 0) continue;
        const int faces = static_cast<int>(region.faces.size());
        for (int f = 0; f < faces && !m_counter.IsFull(); ++f) {
            QV::Lump* lump = qv_Nav_GetFaceLump(navigationMap, r, f);
            const QV::Model* model = lump && lump->object ? lump->object->AsModel() : nullptr;
            if (!model) continue;
            const int modelFaces = qv_Model_GetFaceCount(model);
            for (const qvNavTriangle& triangle : region.faces[static_cast<std::size_t>(f)].triangles) {
                if (m_counter.IsFull()) break;
                // The masked value indexes the model's own faces; an index past the model's face
                // count is skipped before it can reach the material or vertex lookups.
                const int index = static_cast<int>(triangle.modelTriangle & kQvNavTriangle_IndexMask);
                if (index >= modelFaces) continue;
                const QV::Material* material = qv_Model_GetFaceMaterial(model, index);
                // Materials are compared by pointer, and the first matching spec takes the
                // triangle. A later spec with the same material therefore never collects any area.
                std::size_t which = 0;
                while (which < specs.size() && (!materials[which] || materials[which] != material)) ++which;
                if (which == specs.size()) continue;
                CPedSpawnSpec& spec = specs[which];
                qvV3 corner[3];
                qv_Model_GetTriangleVertices(model, index, &corner[0], &corner[1], &corner[2]);
                // The remainder carries over to the spec's next triangles, so small triangles
                // count together. With an AreaPerPed of 10, triangles of 4, 4 and 4 give one ped
                // on the third and leave 2; a single triangle of 25 gives two peds and leaves 5.
                // The comparison is strict, so exactly 10 gives none yet.
                spec.AreaAccumulator += TriangleArea(corner[0], corner[1], corner[2]);
                const qvV3 centroid{(corner[0].x + corner[1].x + corner[2].x) / 3.0f,
                                    (corner[0].y + corner[1].y + corner[2].y) / 3.0f,
                                    (corner[0].z + corner[1].z + corner[2].z) / 3.0f};
                qvV3 pulled[3];
                for (int k = 0; k < 3; ++k)
                    pulled[k] = {(1.0f - kCentroidPull) * corner[k].x + kCentroidPull * centroid.x,
                                 (1.0f - kCentroidPull) * corner[k].y + kCentroidPull * centroid.y,
                                 (1.0f - kCentroidPull) * corner[k].z + kCentroidPull * centroid.z};
                // Spacing is checked within one triangle only; points on neighbouring triangles
                // are not compared.
                used.clear();
                while (spec.AreaAccumulator > spec.AreaPerPed && !m_counter.IsFull()) {
                    // The share is paid before a point is looked for, so a share that finds no
                    // free point is lost rather than retried on the next triangle.
                    spec.AreaAccumulator -= spec.AreaPerPed;
                    bool found = false;
                    qvV3 point{};
                    for (int attempt = 0; attempt < kTriesPerShare && !found; ++attempt) {
                        float a = PedSpawn_Fraction(m_random);
                        float b = PedSpawn_Fraction(m_random);
                        // Two fractions cover a square, half of which lies outside the triangle;
                        // this folds that half back in and keeps the spread even. For example 0.8
                        // and 0.7 become 0.2 and 0.3, leaving 0.5 for the third corner.
                        if (a + b > 1.0f) {
                            a = 1.0f - a;
                            b = 1.0f - b;
                        }
                        // The corners are in the model's space; the lump's matrix takes the mixed
                        // point to the world, where the spacing is tested and the ped is created.
                        qv_V3_MulM34To(&point, TriangleMix(pulled[0], pulled[1], pulled[2], a, b), lump->worldMatrix);
                        found = true;
                        for (const qvV3& taken : used)
                            if (!PedSpawnSpec_KeepsSpacing(point, taken)) found = false;
                    }
                    if (!found) continue;
                    // Recorded before the creation, whose result is not looked at: the point stays
                    // taken even when no ped comes of it.
                    used.push_back(point);
                    if (spec.TextureFacing)
                        CreatePedFacingGround(m_pedRoot, spec.GroupOrTypeUpper, navigationMap, vehicleFinder, &m_counter,
                                              point);
                    else
                        CreatePedAt(m_pedRoot, spec.GroupOrTypeUpper, navigationMap, vehicleFinder, &m_counter, point,
                                    nullptr, nullptr, false, region.flags);
                }
            }
        }
    }
}

// Takes both height and heading from the ground found at the point. Null when there is no ground,
// when its region bars peds, or when it lies further above or below than the spawn height margin.
CPed* CPedManager::CreatePedFacingGround(QV::Lump* root, const std::string& name, qvNavMap* navigationMap,
                                         IPedVehicleFinder* vehicleFinder, IPedCounter* counter, const qvV3& point) {
    float distance = 0.0f, heading = 0.0f;
    std::uint32_t flags = 0;
    if (!PedSpawn_FindGround(navigationMap, point, &distance, &flags, &heading)) return nullptr;
    if ((flags & kPedNoPedsRegionFlag) != 0 || std::fabs(distance) > GetSpawnHeightMargin()) return nullptr;
    const qvV3 ground{point.x, point.y + distance, point.z};
    return CreatePed(name, PedSpawn_HeadingMatrix(ground, heading), root, navigationMap, vehicleFinder, counter, flags,
                     nullptr);
}

CPed* CPedManager::CreateFlagman(QV::Lump* root, const std::string& landName, const std::string& waterName,
                                 qvNavMap* navigationMap, IPedVehicleFinder* vehicleFinder, IPedCounter* counter,
                                 const qvV3& point, const qvV3* lookAt) {
    float distance = 0.0f, heading = 0.0f;
    std::uint32_t flags = 0;
    if (!PedSpawn_FindGround(navigationMap, point, &distance, &flags, &heading)) return nullptr;
    if ((flags & kPedNoPedsRegionFlag) != 0 || std::fabs(distance) > GetSpawnHeightMargin()) return nullptr;
    // The heading is measured from +z towards +x, hence x before z in atan2. From (103, 5, 210)
    // towards (100, 5, 200) the differences are -3 and -10, giving about -163.3 degrees. Without a
    // target the heading costs one draw from m_random.
    if (lookAt) heading = std::atan2(lookAt->x - point.x, lookAt->z - point.z) * kFlagmanRadiansToDegrees;
    else heading = PedSpawn_Fraction(m_random) * 360.0f;
    // The ground under the point decides between the two names, not the level.
    const std::string& name = (flags & kWaterRegionFlag) != 0 ? waterName : landName;
    return CreatePed(name, PedSpawn_HeadingMatrix(point, heading), root, navigationMap, vehicleFinder, counter, flags,
                     nullptr);
}

// Does nothing when no flagman was created or he has no brain, so scripts may call it on levels
// without a grid.
void CPedManager::FlagManSetMode(const std::string& mode) {
    if (!m_flagman || !m_flagman->GetBrain()) return;
    m_flagman->GetBrain()->RequestStateByName(mode.c_str(), false);
}

// ---- Name substitution ------------------------------------------------------------------------------------

bool CPedManager::LoadSubstitutionTable(const std::string& path) {
    // The old table goes first, so after any failure, or in a network race, there is no table and
    // SubstituteName leaves names as they are.
    m_substitution.reset();
    if (SubstitutionInNetworkRace()) {
        qv_Log("pedsubstitution: not used in a network race");
        return false;
    }
    // The path names data to read, nothing else: it is opened as a text script and only its values read.
    qvScript* script = qv_Scripting_Open(path.c_str());
    if (!script) {
        qv_Log("pedsubstitution: cannot read '%s'", path.c_str());
        return false;
    }
    m_substitution = ReadSubstitutionTable(script, path);
    qv_Scripting_Close(script);
    return m_substitution != nullptr;
}

std::unique_ptr<CPedManager::SubstitutionTable> CPedManager::ReadSubstitutionTable(qvScript* script,
                                                                                    const std::string& path) {
    char first[256] = {};
    char second[256] = {};
    // The default name is required, since SubstituteName falls back on it. The "specifics" section
    // is optional: without it, every name becomes the default.
    if (!qv_Scripting_FindSection(script, "default") || !qv_Scripting_ReadString(script, first, sizeof first)) {
        qv_Log("pedsubstitution: '%s' has no [default] name", path.c_str());
        return nullptr;
    }
    auto table = std::make_unique<SubstitutionTable>();
    table->defaultName = Trimmed(first);
    if (qv_Scripting_FindSection(script, "specifics")) {
        while (!qv_Scripting_AtEnd(script) && qv_Scripting_ReadTwoStrings(script, first, second)) {
            const std::string original = Trimmed(first);
            const std::string replacement = Trimmed(second);
            // A later line for the same original replaces the earlier one.
            table->names[SubstitutionUpper(original)] = replacement;
            // Lets a replacement name stand for itself instead of falling to the default. emplace
            // keeps an existing entry, so a name with its own line keeps it: "a, b" and "b, c"
            // give A to b, B to c and C to C, in either order of the lines.
            table->names.emplace(SubstitutionUpper(replacement), SubstitutionUpper(replacement));
        }
    }
    return table;
}

void CPedManager::SubstituteName(std::string& name) const {
    if (!m_substitution) return;
    // One lookup only; the result is not looked up again. With A to b and B to c, "a" becomes "b",
    // not "c".
    auto found = m_substitution->names.find(SubstitutionUpper(name));
    name = found != m_substitution->names.end() ? found->second : m_substitution->defaultName;
}

// ---- Relocation ----------------------------------------------------------------------------------------

namespace {

constexpr int kTeleportPicks = 10;
constexpr int kTeleportSegments = 20;
constexpr std::uint32_t kTeleportLinkMask = 0x201u;

bool TeleportCandidate(const CPed* ped) {
    return ped && !ped->WasTeleported() && !ped->IsDown() && ped->GetLowLevelState() != kPedLowLevelCycling;
}

}  // namespace

void CPedManager::RandomTeleport(const AINodeGraph* route) {
    // Also keeps the percentage below from dividing by zero.
    if (m_peds.empty()) return;
    const CGameParameters* parameters = GameParameters_Current();
    const float startPercentage = parameters ? parameters->Ped_RandomTeleportStartPercentage : 50.0f;
    const float periodSeconds = parameters ? parameters->Ped_RandomTeleportPeriod : 20.0f;
    const float active = static_cast<float>(m_counter.Remaining());
    // Relocation waits until the counter's share of the list has fallen to the start percentage.
    // With 40 peds and a limit of 50, a count of 21 is 52.5 percent and returns, while 20 is
    // exactly 50 and goes on.
    if (startPercentage < active * 100.0f / static_cast<float>(m_peds.size())) return;
    // The small addition keeps a product just under a whole millisecond from being truncated to
    // the one below. 20 seconds give 20000.
    const std::int64_t period = static_cast<std::int64_t>(periodSeconds * 1000.0f + 0.0001f);
    if (period < 1) {
        // The period divides the time: below a millisecond it means nothing.
        if (!m_teleportPeriodReported) qv_Log("Ped_RandomTeleportPeriod %f is below 1 ms: no relocation", periodSeconds);
        m_teleportPeriodReported = true;
        return;
    }
    const std::int64_t now = qv_Time_GetMechanicsMs();
    // Passes only in the first time step of each period, which spares a stored timestamp. With a
    // period of 20000 and a step of 10, a time of 40005 leaves 5 and goes on; 40015 leaves 15 and
    // returns.
    if (now % period >= qv_Time_GetMechanicsStepMs()) return;
    CPed* ped = nullptr;
    for (int pick = 0; pick < kTeleportPicks && !ped; ++pick) {
        CPed* candidate = PickAnyPed();
        if (!candidate) return;
        if (TeleportCandidate(candidate)) ped = candidate;
    }
    // When no pick was suitable, nothing happens until the next period.
    if (!ped) return;
    qvV3 at{};
    ped->GetPosition(&at);
    // Without a route the link is null, the walk below is skipped and the ped goes straight to the
    // fallback after it.
    AILinkStep step{route ? AINodeGraph_FindNearestLink(route, at, kTeleportLinkMask) : nullptr, true};
    for (int segment = 0; segment < kTeleportSegments && step.link; ++segment) {
        const AINode* end = step.forward ? step.link->to : step.link->from;
        if (end) {
            qvV3 target = end->position;
            // Spreads the target up to 2 units either way on x and z, so that peds sent to the
            // same node do not land on one spot; a fraction of 0.25 gives -1.
            target.x += PedSpawn_Fraction(m_random) * 4.0f - 2.0f;
            target.z += PedSpawn_Fraction(m_random) * 4.0f - 2.0f;
            if (ped->TeleportTo(target)) return;
        }
        // Reached when the link has no end node or TeleportTo refused the target; the walk goes on
        // to the next link until one is accepted, the links run out or the segment limit is
        // reached.
        step = AINodeGraph_StepLink(route, step);
    }
    // Nowhere to go: the ped ends where it stands, in view.
    if (QV::Lump* lump = ped->GetLump()) lump->flags |= QV::Lump::ACTIVE;
    ped->GoRagdoll();
    ped->Kill(nullptr, false, false, false);
}

// ---- Script methods -----------------------------------------------------------------------------------------

const QV::LuaClassMethod<CPedManager> CPedManager::kLuaMethods[] = {
    QV_CONDITION_LUA_METHODS(CPedManager),
    {"SetScaredFor", &CPedManager::LuaSetScaredFor},
    {"SendMessage", &CPedManager::LuaSendMessage},
    {"FlagManSetMode", &CPedManager::LuaFlagManSetMode},
    {"SetBleedOutRate", &CPedManager::LuaSetBleedOutRate},
    {nullptr, nullptr},
};

// Knows a single message, compared without regard to case, and ignores any other text.
void CPedManager::SendMessage(const std::string& message) {
    if (strcasecmp(message.c_str(), "ForceWhatsNext") != 0) return;
    for (const std::unique_ptr<CPed>& ped : m_peds) {
        const CPedBrainRandomWalk* brain = ped->GetBrain();
        if (ped->IsDown() || !brain) continue;
        const int state = brain->GetState();
        // The range test relies on the order of the state values: a state added between
        // kPedStateWalk and kPedStateIdle is included without further change here.
        const bool onTheMove = (state >= kPedStateWalk && state <= kPedStateIdle) || state == kPedStateCycling ||
                               state == kPedStateCycleStand;
        if (!onTheMove) continue;
        // Both are cleared, the running animation and the queue behind it; aborting alone would
        // leave the queued ones in place.
        if (CLowLevelAnimation* animation = ped->GetLowLevelAnimation()) animation->Abort();
        if (IAnimationQueue* queue = ped->GetAnimationQueue()) queue->Clear();
    }
}

int CPedManager::LuaSetScaredFor(IStack& stack) {
    if (stack.size() != 1) {
        qv_DebugPrintf("Wrong number of parameters passed to Lua_SetScaredFor");
        stack.error(" parameter mismatch or too few parameters [expected %s]", "qvV3");
    }
    qvV3 point{};
    stack.get_qvV3(point);
    SetScaredFor(point);
    return 0;
}

int CPedManager::LuaSendMessage(IStack& stack) {
    std::string message;
    stack.get_textAsString(message);
    SendMessage(message);
    return 0;
}

int CPedManager::LuaFlagManSetMode(IStack& stack) {
    std::string mode;
    stack.get_textAsString(mode);
    FlagManSetMode(mode);
    return 0;
}

int CPedManager::LuaSetBleedOutRate(IStack& stack) {
    // Starts from the default so that the rate is defined even if the read stores nothing.
    float rate = kDefaultBleedOutRate;
    stack.get_qvScalar(rate);
    SetBleedOutRate(rate);
    return 0;
}
