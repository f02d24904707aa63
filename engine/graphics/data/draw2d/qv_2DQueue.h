// The 2D command pool and the list table: where every thread's 2D commands wait for the renderer.
//
// Pool: a growable array of command slots and a use counter. Submitting takes the next slot with one
// atomic increment; a command that finds the pool full is dropped, and the overflow flag makes the next
// end of frame grow the pool by the number of commands attempted (at least 256) while the new size stays
// below 4096 slots. The pool never shrinks.
//
// Lists: one entry per viewport used this frame, in order of first use, plus screen entries. A viewport's
// commands always join its first list; screen commands join the last entry only when it is a screen
// entry, so screen drawing that follows another viewport's list starts a new list and keeps its place
// in the drawing order. Chaining into a list is lock-free (compare-exchange on the links).
//
// Locking. The table's reader/writer spin lock (re-entrant for the writer) is held shared for the whole
// of a submission (slot, list, copy and chain) and exclusively while a list entry is added and while the
// renderer walks the lists and ends the frame. So a slot is never written while the frame that owns it
// ends, and the pool only grows when no submission is in flight. The rendering thread may submit while
// it walks the lists (the writer re-enters).
//
// A slot is valid until the end of the frame in which it was filled. The pool and the table live in one
// record, made on first use; qv_2D_Reset (graphics start-up and shut-down) releases what queued commands
// hold and returns the record to its first-use state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

inline constexpr std::uint32_t kQv2DPoolInitialSlots = 1024;
inline constexpr std::uint32_t kQv2DPoolGrowthMinimum = 256;
inline constexpr std::uint32_t kQv2DPoolLimit = 4096;  // the pool grows only while its new size stays below
inline constexpr std::size_t kQv2DListTableInitialRoom = 8;

struct qv2DCommandPool {
    std::vector<qv2DCommand> slots;     // resized only under the table's exclusive lock
    std::atomic<std::uint32_t> used{0}; // commands attempted this frame
    std::atomic<bool> overflow{false};  // a command found the pool full this frame
};

struct qv2DListTable {
    std::vector<std::unique_ptr<qv2DList>> entries;  // entries beyond count are kept for reuse
    std::size_t count = 0;                           // entries in use this frame
};

// The renderer's walk over the lists.
struct qv2DListIterator {
    qv2DList* list = nullptr;  // the current entry; null past the end
    std::size_t index = 0;
    bool locked = false;       // the walk holds the table's exclusive lock
};

// Submission results.
inline constexpr int kQv2DSubmit_Stored = 0;  // also when 2D drawing is unavailable
inline constexpr int kQv2DSubmit_PoolFull = 1;

// Clears the links, images, viewport, blend, vertex data, count and sampler set, and copies the calling
// thread's filter mode, shader override and address modes.
void qv_2D_InitCommand(qv2DCommand* command);
// Writes count freshly initialised commands (the calling thread's settings) into consecutive slots.
void qv_2D_FillEmptyCommands(qv2DCommand* slots, std::size_t count);
// Stores and chains a command for the viewport (null: the screen). 0 when stored or when 2D drawing is
// unavailable (nothing stored), 1 when the pool was full. A command that is not stored has its
// references released (qv_2D_ReleaseCommandReferences).
int qv_2D_Submit(QV::Viewport* viewport, qv2DCommand* command);
// qv_2D_Submit to the calling thread's current viewport.
int qv_2D_SubmitToCurrent(qv2DCommand* command);
// Appends a slot to a list's chain without a lock; nothing when the slot is already linked.
void qv_2D_AppendToList(qv2DList* list, qv2DCommand* slot);

// The first entry (null when there is none); takes the table's exclusive lock when there is one.
qv2DList* qv_2D_BeginLists(qv2DListIterator* iterator);
// The following entry; after the last one ends the frame and releases the lock.
qv2DList* qv_2D_AdvanceList(qv2DListIterator* iterator);
// Releases the lock of a walk that stopped early (the frame is not ended).
void qv_2D_EndLists(qv2DListIterator* iterator);
// The entry after the given one, or null; the caller holds the table's lock.
qv2DList* qv_2D_NextList(const qv2DList* entry);
// Counter to 0, pool growth after an overflow (overflow flag cleared either way), table emptied.
void qv_2D_EndFrame();

qv2DListTable* qv_2D_GetListTable();
qv2DCommandPool* qv_2D_GetPool();
qvRWSpinLock& qv_2D_LockListTable();
// Empties the table and gives it room for 8 entries; the caller holds the table's lock exclusively.
void qv_2D_CreateListTable();
// Grows the pool to at least 1024 slots filled with the template; the caller holds the table's lock
// exclusively.
void qv_2D_InitPool(const qv2DCommand& templateCommand);

// Releases the references of every queued command and returns the pool and the table to their first-use
// state (1024 slots, no lists).
void qv_2D_Reset();
