// Diagnostics of the image system: the printable names of hardware (DXGI) and Direct3D 9 formats, the
// image trace file, and the texture report, a CSV file listing every current image with its size,
// dimensions, mip count and hardware format ("TexDump" at the developer console writes one).
//
// Threads: the names are constant. The trace takes no lock (concurrent callers may interleave). The
// report holds the image list's shared lock while it collects the images, each with one reference of
// its own, and writes after leaving it; the references are released last, outside the list's lock (a
// release may drop an image's last reference, which takes the list's write lock).
#pragma once

#include <cstdint>

#include "engine/system/diag/qv_Debug.h"

class qvImage;
struct qvFileHandle;

// "DXGI_FORMAT_" and the standard name for 0..99, "DXGI_FORMAT_FORCE_UINT" for 0xFFFFFFFF, "UNKNOWN" for
// any other value.
const char* qv_DxgiFormat_Name(std::uint32_t format);
// The name of the image's hardware format; "NULL pointer" for no image.
const char* qv_Image_HardwareFormatName(const qvImage* image);
// The Direct3D 9 name of a format number or four-character code; "D3DFMT_UNKNOWN" for any other.
const char* qv_D3DFormat_Name(std::uint32_t format);

// Formats the message and appends "IMAGE: " and it (no line end) to "Trace.txt" in the current folder:
// the first call of the process empties the file, later calls append. Nothing is written when the file
// does not open. Also used by other subsystems for one-off warnings.
void qv_ImageTrace(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
// The trace starts afresh: the next call empties the file again (tests).
void qv_ImageTrace_Reset();

// Writes the texture report: to fileName with its extension replaced by (or extended with) ".csv"; to
// "TextureReport<n>.csv", n the first free six-digit number from 000000, without a name (null or
// empty). A file that does not open is skipped. The header "Size (MB), Name, Width, Height, Mips,
// Texture Format", then one line per current image, largest texture first, each image once.
void qv_TextureReport_Write(const char* fileName);
// One report line for one image: its texture bytes in MB (two decimals), name, width, height, mip count
// and hardware format name. 0.
int qv_TextureReport_WriteRow(const qvImage* image, qvFileHandle* file);
// The console command "TexDump [file name]": the report (engine start-up installs it).
int qv_TextureReport_ConsoleCommand(const char* fileName);
