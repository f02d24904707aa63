// qv_Texture_SaveToFile: a GPU texture written to a picture file, for diagnostics (the raw HDR dump of the
// post-processing). The texels are read back through the texture kit under the graphics-device lock; the
// file is written in the working folder unless the name holds a folder.
//
// Threads: the thread that renders (it takes the graphics-device lock for the read-back).
#pragma once

class qvD3D11Texture2D;

// The kinds of file.
inline constexpr int kQvTextureFileTga = 0;      // ".tga", 8-bit colour only
inline constexpr int kQvTextureFileDds = 2;      // ".dds", any one 2D image at its own format
inline constexpr int kQvTextureFileTgaAlso = 3;  // ".tga" as kind 0

// Writes the texture's first image under the name with the kind's extension appended. False, and no
// file, for a null texture or name, another kind, a texture that cannot be read back, a format the kind
// cannot hold or a failed write.
bool qv_Texture_SaveToFile(qvD3D11Texture2D* texture, const char* name, int kind);
