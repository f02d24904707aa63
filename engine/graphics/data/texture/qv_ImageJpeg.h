// JPEG around images: an image compressed into a memory block, a packed RGB copy of an image's pixels,
// and the rest of an open file decoded into an existing image. All JPEG work goes through the JPEG glue
// over libjpeg (qv_Jpeg.h).
//
// Pixels are read through the image's layout (qv_PixelAccess.h), so every layout gives its true
// colours: the packed copy is R, G, B bytes whatever the image keeps.
//
// Threads: the calling thread; the image lock takes the graphics-device lock.
#pragma once

#include <cstddef>
#include <cstdint>

class qvImage;
struct qvFileHandle;
struct qvTextureHeader;

// Compresses a QV_IMAGE_888 image (three components, RGB) or a QV_IMAGE_ALPHA image (one, greyscale) at
// the image's JPEG quality (qv_Jpeg_QualityScale) into a new engine block (free it with qv_Jpeg_Free);
// *outSize receives its length. Null for any other format, an image that cannot be read, or a failure of
// the library (everything it allocated freed, the image unlocked).
std::uint8_t* qv_Image_EncodeJpeg(qvImage* image, std::size_t* outSize);
// A tightly packed copy of the image's pixels, three bytes a pixel (R, G, B), on the engine heap; the
// image is locked for reading meanwhile. Null for a null image or when the lock fails.
std::uint8_t* qv_Image_PackRgb(qvImage* image);
// Reads the rest of the open file (its size less its position) and decodes it as the JPEG payload of a
// TDX header into the image (qv_Tdx_ReadJpegPayload). Null when it does not decode or when the picture,
// the header and the image (once it has sides) do not all have the same sides.
qvImage* qv_Image_DecodeJpegFromFile(const qvTextureHeader& header, qvImage* image, qvFileHandle* file);
