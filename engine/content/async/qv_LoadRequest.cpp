// Load requests: the base, completion, and the kinds.
#include "engine/content/async/qv_LoadRequest.h"

#include "engine/content/async/qv_ContentRegister.h"
#include "engine/content/async/qv_PageBufferPool.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/async/qv_ContentAsyncState.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"

#include <vector>

namespace QV {

// Carries a content load from construction to deletion: the kinds store their settings, Complete
// publishes the result, and Release tears the request down. Complete hands its outcome along the
// chain built by ChainAfter, settles the register entry, then runs the completions and gives up a
// reference. The base leaves object ownership to AttachObject and DetachObject, so the same
// completion code serves counted models and materials, heap bytes and pool pages. Chains and
// entries are guarded by the process-wide lock returned here, status and object by each request's
// own lock.
qvRecursiveMutex& qv_ContentRegister_GetLock() { return qv_Content_AsyncState().registerLock; }

// A null name becomes the empty string, since a std::string must not be built from a null pointer.
ContextBase::ContextBase(const char* requestName, std::uint32_t requestType, std::uint32_t requestMode)
    : type(requestType), mode(requestMode), name(requestName ? requestName : "") {}

ContextBase::ContextBase(const ContentNode* fromEntry, std::uint32_t requestType)
    : entry(fromEntry), type(requestType), mode(kRequestMode_Async) {}

// Only the caller that takes the count from 1 to 0 goes on; acq_rel makes the other holders'
// earlier writes visible to it. The virtual DetachObject and ReleaseBuffers run before delete,
// because inside the base destructor they would no longer reach the derived kind.
bool ContextBase::Release() {
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    DetachObject();
    ReleaseBuffers();
    // Complete has already closed the file and cleared the pointer; this covers a request dropped
    // without completing.
    if (file) {
        qv_FClose(file);
        file = nullptr;
    }
    if (readBuffer && readBuffer != callerBuffer && readBuffer != unpackBuffer) qv_Mem_Free(readBuffer);
    readBuffer = nullptr;
    delete this;
    return true;
}

void ContextBase::SetStatus(AsyncStatus value) {
    qvLockGuard guard(lock);
    status = value;
}

AsyncStatus ContextBase::GetStatus() const {
    qvLockGuard guard(lock);
    return status;
}

void* ContextBase::GetObject() const {
    qvLockGuard guard(lock);
    return object;
}

// Storing the object already held changes no reference, whatever the flag says. For a new model,
// alreadyReferenced true adds one reference, the request's; false adds two, the second left for
// the caller.
void ContextBase::SetObject(void* newObject, bool alreadyReferenced) {
    if (newObject == object) return;
    DetachObject();
    object = newObject;
    AttachObject();
    if (!alreadyReferenced) AttachObject();
}

// With A followed by B, A.ChainAfter(C) gives A, C, B. The request's own next is overwritten, so
// it must not bring a chain of its own. Callers hold the register lock; none is taken here.
void ContextBase::ChainAfter(ContextBase* request) {
    if (request) {
        request->AddRef();
        request->next = next;
        next = request;
        return;
    }
    // The link is cleared before the chain's reference is dropped, as that Release may delete the
    // request it pointed to.
    ContextBase* following = next;
    next = nullptr;
    if (following) following->Release();
}

void ContextBase::TakeRawSettings(const RawContext& context) {
    callerBuffer = static_cast<std::uint8_t*>(context.GetDestination());
    callerBufferSize = context.GetDestinationSize();
    unbuffered = context.IsUnbuffered();
}

// The caller must own a reference, which this call consumes. Example: a creator's reference plus
// the register entry's make 2; settling the entry leaves 1, and the final Release reaches 0 and
// returns true. If a load handler holds a third, the result is false and the request lives on.
bool ContextBase::Complete(AsyncStatus completedStatus, void* completedObject, std::uint32_t completedPosition) {
    {
        qvLockGuard guard(lock);
        status = completedStatus;
        // Completing with the object already stored must not detach it: for text and raw requests
        // that would free the very bytes being delivered.
        if (completedObject != object) {
            DetachObject();
            object = completedObject;
            AttachObject();
        }
    }
    // The waiters taken off the chain; theirs are the chain's references, dropped below.
    std::vector<ContextBase*> waiters;
    {
        qvLockGuard guard(qv_ContentRegister_GetLock());
        // Each waiter leaves the chain before it learns its status: a manual waiter's thread acts on the
        // new status at once (it completes its own request, which takes this lock and must then find
        // nothing behind it), so every link is cut here, under the lock, never after it.
        ContextBase* waiting = next;
        next = nullptr;
        while (waiting) {
            ContextBase* following = waiting->next;
            waiting->next = nullptr;
            // The entry may be removed further down, so a waiter must not keep a pointer to it.
            waiting->registerEntry = nullptr;
            {
                qvLockGuard waitingGuard(waiting->lock);
                // A waiter that already completed itself (a manual request its caller gave up on, as a
                // load of a file from inside its own read does) keeps its result: nobody is left to
                // take the object's reference meant for its caller.
                if (waiting->status == AsyncStatus_Pending) {
                    waiting->status = completedStatus;
                    if (completedObject != waiting->object) {
                        waiting->DetachObject();
                        waiting->object = completedObject;
                        // Attached twice: one reference belongs to the waiting request and goes
                        // with its DetachObject, the other is for that waiter's caller.
                        waiting->AttachObject();
                        waiting->AttachObject();
                    }
                }
            }
            waiters.push_back(waiting);
            waiting = following;
        }
        // Only the request the entry names as its first settles it. On success the entry stays and
        // records the object.
        if (registerEntry && registerEntry->first == this) {
            ContentRegisterEntry* settled = registerEntry;
            ContentRegister* from = owner;
            settled->object = object;
            settled->first = nullptr;
            registerEntry = nullptr;
            owner = nullptr;
            // The entry's reference on this request: the caller's reference keeps it alive below.
            refCount.fetch_sub(1, std::memory_order_acq_rel);
            if (!completedObject && from) from->RemoveEntry(settled);
        }
        registerEntry = nullptr;
        owner = nullptr;
    }
    // Completions run after both locks taken here are released: they read the result through
    // GetStatus and GetObject, which lock the request again, and a callable may take any time.
    OnComplete(completedPosition);
    for (ContextBase* waiter : waiters) {
        waiter->OnComplete(completedPosition);
        // Drops the chain's reference, which kept the waiter alive through its OnComplete.
        waiter->Release();
    }
    // Done here rather than left to Release, because a load handler may keep the finished request
    // for long and would hold the file and read buffer with it.
    if (file) {
        qv_FClose(file);
        file = nullptr;
    }
    if (readBuffer && readBuffer != callerBuffer && readBuffer != unpackBuffer) qv_Mem_Free(readBuffer);
    readBuffer = nullptr;
    // The request may be gone after this, so no member may be touched past it.
    return Release();
}

const char* ContextBase::GetTypeName(std::uint32_t code) {
    static const char* const kNames[] = {"AsyncLoadRaw",      "AsyncLoadText",  "AsyncLoadImage",
                                         "AsyncLoadMaterial", "AsyncLoadModel", "AsyncLoadLump"};
    return code < 6 ? kNames[code] : "";
}

const char* ContextBase::GetStatusName(std::int32_t code) { return qv_AsyncStatus_GetShortName(code); }

// ---- Kinds ----------------------------------------------------------------------------------------

namespace {

// These helpers accept null because a failed load completes with a null object.
void QvRequestAttachModel(void* object) {
    if (object) static_cast<Model*>(object)->AddRef();
}
void QvRequestDetachModel(void* object) {
    // The request's object pointer is not cleared, so whoever detaches must overwrite it at once,
    // as SetObject and Complete do, or delete the request.
    if (object) static_cast<Model*>(object)->Release();
}
void QvRequestAttachMaterial(void* object) {
    if (object) static_cast<Material*>(object)->AddRef();
}
void QvRequestDetachMaterial(void* object) {
    if (object) static_cast<Material*>(object)->Release();
}

}  // namespace

void SynchronousContextModel::AttachObject() { QvRequestAttachModel(object); }
void SynchronousContextModel::DetachObject() { QvRequestDetachModel(object); }
void SynchronousContextMaterial::AttachObject() { QvRequestAttachMaterial(object); }
void SynchronousContextMaterial::DetachObject() { QvRequestDetachMaterial(object); }

// This kind overrides neither AttachObject nor DetachObject, so the request holds no reference on
// its lump.
AsyncContextLump::AsyncContextLump(const char* path, LumpCompletion completion, std::uint32_t user,
                                   const LumpContext& context)
    : ContextBase(path, kContentType_Lump, kRequestMode_Async), m_completion(std::move(completion)), m_user(user),
      m_context(context) {}

void AsyncContextLump::OnComplete(std::uint32_t /*position*/) {
    if (m_completion) m_completion(name.c_str(), GetStatus(), static_cast<Lump*>(GetObject()), m_user);
}

// The top bit of the low flag word makes the request private: with it set the mode is 0x1 | 0x2 =
// 0x3, otherwise 0x1.
AsyncContextModel::AsyncContextModel(const char* path, ModelCompletion completion, std::uint32_t user,
                                     const ModelContext& context)
    : ContextBase(path, kContentType_Model,
                  kRequestMode_Async | ((context.GetModelFlags().low & 0x80000000u) ? kRequestMode_Private : 0)),
      m_completion(std::move(completion)), m_user(user), m_context(context) {}

void AsyncContextModel::OnComplete(std::uint32_t /*position*/) {
    if (m_completion) m_completion(name.c_str(), GetStatus(), static_cast<Model*>(GetObject()), m_user);
}
void AsyncContextModel::AttachObject() { QvRequestAttachModel(object); }
void AsyncContextModel::DetachObject() { QvRequestDetachModel(object); }

AsyncContextMaterial::AsyncContextMaterial(const char* path, MaterialCompletion completion, std::uint32_t user,
                                           const MaterialContext& context)
    : ContextBase(path, kContentType_Material, kRequestMode_Async), m_completion(std::move(completion)), m_user(user),
      m_context(context) {}

void AsyncContextMaterial::OnComplete(std::uint32_t /*position*/) {
    if (m_completion) m_completion(name.c_str(), GetStatus(), static_cast<Material*>(GetObject()), m_user);
}
void AsyncContextMaterial::AttachObject() { QvRequestAttachMaterial(object); }
void AsyncContextMaterial::DetachObject() { QvRequestDetachMaterial(object); }

// The type of the context picks the KindOf and TakeSettings overloads, so text and raw requests
// share this constructor.
template <class Context>
AsyncContextData<Context>::AsyncContextData(const char* path, DataCompletion completion, std::uint32_t user,
                                            const Context& context)
    : ContextBase(path, KindOf(context), kRequestMode_Async), m_completion(std::move(completion)), m_user(user),
      m_context(context) {
    TakeSettings(context);
}

template <class Context>
AsyncContextData<Context>::AsyncContextData(const ContentNode* fromEntry, DataCompletion completion, std::uint32_t user,
                                            const Context& context)
    : ContextBase(fromEntry, KindOf(context)), m_completion(std::move(completion)), m_user(user), m_context(context) {
    // The base constructor set mode 0x1; adding the private bit gives 0x3.
    mode |= kRequestMode_Private;
    TakeSettings(context);
}

// The text version leaves unbuffered at its default, false; the raw overload goes through
// TakeRawSettings, which also copies that flag.
template <class Context>
void AsyncContextData<Context>::TakeSettings(const ContentContext& context) {
    callerBuffer = static_cast<std::uint8_t*>(context.GetDestination());
    callerBufferSize = context.GetDestinationSize();
}

template <class Context>
void AsyncContextData<Context>::OnComplete(std::uint32_t /*position*/) {
    if (m_completion) m_completion(name, GetStatus(), static_cast<std::uint8_t*>(GetObject()), unpackedSize, m_user);
}

// Data other than the caller's buffer must come from the qv_Mem allocator, as it is freed here.
// Clearing object makes a second detach harmless.
template <class Context>
void AsyncContextData<Context>::DetachObject() {
    if (object && object != callerBuffer) qv_Mem_Free(object);
    object = nullptr;
}

// The member templates are defined in this source, and the header declares these two
// instantiations extern; another context type needs its own line here.
template class AsyncContextData<ContentContext>;
template class AsyncContextData<RawContext>;

AsyncContextVTPage::AsyncContextVTPage(const char* path, DataCompletion completion, std::uint32_t user,
                                       const RawContext& context)
    : ContextBase(path, kContentType_VtPage, kRequestMode_Async), m_completion(std::move(completion)), m_user(user),
      m_context(context), m_pool(&PageBufferPool::Global()) {
    TakeRawSettings(context);
    // Must follow TakeRawSettings, which would overwrite it with the context's own choice.
    unbuffered = true;
}

void AsyncContextVTPage::OnComplete(std::uint32_t completedPosition) {
    if (m_completion)
        m_completion(name, GetStatus(), static_cast<std::uint8_t*>(GetObject()), unpackedSize, completedPosition);
}

// A repeated call keeps the buffer already acquired. If the pool gives none, the size stays 0, so
// buffer and size agree.
void AsyncContextVTPage::PrepareDecode(const UnpackDescription& /*description*/) {
    if (unpackBuffer) return;
    std::uint32_t size = 0;
    unpackBuffer = m_pool->Acquire(&size);
    unpackBufferSize = unpackBuffer ? size : 0;
}

// Reached from the last Release, not from Complete, so a page's buffer stays out of the pool while
// a handler holds the request.
void AsyncContextVTPage::ReleaseBuffers() {
    if (!unpackBuffer) return;
    m_pool->Release(unpackBuffer);
    unpackBuffer = nullptr;
    unpackBufferSize = 0;
}

}  // namespace QV
