// The vertex programs the program carries for the plain vertex formats of 2D and immediate drawing
// (position with a colour and/or one or two texture pairs), made on first use and kept by a holder.
//
// A format word chooses its program by two of its parts: the colour bits (0x1800) and the number of
// texture pairs (bits 13-16). Colour with 0, 1 or 2 pairs and no colour with 1 or 2 pairs have a program;
// any other word has none. The holder lives with whoever draws those formats (the 2D back end) and is
// used from the render thread; making a program takes the graphics lock.
//
// left out(graphics/render): the cache of shared shaders keyed by three words and its look-up
// (qv_ShaderCache_Find): nothing stores a shader under such a key and nothing looks one up; these variants
// live in the holder's slots by format word, and the device's shader caches are keyed by the shaders'
// content digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/graphics/device/qv_DeviceRef.h"

class qvD3D11VertexShader;
namespace QV::Graphics {
class RenderDevice;
}

// Six slots; slot 0 is not chosen by any format (kept so that the slots keep their numbers).
struct qvBuiltInVertexShaders {
    std::array<QV::Graphics::DeviceRef<qvD3D11VertexShader>, 6> slots;
};

// The holder's program for the format word, made from the embedded byte code when its slot is empty (by
// the given device, else the graphics system's); an empty handle for a word without a program, without a
// device, or when the device refuses it.
QV::Graphics::DeviceRef<qvD3D11VertexShader> qv_BuiltInVertexShader_Get(qvBuiltInVertexShaders* holder,
                                                                        std::uint32_t flags,
                                                                        QV::Graphics::RenderDevice* device = nullptr);
// The holder's slot for a format word, or -1 when the word has no program.
int qv_BuiltInVertexShader_Slot(std::uint32_t flags);

// A vertex program (its input layout made for the format word) from byte code, made by the graphics
// system's device under the graphics lock; empty without a device or for byte code the device refuses.
QV::Graphics::DeviceRef<qvD3D11VertexShader> qv_Graphics_CreateShaderFromBlob(const void* blob, std::size_t size,
                                                                             std::uint32_t flags,
                                                                             QV::Graphics::RenderDevice* device = nullptr);
