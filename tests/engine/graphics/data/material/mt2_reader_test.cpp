// The MT2 material reader: every element kind, the keyword parsers, textures through the content
// system, base files (with their cycle guard) and malformed documents.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/material/qv_Mat2Reader.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/system/log_capture.h"
#include "movie/movie_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace mt2_reader_test {

using QV::Material;
using qv_image_test::HeadlessGraphics;

// Returns raw file bytes, which the tests hand to Write under a name ending in .img to obtain a
// loadable texture.
std::string Img(int w, int h) { return qv_image_test::ImgFile(w, h); }

// A content root over a temporary folder, a headless device and a default texture.
class Mt2Reader : public ::testing::Test {
protected:
    // The headless device is a member, so it already exists when this runs. The content system
    // comes up before the material, because Parse resolves texture and base names through it.
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        // A default-constructed thread id stands for no thread at all.
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        // The default texture is the test's own object, so a pointer comparison can tell a slot
        // that fell back to the default from one that bound nothing (nullptr).
        defaultTexture = new QV::Graphics::GpuResource();
        QV::GraphicSystem::Instance()->SetDefaultTexture(defaultTexture);
        // The name turns up in log lines that tests count, such as "for material 'm'" and "MT2:m
        // FATAL ERROR".
        material = new Material("m");
    }
    // Undoes SetUp in reverse order. The material is released without a check, so a test that
    // replaces it has to leave a live one behind.
    void TearDown() override {
        qv_Material_Release(material);
        defaultTexture->Release();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    void Write(const std::string& relative, const std::string& bytes) { qv_files_test::WriteBytes(dir / relative, bytes); }
    // ASSERT_EQ returns from this helper and not from the calling test; the failure is still
    // recorded. Tests write their files before they call this.
    void Mount() { ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0); }
    // Parses a document into the material with a fresh state (kept for inspection).
    void Parse(const std::string& body, const QV::MaterialContext* context = nullptr) {
        // The reader state starts over with each call, but the material keeps what earlier calls
        // set. Later checks in a test build on that or reset the fields by hand.
        state = QV::Mat2LoadState();
        state.material = material;
        state.context = context;
        // The root element is supplied here, so callers pass child elements alone. A document that
        // must stay unclosed has to call the reader directly.
        const std::string document = "<?xml version=\"1.0\"?>\n<Material>\n" + body + "\n</Material>\n";
        QV::qv_Mat2_Parse(state, document.data(), document.size());
    }

    // Declared first and therefore destroyed last: the device outlives the reader state and the
    // folder.
    HeadlessGraphics graphics;
    qv_files_test::TempFolder dir;
    QV::Graphics::GpuResource* defaultTexture = nullptr;
    Material* material = nullptr;
    QV::Mat2LoadState state;
};

TEST_F(Mt2Reader, FlagElements) {
    // A missing Value switches an element on, while lower-case "true" reads as off. Two rows work
    // in reverse: Unlit with TRUE has to clear 0x80, and CastsShadows with FALSE has to set 0x4.
    struct Case {
        const char* element;
        // Selects the word that is checked: mSurfaceFlags when true, mFlags otherwise.
        bool surface;
        std::uint32_t bit;
        bool set;
    } cases[] = {
        {"<DoubleSided/>", false, 0x1, true},
        {"<DoubleSided Value=\"FALSE\"/>", false, 0x1, false},
        {"<DoubleSided Value=\"true\"/>", false, 0x1, false},
        {"<Unlit Value=\"TRUE\"/>", false, 0x80, false},
        {"<CastsShadows Value=\"FALSE\"/>", false, 0x4, true},
        {"<Refractive/>", false, 0x02000000, true},
        {"<PostSortAlpha/>", false, 0x00200000, true},
        {"<PostPostSortAlpha/>", false, 0x00400000, true},
        {"<SkipPrepass/>", false, 0x8, true},
        {"<UseMask/>", false, 0x2, true},
        {"<Ignore/>", false, 0x00010000, true},
        {"<Unpickable/>", false, 0x8000, true},
        {"<Translucent/>", false, 0x00800000, true},
        {"<NoSortAlpha/>", false, 0x00100000, true},
        {"<Walkable/>", true, 0x1, true},
        {"<Panickable/>", true, 0x4, true},
        {"<Sitable/>", true, 0x8, true},
        {"<DirectionSet/>", true, 0x10, true},
    };
    for (const Case& c : cases) {
        // The tested bit starts opposite to the expected result, so a reader that ignores the
        // element fails the row. DoubleSided without a value starts at 0x80 and must gain 0x1;
        // with FALSE it starts at 0x81 and must lose it.
        material->mFlags = c.set ? 0x80u : 0x80u | c.bit;
        material->mSurfaceFlags = c.set ? 0u : c.bit;
        Parse(c.element);
        const std::uint32_t word = c.surface ? material->mSurfaceFlags : material->mFlags;
        EXPECT_EQ((word & c.bit) != 0, c.set) << c.element;
    }
    material->mFlags = 0x80;
    Parse("<doublesided/>");
    EXPECT_EQ(material->mFlags, 0x80u) << "names are case-sensitive";
    // Both fields start at 5, so the zeros below prove that an element without a Value attribute
    // resets its field instead of leaving it alone.
    material->mEnvIdOverride = 5;
    material->mDirectionAngle = 5.0f;
    Parse("<EnvIdOverride/><DirectionAngle Other=\"3\"/>");
    EXPECT_EQ(material->mEnvIdOverride, 0);
    EXPECT_EQ(material->mDirectionAngle, 0.0f);
    // The number parser skips the leading blank and stops at the first character that is no digit,
    // so " 12x" gives 12. Effect names are stored in lower case.
    Parse("<EnvIdOverride Value=\" 12x\"/><DirectionAngle Value=\"1.5\"/><Effect Value=\"Car_Paint\"/>");
    EXPECT_EQ(material->mEnvIdOverride, 12);
    EXPECT_EQ(material->mDirectionAngle, 1.5f);
    EXPECT_EQ(material->GetEffectName(), "car_paint");
}

TEST_F(Mt2Reader, SamplerDescriptionsAndBindings) {
    // ANISOTROPIC on one filter spreads to all three, which then hold 3.
    Parse("<Sampler MinFilter=\"ANISOTROPIC\"/>");
    EXPECT_EQ(state.samplerDesc.minFilter, 3);
    EXPECT_EQ(state.samplerDesc.magFilter, 3);
    EXPECT_EQ(state.samplerDesc.mipFilter, 3);
    EXPECT_TRUE(material->GetSamplers().entries.empty()) << "the first sampler without alias binds nothing";
    // A mixture with anisotropic does not survive: the LINEAR given for MagFilter brings all three
    // from 3 to 2.
    Parse("<Sampler MinFilter=\"ANISOTROPIC\" MagFilter=\"LINEAR\"/>");
    EXPECT_EQ(state.samplerDesc.minFilter, 2);
    EXPECT_EQ(state.samplerDesc.magFilter, 2);
    EXPECT_EQ(state.samplerDesc.mipFilter, 2);
    // POINT, unlike ANISOTROPIC, stays with its own filter and the other two remain 2. An unknown
    // address keyword is stored as -1, not replaced by a default.
    Parse("<Sampler MinFilter=\"POINT\" AddressU=\"CLAMP\" AddressV=\"SIDEWAYS\" MaxAnisotropy=\"8\" MipLevelBias=\"-1\"/>");
    EXPECT_EQ(state.samplerDesc.minFilter, 1);
    EXPECT_EQ(state.samplerDesc.magFilter, 2);
    EXPECT_EQ(state.samplerDesc.mipFilter, 2);
    EXPECT_EQ(state.samplerDesc.addressU, 3);
    EXPECT_EQ(state.samplerDesc.addressV, -1);
    EXPECT_EQ(state.samplerDesc.maxAnisotropy, 8);
    EXPECT_EQ(state.samplerDesc.lodBias, -1.0f);

    Parse("<Sampler Alias=\"SAMPLER_DiffuseMap\" MinFilter=\"BLURRY\"/>");
    EXPECT_TRUE(material->GetSamplers().entries.empty()) << "an unknown filter makes no state";
    // Within one document the alias carries over to the next sampler, but its description does
    // not: AddressU is back at 1 instead of MIRROR_ONCE, and the one entry 42 now holds the second
    // sampler's state.
    Parse("<Sampler Alias=\"Diffuse_Sampler\" AddressU=\"MIRROR_ONCE\"/><Sampler AddressV=\"BORDER\"/>");
    ASSERT_EQ(material->GetSamplers().entries.size(), 1u);
    EXPECT_EQ(material->GetSamplers().entries[0].id, 42);
    qvD3D11SamplerDesc desc{};
    material->GetSampler(42)->GetDesc(&desc);
    EXPECT_EQ(desc.AddressU, 1u) << "the second sampler, without alias, bound under the earlier id";
    EXPECT_EQ(desc.AddressV, 4u);

    // The parsers match case exactly and answer -1 for an unknown word. NONE is a valid filter
    // with value 0, so a caller must not take 0 for failure.
    EXPECT_EQ(qv_ParseSamplerFilter("NONE"), 0);
    EXPECT_EQ(qv_ParseSamplerFilter("linear"), -1);
    EXPECT_EQ(qv_ParseSamplerAddress("WRAP"), 1);
    EXPECT_EQ(qv_ParseSamplerAddress("MIRROR"), 2);
}

TEST_F(Mt2Reader, TexturesBindOnceTheirParameterAndSourceAreKnown) {
    // The documents name this file "tex\rock", without extension and with a backslash; the content
    // lookup bridges both differences.
    Write("tex/rock.img", Img(4, 4));
    Mount();
    // Set by hand, so that the check below proves that binding a texture clears it.
    material->SetStateBits(QV::kMaterialState_VirtualUploaded);
    Parse("<Texture FileName=\"tex\\rock\" Alias=\"NormalMap\"/>");
    QV::Graphics::GpuResource* rock = material->GetTexture(1);
    ASSERT_NE(rock, nullptr) << "FileName before Alias binds once the alias is read";
    EXPECT_NE(rock, defaultTexture);
    EXPECT_FALSE(material->TestStateBits(QV::kMaterialState_VirtualUploaded));

    // An empty name, and below it one that starts with an asterisk, ask for the default texture
    // and look for no file.
    Parse("<Texture Alias=\"DiffuseMap\" FileName=\"\"/>");
    EXPECT_EQ(material->GetTexture(0), defaultTexture);
    Parse("<Texture Alias=\"SpecMap\" FileName=\"*anything\"/>");
    EXPECT_EQ(material->GetTexture(2), defaultTexture);
    // Slot 0 receives rock first and is then overwritten by the empty name, since elements take
    // effect in document order.
    Parse("<Texture Alias=\"DiffuseColour\" FileName=\"tex\\rock\"/><Texture Alias=\"ColorTexture\" FileName=\"\"/>");
    EXPECT_EQ(material->GetTexture(0), defaultTexture) << "all three aliases are id 0; the last wins";
    // The pointer is the one loaded earlier into slot 1, so a second request for the same file
    // shares the image.
    Parse("<Texture Alias=\"ColorTexture\" FileName=\"tex\\rock\"/>");
    EXPECT_EQ(material->GetTexture(0), rock);
}

// A "Movie" slot shows the picture of a loaded movie, found by its content entry; a movie that is not
// loaded is reported and binds nothing, and a file named beside a movie wins.
TEST_F(Mt2Reader, MovieSlotsShowLoadedMovies) {
    // Gives the movie folder its section name, so that a bare "clip.bk2" can be found as
    // "[#MOVIES]\clip.bk2".
    qv_Content_AddSectionEntry("#MOVIES", "Movies", "Default");
    const std::vector<std::uint8_t> clip = qv_movie_test::MovieBytes(8, 4, 2, false);
    Write("Movies/clip.bk2", std::string(clip.begin(), clip.end()));
    // The same bytes under a second name that is never loaded: a movie that exists as content but
    // has no picture to show.
    Write("Movies/idle.bk2", std::string(clip.begin(), clip.end()));
    Write("tex/rock.img", Img(4, 4));
    Mount();
    qv_Movie_RegisterBinkDecoder();
    QV::ContentFileInfo entry;
    ASSERT_TRUE(qv_Content_FindEntry("[#MOVIES]\\clip.bk2", &entry, nullptr));
    // Loaded under the name the content entry carries, since that entry is how a slot finds its
    // movie. The shared pointer keeps the movie alive while its image is compared.
    std::shared_ptr<QV::MovieDecoder::IMovie> movie = qv_Movie_Load(QV::MovieDecoder::kMovieOpen_Preload, entry.name.CStr());
    ASSERT_TRUE(movie);

    Parse("<Texture Alias=\"DiffuseMap\" Movie=\"clip.bk2\"/>");
    EXPECT_EQ(material->GetTexture(0), movie->GetImage());
    Parse("<Texture Alias=\"NormalMap\" Movie=\"clip.bk2\" FileName=\"tex\\rock\"/>");
    EXPECT_NE(material->GetTexture(1), movie->GetImage());
    EXPECT_NE(material->GetTexture(1), defaultTexture);
    qv_test::LogCapture log;
    // Idle exists and is not loaded, which gives one message; none.bk2 has no content entry and
    // gives no message. Neither touches slot 2, not even with the default.
    Parse("<Texture Alias=\"SpecMap\" Movie=\"idle.bk2\"/><Texture Alias=\"SpecMap\" Movie=\"none.bk2\"/>");
    EXPECT_EQ(material->GetTexture(2), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("Unable to play unloaded movie"), 1) << "only the file that exists is looked for";
    // TearDown does not reset the movie registry, so the test does it here.
    qv_Movie_Reset();
}

TEST_F(Mt2Reader, FailedTextureLoadsAreLoggedAndBindTheDefault) {
    Mount();
    QV::MaterialContext context;
    // The macros of the context are listed in the log under a failed load, which helps to see how
    // a name was expanded.
    context.SetMacro("[LEVEL]", "levels\\one");
    {
        qv_test::LogCapture log;
        Parse("<Texture Alias=\"DiffuseMap\" FileName=\"x.tga\"/>", &context);
        EXPECT_EQ(log.Count("Could not Load Texture: 'x.tga' for material 'm'"), 1);
        // The macro name is padded to 32 characters: [LEVEL] takes 7 and 25 blanks follow.
        EXPECT_EQ(log.Count("\t[LEVEL]                         \tlevels\\one"), 1) << log.Lines();
    }
    EXPECT_EQ(material->GetTexture(0), defaultTexture);
    const std::string longName(300, 'a');
    {
        qv_test::LogCapture log;
        Parse("<Texture Alias=\"NormalMap\" FileName=\"" + longName + "\"/>");
        EXPECT_EQ(log.Count("Could not Load Texture: '" + longName + "'"), 1) << "too long a name fails like a missing file";
    }
    EXPECT_EQ(material->GetTexture(1), defaultTexture);
    // This flag in the context silences the message and nothing else; the default texture is still
    // bound.
    QV::MaterialContext silent(0x08000000u);
    {
        qv_test::LogCapture log;
        Parse("<Texture Alias=\"SpecMap\" FileName=\"y.tga\"/>", &silent);
        EXPECT_EQ(log.Count("Could not Load Texture"), 0);
    }
    EXPECT_EQ(material->GetTexture(2), defaultTexture);
}

TEST_F(Mt2Reader, TextureCoordinateSources) {
    // Ten turns a minute are 10 * 360 / 60 = 60 degrees a second, stored with the sign reversed.
    // FramesX keeps its low eight bits, so 257 becomes 1. "yes" is not TRUE, so Waving adds no
    // mode bit.
    Parse("<TextureCoordSource RotationsPerMinuite=\"10\" FramesX=\"257\" Scrolling=\"TRUE\" Waving=\"yes\" ScrollX=\"0.25\"/>");
    ASSERT_TRUE(material->IsTextureAnimationUsed(0)) << "no alias fills slot 0";
    const QV::TexCoordSource& first = material->GetTextureAnimation(0);
    EXPECT_EQ(first.rotationSpeed, -60.0f);
    EXPECT_EQ(first.framesX, 1);
    EXPECT_EQ(first.modes, QV::kTexCoordMode_Scrolling);
    EXPECT_EQ(first.scrollX, 0.25f);
    EXPECT_EQ(first.rotateOffsetU, 0.5f);

    Parse("<TextureCoordSource Alias=\"Foo\" FrameRate=\"4\"/>");
    EXPECT_TRUE(material->IsTextureAnimationUsed(1)) << "another name takes the first unused slot";
    EXPECT_EQ(material->GetTextureAnimation(1).frameRate, 4.0f);
    // Tex3 goes to slot 3 by its name although slot 2 is still free; Bar, an unknown name, then
    // fills slot 2. With slots 0 and 1 taken above, all four are now in use.
    Parse("<TextureCoordSource Alias=\"Tex3\" FrameRate=\"3\"/><TextureCoordSource Alias=\"Bar\" FrameRate=\"2\"/>");
    EXPECT_EQ(material->GetTextureAnimation(3).frameRate, 3.0f);
    EXPECT_EQ(material->GetTextureAnimation(2).frameRate, 2.0f);
    EXPECT_EQ(material->CountTextureAnimations(), 4);
    // No slot is left for a fifth source, and none of the four may be overwritten by it.
    Parse("<TextureCoordSource Alias=\"Baz\" FrameRate=\"9\"/>");
    for (int slot = 0; slot < 4; ++slot) EXPECT_NE(material->GetTextureAnimation(slot).frameRate, 9.0f) << "dropped";
}

TEST_F(Mt2Reader, Constants) {
    // The bit serves as a probe. A constant with an alias clears it even when the name is unknown,
    // while one without an alias leaves it set.
    material->SetStateBits(QV::kMaterialState_DataUploaded);
    Parse("<Constant Type=\"float3\" Value=\"0 0 0\"/>");
    EXPECT_TRUE(material->TestStateBits(QV::kMaterialState_DataUploaded)) << "no alias: nothing happens";
    Parse("<Constant Alias=\"Nope\" Type=\"float\" Value=\"5\"/>");
    EXPECT_FALSE(material->TestStateBits(QV::kMaterialState_DataUploaded));
    Parse("<Constant Alias=\"DiffuseColour\" Type=\"float3\" Value=\"0.1 0.2 0.3\"/>");
    EXPECT_FLOAT_EQ(material->mDiffuseColour[2], 0.3f);
    // MainColour writes the same field as DiffuseColour, so the 0.5 replaces the 0.1 read before.
    Parse("<Constant Alias=\"MainColour\" Type=\"float3\" Value=\"0.5 0.5 0.5\"/><Constant Alias=\"SpecPower\" Type=\"float\" Value=\"32\"/>");
    EXPECT_FLOAT_EQ(material->mDiffuseColour[0], 0.5f);
    EXPECT_EQ(material->mSpecPower, 32.0f);
    // With no components to read, the 64 is dropped and the 32 from the previous document stays.
    Parse("<Constant Alias=\"SpecPower\" Type=\"float5\" Value=\"64\"/>");
    EXPECT_EQ(material->mSpecPower, 32.0f) << "an unknown type has no components";
}

TEST_F(Mt2Reader, SubstancesVersionsAndBrokenDocuments) {
    // A known name becomes its index and NONE becomes -1, which differs from the 0 an unknown name
    // falls back to below.
    Parse("<Substance Name=\"HARD_WOOD\"/><Substance2 Name=\"NONE\"/><Version>1.2</Version>");
    EXPECT_EQ(material->mSubstance, 3);
    EXPECT_EQ(material->mSubstance2, -1);
    {
        qv_test::LogCapture log;
        Parse("<Substance Name=\"Plastique\"/>");
        EXPECT_EQ(material->mSubstance, 0);
        EXPECT_EQ(log.Count("Material \"m\" has invalid substance"), 1);
    }
    {
        qv_test::LogCapture log;
        // The state is filled by hand because Parse would append the closing tag that this
        // document must lack.
        state = QV::Mat2LoadState();
        state.material = material;
        // The cut falls inside the third element, so the two complete ones before it have to take
        // effect.
        const std::string cut = "<Material><DoubleSided/><Walkable/><Sitab";
        material->mFlags = 0x80;
        QV::qv_Mat2_Parse(state, cut.data(), cut.size());
        EXPECT_EQ(log.Count("MT2:m FATAL ERROR: "), 1) << log.Lines();
        EXPECT_TRUE(material->mFlags & QV::kMaterialFlag_DoubleSided) << "what was read is kept";
        EXPECT_TRUE(material->mSurfaceFlags & QV::kMaterialSurface_Walkable);
    }
}

TEST_F(Mt2Reader, BaseFilesAreReadDepthFirstAndCyclesAreRefused) {
    // The chain stores SpecPower as 2 here, 4 in the parent and 8 in the derived document, so the
    // final number tells which level wrote last.
    Write("mat/grand.MT2", "<Material><Effect Value=\"grand_fx\"/><Walkable/><SpecPower/>"
                           "<Constant Alias=\"SpecPower\" Type=\"float\" Value=\"2\"/></Material>");
    Write("mat/parent.MT2", "<Material><BasedOffOf Name=\"mat\\grand\"/><DoubleSided/>"
                            "<Constant Alias=\"SpecPower\" Type=\"float\" Value=\"4\"/></Material>");
    Write("mat/self.MT2", "<Material><BasedOffOf Name=\"mat\\self\"/><Sitable/></Material>");
    // Ping and pong name each other, a ring of two files; the file above refers to itself.
    Write("mat/ping.MT2", "<Material><BasedOffOf Name=\"mat\\pong\"/><Panickable/></Material>");
    Write("mat/pong.MT2", "<Material><BasedOffOf Name=\"mat\\ping\"/><Sitable/></Material>");
    Mount();

    // A base is read where its element stands, so the writes run 2, 4, 8. The effect name comes
    // from the grand-parent because nothing nearer sets one.
    Parse("<BasedOffOf Name=\"mat\\parent\"/><Constant Alias=\"SpecPower\" Type=\"float\" Value=\"8\"/>");
    EXPECT_TRUE(material->mSurfaceFlags & QV::kMaterialSurface_Walkable) << "the grand-parent was read";
    EXPECT_TRUE(material->mFlags & QV::kMaterialFlag_DoubleSided);
    EXPECT_EQ(material->mSpecPower, 8.0f) << "the derived file overrides its bases";
    EXPECT_EQ(material->GetEffectName(), "grand_fx");
    // Without a constant of its own the document ends on the parent's 4, even though the material
    // still held 8.
    Parse("<BasedOffOf Name=\"mat\\parent\"/>");
    EXPECT_EQ(material->mSpecPower, 4.0f);

    // Clears the name left by the grand-parent, so the name checked below can come from this parse
    // alone.
    material->SetEffect(nullptr);
    {
        qv_test::LogCapture log;
        Parse("<BasedOffOf Name=\"mat\\absent\"/>");
        EXPECT_EQ(log.Count("m missing material to override mat\\absent"), 1);
        EXPECT_EQ(material->GetEffectName(), "mat\\absent") << "the base's name stands for the effect";
    }
    {
        qv_test::LogCapture log;
        // Zeroed so that the equality below shows exactly which documents contributed.
        material->mSurfaceFlags = 0;
        // The outer document opens self, self asks for itself and is refused, then self adds
        // Sitable and the outer document adds Walkable.
        Parse("<BasedOffOf Name=\"mat\\self\"/><Walkable/>");
        EXPECT_EQ(log.Count("BasedOffOf cycle through mat\\self"), 1);
        EXPECT_EQ(material->mSurfaceFlags, QV::kMaterialSurface_Sitable | QV::kMaterialSurface_Walkable)
            << "the rest of both documents was read";
    }
    {
        qv_test::LogCapture log;
        material->mSurfaceFlags = 0;
        // Ping opens pong, and pong asks for ping, which is still being read. The refusal ends the
        // descent; pong then adds Sitable and ping adds Panickable.
        Parse("<BasedOffOf Name=\"mat\\ping\"/>");
        EXPECT_EQ(log.Count("BasedOffOf cycle through mat\\ping"), 1);
        EXPECT_EQ(material->mSurfaceFlags, QV::kMaterialSurface_Sitable | QV::kMaterialSurface_Panickable);
    }
}

}  // namespace mt2_reader_test

namespace mt2_reader_test {

// A material holds the view it was given and binds the image the view looks into.
TEST_F(Mt2Reader, AViewBindsItsParentAndHoldsOneReferenceOnIt) {
    qvImage* page = qv_Image_CreateEmpty(64, 64, 7, "page");
    qvImage* view = qv_Image_CreateView(page, "window", 0, 0, 16, 16);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->parent, page);
    // The baseline is taken after the view exists, so whatever the view itself holds on the page
    // is already counted.
    const std::int32_t pageCount = page->GetRefCount();
    material->SetTextureSlot(0, view);
    EXPECT_EQ(page->GetRefCount(), pageCount + 1) << "a reference on the view counts on the page";
    // Drops the first material together with its slot, then starts again with one that has no
    // effect yet.
    qv_Material_Release(material);
    material = new Material("again");
    material->SetTextureSlot(0, view);
    material->SetEffect("viewer");
    // Bind through a registered effect of that name.
    QV::Graphics::LuaEffectContext* library = QV::GraphicSystem::Instance()->GetEffectLibrary();
    library->EnsureRegistered();
    ASSERT_EQ(library->GetLua().parseStream("register_effect('viewer')"), 0);
    // Called for its side effect: it resolves the effect name against the library and passes the
    // textures on, so the effect has to be registered first.
    material->GetTechnique(QV::Graphics::TechniqueKey{1, 0});
    ASSERT_TRUE(material->GetEffect());
    // The effect receives the page, while the material's own slot still answers with the view.
    EXPECT_EQ(material->GetEffect()->GetImage(0), page);
    EXPECT_EQ(material->GetTexture(0), view);
    // Releasing the material must bring the count back to the baseline. A new "m" takes its place
    // for TearDown to release.
    qv_Material_Release(material);
    material = new Material("m");
    EXPECT_EQ(page->GetRefCount(), pageCount);
    qv_Image_Release(view);
    qv_Image_Release(page);
}

}  // namespace mt2_reader_test

namespace mt2_reader_test {

using MaterialLoad = Mt2Reader;

TEST_F(MaterialLoad, LoadedMaterialsAreSharedByName) {
    Write("mat/Rock.MT2", "<Material><Effect Value=\"stone\"/></Material>");
    Mount();
    // The file on disk is Rock.MT2, so the load ignores case and adds the extension itself.
    Material* rock = qv_Material_Load("mat\\rock", nullptr, 0, nullptr);
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->GetEffectName(), "stone");
    EXPECT_EQ(qv_Material_Find("ROCK"), rock) << "the short name, ignoring case";
    EXPECT_EQ(qv_Material_Find((rock->GetName() + ".MT2").c_str()), nullptr) << "names carry no extension";
    EXPECT_EQ(qv_Material_Find(rock->GetName().c_str()), rock);

    // A second load hands out the same object with one more reference, so each load needs its own
    // release.
    Material* again = qv_Material_Load("mat\\rock", nullptr, 0, nullptr);
    EXPECT_EQ(again, rock);
    EXPECT_EQ(rock->GetRefCount(), 2);
    qv_Material_Release(again);

    // With this flag the lookup adds no reference and its caller must not release the result.
    // "rock.mt2" also shows that this lookup accepts an extension, unlike qv_Material_Find.
    rock->mFlags |= QV::kMaterialFlag_NoShareRef;
    EXPECT_EQ(qv_Material_FindForContext("rock.mt2", nullptr), rock);
    EXPECT_EQ(rock->GetRefCount(), 1) << "handed out without a reference";
    rock->mFlags &= ~QV::kMaterialFlag_NoShareRef;

    // A context that forbids sharing hides a material that is present in the library.
    QV::MaterialContext unshared(kQvMaterialFlag_NoSharing);
    EXPECT_EQ(qv_Material_FindForContext("rock", &unshared), nullptr);
    QV::MaterialContext answering;
    // Returning true means the question is answered, even when the answer is null, so the library
    // is not searched afterwards.
    answering.materialLookup = [](const char*, Material** out) {
        *out = nullptr;
        return true;
    };
    EXPECT_EQ(qv_Material_FindForContext("rock", &answering), nullptr) << "a find callback that answers wins";
    // The last reference goes here. The library holds none of its own, and the name is no longer
    // found.
    qv_Material_Release(rock);
    EXPECT_EQ(qv_Material_Find("rock"), nullptr);
}

TEST_F(MaterialLoad, LoadsFillFallBackAndFail) {
    // Names no effect and points to a texture that does not exist, by way of a macro that expands
    // to the material's folder, "mat".
    Write("mat/plain.MT2", "<Material><Texture Alias=\"DiffuseMap\" FileName=\"[CURRENT_MATERIAL_FOLDER]\\none\"/></Material>");
    Write("mat/binary.MT2", "MT2S....");
    Mount();
    const int before = qv_MaterialLibrary_Count();
    EXPECT_EQ(qv_Material_Load("mat\\binary", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(qv_MaterialLibrary_Count(), before) << "the new material left the library";

    Material* plain = nullptr;
    {
        qv_test::LogCapture log;
        plain = qv_Material_Load("mat\\plain", nullptr, 0, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(log.Count("does not have an associated effect! Resorting to MTL emulation."), 1);
        EXPECT_EQ(log.Count("[CURRENT_MATERIAL_FOLDER]       \tmat"), 1) << log.Lines();
    }
    // The load still returned a material, so a caller learns of the failure from this flag and the
    // error number, not from a null pointer.
    EXPECT_TRUE(plain->mFlags & QV::kMaterialFlag_NotLoaded);
    EXPECT_EQ(plain->GetLoadError(), 30);
    qv_Material_Release(plain);

    QV::MaterialContext supplying;
    // Static, because the lambda below captures nothing and can still reach it.
    static Material* supplied = nullptr;
    supplied = new Material("supplied");
    supplying.materialSupplier = [](const char*) { return supplied; };
    // The supplier steps in when no file is found, and its pointer comes back as it is; without a
    // context the same name gives null.
    EXPECT_EQ(qv_Material_Load("mat\\absent", nullptr, 0, &supplying), supplied);
    EXPECT_EQ(qv_Material_Load("mat\\absent", nullptr, 0, nullptr), nullptr);
    qv_Material_Release(supplied);
}

}  // namespace mt2_reader_test
