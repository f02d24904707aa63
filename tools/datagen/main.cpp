// datagen SAMPLE_FOLDER [HASH_TABLE]: writes the generated sample files into the sample folder
// (data/sample): the textures, the font, the movie, the menu animation, the sounds, the sample car's files (and its copies under the benchmark's car names) and the sample level's lumps, its lights and the sample pedestrians' body form and animation below its content folder
// "Data_Core/Content", the sample level's virtual texture "ZAD_VT/sample", the shader archive "Data_Misc/PC/Shader_000.ZAD" from the sources of "Shaders",
// the window icon "Data_Misc/resources/icon_101.ico", then
// the archives of "ZAD" made from the content folder. With HASH_TABLE it also writes the
// archives' hash table, the release table the game compiles in (game/core/content/ZadHashes.inc).
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "game/core/content/CContent.h"
#include "tools/datagen/qv_MenuAnimWriter.h"
#include "tools/datagen/qv_SampleArchives.h"
#include "tools/datagen/qv_SampleArena.h"
#include "tools/datagen/qv_SampleAudio.h"
#include "tools/datagen/qv_SampleCar.h"
#include "tools/datagen/qv_SampleIcon.h"
#include "tools/datagen/qv_SampleLevel.h"
#include "tools/datagen/qv_SampleLights.h"
#include "tools/datagen/qv_SampleMovie.h"
#include "tools/datagen/qv_SamplePeds.h"
#include "tools/datagen/qv_SamplePowerups.h"
#include "tools/datagen/qv_SampleMap.h"
#include "tools/datagen/qv_SampleShaders.h"
#include "tools/datagen/qv_SampleSky.h"
#include "tools/datagen/qv_SampleTextures.h"
#include "tools/datagen/qv_SampleVirtualTexture.h"

namespace {

// The content registry hashes the archives as the game does at start-up, and writes the table's source.
bool WriteHashTable(const std::string& sampleFolder, const char* tableFile) {
    const std::string archives = std::filesystem::absolute(std::filesystem::path(sampleFolder) / kQvSampleArchiveFolder).string();
    const std::string table = std::filesystem::absolute(tableFile).string();
    qv_Content_Init(1);
    bool written = false;
    {
        CContent registry(nullptr);
        written = registry.MountArchiveFolder(archives.c_str(), true, CContent::kListedShipped, 0) &&
                  registry.WriteHashTableSource(table.c_str());
    }
    qv_Content_Shutdown();
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s SAMPLE_FOLDER [HASH_TABLE]\n", argv[0]);
        return 2;
    }
    const std::string sample = argv[1];
    const std::string content = (std::filesystem::path(sample) / kQvSampleContentFolder).string();
    qv_ImageMaps_Open();
    const bool written = qv_Datagen_WriteSampleTextures(content) && qv_Datagen_WriteSampleMap(content);
    qv_ImageMaps_Close();
    if (!written) {
        std::fprintf(stderr, "datagen: the sample textures, font and map could not be written below %s\n", content.c_str());
        return 1;
    }
    if (!qv_Datagen_WriteSampleMovie(content)) {
        std::fprintf(stderr, "datagen: the sample movie could not be written below %s\n", content.c_str());
        return 1;
    }
    if (!qv_Datagen_WriteSampleMenuAnimation(content)) {
        std::fprintf(stderr, "datagen: the sample menu animation could not be written below %s\n", content.c_str());
        return 1;
    }
    if (!qv_Datagen_WriteSampleSounds(content)) {
        std::fprintf(stderr, "datagen: the sample sounds could not be written below %s\n", content.c_str());
        return 1;
    }
    qv_File_Init();
    qv_GraphicsData_Startup();
    if (!qv_Datagen_WriteSampleCar(content) || !qv_Datagen_CopyBenchmarkCarSetups(content) ||
        !qv_Datagen_WriteOldWheelHandling(content)) {
        std::fprintf(stderr, "datagen: the sample car could not be written below %s\n", content.c_str());
        return 1;
    }
    if (!qv_Datagen_WriteSampleLevel(content)) {
        std::fprintf(stderr, "datagen: the sample level could not be written below %s\n", content.c_str());
        return 1;
    }
    if (!qv_Datagen_WriteSamplePowerups(content)) {
        std::fprintf(stderr, "datagen: the power-up pick-ups could not be written below %s\n", content.c_str());
        return 1;
    }
    if (!qv_Datagen_WriteSampleArena(content)) {
        std::fprintf(stderr, "datagen: the arena could not be written below %s\n", content.c_str());
        return 1;
    }
    if (!qv_Datagen_WriteSampleSky(content)) {
        std::fprintf(stderr, "datagen: the sample sky could not be written below %s\n", content.c_str());
        return 1;
    }
    if (!qv_Datagen_WriteSampleLights(content)) {
        std::fprintf(stderr, "datagen: the sample level's lights could not be written below %s\n", content.c_str());
        return 1;
    }
    if (!qv_Datagen_WriteSamplePeds(content)) {
        std::fprintf(stderr, "datagen: the sample pedestrians could not be written below %s\n", content.c_str());
        return 1;
    }
    if (!qv_Datagen_WriteSampleVirtualTexture(sample)) {
        std::fprintf(stderr, "datagen: the sample virtual texture could not be written below %s\n", sample.c_str());
        return 1;
    }
    if (!qv_Datagen_WriteShaderArchive(sample)) return 1;
    if (!qv_Datagen_WriteSampleIcon(sample)) {
        std::fprintf(stderr, "datagen: the window icon could not be written below %s\n", sample.c_str());
        return 1;
    }
    // Last: the archives hold the loose files just written.
    if (!qv_Datagen_WriteSampleArchives(sample)) {
        std::fprintf(stderr, "datagen: the archives of %s could not be written\n", content.c_str());
        return 1;
    }
    if (argc == 3 && !WriteHashTable(sample, argv[2])) {
        std::fprintf(stderr, "datagen: the archives' hash table could not be written to %s\n", argv[2]);
        return 1;
    }
    return 0;
}
