/*
 * Keeps a fixed table of open SDL controllers, one per XInput user index, and carries data both
 * ways between them. Arrival and removal calls fill and empty the slots and tell the XInput layer;
 * the update call, made regularly, pushes stick and button state in and pulls motor speeds out.
 * Each slot remembers what was last passed on, so unchanged values cost no further calls.
 */
#include "platform/sdl/qvSDL_Pads.h"

#include "platform/sdl/qvSDL_Library.h"

#include <cstdio>
#include <cstring>

namespace {

struct ButtonBit {
    SDL_GameControllerButton sdl;
    std::uint16_t xinput;
};

// Serves both directions of the button path: Update walks it to gather SDL's buttons into bits,
// and qvSDL_PadState walks it to turn those bits into XInput's. A button without a row here is
// never seen by the game.
constexpr ButtonBit kButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, QVXI_GAMEPAD_A},
    {SDL_CONTROLLER_BUTTON_B, QVXI_GAMEPAD_B},
    {SDL_CONTROLLER_BUTTON_X, QVXI_GAMEPAD_X},
    {SDL_CONTROLLER_BUTTON_Y, QVXI_GAMEPAD_Y},
    {SDL_CONTROLLER_BUTTON_BACK, QVXI_GAMEPAD_BACK},
    {SDL_CONTROLLER_BUTTON_START, QVXI_GAMEPAD_START},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, QVXI_GAMEPAD_LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, QVXI_GAMEPAD_RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, QVXI_GAMEPAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, QVXI_GAMEPAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, QVXI_GAMEPAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, QVXI_GAMEPAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, QVXI_GAMEPAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, QVXI_GAMEPAD_DPAD_RIGHT},
};

// Motors are refreshed this often while they run, since SDL's rumble lasts a given time.
constexpr Uint32 kRumbleMs = 1000;
// Half of the rumble's length, so a running motor gets a new order well before the old one ends.
// If updates stop, the motor falls silent by itself within a second.
constexpr Uint32 kRumbleRefreshMs = 500;

// A null controller marks the slot as free; the other fields mean something only while it is set.
struct Slot {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID instance = -1;
    qvXInputGamepad last{};
    qvXInputVibration motors{};
    Uint32 rumbled_at = 0;
};

Slot g_slots[QVXI_USER_MAX_COUNT];

// Downward-positive to upward-positive; -32768 has no mirror and becomes the top.
std::int16_t Flip(std::int16_t value) { return value == INT16_MIN ? std::int16_t(32767) : std::int16_t(-value); }

// Scales 0..32767 to 0..255 with rounding to nearest: 32767 gives 255, 16384 gives 128, 65 gives 1
// and 64 still gives 0. Negative values count as released.
std::uint8_t TriggerByte(std::int16_t value) {
    if (value <= 0) return 0;
    return static_cast<std::uint8_t>((static_cast<std::int32_t>(value) * 255 + 16383) / 32767);
}

// The format must take an integer and then a string, since both are always passed. A long device
// name is cut to fit the line buffer.
void Say(qvSDLPadLog log, const char* format, int slot, const char* name) {
    if (!log) return;
    char line[256];
    std::snprintf(line, sizeof line, format, slot, name ? name : "");
    log(line);
}

}  // namespace

qvXInputGamepad qvSDL_PadState(const qvSDLPadReading& reading) {
    qvXInputGamepad pad{};
    for (const ButtonBit& bit : kButtons) {
        if (reading.buttons & (1u << bit.sdl)) pad.buttons |= bit.xinput;
    }
    pad.leftTrigger = TriggerByte(reading.leftTrigger);
    pad.rightTrigger = TriggerByte(reading.rightTrigger);
    pad.thumbLX = reading.leftX;
    pad.thumbLY = Flip(reading.leftY);
    pad.thumbRX = reading.rightX;
    pad.thumbRY = Flip(reading.rightY);
    return pad;
}

int qvSDL_Pads_Added(int device_index, qvSDLPadLog log) {
    if (!qvSDL().SDL_IsGameController(device_index)) return -1;
    // A device index can shift as pads come and go, while the instance id stays with the device as
    // long as it is connected, so the id is what the slot keeps for the later removal.
    const SDL_JoystickID instance = qvSDL().SDL_JoystickGetDeviceInstanceID(device_index);
    for (const Slot& slot : g_slots) {
        if (slot.controller && slot.instance == instance) return -1;  // already ours
    }
    for (int user = 0; user < QVXI_USER_MAX_COUNT; ++user) {
        Slot& slot = g_slots[user];
        if (slot.controller) continue;
        // A failed open leaves the pointer null, so the slot stays free for the next pad.
        slot.controller = qvSDL().SDL_GameControllerOpen(device_index);
        if (!slot.controller) {
            Say(log, "desktop: game pad %d could not be opened: %s", user, qvSDL().SDL_GetError());
            return -1;
        }
        slot.instance = instance;
        // A zeroed state means the first update passes the pad on only if something is pressed or
        // off centre.
        slot.last = {};
        slot.motors = {};
        slot.rumbled_at = 0;
        qvXI_Connect(user, true);
        Say(log, "desktop: game pad %d connected: %s", user, qvSDL().SDL_GameControllerName(slot.controller));
        return user;
    }
    // The count of slots travels in the slot argument here. The pad was never opened, so its name
    // has to come from the device index.
    Say(log, "desktop: game pad ignored, all %d pad slots are taken: %s", QVXI_USER_MAX_COUNT,
        qvSDL().SDL_GameControllerNameForIndex(device_index));
    return -1;
}

int qvSDL_Pads_Removed(std::int32_t instance_id, qvSDLPadLog log) {
    for (int user = 0; user < QVXI_USER_MAX_COUNT; ++user) {
        Slot& slot = g_slots[user];
        if (!slot.controller || slot.instance != instance_id) continue;
        Say(log, "desktop: game pad %d disconnected%s", user, "");
        qvSDL().SDL_GameControllerClose(slot.controller);
        // Cleared only after the close, which still needs the pointer. Other slots keep their user
        // numbers, so the remaining players do not change places.
        slot = Slot{};
        qvXI_Connect(user, false);
        return user;
    }
    // Reached for a pad that never got a slot, such as a fifth one.
    return -1;
}

void qvSDL_Pads_Update() {
    const Uint32 now = qvSDL().SDL_GetTicks();
    for (int user = 0; user < QVXI_USER_MAX_COUNT; ++user) {
        Slot& slot = g_slots[user];
        if (!slot.controller) continue;
        SDL_GameController* c = slot.controller;
        qvSDLPadReading reading{};
        reading.leftX = qvSDL().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        reading.leftY = qvSDL().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
        reading.rightX = qvSDL().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        reading.rightY = qvSDL().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY);
        reading.leftTrigger = qvSDL().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        reading.rightTrigger = qvSDL().SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        for (const ButtonBit& bit : kButtons) {
            if (qvSDL().SDL_GameControllerGetButton(c, bit.sdl)) reading.buttons |= 1u << bit.sdl;
        }
        const qvXInputGamepad pad = qvSDL_PadState(reading);
        if (std::memcmp(&pad, &slot.last, sizeof pad) != 0) {
            qvXI_SetGamepad(user, pad);
            slot.last = pad;
        }
        // Read on every update, outside the test above, so motors respond even while the pad lies
        // still.
        const qvXInputVibration motors = qvXI_GetVibration(user);
        const bool changed = motors.leftMotorSpeed != slot.motors.leftMotorSpeed ||
                             motors.rightMotorSpeed != slot.motors.rightMotorSpeed;
        const bool running = motors.leftMotorSpeed || motors.rightMotorSpeed;
        // The unsigned difference stays right when the tick counter wraps: 100 minus 0xFFFFFF00 is
        // 356. A change to zero speed is sent once, with length 0, and then neither condition
        // holds until the motors run again.
        if (changed || (running && now - slot.rumbled_at >= kRumbleRefreshMs)) {
            // A pad without motors answers -1; that is no fault.
            qvSDL().SDL_GameControllerRumble(c, motors.leftMotorSpeed, motors.rightMotorSpeed, running ? kRumbleMs : 0);
            slot.motors = motors;
            slot.rumbled_at = now;
        }
    }
}

// Has to run while SDL is still up, since the controllers are closed through it. Unlike a removal,
// it logs nothing.
void qvSDL_Pads_CloseAll() {
    for (int user = 0; user < QVXI_USER_MAX_COUNT; ++user) {
        Slot& slot = g_slots[user];
        if (!slot.controller) continue;
        qvSDL().SDL_GameControllerClose(slot.controller);
        slot = Slot{};
        qvXI_Connect(user, false);
    }
}
