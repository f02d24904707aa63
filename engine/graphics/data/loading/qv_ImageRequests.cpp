// Image requests of the asynchronous content loader.
#include "engine/graphics/data/loading/qv_ImageRequests.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"

namespace {

// The loader's answers to a submit: loaded (completed at once), chained behind a load in progress, and
// registered as new (its read issued).
constexpr int kSubmitAnswerLoaded = 0;
constexpr int kSubmitAnswerChained = 1;
constexpr int kSubmitAnswerNew = 2;
// Not the loader's: a request that reads no file of its own (an atlas member, a request answered without
// a read), which therefore carries no target image.
constexpr int kStartAnswerNoTarget = -1;

// How long the device thread waits for a completion before it runs the deferred work again, and the step
// in which a load and wait looks at its request again.
constexpr std::chrono::milliseconds kQvRequestWaitSlice{1};

bool EndsWithNoCase(const std::string& text, const char* tail) {
    const std::size_t m = std::strlen(tail);
    if (text.size() < m) return false;
    for (std::size_t i = 0; i < m; ++i) {
        char a = text[text.size() - m + i], b = tail[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
        if (a != b) return false;
    }
    return true;
}

// A file that holds a virtual-texture image: the ".TDX" files, which every resolution (the TDX files, the
// converted copies of IMG files, the atlas pages) names by that extension.
bool IsVirtualTexturePath(const std::string& path) { return EndsWithNoCase(path, ".TDX"); }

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
        // The page keeps its path as its name, as every page loaded by name does.
        auto* page = new QV::AsyncContextImage(member.pagePath.c_str(), member.pagePath.c_str(),
                                               IsVirtualTexturePath(member.pagePath), 0, context, nullptr, nullptr);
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

// An asynchronous request (mode 1); private as well when the image flags ask for a load of its own
// (kQvImageLoad_Fresh), which is how that flag keeps an asynchronous load from sharing another's image.
AsyncContextImage::AsyncContextImage(const char* path, const char* imageName, bool virtualTexture, std::uint32_t user,
                                     const ImageContext& context, qvImage* target, ImageCompletion completion)
    : ContextBase(path, kContentType_Image,
                  kRequestMode_Async | ((context.GetImageFlags() & kQvImageLoad_Fresh) ? kRequestMode_Private : 0)),
      m_imageName(imageName ? imageName : ""), m_virtualTexture(virtualTexture ? 1 : 0),
      m_completion(std::move(completion)), m_user(user), m_context(context),
      m_target(target ? qv_Image_TryAddRef(target) ? target : nullptr : nullptr), m_givenTarget(m_target) {
    callerBuffer = static_cast<std::uint8_t*>(context.GetDestination());
    callerBufferSize = context.GetDestinationSize();
    unbuffered = (context.GetImageFlags() & kImageFlag_Unbuffered) != 0;
}

// Both image objects at once: a page request's reference on the page goes with one on its member's
// object (none while the member is being cut: the member is completed after it is let go).
void AsyncContextImage::AttachObject() {
    AttachImage(object);
    if (m_meta) m_meta->AttachObject();
}
void AsyncContextImage::DetachObject() {
    if (m_meta) m_meta->DetachObject();
    DetachImage(object);
}

AsyncContextImage::~AsyncContextImage() {
    // A page request dropped before it completed still holds its member's reference, and one dropped
    // before its read (the loader stopped) its target's.
    if (m_meta) m_meta->Release();
    DropTarget();
}

qvImage* AsyncContextImage::TakeTarget() {
    qvImage* target = m_target;
    m_target = nullptr;
    return target;
}

void AsyncContextImage::DropTarget() {
    qvImage* target = TakeTarget();
    if (!target) return;
    qv_Image_SetReady(target, true);
    qv_Image_Release(target);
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
        return;
    }
    if (m_givenTarget && !m_callerReferenceDropped) {
        // A request with a target hands nobody a reference: the target's owner holds its own, and takes
        // one on another result itself. A target nothing was built into is let go. Once only: a request
        // may be completed again.
        m_callerReferenceDropped = true;
        DropTarget();
        if (GetStatus() == AsyncStatus_OK) DetachImage(GetObject());
    }
    if (m_completion) m_completion(name.c_str(), GetStatus(), static_cast<qvImage*>(GetObject()), m_user);
}

AsyncContextMetaImage::AsyncContextMetaImage(const char* path, const char* memberName, std::uint32_t user,
                                             ImageCompletion completion, int x, int y, int width, int height)
    : ContextBase(path, kContentType_Image, kRequestMode_Async), m_memberName(memberName ? memberName : ""),
      m_completion(std::move(completion)), m_user(user), m_x(x), m_y(y), m_width(width), m_height(height) {}

void AsyncContextMetaImage::AttachObject() { AttachImage(object); }
void AsyncContextMetaImage::DetachObject() { DetachImage(object); }

void AsyncContextMetaImage::OnComplete(std::uint32_t /*position*/) {
    if (m_completion) m_completion(name.c_str(), GetStatus(), static_cast<qvImage*>(GetObject()), m_user);
}

}  // namespace QV

QV::ManualLoadHandler<qvImage> qv_Image_ManualLoad(const char* path, bool isPrivate, const QV::ImageContext& context) {
    auto* request = new QV::SynchronousContextImage(path ? path : "", isPrivate, context);
    QV::ManualLoadHandler<qvImage> handle(request);
    QV::AsyncContentLoader::Instance().SubmitManual(request);
    request->Release();
    return handle;
}

namespace {

// The request of a load by name, made and submitted, and held by handle. Target: the image a plain file is
// built into (null: a new one). Answers the loader's answer for the plain file's request, or
// kStartAnswerNoTarget for a request that reads no file of its own.
int StartImageRequest(QV::AsyncLoadHandler<qvImage>& handle, const char* name, const QV::ImageContext& context,
                      QV::ImageCompletion completion, std::uint32_t user, qvImage* target) {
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
            return kStartAnswerNoTarget;
        }
        if (code == kQvImageResolve_Unusable || code == kQvImageResolve_Atlas) {
            // Nothing to read: the hook's image, or none for a refused name; an entry of an atlas that
            // is no image atlas (none is mounted today) becomes its view here, its page loaded here.
            qvImage* image = code == kQvImageResolve_Atlas ? qv_Image_LoadMetaImage(record, &context, name) : supplied;
            const char* kept = name ? name : "";
            auto* request = new QV::AsyncContextImage(kept, kept, false, user, context, nullptr, std::move(completion));
            // The reference the image came with is the caller's.
            CompleteAtOnce(handle, request, QV::AsyncStatus_OK, image);
            return kStartAnswerNoTarget;
        }
    }
    // The file as resolved is read; the image takes the name as asked.
    auto* request = new QV::AsyncContextImage(path.c_str(), name ? name : "", IsVirtualTexturePath(path), user,
                                              context, target, std::move(completion));
    handle = QV::AsyncLoadHandler<qvImage>(request);
    const int answer = QV::AsyncContentLoader::Instance().Submit(request, true);
    request->Release();
    return answer;
}

// Waits while the request is pending, looking again every millisecond (the status under the request's
// lock). The device thread runs the deferred graphics work between looks: the load may need an upload
// that only it performs.
void PollWhilePending(const QV::ContextBase& request) {
    const bool deviceThread = qv_PendingWork_IsDeviceThread();
    while (request.GetStatus() == QV::AsyncStatus_Pending) {
        if (deviceThread) qv_Graphics_ProcessPendingWork();
        std::this_thread::sleep_for(kQvRequestWaitSlice);
    }
}

}  // namespace

void qv_Image_LoadAsync(QV::AsyncLoadHandler<qvImage>& handle, const char* name, const QV::ImageContext& context,
                        QV::ImageCompletion completion, std::uint32_t user) {
    StartImageRequest(handle, name, context, std::move(completion), user, nullptr);
}

qvImage* qv_Image_LoadAndWait(const char* name, const QV::ImageContext& context) {
    if (!name || !*name) return nullptr;
    // The image the file is read into, named as asked without the extension, kind 7 until the load sets
    // the file's own kind, and not ready while the load is in progress.
    std::string stem = name;
    qv_Path_StripExtensionString(stem, nullptr);
    qvImage* image = qv_Image_Allocate(stem.c_str());
    if (!image) return nullptr;
    image->kind = kQvImageKindCube;
    qv_Image_SetReady(image, false);

    QV::AsyncLoadHandler<qvImage> handle;
    const int answer = StartImageRequest(handle, name, context, nullptr, 0, image);
    const QV::AsyncStatus early = handle.GetStatus();
    // A read that could not even start (the file cannot be opened) has already failed: null, as for any
    // failed load, rather than an empty image.
    if (answer == kSubmitAnswerNew && early != QV::AsyncStatus_OK && early != QV::AsyncStatus_Pending) {
        qv_Image_SetReady(image, true);
        qv_Image_Release(image);
        return nullptr;
    }
    if (answer == kSubmitAnswerNew) {
        // The read is in flight into the image: it is the caller's at once, with the reference it was
        // made with, and becomes ready when the content I/O thread has built the file into it. Its name
        // is already the name without the extension, which is what naming it now would store (and the
        // I/O thread may be building into it by now).
        return image;
    }
    // Not read into the image: it is not needed.
    qv_Image_SetReady(image, true);
    qv_Image_Release(image);
    QV::ContextBase* request = handle.GetRequest();
    if (!request) return nullptr;
    if (answer == kStartAnswerNoTarget) {
        // An atlas member or an answer without a read: its result comes with the caller's reference.
        PollWhilePending(*request);
        return handle.GetStatus() == QV::AsyncStatus_OK ? handle.GetObject() : nullptr;
    }
    if (answer != kSubmitAnswerLoaded && answer != kSubmitAnswerChained) return nullptr;
    if (answer == kSubmitAnswerChained) PollWhilePending(*request);
    // A request with a target hands its caller no reference: the caller's is taken here.
    qvImage* result = handle.GetStatus() == QV::AsyncStatus_OK ? handle.GetObject() : nullptr;
    return result ? qv_Image_TryAddRef(result) ? result : nullptr : nullptr;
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

qvImage* qv_Image_BuildFromRequest(QV::ContextBase* request, const std::uint8_t* bytes, std::size_t size) {
    if (!request) return nullptr;
    auto* context = dynamic_cast<const QV::ImageContext*>(request->GetContentContext());
    auto* imageRequest = dynamic_cast<QV::AsyncContextImage*>(request);
    const std::string& path = request->GetName();
    const std::string& name =
        imageRequest && !imageRequest->GetImageName().empty() ? imageRequest->GetImageName() : path;
    const bool virtualTexture = imageRequest ? imageRequest->IsVirtualTexture() : IsVirtualTexturePath(path);
    qvImage* target = imageRequest ? imageRequest->TakeTarget() : nullptr;
    qvImage* built = virtualTexture ? qv_Image_CreateFromTdxData(name.c_str(), bytes, size, context, target)
                                    : qv_Image_CreateFromFileData(name.c_str(), bytes, size, context, target);
    if (!target) return built;
    if (built != target) {
        // Nothing was built into the target (a failed read, or bytes the fallback loader answered for):
        // nobody may wait for it, and the request's reference on it goes.
        qv_Image_SetReady(target, true);
        qv_Image_Release(target);
        return built;
    }
    // Built into: loaded now, unless its pixels wait for an upload that marks it ready itself.
    if (!(target->flagsE & kQvImageE_UploadPending)) qv_Image_SetReady(target, true);
    return built;
}
