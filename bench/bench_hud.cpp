// The HUD's hot paths: an indexed property key built piece by piece against printing the whole name and
// hashing it (zlib's crc32, the same function), and one HUD frame (the built elements, one local player,
// 16 race players) over a plain property store. Both key forms are checked to agree. The item passes of
// the minimap and the full map together (2 owners, 16 vehicles, 40 checkpoints, 40 route sectors, 20
// special objects) on a still race, checked to write nothing but invalidations once the first frame
// published everything.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"
#include "game/hud/controller/CInGameHud.h"
#include "game/hud/ILuaHudElement.h"
#include "game/hud/map/CLuaMapHeightIndicator.h"
#include "game/hud/map/CMapLuaHud.h"
#include "game/hud/map/CMiniMapLuaHud.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"

namespace {

// Joins prefix, n and k into one name and hashes its characters without the terminating zero. The
// prefix has to end with the opening bracket: "mini_map_item_rotation[" with 1 and 1017 gives the
// 31 characters "mini_map_item_rotation[1][1017]".
SettingKey PrintedKey(const char* prefix, int n, int k) {
    char name[64];
    // snprintf returns the length the full text needs, not the length stored, and crc32 reads that
    // many bytes. The whole name must therefore stay under 64 characters.
    const int length = std::snprintf(name, sizeof name, "%s%d][%d]", prefix, n, k);
    return static_cast<SettingKey>(crc32(0, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(length)));
}

void BM_HudKey_Engine(benchmark::State& state) {
    // Compared once before timing starts, so the check costs the loop nothing.
    QV_BENCH_CHECK_EQ(HudKey("mini_map_item_rotation[", 1, 1017), PrintedKey("mini_map_item_rotation[", 1, 1017),
                      "the piece-wise key is the key of the whole name");
    int k = 0;
    // The mask cycles the last index through 1000 to 1063, so the input changes on each pass while
    // the name keeps the same length. DoNotOptimize keeps the otherwise unused key from being
    // optimised away.
    for (auto _ : state) benchmark::DoNotOptimize(HudKey("mini_map_item_rotation[", 1, 1000 + (k++ & 63)));
}
BENCHMARK(BM_HudKey_Engine);

void BM_HudKey_Zlib(benchmark::State& state) {
    int k = 0;
    // Walks the same 64 indices as the engine side, so both time the same names.
    for (auto _ : state) benchmark::DoNotOptimize(PrintedKey("mini_map_item_rotation[", 1, 1000 + (k++ & 63)));
}
BENCHMARK(BM_HudKey_Zlib);

// The application the HUD writes its properties through.
class BenchApplication : public IGameApplication {
public:
    // Registers itself as the global application and the destructor clears that again. A benchmark
    // declares it before the HUD objects, so it is destroyed after them, and two must not be alive
    // at once.
    BenchApplication() { IGameApplication::SetInstance(this); }
    ~BenchApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return true; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
    CZorvProperties* GetSettings() override { return &settings; }
    GameSetupData* GetGameSetup() override { return &setup; }
    // Public so that a benchmark can fill the setup and inspect the written properties directly.
    // The getters hand out pointers to these members, valid only as long as the application lives.
    CZorvProperties settings;
    GameSetupData setup;
};

void BM_HudFrame_Engine(benchmark::State& state) {
    BenchApplication application;
    for (int i = 0; i < 16; ++i) {
        GameSetupSlot slot;
        // Slot 0 is the one human, with local order 0; the other 15 get type 3 and local order -1.
        // Player numbers run from 1 to 16.
        slot.type = i == 0 ? kQvSlotHuman : 3;
        slot.localOrder = i == 0 ? 0 : -1;
        slot.playerNumber = i + 1;
        slot.name = u"Racer";
        slot.shortName = u"Racer";
        application.setup.participants.push_back(slot);
    }
    CGamePlayerManager players;
    players.CreatePlayers();
    CInGameHud hud(&players);
    // Answers false for any name, so the test hides nothing.
    hud.SetHiddenTest([](const char*) { return false; });
    hud.CreateAnnouncers(players.GetAllPlayers());
    hud.CreateElements();
    QV_BENCH_CHECK(!hud.GetElements().empty(), "the frame runs the built elements");
    float speed = 10.0f;  // the first frame already changes the speedometer
    for (auto _ : state) {
        hud.SetDrivingValues(players.GetAllPlayers().front(), speed, 3000.0f, 3);
        // The speed goes 10.0, 10.25, 10.5 and so on, so successive frames bring a new value to
        // write.
        speed += 0.25f;
        hud.Update();
    }
    // The 14 is the character count of "speed_value[1]" and must follow the text if the name
    // changes.
    QV_BENCH_CHECK(application.settings.findProperty(SettingKey_Compute("speed_value[1]", 14)) != nullptr,
                   "the speedometer wrote");
}
BENCHMARK(BM_HudFrame_Engine);

// Hands out distinct, stable addresses that serve as identities. n must stay below 512, and the
// callers use separate ranges: players 0 to 15, their lumps 100 to 115, checkpoints 200 to 239 and
// objects 300 to 319.
const void* BenchAddress(int n) {
    static char storage[512];
    return &storage[n];
}

MapHudScene StillRace() {
    MapHudScene scene;
    for (int i = 0; i < 16; ++i) {
        MapHudPlayer player;
        player.id = BenchAddress(i);
        player.lump = BenchAddress(100 + i);
        player.token = i + 1;
        player.kind = i < 2 ? 1 : 3;
        player.position = {static_cast<float>(i * 7), static_cast<float>(i % 3), static_cast<float>(i * 5)};
        // A unit vector: 0.36 + 0.64 = 1.
        player.zAxis = {0.6f, 0.0f, 0.8f};
        player.nextCheckpoint = 3;
        scene.players.push_back(player);
    }
    scene.owners = {{1, 0}, {2, 1}};
    for (int i = 0; i < 40; ++i) {
        MapHudCheckpoint checkpoint;
        checkpoint.lump = BenchAddress(200 + i);
        checkpoint.number = i + 1;
        checkpoint.position = {static_cast<float>(i * 11), 0.0f, static_cast<float>(-i * 3)};
        scene.checkpoints.push_back(checkpoint);
    }
    for (int i = 0; i < 20; ++i)
        scene.objects.push_back({BenchAddress(300 + i), i % 2 ? 2 : 4, {static_cast<float>(i), 1.0f, 2.0f}, {0.0f, 0.0f, 1.0f}});
    scene.drawRoutes = true;
    scene.highlightCurrentRoute = true;
    scene.heightIndicatorsOnCheckpoints = true;
    return scene;
}

void BM_MapPasses_Engine(benchmark::State& state) {
    BenchApplication application;
    CInGameHud hud(nullptr);
    const MapHudScene scene = StillRace();
    const std::vector<MapHudRouteLeg> legs(40, MapHudRouteLeg{{1.0f, 2.0f}, {3.0f, 4.0f}});
    CLuaMinimapScalingData scaling{-500.0f, -500.0f, 500.0f, 500.0f, 150.0f, 300.0f, 120.0f};
    auto bands = std::make_shared<CLuaMapHeightIndicator>();
    bands->bands.push_back(std::make_shared<CLuaMapHeightPair>(CLuaMapHeightPair::Make(-1.0f, 1.0f)));
    CMiniMapLuaHud minimap(hud);
    CMapLuaHud map(hud);
    minimap.Setup(scene, scaling, bands, legs);
    map.Setup(scene, scaling, bands, legs);
    minimap.SetRotationPolicy(1, 2);
    minimap.SetRotationPolicy(2, 1);
    // These first frames publish everything, which has to happen before the still-frame check
    // below.
    minimap.Frame(scene);
    map.Frame(scene);

    // A still frame may flag only the invalidations (marked changed whatever their value).
    std::set<SettingKey> allowed;
    for (const char* name : {"mini_map_image_invalidate[", "minimap_container_invalidate["})
        for (int o = 1; o <= 2; ++o) allowed.insert(HudKey(name, o));
    // Tokens from both lists are merged; a token found in both does no harm, because the allowed
    // keys form a set.
    std::vector<std::int32_t> tokens = minimap.GetMapTokens(false);
    for (const std::int32_t t : minimap.GetMapTokens(true)) tokens.push_back(t);
    for (int o = 1; o <= 2; ++o)
        for (const std::int32_t t : tokens) {
            allowed.insert(HudKey("mini_map_item_invalidate[", o, t));
            allowed.insert(HudKey("hud_map_item_invalidate[", o, t));
        }
    // Must sit between the publishing frames and the still ones, so that the count below sees only
    // what the second pair of frames flags.
    application.settings.latchChanged();
    application.settings.clearNotified();
    minimap.Frame(scene);
    map.Frame(scene);
    std::size_t unexpected = 0;
    for (const CZorvProperty* property : application.settings.snapshot())
        if (property->isChanged() && !allowed.count(property->getIndex())) ++unexpected;
    QV_BENCH_CHECK_EQ(unexpected, std::size_t{0}, "a still frame writes only the invalidations");

    for (auto _ : state) {
        minimap.Frame(scene);
        map.Frame(scene);
    }
}
BENCHMARK(BM_MapPasses_Engine);

}  // namespace

BENCHMARK_MAIN();
