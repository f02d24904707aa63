#include "engine/graphics/device/qv_MovieConversion.h"

#include <atomic>

namespace {

std::atomic<QV::Graphics::IMovieConversionPass*> g_moviePass{nullptr};

}  // namespace

void qv_Graphics_SetMovieConversionPass(QV::Graphics::IMovieConversionPass* pass) {
    g_moviePass.store(pass, std::memory_order_release);
}

QV::Graphics::IMovieConversionPass* qv_Graphics_GetMovieConversionPass() {
    return g_moviePass.load(std::memory_order_acquire);
}
