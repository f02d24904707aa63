/*
 * Keeps the registered pass in one atomic pointer; release on store and acquire on load show a
 * reader the pass as built.
 */
#include "engine/graphics/device/qv_MovieConversion.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"

#include <atomic>

void qv_Graphics_SetMovieConversionPass(QV::Graphics::IMovieConversionPass* pass) {
    qv_GraphicsDevice_State().moviePass.store(pass, std::memory_order_release);
}

QV::Graphics::IMovieConversionPass* qv_Graphics_GetMovieConversionPass() {
    return qv_GraphicsDevice_State().moviePass.load(std::memory_order_acquire);
}
