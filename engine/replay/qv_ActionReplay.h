// engine/replay: the action replay. Everything that changes the world records into one ring
// buffer here, frame by frame, and a replay steps the world backwards and forwards through it. This is
// the lowest dynamics library: it needs only the core, so the content system, physics, effects and game
// code can all record into it.
//
// qv_ActionReplay: the recorder. One global instance.
//
// A client registers a session type (item size, callbacks, flags) once and records items under it,
// from any thread. Items are assembled in one of 32 staging buffers and committed into the ring as one
// block; when the ring is full the oldest blocks are dropped, whole blocks at a time. Each frame starts
// with a "FRAME_BOUNDARY" block holding the frame's timing.
//
// Ring layout. Every block starts 4-byte aligned:
//
//   offset  width  field
//   0       int32  back length: the length (header included) of the block that ends here
//   4       uint16 slot index of the block's session type
//   6       uint16 number of items
//   8       ...    items: the object pointer (sizeof(void*) bytes; absent with flag 0x2), then the
//                  payload (the type's fixed size, or its size callback's answer rounded up to 4)
//
// A block's own length is written as the next block's back length, at the head. Walking forwards
// parses the items; walking backwards subtracts back lengths. The ring is allocated 8 bytes larger
// than its size so that the back length behind a block ending exactly at the end still fits.
//
//   base        tail (oldest)                    head (next block)     wrap limit   end
//   | evicted   | blocks ...........................| free ...........   |            |
//
// After a wrap the data runs from the tail to the wrap limit, then from base to the head. The ring
// never holds pointers of its own; object pointers are the recording client's and are handed back.
//
// States: 0 off, 1 set up without ring, 2 ring but not recording, 3 ring with recording suspended
// during a replay, 4 recording. Recording also needs the record switch and no replay playing.
//
// Threads: recording may come from any thread. A staging buffer is claimed under the staging lock,
// filled under its own lock and committed under the ring lock, which covers only the bookkeeping
// (eviction, header, head, tail, wrap limit, back length); the payload is copied after it is released.
// Registration, the state setters and ring allocation run on the main thread while nothing records.
// The ring is read without a lock only while a replay plays, when nothing records.
#pragma once

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/containers/qv_FlagBits.h"

#include <cstddef>
#include <cstdint>

struct qvARSessionType;
struct qvARStagingBuffer;

// What a blend callback gets when an item is undone by blending (reverse modes 4-6): the previous item
// of the same object and the one before it, each with its frame time. A payload is null when it was
// not looked up or not found; its time is then meaningless.
struct qvARBlendContext {
    const void* previous;
    std::int32_t previous_time_ms;
    const void* before_previous;
    std::int32_t before_previous_time_ms;
};

// The payload size of a variable-size item, in bytes (rounded up to 4 by the recorder).
using qvARSizeCallback = int (*)(const void* object, const void* payload);
// Called once per replayed frame, forwards or backwards, before the frame's blocks.
using qvARPerStepCallback = void (*)();
// Replays an item forwards (+1), undoes it (-1), or blends it (reverse modes 4-6, with a context).
using qvARApplyCallback = void (*)(qvARSessionType* type, const void* payload, const qvARBlendContext* blend,
                                   void* object, float direction);

// Session type flags.
inline constexpr std::uint32_t kQvARNoObject = 0x2;          // items carry no object pointer
inline constexpr std::uint32_t kQvARSkipForward = 0x8;       // multi-frame forward steps apply one item per object
inline constexpr std::uint32_t kQvARSkipBackward = 0x10;     // the same for backward steps
static_assert(qv_FlagBits_Distinct({kQvARNoObject, kQvARSkipForward, kQvARSkipBackward}),
              "each session type flag has one bit");

// Error codes.
inline constexpr int kQvARErrNullArgument = 30;
inline constexpr int kQvARErrOff = 250;               // recorder not set up (state 0)
inline constexpr int kQvARErrNoRingAllocated = 252;   // ring choice 4, or the ring could not be allocated
inline constexpr int kQvARErrNotRecording = 253;      // not recording / no ring
inline constexpr int kQvARErrRingChoiceZero = 254;
inline constexpr int kQvARErrNotPlaying = 255;
inline constexpr int kQvARErrNoOldestFrame = 256;
inline constexpr int kQvARErrFull = 257;              // staging buffer full, 65535 items, or block larger than the ring
inline constexpr int kQvARErrNoStagingBuffer = 258;
inline constexpr int kQvARErrBadTimer = 259;
inline constexpr int kQvARErrCommandPending = 260;
inline constexpr int kQvARErrNoCommand = 261;
inline constexpr int kQvARErrAlreadyPlaying = 262;

inline constexpr int kQvARStagingBuffers = 32;
inline constexpr int kQvARSessionSlots = 256;
inline constexpr int kQvARNameChars = 32;              // name buffer: 31 characters and the terminator
inline constexpr std::uint32_t kQvARMaxItemsPerBlock = 65535;

// A registered session type. Clients keep the pointer and treat the record as read-only.
struct qvARSessionType {
    std::uint32_t item_size;            // payload bytes, a multiple of 4; 0 = variable (size callback)
    qvARSizeCallback size_callback;
    qvARPerStepCallback per_step;
    qvARApplyCallback apply;
    std::uint32_t flags;
    int reverse_mode;                   // 0-6: how an item is undone
    qvARApplyCallback blend;            // reverse modes 4-6
    qvARSessionType* next;              // type list, newest registration first
    std::uint32_t items_recorded;       // everything ever committed; eviction does not reduce it
    std::uint32_t gross_bytes;          // 8 per block plus the block's item bytes
    char name[kQvARNameChars];
    int slot;
    std::int32_t search_window_ms;      // how far back a reverse step looks for earlier items
    bool retired;                       // unregistered while its blocks may still be in the ring
};

// ---- Set-up, state and shut-down ------------------------------------------------------------------

// At engine start, before anything else of the recorder: state 0, no ring, not playing, no types,
// catch-up on, no callbacks. Installs the replay's view of the engine clock.
void qv_AR_Construct();
// Allocates the 32 staging buffers (staging_size bytes each; 0 gives 0x8000), enters state 1, allocates
// the ring when ring_choice is non-zero (its result is the result) and registers "FRAME_BOUNDARY" and
// "DynRigGeneral". Engine start-up passes 0x100000 and 1024.
int qv_AR_Initialise(std::uint32_t staging_size, int ring_choice);
// Changes with every initialisation, which frees every session type: a holder that registered its types
// under another generation must forget them rather than use or unregister them.
std::uint32_t qv_AR_GetGeneration();
// 1 = 10000 bytes, 2 = 100000, 3 = 1000000, 4 = no ring (252), 0 = 254, anything else a size in
// bytes. Releases an existing ring first. 250 in state 0; 252 when the memory cannot be had (state 1).
// Success: an empty ring, state 4, 0.
int qv_AR_AllocateRing(int ring_choice);
// Frees the ring: state 1. 253 below state 2.
int qv_AR_ReleaseRing();
// Empties the ring (and the replay's pending command, playing and halted flags and timers). 253 below
// state 2.
int qv_AR_ClearRing();
int qv_AR_SetStateRecording();   // 4
int qv_AR_SetStateStopped();     // 2
int qv_AR_SetStateSuspended();   // 3
int qv_AR_RecordSwitchOn();
int qv_AR_RecordSwitchOff();
bool qv_AR_IsRecordSwitchOn();
int qv_AR_GetState();
bool qv_AR_IsInitialised();
// The ring's size in bytes in states 2-4, else 0.
std::uint32_t qv_AR_GetRingSize();
qvARSessionType* qv_AR_GetFrameBoundaryType();
// Prints the memory diagnostics (when diagnostics flag 0x40 is on), frees every session type, releases
// the ring and enters state 0. 250 when the state was already 0 (the types are freed all the same).
int qv_AR_PrintMemoryDiagnostics();
// Formats one line (at most 1023 characters) to the log when diagnostics flag 0x40 is on.
void qv_AR_DiagPrintf(const char* format, ...) QV_PRINTF_FORMAT(1, 2);

// ---- Session types --------------------------------------------------------------------------------

// Registers a type; null in state 0, with all 256 slots taken, or without memory. A null name lists as
// "[anonymous]"; names keep at most 31 characters.
qvARSessionType* qv_AR_RegisterSessionType(std::uint32_t item_size, qvARSizeCallback size_callback,
                                           qvARPerStepCallback per_step, qvARApplyCallback apply,
                                           std::uint32_t flags, int reverse_mode, qvARApplyCallback blend,
                                           const char* name, std::int32_t search_window_ms);
// 30 for a null or unknown type. A type whose blocks may still be in the ring keeps its slot as a
// retired record (sizes and flags, no callbacks) until the ring is cleared or released, so the ring
// can still be walked.
int qv_AR_UnregisterSessionType(qvARSessionType* type);
// The type in a slot (null when empty or out of range), and the number of registered types.
qvARSessionType* qv_AR_GetSessionType(int slot);
int qv_AR_GetSessionTypeCount();
int qv_AR_GetSessionSlotHighWater();
// The type list, newest registration first.
qvARSessionType* qv_AR_FirstSessionType();
// Changes whenever the recorder frees every type at once (its shut-down, a second set-up). A caller that
// keeps a type between uses keeps this beside it and registers the type again when it has changed.
std::uint32_t qv_AR_GetSessionTypesGeneration();
// The session type registered by set-up for the dynamics rig's general records ("DynRigGeneral"); the
// rig installs its callbacks on it when the dynamics start.
qvARSessionType* qv_AR_GetRigGeneralType();
// "DENT": the model dents' records (variable size; no object, the model travels in the payload; reverse
// mode 1). Engine start-up registers it unless the dynamics are left out; the dents install their size
// and playback callbacks on it. Registering again gives the same type; null in state 0.
qvARSessionType* qv_AR_RegisterDentType();
qvARSessionType* qv_AR_GetDentType();
// Replaces a type's callbacks (main thread, while nothing replays). 30 for a null type.
int qv_AR_SetSessionTypeCallbacks(qvARSessionType* type, qvARSizeCallback size_callback,
                                  qvARPerStepCallback per_step, qvARApplyCallback apply, qvARApplyCallback blend);

// ---- Recording (any thread) -------------------------------------------------------------------------

// True in state 4 with the record switch on and no replay playing.
bool qv_AR_IsRecording();
// The first free staging buffer, marked as owned by the type; null when all 32 are taken. Does not
// look at the state.
qvARStagingBuffer* qv_AR_AcquireStagingBuffer(qvARSessionType* type);
// An empty owned staging buffer, or null unless recording or when none is free.
qvARStagingBuffer* qv_AR_BeginRecord(qvARSessionType* type);
// Adds one item: 253 for a null buffer, 257 when it does not fit or the buffer holds 65535 items. A
// null payload records zero bytes of the item's size.
int qv_AR_AddItem(qvARStagingBuffer* buffer, void* object, const void* payload);
// Commits the buffer as one block and frees it. A buffer without items writes nothing. Refused (the
// buffer freed all the same): 253 unless recording or for a null buffer, 257 for a block larger than
// the whole ring.
int qv_AR_CommitRecord(qvARStagingBuffer* buffer);
// Begin, one item, commit: 253 unless recording, 258 without a free staging buffer, 257 when the item
// does not fit.
int qv_AR_RecordEvent(qvARSessionType* type, void* object, const void* payload);
// The payload size of an item of the type, in bytes.
std::uint32_t qv_AR_ItemSize(const qvARSessionType* type, const void* object, const void* payload);
// The address right after a block's last item; null when the block's slot is empty.
const std::uint8_t* qv_AR_NextBlock(const std::uint8_t* block);

// ---- Frame boundaries -----------------------------------------------------------------------------

// The payload of a "FRAME_BOUNDARY" item, as stored (little-endian, 8 bytes).
struct qvARFrameBoundary {
    std::int32_t frame_time_ms;      // the clock's frame time stamp
    std::int16_t period_ms;          // the smoothed frame period
    std::int8_t render_offset_ms;    // previous frame time minus frame time, low 8 bits
    std::int8_t period_offset_ms;    // previous period minus period, low 8 bits
};
void qv_AR_ReadFrameBoundary(const void* payload, qvARFrameBoundary* out);

// Records this frame's boundary from the engine clock (253 unless recording).
int qv_AR_RecordFrameBoundary();
// Rewrites the last recorded boundary from the live clock, while that block is still in the ring (the
// frame pacing calls it after moving the frame clock back over a long pause).
void qv_AR_RefreshFrameBoundary();

// ---- Ring access (the walker and tests) -------------------------------------------------------------

struct qvARRingView {
    const std::uint8_t* base;
    const std::uint8_t* end;
    const std::uint8_t* head;
    const std::uint8_t* tail;        // null while empty
    const std::uint8_t* wrap_limit;
    std::uint32_t size;
};
// The ring's bookkeeping (all null without ring).
qvARRingView qv_AR_GetRingView();
// The block header fields.
int qv_AR_BlockSlot(const std::uint8_t* block);
int qv_AR_BlockItemCount(const std::uint8_t* block);
std::int32_t qv_AR_BackLength(const std::uint8_t* at);
// The bytes an item of the type takes in a block (object pointer included).
inline constexpr std::size_t kQvARObjectBytes = sizeof(void*);
