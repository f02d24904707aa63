// qvIDynAfterPlaySetup: the part of a rig attachment's state that survives the end of an action-replay
// playback. A recorded vehicle state carries it beside the vehicle's drivetrain state; the attachment
// that owns the wheels writes it and reads it back.
//
// The bytes are the implementer's own little-endian layout (the wheels attachment: 16 bytes, see
// qv_DynWheelsAttachment.h); a reader of the recorded state only reserves room for them.
#pragma once

#include <cstdint>

class qvIDynAfterPlaySetup {
public:
    virtual ~qvIDynAfterPlaySetup() = default;
    // Puts back the state that Save wrote.
    virtual void Restore(const std::uint8_t* bytes) = 0;
    virtual void Save(std::uint8_t* bytes) = 0;
};
