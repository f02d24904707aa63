// Frames written to PNG files: the back buffer read back (a copy into a staging texture, then a map) and
// written as an 8-bit RGB picture through libpng. On the drawing back end that is the frame as drawn; on
// the recording one, what clears and copies left in the buffer.
//
// The "-screenshot FILE.png" run arms the capture: from then on each presented frame of the main display
// is also written to the file, so that the file holds the last frame the run showed.
//
// Threads: the capture runs under the graphics-device lock, on the thread that presents.
#pragma once

#include <string>

class qvDXGISwapChain;

// Arms (a path) or disarms (null or empty) the capture of presented frames.
void qv_Graphics_SetFrameCapturePath(const char* path);
std::string qv_Graphics_GetFrameCapturePath();
// Writes the swap chain's back buffer to path as a PNG: 0, or a non-zero code (with one log line) when the
// buffer's format is not an 8-bit RGBA or BGRA one, the read-back fails or the file cannot be written.
int qv_Graphics_CaptureBackBuffer(qvDXGISwapChain* swapChain, const char* path);
// What the display's present calls: the capture when it is armed.
void qv_Graphics_CaptureIfArmed(qvDXGISwapChain* swapChain);
