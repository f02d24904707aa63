// The input layer's per-frame work against SDL2's joystick and game-controller layer (virtual devices, the
// dummy video driver), on the same physical inputs:
//   update: one device-table update with all 16 records active (the keyboard pad with a key held, the mouse,
//           and 14 pad records) against SDL_JoystickUpdate plus reading every axis and button of 4 virtual
//           joysticks;
//   four-pad update: the update of the table as a machine with four XInput pads has it (keyboard, mouse and the
//           four pads read through the pad interface, A held and the right trigger half down on each), against
//           the same SDL update of 4 virtual joysticks;
//   queries: 152 actions of a loaded mapping, each asked IsActionPressed and GetActionValue on any slot, with
//           4 pads, against SDL_GameControllerGetButton and GetAxis for the same buttons and axes of 4
//           virtual controllers. The engine side must not allocate: the engine heap's allocation count is
//           checked over the whole timed loop.
// Both should stay far below 10 microseconds a frame; the point is to catch an accidental quadratic pass or
// an allocation per frame. Each side checks what it read.
#include "qv_BenchCheck.h"

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_KeyNames.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "platform/xinput/qvXI_Input.h"

#include <benchmark/benchmark.h>

#if defined(QV_HAVE_SDL2)
#include <SDL.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kPads = 4;
constexpr int kActions = 152;
constexpr int kKeyA = 30;
constexpr int kPadButtonA = 24;
constexpr int kPadR2 = 23;

// The device table of the benchmarks: keyboard (0) with A held, mouse (1), then the given number of pad
// records (the first four are the pads the mapping is read on).
void BuildTable(int pads) {
    qv_Control_ResetState();
    qv_Input_ResetState();
    qv_Time_SetClocksRunning(true);
    qv_Timer_Init();
    qv_Input_SetProcessWhileInactive(true);
    qv_Input_SetDefaultCharTables();
    qvXI_Reset();
    qv_Input_Init();
    // Every pad record reads one of the four pads plugged into the pad interface, so that each stays active.
    for (int user = 0; user < kPads; ++user) qvXI_Connect(user, true);
    for (int i = 0; i < pads; ++i) {
        QV::InputDeviceRecord* pad = qv_InputPC_TakeRecord();
        pad->kind = IDT_XINPUT;
        pad->xinputUser = static_cast<std::uint16_t>(i % kPads);
        pad->flags = kQvInputFlagActive | kQvInputFlagCreated;
    }
    qv_Input_GetKeyboardRecord()->keyRecords[kKeyA].keyFlags |= kQvKeyDown;
}

// Button A pressed and R2 half down on every pad.
void PressPads() {
    for (int device = 2; device < 2 + kPads; ++device) {
        QV::InputDeviceRecord& pad = *qv_Input_GetRecord(device);
        qv_Input_SetBit(pad.downBits, kPadButtonA);
        qv_Input_SetBit(pad.pressedBits, kPadButtonA);
        qv_Input_SetBit(pad.analogBits, kPadR2);
        pad.values[kPadR2] = 0.5f;
    }
}

// ---- The frame update ---------------------------------------------------------------------------------

void BM_InputUpdate_Engine(benchmark::State& state) {
    BuildTable(kQvInputRecords - 2);
    for (auto _ : state) {
        qv_Input_Update();
        benchmark::ClobberMemory();
    }
    // The held A drives the keyboard pad's left stick, and every record was visited.
    QV_BENCH_CHECK_EQ(qv_Input_TestBit(qv_Input_GetKeyboardRecord()->downBits, 1), true, "A held");
    QV_BENCH_CHECK_EQ(qv_Input_IsKeyDown(kKeyA), true, "key A");
    QV_BENCH_CHECK_EQ(qv_Control_CountConnectedDevices(), kQvInputRecords, "active records");
    qv_Input_ResetState();
}
BENCHMARK(BM_InputUpdate_Engine);

void BM_FourPadUpdate_Engine(benchmark::State& state) {
    qv_Control_ResetState();
    qv_Input_ResetState();
    qvXI_Reset();
    qv_Time_SetClocksRunning(true);
    qv_Timer_Init();
    qv_Input_SetProcessWhileInactive(true);
    qv_Input_SetDefaultCharTables();
    qvXInputGamepad pad{};
    pad.buttons = QVXI_GAMEPAD_A;
    pad.rightTrigger = 128;
    pad.thumbLX = 16384;
    for (int user = 0; user < kPads; ++user) {
        qvXI_Connect(user, true);
        qvXI_SetGamepad(user, pad);
    }
    qv_Input_Init();
    QV_BENCH_CHECK_EQ(qv_Control_CountConnectedXInputPads(), kPads, "pads found");
    for (auto _ : state) {
        qv_Input_Update();
        benchmark::ClobberMemory();
    }
    int pressed = 0;
    for (int device = 2; device < 2 + kPads; ++device) {
        const QV::InputDeviceRecord& record = *qv_Input_GetRecord(device);
        pressed += qv_Input_TestBit(record.downBits, kPadButtonA) ? 1 : 0;
        QV_BENCH_CHECK_EQ(record.values8[kPadR2], 64, "right trigger read");
    }
    QV_BENCH_CHECK_EQ(pressed, kPads, "buttons down");
    qv_Input_ResetState();
    qvXI_Reset();
}
BENCHMARK(BM_FourPadUpdate_Engine);

#if defined(QV_HAVE_SDL2)

// Four virtual controllers, opened as joysticks and as game controllers.
struct SdlPads {
    SDL_Joystick* joysticks[kPads] = {};
    SDL_GameController* controllers[kPads] = {};
    int indices[kPads] = {};

    bool Open() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return false;
        for (int i = 0; i < kPads; ++i) {
            indices[i] = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                   SDL_CONTROLLER_BUTTON_MAX, 0);
            if (indices[i] < 0) return false;
            controllers[i] = SDL_GameControllerOpen(indices[i]);
            joysticks[i] = controllers[i] ? SDL_GameControllerGetJoystick(controllers[i]) : nullptr;
            if (!joysticks[i]) return false;
            // The same inputs as the engine's pads: button A down, the right trigger half way.
            SDL_JoystickSetVirtualButton(joysticks[i], SDL_CONTROLLER_BUTTON_A, 1);
            SDL_JoystickSetVirtualAxis(joysticks[i], SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16383);
        }
        SDL_JoystickUpdate();
        return true;
    }
    void Close() {
        for (int i = 0; i < kPads; ++i) {
            if (controllers[i]) SDL_GameControllerClose(controllers[i]);
        }
        for (int i = kPads - 1; i >= 0; --i) SDL_JoystickDetachVirtual(indices[i]);
        SDL_Quit();
    }
};

void BM_InputUpdate_SDL(benchmark::State& state) {
    SdlPads pads;
    if (!pads.Open()) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    long pressed = 0;
    for (auto _ : state) {
        SDL_JoystickUpdate();
        pressed = 0;
        for (SDL_Joystick* joystick : pads.joysticks) {
            for (int axis = 0; axis < SDL_JoystickNumAxes(joystick); ++axis) {
                benchmark::DoNotOptimize(SDL_JoystickGetAxis(joystick, axis));
            }
            for (int button = 0; button < SDL_JoystickNumButtons(joystick); ++button) {
                pressed += SDL_JoystickGetButton(joystick, button);
            }
        }
        benchmark::DoNotOptimize(pressed);
    }
    QV_BENCH_CHECK_EQ(pressed, static_cast<long>(kPads), "buttons down");
    pads.Close();
}
BENCHMARK(BM_InputUpdate_SDL);

// The same SDL work, as the peer of the four-pad update.
void BM_FourPadUpdate_SDL(benchmark::State& state) { BM_InputUpdate_SDL(state); }
BENCHMARK(BM_FourPadUpdate_SDL);

#endif

// ---- Action queries -------------------------------------------------------------------------------------

// 152 actions: each bound to one keyboard key and, every other one, to a pad button or axis.
std::vector<std::string> g_action_names;
std::vector<const char*> g_action_pointers;

void LoadMapping() {
    g_action_names.clear();
    g_action_pointers.clear();
    std::string mapping;
    const char* pad_inputs[] = {"BUT_A", "BUT_B", "R2", "L2", "LSTICK_X", "RSTICK_Y", "DPAD_UP", "START"};
    int keyboard_row = 0;
    for (int action = 0; action < kActions; ++action) {
        g_action_names.push_back("ACTION_" + std::to_string(action));
        mapping += "[" + g_action_names.back() + "]\n";
        // The next keyboard key of the name table.
        const qvKeyNameRow* row = nullptr;
        while (!row || row->kind != kQvControlKeyboard || row->code <= 0) {
            row = qv_Control_GetKeyRow(keyboard_row++ % kQvKeyNameRows);
        }
        mapping += std::string(row->name) + "\n";
        if (action % 2 == 0) mapping += std::string(pad_inputs[(action / 2) % 8]) + "\n";
    }
    for (const std::string& name : g_action_names) g_action_pointers.push_back(name.c_str());
    const int loaded = qv_Control_LoadDefinitionsFromScript(qv_Scripting_FromString(mapping), g_action_pointers.data(),
                                                            kActions);
    QV_BENCH_CHECK_EQ(loaded, 16, "mapping loaded");
}

void BM_ActionQueries_Engine(benchmark::State& state) {
    BuildTable(kPads);
    LoadMapping();
    PressPads();
    int answered = 0;
    float value_sum = 0.0f;
    qvMemStats before = {};
    qv_Mem_GetStats(&before);
    for (auto _ : state) {
        answered = 0;
        value_sum = 0.0f;
        for (int action = 0; action < kActions; ++action) {
            answered += qv_Control_IsActionPressed(action, kQvSlotAny) != 0;
            value_sum += qv_Control_GetActionValue(action, kQvSlotAny);
        }
        benchmark::DoNotOptimize(answered);
        benchmark::DoNotOptimize(value_sum);
    }
    qvMemStats after = {};
    qv_Mem_GetStats(&after);
    QV_BENCH_CHECK_EQ(after.allocations - before.allocations, std::uint64_t{0}, "allocations while querying");
    // Button A is the pad binding of actions 0, 16, 32, ...: 10 of them answer pressed, on slot 0.
    QV_BENCH_CHECK_EQ(answered, 10, "actions pressed");
    qv_Control_ResetState();
    qv_Input_ResetState();
}
BENCHMARK(BM_ActionQueries_Engine);

#if defined(QV_HAVE_SDL2)

void BM_ActionQueries_SDL(benchmark::State& state) {
    SdlPads pads;
    if (!pads.Open()) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    // The same questions of the same inputs: per action, its button on any pad and its axis on any pad.
    const SDL_GameControllerButton buttons[] = {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B,
                                                SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
                                                SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START,
                                                SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_LEFTSHOULDER};
    int answered = 0;
    long value_sum = 0;
    for (auto _ : state) {
        answered = 0;
        value_sum = 0;
        for (int action = 0; action < kActions; ++action) {
            const SDL_GameControllerButton button = buttons[(action / 2) % 8];
            bool any = false;
            for (SDL_GameController* controller : pads.controllers) {
                any = any || (action % 2 == 0 && SDL_GameControllerGetButton(controller, button) != 0);
                value_sum += SDL_GameControllerGetAxis(
                    controller, static_cast<SDL_GameControllerAxis>(action % SDL_CONTROLLER_AXIS_MAX));
            }
            answered += any;
        }
        benchmark::DoNotOptimize(answered);
        benchmark::DoNotOptimize(value_sum);
    }
    QV_BENCH_CHECK_EQ(answered, 10, "actions pressed");
    pads.Close();
}
BENCHMARK(BM_ActionQueries_SDL);

#endif

}  // namespace
BENCHMARK_MAIN();
