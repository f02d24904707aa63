// QV::MovieDecoder::Bink_PC: a movie decoded by the movie library (platform/bink) and shown as an engine
// image, and the factory that makes it.
//
// The library decodes each frame straight into CPU plane images ("Bink YPlane", "Bink cRPlane", "Bink
// cBPlane", "Bink APlane", format QV_IMAGE_A8) of two frame-buffer sets. Per shown frame each plane of
// the current set is copied once into its display texture (same names and format, GPU images), and the
// renderer's conversion pass (qv_MovieConversion.h) turns the textures into the RGB(A) output image:
// QV_IMAGE_888 with shader 26, or QV_IMAGE_8888 with shader 27 when the movie has an alpha plane.
//
// Ownership: the movie holds its data record (whose preloaded bytes a memory open decodes from), the
// library handle, one reference on every plane image and texture, and one on the output image.
//
// Threads: see qv_Movie.h; the texture uploads and the conversion run under the graphics-device lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/graphics/data/movie/qv_Movie.h"
#include "platform/bink/qvBink_Movie.h"

namespace QV::MovieDecoder {

// The conversion shaders.
inline constexpr std::int32_t kMovieShader_ThreePlanes = 26;
inline constexpr std::int32_t kMovieShader_WithAlpha = 27;

// Creation flags of the images a movie makes.
inline constexpr std::uint32_t kMoviePlaneImageFlags = 0x26;      // CPU only, kept uncompressed, no mips
inline constexpr std::uint32_t kMovieDisplayTextureFlags = 0x882; // GPU only, readable, render target, no mips
inline constexpr std::uint32_t kMovieOutputImageFlags = 0x100082; // render target, no mips

class Bink_PC : public CMovie {
public:
    Bink_PC(const std::string& name, std::uint32_t soundTrack, qvImage* output);
    ~Bink_PC() override;

    // Opens the movie for the open flags (qv_Movie.h); false when it cannot be opened.
    bool Open(qvD3D11DeviceContext* context, std::uint32_t openFlags);

    std::int32_t Update(qvD3D11DeviceContext* context) override;
    void Play(std::uint32_t flags) override;
    void Pause() override;
    void Resume() override;
    std::int32_t Rewind() override;
    std::uint32_t GetCurrentFrame() const override;
    std::uint32_t GetFrameCount() const override;
    std::uint32_t GetFrameRate() const override;

    // The shader the conversion pass uses: the override, else by the planes.
    std::int32_t GetConversionShader() const;
    // The plane images of a set and the display textures, by plane (Y, cR, cB, A); null where absent.
    qvImage* GetPlaneImage(int set, int plane) const { return m_planes[set][plane]; }
    qvImage* GetDisplayTexture(int plane) const { return m_textures[plane]; }
    HBINK GetHandle() const { return m_bink; }

private:
    void CreatePlaneImages();
    void CreateDisplayTextures();
    bool CreateOutputImage();
    void UploadAndConvert(qvD3D11DeviceContext* context);

    HBINK m_bink = nullptr;
    qvBinkFrameBuffers m_buffers{};
    qvImage* m_planes[QVBINK_FRAME_SETS][4] = {};
    std::uint32_t m_planeBytes[QVBINK_FRAME_SETS][4] = {};
    qvImage* m_textures[4] = {};
    std::uint32_t m_textureBytes[4] = {};
};

class CBinkMovieDecoderFactory : public IBinkMovieDecoderFactory {
public:
    std::shared_ptr<IMovie> CreateMovie(const std::string& name, std::uint32_t soundTrack, qvImage* output,
                                        std::uint32_t openFlags) override;
};

}  // namespace QV::MovieDecoder

// Copies rows of a plane into a texture: one block when the pitches are equal, otherwise row by row with
// the smaller pitch.
void qv_Movie_CopyPlane(std::uint8_t* destination, std::uint32_t destinationPitch, const std::uint8_t* source,
                        std::uint32_t sourcePitch, std::uint32_t rows);
