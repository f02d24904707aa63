/*
 * Registered services live in the shared movies state as atomics: a release store publishes the
 * pointer and an acquire load picks it up, so a thread that sees a factory also sees its
 * construction finished. Creation hands the path to that factory, while the base class releases at
 * destruction the output image reference it took.
 */
#include "engine/graphics/data/movie/qv_Movie.h"

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/movie/qv_MoviesState.h"

#include <atomic>

namespace QV::MovieDecoder {

CMovie::CMovie(const std::string& name, std::uint32_t soundTrack, qvImage* output)
    : m_name(name), m_output(output ? qv_Image_TryAddRef(output) : nullptr), m_soundTrack(soundTrack) {}

CMovie::~CMovie() {
    if (m_output) qv_Image_Release(m_output);
}

}  // namespace QV::MovieDecoder

void qv_Movie_SetFactory(QV::MovieDecoder::IBinkMovieDecoderFactory* factory) {
    qv_GraphicsData_MoviesState().factory.store(factory, std::memory_order_release);
}

void qv_Movie_SetSpeakerVolumeFill(qvMovieSpeakerVolumeFill fill) {
    qv_GraphicsData_MoviesState().speakerVolumeFill.store(fill, std::memory_order_release);
}

QV::MovieDecoder::IBinkMovieDecoderFactory* qv_Movie_GetFactory() {
    return qv_GraphicsData_MoviesState().factory.load(std::memory_order_acquire);
}

void qv_Movie_Create(std::shared_ptr<QV::MovieDecoder::IMovie>& out, const std::string& path, std::uint32_t option) {
    // Cleared first, so an earlier movie does not remain in out when no factory is registered.
    out.reset();
    if (QV::MovieDecoder::IBinkMovieDecoderFactory* factory = qv_Movie_GetFactory())
        out = factory->CreateMovie(path, 0, nullptr, option);
}
