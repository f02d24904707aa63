// QV::AsyncImageLoader: images asked for by name and delivered to a callback later, one request at a time.
//
// Items are queued first in, first out; the loader's thread takes the front item, starts the content
// loader's image request for it (qv_Image_LoadAsync) and takes the next only once that request has
// completed and let go of its own image reference, so at most one request of this loader is in flight.
// An item keeps a copy of the caller's image context (its path macros and flags) and of its callback. The
// callback runs on the thread that completes the request, outside the loader's lock, so it may queue
// another item; it gets the image with one reference for the caller (as every image request hands over).
//
// Life: one process-wide instance, made on first use by its user (qv_AsyncImageLoader_Create) and
// destroyed by engine shut-down (qv_AsyncImageLoader_Destroy) before the image library closes. Destroying
// waits for the request in flight to complete and let go of its image, so that once it returns the only
// references left on that image are the caller's; then it discards the items still queued without
// calling their callbacks.
//
// Threads: any thread may queue and ask; the queue, the busy mark and the stop mark sit under the
// loader's lock, and the thread and the destroyer sleep on conditions (nothing polls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/graphics/data/loading/qv_ImageRequests.h"

// Names longer than this do not fit an item: they are refused (the callback hears ErrorInvalidParams).
inline constexpr std::size_t kQvAsyncImageNameChars = 259;

// Makes the instance when there is none; false when its thread cannot be started (no instance then).
bool qv_AsyncImageLoader_Create();
// Stops and deletes the instance when there is one.
void qv_AsyncImageLoader_Destroy();
// Queues an item for the instance; false without an instance (the callback is not called) or for a name
// that does not fit (the callback hears ErrorInvalidParams at once).
bool qv_AsyncImageLoader_Load(const char* name, const QV::ImageContext& context, QV::ImageCompletion callback,
                              std::uint32_t user);
// True while a request of the loader is in flight (until it has let go of its image) or an item is queued.
bool qv_AsyncImageLoader_IsBusy();
