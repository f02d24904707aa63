// engine/graphics/data/movie: movies shown as engine images. The movie interface and its base, the decoder
// over the movie library (platform/bink), the registry of movie data and the list of live movies, and the
// start-up splash movie.
//
// QV::MovieDecoder::IMovie: what the rest of the engine sees of a movie: a state, a frame counter and an
// image to draw. QV::MovieDecoder::CMovie holds what every movie has (name, data record, state, output
// image, play and render settings); the decoder (Bink_PC, qv_MovieBink.h) adds the library's handle and
// the frame planes. Movies are shared: whoever loads one holds a std::shared_ptr, and the movie list only
// a weak one, so a movie lives exactly as long as somebody uses it.
//
// States: 0 opened or rewound (not playing), 1 finished, 2 playing, 3 paused.
//
// Threads: a movie is stepped by the movie list's update and driven (play, pause, rewind) by its user, on
// the main thread; its texture work runs under the graphics-device lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class qvImage;
class qvD3D11DeviceContext;

struct qvMovieData;

namespace QV::MovieDecoder {

inline constexpr std::int32_t kMovieState_Stopped = 0;
inline constexpr std::int32_t kMovieState_Finished = 1;
inline constexpr std::int32_t kMovieState_Playing = 2;
inline constexpr std::int32_t kMovieState_Paused = 3;

// Play flags: bit value 2 makes the movie loop.
inline constexpr std::uint32_t kMoviePlay_Loop = 0x2;

// Open flags of a movie and of its data record.
inline constexpr std::uint32_t kMovieOpen_ByName = 0x1;   // through the file system, else from preloaded bytes
inline constexpr std::uint32_t kMovieOpen_Preload = 0x2;  // the data record reads the whole file
inline constexpr std::uint32_t kMovieOpen_NoSound = 0x4;
inline constexpr std::uint32_t kMovieOpen_AltLibraryFlags = 0x8;

// The conversion shader chosen by the movie: -1 lets the planes decide.
inline constexpr std::int32_t kMovieShader_Automatic = -1;

class IMovie {
public:
    virtual ~IMovie() = default;
    // Decodes and converts the next frame when it is due; returns the state.
    virtual std::int32_t Update(qvD3D11DeviceContext* context) = 0;
    // Stores the play flags (kMoviePlay_Loop loops); the state becomes 2.
    virtual void Play(std::uint32_t flags) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Back to frame 1, state 0; the library's result.
    virtual std::int32_t Rewind() = 0;
    virtual std::int32_t GetState() const = 0;
    virtual qvImage* GetImage() const = 0;
    virtual std::uint32_t GetCurrentFrame() const = 0;
    virtual std::uint32_t GetFrameCount() const = 0;
    virtual std::uint32_t GetFrameRate() const = 0;
    // The movie's 16-byte user block (zero at construction).
    virtual std::uint8_t* GetUserBlock() = 0;
    // Whether decoded frames reach the textures and the output image.
    virtual void SetRenderFrames(bool on) = 0;
    virtual bool HasAlpha() const = 0;
    // The conversion shader override (kMovieShader_Automatic: chosen by the planes).
    virtual void SetShader(std::int32_t shader) = 0;
    virtual const std::string& GetName() const = 0;
};

class CMovie : public IMovie {
public:
    // The output image may be null (the movie makes one when it opens); one reference is taken on it.
    CMovie(const std::string& name, std::uint32_t soundTrack, qvImage* output);
    ~CMovie() override;
    CMovie(const CMovie&) = delete;
    CMovie& operator=(const CMovie&) = delete;

    std::int32_t GetState() const override { return m_state; }
    qvImage* GetImage() const override { return m_output; }
    std::uint32_t GetCurrentFrame() const override { return 0; }
    std::uint32_t GetFrameCount() const override { return 0; }
    std::uint32_t GetFrameRate() const override { return 0; }
    std::uint8_t* GetUserBlock() override { return m_userBlock; }
    void SetRenderFrames(bool on) override { m_renderFrames = on; }
    bool HasAlpha() const override { return m_hasAlpha; }
    void SetShader(std::int32_t shader) override { m_shader = shader; }
    const std::string& GetName() const override { return m_name; }

protected:
    std::uint8_t m_userBlock[16] = {};
    std::string m_name;
    std::shared_ptr<qvMovieData> m_data;
    std::int32_t m_state = kMovieState_Stopped;
    qvImage* m_output = nullptr;  // one reference held
    std::uint32_t m_playFlags = 1;
    std::uint32_t m_soundTrack = 0;
    bool m_renderFrames = true;
    bool m_hasAlpha = false;
    std::int32_t m_shader = kMovieShader_Automatic;
    // The movie keeps no render view of its own: the view type is the renderer's, a library above this
    // one, so the conversion pass the renderer registers draws into the output image through a view of
    // the renderer's view pool (qv_MovieConversion.h).
};

// The decoder factory: one per process, registered by qv_Movie_RegisterBinkDecoder.
class IBinkMovieDecoderFactory {
public:
    virtual ~IBinkMovieDecoderFactory() = default;
    // A new open movie, or empty when it cannot be opened.
    virtual std::shared_ptr<IMovie> CreateMovie(const std::string& name, std::uint32_t soundTrack, qvImage* output,
                                                std::uint32_t openFlags) = 0;
};

}  // namespace QV::MovieDecoder

// The registered factory's movie for the path with sound track 0, no output image and the option value
// as open flags; empty without a factory (nothing is called) or when the factory makes none.
void qv_Movie_Create(std::shared_ptr<QV::MovieDecoder::IMovie>& out, const std::string& path, std::uint32_t option);
// The factory qv_Movie_Create calls (null: none). It must stay valid while registered.
void qv_Movie_SetFactory(QV::MovieDecoder::IBinkMovieDecoderFactory* factory);
QV::MovieDecoder::IBinkMovieDecoderFactory* qv_Movie_GetFactory();
// Fills the speaker volumes (16.16, each 1.0 when called) a movie's sound opens with: the game's audio
// set-up, which sits above this library, installs it at engine start-up (null: every speaker at 1.0).
using qvMovieSpeakerVolumeFill = void (*)(std::int32_t* volumes, int count);
void qv_Movie_SetSpeakerVolumeFill(qvMovieSpeakerVolumeFill fill);
