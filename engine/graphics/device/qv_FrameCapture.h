// Frames written to PNG files: the back buffer read back (a copy into a staging texture, then a map) and
// written as an 8-bit RGB picture through libpng. On the drawing back end that is the frame as drawn; on
// the recording one, what clears and copies left in the buffer.
//
// The "-screenshot FILE.png" run arms the capture for one frame of the main display: the last one it presents
// (each presented frame is read back and kept, in place of the one before; the one kept at the end is
// written when the display closes or the game ends), or with "-screenshot_frame N" the N-th presented frame
// (1 the first), written as it is presented; nothing is read back before or after it.
//
// Only frames with a picture count: those in which the renderer drew a view or 2D drawing onto the screen
// (it says so through qv_Graphics_NoteFramePicture). The frames a loading step presents with nothing drawn
// show the cleared back buffer, black, and are neither counted nor kept.
//
// A run nobody watches (headless) that keeps one frame need not draw the others: with unseen frames
// skipped (qv_Graphics_SetFrameCaptureSkipsUnseen) and the run saying that its frames no longer draw what
// a later frame needs (qv_Graphics_SetUnseenFramesSkippable: a race once it has started, its one-off
// pictures such as the sun's big shadow map taken), the drawing back end draws only the frames leading up
// to the kept one: the named frame, or, for the last one, the frames before a close the window has been
// told of (qv_Window_FramesUntilClose). The other frames are built and presented as always, their draws
// left out; only frames drawn are kept.
//
// Threads: the capture runs under the graphics-device lock, on the thread that presents.
#pragma once

#include <cstdint>
#include <string>

class qvDXGISwapChain;

// Arms (a path) or disarms (null or empty) the capture of one presented frame: frame (1 the first presented
// after this call) or, with 0, the last one. Arming again starts the count again and drops a kept frame.
void qv_Graphics_SetFrameCapture(const char* path, std::uint64_t frame);
// The capture of the last presented frame.
void qv_Graphics_SetFrameCapturePath(const char* path);
std::string qv_Graphics_GetFrameCapturePath();
// Writes the swap chain's back buffer to path as a PNG: 0, or a non-zero code (with one log line) when the
// buffer's format is not an 8-bit RGBA or BGRA one, the read-back fails or the file cannot be written.
int qv_Graphics_CaptureBackBuffer(qvDXGISwapChain* swapChain, const char* path);
// The frame being built has a picture on it: its present counts (the renderer, as it draws a view or a
// screen 2D list).
void qv_Graphics_NoteFramePicture();
// Whether frames nobody sees are left undrawn (a headless run); off by default.
void qv_Graphics_SetFrameCaptureSkipsUnseen(bool skip);
// Whether the run's frames from now on may be left undrawn (the race from its start); off by default.
void qv_Graphics_SetUnseenFramesSkippable(bool skippable);
// What the display's present calls: the frame read back when the capture is armed and wants it (only a frame
// with a picture counts); the mark of a picture is cleared either way; then whether the next frame is drawn.
void qv_Graphics_CaptureIfArmed(qvDXGISwapChain* swapChain);
// The end of the run: the last presented frame kept is written (once; later calls do nothing). 0, or a
// non-zero code with one log line when no frame was presented, the named frame never came, or the file
// cannot be written.
int qv_Graphics_WriteHeldFrameCapture();
