// Load requests: the object that travels through the asynchronous content loader for one file.
//
// QV::ContextBase names the file, keeps what the reads need (buffers, sizes, the open file), the status
// and the loaded object, and the links of the request register (an entry, a chain of requests waiting
// for the same asset). One class per kind of content: asynchronous requests call their completion
// callable when done; synchronous ("manual") requests are completed by the thread that loads the file
// itself (qv_LoadHandler.h).
//
// References: a request starts with one (its creator's); every holder (a load handler, the loader during
// a submit or a read, a register entry, the request it is chained behind) takes one and drops it when
// done. The last Release detaches the object, returns the buffers and deletes the request.
//
// Complete(status, object, position): stores status and object (under the request's lock), takes every
// request chained behind it off the chain and then hands it both (under the register lock, so that a
// manual waiter woken by its status finds its links already cut), settles the register entry (a null object
// removes it, so that a later request reads again), calls OnComplete on this request and then on every
// chained one (releasing the chain's references), closes the file, frees the read buffer unless it is the
// caller's or the unpack buffer, and consumes one reference: true when that deleted the request.
//
// Threads: reference counts are atomic; status and object are written and read under the request's
// lock; chains and entries change only under the register lock (qv_ContentRegister.h). OnComplete and
// the completion callables run on the completing thread (a content I/O thread, or the submitting thread
// for requests completed at once).
#pragma once

#include "engine/content/async/qv_AsyncStatus.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/system/locks/qv_Mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct qvFileHandle;

namespace QV {

class ContentRegister;
struct ContentRegisterEntry;
struct ContentNode;
class Lump;
class Material;
class Model;
class PageBufferPool;

// What the unpacking of a finished read needs of the file.
struct UnpackDescription {
    std::uint32_t flags = 0;           // kQvFileFlag_* of the file
    std::uint64_t storedSize = 0;
    std::uint64_t unpackedSize = 0;
    std::uint32_t compressionKind = 0;  // 1: the deflate stream starts with a two-byte header
};

inline constexpr std::uint32_t kRequestMode_Async = 0x1;
inline constexpr std::uint32_t kRequestMode_Private = 0x2;

class ContextBase {
public:
    ContextBase(const char* name, std::uint32_t type, std::uint32_t mode);
    // From a content index entry: mode 1, no name.
    ContextBase(const ContentNode* entry, std::uint32_t type);
    ContextBase(const ContextBase&) = delete;
    ContextBase& operator=(const ContextBase&) = delete;

    virtual void OnComplete(std::uint32_t /*position*/) {}
    virtual void OnReadFinished(std::uint32_t /*position*/) {}
    // A batch request hands the read that arrived to its members (bytes: the transfer, ~0 on failure).
    virtual void DecodeBatch(std::uint32_t /*position*/, std::uint64_t /*bytes*/, std::uint8_t* /*staging*/) {}
    virtual const ContentContext* GetContentContext() const { return nullptr; }
    virtual void Cancel() { wanted = false; }
    virtual bool IsWanted() const { return wanted; }
    virtual void PrepareDecode(const UnpackDescription& /*description*/) {}
    virtual void ReleaseBuffers() {}
    std::uint32_t GetType() const { return type; }
    // Take / give back the request's reference on object (kind-specific; nothing here).
    virtual void AttachObject() {}
    virtual void DetachObject() {}

    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // True when this dropped the last reference and deleted the request.
    bool Release();
    bool Complete(AsyncStatus status, void* completedObject, std::uint32_t position);
    // Stores object (detaching the old one, attaching the new one; twice when not already referenced).
    void SetObject(void* newObject, bool alreadyReferenced);
    // Inserts request right behind this one (it takes one reference); null cuts the chain after this one.
    void ChainAfter(ContextBase* request);

    void SetRegisterEntry(ContentRegisterEntry* entry) { registerEntry = entry; }
    void SetStatus(AsyncStatus value);
    AsyncStatus GetStatus() const;
    void* GetObject() const;
    std::uint64_t GetUnpackedSize() const { return unpackedSize; }
    const std::string& GetName() const { return name; }
    bool HasModeBits(std::uint32_t mask) const { return (mode & mask) != 0; }
    bool IsPrivate() const { return (mode & kRequestMode_Private) != 0; }
    void TakeRawSettings(const RawContext& context);
    std::int32_t GetRefCount() const { return refCount.load(std::memory_order_relaxed); }

    // "AsyncLoadRaw" ... "AsyncLoadLump" for 0-5, "" otherwise.
    static const char* GetTypeName(std::uint32_t type);
    // The short status name, "<Unkown>" for other values.
    static const char* GetStatusName(std::int32_t status);

    // ---- Read state (the loader's) -----------------------------------------------------------------
    const ContentNode* entry = nullptr;
    qvFileHandle* file = nullptr;
    std::uint32_t position = 0;
    std::uint8_t* readBuffer = nullptr;
    std::uint64_t readSize = 0;
    std::uint8_t* callerBuffer = nullptr;
    std::uint32_t callerBufferSize = 0;
    std::uint8_t* unpackBuffer = nullptr;
    std::uint32_t unpackBufferSize = 0;
    bool unbuffered = false;
    ContentRegister* owner = nullptr;  // the register holding its entry
    ContextBase* next = nullptr;
    ContentRegisterEntry* registerEntry = nullptr;
    std::uint64_t unpackedSize = 0;
    // A request by content key: a batch finds its file by this key in the context's tree rather than by
    // the key of its name (files mounted by their content hashes).
    bool byContentKey = false;
    std::uint32_t contentKey = 0;

protected:
    virtual ~ContextBase() = default;

    mutable qvMutex lock;  // status and object
    std::uint32_t type;
    std::uint32_t mode;
    std::string name;
    AsyncStatus status = AsyncStatus_None;
    void* object = nullptr;
    std::atomic<std::int32_t> refCount{1};
    bool wanted = true;
};

// ---- Kinds ----------------------------------------------------------------------------------------

using LumpCompletion = std::function<void(const char* name, AsyncStatus status, Lump* lump, std::uint32_t user)>;
using ModelCompletion = std::function<void(const char* name, AsyncStatus status, Model* model, std::uint32_t user)>;
using MaterialCompletion =
    std::function<void(const char* name, AsyncStatus status, Material* material, std::uint32_t user)>;
using DataCompletion = std::function<void(const std::string& name, AsyncStatus status, std::uint8_t* data,
                                          std::uint64_t size, std::uint32_t user)>;

// Models and materials: one reference on the object per attach.
class SynchronousContextModel : public ContextBase {
public:
    SynchronousContextModel(const char* path, bool isPrivate)
        : ContextBase(path, kContentType_Model, isPrivate ? kRequestMode_Private : 0) {}
    void AttachObject() override;
    void DetachObject() override;
};

class SynchronousContextMaterial : public ContextBase {
public:
    explicit SynchronousContextMaterial(const char* path) : ContextBase(path, kContentType_Material, 0) {}
    void AttachObject() override;
    void DetachObject() override;
};

class AsyncContextLump : public ContextBase {
public:
    AsyncContextLump(const char* path, LumpCompletion completion, std::uint32_t user, const LumpContext& context);
    void OnComplete(std::uint32_t position) override;
    const ContentContext* GetContentContext() const override { return &m_context; }
    const LumpContext& GetLumpContext() const { return m_context; }

private:
    LumpCompletion m_completion;
    std::uint32_t m_user;
    LumpContext m_context;
};

class AsyncContextModel : public ContextBase {
public:
    AsyncContextModel(const char* path, ModelCompletion completion, std::uint32_t user, const ModelContext& context);
    void OnComplete(std::uint32_t position) override;
    const ContentContext* GetContentContext() const override { return &m_context; }
    const ModelContext& GetModelContext() const { return m_context; }
    void AttachObject() override;
    void DetachObject() override;

private:
    ModelCompletion m_completion;
    std::uint32_t m_user;
    ModelContext m_context;
};

class AsyncContextMaterial : public ContextBase {
public:
    AsyncContextMaterial(const char* path, MaterialCompletion completion, std::uint32_t user,
                         const MaterialContext& context);
    void OnComplete(std::uint32_t position) override;
    const ContentContext* GetContentContext() const override { return &m_context; }
    const MaterialContext& GetMaterialContext() const { return m_context; }
    void AttachObject() override;
    void DetachObject() override;

private:
    MaterialCompletion m_completion;
    std::uint32_t m_user;
    MaterialContext m_context;
};

// Text and raw bytes: the object is the data; it is freed with the request unless it is the caller's
// destination buffer. The two kinds differ only in their context: text requests take the destination of
// a ContentContext, raw ones the settings of a RawContext (its destination and unbuffered reads).
//
// A raw request may also be built straight from an archive's index entry: it has no name (its completion
// hears an empty one), opens the entry itself and is read as raw bytes like one built from a name (the
// choice of the raw type over the text one is ours: the bytes get no terminating zero and go through
// the raw register). It is private there: an empty name is no key, and two entries' requests sharing it
// would be handed one file's bytes.
template <class Context>
class AsyncContextData : public ContextBase {
public:
    AsyncContextData(const char* path, DataCompletion completion, std::uint32_t user, const Context& context);
    AsyncContextData(const ContentNode* entry, DataCompletion completion, std::uint32_t user, const Context& context);
    void OnComplete(std::uint32_t position) override;
    const ContentContext* GetContentContext() const override { return &m_context; }
    void DetachObject() override;

private:
    static std::uint32_t KindOf(const ContentContext&) { return kContentType_Text; }
    static std::uint32_t KindOf(const RawContext&) { return kContentType_Raw; }
    void TakeSettings(const ContentContext& context);
    void TakeSettings(const RawContext& context) { TakeRawSettings(context); }

    DataCompletion m_completion;
    std::uint32_t m_user;
    Context m_context;
};
extern template class AsyncContextData<ContentContext>;
extern template class AsyncContextData<RawContext>;
using AsyncContextText = AsyncContextData<ContentContext>;
using AsyncContextRaw = AsyncContextData<RawContext>;

// A virtual-texture page: read unbuffered, unpacked into a buffer of the page pool, which goes back to
// the pool with the request. The callable gets the completion position instead of a user value.
class AsyncContextVTPage : public ContextBase {
public:
    AsyncContextVTPage(const char* path, DataCompletion completion, std::uint32_t user, const RawContext& context);
    void OnComplete(std::uint32_t position) override;
    const ContentContext* GetContentContext() const override { return &m_context; }
    void PrepareDecode(const UnpackDescription& description) override;
    void ReleaseBuffers() override;

private:
    DataCompletion m_completion;
    std::uint32_t m_user;
    RawContext m_context;
    PageBufferPool* m_pool;
};

// The register lock: one process-wide lock for every register and for request chains. Recursive, since a
// request released under it may release objects whose destruction leaves a register.
qvRecursiveMutex& qv_ContentRegister_GetLock();

}  // namespace QV
