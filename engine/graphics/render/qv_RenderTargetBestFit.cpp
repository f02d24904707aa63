// The compositor's choice of a pooled render target.
#include "engine/graphics/render/qv_RenderTargetBestFit.h"

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"

namespace {

bool SizeKnown(const qvImage* image) {
    return image->width.load(std::memory_order_acquire) != 0 && image->height.load(std::memory_order_acquire) != 0;
}

}  // namespace

qvImage* qv_RenderTargets_PickBestFit(std::vector<qvImage*>& pool, int width, int height) {
    std::size_t best = pool.size();
    double bestScore = 0.0;
    const double requested = static_cast<double>(width) * height;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        const int w = pool[i]->width.load(std::memory_order_acquire);
        const int h = pool[i]->height.load(std::memory_order_acquire);
        if (w == width && h == height) {
            best = i;
            break;
        }
        if (w < width || h < height || w <= 0 || h <= 0) continue;
        const double score = requested / (static_cast<double>(w) * h);
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    if (best == pool.size()) return nullptr;
    qvImage* chosen = pool[best];
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(best));
    return chosen;
}

qvImage* qv_RenderTargets_TakeBestFit(qvMutex& lock, std::vector<qvImage*>& pool, int width, int height) {
    for (;;) {
        qvImage* pending = nullptr;
        {
            qvLockGuard hold(lock);
            for (qvImage* image : pool) {
                if (SizeKnown(image) || qv_Image_IsReady(image)) continue;
                // Keep it alive while the lock is down: whoever empties the pool meanwhile may release it.
                if (qv_Image_TryAddRef(image)) pending = image;
                break;
            }
            if (!pending) return qv_RenderTargets_PickBestFit(pool, width, height);
        }
        // Moves its decode to the front of the queue and, on the device thread, runs the deferred
        // graphics work while it waits.
        qv_Image_WaitUntilLoaded(pending);
        qv_Image_Release(pending);
    }
}
