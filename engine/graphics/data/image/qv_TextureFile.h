// Pictures written to files: a GPU texture (the raw HDR dump of the post-processing, a screenshot of the
// back buffer) or an image already read back (the game's screenshot of view 0), in the file format of a
// kind. The texels are read back through the texture kit under the graphics-device lock; the file is
// written in the working folder unless the name holds a folder.
//
// The kinds: 0 and 3 TGA, 2 DDS (the image at its own format, under the "DX10" extension), and through
// the encoders this system has: 1 JPEG (quality 90), 4 BMP (24-bit, rows from the bottom), 5 PNG (8-bit
// RGB), 6 TIFF (one uncompressed 8-bit RGB strip), 7 GIF (89a, one frame with the 256-colour 3-3-2
// palette: red and green at 8 levels, blue at 4; the codes are LZW's 9-bit literals with a clear code
// every 254 of them, so the table never grows) and 8 ICO (one PNG-coded picture; sides of at most 256).
// All but DDS take 8-bit colour only.
//
// A failed write leaves no file behind (the encoded files are written beside their name and renamed over
// it).
//
// Threads: the thread that renders (it takes the graphics-device lock for the read-back).
#pragma once

#include <cstddef>

class qvD3D11Texture2D;
namespace qvTex {
struct Image;
}

// The kinds of file.
inline constexpr int kQvTextureFileTga = 0;      // ".tga", 8-bit colour only
inline constexpr int kQvTextureFileJpg = 1;      // ".jpg"
inline constexpr int kQvTextureFileDds = 2;      // ".dds", any one 2D image at its own format
inline constexpr int kQvTextureFileTgaAlso = 3;  // ".tga" as kind 0
inline constexpr int kQvTextureFileBmp = 4;      // ".bmp"
inline constexpr int kQvTextureFilePng = 5;      // ".png"
inline constexpr int kQvTextureFileTif = 6;      // ".tif"
inline constexpr int kQvTextureFileGif = 7;      // ".gif"
inline constexpr int kQvTextureFileIco = 8;      // ".ico"

// The extension of a kind (with its dot), or null for no kind.
const char* qv_Texture_FileExtension(int kind);

// Writes image to path (the whole name, extension included) in the file format of kind. False, and no
// file, for another kind, a format the kind cannot hold, a side too large for the format or a failed
// write.
bool qv_Texture_WriteImage(const qvTex::Image& image, const char* path, int kind);

// Writes the texture's first image under the name with the kind's extension appended. False, and no
// file, for a null texture or name, another kind, a texture that cannot be read back, a format the kind
// cannot hold or a failed write.
bool qv_Texture_SaveToFile(qvD3D11Texture2D* texture, const char* name, int kind);

// Screenshots of the display's back buffer: written under name plus the kind's extension in the file
// format of the kind (qv_Texture_SaveToFile's kinds: 0 and 3 ".tga", 1 ".jpg", 2 ".dds", 4 ".bmp",
// 5 ".png", 6 ".tif", 7 ".gif", 8 ".ico"). False, and no file, for another kind, no open display, a
// back buffer that cannot be read back or a failed write.
bool qv_Graphics_SaveScreenshot(const char* name, int kind);
// The same as a TGA file, with the graphics-device lock held around the whole capture and write.
bool qv_Graphics_SaveScreenshotTGA(const char* name);
