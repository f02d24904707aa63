// Picture data and images: an image from PNG data in memory (libpng), an image from JPEG data in memory
// (the JPEG glue over libjpeg, qv_Jpeg.h), and an image written as a PNG file.
//
// Decoded pictures are expanded to 8-bit RGB or RGBA whatever they hold (grey, palette, 16-bit samples cut
// to their high byte, a transparency chunk; no colour-space conversion), by the program's one PNG decoder
// (qvGdip_CreateBitmapFromStream, which the splash picture uses too), and written into the locked image through its pixel layout (qv_PixelAccess.h),
// so every layout receives the right colours: R, G, B, A bytes for the R8G8B8A8 textures of QV_IMAGE_888
// and QV_IMAGE_8888 images. The PNG writer reads the image's pixels through the same layout into a row
// of its own: the image's pixels are never changed.
//
// Outside input: the PNG reader is given the data's size and never reads past it; a picture larger than
// a texture may be (kQvPictureMaxSide a side), or with more pixels than its bytes can code, is refused
// before anything is allocated. Every failure returns null with nothing left behind.
//
// Threads: the calling thread; the image lock takes the graphics-device lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdiplus/qvGdip_Bitmap.h"

class qvImage;

inline constexpr std::uint32_t kQvPictureMaxSide = kQvGdipMaxDimension;
// The longest PNG file name, ".png" included.
inline constexpr std::size_t kQvPngMaxPathChars = 510;

// An image from size bytes of PNG data: QV_IMAGE_888 for a picture without alpha, QV_IMAGE_8888 with
// it, created with the caller's flags plus 0x04 and 0x08 and requested as name (null: "png"). Its
// texture is finalised unless the flags hold 0x20 (CPU only) or the image is GPU-only or CPU-only. Null
// for data that is no PNG, is cut short or cannot be made into an image.
qvImage* qv_Image_CreateFromPngMemory(const void* data, std::size_t size, std::uint32_t flags, const char* name);
// An image from size bytes of JPEG data: QV_IMAGE_888 for a colour picture, QV_IMAGE_8888 for a grey
// one (grey in red, green and blue), every pixel opaque, created with the caller's flags plus 0x01, 0x04
// and 0x08 and requested as name (null: "jpg"). Null when the data does not decode.
qvImage* qv_Image_CreateFromJpegMemory(std::size_t size, const void* data, std::uint32_t flags, const char* name);
// Writes the image to path + ".png": colour type 2 (RGB) for QV_IMAGE_888, 6 (RGBA) for QV_IMAGE_8888,
// 8 bits a sample, with the private chunk "qvBi" (the 32-bit value 1234, little-endian) right after the
// header. 0; 30 for any other format (nothing written); 57 when the file does not open, the name would
// pass kQvPngMaxPathChars or the library fails; the lock's code when the image cannot be read.
int qv_Image_SavePng(qvImage* image, const char* path);
