// The movies' part of the graphics data record (qvGraphicsDataState::movies). Only the sources of
// engine/graphics/data/movie use it.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/data/movie/qv_Movie.h"
#include "engine/graphics/data/movie/qv_MovieBink.h"
#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/data/movie/qv_Splash.h"
#include "engine/system/locks/qv_Mutex.h"

// The movie data by name, the movies made, and the decoder factory made on first use.
struct qvMovieRecords {
    qvMutex lock;
    std::map<std::string, std::weak_ptr<qvMovieData>> registry QV_GUARDED_BY(lock);
    std::vector<std::weak_ptr<QV::MovieDecoder::IMovie>> list QV_GUARDED_BY(lock);
    std::unique_ptr<QV::MovieDecoder::CBinkMovieDecoderFactory> factory QV_GUARDED_BY(lock);
};

// The splash movie, where it is drawn and the hook called when it ends.
struct qvSplashRecord {
    qvMutex lock;
    std::shared_ptr<QV::MovieDecoder::IMovie> movie QV_GUARDED_BY(lock);
    qvSplashRect rectangle QV_GUARDED_BY(lock);
    void (*hook)() QV_GUARDED_BY(lock) = nullptr;
};

struct qvMoviesState {
    std::atomic<QV::MovieDecoder::IBinkMovieDecoderFactory*> factory{nullptr};  // the one installed
    // Set once, by the first movie that found a sound system; the library keeps using it.
    std::atomic<bool> soundSystemChosen{false};
    std::atomic<qvMovieSpeakerVolumeFill> speakerVolumeFill{nullptr};
    qvMovieRecords records;
    qvSplashRecord splash;
};

// This part of the graphics data record (qv_GraphicsData_State() made on first use).
qvMoviesState& qv_GraphicsData_MoviesState();
