// "Default render target": the image that wraps the display's back buffer, so that code drawing into
// images can draw into the screen the same way. It follows the back buffer through the display target's
// hook: made with the first back buffer (a 2D render-target image of the back buffer's size, device format
// R8G8B8A8_UNORM), pointed at each new back buffer and its view, and let go of them when the back buffer
// is released. The image keeps the 2D kind: this library's kind 7 is the cube map.
//
// Threads: main thread, under the graphics-device lock (the display target's).
#pragma once

class qvImage;

// Installs the follower as the display target's back-buffer hook (graphics start-up).
void qv_DefaultRenderTarget_Install();
// Removes the hook and releases the image (before the image library closes).
void qv_DefaultRenderTarget_Release();
// The image, or null before the first back buffer.
qvImage* qv_Image_GetDefaultRenderTarget();
