// The load brigade: job queues per mount, merged reads, issue order and the end of a batch.
#include "engine/content/async/qv_LoadBrigade.h"

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentBatchLoader.h"
#include "engine/content/async/qv_LoadRequest.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint32_t kBlock = 4096;
constexpr std::uint32_t kReservedJobs = 768;
constexpr std::uint32_t kReservedBatches = 128;

// The sum is made in 64 bits so that adding the block cannot wrap: 5000 gives 9095 / 4096 = 2
// blocks, so 8192. A size above 0xFFFFF000 rounds to 2^32 and comes back as 0, which QueueJob has
// to allow for.
std::uint32_t RoundToBlock(std::uint32_t size) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(size) + kBlock - 1) / kBlock * kBlock);
}

}  // namespace

namespace QV {

// ---- Queue ----------------------------------------------------------------------------------------

LoadBrigadeQueue::LoadBrigadeQueue(IJobDispatcher* dispatcher, const ContentMount* mount, AsyncContentLoader* owner)
    : m_dispatcher(dispatcher) {
    QV_ASSERT_MSG(mount, "LoadBrigadeQueue needs its mount");
    // These are starting capacities, not limits; both vectors can grow past them.
    m_jobs.reserve(kReservedJobs);
    m_batches.reserve(kReservedBatches);
    m_context = new AsyncContextBatch(mount->archivePath.c_str(), this, nullptr, nullptr);
    // Opens the archive; the callables are bound afterwards, so a failed open does not end a batch.
    owner->Submit(m_context, true);
    // Both callables take identity as the file offset of a batch, which is the key FindBatch uses.
    m_context->SetCallbacks(
        [this](const char*, AsyncStatus, std::uint8_t*, std::uint64_t, std::uint32_t identity) {
            OnBatchProcessed(identity);
        },
        [this](std::uint32_t identity) { OnBatchArrived(identity); });
}

// Buffers and requests go back first. The callables are removed before the context is completed,
// because they capture this queue and would otherwise run on an object being destroyed.
LoadBrigadeQueue::~LoadBrigadeQueue() {
    for (LoadBrigadeBatch& batch : m_batches) {
        if (batch.buffer) m_dispatcher->ReleaseBuffer(batch.buffer);
        batch.buffer = nullptr;
    }
    DropJobs(0, static_cast<std::uint32_t>(m_jobs.size()));
    m_context->SetCallbacks(nullptr, nullptr);
    m_context->Complete(AsyncStatus_OK, nullptr, 0);
}

// Takes the half-open range [first, end). The slots stay in the vector with a null request, so the
// job indexes stored in the batches remain right and a second pass releases nothing twice.
void LoadBrigadeQueue::DropJobs(std::uint32_t first, std::uint32_t end) {
    for (std::uint32_t i = first; i < end && i < m_jobs.size(); ++i) {
        if (ContextBase* request = m_jobs[i].request) {
            m_jobs[i].request = nullptr;
            request->Release();
        }
    }
}

void LoadBrigadeQueue::Clear() {
    DropJobs(0, static_cast<std::uint32_t>(m_jobs.size()));
    m_jobs.clear();
    m_batches.clear();
    m_byOffset.clear();
    m_cursor = 0;
}

// Turns the queued jobs into merged reads. Jobs are sorted by offset and joined while the span
// from the batch's start fits kMaxRead; gaps between files are read along. If the limit allows it,
// jobs at 0 (8192 bytes, order 5) and 8192 (4096 bytes, order 2) become one read of 12288 bytes
// with order 2.
void LoadBrigadeQueue::Prepare() {
    std::stable_sort(m_jobs.begin(), m_jobs.end(),
                     [](const LoadBrigadeJob& a, const LoadBrigadeJob& b) { return a.offset < b.offset; });
    m_batches.clear();
    m_byOffset.clear();
    m_cursor = 0;
    if (m_jobs.empty()) {
        // An empty queue gets one placeholder batch whose order makes NextOrder report it as
        // exhausted.
        LoadBrigadeBatch empty;
        empty.order = kExhausted;
        m_batches.push_back(empty);
        return;
    }
    LoadBrigadeBatch open;
    open.firstJob = 0;
    open.offset = m_jobs[0].offset;
    open.size = m_jobs[0].readSize;
    open.order = m_jobs[0].order;
    for (std::uint32_t i = 1; i < m_jobs.size(); ++i) {
        const LoadBrigadeJob& job = m_jobs[i];
        const std::uint64_t span = static_cast<std::uint64_t>(job.offset) + job.readSize - open.offset;
        if (span <= kMaxRead) {
            // The maximum matters when a job ends before the batch does, as a smaller one at the
            // same offset would: the read must not shrink. The batch takes its lowest order, so
            // its most urgent file decides when it is issued.
            open.size = static_cast<std::uint32_t>(std::max<std::uint64_t>(open.size, span));
            open.order = std::min(open.order, job.order);
            continue;
        }
        open.endJob = i;
        m_batches.push_back(open);
        open = LoadBrigadeBatch();
        open.firstJob = i;
        open.offset = job.offset;
        open.size = job.readSize;
        open.order = job.order;
    }
    open.endJob = static_cast<std::uint32_t>(m_jobs.size());
    m_batches.push_back(open);
    // Issue order replaces file order here, so the offset index can only be built afterwards, when
    // the positions are final. The job ranges still refer to the offset-sorted job list.
    std::stable_sort(m_batches.begin(), m_batches.end(),
                     [](const LoadBrigadeBatch& a, const LoadBrigadeBatch& b) { return a.order < b.order; });
    for (std::size_t i = 0; i < m_batches.size(); ++i) m_byOffset[m_batches[i].offset] = i;
}

std::uint32_t LoadBrigadeQueue::NextOrder() const {
    if (m_cursor >= m_batches.size()) return kExhausted;
    const LoadBrigadeBatch& batch = m_batches[m_cursor];
    return batch.firstJob == batch.endJob ? kExhausted : batch.order;
}

// The caller must have seen an order below kExhausted from NextOrder, since the cursor is used
// without a check. The cursor moves on whatever the outcome, so a skipped batch is not tried
// again.
LoadBrigadeQueue::Issue LoadBrigadeQueue::IssueNext() {
    LoadBrigadeBatch& batch = m_batches[m_cursor++];
    bool wanted = false;
    for (std::uint32_t i = batch.firstJob; i < batch.endJob && !wanted; ++i) {
        // One request that is still wanted is enough to read the whole batch; Deliver sorts out
        // the others.
        wanted = m_jobs[i].request && m_jobs[i].request->IsWanted();
    }
    if (!wanted) {
        DropJobs(batch.firstJob, batch.endJob);
        batch.done = true;
        return Issue::Skipped;
    }
    std::uint32_t rounded = 0;
    batch.buffer = m_dispatcher->AcquireBuffer(batch.size, &rounded);
    batch.done = false;
    batch.arrived = 0;
    m_context->position = batch.offset;
    const int posted = qv_ContentIO_PostRead(m_context, batch.buffer, rounded);
    if (posted == 1) return Issue::Issued;
    // The archive could not be opened (or the loader stopped): the batch's requests fail here.
    m_dispatcher->ReleaseBuffer(batch.buffer);
    batch.buffer = nullptr;
    batch.done = true;
    for (std::uint32_t i = batch.firstJob; i < batch.endJob; ++i) {
        if (ContextBase* request = m_jobs[i].request) {
            m_jobs[i].request = nullptr;
            request->Complete(static_cast<AsyncStatus>(posted), nullptr, 0);
        }
    }
    return Issue::Skipped;
}

// The pointer refers into m_batches and holds only until the next Prepare or Clear.
LoadBrigadeBatch* LoadBrigadeQueue::FindBatch(std::uint32_t offset) {
    auto it = m_byOffset.find(offset);
    return it == m_byOffset.end() ? nullptr : &m_batches[it->second];
}

// Each arrival asks for one Flush, which starts at most one further read. An offset that belongs
// to no batch ends the whole brigade's batch, because its bookkeeping can no longer be matched.
void LoadBrigadeQueue::OnBatchArrived(std::uint32_t offset) {
    if (!FindBatch(offset)) {
        AbortAll();
        return;
    }
    m_dispatcher->Flush(0);
}

void LoadBrigadeQueue::Deliver(std::uint32_t offset, std::uint64_t bytes, std::uint8_t* staging) {
    LoadBrigadeBatch* batch = FindBatch(offset);
    if (!batch) return;
    // All bits set is the failure mark for the byte count, so it must be tested before the count
    // is compared with anything.
    const bool failed = bytes == ~std::uint64_t{0};
    batch->arrived = failed || !batch->buffer ? 0 : bytes;
    for (std::uint32_t i = batch->firstJob; i < batch->endJob; ++i) {
        LoadBrigadeJob& job = m_jobs[i];
        ContextBase* request = job.request;
        if (!request) continue;
        // The slot is emptied before the request is passed on, so a later DropJobs cannot release
        // it again.
        job.request = nullptr;
        if (!request->IsWanted()) {
            request->Release();
            continue;
        }
        const std::uint64_t at = job.offset - batch->offset;
        // The test uses the stored size, not the rounded read size, so a short read at the end of
        // an archive can still serve its last file. For a batch at 8192 and a 5000-byte file at
        // 12288, at is 4096 and 9096 bytes suffice. A file that did not arrive is passed on with
        // null data.
        const bool arrived = !failed && batch->buffer && at + job.node->storedSize <= bytes;
        qv_ContentIO_DecodeMember(request, job.node, arrived ? batch->buffer + at : nullptr, job.offset, staging);
    }
}

// Data is available between Deliver and OnBatchProcessed, which takes the buffer away. A failed
// read looks the same as an empty one, as Deliver records 0 for both. Both outputs are written in
// either case, so data must not be null.
bool LoadBrigadeQueue::GetArrivedData(std::uint32_t offset, std::uint8_t** data, std::uint64_t* size) {
    QV_ASSERT_MSG(size, "GetArrivedData needs its size");
    const LoadBrigadeBatch* batch = FindBatch(offset);
    const bool arrived = batch && batch->buffer && batch->arrived != 0;
    *data = arrived ? batch->buffer : nullptr;
    *size = arrived ? batch->arrived : 0;
    return arrived;
}

void LoadBrigadeQueue::OnBatchProcessed(std::uint32_t offset) {
    LoadBrigadeBatch* batch = FindBatch(offset);
    if (!batch) {
        AbortAll();
        return;
    }
    if (batch->buffer) m_dispatcher->ReleaseBuffer(batch->buffer);
    batch->buffer = nullptr;
    batch->done = true;
    // Comes last, because JobDone may run the brigade's completion; the buffer is back in the pool
    // by then.
    m_dispatcher->JobDone(batch->order);
}

// Takes back the buffers only; requests not yet delivered stay in their jobs until DropJobs
// releases them.
void LoadBrigadeQueue::AbortAll() {
    for (LoadBrigadeBatch& batch : m_batches) {
        if (!batch.buffer) continue;
        m_dispatcher->ReleaseBuffer(batch.buffer);
        batch.buffer = nullptr;
        batch.done = true;
    }
    m_dispatcher->FinishAll();
}

// ---- Brigade --------------------------------------------------------------------------------------

CLoadBrigade::CLoadBrigade(AsyncContentLoader* owner, ContentBatchLoader* loader, std::function<void()> completion)
    : m_owner(owner), m_loader(loader), m_completion(std::move(completion)) {}

CLoadBrigade::~CLoadBrigade() { Reset(); }

bool CLoadBrigade::QueueJob(ContextBase* request) {
    if (!request) {
        qv_Log("CLoadBrigade::QueueJob bad async context ERROR ");
        return false;
    }
    // Set up front so that the early returns below leave this status. Two paths replace it: a file
    // too large for a batch gets None, and a queued request gets Pending.
    request->SetStatus(AsyncStatus_ErrorNotFound);
    const ContentContext* context = request->GetContentContext();
    if (!context) {
        qv_Log("CLoadBrigade::QueueJob bad content context ERROR ");
        return false;
    }
    IContentTree* tree = context->GetContentTree();
    if (!tree) {
        qv_Log("CLoadBrigade::QueueJob context is missing content tree ERROR ");
        return false;
    }
    CINodeTree* nodes = tree->GetNodeTree();
    if (!nodes) {
        qv_Log("CLoadBrigade::QueueJob context is missing node tree ERROR ");
        return false;
    }
    const std::uint32_t key =
        request->byContentKey ? request->contentKey : qv_ContentPathKey(request->GetName().c_str());
    // A request built from an index entry is read from that entry.
    const ContentNode* node = request->entry ? request->entry : nodes->FindByKeyRaw(key);
    if (!node) {
        qvLockGuard guard(m_lock);
        // The keys form a set, so a file asked for many times is reported once.
        m_missingKeys.insert(key);
        return false;
    }
    // Queues are kept per mount, so a node without one has no archive to be read from.
    if (!node->IsFile() || !node->mount) {
        qv_Log("CLoadBrigade::QueueJob missing source location ERROR ");
        return false;
    }
    if (node->storedSize == 0) {
        qv_Log("CLoadBrigade::QueueJob file 0x%08x has zero size ERROR", key);
        return false;
    }
    const std::uint32_t readSize = RoundToBlock(node->storedSize);
    // Both sizes are tested because rounding can wrap: a stored size of 0xFFFFF001 gives a read
    // size of 0, which would pass the first test alone.
    if (readSize > LoadBrigadeQueue::kMaxRead || node->storedSize > LoadBrigadeQueue::kMaxRead) {
        // One read goes into one pool buffer: a larger file is read on its own by the caller.
        qv_Log("CLoadBrigade::QueueJob file 0x%08x is larger than a batch read (%u bytes)", key, node->storedSize);
        request->SetStatus(AsyncStatus_None);
        return false;
    }
    qvLockGuard guard(m_lock);
    // GetQueue takes m_lock again on the same thread, so the lock has to be re-entrant.
    LoadBrigadeQueue* queue = GetQueue(node->mount);
    if (!queue) return false;
    request->SetStatus(AsyncStatus_Pending);
    // This reference belongs to the job and keeps the request alive until it is delivered or
    // dropped.
    request->AddRef();
    LoadBrigadeJob job;
    job.request = request;
    job.node = node;
    job.offset = node->offset;
    job.readSize = readSize;
    // The counter is shared by the queues of all mounts, which lets Flush compare their orders
    // directly.
    job.order = m_orderCounter++;
    queue->AddJob(job);
    return true;
}

LoadBrigadeQueue* CLoadBrigade::GetQueue(const ContentMount* mount) {
    if (!mount) return nullptr;
    qvLockGuard guard(m_lock);
    std::unique_ptr<LoadBrigadeQueue>& slot = m_queues[mount];
    if (!slot) slot = std::make_unique<LoadBrigadeQueue>(this, mount, m_owner);
    return slot.get();
}

// Creates the queues ahead of time, so the first QueueJob for one of these mounts need not wait
// for its archive to open.
void CLoadBrigade::PrepareForTree(CINodeTree* tree) {
    if (!tree || !tree->GetOwner()) return;
    std::vector<const ContentMount*> mounts;
    tree->GetOwner()->GetMounts().ForEach([&](ContentMount& mount) {
        if (mount.trees.count(tree->GetId())) mounts.push_back(&mount);
    });
    // The queues open their archives outside the mount table's lock.
    for (const ContentMount* mount : mounts) GetQueue(mount);
}

void CLoadBrigade::Prepare() {
    qvLockGuard guard(m_lock);
    for (auto& entry : m_queues) entry.second->Prepare();
}

// The queues are swapped out under the lock but destroyed after it is let go, because their
// destructors return buffers, release requests and complete contexts.
void CLoadBrigade::Reset() {
    std::map<const ContentMount*, std::unique_ptr<LoadBrigadeQueue>> gone;
    {
        qvLockGuard guard(m_lock);
        m_missingKeys.clear();
        gone.swap(m_queues);
        m_drained = true;
        m_outstanding.store(0);
        m_orderCounter = 0;
    }
    gone.clear();
}

// Keeps the queues and so their opened archives, unlike Reset, and only empties them. Clearing
// m_drained lets Flush issue again, and clearing m_finished allows one more completion. No read
// may be in flight, since the count and the batches are wiped.
void CLoadBrigade::BeginBatch() {
    qvLockGuard guard(m_lock);
    m_drained = false;
    m_finished = false;
    m_outstanding.store(0);
    m_orderCounter = 0;
    m_readsIssued = 0;
    for (auto& entry : m_queues) entry.second->Clear();
}

// Flush returns at once from now on. Reads already issued still count down in JobDone, and the
// last of them runs the completion.
void CLoadBrigade::Halt() {
    qvLockGuard guard(m_lock);
    m_drained = true;
}

bool CLoadBrigade::IsIdle() const {
    qvLockGuard guard(m_lock);
    // At or below zero, because FinishAll sets the count to 0 while a read may still report to
    // JobDone and take it to -1.
    return m_drained && m_outstanding.load() <= 0;
}

std::uint32_t CLoadBrigade::GetReadsIssued() const {
    qvLockGuard guard(m_lock);
    return m_readsIssued;
}

std::size_t CLoadBrigade::GetQueueCount() const {
    qvLockGuard guard(m_lock);
    return m_queues.size();
}

// The keys are kept until Reset, so a second call lists them again.
void CLoadBrigade::ReportMissingFileHashes() const {
    qvLockGuard guard(m_lock);
    if (m_missingKeys.empty()) return;
    qv_Log("LoadBrigade::ReportMissingFileHashes()");
    for (std::uint32_t key : m_missingKeys) {
        char line[512];
        std::snprintf(line, sizeof line, "CLoadBrigade::QueueJob file hash lookup failed 0x%08x", key);
        qv_Log("%s", line);
    }
}

// Issues at most one read per call: the batch with the lowest order over all mounts, so next
// orders of 4 and 1 send the second queue first. The loop goes round again only when a batch was
// skipped, and once no queue has work left the brigade is drained.
void CLoadBrigade::Flush(std::uint32_t /*order*/) {
    qvLockGuard guard(m_lock);
    if (m_drained) return;
    for (;;) {
        LoadBrigadeQueue* next = nullptr;
        std::uint32_t best = LoadBrigadeQueue::kExhausted;
        for (auto& entry : m_queues) {
            const std::uint32_t order = entry.second->NextOrder();
            if (order < best) {  // strict: ties stay with the first queue in map order
                best = order;
                next = entry.second.get();
            }
        }
        if (!next) {
            m_drained = true;
            return;
        }
        if (next->IssueNext() == LoadBrigadeQueue::Issue::Issued) {
            // Counting after the read was posted works because JobDone needs m_lock too, so it
            // cannot subtract before this addition.
            m_outstanding.fetch_add(1);
            ++m_readsIssued;
            return;
        }
    }
}

void CLoadBrigade::JobDone(std::uint32_t /*order*/) {
    bool finished = false;
    {
        qvLockGuard guard(m_lock);
        // fetch_sub returns the old value, hence the extra subtraction. With two reads out and the
        // brigade drained, the first call leaves 1 and the second reaches 0 and finishes the
        // batch.
        finished = m_outstanding.fetch_sub(1) - 1 <= 0 && m_drained && !m_finished;
        if (finished) m_finished = true;
    }
    // Called without the lock, so the completion may use the brigade or wait for another thread
    // that does.
    if (finished && m_completion) m_completion();
}

void CLoadBrigade::FinishAll() {
    bool finished = false;
    {
        qvLockGuard guard(m_lock);
        m_outstanding.store(0);
        m_drained = true;
        // m_finished is shared with JobDone, so whichever gets there first runs the completion and
        // the other does not.
        finished = !m_finished;
        m_finished = true;
    }
    if (finished && m_completion) m_completion();
}

std::uint8_t* CLoadBrigade::AcquireBuffer(std::uint32_t size, std::uint32_t* rounded) {
    return m_loader->AcquireBuffer(size, rounded);
}

void CLoadBrigade::ReleaseBuffer(std::uint8_t* buffer) { m_loader->ReleaseBuffer(buffer); }

}  // namespace QV
