// Loading a level's navigation map: the cached "NAVMAP.QVN" of the level folder when it still fits the
// level's geometry, otherwise a map built afresh and written back to the cache.
#pragma once

#include <string>

namespace QV {
class Lump;
}
struct qvNavMap;
struct qvNavBuildParams;
struct qvNavFileData;

// The cache's path in the folder ("<folder>\NAVMAP.QVN"; the file layer resolves "\" and case).
std::string qv_Nav_FilePath(const char* folder);

// The world root's map. Every world matrix of the hierarchy is brought up to date first. A valid cache
// (the caller's copy of the file when given, else the file) is read; otherwise the map is built with the
// game's predicates, its checksum stored, and written to the cache's path, also when the caller's copy was
// the one found stale (building serves the level where a stale copy would leave it without a map). With
// buildDisplay the whole-map display model is made too. The map is finalised (region bounds and grid).
qvNavMap* qv_Nav_Load(QV::Lump* worldRoot, const char* folder, const qvNavBuildParams* params, bool buildDisplay,
                      const qvNavFileData* fileData);
