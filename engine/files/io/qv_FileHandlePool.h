// The pool of 1024 engine file handles that every backing takes its handles from.
//
// Opening allocates nothing: a backing takes a cleared slot here and gives it back on close. One lock
// (re-entrant, as archive backings take slots while holding it) guards taking and giving back; a close
// wakes an open that waits for a free slot.
#pragma once

#include <cstdint>

#include "engine/files/io/qv_FileHandle.h"

// Takes the first free slot: cleared, stream state null, in use 1, unbuffered 0, kind 255. Null when
// all 1024 slots are taken.
qvFileHandle* qv_File_AllocHandle();
// Like qv_File_AllocHandle, but while the pool is full waits up to the given time for another thread
// to give a slot back; null when none came free in time.
qvFileHandle* qv_File_AllocHandleWait(std::uint32_t milliseconds);
// Gives a slot back: clears its in-use byte under the lock and wakes a waiting open. Null is ignored.
void qv_File_ReleaseHandle(qvFileHandle* handle);
// Marks every slot free (engine start-up).
void qv_File_ResetPool();
// Slots taken now.
int qv_File_HandlesInUse();
// Enter and leave the pool's lock.
void qv_File_LockPool();
void qv_File_UnlockPool();
