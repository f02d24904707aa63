// datagen DATA_ROOT: writes the generated sample files below the data root (data/sample/DATA).
#include <cstdio>

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "tools/datagen/qv_SampleCar.h"
#include "tools/datagen/qv_SampleMovie.h"
#include "tools/datagen/qv_SampleTextures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATA_ROOT\n", argv[0]);
        return 2;
    }
    qv_ImageMaps_Open();
    const bool written = qv_Datagen_WriteSampleTextures(argv[1]);
    qv_ImageMaps_Close();
    if (!written) {
        std::fprintf(stderr, "datagen: the sample textures and font could not be written below %s\n", argv[1]);
        return 1;
    }
    if (!qv_Datagen_WriteSampleMovie(argv[1])) {
        std::fprintf(stderr, "datagen: the sample movie could not be written below %s\n", argv[1]);
        return 1;
    }
    qv_File_Init();
    qv_GraphicsData_Startup();
    if (!qv_Datagen_WriteSampleCar(argv[1])) {
        std::fprintf(stderr, "datagen: the sample car could not be written below %s\n", argv[1]);
        return 1;
    }
    return 0;
}
