// qvBodyList: the default world's body list as other threads may read it.
//
// The list is walked from the world's first body lump through each body's next lump. The physics step
// holds it for writing while it runs; readers on other threads (the navigation's body sweeps, made from
// the pedestrian jobs) hold it shared. A shared hold can be tried (it fails at once while a writer on
// another thread holds the list) or waited for (yielding the thread meanwhile); it is given back with one
// release. The writer's own thread may read while it writes.
//
// The counter is a reader count and a writer mark (the writer's thread): a reader counts itself in and
// then looks at the mark, the writer sets the mark and then waits for the count to drain, so that the two
// never miss each other (both sides use sequentially consistent operations).
//
// Threads: any thread. A writer must not start while its own thread holds the list shared.
#pragma once

namespace QV {
class Lump;
}

// A shared hold, or false at once when another thread writes.
bool qv_BodyList_TryShared();
// A shared hold, yielding while another thread writes.
void qv_BodyList_WaitShared();
void qv_BodyList_ReleaseShared();
// The write hold of the physics step: waits for the readers on other threads to leave.
void qv_BodyList_BeginWrite();
void qv_BodyList_EndWrite();
// Whether a thread other than the caller holds the list for writing.
bool qv_BodyList_IsWrittenElsewhere();
// The first body lump of the default world (null without one); the next is lump->physicsObject->nextLump.
QV::Lump* qv_BodyList_First();

// The write hold for a scope.
class qvBodyListWriteHold {
public:
    qvBodyListWriteHold() { qv_BodyList_BeginWrite(); }
    ~qvBodyListWriteHold() { qv_BodyList_EndWrite(); }
    qvBodyListWriteHold(const qvBodyListWriteHold&) = delete;
    qvBodyListWriteHold& operator=(const qvBodyListWriteHold&) = delete;
};
