// qvbrdfgen: writes the built-in split-sum table as a source header at build time.
//   qvbrdfgen <output file>
#include <cstdio>

#include "engine/graphics/render/brdf/qv_PreintegratedBrdfTable.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvbrdfgen <output file>\n");
        return 2;
    }
    using namespace QV::Graphics;
    const std::string text = qv_Brdf_FormatHeader(GeneratePreintegratedBrdf(kQvBrdfBuiltInSize), kQvBrdfBuiltInSize);
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::fprintf(stderr, "qvbrdfgen: cannot open %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "qvbrdfgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
