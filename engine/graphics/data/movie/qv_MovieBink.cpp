/*
 * Opens a movie through the library, gives it CPU planes to decode into, and turns due frames into
 * a drawable image. Opening settles sound and file access before the library handle, then asks for
 * the frame-buffer layout, fills in the plane addresses and registers them. From then on each
 * update decodes into one of those sets, copies the planes into display textures and runs the
 * conversion pass. The buffer description is shared by all these steps, so the planes must stay
 * alive until the handle is closed.
 */
#include "engine/graphics/data/movie/qv_MovieBink.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/data/movie/qv_MoviesState.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_MovieConversion.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/time/qv_Time.h"

namespace {

// The library's open flags, and the alternative set that open flag 8 asks for.
constexpr std::uint32_t kQvBinkOpenFlags = 0x2104400u;
constexpr std::uint32_t kQvBinkOpenFlagsAlternative = 0x2004400u;
constexpr int kQvMovieSpeakers = 8;
// A speaker volume of 1.0 in 16.16.
constexpr std::int32_t kQvMovieFullVolume = 0x10000;

// Indexed by plane number in the order PlaneOf uses: 0 Y, 1 cR, 2 cB, 3 A. Plane images and
// display textures share these names.
const char* const kQvMoviePlaneNames[4] = {"Bink YPlane", "Bink cRPlane", "Bink cBPlane", "Bink APlane"};

// ---- The engine's services for the movie library: its file layer and the real-time clock ----------------

void* QvMovieIOOpen(const char* name) { return qv_FOpen(name, "rb"); }
std::uint64_t QvMovieIOSize(void* file) { return qv_FSize(static_cast<qvFileHandle*>(file)); }
std::size_t QvMovieIORead(void* file, void* buffer, std::size_t bytes) {
    return qv_FRead(static_cast<qvFileHandle*>(file), buffer, bytes, false);
}
void QvMovieIOClose(void* file) { qv_FClose(static_cast<qvFileHandle*>(file)); }
std::uint32_t QvMovieIOMilliseconds() { return static_cast<std::uint32_t>(qv_Time_GetRealTimeMs()); }

// The entries are positional: open, size, read, close, clock. The table has static storage, so the
// address given to BinkSetIO stays valid after Open returns.
constexpr qvBinkIO kQvMovieIO = {&QvMovieIOOpen, &QvMovieIOSize, &QvMovieIORead, &QvMovieIOClose,
                                 &QvMovieIOMilliseconds};

// Returns a reference because CreatePlaneImages writes the buffer address and pitch through it
// into the set that is later registered. Numbers other than 0 to 2 select the alpha plane.
qvBinkPlane& PlaneOf(qvBinkFrameSet& set, int plane) {
    switch (plane) {
        case 0: return set.yPlane;
        case 1: return set.crPlane;
        case 2: return set.cbPlane;
        default: return set.aPlane;
    }
}

// Y and alpha share one size, cR and cB the other, so plane 3 takes yaWidth and yaHeight just as
// plane 0 does.
void PlaneSize(const qvBinkFrameBuffers& buffers, int plane, std::uint32_t* width, std::uint32_t* height) {
    const bool chroma = plane == 1 || plane == 2;
    *width = chroma ? buffers.crcbWidth : buffers.yaWidth;
    *height = chroma ? buffers.crcbHeight : buffers.yaHeight;
}

// Chooses the sound system once per process; returns the working flags (no sound added when there is
// none or none is wanted).
std::uint32_t ChooseSound(std::uint32_t flags) {
    if (qv_GraphicsData_MoviesState().soundSystemChosen.load(std::memory_order_acquire) ||
        (flags & QV::MovieDecoder::kMovieOpen_NoSound))
        return flags | QV::MovieDecoder::kMovieOpen_NoSound;
    // The second call is made only when the first returns zero, so waveOut is the fallback for
    // XAudio2.
    if (BinkSetSoundSystem(&BinkOpenXAudio2, 0) || BinkSetSoundSystem(&BinkOpenWaveOut, 0)) {
        qv_GraphicsData_MoviesState().soundSystemChosen.store(true, std::memory_order_release);
        return flags;
    }
    return flags | QV::MovieDecoder::kMovieOpen_NoSound;
}

}  // namespace

void qv_Movie_CopyPlane(std::uint8_t* destination, std::uint32_t destinationPitch, const std::uint8_t* source,
                        std::uint32_t sourcePitch, std::uint32_t rows) {
    if (!destination || !source || rows == 0) return;
    // Equal pitches allow one copy, row padding included, so both buffers must span pitch times
    // rows bytes.
    if (destinationPitch == sourcePitch) {
        std::memcpy(destination, source, static_cast<std::size_t>(sourcePitch) * rows);
        return;
    }
    // The smaller pitch keeps each copy inside both rows. With a source pitch of 640 and a
    // destination pitch of 768, row 2 goes from offset 1280 to offset 1536, and the last 128 bytes
    // of each destination row are left untouched.
    const std::uint32_t row = std::min(destinationPitch, sourcePitch);
    for (std::uint32_t y = 0; y < rows; ++y)
        std::memcpy(destination + static_cast<std::size_t>(y) * destinationPitch,
                    source + static_cast<std::size_t>(y) * sourcePitch, row);
}

namespace QV::MovieDecoder {

Bink_PC::Bink_PC(const std::string& name, std::uint32_t soundTrack, qvImage* output)
    : CMovie(name, soundTrack, output) {}

// The handle is closed first because the library holds the addresses of the plane images. The data
// record and the output image belong to the base class and go after this body, so preloaded bytes
// outlast the handle that decodes from them.
Bink_PC::~Bink_PC() {
    if (m_bink) BinkClose(m_bink);
    for (auto& set : m_planes)
        for (qvImage* plane : set)
            if (plane) qv_Image_Release(plane);
    for (qvImage* texture : m_textures)
        if (texture) qv_Image_Release(texture);
}

// A false return can leave the handle and some images already made. The destructor releases them,
// so the caller only has to drop the movie.
bool Bink_PC::Open(qvD3D11DeviceContext*, std::uint32_t openFlags) {
    m_data = qv_Movie_GetData(openFlags, m_name);
    if (!m_data) return false;
    const std::uint32_t working = ChooseSound(openFlags);
    if (qv_GraphicsData_MoviesState().soundSystemChosen.load(std::memory_order_acquire)) {
        BinkSetSoundTrack(1, &m_soundTrack);
    } else {
        BinkSetSoundTrack(0, nullptr);
    }
    const std::uint32_t libraryFlags = (working & kMovieOpen_AltLibraryFlags) ? kQvBinkOpenFlagsAlternative : kQvBinkOpenFlags;
    BinkSetIO(&kQvMovieIO);
    // Open flags 1 open through the file system and 2 from the preloaded bytes. Flags 3 preload as
    // well but still open by name, and flags 0 fail below because their record has no bytes.
    if (openFlags & kMovieOpen_ByName) {
        static const char* const kExtensions[] = {".bk2", ""};
        std::string path;
        if (!qv_Content_GetRealPath("#MOVIES", kExtensions, m_name, path)) path = m_name;
        m_bink = BinkOpen(path.c_str(), libraryFlags);
    } else {
        if (!m_data->bytes) return false;
        m_bink = BinkOpen(m_data->bytes.get(), m_data->size, libraryFlags | QVBINK_FROM_MEMORY);
    }
    if (!m_bink) {
        qv_DebugPrintf("%s", BinkGetError());
        return false;
    }
    // The game's audio set-up, when there is one, gives the speakers their volumes.
    // left out(audio): the audio's movie volume factor scaling them: nothing in the audio sets such a
    // factor, so it would stay 1 and the volumes go as filled.
    std::int32_t volumes[kQvMovieSpeakers];
    // Filled before the callback runs, so without one every speaker stays at 0x10000, and a
    // callback may change just some of them.
    std::fill(volumes, volumes + kQvMovieSpeakers, kQvMovieFullVolume);
    if (const qvMovieSpeakerVolumeFill fill = qv_GraphicsData_MoviesState().speakerVolumeFill.load(std::memory_order_acquire))
        fill(volumes, kQvMovieSpeakers);
    BinkSetSpeakerVolumes(m_bink, 0, nullptr, volumes, kQvMovieSpeakers);
    BinkSetVolume(m_bink, m_soundTrack, volumes[0]);
    BinkSetSoundTrack(1, &m_soundTrack);

    // This order matters: the layout tells which planes to allocate and how large, the plane
    // images put their addresses into it, and only then is it registered. The display textures
    // also settle m_hasAlpha, which CreateOutputImage reads.
    BinkGetFrameBuffersInfo(m_bink, &m_buffers);
    CreatePlaneImages();
    CreateDisplayTextures();
    BinkRegisterFrameBuffers(m_bink, &m_buffers);
    // A movie without a picture to show is no movie: without a device the output cannot be made.
    if (!m_output && !CreateOutputImage()) return false;
    m_state = kMovieState_Stopped;
    m_shader = kMovieShader_Automatic;
    return true;
}

void Bink_PC::CreatePlaneImages() {
    // The count comes from the library, and the clamp keeps it within the rows of m_planes.
    const int sets = std::clamp(m_buffers.totalFrames, 0, QVBINK_FRAME_SETS);
    for (int set = 0; set < sets; ++set) {
        for (int plane = 0; plane < 4; ++plane) {
            qvBinkPlane& slot = PlaneOf(m_buffers.frames[set], plane);
            if (!slot.allocate) continue;
            std::uint32_t width = 0, height = 0;
            PlaneSize(m_buffers, plane, &width, &height);
            qvImage* image = qv_Image_Create(static_cast<int>(width), static_cast<int>(height), QV_IMAGE_A8,
                                             kMoviePlaneImageFlags, kQvMoviePlaneNames[plane], nullptr);
            if (!image) continue;
            // The lock is needed to read the pixel address and pitch. Both are kept after the
            // unlock, since the library writes there for as long as the movie is open.
            if (qv_Image_Lock(image, kQvImageLockRead, 0) != 0) {
                qv_Image_Release(image);
                continue;
            }
            slot.buffer = image->cpuPixels;
            slot.bufferPitch = image->pitch;
            qv_Image_Unlock(image, 0);
            m_planes[set][plane] = image;
            m_planeBytes[set][plane] = height * slot.bufferPitch;
        }
    }
}

// One texture per plane serves all frame sets, because only the current set is shown; set 0 stands
// for the others when deciding which planes exist.
void Bink_PC::CreateDisplayTextures() {
    if (m_buffers.totalFrames < 1) return;
    for (int plane = 0; plane < 4; ++plane) {
        if (!PlaneOf(m_buffers.frames[0], plane).allocate) continue;
        std::uint32_t width = 0, height = 0;
        PlaneSize(m_buffers, plane, &width, &height);
        m_textures[plane] = qv_Image_Create(static_cast<int>(width), static_cast<int>(height), QV_IMAGE_A8,
                                            kMovieDisplayTextureFlags, kQvMoviePlaneNames[plane], nullptr);
        if (m_textures[plane]) m_textureBytes[plane] = height * width;
        if (plane == 3) m_hasAlpha = true;
    }
}

// Used only when the caller supplied no output image. The picture takes the size of the Y plane,
// and the alpha format is chosen only for a movie with an alpha plane.
bool Bink_PC::CreateOutputImage() {
    const int format = m_hasAlpha ? QV_IMAGE_8888 : QV_IMAGE_888;
    m_output = qv_Image_Create(static_cast<int>(m_buffers.yaWidth), static_cast<int>(m_buffers.yaHeight), format,
                               kMovieOutputImageFlags, m_name.c_str(), nullptr);
    return m_output != nullptr;
}

std::int32_t Bink_PC::Update(qvD3D11DeviceContext* context) {
    // A nonzero BinkWait means the frame is not due yet, so calling this more often than the frame
    // rate costs little and changes nothing.
    if (m_state != kMovieState_Playing || !m_bink || BinkWait(m_bink) != 0) return m_state;
    std::int32_t decoded = BinkDoFrame(m_bink);
    // When playback is late, the overdue frames are decoded but not uploaded, as later frames
    // build on them. Only the last result in decoded counts below.
    while (BinkShouldSkip(m_bink)) {
        BinkNextFrame(m_bink);
        decoded = BinkDoFrame(m_bink);
    }
    // A failed decode skips the upload, so the output image keeps its previous picture.
    if (m_renderFrames && decoded == 0) UploadAndConvert(context);
    // Tested after the upload, so the last frame is still shown. In a 300-frame movie with play
    // flags 1, frame 300 sets state 1 and the library is not advanced; with flags 2 or 3 it
    // advances and wraps to the start.
    if (m_bink->frameNum == m_bink->frames && !(m_playFlags & kMoviePlay_Loop)) m_state = kMovieState_Finished;
    if (m_state == kMovieState_Playing) BinkNextFrame(m_bink);
    return m_state;
}

void Bink_PC::UploadAndConvert(qvD3D11DeviceContext* context) {
    qvGraphicsLockScope lock;
    // Here frameNum is the index of the frame set just decoded, not the movie's frame number; the
    // limit keeps it inside the frames array.
    const std::uint32_t set = std::min<std::uint32_t>(m_buffers.frameNum, QVBINK_FRAME_SETS - 1);
    // Planes skipped below stay null here, and the pass receives them that way.
    Graphics::GpuResource* planes[Graphics::kMovieConversionPlanes] = {};
    for (int plane = 0; plane < 4; ++plane) {
        qvImage* texture = m_textures[plane];
        const qvBinkPlane& source = PlaneOf(m_buffers.frames[set], plane);
        if (!texture || !source.buffer) continue;
        // A texture locked on a context must be unlocked on the same one, so the unlock below
        // repeats this choice.
        const int locked = context ? qv_Image_LockOnDevice(context, texture, kQvImageLockWrite, 0)
                                   : qv_Image_Lock(texture, kQvImageLockWrite, 0);
        if (locked != 0) continue;
        qv_Movie_CopyPlane(texture->cpuPixels, texture->pitch, static_cast<const std::uint8_t*>(source.buffer),
                           source.bufferPitch, static_cast<std::uint32_t>(texture->height.load()));
        if (context) {
            qv_Image_UnlockOnDevice(context, texture, 0);
        } else {
            qv_Image_Unlock(texture, 0);
        }
        planes[plane] = texture;
    }
    // Without a registered pass the textures are already updated, but the output image keeps its
    // old content.
    Graphics::IMovieConversionPass* pass = qv_Graphics_GetMovieConversionPass();
    if (!pass || !m_output) return;
    static const float kConstant[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    pass->Convert(m_output, planes, GetConversionShader(), kConstant);
}

// Any override other than -1 is returned unchanged. Otherwise the current set decides: 27 when its
// alpha plane has a buffer, 26 when it has none.
std::int32_t Bink_PC::GetConversionShader() const {
    if (m_shader != kMovieShader_Automatic) return m_shader;
    const std::uint32_t set = std::min<std::uint32_t>(m_buffers.frameNum, QVBINK_FRAME_SETS - 1);
    return m_buffers.frames[set].aPlane.buffer ? kMovieShader_WithAlpha : kMovieShader_ThreePlanes;
}

// Changes only the flags and the state. The library is not called, so playback continues from the
// current position; Rewind is what returns to frame 1.
void Bink_PC::Play(std::uint32_t flags) {
    m_playFlags = flags;
    m_state = kMovieState_Playing;
}

void Bink_PC::Pause() {
    BinkPause(m_bink, 1);
    m_state = kMovieState_Paused;
}

void Bink_PC::Resume() {
    BinkPause(m_bink, 0);
    m_state = kMovieState_Playing;
}

// A background decode must end before the position moves, as it would still be writing into the
// planes. The state becomes 0 whatever BinkGoto returns, so Play is needed to start again.
std::int32_t Bink_PC::Rewind() {
    BinkDoFrameAsyncWait(m_bink, -1);
    const std::int32_t result = BinkGoto(m_bink, 1, 0);
    m_state = kMovieState_Stopped;
    return result;
}

std::uint32_t Bink_PC::GetCurrentFrame() const { return m_bink ? m_bink->frameNum : 0; }
std::uint32_t Bink_PC::GetFrameCount() const { return m_bink ? m_bink->frames : 0; }
std::uint32_t Bink_PC::GetFrameRate() const { return m_bink ? m_bink->frameRate : 0; }

// The guard keeps the graphics system in use while the images are created. Without a device Open
// receives a null context. A movie that fails to open is destroyed on return, so callers get an
// opened movie or an empty pointer.
std::shared_ptr<IMovie> CBinkMovieDecoderFactory::CreateMovie(const std::string& name, std::uint32_t soundTrack,
                                                              qvImage* output, std::uint32_t openFlags) {
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
    auto movie = std::make_shared<Bink_PC>(name, soundTrack, output);
    if (!movie->Open(device ? device->GetImmediateContext() : nullptr, openFlags)) return nullptr;
    return movie;
}

}  // namespace QV::MovieDecoder
