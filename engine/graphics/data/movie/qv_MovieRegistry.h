// The movies of the engine: the data records that describe a movie file (and may hold its bytes), the
// registry of those records by name, the list of live movies stepped once a frame, loading through the
// registered decoder, and finding a loaded movie by name for the materials that show video.
//
// Records and movies are shared: a movie holds its data record, whoever loaded the movie holds the movie.
// The registry and the list keep only weak references, so a record dies with its last movie and a movie
// with its last user; their dead entries are replaced by the next request (registry) or dropped by the
// next update (list).
//
// Threads: movies are loaded on the start-up and main threads and may be loaded by the menus' and the
// race's video code on others, so the registry and the list share one lock. A movie's update runs
// outside that lock (it may take the graphics-device lock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/graphics/data/movie/qv_Movie.h"

class qvD3D11DeviceContext;

// One movie file in one open mode.
struct qvMovieData {
    std::string name;        // as asked, or the path the content system resolved for it under "#DATA"
    std::uint32_t flags = 0; // the open flags it was made with
    std::uint32_t size = 0;  // bytes preloaded (0 without)
    std::uint32_t reserved = 0;
    std::unique_ptr<std::uint8_t[]> bytes;  // the whole file when preloaded
};

// Makes the process's decoder factory once (a later call does nothing) and registers it for
// qv_Movie_Create.
void qv_Movie_RegisterBinkDecoder();
// A new movie (empty on failure, reported as "Failed to load Movie <name> " on the debug trace); a weak
// reference to it joins the movie list.
std::shared_ptr<QV::MovieDecoder::IMovie> qv_Movie_Load(std::uint32_t openFlags, const std::string& name);
// The first live movie of the list whose name equals the given one without regard to case; without one,
// logs "Unable to play unloaded movie <name> - crash immimnent. Remove the material that uses it or add
// it to level.txt" and returns empty.
std::shared_ptr<QV::MovieDecoder::IMovie> qv_Movie_FindLoaded(const std::string& name);
// Steps every live movie once and drops the dead entries; nothing while 2D drawing is unavailable.
void qv_Movie_UpdateAll(qvD3D11DeviceContext* context);
// The movie's data record for the open flags (below); always a record.
std::shared_ptr<qvMovieData> qv_Movie_GetData(std::uint32_t openFlags, const std::string& name);
// A new record for the flags, registered under its name (replacing an earlier entry). With the preload
// flag it reads the file whole (opened by its name, else as a data file); otherwise its name becomes the
// "#DATA" path the content system resolves for it, when there is one.
std::shared_ptr<qvMovieData> qv_Movie_CreateData(std::uint32_t openFlags, const std::string& name);
// Live entries of the movie list, and of the registry (for reports and tests).
std::size_t qv_Movie_CountListed();
std::size_t qv_Movie_CountLiveData();
// Engine shut-down: drops the splash movie, the list and the registry, and unregisters the factory.
void qv_Movie_Reset();
