// Image requests of the asynchronous content loader: an image asked for by name is read by the content
// I/O threads and built there from its bytes (TDX or IMG data), and the caller is told through its handle
// and completion callable. Requests for one file share one read and one image through the loader's image
// register, which synchronous ("manual") loads by name join too, so that every way of loading an image
// reads its file once.
//
// References: a completed request holds one reference on its image and hands its caller another (the
// handle's object is the caller's to release), as model and material requests do; a request that builds
// into a target image its caller made hands none (AsyncContextImage).
//
// Threads: requests from any thread; completions run on the I/O thread that built the image, or on the
// calling thread for requests answered at once. qv_Image_LoadAndWait waits for a load in progress in steps
// of 1 ms; on the device thread it runs the deferred graphics work meanwhile.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/content/async/qv_AsyncStatus.h"
#include "engine/content/async/qv_LoadHandler.h"
#include "engine/content/async/qv_LoadRequest.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/system/locks/qv_Mutex.h"

class qvImage;

namespace QV {

using ImageCompletion = std::function<void(const char* name, AsyncStatus status, qvImage* image, std::uint32_t user)>;

// Waiting for a request of this library: the status is stored before OnComplete runs, and OnComplete
// takes the wait lock, so a completion between a test and the wait is never missed.
class ImageRequestWait {
public:
    void Notify();
    // Returns once the request's status is no longer Pending.
    void WaitWhilePending(const ContextBase& request);

private:
    qvMutex m_lock;  // only for the condition: the status itself sits under the request's lock
    std::condition_variable m_done;
};

// A load by name that its own thread carries out (qv_Image_Load); later requests for the name wait for it.
class SynchronousContextImage final : public ContextBase {
public:
    SynchronousContextImage(const char* path, bool isPrivate, const ImageContext& context);
    void AttachObject() override;
    void DetachObject() override;
    void OnComplete(std::uint32_t position) override;
    const ContentContext* GetContentContext() const override { return &m_context; }
    void WaitWhilePending() { m_wait.WaitWhilePending(*this); }

private:
    ImageContext m_context;
    ImageRequestWait m_wait;
};

// A member of an image atlas, asked for by its own path: it is registered as loading that path without a
// read of its own, and completed by the request for its atlas page (below), which cuts it out of the page.
// Later requests for the same member share it through the register.
class AsyncContextMetaImage final : public ContextBase {
public:
    AsyncContextMetaImage(const char* path, const char* memberName, std::uint32_t user, ImageCompletion completion,
                          int x, int y, int width, int height);
    void AttachObject() override;
    void DetachObject() override;
    void OnComplete(std::uint32_t position) override;
    const std::string& GetMemberName() const { return m_memberName; }
    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

private:
    std::string m_memberName;  // the name the member image gets
    ImageCompletion m_completion;
    std::uint32_t m_user;
    int m_x, m_y, m_width, m_height;  // the member's rectangle in its page
};

// A request the loader reads: the image is built from the bytes by the image library's builder
// (qv_Image_BuildFromRequest), as a virtual-texture (TDX) image when the request says so, else as an
// ordinary image file; into the target image when the request has one, else into a new image that takes
// the request's image name (the name as asked, which may differ from the path read).
//
// The target: the request holds one reference on it from its construction. The builder takes it over
// (TakeTarget); built into, the target is the request's object, and the reference it came with, which a
// built image hands its caller, goes back, since the target's owner holds its own: the completion
// callable of a request with a target gets no reference (any other's gets one). A target nothing was
// built into (a load answered from the register, a failed read or build) is marked ready, so that
// nobody waits for it, and released.
class AsyncContextImage final : public ContextBase {
public:
    AsyncContextImage(const char* path, const char* imageName, bool virtualTexture, std::uint32_t user,
                      const ImageContext& context, qvImage* target, ImageCompletion completion);
    void AttachObject() override;
    void DetachObject() override;
    void OnComplete(std::uint32_t position) override;
    const ContentContext* GetContentContext() const override { return &m_context; }
    const ImageContext& GetImageContext() const { return m_context; }
    const std::string& GetImageName() const { return m_imageName; }
    bool IsVirtualTexture() const { return m_virtualTexture != 0; }
    // Hands the target, with the request's reference on it, to the builder (null without one); the
    // request keeps no target from then on.
    qvImage* TakeTarget();
    // Makes this the request for the atlas page of meta (before it is submitted; it takes one reference,
    // which meta's completion consumes): its completion cuts the member out of the page and completes
    // meta with it (or with this request's error, or ErrorCreatingMetaImage when no member could be cut),
    // and the page reference a caller would get is dropped here, since this request has no caller.
    void AttachMetaImage(AsyncContextMetaImage* meta);

protected:
    ~AsyncContextImage() override;

private:
    // Marks the target ready and gives back the request's reference on it (nothing without one).
    void DropTarget();

    std::string m_imageName;
    std::uint8_t m_virtualTexture;
    ImageCompletion m_completion;
    std::uint32_t m_user;
    AsyncContextMetaImage* m_meta = nullptr;
    ImageContext m_context;
    qvImage* m_target = nullptr;  // until the builder takes it (I/O thread) or the request lets it go
    qvImage* m_givenTarget;       // the target as given (null: none)
    bool m_callerReferenceDropped = false;
};

}  // namespace QV

// The image context flag that takes the name as the file's path, without resolution.
inline constexpr std::uint32_t kQvImageLoad_RawPath = 0x800000;

// Registers a load of path that the caller carries out itself and finalises (private: never shared).
QV::ManualLoadHandler<qvImage> qv_Image_ManualLoad(const char* path, bool isPrivate, const QV::ImageContext& context);

// Asks for the image of name: resolved as qv_Image_Load resolves it (unless the context's raw-path flag is
// set). Unusable names and images the name-override hook supplies complete at once (OK, with the hook's
// image or none); a name that resolves to nothing completes as not found. A member of an image atlas is
// a meta-image request (the handle's request, whose object is the member view) completed by a request
// for its page: at once when the page is loaded, when the page's read arrives otherwise; a page that is
// missing completes it as not found. Members of one page share one read of it.
void qv_Image_LoadAsync(QV::AsyncLoadHandler<qvImage>& handle, const char* name, const QV::ImageContext& context,
                        QV::ImageCompletion completion, std::uint32_t user);
// Loads the image of name (resolved as qv_Image_LoadAsync resolves it) into an image made for it at once:
// null for a null or empty name, a refused or missing name, or a read that fails at once. When a read
// starts, that image is returned at once, not ready (its name, sides 0) until the content I/O thread has
// built the file into it (ready with sides 0 when that fails); qv_Image_WaitUntilLoaded waits for it. An
// image already loaded is returned as it is; a load already in progress (or an atlas member cut from its
// page) is waited for, in steps of 1 ms. The caller owns one reference on what it gets.
// Not on a thread the load needs (a content I/O thread); on the device thread the deferred graphics
// work runs between the steps.
qvImage* qv_Image_LoadAndWait(const char* name, const QV::ImageContext& context);

// Starts an asynchronous load of a resolved file (its content path with extension, read as it stands).
// The image when the loader answers at once (already loaded, or just built), with one reference for the
// caller; null when it fails at once. Otherwise a placeholder (its name, sides 0, format 8888, not
// ready, E 0x08) that becomes a full-size view of the loaded image, and ready, when the load completes
// (ready with sides 0 when it fails).
qvImage* qv_Image_StartAsyncLoad(const char* resolvedPath, const QV::ImageContext& context);

// The builder the content I/O threads use for image requests (installed by the graphics data start-up).
qvImage* qv_Image_BuildFromRequest(QV::ContextBase* request, const std::uint8_t* bytes, std::size_t size);
