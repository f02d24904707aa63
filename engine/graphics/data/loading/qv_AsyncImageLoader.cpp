// The first-in, first-out image loader and its thread.
#include "engine/graphics/data/loading/qv_AsyncImageLoader.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>

#include "engine/content/async/qv_AsyncStatus.h"
#include "engine/content/async/qv_LoadHandler.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_LoadingState.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_Thread.h"
#include "engine/system/locks/qv_ThreadSafety.h"

namespace QV {

class AsyncImageLoader {
public:
    struct Item {
        std::string name;
        ImageContext context;
        ImageCompletion callback;
        std::uint32_t user = 0;
    };

    AsyncImageLoader() = default;
    AsyncImageLoader(const AsyncImageLoader&) = delete;
    AsyncImageLoader& operator=(const AsyncImageLoader&) = delete;

    bool Start() {
        return qv_Thread_CreateNamed(&AsyncImageLoader::ThreadMain, this, 0, "AsyncImageLoader", &m_thread) == 0;
    }

    void Queue(Item item) {
        qvLockGuard<qvMutex> hold(m_lock);
        m_queue.push_back(std::move(item));
        m_changed.notify_all();
    }

    bool IsBusy() {
        qvLockGuard<qvMutex> hold(m_lock);
        return m_busy || !m_queue.empty();
    }

    // No item starts from here on.
    void RequestStop() {
        qvLockGuard<qvMutex> hold(m_lock);
        m_stop = true;
        m_changed.notify_all();
    }
    // Stops the thread once the request in flight has completed and let go; the queued items go unheard.
    void Stop() {
        RequestStop();
        if (m_thread) qv_Thread_Wait(m_thread);
        m_thread = nullptr;
        qvLockGuard<qvMutex> hold(m_lock);
        m_queue.clear();
    }

private:
    static std::uint32_t ThreadMain(void* argument) {
        static_cast<AsyncImageLoader*>(argument)->Run();
        return 0;
    }

    void Run() {
        for (;;) {
            Item item;
            {
                qvUniqueLock<qvMutex> hold(m_lock);
                // One request at a time: the next waits for the busy mark to go.
                while (!(m_stop && !m_busy) && (m_busy || m_queue.empty())) m_changed.wait(hold.GetNative());
                if (m_stop) return;
                item = std::move(m_queue.front());
                m_queue.pop_front();
                m_busy = true;
            }
            StartRequest(std::move(item));
        }
    }

    // What the request in flight holds of the loader: the caller's callback, and the busy mark, which goes
    // when the request lets go of this (its deletion, after it has dropped its own image reference). The
    // completion comes earlier, while the request still holds the image: a destroyer that went on at the
    // completion could free every image it knows of and still leave this one alive on the I/O thread.
    class InFlight {
    public:
        InFlight(AsyncImageLoader* loader, ImageCompletion callback)
            : m_loader(loader), m_callback(std::move(callback)) {}
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
        ~InFlight() {
            // The callback's own captures go first: the destroyer frees what they point at once the mark goes.
            m_callback = nullptr;
            // The loader is not touched after the mark goes.
            qvLockGuard<qvMutex> hold(m_loader->m_lock);
            m_loader->m_busy = false;
            m_loader->m_changed.notify_all();
        }
        void Complete(const char* name, AsyncStatus status, qvImage* image, std::uint32_t user) {
            if (m_callback) {
                m_callback(name, status, image, user);
            } else if (image) {
                qv_Image_Release(image);  // nobody takes the caller's reference
            }
        }

    private:
        AsyncImageLoader* m_loader;
        ImageCompletion m_callback;
    };

    void StartRequest(Item item) {
        auto inFlight = std::make_shared<InFlight>(this, std::move(item.callback));
        AsyncLoadHandler<qvImage> handle;
        qv_Image_LoadAsync(
            handle, item.name.c_str(), item.context,
            [inFlight](const char* name, AsyncStatus status, qvImage* image, std::uint32_t user) {
                inFlight->Complete(name, status, image, user);
            },
            item.user);
    }

    qvMutex m_lock;
    std::condition_variable m_changed;  // queue, busy or stop changed
    std::deque<Item> m_queue QV_GUARDED_BY(m_lock);
    bool m_busy QV_GUARDED_BY(m_lock) = false;
    bool m_stop QV_GUARDED_BY(m_lock) = false;
    qvThreadHandle m_thread = nullptr;
};

}  // namespace QV

// Made and destroyed where the loader's class is known.
qvAsyncImageLoaderRecord::qvAsyncImageLoaderRecord() = default;
qvAsyncImageLoaderRecord::~qvAsyncImageLoaderRecord() = default;

bool qv_AsyncImageLoader_Create() {
    qvAsyncImageLoaderRecord& r = qv_GraphicsData_LoadingState().asyncLoader;
    qvLockGuard<qvMutex> hold(r.lock);
    if (r.instance) return true;
    auto loader = std::make_unique<QV::AsyncImageLoader>();
    if (!loader->Start()) return false;
    r.instance = std::move(loader);
    return true;
}

void qv_AsyncImageLoader_Destroy() {
    std::unique_ptr<QV::AsyncImageLoader> loader;
    {
        qvAsyncImageLoaderRecord& r = qv_GraphicsData_LoadingState().asyncLoader;
        qvLockGuard<qvMutex> hold(r.lock);
        loader = std::move(r.instance);
        // Once the instance is gone from the record no further item may start.
        if (loader) loader->RequestStop();
    }
    if (loader) loader->Stop();
}

bool qv_AsyncImageLoader_Load(const char* name, const QV::ImageContext& context, QV::ImageCompletion callback,
                              std::uint32_t user) {
    const bool fits = name && std::strlen(name) <= kQvAsyncImageNameChars;
    {
        qvAsyncImageLoaderRecord& r = qv_GraphicsData_LoadingState().asyncLoader;
        qvLockGuard<qvMutex> hold(r.lock);
        if (!r.instance) return false;
        if (fits) {
            r.instance->Queue(QV::AsyncImageLoader::Item{name, context, std::move(callback), user});
            return true;
        }
    }
    // Outside the lock: the callback may queue another item.
    if (callback) callback(name ? name : "", QV::AsyncStatus_ErrorInvalidParams, nullptr, user);
    return false;
}

bool qv_AsyncImageLoader_IsBusy() {
    qvAsyncImageLoaderRecord& r = qv_GraphicsData_LoadingState().asyncLoader;
    qvLockGuard<qvMutex> hold(r.lock);
    return r.instance && r.instance->IsBusy();
}
