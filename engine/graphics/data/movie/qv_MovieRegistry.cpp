/*
 * Keeps weak lists of movies and of their data records, and steps the living movies. Loading goes
 * through the registered factory, whose decoder comes back here for its data record before the
 * finished movie joins the list. One lock guards the list, the registry and the owned factory; it
 * is held only for short bookkeeping, while file reads, movie opening and updates run outside it.
 * Register the decoder before loading, because without a factory each load fails.
 */
#include "engine/graphics/data/movie/qv_MovieRegistry.h"

#include <strings.h>

#include <map>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/movie/qv_MovieBink.h"
#include "engine/graphics/data/movie/qv_Splash.h"
#include "engine/graphics/data/movie/qv_MoviesState.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"

namespace {

using QV::MovieDecoder::IMovie;

// A preloaded movie larger than this is not read (the size field is 32 bits).
constexpr std::uint64_t kQvMoviePreloadLimit = 0x7FFFFFFFu;

// Reads the whole file into the record; the record stays without bytes when neither the name nor the
// data file it resolves to opens.
void Preload(qvMovieData& data) {
    qvFileHandle* file = qv_FOpen(data.name.c_str(), "rb");
    if (!file) {
        std::string resolved;
        if (qv_Content_FindDataFile(data.name, resolved, nullptr)) file = qv_FOpen(resolved.c_str(), "rb");
    }
    if (!file) return;
    const std::uint64_t size = qv_FSize(file);
    // An empty or oversized file is treated like one that did not open: the record stays without
    // bytes, and a decoder opening from memory then fails.
    if (size > 0 && size <= kQvMoviePreloadLimit) {
        auto bytes = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
        // Bytes and size are set together and only after a complete read, so a short read leaves
        // no partial movie in the record.
        if (qv_FRead(file, bytes.get(), static_cast<std::size_t>(size), false) == size) {
            data.bytes = std::move(bytes);
            data.size = static_cast<std::uint32_t>(size);
        }
    }
    qv_FClose(file);
}

}  // namespace

void qv_Movie_RegisterBinkDecoder() {
    qvMovieRecords& records = qv_GraphicsData_MoviesState().records;
    qvLockGuard guard(records.lock);
    // The check and the creation share the lock, so two threads registering at once still make one
    // factory. The record owns it, and the atomic pointer only refers to it.
    if (records.factory) return;
    records.factory = std::make_unique<QV::MovieDecoder::CBinkMovieDecoderFactory>();
    qv_Movie_SetFactory(records.factory.get());
}

std::shared_ptr<IMovie> qv_Movie_Load(std::uint32_t openFlags, const std::string& name) {
    std::shared_ptr<IMovie> movie;
    // Called before the lock is taken, because opening a movie reaches qv_Movie_GetData, which
    // takes the same lock.
    qv_Movie_Create(movie, name, openFlags);
    if (movie) {
        qvMovieRecords& records = qv_GraphicsData_MoviesState().records;
        qvLockGuard guard(records.lock);
        records.list.push_back(movie);
    } else {
        qv_DebugPrintf("Failed to load Movie %s ", name.c_str());
    }
    return movie;
}

std::shared_ptr<IMovie> qv_Movie_FindLoaded(const std::string& name) {
    {
        qvMovieRecords& records = qv_GraphicsData_MoviesState().records;
        qvLockGuard guard(records.lock);
        for (const std::weak_ptr<IMovie>& entry : records.list) {
            // The strong reference keeps the movie alive between the name comparison and the
            // return. Expired entries are passed over here and erased by the update.
            std::shared_ptr<IMovie> movie = entry.lock();
            if (movie && strcasecmp(movie->GetName().c_str(), name.c_str()) == 0) return movie;
        }
    }
    qv_Log("Unable to play unloaded movie %s - crash immimnent. Remove the material that uses it or add it to level.txt",
           name.c_str());
    return nullptr;
}

void qv_Movie_UpdateAll(qvD3D11DeviceContext* context) {
    if (!qv_Graphics_Is2DAvailable()) return;
    // These strong references keep each movie alive until the whole round is over, even if its
    // last user lets go during another movie's update.
    std::vector<std::shared_ptr<IMovie>> live;
    {
        qvMovieRecords& records = qv_GraphicsData_MoviesState().records;
        qvLockGuard guard(records.lock);
        if (records.list.empty()) return;
        for (auto entry = records.list.begin(); entry != records.list.end();) {
            if (std::shared_ptr<IMovie> movie = entry->lock()) {
                live.push_back(std::move(movie));
                ++entry;
            } else {
                entry = records.list.erase(entry);
            }
        }
    }
    // Updated in list order, outside the lock: an update may load or release other movies.
    for (const std::shared_ptr<IMovie>& movie : live) movie->Update(context);
}

std::shared_ptr<qvMovieData> qv_Movie_GetData(std::uint32_t openFlags, const std::string& name) {
    std::string path;
    if (!qv_Content_FindFile("#MOVIES", nullptr, name, path, false, nullptr)) path = name;
    {
        qvMovieRecords& records = qv_GraphicsData_MoviesState().records;
        qvLockGuard guard(records.lock);
        auto found = records.registry.find(path);
        if (found != records.registry.end()) {
            std::shared_ptr<qvMovieData> data = found->second.lock();
            // Records opened by name are not reused: flags 1 against a record with flags 1 make a
            // new one. Flags 2 against a living record with flags 2 return it, sharing its bytes.
            // Differing flags also give a new record.
            const bool byName = (openFlags & QV::MovieDecoder::kMovieOpen_ByName) &&
                                (data && (data->flags & QV::MovieDecoder::kMovieOpen_ByName));
            if (data && data->flags == openFlags && !byName) return data;
        }
    }
    return qv_Movie_CreateData(openFlags, path);
}

std::shared_ptr<qvMovieData> qv_Movie_CreateData(std::uint32_t openFlags, const std::string& name) {
    auto data = std::make_shared<qvMovieData>();
    data->name = name;
    data->flags = openFlags;
    if (openFlags & QV::MovieDecoder::kMovieOpen_Preload) {
        Preload(*data);
    } else {
        std::string resolved;
        if (qv_Content_FindDataFile(name, resolved, nullptr)) data->name = resolved;
    }
    // Locked only now, so a long preload does not hold up other threads.
    qvMovieRecords& records = qv_GraphicsData_MoviesState().records;
    qvLockGuard guard(records.lock);
    // The registry keeps a weak reference. A record replaced here lives on with the movies that
    // hold it.
    records.registry[data->name] = data;
    return data;
}

// Expired entries count too until the next update removes them.
std::size_t qv_Movie_CountListed() {
    qvMovieRecords& records = qv_GraphicsData_MoviesState().records;
    qvLockGuard guard(records.lock);
    return records.list.size();
}

std::size_t qv_Movie_CountLiveData() {
    qvMovieRecords& records = qv_GraphicsData_MoviesState().records;
    qvLockGuard guard(records.lock);
    std::size_t live = 0;
    for (const auto& entry : records.registry) live += entry.second.expired() ? 0 : 1;
    return live;
}

// The splash movie goes first, while the records are still in place. The factory is unregistered
// under the lock but destroyed after it, when the local pointer goes out of scope, so
// qv_Movie_GetFactory no longer returns it by then. Movies still held elsewhere stay alive but are
// not stepped any more.
void qv_Movie_Reset() {
    qv_Splash_Release();
    std::vector<std::weak_ptr<IMovie>> list;
    std::unique_ptr<QV::MovieDecoder::CBinkMovieDecoderFactory> factory;
    {
        qvMovieRecords& records = qv_GraphicsData_MoviesState().records;
        qvLockGuard guard(records.lock);
        list.swap(records.list);
        records.registry.clear();
        factory = std::move(records.factory);
        qv_Movie_SetFactory(nullptr);
    }
}
