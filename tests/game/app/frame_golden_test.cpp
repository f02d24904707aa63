// A frame is drawn: the application on a copy of the sample data draws one front-end frame and then, after
// the menus asked for a race and the loading screen let it start, one race frame of the sample level, all
// through the renderer on the recording device. Each frame's command log, with objects named by their
// debug names (or kind and order), is compared with a checked-in text: the pass order, the targets of each
// pass, the draws (the cars' shadows among them), the lighting pass, the 2D lists and the present. A frame
// leaves no device object behind: the next frame starts with the same live objects.
//
// QV_UPDATE_GOLDEN=1 writes the texts again (scripts/regen-frame-golden.sh); review them as a diff.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/graphics/data/loading/qv_AsyncImageLoader.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/render/vt/qv_VtManager.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/time/qv_VirtualClock.h"
#include "game/app/CRustpail.h"
#include "game/graphics/CGraphics.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/race/CGameRace.h"
#include "game/race/states/RaceStates.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "tests/support/command_log_names.h"
#include "tests/game/app/image_loader_settle.h"
#include "support/sample_copy.h"

namespace qv_frame_golden_test {

constexpr int kMaxPasses = 50000000;
constexpr int kWarmUpFrames = 3;
// The frame after which the front-end frame is logged (its warm-up frames follow).
constexpr std::uint32_t kFrontEndFrame = 30;

// The frame of the race, counted from its start, after which the race frame is logged (its warm-up frames
// follow); the level's virtual texture has settled some 15 frames after the start.
constexpr std::uint32_t kRaceFrame = 40;
// The virtual clock's step: every pass of the main loop is one 30 Hz frame later.
constexpr std::uint32_t kFrameMs = 33;

qvD3D11DeviceContext* Immediate() {
    QV::Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
    return device ? device->GetImmediateContext() : nullptr;
}

std::vector<std::string> LiveObjects() {
    QV::Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
    return device && device->GetDevice() ? device->GetDevice()->DescribeLiveObjects() : std::vector<std::string>();
}

// The live objects without their reference counts (the frames' double-buffered dynamic buffers trade a
// binding every frame).
std::vector<std::string> LiveObjectIds() {
    std::vector<std::string> objects = LiveObjects();
    for (std::string& line : objects) line = line.substr(0, line.find(" refs="));
    return objects;
}

// The command log of the next whole frame the application draws, named; the live objects before and after.
struct FrameLog {
    std::vector<std::string> lines;
    std::vector<std::string> liveBefore, liveAfter;
};

// The first frames of a state make what it keeps (pooled buffers grow once): they pass before the logged one.
template <class Pass>
FrameLog LogNextFrame(Pass&& pass, int warmUpFrames) {
    FrameLog frame;
    qvD3D11DeviceContext* context = Immediate();
    QV_CHILD_CHECK(context != nullptr) << "no render device";
    // A frame ends at the tick: the log starts at one frame's start and stops at the next one's.
    for (int i = 0; i <= warmUpFrames; ++i) {
        const std::uint32_t start = qv_System_GetFrameCount();
        QV_CHILD_CHECK(pass([&] { return qv_System_GetFrameCount() != start; }));
    }
    frame.liveBefore = LiveObjectIds();
    context->ClearCommandLog();
    context->SetCommandLogging(true);
    const std::uint32_t next = qv_System_GetFrameCount();
    QV_CHILD_CHECK(pass([&] { return qv_System_GetFrameCount() != next; }));
    context->SetCommandLogging(false);
    frame.lines = qv_test::NameCommandLog(context->GetCommandLog(), LiveObjects());
    context->ClearCommandLog();
    // One more frame: what the logged frame made for itself has gone by the time the next one is done.
    const std::uint32_t after = qv_System_GetFrameCount();
    QV_CHILD_CHECK(pass([&] { return qv_System_GetFrameCount() != after; }));
    frame.liveAfter = LiveObjectIds();
    return frame;
}

// How many of the level's objects a race frame sees depends on where the chase camera is at the logged
// frame, and the cars drive on worker threads: an object at the edge of the view comes and goes between
// runs. The golden keeps what does not depend on it: the first item's draw in full, then only where later
// items' draws were (their bindings and draws drop out), and runs of the same buffer upload at the frame's
// start (one per drawn object) as one. Which object is drawn first also comes and goes, and the level's
// pieces share one geometry buffer, so the first draw's place in it (its index offset and base vertex) and
// its size (the piece's index count: a box, a stretch of road) are kept out too.
// Instanced draws (the cars' repeated parts) and the particles' draws hang on the cars as well: how many
// instances an instanced draw has and where they start in the frame's instance ring, and how many
// particle quads there are (the cars' smoke is emitted on the workers' steps), are kept out the same way.
std::string WithoutGeometryPlace(std::string line, bool instanced) {
    for (const char* key : {" off=", " base=", " i=", " v=", instanced ? " n=" : nullptr, instanced ? " inst=" : nullptr}) {
        if (!key) continue;
        const std::size_t at = line.find(key);
        if (at == std::string::npos) continue;
        const std::size_t from = at + std::strlen(key);
        std::size_t to = from;
        while (to < line.size() && std::isdigit(static_cast<unsigned char>(line[to]))) ++to;
        line.replace(from, to - from, "*");
    }
    return line;
}

std::vector<std::string> CollapseItemDraws(const std::vector<std::string>& lines) {
    const auto isItemLine = [](const std::string& line) {
        for (const char* start : {"VSSetConstantBuffers first=1 ", "VSSetConstantBuffers first=2 ", "PSSetConstantBuffers first=4 ",
                                  "IASetVertexBuffers ", "  strides/offsets ", "IASetIndexBuffer ", "DrawIndexedInstanced "})
            if (line.rfind(start, 0) == 0) return true;
        return false;
    };
    // A particle draw's followers (more quads of the same batch, with their uploads) drop out whole.
    const auto isParticleLine = [](const std::string& line) {
        for (const char* start : {"VSSetConstantBuffers first=1 ", "IASetVertexBuffers ", "  strides/offsets ", "Draw v=",
                                  "Map 'ConstantBuffer' ", "Unmap 'ConstantBuffer' "})
            if (line.rfind(start, 0) == 0) return true;
        return false;
    };
    std::vector<std::string> out;
    bool afterItemDraw = false, afterParticleDraw = false, inParticles = false, instanced = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("VSSetShader ", 0) == 0) {
            inParticles = line.rfind("VSSetShader 'particles_vx.hlsl'", 0) == 0;
            instanced = line.find("_instanced_") != std::string::npos;
        }
        if (afterItemDraw && isItemLine(line)) continue;
        if (afterParticleDraw && isParticleLine(line)) continue;
        afterItemDraw = afterParticleDraw = false;
        if (line.rfind("DrawIndexedInstanced ", 0) == 0) afterItemDraw = true;
        if (inParticles && line.rfind("Draw v=", 0) == 0) afterParticleDraw = true;
        const bool upload = line.rfind("Map 'ConstantBuffer' ", 0) == 0 && i + 1 < lines.size() &&
                            lines[i + 1].rfind("Unmap 'ConstantBuffer' ", 0) == 0;
        if (upload && out.size() >= 2 && out[out.size() - 2] == line && out.back() == lines[i + 1]) {
            ++i;
            continue;
        }
        const bool placed = line.rfind("IASetIndexBuffer ", 0) == 0 || line.rfind("DrawIndexedInstanced ", 0) == 0 ||
                            afterParticleDraw;
        // Which particle batch comes first, so its place in the frame's vertex ring, comes and goes too.
        if (inParticles && line.rfind("  strides/offsets ", 0) == 0) {
            out.push_back(line.substr(0, line.find('/') + 1) + "*");
            continue;
        }
        // The log numbers each image view by its first use, and whether a car's wheel material shares its
        // image with another or binds its own that frame depends on the loaders' order: the views are kept
        // unnumbered.
        static const std::regex view(R"(ShaderResourceView\[\d+\])");
        const std::string kept = placed ? WithoutGeometryPlace(line, instanced) : line;
        out.push_back(std::regex_replace(kept, view, "ShaderResourceView[*]"));
    }
    // The cars load on the loader's threads, so their materials' creation order, by which the G-buffer
    // pass sorts its items, differs between runs: the pass's commands up to the decals are kept as the
    // set of distinct commands it issued, not in their order.
    const auto opaques = std::find_if(out.begin(), out.end(), [](const std::string& line) {
        return line.rfind("VSSetShader 'default_gbuffer", 0) == 0;
    });
    const auto decals = std::find(opaques, out.end(), std::string("VSSetShader 'projected_decal_vx.hlsl'"));
    if (opaques != out.end() && decals != out.end()) {
        const std::set<std::string> distinct(opaques, decals);
        out.erase(opaques, decals);
        out.insert(std::find(out.begin(), out.end(), std::string("VSSetShader 'projected_decal_vx.hlsl'")), distinct.begin(),
                   distinct.end());
    }
    return out;
}

// The text compared with (or, with QV_UPDATE_GOLDEN, written to) the golden file; empty when equal.
std::string CompareWithGolden(const std::vector<std::string>& lines, const std::string& name) {
    std::ostringstream text;
    for (const std::string& line : lines) text << line << "\n";
    const std::string path = std::string(QV_GOLDEN_DIR) + "/" + name;
    if (std::getenv("QV_UPDATE_GOLDEN")) {
        std::ofstream(path) << text.str();
        return "";
    }
    std::ifstream in(path);
    std::stringstream golden;
    golden << in.rdbuf();
    if (golden.str() == text.str()) return "";
    return "the frame's command log differs from " + path + ":\n" + text.str();
}

// The entries of one list missing from the other, each marked "-" (gone) or "+" (new).
std::string Changes(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::string out;
    for (const std::string& line : before)
        if (std::find(after.begin(), after.end(), line) == after.end()) out += "- " + line + "\n";
    for (const std::string& line : after)
        if (std::find(before.begin(), before.end(), line) == before.end()) out += "+ " + line + "\n";
    return out;
}

// Counts the lines that start with the text.
std::size_t Count(const std::vector<std::string>& lines, const std::string& start) {
    std::size_t n = 0;
    for (const std::string& line : lines) n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

TEST(FrameGolden, TheFrontEndAndARaceFrameOfTheSampleLevelAreDrawnAsTheirGoldenLogsSay) {
    qv_test::TempFolder folder("qv_frame_golden");
    qv_test::CopySampleData(QV_SAMPLE_DATA_DIR, folder.Path());
    qv_test::ChildProcess([&] {
        QV_CHILD_CHECK(chdir(folder.Path().c_str()) == 0);
        qv_File_Init();
        qv_PathResolver_Clear();
        // The virtual clock: each pass of the main loop one fixed step later. A clock that moved on with
        // every read and sleep of any thread ran ahead of the frames as far as the machine's load let the
        // loaders' and workers' reads pile up, and the logged frames showed other moments (another car's
        // lights on or off, the HUD shown or not).
        qv_VirtualClock_Install(kFrameMs);
        {
            CRustpail application(nullptr, "-dumplogs LOGS -renderer record");
            application.StartupStepTable();
            qv_System_RecordFrame();
            const auto passUntil = [&](const auto& condition) {
                for (int pass = 0; pass < kMaxPasses; ++pass) {
                    if (condition()) return true;
                    // Each image then arrives at the same frame, and so does every frame that waits for it.
                    qv_app_test::WaitForImageLoader();
                    if (!application.NextMainLoopPass()) return condition();
                }
                return false;
            };

            // The front end: its menus' 2D lists over a frame without 3D views. The images its menus ask for
            // load on the loader's thread: the frame is logged at a fixed frame once they have loaded.
            QV_CHILD_CHECK(passUntil([] { return qv_System_GetFrameCount() >= kFrontEndFrame && !qv_AsyncImageLoader_IsBusy(); }))
                << "the menus' images never loaded";
            QV_CHILD_CHECK(qv_System_GetFrameCount() == kFrontEndFrame) << "the menus' images loaded late";
            const FrameLog front = LogNextFrame(passUntil, kWarmUpFrames);
            QV_CHILD_CHECK(front.liveAfter == front.liveBefore) << "a front-end frame left device objects:\n"
                                                                << Changes(front.liveBefore, front.liveAfter);
            const std::string frontDiff = CompareWithGolden(front.lines, "front_end_frame.txt");
            QV_CHILD_CHECK(frontDiff.empty()) << frontDiff;

            // The race on the sample level: the menus ask for it, the level loads, the loading screen lets it
            // start. Without the player's reflection cube map, whose face views would add a pass of their
            // own to every frame (race_image_test sees them drawn).
            application.GetGraphics()->SetCubeMapQuality(kQvQualityInvalid);
            GameSetup_SetLevel("sample");
            GameSetup_SetRace("race_lap");
            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "setup:end_setup()") == "");
            const auto race = [&] { return dynamic_cast<CGameRace*>(application.GetCurrentState()); };
            QV_CHILD_CHECK(passUntil([&] { return race() != nullptr; })) << "the front end was not left for the race";
            QV_CHILD_CHECK(passUntil([&] { return race()->GetRaceState() == RaceState_LoadingFinished; }))
                << "the race did not load: phase " << race()->GetRaceState();
            GameSetup_WriteBool(SettingKeys::loading_screen_ready(), true);
            QV_CHILD_CHECK(passUntil([&] { return race()->GetRaceState() == RaceState_InProgress; }))
                << "the race did not start: phase " << race()->GetRaceState();
            const std::uint32_t started = qv_System_GetFrameCount();
            // The cars' wheel images load on the loader's thread as the front end's do: the frame is logged
            // once they have, or a draw may bind an image one run and not the next.
            QV_CHILD_CHECK(passUntil([] { return !qv_AsyncImageLoader_IsBusy(); })) << "the race's images never loaded";
            // The level's virtual texture streams the pages its first frames ask for, loaded on the content
            // system's threads: the frame is logged once the streamer has settled (for more frames than its
            // feedback trails by), or a frame may upload pages one run and not the next.
            int settled = 0;
            QV_CHILD_CHECK(passUntil([&] {
                QV::CVtManager* streamer = qv_Vt_GetManager();
                settled = streamer && !streamer->IsSettled() ? 0 : settled + 1;
                return settled > 2 * QV::VtFeedbackSource::kSlots;
            })) << "the level's virtual texture never settled";
            // The streamer settles a frame sooner or later as the content threads keep up: the frame is
            // logged at a fixed frame of the race, well after it has settled, so that every run logs the same
            // moment of the race.
            const std::uint32_t settledAt = qv_System_GetFrameCount() - started;
            QV_CHILD_CHECK(settledAt <= kRaceFrame) << "the level's virtual texture settled late, at frame " << settledAt
                                                    << " of the race";
            QV_CHILD_CHECK(passUntil([&] { return qv_System_GetFrameCount() - started >= kRaceFrame; }));

            const FrameLog racing = LogNextFrame(passUntil, kWarmUpFrames);
            // The race frame is the views' passes: the G-buffer cleared, bound and drawn, the lighting, the HDR
            // target copied to the back buffer, then the 2D lists.
            QV_CHILD_CHECK(Count(racing.lines, "PSSetShader 'deferred_global_lights_fx.hlsl'") == 1) << "one lighting pass";
            QV_CHILD_CHECK(Count(racing.lines, "ClearDepthStencilView") >= 1) << "the view's depth was cleared";
            // The level's boxes have no material of their own: the default material draws them into the
            // G-buffer, one indexed draw each (those in view).
            QV_CHILD_CHECK(Count(racing.lines, "VSSetShader 'default_gbuffer_vx.hlsl'") >= 1) << "the default material's pass";
            QV_CHILD_CHECK(Count(racing.lines, "DrawIndexedInstanced") >= 1) << "the level's boxes are drawn";
            // The player's car casts its shadow on the ground: a box of the decal pass over the G-buffer.
            QV_CHILD_CHECK(Count(racing.lines, "VSSetShader 'projected_decal_vx.hlsl'") >= 1) << "the cars' shadows are drawn";
            QV_CHILD_CHECK(racing.liveAfter == racing.liveBefore) << "a race frame left device objects:\n"
                                                                  << Changes(racing.liveBefore, racing.liveAfter);
            const std::string raceDiff = CompareWithGolden(CollapseItemDraws(racing.lines), "race_frame.txt");
            QV_CHILD_CHECK(raceDiff.empty()) << raceDiff;

            QV_CHILD_CHECK(core_test::MenusRun(*application.GetGameUI(), "Application:Quit()") == "");
            passUntil([] { return false; });
            qv_System_ClearRecording();
        }
    }, 300).Finish();
}

}  // namespace qv_frame_golden_test
