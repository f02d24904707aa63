// The HUD's hot paths: an indexed property key built piece by piece against printing the whole name and
// hashing it (zlib's crc32, the same function), and one HUD frame (the built elements, one local player,
// 16 race players) over a plain property store. Both key forms are checked to agree.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"
#include "game/hud/CInGameHud.h"
#include "game/hud/ILuaHudElement.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"

namespace {

SettingKey PrintedKey(const char* prefix, int n, int k) {
    char name[64];
    const int length = std::snprintf(name, sizeof name, "%s%d][%d]", prefix, n, k);
    return static_cast<SettingKey>(crc32(0, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(length)));
}

void BM_HudKey_Engine(benchmark::State& state) {
    QV_BENCH_CHECK_EQ(HudKey("mini_map_item_rotation[", 1, 1017), PrintedKey("mini_map_item_rotation[", 1, 1017),
                      "the piece-wise key is the key of the whole name");
    int k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(HudKey("mini_map_item_rotation[", 1, 1000 + (k++ & 63)));
}
BENCHMARK(BM_HudKey_Engine);

void BM_HudKey_Zlib(benchmark::State& state) {
    int k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(PrintedKey("mini_map_item_rotation[", 1, 1000 + (k++ & 63)));
}
BENCHMARK(BM_HudKey_Zlib);

// The application the HUD writes its properties through.
class BenchApplication : public IGameApplication {
public:
    BenchApplication() { IGameApplication::SetInstance(this); }
    ~BenchApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return true; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
    CZorvProperties* GetSettings() override { return &settings; }
    GameSetupData* GetGameSetup() override { return &setup; }
    CZorvProperties settings;
    GameSetupData setup;
};

void BM_HudFrame_Engine(benchmark::State& state) {
    BenchApplication application;
    for (int i = 0; i < 16; ++i) {
        GameSetupSlot slot;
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
    hud.SetHiddenTest([](const char*) { return false; });
    hud.CreateAnnouncers(players.GetAllPlayers());
    hud.CreateElements();
    QV_BENCH_CHECK(!hud.GetElements().empty(), "the frame runs the built elements");
    float speed = 10.0f;  // the first frame already changes the speedometer
    for (auto _ : state) {
        hud.SetDrivingValues(players.GetAllPlayers().front(), speed, 3000.0f, 3);
        speed += 0.25f;
        hud.Update();
    }
    QV_BENCH_CHECK(application.settings.findProperty(SettingKey_Compute("speed_value[1]", 14)) != nullptr,
                   "the speedometer wrote");
}
BENCHMARK(BM_HudFrame_Engine);

}  // namespace

BENCHMARK_MAIN();
