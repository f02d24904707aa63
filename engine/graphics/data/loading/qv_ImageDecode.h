// The image decode thread: TDX file data read whole into an image (not ready meanwhile) is turned into a
// texture on one thread of its own, and objects queued for release after those decodes are released there
// once every decode queued before them has run (decodes go first).
//
// State: 0 no thread, 1 running with synchronous decoding, 2 running with asynchronous decoding, 3 stop
// asked. While the suspension counter is above 0 decoding is synchronous even in state 2. The record is
// one per process, guarded by its own lock; the thread sleeps on a condition until work is queued, and
// waiters for the idle state wait on another, so nothing polls.
//
// Life: start-up does nothing (the thread starts on first use); qv_ImageDecode_Shutdown stops the thread
// after it has drained its queues and resets the record (engine shut-down calls it before the image
// library closes).
#pragma once

#include <cstdint>

class qvImage;
namespace QV {
class ImageContext;
class ThreadedReferenceCount;
}  // namespace QV

inline constexpr int kQvDecodeStopped = 0;
inline constexpr int kQvDecodeSync = 1;
inline constexpr int kQvDecodeAsync = 2;
inline constexpr int kQvDecodeStopAsked = 3;

// Load flag that decodes synchronously whatever the state.
inline constexpr std::uint32_t kQvImageLoad_Synchronous = 0x1000000;

// 0, or 10 when the thread cannot be created.
int qv_ImageDecode_StartThread(int idealProcessor);
void qv_ImageDecode_EnsureThread();
void qv_ImageDecode_EnableAsync();
// Waits until the thread is idle, then decoding becomes synchronous.
void qv_ImageDecode_DisableAsync();
void qv_ImageDecode_WaitIdle();
bool qv_ImageDecode_IsBusy();
bool qv_ImageDecode_IsAsync();
void qv_ImageDecode_Suspend();
void qv_ImageDecode_Resume();
int qv_ImageDecode_GetState();
// Stops the thread (after its queues are empty) and resets the record.
void qv_ImageDecode_Shutdown();
// Asks a running thread to stop once its queues are empty (state 3), without waiting for it.
void qv_ImageDecode_RequestStop();

// Queues an image whose extra block holds its file data: not ready until decoded; one reference held.
void qv_ImageDecode_Enqueue(qvImage* image);
// Queues a release of one reference, run after the decodes queued before it.
void qv_ImageDecode_EnqueueRelease(QV::ThreadedReferenceCount* object);
// Moves a pending image to the front of the queue (nothing when it is first, alone or not pending).
void qv_Image_PrioritiseLoad(qvImage* image);
// Turns the image's pending file data into its texture (TDX bytes, or a zlib stream of them).
void qv_Image_DecodePending(qvImage* image);

// The TDX file at path into a new image named name: a 4 x 4 placeholder for specular and normal maps
// when the placeholder switches say so; decoded at once or queued for the decode thread.
qvImage* qv_Image_LoadTdxFile(const char* name, const char* path, std::uint32_t loadFlags, const QV::ImageContext* context);
// TDX data in memory (more than 16 bytes) into existing or a new image named name; null on failure.
qvImage* qv_Tdx_LoadFromMemory(const void* data, std::size_t size, const char* name, std::uint32_t loadFlags,
                               qvImage* existing);
// The switches of the placeholder textures (all off at start): the fast-load settings.
void qv_Image_SetPlaceholderSwitches(bool enable, bool normalMaps, bool specularMaps);
// The fast-load settings: whether normal and specular maps are ignored (either out may be null); the
// result is whether fast loading is on.
bool qv_GetFastLoadFlags(bool* outIgnoreNormal, bool* outIgnoreSpecular);
