#include "platform/sdl/qvSDL_Audio.h"

#include "platform/fmod/qvFmod.h"

#include "platform/sdl/qvSDL_Library.h"

#include <algorithm>
#include <vector>
#include <mutex>

namespace {

constexpr int kDefaultRate = 48000;
constexpr int kChannels = 2;
constexpr int kMostQueuedMs = 250;

// The device pulls the mix from a queue of our own. (SDL's own queue would run its device thread on a
// 64 KB stack, too small for a process with this much thread-local storage: the thread cannot start.)
struct Device {
    std::mutex mutex;  // guards the fields below between the mixer thread's sink and the device's callback
    SDL_AudioDeviceID id = 0;
    int rate = 0;
    // A ring of samples, sized at open for the longest queue kept: neither thread allocates after that.
    std::vector<float> ring;
    std::size_t read = 0;
    std::size_t count = 0;
    bool lost = false;
};

Device& TheDevice() {
    static Device* device = new Device();  // lives to process exit: the mixer may still feed it
    return *device;
}

// SDL's device thread: what is queued, then silence.
void Pull(void*, Uint8* stream, int length) {
    Device& device = TheDevice();
    auto* out = reinterpret_cast<float*>(stream);
    const std::size_t wanted = std::size_t(length) / sizeof(float);
    std::lock_guard<std::mutex> lock(device.mutex);
    const std::size_t have = std::min(wanted, device.count);
    for (std::size_t i = 0; i < have; ++i) out[i] = device.ring[(device.read + i) % device.ring.size()];
    if (have) device.read = (device.read + have) % device.ring.size();
    device.count -= have;
    std::fill(out + have, out + wanted, 0.0f);
}

// Caller holds the lock; the device's callback must not be running (a new device, or the old one closed).
bool OpenAtLocked(Device& device, int rate, std::string* why) {
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = kChannels;
    wanted.samples = 1024;
    wanted.callback = Pull;
    // No changes allowed: SDL converts to what the hardware takes.
    device.id = qvSDL().SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (!device.id) {
        if (why) *why = qvSDL().SDL_GetError();
        return false;
    }
    device.rate = rate;
    device.ring.assign(std::size_t(rate) * kChannels * kMostQueuedMs / 1000u, 0.0f);
    device.read = device.count = 0;
    return true;
}

void Sink(const float* samples, int frames, int channels, int rate, void*) {
    Device& device = TheDevice();
    std::unique_lock<std::mutex> lock(device.mutex);
    if (!device.id || device.lost || channels != kChannels || frames <= 0) return;
    if (rate != device.rate) {
        // The device's callback takes this lock: it must be released while the old device closes.
        const SDL_AudioDeviceID old = device.id;
        device.id = 0;
        lock.unlock();
        qvSDL().SDL_CloseAudioDevice(old);
        lock.lock();
        if (!OpenAtLocked(device, rate, nullptr)) return;
        const SDL_AudioDeviceID opened = device.id;
        lock.unlock();
        qvSDL().SDL_PauseAudioDevice(opened, 0);
        lock.lock();
    }
    // A queue grown past a quarter of a second (the game stalled, or the device stopped pulling) is
    // dropped rather than heard late.
    const std::size_t size = device.ring.size();
    const std::size_t incoming = std::size_t(frames) * kChannels;
    if (size == 0 || incoming > size) return;
    if (device.count + incoming > size) device.read = device.count = 0;
    for (std::size_t i = 0; i < incoming; ++i) device.ring[(device.read + device.count + i) % size] = samples[i];
    device.count += incoming;
}

}  // namespace

bool qvSDL_Audio_Open(std::string* why) {
    if (qvSDL().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (why) *why = qvSDL().SDL_GetError();
        return false;
    }
    Device& device = TheDevice();
    SDL_AudioDeviceID opened = 0;
    {
        std::lock_guard<std::mutex> lock(device.mutex);
        device.lost = false;
        if (!OpenAtLocked(device, kDefaultRate, why)) {
            qvSDL().SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        opened = device.id;
    }
    qvSDL().SDL_PauseAudioDevice(opened, 0);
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

void qvSDL_Audio_Close() {
    qvFMOD_SetDeviceSink(nullptr, nullptr);
    Device& device = TheDevice();
    SDL_AudioDeviceID closing = 0;
    {
        std::lock_guard<std::mutex> lock(device.mutex);
        closing = device.id;
        device.id = 0;
        device.read = device.count = 0;
    }
    // Without the lock: closing waits for the device's callback, which takes it.
    if (closing) qvSDL().SDL_CloseAudioDevice(closing);
    qvSDL().SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
