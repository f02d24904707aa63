// ICamera: the rendered camera of a camera grip: a camera lump and the free-look controller that lets a
// player steer it. Implemented by CCamera; the mounts move its lump.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <map>

namespace QV {
class Lump;
}
struct qvFlyCamera;

// A mount's free-look kinds (0 forward .. 6 fast) mapped to input action indices.
using CameraFreeLookActions = std::map<std::uint32_t, std::int32_t>;

class ICamera {
public:
    virtual ~ICamera() = default;
    virtual QV::Lump* GetLump() = 0;
    virtual qvFlyCamera* GetFlyCamera() = 0;
    // True while the action replay is set up and playing a recording back.
    virtual bool IsReplayPlaying() = 0;
    // Writes each action of the map into the fly camera's binding of its kind (0 forward, 1 backward,
    // 2 left, 3 right, 4 slow, 5 very slow, 6 fast); other kinds are skipped.
    virtual void SetFreeLookActions(const CameraFreeLookActions& actions) = 0;
};
