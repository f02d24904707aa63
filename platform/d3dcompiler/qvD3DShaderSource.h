// The two halves of the compiler: the preprocessor (includes, defines, conditionals, comments) and the
// declaration reader that turns the preprocessed text into a container description. Exposed apart so
// that the fuzz target can drive the declaration reader without includes.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d11/qvD3D_ShaderContainer.h"

class qvD3DInclude;

namespace qvD3DSource {

// One line of preprocessed text with where it came from.
struct Line {
    std::string text;
    std::string file;
    int number = 0;
};

// What failed, and where.
struct Error {
    std::string file;
    int line = 0;
    std::string message;
    std::string Text() const;  // "file(line): error: message"
};

// Preprocesses text (defines: name -> value); false with error set on failure. Nested includes are
// limited to 16 deep.
bool Preprocess(const char* text, std::size_t size, const std::string& fileName,
                const std::map<std::string, std::string>& defines, qvD3DInclude* include, std::vector<Line>* out,
                Error* error);

// Reads the declarations of preprocessed lines into out (program kind and model are the caller's); the
// entry point's parameters become the input signature. False with error set on failure.
bool ReadDeclarations(const std::vector<Line>& lines, const std::string& entry, qvShaderContainer* out, Error* error);

}  // namespace qvD3DSource
