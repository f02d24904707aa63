// The device format of an image: which DXGI format holds an engine pixel format, checked against what
// the device supports, and the support bits an image's texture and its shader view need.
//
// Choice: block compression first (BC3 for colour with real alpha, BC1 otherwise, BC5 for normal maps;
// the sRGB variants for sRGB images) unless the caller or the image's keep-uncompressed flag says no;
// then the uncompressed table, each candidate in order until the device reports every required bit.
// The typeless column is the texture's format where a typeless family lets the shader view pick its
// typed member; the typed column is the view's format.
//
// Threads: the device's support answers never change while it lives; call with a use of the graphics
// system held.
#pragma once

#include <cstdint>

class qvImage;
namespace QV::Graphics {
class RenderDevice;
}

// The compressed choice, or 0 when the format has none or the device lacks a required bit.
std::uint32_t qv_Image_ChooseCompressedFormat(const QV::Graphics::RenderDevice* device, const qvImage* image,
                                              std::uint32_t required);
// The uncompressed choice of the typeless column, or 0.
std::uint32_t qv_Image_ChooseUncompressedFormat(const QV::Graphics::RenderDevice* device, const qvImage* image,
                                                std::uint32_t required);
// The view's format: compressed first (unless noCompression or the image keeps its pixels
// uncompressed), else the typed column; 0 when nothing qualifies.
std::uint32_t qv_Image_ChooseFormat(const QV::Graphics::RenderDevice* device, const qvImage* image,
                                    bool noCompression, std::uint32_t required);
// The texture's format: as qv_Image_ChooseFormat with the typeless column.
std::uint32_t qv_Image_ChooseFormatTypeless(const QV::Graphics::RenderDevice* device, const qvImage* image,
                                            bool noCompression, std::uint32_t required);

// What a shader view of the image needs: sampling, the kind's texture bit, mips unless the image has
// none, and for a render target rendering (plus automatic mips with mips).
std::uint32_t qv_Image_FullFormatSupport(const qvImage* image);
// What the texture itself needs: the same without sampling.
std::uint32_t qv_Image_BasicFormatSupport(const qvImage* image);
