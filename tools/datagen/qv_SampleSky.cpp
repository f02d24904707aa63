/*
 * Builds the sample sky on disk in two steps: a loop writes one material text per box side, then
 * the engine's skybox lump is created, scaled and placed by a matrix, hung under a root lump and
 * saved beside the materials. The file list is built separately from the writer, so a change to a
 * name or to the side count must keep the two in step.
 */
#include "tools/datagen/qv_SampleSky.h"

#include <algorithm>
#include <filesystem>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/environment/qv_EnvironmentModels.h"
#include "tools/datagen/qv_DatagenFiles.h"
#include "tools/datagen/qv_SampleTextures.h"

namespace {

// The box's half-size is 50: grown ten times it reaches 500 each way from the level's middle, past the
// loop and its ground everywhere.
constexpr float kQvSkyScale = 10.0f;
// With the half-size of 500 this puts the box at x -510 to 490 and z -450 to 550.
constexpr qvV3 kQvSkyAt{-10.0f, 0.0f, 50.0f};
constexpr int kQvSkySides = 6;
constexpr int kQvSkyTop = 4;  // the side at y = +50

std::string SkyDisk(const std::string& root) {
    std::string path = root + "/" + kQvSampleEnvironmentFolder;
    // Runs over the whole path, so backslashes in the root are turned as well.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Clamped addressing keeps filtering at a side's border from blending in the opposite edge, which
// would mix the haze of the bottom row into the blue of the top one.
std::string SideMaterialText(int side) {
    const char* texture = side == kQvSkyTop ? kQvSampleSkyTopTexture : kQvSampleSkySideTexture;
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<!-- Written by tools/datagen: a side of the sample sky, drawn by the sky effect behind everything,\n"
                       "     unlit and casting no shadow. -->\n"
                       "<Material>\n"
                       "  <Effect Value=\"sky\"/>\n"
                       "  <Unlit/>\n"
                       "  <CastsShadows Value=\"FALSE\"/>\n"
                       "  <Texture Alias=\"DiffuseMap\" FileName=\"") +
           texture +
           "\"/>\n"
           "  <Sampler Alias=\"Diffuse_Sampler\" AddressU=\"CLAMP\" AddressV=\"CLAMP\"/>\n"
           "</Material>\n";
}

}  // namespace

std::vector<std::string> qv_Datagen_SampleSkyFiles() {
    const std::string folder = std::string(kQvSampleEnvironmentFolder) + "\\";
    std::vector<std::string> files = {folder + kQvSampleSkyName + ".CNT", folder + kQvSampleSkyName + ".MDL"};
    for (int side = 0; side < kQvSkySides; ++side) files.push_back(folder + "skybox" + std::to_string(side) + ".MT2");
    return files;
}

bool qv_Datagen_WriteSampleSky(const std::string& dataRoot) {
    const std::string folder = SkyDisk(dataRoot);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    bool written = true;
    for (int side = 0; side < kQvSkySides; ++side) {
        const std::string text = SideMaterialText(side);
        // The write stands left of && so that one failed side doesn't skip the others.
        written = qv_Datagen_WriteFile(folder + "/skybox" + std::to_string(side) + ".MT2",
                                       std::vector<std::uint8_t>(text.begin(), text.end())) &&
                  written;
    }
    QV::Lump* sky = QV::Lump::CreateSkyboxFromFiles(kQvSampleSkyName, nullptr, nullptr);
    if (!sky) return false;
    // The first three rows scale the axes and the last one moves the box, unscaled: a corner at x
    // = 50 lands at 50 * 10 - 10 = 490.
    qvM34 at{{{kQvSkyScale, 0.0f, 0.0f}, {0.0f, kQvSkyScale, 0.0f}, {0.0f, 0.0f, kQvSkyScale}, {kQvSkyAt.x, kQvSkyAt.y, kQvSkyAt.z}}};
    sky->SetMatrix(at);
    QV::Lump root(kQvSampleSkyName);
    root.AppendChild(sky);
    // Zero from SaveFile counts as success; the save is tried even after a material failed.
    written = root.SaveFile((folder + "/" + kQvSampleSkyName).c_str(), 2, 0) == 0 && written;
    return written;
}
