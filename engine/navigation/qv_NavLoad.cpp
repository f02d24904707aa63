// Loading a level's navigation map from its cache, or building and caching it.
#include "engine/navigation/qv_NavLoad.h"

#include "engine/navigation/qv_NavBuild.h"
#include "engine/navigation/qv_NavDisplay.h"
#include "engine/navigation/qv_NavFile.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/system/diag/qv_Log.h"

std::string qv_Nav_FilePath(const char* folder) {
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path + kQvNavFileName;
}

qvNavMap* qv_Nav_Load(QV::Lump* worldRoot, const char* folder, const qvNavBuildParams* params, bool buildDisplay,
                      const qvNavFileData* fileData) {
    qv_Nav_RefreshWorldMatrices(worldRoot);
    // A world without a folder has no cache to read or keep: its map is built each time, and nothing is
    // written into whatever the current folder happens to be.
    const bool cached = folder && *folder;
    const std::string path = cached ? qv_Nav_FilePath(folder) : std::string();
    qvNavMap* map = cached || fileData ? qv_Nav_Read(path.c_str(), worldRoot, params, fileData) : nullptr;
    if (map) qv_Log("Navigation map: read %s", cached ? path.c_str() : "from the given data");
    // A copy the caller read that no longer fits the level (another version, geometry or model count) is
    // rebuilt like a missing file, not answered with no map: a level left without navigation would leave
    // its computer drivers and pedestrians nowhere to go.
    if (!map) {
        qv_Nav_SetSubstanceBits(kQvNavCoverBit, kQvNavPassThroughBit);
        map = qv_Nav_Build(worldRoot, qv_Nav_SeedAny, qv_Nav_ProbePrecipice, params);
        map->checksum = qv_Nav_ComputeChecksum(worldRoot, map);
        if (cached) qv_Nav_Write(map, path.c_str());
    }
    qv_Nav_Finalise(map);
    if (buildDisplay) qv_Nav_BuildPoolModel(map);
    return map;
}
