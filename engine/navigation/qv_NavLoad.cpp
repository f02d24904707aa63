// Loading a level's navigation map from its cache, or building and caching it.
#include "engine/navigation/qv_NavLoad.h"

#include "engine/navigation/qv_NavBuild.h"
#include "engine/navigation/qv_NavDisplay.h"
#include "engine/navigation/qv_NavFile.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavState.h"

std::string qv_Nav_FilePath(const char* folder) {
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path + kQvNavFileName;
}

qvNavMap* qv_Nav_Load(QV::Lump* worldRoot, const char* folder, const qvNavBuildParams* params, bool buildDisplay,
                      const qvNavFileData* fileData) {
    qv_Nav_RefreshWorldMatrices(worldRoot);
    const std::string path = qv_Nav_FilePath(folder);
    qvNavMap* map = qv_Nav_Read(path.c_str(), worldRoot, params, fileData);
    if (!map) {
        qv_Nav_SetSubstanceBits(kQvNavCoverBit, kQvNavPassThroughBit);
        map = qv_Nav_Build(worldRoot, qv_Nav_SeedAny, qv_Nav_ProbePrecipice, params);
        map->checksum = qv_Nav_ComputeChecksum(worldRoot, map);
        qv_Nav_Write(map, path.c_str());
    }
    qv_Nav_Finalise(map);
    if (buildDisplay) qv_Nav_BuildPoolModel(map);
    return map;
}
