// QV::VFXTendrilObject: a running tendril (a lightning bolt between two points), as the VFX manager's
// frame sees it. The tendril's own work is the effects runtime's, which implements Stop.
//
// Threads: `alive` is atomic (the tendril clears it itself when it ends); the rest is the main thread's.
#pragma once

#include <atomic>
#include <cstdint>

namespace QV {

// A tendril's running data: its state word is 0 once the tendril has finished.
struct VFXTendrilData {
    std::int32_t state = 1;
};

class VFXTendrilObject {
public:
    virtual ~VFXTendrilObject() = default;
    // Stops the tendril (the tendril's own stop).
    virtual void Stop() = 0;

    std::atomic<std::uint8_t> alive{1};
    VFXTendrilData* data = nullptr;
    float time_step = 0.0f;
};

}  // namespace QV
