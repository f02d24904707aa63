// The movie conversion pass: how a decoded movie frame (its Y, cR, cB and optional A textures) becomes
// the RGB(A) picture of the movie's output image. It is a full-size material pass drawn through a view
// into the output image, which only the renderer can draw; the movies live below the renderer, so the
// renderer registers its pass here when it starts and removes it when it stops. While none is registered
// decoded planes still reach their textures, and the output image keeps what it held.
//
// Threads: registration happens on the main thread while no movie updates; the pointer is an atomic so
// that the movie update may read it on whichever thread runs it.
#pragma once

#include <cstdint>

namespace QV::Graphics {

class GpuResource;

// The planes of one frame, in the shader's texture order: main texture Y, then cR, cB and A (null when
// the frame has none).
inline constexpr int kMovieConversionPlanes = 4;

class IMovieConversionPass {
public:
    virtual ~IMovieConversionPass() = default;
    // Draws the planes into the output image with the given shader (26 three planes, 27 with alpha, or a
    // movie's own choice) and the constant vector; called under the graphics-device lock.
    virtual void Convert(GpuResource* output, GpuResource* const planes[kMovieConversionPlanes], std::int32_t shader,
                         const float constant[4]) = 0;
};

}  // namespace QV::Graphics

// The registered pass, or null. Registering null removes it.
void qv_Graphics_SetMovieConversionPass(QV::Graphics::IMovieConversionPass* pass);
QV::Graphics::IMovieConversionPass* qv_Graphics_GetMovieConversionPass();
