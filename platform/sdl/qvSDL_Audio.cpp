#include "platform/sdl/qvSDL_Audio.h"

#include "platform/fmod/qvFmod.h"

#include "platform/sdl/qvSDL_Library.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

constexpr int kDefaultRate = 48000;
constexpr int kChannels = 2;
constexpr int kLeadMs = 40;      // silence ahead of the first block
constexpr int kMostQueuedMs = 250;

struct Device {
    std::mutex mutex;  // guards the fields below against the mixer thread's sink
    SDL_AudioDeviceID id = 0;
    int rate = 0;
    bool primed = false;
    bool lost = false;
};

Device& TheDevice() {
    static Device* device = new Device();  // lives to process exit: the mixer may still feed it
    return *device;
}

// Caller holds the lock.
bool OpenAtLocked(Device& device, int rate, std::string* why) {
    if (device.id) qvSDL().SDL_CloseAudioDevice(device.id);
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = kChannels;
    wanted.samples = 1024;
    // No changes allowed: SDL converts to what the hardware takes.
    device.id = qvSDL().SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (!device.id) {
        if (why) *why = qvSDL().SDL_GetError();
        return false;
    }
    device.rate = rate;
    device.primed = false;
    qvSDL().SDL_PauseAudioDevice(device.id, 0);
    return true;
}

void Sink(const float* samples, int frames, int channels, int rate, void*) {
    Device& device = TheDevice();
    std::lock_guard<std::mutex> lock(device.mutex);
    if (!device.id || device.lost || channels != kChannels || frames <= 0) return;
    if (rate != device.rate && !OpenAtLocked(device, rate, nullptr)) return;
    const Uint32 bytes_per_ms = Uint32(device.rate) * kChannels * sizeof(float) / 1000u;
    if (qvSDL().SDL_GetQueuedAudioSize(device.id) > bytes_per_ms * kMostQueuedMs) {
        qvSDL().SDL_ClearQueuedAudio(device.id);
        device.primed = false;
    }
    if (!device.primed) {
        const std::vector<float> lead(std::size_t(device.rate) * kChannels * kLeadMs / 1000u, 0.0f);
        qvSDL().SDL_QueueAudio(device.id, lead.data(), Uint32(lead.size() * sizeof(float)));
        device.primed = true;
    }
    qvSDL().SDL_QueueAudio(device.id, samples, Uint32(std::size_t(frames) * kChannels * sizeof(float)));
}

}  // namespace

bool qvSDL_Audio_Open(std::string* why) {
    if (qvSDL().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (why) *why = qvSDL().SDL_GetError();
        return false;
    }
    Device& device = TheDevice();
    {
        std::lock_guard<std::mutex> lock(device.mutex);
        device.lost = false;
        if (!OpenAtLocked(device, kDefaultRate, why)) {
            qvSDL().SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
    }
    qvFMOD_SetDeviceSink(Sink, nullptr);
    qvFMOD_SetDeviceAvailable(true);
    return true;
}

void qvSDL_Audio_DeviceRemoved(std::uint32_t device_id, void (*log)(const char* line)) {
    Device& device = TheDevice();
    bool ours = false;
    {
        std::lock_guard<std::mutex> lock(device.mutex);
        ours = device.id != 0 && device.id == device_id && !device.lost;
        if (ours) device.lost = true;
    }
    if (ours && log) log("desktop: the audio device went away; the sound goes nowhere from now on");
    qvFMOD_NotifyDeviceListChanged();
}

bool qvSDL_Audio_IsOpen() {
    Device& device = TheDevice();
    std::lock_guard<std::mutex> lock(device.mutex);
    return device.id != 0 && !device.lost;
}

void qvSDL_Audio_Close() {
    qvFMOD_SetDeviceSink(nullptr, nullptr);
    Device& device = TheDevice();
    std::lock_guard<std::mutex> lock(device.mutex);
    if (!device.id) return;
    qvSDL().SDL_CloseAudioDevice(device.id);
    device.id = 0;
    qvSDL().SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
