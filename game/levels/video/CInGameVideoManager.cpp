#include "game/levels/video/CInGameVideoManager.h"

#include <atomic>

#include "engine/graphics/data/movie/qv_Movie.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"

namespace {

// Incremented before each use: the first movie of a run gets 1.
std::atomic<std::uint32_t> g_lastMovieId{0};

// The replay plays a recording back: its ring is set up (state 2 and above) and it is playing.
bool ReplayShowing() { return qv_AR_GetState() > 1 && qv_AR_IsPlayingBack(); }

}  // namespace

CInGameVideoManager::CInGameVideoManager() {
    m_movies.max_load_factor(1.0f);
    m_movies.rehash(kBuckets);
}

CInGameVideoManager::~CInGameVideoManager() = default;

CInGameVideoManager* CInGameVideoManager::Create() {
    CInGameVideoManager* manager = Get();
    manager->Clear();
    Register();
    return manager;
}

std::uint32_t CInGameVideoManager::Add(const std::shared_ptr<QV::MovieDecoder::IMovie>& movie) {
    if (!movie) return 0;
    const std::uint32_t id = g_lastMovieId.fetch_add(1, std::memory_order_relaxed) + 1;
    m_movies[id] = movie;
    return id;
}

void CInGameVideoManager::Clear() {
    // A fresh table, not only an empty one: its buckets go back to 8.
    decltype(m_movies) empty;
    empty.max_load_factor(1.0f);
    empty.rehash(kBuckets);
    m_movies.swap(empty);
}

std::int32_t CInGameVideoManager::MovieState(std::uint32_t id) const {
    const auto found = m_movies.find(id);
    return found == m_movies.end() || !found->second ? 0 : found->second->GetState();
}

void CInGameVideoManager::Remove(std::uint32_t id) { m_movies.erase(id); }

void CInGameVideoManager::Update(qvD3D11DeviceContext* context) {
    const bool showing = ReplayShowing();
    if (showing != m_replayShown) {
        m_replayShown = showing;
        for (auto& [id, movie] : m_movies) {
            // The shared reference keeps the movie alive across the call even if another holder drops it.
            const std::shared_ptr<QV::MovieDecoder::IMovie> held = movie;
            if (held) held->SetShader(showing ? kReplayShader : kDefaultShader);
        }
    }
    for (auto& [id, movie] : m_movies) {
        const std::shared_ptr<QV::MovieDecoder::IMovie> held = movie;
        if (held) held->Update(context);
    }
}

std::uint32_t CInGameVideoManager::PeekNextId() { return g_lastMovieId.load(std::memory_order_relaxed) + 1; }
