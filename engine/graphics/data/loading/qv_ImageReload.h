// Reloading images in place, and the small image-list operations around it.
//
// A reload makes a fresh copy of a live image (loaded again from its file, or, for an image that has no
// file, created blank at the same size, format and flags) and exchanges the copy's contents with the
// image's, member by member along both chains, so that every holder of the image (materials, fonts,
// menus) sees the new pixels through the same object. The old contents go with the copy when it is
// released.
//
// Threads: reload runs on the main thread; the exchange of contents runs under the graphics-device lock,
// so the renderer never reads a half-exchanged image. The reload name is guarded by the image-allocation
// lock.
#pragma once

class qvImage;

// Reloads the image in place: true when a fresh copy was made and exchanged. Views (images with a
// parent) are not reloaded. With keepSecondName the image keeps its own name and requested name.
bool qv_Image_Reload(qvImage* image, bool keepSecondName);
// The name of the one image qv_Image_ReloadNamedIfGpuOnly reloads (null or "" clears it).
void qv_Image_SetReloadName(const char* name);
// When a listed image is GPU-only and a reload name is set: loads the named image and reloads it.
// True when an image was reloaded.
bool qv_Image_ReloadNamedIfGpuOnly();
// The number of listed images that are GPU-only (A 0x01).
int qv_Image_CountGpuOnly();
// Used while an image is destroyed: a queued decode of it moves to the front of the queue, and the call
// returns once the image is ready (running the deferred graphics work meanwhile on the device thread).
void qv_Image_WaitReadyOnDestroy(qvImage* image);

// ---- Small image-list operations ----------------------------------------------------------------------

// The switch that adds creation flag 0x8 to every image created afterwards (qv_Image_SetAddFlag8ToAll).
void qv_Image_SetCreationFlag8Switch(bool on);
// Gives the image a new name (the old one freed), as qv_Image_SetName names it.
void qv_Image_Rename(qvImage* image, const char* name);
// Makes other the follower of the last image of image's chain (other keeps no follower of its own) and
// marks image as a chain member (B 0x10). 0.
int qv_Image_AppendToChain(qvImage* image, qvImage* other);
// The number of nodes of a list linked through next (0 for none).
template <typename Node>
int qv_List_Count(const Node* first) {
    int count = 0;
    for (const Node* node = first; node; node = node->next) ++count;
    return count;
}
