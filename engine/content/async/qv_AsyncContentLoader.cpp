// The asynchronous content loader: start and stop of the I/O threads, submits, reads, unpacking and the
// builders.
#include "engine/content/async/qv_AsyncContentLoader.h"

#include "engine/content/async/qv_ContentAsyncMount.h"
#include "engine/content/async/qv_ContentRegister.h"
#include "engine/content/async/qv_LoadRequest.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/async/qv_ContentAsyncState.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/files/io/qv_DiskFile.h"
#include "engine/files/io/qv_FileHandle.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip/qv_WadInflate.h"
#include "engine/files/zip/qv_ZipLayout.h"
#include "engine/files/zip/qv_Zlib.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_Thread.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_LittleEndian.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr std::uint32_t kIoStackSize = 256 * 1024;  // lump reading recurses per nesting level
// Sizes of unbuffered reads are rounded up to a multiple of this.
constexpr std::uint64_t kUnbufferedBlock = 4096;

// The record whose pending read a "start read" packet carries out: the handle itself, or the inner
// handle of a direct archive-entry handle.
qvFileHandle* PendingRecord(qvFileHandle* file) {
    if (!file) return nullptr;
    if (file->request.pending) return file;
    if (file->kind == kQvFileKind_ZipEntry && file->asynchronous && file->source) {
        auto* inner = static_cast<qvFileHandle*>(file->source);
        if (inner->request.pending) return inner;
    }
    return nullptr;
}

// Decode takes the handle's size as the stored length. For an asynchronous archive entry the
// unpacked length therefore has to come from data_word; for other handles both lengths are the
// same number.
std::uint64_t UnpackedSizeOf(const qvFileHandle* file) {
    if (file->kind == kQvFileKind_ZipEntry && file->asynchronous) return file->data_word;
    return file->size;
}

bool IsCompressed(const qvFileHandle* file) { return (file->entry_flags & kQvFileFlag_Compressed) != 0; }

// Asks for at least one byte, so an empty file still gets a buffer and callers can read null as a
// failed allocation.
std::uint8_t* AllocZeroed(std::uint64_t size) {
    return static_cast<std::uint8_t*>(qv_Mem_Calloc(1, static_cast<std::size_t>(std::max<std::uint64_t>(size, 1))));
}

// Frees the read buffer only when it is neither of the two destinations set on the request, and
// clears the pointer in every case.
void FreeReadBuffer(QV::ContextBase* request) {
    if (request->readBuffer && request->readBuffer != request->callerBuffer && request->readBuffer != request->unpackBuffer) {
        qv_Mem_Free(request->readBuffer);
    }
    request->readBuffer = nullptr;
}

// Whether a compressed file's unpacked size, a claim of its archive, may be allocated whole before
// anything is unpacked: deflate data must not claim more than a bomb would (qv_Zlib_ClaimFits), an LZ4
// block no more than it can hold. Refusals are logged with the file and set last error 14.
bool ClaimAllocatable(const QV::ContextBase* request, std::uint64_t stored, std::uint64_t size, bool lz4) {
    // Dividing the claimed size avoids the overflow that multiplying the stored size could cause.
    // As the division rounds down, 10 stored bytes allow any size below 11 times the expansion
    // limit.
    if (lz4 ? size / kQvLz4MaxExpansion <= stored : qv_Zlib_ClaimFits(stored, size)) return true;
    const std::string& name = request->GetName();
    qv_Log("Content \"%s\": %llu bytes unpacked from %llu %s bytes refused: too far to allocate at once",
           name.empty() ? "(index entry)" : name.c_str(), static_cast<unsigned long long>(size),
           static_cast<unsigned long long>(stored), lz4 ? "LZ4" : "deflated");
    qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
    return false;
}

// Unpacks the read bytes into their destination; false on any failure (the caller's buffer untouched
// by the frees).
// borrowed: the read buffer is a slice of a batch read, never freed here and always copied out.
bool Unpack(QV::ContextBase* request, const QV::UnpackDescription& description, std::uint8_t* staging,
            bool borrowed = false) {
    if (!request->readBuffer) return false;
    const bool text = request->GetType() == QV::kContentType_Text;
    const bool compressed = (description.flags & kQvFileFlag_Compressed) != 0;
    const bool lz4 = (description.flags & (kQvFileFlag_LZ4 | 0x80000000u)) != 0;
    // The read may bring more than the stored bytes, as when 5000 bytes arrive in an 8192-byte
    // unbuffered buffer. The smaller value keeps padding away from the decoder and the decoder
    // inside the buffer.
    const std::size_t stored = static_cast<std::size_t>(std::min(description.storedSize, request->readSize));
    // Uncompressed data takes its size from the request, so OnReadComplete or DecodeMember must
    // have set unpackedSize before this runs.
    const std::uint64_t size = compressed ? description.unpackedSize : request->unpackedSize;
    const std::uint64_t need = size + (text ? 1 : 0);
    std::uint8_t* destination = nullptr;
    bool allocated = false;
    // The destination is chosen in a fixed order: unpackBuffer, then the caller's buffer, then a
    // new allocation. Plain bytes of a single read with neither buffer set need no destination and
    // stay where they were read.
    if (request->unpackBuffer) {
        if (need > request->unpackBufferSize) return false;
        destination = request->unpackBuffer;
    } else if (request->callerBuffer) {
        if ((size >> 32) != 0 || need > request->callerBufferSize) return false;
        destination = request->callerBuffer;
    } else if (compressed || borrowed) {
        if (compressed && !ClaimAllocatable(request, stored, size, lz4)) return false;
        // Rounds the allocation up to 16 bytes: a text of 20 bytes needs 21 and gets 32.
        destination = AllocZeroed((need + 15) & ~std::uint64_t{15});
        if (!destination) return false;
        allocated = true;
    }
    if (compressed) {
        const bool ok = lz4 ? qv_Lz4_DecodeExact(request->readBuffer, stored, destination, static_cast<std::size_t>(size))
                            : qv_WadFile_Inflate(request->readBuffer, stored, destination, static_cast<std::size_t>(size),
                                                 staging, static_cast<int>(description.compressionKind));
        if (!ok) {
            // Only a buffer allocated above is freed on failure. The read buffer stays with the
            // request.
            if (allocated) qv_Mem_Free(destination);
            return false;
        }
    } else if (destination && destination != request->readBuffer) {
        std::memcpy(destination, request->readBuffer, static_cast<std::size_t>(size));
    }
    // From here the request's read buffer is the unpacked data. The old one is released first,
    // except for a borrowed slice, which belongs to the batch's pool.
    if (destination && destination != request->readBuffer) {
        if (!borrowed) FreeReadBuffer(request);
        request->readBuffer = destination;
    }
    request->readSize = size;
    request->unpackedSize = size;
    // This byte is inside the buffer because both the allocation for the read and the destination
    // checks above count one more byte for text.
    if (text) request->readBuffer[size] = 0;
    return true;
}

// Turns the bytes of an object file into a new lump that the caller owns. Fewer than 4 bytes or a
// first 16-bit word other than 0x2345 gives null.
QV::Lump* BuildLump(QV::AsyncContextLump* request) {
    const std::uint8_t* bytes = request->readBuffer;
    const std::uint64_t size = request->unpackedSize;
    if (!bytes || size < 4 || QV::LittleEndian::ReadU16(bytes) != 0x2345) return nullptr;
    const QV::LumpContext& context = request->GetLumpContext();
    std::string path;
    // The path found for the name is preferred; when the search fails, the request's name itself
    // serves as the path.
    if (!qv_Content_FindLump(request->GetName(), path, &context)) path = request->GetName();
    auto lump = std::make_unique<QV::Lump>();
    // On a load error the unique_ptr destroys the partly filled lump.
    if (lump->LoadFromMemory(bytes, static_cast<std::size_t>(size), path.c_str(), context) != 0) return nullptr;
    if (QV::LumpPostParseFn postParse = context.GetLumpPostParse()) {
        // The callback gets the bytes after the two-byte marker, so a 100-byte file is passed as
        // 98 bytes. They belong to the request and must not be freed by the callback.
        postParse(lump.get(), static_cast<std::uint32_t>(size - 2), bytes + 2);
    }
    return lump.release();
}

// Builds the object of a decoded request; status stays OK unless the type cannot be built here.
void* Build(QV::ContextBase* request, QV::AsyncStatus* status) {
    const std::uint8_t* bytes = request->readBuffer;
    const std::size_t size = static_cast<std::size_t>(request->unpackedSize);
    // Two kinds of failure leave this switch differently. A break means nothing here can build the
    // type and sets ErrorUnsupportedType, while a builder that fails returns a null object with
    // the status still OK.
    switch (request->GetType()) {
        case QV::kContentType_Raw:
        case QV::kContentType_Text: {
            // The bytes pass from the request to its object.
            void* data = request->readBuffer;
            // Clearing the pointer leaves the object as the only holder of the buffer.
            request->readBuffer = nullptr;
            return data;
        }
        // Unlike raw and text data, the page's buffer also stays recorded in the request.
        case QV::kContentType_VtPage: return request->readBuffer;
        case QV::kContentType_Image: {
            QV::AsyncImageBuilder builder = qv_Content_AsyncState().imageBuilder.load(std::memory_order_acquire);
            if (!builder) break;
            return bytes ? builder(request, bytes, size) : nullptr;
        }
        case QV::kContentType_Model: {
            QV::AsyncModelBuilder builder = qv_Content_AsyncState().modelBuilder.load(std::memory_order_acquire);
            if (!builder) break;
            auto* context = dynamic_cast<const QV::ModelContext*>(request->GetContentContext());
            return bytes ? builder(request->GetName().c_str(), bytes, size, context) : nullptr;
        }
        case QV::kContentType_Material: {
            auto* context = dynamic_cast<const QV::MaterialContext*>(request->GetContentContext());
            QV::AsyncMaterialBuilder builder = qv_Content_AsyncState().materialBuilder.load(std::memory_order_acquire);
            // An installed builder takes precedence when there are bytes. Otherwise the context's
            // supplier is asked by name alone, and only when that is missing too does the absence
            // of a builder make the type unsupported.
            if (builder && bytes) return builder(request->GetName().c_str(), bytes, size, context);
            if (context) {
                if (QV::MaterialSupplier supplier = context->GetMaterialSupplier()) return supplier(request->GetName().c_str());
            }
            if (!builder) break;
            return nullptr;
        }
        case QV::kContentType_Lump:
            // A lump request of another class gives a null object, not an unsupported type.
            if (auto* lumpRequest = dynamic_cast<QV::AsyncContextLump*>(request)) return BuildLump(lumpRequest);
            return nullptr;
        default: break;
    }
    *status = QV::AsyncStatus_ErrorUnsupportedType;
    return nullptr;
}

// Unpacks and builds a single read, describing the data from its open file handle. Batch members
// have no handle of their own and go through qv_ContentIO_DecodeMember instead.
void* Decode(QV::ContextBase* request, std::uint8_t* staging, QV::AsyncStatus* status) {
    QV::UnpackDescription description;
    description.flags = request->file->entry_flags;
    description.storedSize = request->file->size;
    description.unpackedSize = UnpackedSizeOf(request->file);
    // Must come before Unpack, which reads the request's destination buffers; one set later would
    // be ignored.
    request->PrepareDecode(description);
    if (!Unpack(request, description, staging)) {
        *status = QV::AsyncStatus_ErrorDecompressingFile;
        return nullptr;
    }
    return Build(request, status);
}

}  // namespace

namespace QV {

AsyncContentLoader& AsyncContentLoader::Instance() { return qv_Content_AsyncState().loader; }

// The builders are atomics because the I/O threads load them for each build. A change affects
// later loads of the pointer, while a thread that already fetched the old builder still calls it.
void AsyncContentLoader::SetModelBuilder(AsyncModelBuilder builder) {
    qv_Content_AsyncState().modelBuilder.store(builder);
}
void AsyncContentLoader::SetImageBuilder(AsyncImageBuilder builder) {
    qv_Content_AsyncState().imageBuilder.store(builder);
}
AsyncImageBuilder AsyncContentLoader::GetImageBuilder() { return qv_Content_AsyncState().imageBuilder.load(); }
void AsyncContentLoader::SetMaterialBuilder(AsyncMaterialBuilder builder) {
    qv_Content_AsyncState().materialBuilder.store(builder);
}
AsyncModelBuilder AsyncContentLoader::GetModelBuilder() { return qv_Content_AsyncState().modelBuilder.load(); }
AsyncMaterialBuilder AsyncContentLoader::GetMaterialBuilder() {
    return qv_Content_AsyncState().materialBuilder.load();
}

// Called by each I/O thread for itself, so right after StartThreads the count can still be lower
// than the number of threads created.
void AsyncContentLoader::AddThread(std::uint32_t id) {
    qvLockGuard guard(m_threadLock);
    m_threadIds.push_back(id);
}

void AsyncContentLoader::RemoveThread(std::uint32_t id) {
    qvLockGuard guard(m_threadLock);
    auto it = std::find(m_threadIds.begin(), m_threadIds.end(), id);
    if (it != m_threadIds.end()) m_threadIds.erase(it);
}

int AsyncContentLoader::GetThreadCount() const {
    qvLockGuard guard(m_threadLock);
    return static_cast<int>(m_threadIds.size());
}

ContentRegister* AsyncContentLoader::GetRegister(std::uint32_t type) const {
    // The bound is the length of m_registers. Slots without a register, and all slots after
    // Shutdown, give null.
    return type < 8 ? m_registers[type].get() : nullptr;
}

std::uint32_t AsyncContentLoader::ThreadMain(void* argument) {
    auto* loader = static_cast<AsyncContentLoader*>(argument);
    const std::uint32_t id = qv_Thread_GetCurrentId();
    loader->AddThread(id);
    // One staging buffer per thread, reused for every request it handles, so threads can unpack at
    // the same time without sharing it.
    std::unique_ptr<std::uint8_t[]> staging(new std::uint8_t[kQvWadStagingSize]);
    // The plain pointer stays valid for the whole loop because the queue is destroyed only after
    // the threads have been joined.
    CompletionQueue* queue = loader->m_queue.get();
    CompletionPacket packet;
    while (queue->Get(&packet)) {
        if (packet.IsStop()) {
            queue->Post(CompletionPacket{});  // the next thread sees it too
            break;
        }
        auto* request = static_cast<ContextBase*>(packet.key);
        std::uint64_t bytes = packet.bytes;
        // For a pending read the transfer happens here, on the I/O thread. Otherwise the bytes
        // were read when the packet was posted and it already carries their count.
        if (packet.startRead) {
            const std::int64_t moved = qv_DiskFile_CompleteRequest(packet.file);
            // A failed transfer becomes the largest 64-bit value. OnReadComplete can't accept it
            // as a whole read, so a single request ends with ErrorReadingFile.
            bytes = moved < 0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(moved);
        }
        qv_ContentIO_OnReadComplete(request, bytes, request->position, staging.get());
    }
    loader->RemoveThread(id);
    return 0;
}

bool AsyncContentLoader::CreateCompletionPort(int /*concurrency*/) {
    if (m_queue) return false;
    m_queue = std::make_unique<CompletionQueue>();
    return true;
}

bool AsyncContentLoader::StartThreads(int count) {
    // An existing queue ends the call without adding threads, and the answer only tells whether
    // the loader is running.
    if (m_queue) return IsRunning();
    m_stopping.store(false, std::memory_order_release);
    if (count < 1) count = 1;
    CreateCompletionPort(count);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "CContentIOCP_%d", i);
        qvThread* handle = nullptr;
        if (qv_Thread_CreateNamed(&ThreadMain, this, kIoStackSize, name, &handle) != 0) {
            // A partial start serves nothing: stop what was started, refuse reads.
            m_queue->Post(CompletionPacket{});
            for (qvThread* started : m_threads) qv_Thread_Wait(started);
            m_threads.clear();
            // Without a queue a later StartThreads can begin afresh.
            m_queue.reset();
            return false;
        }
        m_threads.push_back(handle);
    }
    for (auto& slot : m_registers) slot.reset();
    m_registers[kContentType_Image] = std::make_unique<ContentRegister>();
    m_registers[kContentType_Material] = std::make_unique<ContentRegister>();
    m_registers[kContentType_Model] = std::make_unique<ContentRegister>();
    // Set last, after the registers exist. Until then IssueRead and PostRead refuse work, although
    // the threads are already waiting on the queue.
    m_running.store(true, std::memory_order_release);
    return true;
}

bool AsyncContentLoader::Shutdown() {
    if (m_queue) {
        m_queue->Post(CompletionPacket{});
        for (qvThread* thread : m_threads) qv_Thread_Wait(thread);
        m_threads.clear();
    }
    // Late completions can no longer meet a destroyed register: the threads are gone.
    for (auto& slot : m_registers) {
        std::unique_ptr<ContentRegister> gone;
        {
            qvLockGuard guard(qv_ContentRegister_GetLock());
            // The register is moved out under the lock but destroyed after the guard has ended.
            // Releasing its requests can lead back to qv_ContentRegister_ForgetObject, which takes
            // the same lock.
            gone = std::move(slot);
        }
        gone.reset();
    }
    // Threads remove their ids as they leave, so after the joins the count is zero. The last
    // thread's stop packet is still queued and goes with the queue.
    const bool closed = GetThreadCount() == 0;
    if (closed && m_queue) {
        m_queue->Close();
        m_queue.reset();
    }
    m_running.store(false, std::memory_order_release);
    return closed;
}

bool AsyncContentLoader::ShutdownWithMounts() {
    // Raised before the threads are joined, so new mounts are already refused by the time the
    // running ones are counted.
    m_stopping.store(true, std::memory_order_release);
    const bool closed = Shutdown();
    return closed && ContentAsync::RunningCount() == 0;
}

// Common path of all submits: it asks the type's register whether the object is loaded, being
// loaded or new, and acts on the answer according to the mode.
int AsyncContentLoader::Register(ContextBase* request, SubmitMode how) {
    if (!request) return 3;
    // Keeps the request alive during the call. The reference is given back once on each path: by
    // Complete where the function returns early, by Release at the end otherwise.
    request->AddRef();
    if (request->GetName().empty() && !request->entry) {
        request->Complete(AsyncStatus_ErrorNotFound, nullptr, 0);
        return 4;
    }
    ContentRegister* reg = GetRegister(request->GetType());
    // Types without a register, such as raw, text and lump, always count as new, so two requests
    // for the same file are each read.
    const int answer = reg ? reg->Insert(request) : 2;
    switch (answer) {
        case 0: request->Complete(AsyncStatus_OK, request->GetObject(), 0); return 0;
        // Chained requests need nothing more here; no second read is issued.
        case 1: break;
        case 2:
            if (how == SubmitMode::Manual) {
                request->SetStatus(AsyncStatus_None);  // the caller loads it
            } else if (how == SubmitMode::Read) {
                // Pending must be set before the read is issued: an I/O thread may complete the
                // request before IssueRead returns, and setting it afterwards would overwrite the
                // final status.
                request->SetStatus(AsyncStatus_Pending);
                const int issued = qv_ContentIO_IssueRead(request);
                if (issued != 1) {
                    // IssueRead reports failure as an AsyncStatus value, hence the cast. The
                    // answer remains 2, so a caller learns of the failure from the request's
                    // status.
                    request->Complete(static_cast<AsyncStatus>(issued), nullptr, 0);
                    return 2;
                }
            }
            break;
        default: request->Complete(AsyncStatus_ErrorAddingToRegister, nullptr, 0); return answer;
    }
    // A posted read holds its own reference, so it outlives this release. In the other modes the
    // caller's reference must keep the request alive.
    request->Release();
    return answer;
}

int AsyncContentLoader::Submit(ContextBase* request, bool startRead) {
    return Register(request, startRead ? SubmitMode::Read : SubmitMode::NoRead);
}

int AsyncContentLoader::SubmitManual(ContextBase* request) { return Register(request, SubmitMode::Manual); }

void qv_ContentRegister_ForgetObject(std::uint32_t type, const void* object) {
    if (!object) return;
    // Held across both the lookup and the removal, so Shutdown, which empties the slots under the
    // same lock, can't destroy the register in between.
    qvLockGuard guard(qv_ContentRegister_GetLock());
    if (ContentRegister* reg = AsyncContentLoader::Instance().GetRegister(type)) reg->RemoveObject(object);
}

}  // namespace QV

// Does for a request submitted without a read what Register does in Read mode, with Pending set
// first for the same reason.
int qv_ContentIO_StartRead(QV::ContextBase* request) {
    if (!request) return QV::AsyncStatus_ErrorInvalidParams;
    request->SetStatus(QV::AsyncStatus_Pending);
    const int issued = qv_ContentIO_IssueRead(request);
    if (issued != 1) request->Complete(static_cast<QV::AsyncStatus>(issued), nullptr, 0);
    return issued;
}

int qv_ContentIO_IssueRead(QV::ContextBase* request) {
    QV::AsyncContentLoader& loader = QV::AsyncContentLoader::Instance();
    QV::CompletionQueue* queue = loader.GetQueue();
    if (!queue || !loader.IsRunning()) return QV::AsyncStatus_ErrorAddingToIOCP;
    // A file already open on the request is used as it is.
    if (!request->file) {
        // A request built from an archive's index entry opens that entry; every other goes by its name.
        const char* mode = request->unbuffered ? "rb@u" : "rb@";
        if (request->entry) {
            request->file = qv_Content_OpenIndexEntry(request->entry, mode);
        } else if (!request->GetName().empty()) {
            request->file = qv_FOpen(request->GetName().c_str(), mode);
        }
        if (!request->file) return QV::AsyncStatus_ErrorOpenFileFailed;
    }
    // A batch only opens its archive here: its reads are posted by the load brigade.
    if (request->GetType() == QV::kContentType_Batch) return 1;
    const bool text = request->GetType() == QV::kContentType_Text;
    // A read size set beforehand is kept. Otherwise the whole file is read, rounded up when
    // unbuffered: 5000 bytes become 8192, 4096 stay 4096 and 0 stays 0.
    if (request->readSize == 0) {
        const std::uint64_t size = qv_FSize(request->file);
        request->readSize =
            request->unbuffered ? (size + kUnbufferedBlock - 1) / kUnbufferedBlock * kUnbufferedBlock : size;
    }
    if (!request->readBuffer) {
        const std::uint64_t need = request->readSize + (text ? 1 : 0);
        // Reading straight into the caller's buffer saves a copy, but only plain data that fits
        // may go there. An unbuffered 5000-byte file with a 6000-byte caller buffer needs 8192 for
        // the read, so it uses a temporary buffer and Unpack copies the 5000 bytes over.
        if (request->callerBuffer && !IsCompressed(request->file) && need <= request->callerBufferSize) {
            request->readBuffer = request->callerBuffer;
        } else {
            request->readBuffer = AllocZeroed(need);
            if (!request->readBuffer) return QV::AsyncStatus_ErrorMemoryFail;
        }
    }
    return qv_ContentIO_PostRead(request, request->readBuffer, request->readSize);
}

int qv_ContentIO_PostRead(QV::ContextBase* request, std::uint8_t* buffer, std::uint64_t size) {
    QV::AsyncContentLoader& loader = QV::AsyncContentLoader::Instance();
    QV::CompletionQueue* queue = loader.GetQueue();
    // Checked here as well as in IssueRead, because batch reads are posted through this function
    // directly.
    if (!queue || !loader.IsRunning()) return QV::AsyncStatus_ErrorAddingToIOCP;
    if (!request->file) return QV::AsyncStatus_ErrorOpenFileFailed;
    request->AddRef();  // the read's reference, consumed by its completion
    QV::CompletionPacket packet;
    packet.key = request;
    packet.file = request->file;
    qv_FSeek(request->file, static_cast<std::int32_t>(request->position), 0);
    const std::size_t read = size ? qv_FRead(request->file, buffer, static_cast<std::size_t>(size), false) : 0;
    // An asynchronous handle now has a pending read, which the I/O thread carries out on the
    // record found here. Without one the read is already done and the packet delivers only the
    // byte count.
    if (qvFileHandle* record = PendingRecord(request->file)) {
        packet.file = record;
        packet.startRead = true;
    } else {
        packet.bytes = read;
    }
    // After this the buffer and the request belong to the I/O thread's work, which may finish
    // before Post returns.
    queue->Post(packet);
    return 1;
}

void qv_ContentIO_OnReadComplete(QV::ContextBase* request, std::uint64_t bytes, std::uint32_t position,
                                 std::uint8_t* staging) {
    QV_ASSERT_MSG(request, "qv_ContentIO_OnReadComplete needs its request");
    if (request->GetType() == QV::kContentType_Batch) {
        // The members are completed while the read is delivered; the batch itself only hears of it.
        request->OnReadFinished(position);
        request->DecodeBatch(position, bytes, staging);
        request->OnComplete(position);
        request->Release();  // the read's reference
        return;
    }
    // A short unbuffered read is accepted when it brought all the file has: 5000 bytes for a
    // requested 8192 at position 0. The inner minimum keeps the subtraction from wrapping when the
    // position lies past the end.
    const std::uint64_t fileSize = request->file ? qv_FSize(request->file) : 0;
    request->unpackedSize = fileSize;
    // An unbuffered read of a file that is not a whole number of blocks moves the bytes the file has.
    const bool whole = bytes == request->readSize ||
                       (request->unbuffered && bytes == std::min(request->readSize, fileSize - std::min<std::uint64_t>(position, fileSize)));
    // Reads of 4 GiB or more are refused even when all bytes arrived.
    if (!whole || (request->readSize >> 32) != 0) {
        request->Complete(QV::AsyncStatus_ErrorReadingFile, nullptr, position);
        return;
    }
    // Drops the rounding of an unbuffered read, so the builders see 5000 bytes and not 8192.
    request->unpackedSize = request->unbuffered ? std::min(bytes, fileSize) : fileSize;
    request->OnReadFinished(position);
    QV::AsyncStatus status = QV::AsyncStatus_OK;
    void* object = Decode(request, staging, &status);
    // This consumes the read's reference, so the request must not be touched afterwards.
    request->Complete(status, object, position);
}

void qv_ContentIO_DecodeMember(QV::ContextBase* member, const QV::ContentNode* node, std::uint8_t* slice,
                               std::uint32_t position, std::uint8_t* staging) {
    if (!slice) {
        member->Complete(QV::AsyncStatus_ErrorReadingFile, nullptr, position);
        return;
    }
    QV::UnpackDescription description;
    // Differing sizes alone mark the data as compressed, whatever the method says. Without the LZ4
    // method it's then inflated: 300 stored bytes for a size of 1000 take that path.
    const bool compressed = node->storedSize != node->size || node->method == kQvZipMethodDeflate ||
                            node->method == kQvZipMethodLZ4;
    description.flags = kQvFileFlag_ArchiveEntry | (compressed ? kQvFileFlag_Compressed : 0) |
                        (node->method == kQvZipMethodLZ4 ? kQvFileFlag_LZ4 : 0);
    description.storedSize = node->storedSize;
    description.unpackedSize = node->size;
    // The slice is only lent to the member. Passing true for borrowed below makes Unpack copy or
    // decode it into a buffer of its own, so the built object never points into the pool.
    member->readBuffer = slice;
    member->readSize = node->storedSize;
    member->unpackedSize = node->size;
    member->PrepareDecode(description);
    QV::AsyncStatus status = QV::AsyncStatus_OK;
    void* object = nullptr;
    if (Unpack(member, description, staging, true)) {
        object = Build(member, &status);
    } else {
        status = QV::AsyncStatus_ErrorDecompressingFile;
    }
    // Unpack leaves the slice in place when it fails. It has to be taken off before Complete,
    // after which the member may be gone.
    if (member->readBuffer == slice) member->readBuffer = nullptr;  // the pool's, not the request's
    member->Complete(status, object, position);
}
