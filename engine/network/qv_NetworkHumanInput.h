// QV::IDynNetworkHumanInput: a human driver's input timeline as the network code drives it (recording,
// applying, the update blocks of the controls stream and the full blocks of requests, patches and
// overrides), and QV::IDynHumanInputLink, the session side that a timeline asks for missing frames and
// tells about the frames it overrode. The timelines themselves are engine/netsync's template; the stream
// registry (qvNetInputSync) sits here, below it, and reaches them only through this interface.
//
// Threads: the thread that steps the dynamics (the game-update job or the main thread, in turn).
#pragma once

#include <cstdint>

struct qvBitStream;

namespace QV {

class IDynNetworkHumanInput;

// The session side of the human inputs (the timed-callback registry over the synchronisation service):
// whether this machine hosts, the request for missing frames sent to the host, the overridden ranges
// the host sends to every member, and the frames whose stored input changed after their step may have
// run (the session's re-simulation time; a link that keeps none ignores them).
class IDynHumanInputLink {
public:
    virtual ~IDynHumanInputLink() = default;
    virtual bool IsHost() const = 0;
    virtual void RequestFrames(IDynNetworkHumanInput* input, std::int32_t from) = 0;
    virtual void ReportOverride(IDynNetworkHumanInput* input, std::int32_t from, std::int32_t to) = 0;
    virtual void MarkChangedFrame(std::int32_t t) { (void)t; }
};

// The main interface of a human input, as the network code drives it.
class IDynNetworkHumanInput {
public:
    virtual ~IDynNetworkHumanInput() = default;
    // Stores the current controls at t; whether they differ from the previous frame's.
    virtual bool CaptureControls(std::int32_t t) = 0;
    // Applies the record at t, or the latest one when t has none.
    virtual void ApplyControls(std::int32_t t) = 0;
    // Plays the queued events of frame t in queue order.
    virtual void PlayEvents(std::int32_t t) = 0;
    virtual bool HasHistory() const = 0;
    virtual bool CapturePredictedControls(std::int32_t t) = 0;
    // The update block of the controls stream (false: nothing written, or the block was dropped).
    virtual bool ReadControlsUpdate(qvBitStream* stream, std::int32_t now) = 0;
    virtual bool WriteControlsUpdate(qvBitStream* stream, std::int32_t now, int member) = 0;
    // The full block of requests, patches and overrides.
    virtual bool ReadControlsBlock(qvBitStream* stream, bool fillGaps, bool truncate) = 0;
    virtual bool WriteControlsBlock(qvBitStream* stream, std::int32_t from, int count) = 0;
    virtual std::int32_t GetLatestTime() const = 0;
    virtual void StartHistory(std::int32_t t) = 0;
    virtual void OverrideControlRange(std::int32_t from, std::int32_t to, std::uint32_t flags) = 0;
    virtual std::int32_t GetConfirmedTime() const = 0;
    virtual void ClearConfirmedTime() = 0;
    virtual void FillToPredicted(std::int32_t t) = 0;
    // The partial rewind of this input alone; the default marks from, so that the full rewind covers it.
    virtual void ResimulateRange(std::int32_t from, std::int32_t to, std::int32_t now) = 0;
    virtual void ExtendTo(std::int32_t t) = 0;
    // The partial rewind's two checks, which may lower the re-simulation time (nothing by default).
    virtual void CheckPartialRewindInteractions(std::int32_t from, std::int32_t to) {
        (void)from;
        (void)to;
    }
    virtual void CheckPartialRewindNearby(std::int32_t from, std::int32_t to) {
        (void)from;
        (void)to;
    }
    // Queues a copy of an event unless the confirmed time is set and t is not after it.
    virtual bool QueueEvent(std::int32_t t, int type, const std::uint8_t* bytes, int length) = 0;
};

}  // namespace QV
