// QV::AsyncContentLoader: turns load requests into bytes and then into engine objects on its I/O threads.
//
// StartThreads(n) runs n threads "CContentIOCP_0", "CContentIOCP_1", ... on one completion queue and makes
// the image, material and model registers. Submit(request) answers 0 loaded (completed at once with the
// shared object), 1 chained behind a load in flight, 2 new (its read is issued), 3 register failure (or a
// null request), 4 neither name nor index entry (completed with ErrorNotFound). SubmitManual registers a
// synchronous request without reading it: status None means the caller loads the file itself and
// finalises the request (qv_LoadHandler.h).
//
// A read: the file is opened "rb@" ("rb@u" unbuffered) by the request's name; the buffer is the file size
// (rounded up to 4096 for unbuffered reads; one zero byte more for text), the caller's destination when it
// is large enough, else allocated. The read is carried out by the I/O thread that takes its packet (a
// pread at the recorded offset), which then unpacks (LZ4 blocks, raw deflate through its 8 KiB staging
// buffer), builds the object by type (raw and text: the bytes; model: the installed builder; material:
// the installed builder or the context's supplier; lump: an object file read into a new lump) and
// completes the request. A completed model or material request hands its caller one reference.
//
// A batch request (type 7, the load brigade's per-archive request) only opens its archive when submitted;
// the brigade posts its reads (qv_ContentIO_PostRead) and the I/O thread hands each arrival to it
// (OnReadFinished, DecodeBatch, which decodes and completes the members in their slices, OnComplete).
//
// Failures complete the request: -5 open, -6 not started, -8 no buffer, -9 transfer of another size (for
// unbuffered reads the size before rounding counts) or a read that failed, -10 a type without builder,
// -11 unpacking (a decoded size other than the recorded one, or a destination too small), -16 no name.
//
// Shutdown: the threads stop first (one stop packet, re-posted by each leaving thread; every thread is
// joined), then the registers are destroyed (each entry releases its waiting requests), then the queue.
// A start that could not create every thread stops those it made and fails; reads are then refused with
// ErrorAddingToIOCP.
//
// Threads: Submit from any thread; completions and callables run on the I/O threads, or on the submitting
// thread for requests completed at once.
#pragma once

#include "engine/content/async/qv_AsyncStatus.h"
#include "engine/content/async/qv_CompletionQueue.h"
#include "engine/system/locks/qv_Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct qvThread;
class qvImage;

namespace QV {

class ContextBase;
class ContentRegister;
struct ContentNode;
class ImageContext;
class Material;
class MaterialContext;
class Model;
class ModelContext;

using AsyncModelBuilder = Model* (*)(const char* path, const std::uint8_t* bytes, std::size_t size,
                                     const ModelContext* context);
// Images are built by the image library, which installs its builder at start-up (the content library
// sits below it). The builder is handed the request itself: an image request carries more than its path
// and context (the name the image gets, whether it is a virtual-texture image, an image to build into),
// and only the image library knows its class.
using AsyncImageBuilder = qvImage* (*)(ContextBase* request, const std::uint8_t* bytes, std::size_t size);
using AsyncMaterialBuilder = Material* (*)(const char* path, const std::uint8_t* bytes, std::size_t size,
                                           const MaterialContext* context);

class AsyncContentLoader {
public:
    static AsyncContentLoader& Instance();

    // Makes the port and the count threads that wait on it; a running loader stays as it is.
    bool StartThreads(int count);
    // Makes the content I/O port, the queue the I/O threads wait on, for that many threads (every waiter
    // may take from it). False, nothing changed, while a port exists.
    bool CreateCompletionPort(int concurrency);
    int Submit(ContextBase* request, bool startRead = true);
    int SubmitManual(ContextBase* request);
    int GetThreadCount() const;
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    // True when the queue was closed (every thread left).
    bool Shutdown();
    // Sets the stop flag (mount submits answer -4 from now on), shuts down, and is true only when that
    // worked and no mount command is running. StartThreads clears the flag again.
    bool ShutdownWithMounts();
    bool IsStopping() const { return m_stopping.load(std::memory_order_acquire); }
    // The register of a content type (image, material, model), null for the others or when stopped.
    ContentRegister* GetRegister(std::uint32_t type) const;
    CompletionQueue* GetQueue() const { return m_queue.get(); }

    // The builders of the graphics data (installed at its start-up; null: that type is unsupported).
    static void SetModelBuilder(AsyncModelBuilder builder);
    static void SetImageBuilder(AsyncImageBuilder builder);
    static AsyncImageBuilder GetImageBuilder();
    static void SetMaterialBuilder(AsyncMaterialBuilder builder);
    static AsyncModelBuilder GetModelBuilder();
    static AsyncMaterialBuilder GetMaterialBuilder();

private:
    enum class SubmitMode { Read, NoRead, Manual };
    int Register(ContextBase* request, SubmitMode how);
    static std::uint32_t ThreadMain(void* argument);
    void AddThread(std::uint32_t id);
    void RemoveThread(std::uint32_t id);

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::unique_ptr<CompletionQueue> m_queue;
    mutable qvMutex m_threadLock;
    std::vector<std::uint32_t> m_threadIds;
    std::vector<qvThread*> m_threads;
    std::unique_ptr<ContentRegister> m_registers[8];
};

// Takes a content type's register entry off for an object being destroyed (models and materials call it
// at their last release).
void qv_ContentRegister_ForgetObject(std::uint32_t type, const void* object);

}  // namespace QV

// Marks the request Pending and issues its read; a failure completes it with the code returned.
int qv_ContentIO_StartRead(QV::ContextBase* request);
// 1 when the read was issued, else -6, -5 or -8.
int qv_ContentIO_IssueRead(QV::ContextBase* request);
// Posts the read of size bytes at the request's position into buffer (the request's own buffer for
// single reads; a pool buffer for batch reads): 1, or -6 when the loader is not running, -5 without file.
int qv_ContentIO_PostRead(QV::ContextBase* request, std::uint8_t* buffer, std::uint64_t size);
// Decodes one member of a batch read from its slice (null when the read did not bring its bytes) and
// completes it at position.
void qv_ContentIO_DecodeMember(QV::ContextBase* member, const QV::ContentNode* node, std::uint8_t* slice,
                               std::uint32_t position, std::uint8_t* staging);
// Handles a finished read of bytes at position (on an I/O thread; staging: its 8 KiB work area).
void qv_ContentIO_OnReadComplete(QV::ContextBase* request, std::uint64_t bytes, std::uint32_t position,
                                 std::uint8_t* staging);
