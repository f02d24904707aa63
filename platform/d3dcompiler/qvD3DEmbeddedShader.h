// A shader compiled at build time and linked into the program as bytes (qvshc's embedded tables, made
// by the qv_embed_shaders CMake helper): its name, profile and compiled container.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvEmbeddedShader {
    const char* name;
    const char* profile;
    const std::uint8_t* bytes;
    std::size_t size;
};
