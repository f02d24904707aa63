#include "tools/datagen/qv_SamplePowerups.h"

#include <cctype>
#include <cmath>
#include <iterator>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "tools/datagen/qv_DatagenLevel.h"
#include "tools/datagen/qv_SampleArena.h"
#include "tools/datagen/qv_SampleTrack.h"

namespace {

// Every power-up type; the nitro comes first (the loop's own three nitros are in its level module).
constexpr const char* kQvPowerupTypes[] = {"NITRO", "REPAIR", "SHIELD", "SHOCKWAVE", "GRAPPLE",
                                           "MINE",  "BLACKOUT", "CASH", "PANIC", "DEMOLISH"};
// The markers' box, as the other marker accessories have it; every pick-up shares the one model.
const qvBox kQvPickupBox{{-0.25f, 0.0f, -0.25f}, {0.25f, 0.5f, 0.25f}};
constexpr const char* kQvPickupModel = "pickup_marker";
// A collected pick-up comes back this many seconds later (where the race's power-up setting lets it): soon,
// so that the cars following the one that took it find it again; the race-wide blackout only after a while.
constexpr const char* kQvRespawnSeconds = "0.25";
constexpr const char* kQvBlackoutRespawnSeconds = "15";

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string PickupType(const std::string& powerup) { return "pup_" + Lower(powerup); }
std::string PickupFolder(const std::string& powerup) { return "Accessories\\" + PickupType(powerup); }

// The pick-up's description: a power-up accessory naming the type, whose marker breaks (and vanishes)
// under any push harder than its own weight on the road.
std::string PickupDescription(const std::string& powerup) {
    const char* respawn = powerup == "BLACKOUT" ? kQvBlackoutRespawnSeconds : kQvRespawnSeconds;
    return "[APP_DATA]\r\n<CustomAccessoryType>\r\nPowerup\r\ntype " + powerup + "\r\nrespawn_time " + respawn +
           "\r\n\r\n"
           "[DYNAMICS]\r\n<lump_name>\r\nmarker\r\n<mass>\r\n5\r\n"
           "<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n-0.25,0,-0.25\r\n0.25,0.5,0.25\r\n"
           "<breakable>\r\nqvDynBreakableDisappear\r\nbreak_impulse 10\r\n\r\n";
}

bool SavePickup(const std::string& dataRoot, const std::string& powerup) {
    const std::string folder = PickupFolder(powerup);
    bool written = qv_Datagen_SaveMarker(dataRoot, folder.c_str(), PickupType(powerup).c_str(), kQvPickupModel, kQvPickupBox);
    return qv_Datagen_SaveText(dataRoot, folder + "\\accessory.txt", PickupDescription(powerup)) && written;
}

// One placement: upright, its Z axis along `forward`.
std::string Placement(const std::string& name, const std::string& powerup, const qvV3& forward, const qvV3& at) {
    const qvV3 x{forward.z, 0.0f, -forward.x};
    return "\t" + name + " = { type = \"" + PickupType(powerup) + "\", name = \"" + name + "\", layer = \"Level\",\n\t\ttransform = { { " +
           qv_Datagen_Triple(x) + " }, { 0, 1, 0 }, { " + qv_Datagen_Triple(forward) + " }, { " + qv_Datagen_Triple(at) + " } } },\n";
}

// ---- The loop ---------------------------------------------------------------------------------------

// Rows across the road, each of one type (five pick-ups side by side, or one on the racing line). On the
// start straight past the grid and its nitros lie types that act as they are collected; the ones a driver
// fires lie at the end of the straight after the first corner. A computer driver first uses the power-up
// it collected last twenty seconds into the race, when the cars have just come through those rows, a
// few metres apart: the rows stand between them, so that each car holds another type then (the last one
// the nitro from the start). Past them two more rows of types that act as they are collected.
struct LoopRow {
    float distance;
    const char* type;
    bool acrossTheRoad;
};
const LoopRow kQvLoopRows[] = {
    {130.0f, "CASH", true},      {150.0f, "SHIELD", true},  {170.0f, "REPAIR", true}, {190.0f, "BLACKOUT", false},
    {366.0f, "SHOCKWAVE", true}, {371.0f, "GRAPPLE", true}, {379.0f, "MINE", true},   {450.0f, "PANIC", true},
    {520.0f, "DEMOLISH", true},
};
// The lanes of a row across the road (offsets towards the loop's inside): close enough that a car cannot
// pass between two.
constexpr float kQvLoopLanes[] = {-6.0f, -3.0f, 0.0f, 3.0f, 6.0f};

std::string LoopText() {
    std::string text =
        "-- Written by tools/datagen: the sample level's power-up pick-ups beside its nitros (which its level\n"
        "-- module places): rows across the road, each of one type, those that act as they are collected on the\n"
        "-- start straight past the grid and past the first corner, those a driver fires at the end of the\n"
        "-- straight after that corner. Between them every power-up type.\n"
        "module(\"levels.sample.powerups\", level_powerup_setup)\n"
        "\n"
        "accessories = {\n";
    for (const LoopRow& row : kQvLoopRows) {
        const SampleTrackPoint p = qv_SampleTrack_At(row.distance);
        const std::size_t lanes = row.acrossTheRoad ? std::size(kQvLoopLanes) : 1;
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            const float offset = row.acrossTheRoad ? kQvLoopLanes[lane] : 0.0f;
            const qvV3 at{p.at.x + p.inside.x * offset, 0.0f, p.at.z + p.inside.z * offset};
            // Named apart from the level module's own nitros ("nitro_1" ...).
            text += Placement(Lower(row.type) + "_row_" + std::to_string(lane + 1), row.type, p.forward, at);
        }
    }
    return text + "}\n";
}

// ---- The arena --------------------------------------------------------------------------------------

// Twenty places over the arena's floor, clear of its pool, ramp, jump, lift, gate and crates; the types
// are placed round them in turn, twice over.
const qvV3 kQvArenaPlaces[] = {{-42, 0, -22}, {-26, 0, -22}, {-6, 0, -22}, {16, 0, -22}, {34, 0, -22},
                               {-42, 0, -8},  {-26, 0, -8},  {-6, 0, -8},  {16, 0, -8},  {34, 0, -8},
                               {-42, 0, 6},   {-26, 0, 6},   {-6, 0, 6},   {16, 0, 6},   {34, 0, 6},
                               {-42, 0, 20},  {-26, 0, 20},  {-6, 0, 14},  {16, 0, 20},  {46, 0, 20}};
// The cash besides lies a few metres in front of every spawn point, towards the floor's middle that the car
// there faces: whichever quarry its driver turns to, the car's first move out of the spawn point runs over
// it. The computer drivers seek no pick-up (they hunt cars), and the two on the floor lay where no car
// happened to drive, so no derby paid its cars any cash.
constexpr float kQvSpawnCashAhead = 3.5f;

std::string ArenaText() {
    std::string text =
        "-- Written by tools/datagen: the arena's power-up pick-ups, every type twice, spread over its floor, and\n"
        "-- cash in front of every spawn point.\n"
        "module(\"levels.arena.powerups\", level_powerup_setup)\n"
        "\n"
        "accessories = {\n";
    const std::size_t types = std::size(kQvPowerupTypes);
    for (std::size_t i = 0; i < std::size(kQvArenaPlaces); ++i) {
        const std::string type = kQvPowerupTypes[i % types];
        text += Placement(Lower(type) + "_" + std::to_string(i / types + 1), type, {0.0f, 0.0f, 1.0f}, kQvArenaPlaces[i]);
    }
    const std::vector<qvV3> spawns = qv_Datagen_SampleArenaSpawnPoints();
    for (std::size_t i = 0; i < spawns.size(); ++i) {
        const qvV3& spawn = spawns[i];
        const float length = std::sqrt(spawn.x * spawn.x + spawn.z * spawn.z);
        const qvV3 inwards{-spawn.x / length, 0.0f, -spawn.z / length};
        const qvV3 at{spawn.x + inwards.x * kQvSpawnCashAhead, 0.0f, spawn.z + inwards.z * kQvSpawnCashAhead};
        text += Placement("cash_spawn_" + std::to_string(i + 1), "CASH", inwards, at);
    }
    return text + "}\n";
}

}  // namespace

std::vector<std::string> qv_Datagen_SamplePowerupTypes() { return {std::begin(kQvPowerupTypes), std::end(kQvPowerupTypes)}; }

std::vector<std::string> qv_Datagen_SamplePowerupFiles() {
    std::vector<std::string> files = {"Levels\\sample\\powerups.lua", "Levels\\arena\\powerups.lua"};
    for (const char* type : kQvPowerupTypes) {
        const std::string folder = PickupFolder(type);
        files.push_back(folder + "\\accessory.CNT");
        files.push_back(folder + "\\accessory.txt");
        files.push_back(folder + "\\" + kQvPickupModel + ".MDL");
    }
    return files;
}

bool qv_Datagen_WriteSamplePowerups(const std::string& dataRoot) {
    bool written = true;
    for (const char* type : kQvPowerupTypes) written = SavePickup(dataRoot, type) && written;
    written = qv_Datagen_SaveText(dataRoot, "Levels\\sample\\powerups.lua", LoopText()) && written;
    return qv_Datagen_SaveText(dataRoot, "Levels\\arena\\powerups.lua", ArenaText()) && written;
}
