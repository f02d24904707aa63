// Playback control: starting and stopping a replay, halting, speed, seeking, the end check, the
// per-frame playback update, the queries, timers, the position callback, the lag and replay commands,
// and the replay's view of the engine clock.
#include "engine/replay/qv_ARPlayback.h"

#include "engine/replay/qv_ARState.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimeFrameStats.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {
using namespace qv_ar_internal;

// A seek asks for this many frames and counts on SeekBackStop or SeekForwardStop to end the walk
// at the target time.
constexpr int kSeekSteps = 1000000;
constexpr int kEndSteps = 100000000;
constexpr std::int32_t kLagDropMs = 500;
// Commands numbered below this run as soon as they are posted, if they have a path; 5 and above
// are only stored for whoever asks for the pending command.
constexpr int kImmediateCommands = 5;
constexpr std::uint32_t kCommandUnderBaseFolder = 0x2;

// What the engine clock reads while a replay plays.
class ReplayClock final : public QV::IReplayClock {
public:
    bool IsPlayingBack() const override { return qv_AR_IsPlayingBack(); }
    bool IsPaused() const override { return Halted(); }
    float GetPlaybackSpeed() const override { return qv_AR_GetPlaybackSpeed(); }
    // Time that passes on the engine clock is not added to the replay time directly. It is
    // collected as lag, which qv_AR_UpdatePlayback turns into whole recorded frames.
    void AdvancePlaybackClock(std::int32_t ms) override { qv_AR_AddLag(ms); }
    // Each value is loaded on its own with relaxed order, so several calls do not form one
    // consistent snapshot. A value that is not listed reads as 0.
    float GetRecordedValue(RecordedValue which) const override {
        const Timing& t = ARTiming();
        switch (which) {
        case kFrameTime: return t.replay_time.load(std::memory_order_relaxed);
        case kPrevFrameTime: return t.last_render_time.load(std::memory_order_relaxed);
        case kFrameStart: return t.actual_last_render_time.load(std::memory_order_relaxed);
        case kSmoothedStep: return t.period.load(std::memory_order_relaxed);
        case kPrevSmoothedStep: return t.last_period.load(std::memory_order_relaxed);
        case kRawStep: return t.actual_last_period.load(std::memory_order_relaxed);
        default: return 0.0f;
        }
    }
};

ReplayClock g_replayClock;

// The stop test given to qv_AR_StartPlayback stays in force during a seek: qv_AR_SeekToTime parks
// it in saved_stop_test, and either it or reaching the target ends the walk.
bool SeekBackStop(float period, float time) {
    const Playback& pb = ARPlayback();
    return (pb.saved_stop_test && pb.saved_stop_test(period, time)) || qv_AR_GetReplayTime() <= pb.seek_target;
}

bool SeekForwardStop(float period, float time) {
    const Playback& pb = ARPlayback();
    return (pb.saved_stop_test && pb.saved_stop_test(period, time)) || qv_AR_GetReplayTime() >= pb.seek_target;
}

void UpdateClockAndStats() {
    qv_Time_UpdateFrameClock();
    qv_FrameStats_Update();
}

// The live frame time, or the replay time while a replay plays (seconds).
float NowSeconds() { return Playing() ? qv_AR_GetReplayTime() : qv_Time_GetFrameTime(); }

// The path must not be empty, because path[0] decides about the separator; qv_AR_PostCommand sees
// to that.
void RunCommand(std::uint32_t argument, const char* path) {
    std::string folder = path;
    if (argument & kCommandUnderBaseFolder) {
        // Joined to the base folder, never by changing the process's current folder, which every
        // thread's relative paths depend on.
        const char* base = qv_File_GetSavedWorkingFolder();
        if (base && base[0]) {
            folder = base;
            // A separator is added only when neither side brings one: "save" and "clips" give
            // "save/clips", while "save/" and "clips" are joined as they are.
            if (folder.back() != '/' && folder.back() != '\\' && path[0] != '/' && path[0] != '\\') folder += '/';
            folder += path;
        }
    }
    qv_MakeFolder(folder.c_str());
}

}  // namespace

using namespace qv_ar_internal;

qvARHooks& qv_AR_GetHooks() { return Replay().hooks; }

void qv_AR_Construct() {
    Recorder& ar = AR();
    ar.state.store(0, std::memory_order_relaxed);
    ar.playing.store(false, std::memory_order_relaxed);
    ar.halted.store(false, std::memory_order_relaxed);
    ar.stepping.store(false, std::memory_order_relaxed);
    ar.ring.size = 0;
    ar.types = nullptr;
    Playback& pb = ARPlayback();
    pb.catch_up = true;
    pb.position_armed = false;
    pb.speed_callback = nullptr;
    // Installed last, when the flags the clock reports have already been reset.
    qv_Time_SetReplayClock(&g_replayClock);
}

namespace qv_ar_internal {

void ResetPlaybackOnClear() {
    Playback& pb = ARPlayback();
    pb.command = 0;
    AR().playing.store(false, std::memory_order_relaxed);
    AR().halted.store(false, std::memory_order_relaxed);
    // Zero marks a timer slot as free, so pointers handed out by qv_AR_StartTimer now read 0 and
    // qv_AR_SeekToTimer refuses them.
    for (float& timer : pb.timers) timer = 0.0f;
}

// Returns true while play can go on in the current direction. At an end it turns the speed round
// to one frame per update and halts, so the next resume leads away from that end: speed 4 at the
// live end becomes -1.
bool EndCheck() {
    Playback& pb = ARPlayback();
    float new_speed;
    if (qv_AR_CursorAtLive() && Speed() > 0.0f) {
        new_speed = -1.0f;
    } else if (qv_AR_CursorAtOldest() && Speed() < 0.0f) {
        new_speed = 1.0f;
    } else {
        return true;
    }
    SetSpeed(new_speed);
    // If play is already halted, the speed callback is not told of the turned speed; qv_AR_Resume
    // reports it later. Otherwise the callback hears the new speed first and then the 0 from
    // qv_AR_Halt.
    if (!(pb.speed_callback && Halted())) {
        if (pb.speed_callback) pb.speed_callback(new_speed);
        if (!Halted()) qv_AR_Halt();
    }
    qv_AR_LoadFrameTiming(0);
    return false;
}

}  // namespace qv_ar_internal

// ---- Per frame --------------------------------------------------------------------------------------

int qv_AR_UpdatePlayback() {
    Playback& pb = ARPlayback();
    // Keeps an update made from inside a step, for instance by a callback, from starting another
    // step.
    if (qv_AR_IsStepping()) return 0;
    if (!HasRing()) return kQvARErrNotRecording;
    if (!Playing()) return 0;

    if (Halted()) {
        // Time that passes while halted must not count as lag, or play would jump ahead on
        // resuming.
        pb.lag.store(0, std::memory_order_relaxed);
        qv_AR_LoadFrameTiming(0);
        UpdateClockAndStats();
        return 0;
    }

    // The speed is a whole number of frames per update, negative for backwards, so the cast loses
    // nothing that SetSpeed was given here.
    pb.frames_advanced = static_cast<int>(Speed());
    qv_AR_Step(pb.frames_advanced);

    if (pb.position_armed && qv_AR_GetPlayFraction() >= pb.position) {
        // Disarmed before the call, so the callback can arm itself again for a later position
        // without that being undone.
        pb.position_armed = false;
        pb.position_fired = true;
        if (pb.position_callback) pb.position_callback();
    }

    // Read only now, because the position callback may have changed the speed.
    const float speed = Speed();
    // Catching up with real time applies to normal speed in either direction; other speeds move a
    // fixed number of frames per update and drop the lag.
    if (speed != 1.0f && speed != -1.0f) {
        pb.lag.store(0, std::memory_order_relaxed);
        return 0;
    }
    const int s = static_cast<int>(speed);
    // The lag runs in the direction of play (negative backwards); more than half a second is dropped.
    if (s * pb.lag.load(std::memory_order_relaxed) > kLagDropMs) pb.lag.store(0, std::memory_order_relaxed);
    if (!pb.catch_up) return 0;
    for (;;) {
        const std::int32_t d = qv_AR_NextFrameTimeMs(s);
        if (d == 0) break;
        const std::int32_t now_ms = qv_AR_SecondsToMs(qv_AR_GetReplayTime());
        const std::int32_t lag = pb.lag.load(std::memory_order_relaxed);
        // One more frame is stepped when the lag exceeds the gap to it. Forwards with lag 40, now
        // 1000 and next 1033, 40 is above 33, so the frame is taken and 7 remains; the next gap of
        // 33 is then too long and the 7 waits for the next update. Backwards with lag -40 and next
        // 967, both sides change sign and -7 remains.
        if (static_cast<float>(s * lag) > static_cast<float>(d - now_ms) * Speed()) {
            pb.frames_advanced += s;
            pb.lag.store(lag - (d - now_ms), std::memory_order_relaxed);
            qv_AR_Step(s);
        } else {
            return 0;
        }
    }
    // Reached when there is no next frame time in this direction. The remaining lag has nothing to
    // be spent on and is dropped.
    pb.lag.store(0, std::memory_order_relaxed);
    return 0;
}

// ---- Playback control -------------------------------------------------------------------------------

int qv_AR_StartPlayback(qvARBlockCallback block_callback, qvARFrameCallback frame_callback, qvARStopTest stop_test,
                        qvARHaltCallback halt_callback) {
    Recorder& ar = AR();
    Playback& pb = ARPlayback();
    if (!HasRing()) return kQvARErrNotRecording;
    if (Playing()) return kQvARErrAlreadyPlaying;

    // The callbacks are stored before anything else happens, since the qv_AR_Halt below already
    // calls the halt callback.
    pb.block_callback = block_callback;
    pb.frame_callback = frame_callback;
    pb.stop_test = stop_test;
    pb.halt_callback = halt_callback;
    // Walks measure their time limits from the replay time: start it from the live clock.
    ARTiming().replay_time.store(qv_Time_GetFrameTime(), std::memory_order_relaxed);
    // Playback starts at the newest block, set to run backwards but halted until qv_AR_Resume. The
    // playing flag must be set before the halt, which refuses to work without it.
    ar.ring.cursor = ar.ring.head;
    ar.playing.store(true, std::memory_order_relaxed);
    SetSpeed(-1.0f);
    if (pb.speed_callback && !Halted()) pb.speed_callback(-1.0f);
    // Zero means the oldest time has not been looked for yet; qv_AR_FindOldestTime fills it in on
    // demand.
    pb.oldest_time = 0.0f;

    qv_AR_Halt();
    EndCheck();
    qv_AR_LoadFrameTiming(0);

    // Taken after the frame timing was loaded at the head, so this is the time of the newest
    // recorded frame and stays the upper bound for fractions and spans throughout the replay.
    pb.newest_time = qv_AR_GetReplayTime();
    pb.replay_start = qv_Time_GetRealTime();
    pb.position_fired = false;
    // Below every fraction qv_AR_GetFractionAt returns, so a callback armed without a position
    // fires on the first update that is not halted.
    pb.position = -1.0f;
    return 0;
}

int qv_AR_StopPlayback() {
    Playback& pb = ARPlayback();
    if (!HasRing()) return kQvARErrNotRecording;
    if (!Playing()) return kQvARErrNotPlaying;
    // Both calls refuse to work once the playing flag is down, so the cursor is brought back to
    // the live end before the flag is cleared.
    qv_AR_ForwardToLive();
    qv_AR_Resume();
    AR().playing.store(false, std::memory_order_relaxed);
    pb.last_duration = qv_Time_GetRealTime() - pb.replay_start;
    return 0;
}

int qv_AR_Halt() {
    ReplayState& replay = Replay();
    Playback& pb = ARPlayback();
    if (replay.hooks.audioSetReplaySpeed) replay.hooks.audioSetReplaySpeed(0.0f);
    if (!HasRing() || !Playing()) return kQvARErrNotPlaying;
    if (pb.speed_callback) pb.speed_callback(0.0f);
    // The speed callback hears 0 on every halt, but the halt callback hears 1 only when play was
    // really running. The stored speed is left alone, so resuming goes on as before.
    if (!Halted()) {
        AR().halted.store(true, std::memory_order_relaxed);
        if (pb.halt_callback) pb.halt_callback(1);
    }
    return 0;
}

int qv_AR_Resume() {
    Playback& pb = ARPlayback();
    if (!HasRing() || !Playing()) return kQvARErrNotPlaying;
    if (pb.speed_callback) pb.speed_callback(Speed());
    // Cleared before EndCheck, which halts again at an end only if play is not halted already.
    AR().halted.store(false, std::memory_order_relaxed);
    EndCheck();
    if (pb.halt_callback) pb.halt_callback(0);
    return 0;
}

float qv_AR_SetSpeed(float speed) {
    Playback& pb = ARPlayback();
    if (!HasRing() || !Playing()) return 0.0f;
    // Fractions are cut off towards zero: 2.9 plays at 2, while 0.5 and -0.9 become 0 and halt. A
    // halt keeps the earlier speed for qv_AR_Resume.
    const int n = static_cast<int>(speed);
    if (n == 0) {
        qv_AR_Halt();
        return 0.0f;
    }
    SetSpeed(static_cast<float>(n));
    // While halted the new speed is only stored; the callback learns it from qv_AR_Resume.
    if (pb.speed_callback && !Halted()) pb.speed_callback(static_cast<float>(n));
    EndCheck();
    return static_cast<float>(n);
}

int qv_AR_SeekToTime(float seconds) {
    Playback& pb = ARPlayback();
    if (!HasRing() || !Playing()) return kQvARErrNotPlaying;
    const float now = qv_AR_GetReplayTime();
    int steps;
    qvARStopTest seek_test;
    // Compares the target with the current replay time to choose the direction; an equal time
    // needs no step and counts as success.
    if (now > seconds) {
        steps = -kSeekSteps;
        seek_test = SeekBackStop;
    } else if (seconds > now) {
        steps = kSeekSteps;
        seek_test = SeekForwardStop;
    } else {
        return 0;
    }
    // The target and the saved test must be in place before the step, as the seek tests read both
    // while the walk runs. Afterwards the original test is put back and the saved one emptied.
    pb.seek_target = seconds;
    pb.saved_stop_test = pb.stop_test;
    pb.stop_test = seek_test;
    qv_AR_Step(steps);
    pb.stop_test = pb.saved_stop_test;
    pb.saved_stop_test = nullptr;
    return 0;
}

int qv_AR_SeekBy(float seconds) {
    if (!HasRing() || !Playing()) return kQvARErrNotPlaying;
    return qv_AR_SeekToTime(qv_AR_GetReplayTime() + seconds);
}

int qv_AR_SeekToFraction(float fraction) {
    if (!HasRing() || !Playing()) return kQvARErrNotPlaying;
    if (!qv_AR_FindOldestTime()) return kQvARErrNoOldestFrame;
    const Playback& pb = ARPlayback();
    // With frames from 10 s to 40 s, a fraction of 0.5 seeks to 25 s. The search above has to
    // succeed first, because oldest_time is 0 until then.
    return qv_AR_SeekToTime(pb.oldest_time + (pb.newest_time - pb.oldest_time) * fraction);
}

namespace {
int StepWhilePlaying(int frames) {
    if (!HasRing() || !Playing()) return kQvARErrNotPlaying;
    return qv_AR_Step(frames);
}
}  // namespace

// Asks for far more frames than a seek does, so that the end of the recording stops the walk and
// not the count.
int qv_AR_RewindToOldest() { return StepWhilePlaying(-kEndSteps); }
int qv_AR_ForwardToLive() { return StepWhilePlaying(kEndSteps); }
int qv_AR_StepBack() { return StepWhilePlaying(-1); }
int qv_AR_StepForward() { return StepWhilePlaying(1); }

void qv_AR_SetSpeedChangeCallback(qvARSpeedCallback callback) { ARPlayback().speed_callback = callback; }

// ---- Queries ----------------------------------------------------------------------------------------

bool qv_AR_IsPlayingBack() { return HasRing() && Playing(); }
std::uint8_t qv_AR_IsPlayingBackByte() { return qv_AR_IsPlayingBack() ? 1 : 0; }
int qv_AR_CheckPlaying() { return qv_AR_IsPlayingBack() ? 0 : kQvARErrNotPlaying; }
bool qv_AR_IsHalted() { return Halted(); }
// Reads 0 while halted, unlike qv_AR_GetReplaySpeed, which gives the stored speed that resuming
// will use.
float qv_AR_GetPlaybackSpeed() { return qv_AR_IsPlayingBack() && !Halted() ? Speed() : 0.0f; }
float qv_AR_GetReplaySpeed() { return qv_AR_IsPlayingBack() ? Speed() : 0.0f; }

float qv_AR_GetSpanUnchecked() {
    // Uses the bounds as they stand: until the oldest time has been found it is 0, and the result
    // is simply the newest time.
    const Playback& pb = ARPlayback();
    return pb.newest_time - pb.oldest_time;
}

float qv_AR_GetSpan() {
    const Playback& pb = ARPlayback();
    if (!qv_AR_IsPlayingBack() || !qv_AR_FindOldestTime() || !(pb.newest_time > pb.oldest_time)) return 0.0f;
    return pb.newest_time - pb.oldest_time;
}

float qv_AR_GetFractionAt(float seconds) {
    const Playback& pb = ARPlayback();
    if (!qv_AR_IsPlayingBack() || !qv_AR_FindOldestTime()) return 0.0f;
    const float span = pb.newest_time - pb.oldest_time;
    if (!(span > 0.0f)) return 0.0f;
    // Measured back from the newest time: with 10 s to 40 s, 25 s gives 1 - 15/30 = 0.5. Times
    // before the oldest frame give 0; times after the newest are not cut off and give more than 1.
    const float fraction = 1.0f - (pb.newest_time - seconds) / span;
    return fraction < 0.0f ? 0.0f : fraction;
}

float qv_AR_GetPlayFraction() { return qv_AR_GetFractionAt(qv_AR_GetReplayTime()); }
float qv_AR_GetPlayOffset() { return qv_AR_GetPlayFraction() * qv_AR_GetSpan(); }

namespace {
struct OldestSearch {
    bool found;
    std::int32_t timeMs;
};

bool TakeOldestBoundary(qvARSessionType*, void*, const void* payload, std::int32_t, void* user) {
    // The user pointer is the search on FindBoundaryFrom's stack, so it is good only for the
    // length of the walk.
    auto* search = static_cast<OldestSearch*>(user);
    qvARFrameBoundary boundary;
    qv_AR_ReadFrameBoundary(payload, &boundary);
    search->found = true;
    search->timeMs = boundary.frame_time_ms;
    return true;
}

OldestSearch FindBoundaryFrom(std::uint8_t* from) {
    Ring& r = AR().ring;
    // The walk starts at the ring's one shared cursor, which is borrowed and put back, so the
    // playback position does not change. Nothing else may move the cursor meanwhile.
    std::uint8_t* const saved = r.cursor;
    r.cursor = from;
    OldestSearch search{false, 0};
    qv_AR_Walk(qv_AR_GetFrameBoundaryType(), nullptr, kQvARWalkForwards, TakeOldestBoundary, 1000, nullptr, &search,
               0, nullptr, nullptr);
    r.cursor = saved;
    return search;
}
}  // namespace

bool qv_AR_FindOldestTime() {
    Playback& pb = ARPlayback();
    Ring& r = AR().ring;
    // The result is kept until the next qv_AR_StartPlayback, so the two walks run only until they
    // first succeed.
    if (pb.oldest_time != 0.0f) return true;
    if (!HasRing() || !r.tail) return false;
    // With no frame boundary from the tail onwards there is nothing to find behind the next block
    // either.
    if (!FindBoundaryFrom(r.tail).found) return false;
    // The oldest complete frame is the first one that begins after the oldest block.
    std::uint8_t* const saved = r.cursor;
    r.cursor = r.tail;
    qv_AR_CursorForward();
    std::uint8_t* after_oldest = r.cursor;
    r.cursor = saved;
    const OldestSearch search = FindBoundaryFrom(after_oldest);
    if (!search.found) return false;
    // Boundaries store milliseconds: 12500 becomes 12.5 s.
    pb.oldest_time = static_cast<float>(search.timeMs) * 0.001f;
    return true;
}

float qv_AR_GetOldestTime() { return ARPlayback().oldest_time; }
float qv_AR_GetNewestTime() { return ARPlayback().newest_time; }
std::int32_t qv_AR_GetNewestTimeMs() { return qv_AR_SecondsToMs(ARPlayback().newest_time); }
int qv_AR_GetFramesAdvanced() { return ARPlayback().frames_advanced; }
float qv_AR_GetLastReplayDuration() { return ARPlayback().last_duration; }

std::int32_t qv_AR_GetAnimationTimeMs() {
    if (qv_AR_IsPlayingBack()) return qv_AR_SecondsToMs(qv_AR_GetReplayTime());
    return qv_Time_GetFrameTimeMs();
}

int qv_AR_RecordPeakEvent(qvARSessionType* type, void* object, const void* payload) {
    if (!payload) return kQvARErrNullArgument;
    float value = 0.0f;
    // The payload must begin with a float. Copying its bytes works at any alignment.
    std::memcpy(&value, payload, sizeof value);
    Playback& pb = ARPlayback();
    const std::int32_t now = qv_AR_GetAnimationTimeMs();
    // Within one millisecond only a rising value is recorded: 3 is recorded, a following 2 is
    // skipped with result 0, and 5 is recorded again. A new time starts over with whatever value
    // comes first.
    if (pb.peak_recorded && pb.peak_time_ms == now && pb.peak_value >= value) return 0;
    pb.peak_recorded = true;
    pb.peak_time_ms = now;
    pb.peak_value = value;
    return qv_AR_RecordEvent(type, object, payload);
}

float qv_AR_GetReplayTime() { return ARTiming().replay_time.load(std::memory_order_relaxed); }
float qv_AR_GetLastRenderTime() { return ARTiming().last_render_time.load(std::memory_order_relaxed); }
float qv_AR_GetActualLastRenderTime() { return ARTiming().actual_last_render_time.load(std::memory_order_relaxed); }
float qv_AR_GetPeriod() { return ARTiming().period.load(std::memory_order_relaxed); }
float qv_AR_GetLastPeriod() { return ARTiming().last_period.load(std::memory_order_relaxed); }
float qv_AR_GetActualLastPeriod() { return ARTiming().actual_last_period.load(std::memory_order_relaxed); }
float qv_AR_GetRecordedPeriod() { return ARTiming().recorded_period; }
float qv_AR_GetRecordedLastPeriod() { return ARTiming().recorded_last_period; }

// The cast cuts off fractions, so the small addition saves products that fall just short of a
// whole number: 32.99999 becomes 33, not 32.
std::int32_t qv_AR_SecondsToMs(float seconds) { return static_cast<std::int32_t>(seconds * 1000.0f + 0.0001f); }

// ---- Timers, position callback, lag, marks and commands -------------------------------------------

float* qv_AR_StartTimer(float delay_seconds) {
    if (!HasRing()) return nullptr;
    for (float& timer : ARPlayback().timers) {
        if (timer == 0.0f) {
            // The slot holds the due time, not the delay: at 12 s a delay of 3 stores 15. The
            // caller gets the slot's own address and gives it back with qv_AR_ClearTimer; null
            // means every slot is in use.
            timer = NowSeconds() + delay_seconds;
            return &timer;
        }
    }
    return nullptr;
}

float qv_AR_GetTimer(const float* slot) {
    // Errors come back as the code turned into a float, in the same result as a time, so callers
    // must tell them apart by value.
    if (!HasRing()) return static_cast<float>(kQvARErrNotRecording);
    if (!slot) return static_cast<float>(kQvARErrBadTimer);
    return *slot;
}

int qv_AR_SeekToTimer(const float* slot, float offset_seconds) {
    if (!slot || *slot == 0.0f) return kQvARErrBadTimer;
    // The offset is relative to the due time: a timer at 15 s with offset -2 seeks to 13 s.
    return qv_AR_SeekToTime(*slot + offset_seconds);
}

int qv_AR_ClearTimer(float* slot) {
    if (!HasRing()) return kQvARErrNotRecording;
    if (!slot) return kQvARErrBadTimer;
    *slot = 0.0f;
    return 0;
}

void qv_AR_ArmPositionCallback(qvARPositionCallback callback) {
    Playback& pb = ARPlayback();
    pb.position_callback = callback;
    pb.position_armed = true;
}
void qv_AR_SetPosition(float fraction) { ARPlayback().position = fraction; }
float qv_AR_GetPosition() { return ARPlayback().position; }
bool qv_AR_IsPositionFired() { return ARPlayback().position_fired; }
void qv_AR_SetPositionFired(bool fired) { ARPlayback().position_fired = fired; }
bool qv_AR_IsPositionArmed() { return ARPlayback().position_armed; }
void qv_AR_SetPositionArmed(bool armed) { ARPlayback().position_armed = armed; }

// With catching up off, qv_AR_UpdatePlayback advances by the speed alone and leaves the lag
// unspent.
void qv_AR_SetCatchUp(bool on) { ARPlayback().catch_up = on; }
std::int32_t qv_AR_GetLag() { return ARPlayback().lag.load(std::memory_order_relaxed); }
void qv_AR_AddLag(std::int32_t ms) { ARPlayback().lag.fetch_add(ms, std::memory_order_relaxed); }

void qv_AR_MarkTime() { ARPlayback().marked_time_ms = qv_Time_GetFrameTimeMs(); }
std::int32_t qv_AR_GetMarkedTimeMs() { return ARPlayback().marked_time_ms; }

int qv_AR_PostCommand(int command, std::uint32_t argument, const char* path) {
    Playback& pb = ARPlayback();
    if (!qv_AR_IsPlayingBack()) return kQvARErrNotPlaying;
    // There is one command slot. A command stays pending even when it was run at once, and blocks
    // the next one until qv_AR_ClearCommand or a reset frees it.
    if (pb.command != 0) return kQvARErrCommandPending;
    if (command == 0) return kQvARErrNoCommand;
    const char* text = path ? path : "";
    // strcpy below has no limit of its own, so an overlong path is refused here, before the slot
    // is touched.
    if (std::strlen(text) > kQvARCommandPathChars) return kQvARErrNullArgument;
    pb.command = command;
    pb.command_argument = argument;
    std::strcpy(pb.command_path, text);
    if (command < kImmediateCommands && text[0]) RunCommand(argument, text);
    return 0;
}

bool qv_AR_IsCommandPending() { return ARPlayback().command != 0; }
int qv_AR_GetPendingCommand() { return ARPlayback().command; }

int qv_AR_ClearCommand() {
    Playback& pb = ARPlayback();
    if (!qv_AR_IsPlayingBack()) return kQvARErrNotPlaying;
    if (pb.command == 0) return kQvARErrNoCommand;
    pb.command = 0;
    return 0;
}
