// Input latency on the desktop: from a key event of the window system to the control wrapper's answer.
//
//   KeyToAction: one press and one release of the Up key, each pushed as an SDL key event of a real SDL
//           window (SDL's off-screen video driver), taken through the whole path a player's key takes:
//           the window layer's pump turns the event into a posted key message (the key state and the
//           DirectInput keyboard hear it), the game window's procedure hands it to the input layer, the
//           input update reads the keyboard, and the action bound to Up is asked whether it is pressed.
//           Against SDL alone: the same two events pushed, polled back and kept as the key's state.
// The engine's side is the latency a player adds to SDL's own event delivery; both should stay in
// microseconds. Each side checks the key read pressed after the press and released after the release.
#include "qv_BenchCheck.h"

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/hooks/qv_InputHooks.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "platform/sdl/qvSDL_Desktop.h"
#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_WindowSystem.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const char* kActions[] = {"ACCELERATE"};

void PushKey(Uint32 window, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = window;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = SDL_SCANCODE_UP;
    SDL_PushEvent(&event);
}

// Every waiting message to its window, as the game's pump does.
void Pump() {
    qvWinMSG msg{};
    while (qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE)) qvWin_DispatchMessage(&msg);
}

void BM_KeyToAction_Engine(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("DISPLAY", ":bench", 1);
    unsetenv("QV_HEADLESS");
    qvDesktop_Start(qvDesktopOptions{}, [](const char*) {});
    if (!qvDesktop_IsDesktop()) {
        state.SkipWithError("SDL's off-screen video driver did not start");
        return;
    }
    qv_Time_SetClocksRunning(true);
    qv_Timer_Init();
    qv_Control_ResetState();
    qv_Input_ResetState();
    qv_Input_SetProcessWhileInactive(true);
    qv_Input_SetDefaultCharTables();
    qv_Input_InstallEngineHooks();
    qv_Input_Init();
    const int loaded = qv_Control_LoadDefinitionsFromScript(qv_Scripting_FromString("[ACCELERATE]\nPC_UP\n"), kActions, 1);
    QV_BENCH_CHECK_EQ(loaded, 16, "mapping loaded");
    const qvWinWndClass wc = {"QvBenchDesktop", qv_Window_Proc, nullptr, QVWIN_BLACK_BRUSH, nullptr, nullptr};
    qvWin_RegisterClass(&wc);
    qvWinHWND window = qvWin_CreateWindow(0, "QvBenchDesktop", "bench", 0, 0, 0, 320, 200, nullptr);
    QV_BENCH_CHECK_EQ(qvWin_IsRealWindow(window), true, "real window");
    Uint32 id = 0;
    for (Uint32 i = 1; i < 64 && !id; ++i)
        if (SDL_GetWindowFromID(i)) id = i;
    Pump();
    bool pressed = false;
    bool released = false;
    for (auto _ : state) {
        PushKey(id, true);
        Pump();
        qv_Input_Update();
        pressed = qv_Control_IsActionPressed(0, kQvSlotAny) != 0;
        PushKey(id, false);
        Pump();
        qv_Input_Update();
        released = qv_Control_IsActionPressed(0, kQvSlotAny) == 0;
        benchmark::DoNotOptimize(pressed);
    }
    QV_BENCH_CHECK_EQ(pressed, true, "pressed after the press");
    QV_BENCH_CHECK_EQ(released, true, "released after the release");
    qvWin_DestroyWindow(window);
    qv_Input_RemoveEngineHooks();
    qv_Control_ResetState();
    qv_Input_ResetState();
    qvDesktop_Stop();
}
BENCHMARK(BM_KeyToAction_Engine);

void BM_KeyToAction_SDL(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 320, 200, SDL_WINDOW_HIDDEN);
    const Uint32 id = SDL_GetWindowID(window);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    bool down = false;
    bool pressed = false;
    bool released = false;
    auto poll = [&down] {
        SDL_Event event{};
        while (SDL_PollEvent(&event)) {
            if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && event.key.keysym.scancode == SDL_SCANCODE_UP)
                down = event.type == SDL_KEYDOWN;
        }
    };
    for (auto _ : state) {
        PushKey(id, true);
        poll();
        pressed = down;
        PushKey(id, false);
        poll();
        released = !down;
        benchmark::DoNotOptimize(pressed);
    }
    QV_BENCH_CHECK_EQ(pressed, true, "pressed after the press");
    QV_BENCH_CHECK_EQ(released, true, "released after the release");
    SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_KeyToAction_SDL);

}  // namespace

BENCHMARK_MAIN();
