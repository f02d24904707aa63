// Image requests of the asynchronous content loader.
#include "engine/graphics/data/loading/qv_ImageRequests.h"

#include <chrono>
#include <memory>
#include <string>

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"

namespace {

// The loader's answer for a request it registered as new.
constexpr int kSubmitAnswerNew = 2;

// How long the device thread waits for a completion before it runs the deferred work again.
constexpr std::chrono::milliseconds kQvRequestWaitSlice{1};

void AttachImage(void* object) {
    if (object) qv_Image_TryAddRef(static_cast<qvImage*>(object));
}
void DetachImage(void* object) {
    if (object) qv_Image_Release(static_cast<qvImage*>(object));
}

// Completes a request that needs no read: its handle keeps it, the callback hears of it at once.
void CompleteAtOnce(QV::AsyncLoadHandler<qvImage>& handle, QV::AsyncContextImage* request, QV::AsyncStatus status,
                    qvImage* image) {
    handle = QV::AsyncLoadHandler<qvImage>(request);
    // The completion consumes the creation reference and attaches the request's own reference on the
    // image; the one the image came with is the caller's.
    request->Complete(status, image, 0);
}

// Who answers an asynchronous start: the starting thread when the load completed inside the start, the
// completion (a placeholder to fill) when it completed later.
struct AsyncStart {
    qvMutex lock;
    bool returned QV_GUARDED_BY(lock) = false;  // the start has handed out the placeholder
    bool completed QV_GUARDED_BY(lock) = false;
    qvImage* atOnce QV_GUARDED_BY(lock) = nullptr;       // completed inside the start (the caller's reference)
    qvImage* placeholder QV_GUARDED_BY(lock) = nullptr;  // one reference while a completion may still fill it
};

// Turns the placeholder into a full-size view of the loaded image (the caller marks it ready). A view counts its references on its
// parent's root as well, so the root takes one for each reference the placeholder holds by now (the
// caller's and the start's; nobody else has it yet).
void FillPlaceholder(qvImage* placeholder, qvImage* loaded) {
    if (loaded) {
        qvImage* root = qv_Image_GetRoot(loaded);
        for (std::int32_t held = placeholder->GetRefCount(); held > 0; --held) root->AddRef();
        placeholder->format = loaded->format;
        placeholder->umin = placeholder->vmin = 0.0f;
        placeholder->umax = placeholder->vmax = 1.0f;
        placeholder->parent = loaded;
        placeholder->width.store(loaded->width.load());
        placeholder->height.store(loaded->height.load());
    }
}

// A member of an image atlas: its own request, registered under its path without a read, is the handle's
// and is completed by a request for its page, which reads the page, shares it when it is loaded (at
// once) or waits behind its read in progress. A member already made, or being made, for another request
// is shared instead, and no page request is made for it.
void LoadAtlasMember(QV::AsyncLoadHandler<qvImage>& handle, const char* name, const std::string& path,
                     const qvAtlasMember& member, const QV::ImageContext& context, QV::ImageCompletion completion,
                     std::uint32_t user) {
    auto* meta = new QV::AsyncContextMetaImage(path.c_str(), name, user, std::move(completion), member.x, member.y,
                                               member.width, member.height);
    handle = QV::AsyncLoadHandler<qvImage>(meta);
    // Pending until its page request completes it (a register without a read leaves the status alone).
    meta->SetStatus(QV::AsyncStatus_Pending);
    if (QV::AsyncContentLoader::Instance().Submit(meta, false) == kSubmitAnswerNew) {
        auto* page = new QV::AsyncContextImage(member.pagePath.c_str(), nullptr, 0, context);
        page->AttachMetaImage(meta);
        qv_ContentEntry_MarkRequested(member.entry);
        // The page is read by this request: no atlas is left waiting for someone else to start its load.
        QV::AsyncContentLoader::Instance().Submit(page, true);
        page->Release();
    }
    meta->Release();
}

}  // namespace

namespace QV {

void ImageRequestWait::Notify() {
    qvLockGuard<qvMutex> guard(m_lock);
    m_done.notify_all();
}

void ImageRequestWait::WaitWhilePending(const ContextBase& request) {
    const bool deviceThread = qv_PendingWork_IsDeviceThread();
    qvUniqueLock<qvMutex> hold(m_lock);
    while (request.GetStatus() == AsyncStatus_Pending) {
        if (!deviceThread) {
            m_done.wait(hold.GetNative());
            continue;
        }
        // The load waited for may need an upload that only this thread performs.
        hold.Unlock();
        qv_Graphics_ProcessPendingWork();
        hold.Lock();
        if (request.GetStatus() == AsyncStatus_Pending) m_done.wait_for(hold.GetNative(), kQvRequestWaitSlice);
    }
}

SynchronousContextImage::SynchronousContextImage(const char* path, bool isPrivate, const ImageContext& context)
    : ContextBase(path, kContentType_Image, isPrivate ? kRequestMode_Private : 0), m_context(context) {}

void SynchronousContextImage::AttachObject() { AttachImage(object); }
void SynchronousContextImage::DetachObject() { DetachImage(object); }
void SynchronousContextImage::OnComplete(std::uint32_t /*position*/) { m_wait.Notify(); }

AsyncContextImage::AsyncContextImage(const char* path, ImageCompletion completion, std::uint32_t user,
                                     const ImageContext& context)
    : ContextBase(path, kContentType_Image,
                  kRequestMode_Async | ((context.GetImageFlags() & kQvImageLoad_Fresh) ? kRequestMode_Private : 0)),
      m_completion(std::move(completion)), m_user(user), m_context(context) {}

void AsyncContextImage::AttachObject() { AttachImage(object); }
void AsyncContextImage::DetachObject() { DetachImage(object); }

AsyncContextImage::~AsyncContextImage() {
    // A page request dropped before it completed still holds its member's reference.
    if (m_meta) m_meta->Release();
}

void AsyncContextImage::AttachMetaImage(AsyncContextMetaImage* meta) {
    if (meta) meta->AddRef();
    if (m_meta) m_meta->Release();
    m_meta = meta;
}

void AsyncContextImage::OnComplete(std::uint32_t position) {
    if (AsyncContextMetaImage* meta = m_meta) {
        m_meta = nullptr;
        const AsyncStatus status = GetStatus();
        auto* page = status == AsyncStatus_OK ? static_cast<qvImage*>(GetObject()) : nullptr;
        qvImage* member = page ? qv_Image_CreateAtlasMember(page, name.c_str(), meta->GetName().c_str(), meta->GetX(),
                                                            meta->GetY(), meta->GetWidth(), meta->GetHeight())
                               : nullptr;
        if (member) qv_Image_SetName(member, meta->GetMemberName().c_str());
        // A page that could not be read hands its own error on; one that gave no member is the member's.
        const AsyncStatus memberStatus =
            member ? AsyncStatus_OK : status != AsyncStatus_OK ? status : AsyncStatus_ErrorCreatingMetaImage;
        // The member's creation reference goes to its caller; the completion consumes this request's
        // reference on the member's request.
        meta->Complete(memberStatus, member, position);
        // The page reference a caller of this request would own: the member view keeps its own.
        if (page) qv_Image_Release(page);
    } else if (m_completion) {
        m_completion(name.c_str(), GetStatus(), static_cast<qvImage*>(GetObject()), m_user);
    }
    m_wait.Notify();
}

AsyncContextMetaImage::AsyncContextMetaImage(const char* path, const char* memberName, std::uint32_t user,
                                             ImageCompletion completion, int x, int y, int width, int height)
    : ContextBase(path, kContentType_Image, kRequestMode_Async), m_memberName(memberName ? memberName : ""),
      m_completion(std::move(completion)), m_user(user), m_x(x), m_y(y), m_width(width), m_height(height) {}

void AsyncContextMetaImage::AttachObject() { AttachImage(object); }
void AsyncContextMetaImage::DetachObject() { DetachImage(object); }

void AsyncContextMetaImage::OnComplete(std::uint32_t /*position*/) {
    if (m_completion) m_completion(name.c_str(), GetStatus(), static_cast<qvImage*>(GetObject()), m_user);
    m_wait.Notify();
}

}  // namespace QV

QV::ManualLoadHandler<qvImage> qv_Image_ManualLoad(const char* path, bool isPrivate, const QV::ImageContext& context) {
    auto* request = new QV::SynchronousContextImage(path ? path : "", isPrivate, context);
    QV::ManualLoadHandler<qvImage> handle(request);
    QV::AsyncContentLoader::Instance().SubmitManual(request);
    request->Release();
    return handle;
}

void qv_Image_LoadAsync(QV::AsyncLoadHandler<qvImage>& handle, const char* name, const QV::ImageContext& context,
                        QV::ImageCompletion completion, std::uint32_t user) {
    std::string path;
    if (context.GetImageFlags() & kQvImageLoad_RawPath) {
        path = name ? name : "";
    } else {
        std::string resolvedName;
        QV::ContentFileInfo record;
        qvImage* supplied = nullptr;
        const int code = qv_Image_PrepareLoad(&context, name, &resolvedName, &path, &supplied, &record);
        qvAtlasMember member;
        if (code == kQvImageResolve_Atlas && qv_Image_GetAtlasMember(record, &context, &member) &&
            member.kind == QV::kMountKind_Atlas) {
            LoadAtlasMember(handle, name, path, member, context, std::move(completion), user);
            return;
        }
        if (code == kQvImageResolve_Unusable || code == kQvImageResolve_Atlas) {
            // Nothing to read: the hook's image, or none for a refused name; an entry of an atlas that
            // is no image atlas (none is mounted today) becomes its view here, its page loaded here.
            qvImage* image = code == kQvImageResolve_Atlas ? qv_Image_LoadMetaImage(record, &context, name) : supplied;
            auto* request = new QV::AsyncContextImage(name ? name : "", std::move(completion), user, context);
            // The reference the image came with is the caller's.
            CompleteAtOnce(handle, request, QV::AsyncStatus_OK, image);
            return;
        }
    }
    auto* request = new QV::AsyncContextImage(path.c_str(), std::move(completion), user, context);
    handle = QV::AsyncLoadHandler<qvImage>(request);
    QV::AsyncContentLoader::Instance().Submit(request, true);
    request->Release();
}

qvImage* qv_Image_LoadAndWait(const char* name, const QV::ImageContext& context) {
    if (!name || !*name) return nullptr;
    QV::AsyncLoadHandler<qvImage> handle;
    qv_Image_LoadAsync(handle, name, context, nullptr, 0);
    QV::ContextBase* request = handle.GetRequest();
    if (!request) return nullptr;
    if (auto* member = dynamic_cast<QV::AsyncContextMetaImage*>(request)) {
        member->WaitWhilePending();
    } else {
        static_cast<QV::AsyncContextImage*>(request)->WaitWhilePending();
    }
    if (handle.GetStatus() != QV::AsyncStatus_OK) return nullptr;
    // The caller's reference stays with the caller; the request's goes with the handle.
    return handle.GetObject();
}

qvImage* qv_Image_StartAsyncLoad(const char* resolvedPath, const QV::ImageContext& context) {
    if (!resolvedPath || !*resolvedPath) return nullptr;
    qvImage* placeholder = qv_Image_Allocate(resolvedPath);
    if (!placeholder) return nullptr;
    placeholder->format = QV_IMAGE_8888;
    placeholder->flagsE |= kQvImageE_AsyncPlaceholder;
    qv_Image_SetReady(placeholder, false);
    auto state = std::make_shared<AsyncStart>();
    {
        qvLockGuard<qvMutex> hold(state->lock);
        state->placeholder = qv_Image_TryAddRef(placeholder) ? placeholder : nullptr;
    }
    QV::ImageContext raw(context);
    raw.imageFlags |= kQvImageLoad_RawPath;
    {
        QV::AsyncLoadHandler<qvImage> handle;
        qv_Image_LoadAsync(handle, resolvedPath, raw,
                           [state](const char*, QV::AsyncStatus status, qvImage* image, std::uint32_t) {
                               qvLockGuard<qvMutex> hold(state->lock);
                               state->completed = true;
                               if (!state->returned) {
                                   state->atOnce = status == QV::AsyncStatus_OK ? image : nullptr;
                                   return;
                               }
                               qvImage* placeholder = state->placeholder;
                               state->placeholder = nullptr;
                               FillPlaceholder(placeholder, status == QV::AsyncStatus_OK ? image : nullptr);
                               if (status == QV::AsyncStatus_OK && image) qv_Image_Release(image);
                               qv_Image_SetReady(placeholder, true);
                               qv_Image_Release(placeholder);
                           },
                           0);
    }
    qvLockGuard<qvMutex> hold(state->lock);
    if (state->completed) {
        // Answered inside the start: the image itself (or nothing), and no placeholder (released ready, as
        // an image that nobody will fill must be).
        qv_Image_SetReady(placeholder, true);
        if (state->placeholder) qv_Image_Release(state->placeholder);
        state->placeholder = nullptr;
        qv_Image_Release(placeholder);
        return state->atOnce;
    }
    state->returned = true;
    return placeholder;
}

qvImage* qv_Image_BuildFromRequest(const char* path, const std::uint8_t* bytes, std::size_t size,
                                   const QV::ImageContext* context) {
    return qv_Image_LoadFromMemory(path, bytes, size, context, nullptr);
}
