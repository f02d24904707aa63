// engine/graphics/data/loading: images made from file data (in memory or in a file), their hooks, views
// of other images, and the deferred graphics work that turns queued file data into textures on the
// device thread.
//
// Loading images from file data. A ".TDX" name is read as a TDX image, anything else as an IMG buffer
// with its TDX container allowed; images that keep CPU pixels for a texture are uploaded at once, and
// the context's post-load hook runs for each image made. When nothing comes of it, the context's
// fallback loader is asked. The context's name-override hook may supply the image instead.
//
// Threads: any thread may load; uploads take the graphics-device lock. Waiting for an image on the
// device thread runs the deferred graphics work meanwhile, so that the upload it waits for can happen.
#pragma once

#include <cstddef>
#include <cstdint>

class qvImage;
namespace QV {
class ImageContext;
}

// A ".TDX" name (any letter case) read as a TDX image (into existing when given), any other as an IMG
// buffer; null for a null name, data or size, or when neither the reader nor the fallback gives one.
qvImage* qv_Image_LoadFromMemory(const char* name, const void* data, std::size_t size, const QV::ImageContext* context,
                                 qvImage* existing);
// The two readers behind it, for callers that know the kind of the bytes whatever their name: the bytes
// of a virtual-texture (TDX) image, and those of an ordinary image file (an IMG buffer, a TDX container
// allowed). Each builds into target when one is given (a new image named name otherwise); the
// name-override hook may supply the image instead, and the fallback loader is asked when nothing comes
// of the bytes. A target that was not used is left as it was, for its owner to release.
qvImage* qv_Image_CreateFromTdxData(const char* name, const void* data, std::size_t size,
                                    const QV::ImageContext* context, qvImage* target);
qvImage* qv_Image_CreateFromFileData(const char* name, const void* data, std::size_t size,
                                     const QV::ImageContext* context, qvImage* target);
// Reads name + ".img" (the name as given when it holds ".img" or ".IMG") whole and reads it as an IMG
// buffer with the TDX container allowed; null for a file that is missing, empty or unreadable. Every
// image of the chain is marked ready and gets the context's quality profile.
qvImage* qv_Img_LoadFile(const char* name, const QV::ImageContext* context);
// The same for name + ".dds", without the TDX container.
qvImage* qv_Img_LoadDdsFile(const char* name, const QV::ImageContext* context);

// Every image of the chain that keeps CPU pixels for a texture (neither GPU-only nor CPU-only) gets it now.
void qv_Image_UploadChain(qvImage* first);

// Runs the context's fallback loader (unless the context switches it off) and then the post-load hook on
// what it gave; *image receives the result.
void qv_Image_LoadFallback(qvImage** image, const QV::ImageContext* context, const char* name);
// Runs the context's post-load hook on the image (nothing without an image or a hook).
void qv_Image_RunPostLoadHook(qvImage* image, const QV::ImageContext* context, const char* name);

// A new view of the rectangle (x0, y0)-(x1, y1) of page: its size and format, the page as parent (one
// reference on the page's root) and texture coordinates inset by half a texel. Waits for the page to be
// ready; null (nothing kept) when a side of the page is still 0 then, or without a page.
qvImage* qv_Image_CreateView(qvImage* page, const char* name, int x0, int y0, int x1, int y1);

// Returns once the image is ready (true; false without an image). On the device thread the deferred
// graphics work runs while it waits.
bool qv_Image_WaitUntilLoaded(qvImage* image);
