// game/levels/video: the movies a level plays on its in-world screens.
//
// CInGameVideoManager: the service that owns them, one table of shared movies keyed by a movie id, driven
// once per race frame and emptied when the next level loads. It belongs to the front end, which creates it
// at start-up and deletes it with the application; it sits here, below the front end, because the level
// loader fills it and the race drives it, and both sit lower than the front end.
//
// Ids come from one process-wide counter that is incremented before each use, so the first movie of a run
// gets 1 and ids are never reused. The table holds one reference on each movie; a movie lives as long as
// the table or another holder keeps it.
//
// Every use of the table is bracketed by the service's use count (qvServiceUseGuard).
//
// Threads: the main thread creates, fills, updates and destroys it; nothing locks the table.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/system/services/qv_Service.h"

class qvD3D11DeviceContext;
namespace QV::MovieDecoder {
class IMovie;
}

class CInGameVideoManager : public QV::Service<CInGameVideoManager> {
public:
    // The table's starting bucket count and load factor.
    static constexpr std::size_t kBuckets = 8;
    // The shader override the movies take while the replay plays back, and the automatic choice.
    static constexpr std::int32_t kReplayShader = 12;
    static constexpr std::int32_t kDefaultShader = -1;

    CInGameVideoManager();
    ~CInGameVideoManager() override;

    // Makes the service and registers it in the service table (an existing one is kept); the instance.
    static CInGameVideoManager* Create();

    // Adds the movie under the next id; the id (0, nothing added, for an empty movie).
    std::uint32_t Add(const std::shared_ptr<QV::MovieDecoder::IMovie>& movie);
    // Every movie gone; the table has its 8 empty buckets again.
    void Clear();
    // The movie's state (its state query), 0 for an unknown id.
    std::int32_t MovieState(std::uint32_t id) const;
    void Remove(std::uint32_t id);
    // Once per race frame: when the replay's playback state changed since the last update, every movie's
    // shader override is set (kReplayShader while it plays back, else kDefaultShader); then every movie
    // advances with the renderer's context.
    void Update(qvD3D11DeviceContext* context);

    std::size_t GetCount() const { return m_movies.size(); }
    std::size_t GetBucketCount() const { return m_movies.bucket_count(); }
    // The id the next movie gets.
    static std::uint32_t PeekNextId();

private:
    std::unordered_map<std::uint32_t, std::shared_ptr<QV::MovieDecoder::IMovie>> m_movies;
    bool m_replayShown = false;
};
