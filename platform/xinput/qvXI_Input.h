// A headless stand-in for XInput: four user slots, each of which may hold a connected pad.
//
// A pad is simulated hardware: tests (and tools) plug it in and out and set its buttons, triggers and thumb
// sticks; the game reads it back through qvXInputGetState and drives its two motors through
// qvXInputSetState. An empty slot answers QVXI_ERROR_DEVICE_NOT_CONNECTED (1167), as the real interface
// does. A pad can be made busy for a number of motor calls, each answering QVXI_ERROR_BUSY (170), so the
// callers' retry rules can be tested. Every packet number changes when the state changes.
//
// Threads: every call takes the layer's one lock, so the hardware may be driven from any thread.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t QVXI_ERROR_SUCCESS = 0;
inline constexpr std::uint32_t QVXI_ERROR_BUSY = 170;
inline constexpr std::uint32_t QVXI_ERROR_BAD_ARGUMENTS = 160;
inline constexpr std::uint32_t QVXI_ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr int QVXI_USER_MAX_COUNT = 4;

// Buttons.
inline constexpr std::uint16_t QVXI_GAMEPAD_DPAD_UP = 0x0001;
inline constexpr std::uint16_t QVXI_GAMEPAD_DPAD_DOWN = 0x0002;
inline constexpr std::uint16_t QVXI_GAMEPAD_DPAD_LEFT = 0x0004;
inline constexpr std::uint16_t QVXI_GAMEPAD_DPAD_RIGHT = 0x0008;
inline constexpr std::uint16_t QVXI_GAMEPAD_START = 0x0010;
inline constexpr std::uint16_t QVXI_GAMEPAD_BACK = 0x0020;
inline constexpr std::uint16_t QVXI_GAMEPAD_LEFT_THUMB = 0x0040;
inline constexpr std::uint16_t QVXI_GAMEPAD_RIGHT_THUMB = 0x0080;
inline constexpr std::uint16_t QVXI_GAMEPAD_LEFT_SHOULDER = 0x0100;
inline constexpr std::uint16_t QVXI_GAMEPAD_RIGHT_SHOULDER = 0x0200;
inline constexpr std::uint16_t QVXI_GAMEPAD_A = 0x1000;
inline constexpr std::uint16_t QVXI_GAMEPAD_B = 0x2000;
inline constexpr std::uint16_t QVXI_GAMEPAD_X = 0x4000;
inline constexpr std::uint16_t QVXI_GAMEPAD_Y = 0x8000;
// A trigger reads as pressed above this.
inline constexpr std::uint8_t QVXI_GAMEPAD_TRIGGER_THRESHOLD = 30;

struct qvXInputGamepad {
    std::uint16_t buttons;
    std::uint8_t leftTrigger;
    std::uint8_t rightTrigger;
    std::int16_t thumbLX;
    std::int16_t thumbLY;
    std::int16_t thumbRX;
    std::int16_t thumbRY;
};

struct qvXInputState {
    std::uint32_t packetNumber;
    qvXInputGamepad gamepad;
};

// Motor speeds: left the low-frequency motor, right the high-frequency one.
struct qvXInputVibration {
    std::uint16_t leftMotorSpeed;
    std::uint16_t rightMotorSpeed;
};

// The interface the game calls.
std::uint32_t qvXInputGetState(std::uint32_t user, qvXInputState* state);
std::uint32_t qvXInputSetState(std::uint32_t user, const qvXInputVibration* vibration);

// ---- The simulated hardware -----------------------------------------------------------------------------
// Plugs a pad (idle, motors off) into a slot, or pulls it out.
void qvXI_Connect(int user, bool connected);
bool qvXI_IsConnected(int user);
// Sets the pad's whole state (the packet number moves on).
void qvXI_SetGamepad(int user, const qvXInputGamepad& gamepad);
// The next count motor calls to the pad answer busy and change nothing.
void qvXI_SetBusyCalls(int user, int count);
// The motors as the last accepted call left them, and the number of motor calls made (busy ones too).
qvXInputVibration qvXI_GetVibration(int user);
int qvXI_GetSetStateCalls(int user);
// Every slot empty, every counter 0.
void qvXI_Reset();
