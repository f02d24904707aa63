// qv_ARPlayback: playing the recording back. The cursor, the walk over the ring, frame stepping, the
// playback control that the game's replay screen drives, and the replay timing that the engine clock
// reports while a replay plays.
//
// The cursor stands between blocks. A forward move replays the block at the cursor and moves past it;
// a backward move first moves to the previous block and then undoes it. After a forward frame step the
// cursor stands on the next frame's boundary, after a backward one on the boundary of the frame it went
// back to. The head is the live end.
//
// Speed is a whole number of frames per playback update, negative backwards. A replay starts halted at
// the live end with speed -1 and halts again, pointing away, when it runs into either end. Seeking
// replays every frame between the two times with all its per-step work; there is no time index.
//
// Mechanics time: float seconds as whole milliseconds, seconds x 1000 + 0.0001 truncated toward zero.
//
// Threads: main thread only, while a replay plays (nothing records then). The stepping flag makes
// stepping and the playback update no-ops when reached from inside a stepping run.
#pragma once

#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/containers/qv_FlagBits.h"

#include <cstdint>

// ---- Callbacks ------------------------------------------------------------------------------------

// After each replayed block: its session type, the signed recorded period and the replay time (s).
using qvARBlockCallback = void (*)(qvARSessionType* type, float period, float time);
// At the start of each replayed frame.
using qvARFrameCallback = void (*)(float period, float time);
// After each replayed frame: true ends the stepping run.
using qvARStopTest = bool (*)(float period, float time);
// 1 when the replay halts, 0 when it resumes.
using qvARHaltCallback = void (*)(int halted);
// The new speed (0 when halting).
using qvARSpeedCallback = void (*)(float speed);
using qvARPositionCallback = void (*)();

// Walk item callback: true stops the walk.
using qvARWalkItemCallback = bool (*)(qvARSessionType* type, void* object, const void* payload,
                                      std::int32_t time_ms, void* user);
// Walk frame callback, after each block: true stops the walk.
using qvARWalkFrameCallback = bool (*)(std::int32_t time_ms, int frames, void* user);
// Extra filter of a previous-item search: true accepts the item.
using qvARItemFilter = bool (*)(const void* payload, void* user);

// The services of higher libraries that stepping and playback call. Each slot may be null (skipped).
struct qvARHooks {
    // The audio system's replay speed (0 when halting).
    void (*audioSetReplaySpeed)(float speed);
    // Advances the effect server by the recorded period of a replayed frame.
    void (*effectsReplayAdvance)(float period);
};
qvARHooks& qv_AR_GetHooks();

// ---- Walking --------------------------------------------------------------------------------------

inline constexpr std::uint32_t kQvARWalkAllObjects = 0x1;
inline constexpr std::uint32_t kQvARWalkAllTypes = 0x2;
inline constexpr std::uint32_t kQvARWalkAgainstPlay = 0x100;
inline constexpr std::uint32_t kQvARWalkForwards = 0x200;
inline constexpr std::uint32_t kQvARWalkBackwards = 0x400;
static_assert(qv_FlagBits_Distinct({kQvARWalkAllObjects, kQvARWalkAllTypes, kQvARWalkAgainstPlay, kQvARWalkForwards,
                                    kQvARWalkBackwards}),
              "each walk flag has one bit");

// Walks the ring from the cursor and puts the cursor back. Each frame boundary passed sets the current
// time to its frame time. Stops when an item callback says so (or at the first item that passes the
// filters without one), when the frame callback says so, when the time walked reaches time_limit_ms (0:
// none), when frame_limit boundaries were passed (0: none), or at an end. Returns true when an item
// stopped it; out_cursor and out_frames (either may be null) receive where it stopped and the frames
// passed.
bool qv_AR_Walk(qvARSessionType* type_filter, void* object_filter, std::uint32_t flags,
                qvARWalkItemCallback item_callback, std::int32_t time_limit_ms, qvARWalkFrameCallback frame_callback,
                void* user, int frame_limit, const std::uint8_t** out_cursor, int* out_frames);
// The payload of the nearest earlier item of the type and object (that the filter accepts), searched
// backwards from the cursor within the time limit; null when there is none. out_time_ms may be null.
const void* qv_AR_FindPreviousItem(qvARSessionType* type, void* object, qvARItemFilter filter,
                                   std::int32_t time_limit_ms, void* user, std::int32_t* out_time_ms);
// Calls one item callback for each item of the block at the cursor that passes the object filter.
bool qv_AR_ForEachItem(const std::uint8_t* block, void* object_filter, std::uint32_t flags,
                       qvARWalkItemCallback item_callback, std::int32_t time_ms, void* user);

// ---- Cursor -----------------------------------------------------------------------------------------

const std::uint8_t* qv_AR_GetCursor();
void qv_AR_SetCursor(const std::uint8_t* cursor);
// The session type of the block at the cursor; null at the live end.
qvARSessionType* qv_AR_TypeAtCursor();
bool qv_AR_CursorAtOldest();   // at the tail, or the ring is empty
bool qv_AR_CursorAtLive();     // at the head
// Moves one block; each returns true when it reached the oldest block (or the ring is empty) or the live end.
bool qv_AR_CursorBack();
bool qv_AR_CursorForward();

// ---- Stepping ---------------------------------------------------------------------------------------

// Steps |frames| frames in the sign's direction: 0, or 253 without ring; nothing while stepping.
int qv_AR_Step(int frames);
// Loads the replay timing from the frame boundaries around the cursor (steps clamped to -10..10).
void qv_AR_LoadFrameTiming(int steps);
// The frame time of the next frame boundary in the steps' direction, 0 when there is none.
std::int32_t qv_AR_NextFrameTimeMs(int steps);
// Replay or undo one block; true when the run of blocks ends (a frame boundary or an end).
bool qv_AR_RedoNextBlock(qvARSessionType** out_type, const std::uint8_t* target);
bool qv_AR_UndoPrevBlock(qvARSessionType** out_type, const std::uint8_t* target);
// The block at the cursor, without moving.
void qv_AR_RedoBlockAtCursor(const std::uint8_t* target);
void qv_AR_UndoBlockAtCursor(const std::uint8_t* target);
// Every session type's per-step callback, newest registration first.
void qv_AR_RunPerStepCallbacks();
bool qv_AR_IsStepping();

// ---- Playback control -------------------------------------------------------------------------------

int qv_AR_UpdatePlayback();
// 253 without ring, 262 while playing; else halted at the live end with speed -1.
int qv_AR_StartPlayback(qvARBlockCallback block_callback, qvARFrameCallback frame_callback, qvARStopTest stop_test,
                        qvARHaltCallback halt_callback);
// Replays forwards to the live end, then ends the replay. 253 without ring, 255 when nothing plays.
int qv_AR_StopPlayback();
int qv_AR_Halt();
int qv_AR_Resume();
// Sets the speed to the value truncated to whole frames (0 halts) and returns it; 0 when nothing plays.
float qv_AR_SetSpeed(float speed);
int qv_AR_SeekToTime(float seconds);
int qv_AR_SeekBy(float seconds);
int qv_AR_SeekToFraction(float fraction);
int qv_AR_RewindToOldest();
int qv_AR_ForwardToLive();
int qv_AR_StepBack();
int qv_AR_StepForward();
void qv_AR_SetSpeedChangeCallback(qvARSpeedCallback callback);

// ---- Queries ----------------------------------------------------------------------------------------

bool qv_AR_IsPlayingBack();
std::uint8_t qv_AR_IsPlayingBackByte();
int qv_AR_CheckPlaying();          // 0 while playing, else 255
bool qv_AR_IsHalted();
float qv_AR_GetPlaybackSpeed();    // the speed while playing and running, else 0
float qv_AR_GetReplaySpeed();      // the speed while playing, halted or not, else 0
float qv_AR_GetSpan();
float qv_AR_GetSpanUnchecked();
float qv_AR_GetFractionAt(float seconds);
float qv_AR_GetPlayFraction();
float qv_AR_GetPlayOffset();
bool qv_AR_FindOldestTime();
float qv_AR_GetOldestTime();
float qv_AR_GetNewestTime();
std::int32_t qv_AR_GetNewestTimeMs();
int qv_AR_GetFramesAdvanced();
float qv_AR_GetLastReplayDuration();

// The replay timing values (seconds).
float qv_AR_GetReplayTime();             // "Estmtd next Render Time"
float qv_AR_GetLastRenderTime();         // "Estmtd Last Render Time"
float qv_AR_GetActualLastRenderTime();   // "Actual Last Render Time"
float qv_AR_GetPeriod();                 // "Estmtd next Frame Period"
float qv_AR_GetLastPeriod();             // "Estmtd Last Frame Period"
float qv_AR_GetActualLastPeriod();       // "Actual Last Frame Period"
float qv_AR_GetRecordedPeriod();         // signed, what the callbacks receive
float qv_AR_GetRecordedLastPeriod();
// Seconds as whole milliseconds (x 1000 + 0.0001, truncated).
std::int32_t qv_AR_SecondsToMs(float seconds);
// The time animations and recordings go by: the replay's time while one plays back, else the frame time
// (the frozen time minus the paused total while the frame clock is frozen).
std::int32_t qv_AR_GetAnimationTimeMs();
// Records the event, whose payload starts with its value (a float), unless an event was recorded at the
// same animation time with a value at least as large; the recorded time and value are remembered.
int qv_AR_RecordPeakEvent(qvARSessionType* type, void* object, const void* payload);

// ---- Timers, position callback, lag, marks and commands -------------------------------------------

inline constexpr int kQvARTimers = 32;
// The lowest free timer, set to now + delay; null without ring or when all are taken.
float* qv_AR_StartTimer(float delay_seconds);
// The slot's time; 253.0 without ring, 259.0 for a null slot.
float qv_AR_GetTimer(const float* slot);
int qv_AR_SeekToTimer(const float* slot, float offset_seconds);
int qv_AR_ClearTimer(float* slot);

void qv_AR_ArmPositionCallback(qvARPositionCallback callback);
void qv_AR_SetPosition(float fraction);
float qv_AR_GetPosition();
bool qv_AR_IsPositionFired();
void qv_AR_SetPositionFired(bool fired);
bool qv_AR_IsPositionArmed();
void qv_AR_SetPositionArmed(bool armed);

void qv_AR_SetCatchUp(bool on);
std::int32_t qv_AR_GetLag();
void qv_AR_AddLag(std::int32_t ms);

void qv_AR_MarkTime();
std::int32_t qv_AR_GetMarkedTimeMs();

inline constexpr int kQvARCommandPathChars = 255;
// Stores a replay command while playing: 255 unless playing, 260 while one is pending, 261 for command
// 0, 30 for a path over 255 characters. Commands below 5 run at once: they create the path as a folder,
// under the base folder with argument bit 0x2 (the process's current folder is never changed).
int qv_AR_PostCommand(int command, std::uint32_t argument, const char* path);
bool qv_AR_IsCommandPending();
int qv_AR_GetPendingCommand();
int qv_AR_ClearCommand();
