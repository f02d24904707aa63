// Locking an image for CPU access: the pixel pointer, row pitch and bytes per pixel of the image (or of
// one face of a cube) are valid between lock and unlock.
//
// A CPU-only image hands out its CPU buffer (a cube's face at face x height x width x bytes per pixel;
// the buffer's start is kept in cpuPixelsBase until unlock). A GPU-backed image maps its staging texture
// (made for the lock when a GPU-only image has none) and on unlock copies it into its final texture,
// rebuilding the mip chain first when it has more than one level.
//
// Codes: 0; 30 mode 0, format QV_IMAGE_INVALID, a cube locked whole (face -1), or a GPU-only image locked
// for reading without C 0x20; 24 no image; 13 already locked; 12 unlock of an unlocked image or a failed
// map; 14 a failed mip rebuild (the lock mark is cleared even then).
//
// Threads: one thread locks, works on and unlocks an image; device calls run under the graphics-device
// lock.
#pragma once

#include <cstdint>

class qvImage;
class qvD3D11DeviceContext;
class qvD3D11Texture2D;

// Lock modes (the caller's wish): 0 invalid, 1 read, 5 read without waiting, anything else write (and
// read).
inline constexpr int kQvImageLockRead = 1;
inline constexpr int kQvImageLockReadNoWait = 5;
inline constexpr int kQvImageLockWrite = 2;

int qv_Image_Lock(qvImage* image, int mode, int face);
int qv_Image_Unlock(qvImage* image, int face);
int qv_Image_LockOnDevice(qvD3D11DeviceContext* context, qvImage* image, int mode, int face);
int qv_Image_UnlockOnDevice(qvD3D11DeviceContext* context, qvImage* image, int face);
// Maps one subresource of texture (face f of a cube: its top level) for the lock mode (0 read-write, 1
// read, 5 read without waiting, others write) and records the pointer, row pitch and bytes per pixel on
// the image, marking it locked; 12 when the map fails.
int qv_Image_MapStaging(qvImage* image, qvD3D11DeviceContext* context, qvD3D11Texture2D* texture, int mode, int face);
void qv_Image_UnmapStaging(qvImage* image, qvD3D11DeviceContext* context, qvD3D11Texture2D* texture, int face);
// Rebuilds every level of the staging texture below the top from the top (box filter); 0 or the
// texture kit's failure code.
int qv_Image_GenerateMips(qvD3D11DeviceContext* context, qvImage* image);
// The whole-image forms (face -1).
int qv_Image_LockWhole(qvImage* image, int mode);
int qv_Image_UnlockWhole(qvImage* image);
