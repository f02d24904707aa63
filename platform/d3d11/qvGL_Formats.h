// How the drawing back end stores and moves each DXGI format in GL: the internal format of a texture's
// storage (a typeless family stored as one of its members; depth families as their depth format when the
// texture binds as a depth target), the pixel-transfer format and type of its bytes, and the vertex-fetch
// description of the formats input layouts use.
#pragma once

#include <cstdint>

struct qvGLFormat {
    std::uint32_t internalFormat = 0;  // 0: not drawable here
    std::uint32_t format = 0;          // pixel transfer; 0 for block formats
    std::uint32_t type = 0;
    bool compressed = false;
    bool depth = false;     // a depth (or depth-stencil) internal format
    bool stencil = false;   // with stencil
    bool integer = false;   // an integer colour format (transfer through the *_INTEGER formats)
    bool alphaOnly = false; // stored in the red channel, read as alpha
};

// The storage of a texture of the format with the bind flags; internalFormat 0 when GL cannot hold it.
qvGLFormat qvGL_TextureFormat(std::uint32_t dxgiFormat, std::uint32_t bindFlags);
// The format a view of the format reads or writes a texture stored as storage with (texture views need a
// compatible internal format; depth storage keeps its own).
qvGLFormat qvGL_ViewFormat(std::uint32_t viewFormat, const qvGLFormat& storage);

struct qvGLVertexFormat {
    std::int32_t size = 0;  // components (GL_BGRA for the BGRA byte formats); 0: not a vertex format
    std::uint32_t type = 0;
    bool normalized = false;
    bool integer = false;
};
qvGLVertexFormat qvGL_VertexFormat(std::uint32_t dxgiFormat);
