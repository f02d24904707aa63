/*
 * Keeps the simulated pads in one process-wide table that serves both the game's calls and the
 * calls that drive the hardware. A driven gamepad state is stored in its slot and copied out by
 * qvXInputGetState; motor speeds go the other way, stored by qvXInputSetState and read back by
 * qvXI_GetVibration. Entry points that take a slot check it before locking, then hold the table's
 * lock until they return.
 */
#include "platform/xinput/qvXI_Input.h"

#include <mutex>

namespace {

struct Pad {
    bool connected = false;
    qvXInputState state{};
    qvXInputVibration vibration{};
    int busyCalls = 0;
    int setStateCalls = 0;
};

struct Hardware {
    std::mutex lock;
    Pad pads[QVXI_USER_MAX_COUNT];
};

Hardware& TheHardware() {
    static Hardware hardware;
    return hardware;
}

bool IsUser(int user) { return user >= 0 && user < QVXI_USER_MAX_COUNT; }

}  // namespace

std::uint32_t qvXInputGetState(std::uint32_t user, qvXInputState* state) {
    // The arguments are judged before the connection, so a null pointer for an empty slot answers
    // 160, not 1167.
    if (!state || user >= static_cast<std::uint32_t>(QVXI_USER_MAX_COUNT)) return QVXI_ERROR_BAD_ARGUMENTS;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> guard(hardware.lock);
    const Pad& pad = hardware.pads[user];
    if (!pad.connected) return QVXI_ERROR_DEVICE_NOT_CONNECTED;
    *state = pad.state;
    return QVXI_ERROR_SUCCESS;
}

std::uint32_t qvXInputSetState(std::uint32_t user, const qvXInputVibration* vibration) {
    if (!vibration || user >= static_cast<std::uint32_t>(QVXI_USER_MAX_COUNT)) return QVXI_ERROR_BAD_ARGUMENTS;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> guard(hardware.lock);
    Pad& pad = hardware.pads[user];
    if (!pad.connected) return QVXI_ERROR_DEVICE_NOT_CONNECTED;
    // Counted ahead of the busy test but after the connection test: with busyCalls at 2, three
    // calls answer 170, 170, 0 and count 3, while calls to an empty slot count nothing.
    ++pad.setStateCalls;
    if (pad.busyCalls > 0) {
        --pad.busyCalls;
        return QVXI_ERROR_BUSY;
    }
    pad.vibration = *vibration;
    return QVXI_ERROR_SUCCESS;
}

void qvXI_Connect(int user, bool connected) {
    if (!IsUser(user)) return;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> guard(hardware.lock);
    Pad& pad = hardware.pads[user];
    // Carried over the wipe below so that plugging in or out reads as a change (7 becomes 8); the
    // busy and call counters start again from 0.
    const std::uint32_t packet = pad.state.packetNumber;
    pad = Pad{};
    pad.connected = connected;
    pad.state.packetNumber = packet + 1;
}

bool qvXI_IsConnected(int user) {
    if (!IsUser(user)) return false;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> guard(hardware.lock);
    return hardware.pads[user].connected;
}

void qvXI_SetGamepad(int user, const qvXInputGamepad& gamepad) {
    if (!IsUser(user)) return;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> guard(hardware.lock);
    Pad& pad = hardware.pads[user];
    // An empty slot accepts this too, but the next qvXI_Connect wipes it, so plug the pad in
    // first.
    pad.state.gamepad = gamepad;
    ++pad.state.packetNumber;
}

void qvXI_SetBusyCalls(int user, int count) {
    if (!IsUser(user)) return;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> guard(hardware.lock);
    // Replaces what is left of an earlier count instead of adding to it.
    hardware.pads[user].busyCalls = count < 0 ? 0 : count;
}

qvXInputVibration qvXI_GetVibration(int user) {
    if (!IsUser(user)) return {};
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> guard(hardware.lock);
    return hardware.pads[user].vibration;
}

int qvXI_GetSetStateCalls(int user) {
    if (!IsUser(user)) return 0;
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> guard(hardware.lock);
    return hardware.pads[user].setStateCalls;
}

void qvXI_Reset() {
    Hardware& hardware = TheHardware();
    std::lock_guard<std::mutex> guard(hardware.lock);
    for (Pad& pad : hardware.pads) pad = Pad{};
}
