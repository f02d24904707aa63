// qv_ContentLoading: the asynchronous loading as the content front end starts, stops and feeds it, through
// the slots of its part of the record (qvContentLoadingSlots) that the content record fills with these.
//
// Threads: start and stop run on the thread that starts and shuts the content system down; the brigade's
// calls on the main thread.
#pragma once

namespace QV {
class AsyncContentLoader;
class ContextBase;
}  // namespace QV

// The page buffers, then the loader's I/O threads (they read through the content source, which exists by
// now), then the batch loader over them.
void qv_ContentLoading_Start(int ioThreads);
// The batch loader issues no new read, the loader's threads finish the reads in flight and are joined, then
// the batch loader stops and the page buffers go. False, with everything still running, while a mount
// command runs.
bool qv_ContentLoading_Stop();
QV::AsyncContentLoader* qv_ContentLoading_Loader();
// The batch loader's brigade reports its missing file hashes and flushes; nothing without a brigade.
void qv_ContentLoading_FlushBrigade();
// A request queued in the batch loader's brigade; false without a brigade or a request.
bool qv_ContentLoading_QueueInBatch(QV::ContextBase* request);
