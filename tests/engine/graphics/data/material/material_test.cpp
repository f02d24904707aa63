// Materials: defaults, the Lua interface, MT2 files, old materials and the technique hash.
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/material/qv_Mat2Reader.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/data/material/qv_MaterialLua.h"
#include "engine/graphics/data/material/qv_MaterialManager.h"
#include "engine/graphics/data/material/qv_MaterialOld.h"
#include "engine/graphics/data/material/qv_MaterialPath.h"
#include "engine/graphics/device/qv_TechniqueHash.h"
#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "movie/movie_test_support.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/win32/qvWin_Cursor.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/engine/scripting/lua_test_support.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// The default materials and the material helpers.
namespace material_defaults_test {

using QV::Material;

// No device exists here, so only the two materials are covered; the default texture has a test of
// its own below. The name lookup ignores case, and it answers with the very material it was given,
// or with null when the name differs.
TEST(MaterialDefaults, TheTwoDefaultsAreMadeAndReleasedOnce) {
    qv_Material_CreateDefaults();
    Material* fallback = qv_Material_GetDefault();
    Material* invalid = qv_Material_GetInvalidUV();
    ASSERT_NE(fallback, nullptr);
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(fallback->GetName(), "Default");
    EXPECT_EQ(invalid->GetName(), "InvalidUV");
    EXPECT_EQ(fallback->GetEffectName(), "default");
    EXPECT_EQ(invalid->GetEffectName(), "invalid_uv");
    // The colour is a byte scaled to 0..1: 0x4D is 77, and 77 / 255 is about 0.302. The tolerance
    // allows for rounding in that division, while the fourth component must be exactly 1.
    EXPECT_NEAR(fallback->mDiffuseColour[0], 0x4D / 255.0f, 1e-6f);
    EXPECT_EQ(fallback->mDiffuseColour[3], 1.0f);
    EXPECT_EQ(qv_Material_MatchName(fallback, "DEFAULT"), fallback);
    EXPECT_EQ(qv_Material_MatchName(fallback, "other"), nullptr);
    fallback->AddRef();  // a holder of its own: the release below must leave exactly this one
    qv_Material_ReleaseDefaults();
    // A second release must find nothing left to give back. If it dropped a reference again, the
    // one taken by the AddRef above would be gone and the count read below would come from a
    // destroyed material.
    qv_Material_ReleaseDefaults();
    EXPECT_EQ(qv_Material_GetDefault(), nullptr);
    EXPECT_EQ(fallback->GetRefCount(), 1) << "released once";
    qv_Material_Release(fallback);
}

// With a device, the defaults bring the white texture untextured materials draw with, and take it away
// again; a default texture someone else set is left alone.
TEST(MaterialDefaults, TheDefaultsMakeAWhiteDefaultTextureAndReleaseIt) {
    // The headless device is declared first, so it is destroyed after the other locals. Materials
    // and textures made in the test have to be given back before the closing brace, while the
    // graphics system still exists.
    qv_image_test::HeadlessGraphics graphics;
    QV::GraphicSystem* system = QV::GraphicSystem::Instance();
    qv_Material_CreateDefaults();
    // The default texture is held as a plain resource. The dynamic_cast gives null for anything
    // that is no image, so the assertion below checks the kind of object as well as its presence.
    auto* white = dynamic_cast<qvImage*>(system->GetDefaultTexture());
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->width, 1);
    EXPECT_EQ(white->height, 1);
    qv_Material_ReleaseDefaults();
    EXPECT_EQ(system->GetDefaultTexture(), nullptr);

    // The test owns this resource through the reference from new. Making the defaults must not
    // replace it, and releasing them must not clear it: the release may only take away a texture
    // that the creation brought.
    auto* own = new QV::Graphics::GpuResource();
    system->SetDefaultTexture(own);
    qv_Material_CreateDefaults();
    EXPECT_EQ(system->GetDefaultTexture(), own);
    qv_Material_ReleaseDefaults();
    EXPECT_EQ(system->GetDefaultTexture(), own);
    // The graphics system lets go of the pointer before the test gives up its reference; in the
    // opposite order the system could be left pointing at a destroyed resource.
    system->SetDefaultTexture(nullptr);
    own->Release();
}

TEST(MaterialDefaults, StandAloneMaterialsBindTheDefaultTextureAndThePlainSampler) {
    qv_image_test::HeadlessGraphics graphics;
    auto* texture = new QV::Graphics::GpuResource();
    QV::GraphicSystem::Instance()->SetDefaultTexture(texture);
    Material* material = qv_Material_CreateDefault("m", nullptr);
    EXPECT_EQ(material->GetTexture(0), texture);
    // Id 42 is the one the alias "Diffuse_Sampler" resolves to in the reader tests further down.
    // The comparison is by pointer, so the material has to hold the cached state object itself and
    // not merely an equal one.
    EXPECT_EQ(material->GetSampler(42), qv_GetCachedSamplerState(0));
    EXPECT_EQ(material->GetEffectName(), "mtl_emulation");
    qv_Material_Release(material);
    texture->Release();
}

TEST(MaterialDefaults, ACheckerMaterialHoldsItsCheckerImage) {
    // Without a device there is nothing to make an image with, and the call answers null. The
    // check only works in this place, because the next line brings the device up.
    EXPECT_EQ(qv_Material_CreateChecker("no device", 0xFF000000u, 0xFFFFFFFFu), nullptr);
    qv_image_test::HeadlessGraphics graphics;
    Material* material = qv_Material_CreateChecker("checker", 0xFF102030u, 0xFFA0B0C0u);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "checker");
    auto* image = static_cast<qvImage*>(material->GetTexture(0));
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(qv_Image_GetName(image), "checker");
    EXPECT_EQ(image->width.load(), 64);
    EXPECT_EQ(image->format, QV_IMAGE_8888);
    // 4 x 4 squares, b first: pixel (0, 0) and (4, 4) are b, (4, 0) and (0, 4) are a.
    const std::vector<std::uint8_t> bytes = qv_image_test::ReadBack(image->texture);
    // Rows 0 to 4 of a 64-pixel image take 64 * 4 * 5 = 1280 bytes. The farthest pixel read, (4,
    // 4), ends at byte 4 * 256 + 4 * 4 + 4 = 1044, so the reads below stay inside the buffer.
    ASSERT_GE(bytes.size(), 64u * 4u * 5u);
    // Rows are 256 bytes apart without padding: pixel (4, 0) starts at byte 16 and pixel (0, 4) at
    // byte 1024. The fourth byte is left out, so 0xFFA0B0C0 compares as 0xA0B0C0.
    const auto pixel = [&](int x, int y) {
        const std::uint8_t* p = &bytes[static_cast<std::size_t>(y) * 64 * 4 + static_cast<std::size_t>(x) * 4];
        return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];  // red, green, blue bytes
    };
    EXPECT_EQ(pixel(0, 0), 0xA0B0C0u);
    EXPECT_EQ(pixel(3, 3), 0xA0B0C0u);
    EXPECT_EQ(pixel(4, 0), 0x102030u);
    EXPECT_EQ(pixel(0, 4), 0x102030u);
    EXPECT_EQ(pixel(4, 4), 0xA0B0C0u);
    qv_Material_Release(material);
}

TEST(MaterialDefaults, HalfTexelReadsTheWidthOfTheLayersImage) {
    qvImage image;
    image.width = 64;
    Material* material = new Material("layered");
    material->SetLayerCount(1);
    material->GetLayers().front().SetImage(&image);
    // Half a texel of a 64-pixel image is 0.5 / 64 = 0.0078125. That is a power of two and has an
    // exact float value, so plain equality is enough.
    EXPECT_EQ(qv_Material_HalfTexel(material), 0.0078125f);
    // The image lives on the stack and was not made with new. The layer drops it before the
    // material goes, so that the material's release has no image left to deal with.
    material->GetLayers().front().SetImage(nullptr);
    qv_Material_Release(material);
}

TEST(MaterialDefaults, LayerTransformsGrowTheLayerList) {
    Material* material = new Material("layers");
    material->SetLayerCount(1);
    const float transform[6] = {2, 0, 0, 2, 0.5f, 0.5f};
    // Setting a transform on index 5 of a one-layer material lengthens the list to six. The layers
    // in between are made without a transform, and 0 is the answer for success.
    EXPECT_EQ(qv_SetMaterialTransformPtr(material, 5, transform), 0);
    ASSERT_EQ(material->GetLayers().size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(material->GetLayers()[i].transform) << i;
    ASSERT_TRUE(material->GetLayers()[5].transform);
    EXPECT_EQ(material->GetLayers()[5].transform[4], 0.5f);
    Material* copy = Material::Clone(material, "copy");
    ASSERT_TRUE(copy->GetLayers()[5].transform);
    // The clone needs a transform block of its own. With a shared one, freeing the transform of
    // the original two lines below would also take it from the copy.
    EXPECT_NE(copy->GetLayers()[5].transform.get(), material->GetLayers()[5].transform.get()) << "its own block";
    EXPECT_EQ(qv_Material_FreeLayerTransform(material, 5), 0);
    EXPECT_FALSE(material->GetLayers()[5].transform);
    // Index 9 lies past the six layers. Freeing there counts as success and does not lengthen the
    // list, unlike setting a transform.
    EXPECT_EQ(qv_Material_FreeLayerTransform(material, 9), 0);
    // The second layer is handed out as a pointer into the material's own list, not as a copy, so
    // writing through it changes the material. A null material gives null.
    EXPECT_EQ(qv_Material_GetSecondLayer(material), &material->GetLayers()[1]);
    EXPECT_EQ(qv_Material_GetSecondLayer(nullptr), nullptr);
    qv_Material_Release(copy);
    qv_Material_Release(material);
}

}  // namespace material_defaults_test

// The material classes in scripts: the binding's calls and errors, the wrapper's fields, the manager's
// lists, maps, base snapshots and picker switch, the sub-objects, the rebuild from MT2 text and the
// texture reload, and the MT2 writer.
namespace material_lua_test {

using QV::CLuaMaterialManager;
using QV::Material;

// A Lua state with the material classes and "Materials", on a headless device; one material "lvl\road".
class MaterialLua : public qv_luatest::LuaTest {
protected:
    // Initialising the manager on the fixture's Lua state is what makes "Materials" usable in the
    // scripts, so it comes before the first script line. The fixture keeps the reference from new
    // on road for the whole test.
    void SetUp() override {
        manager.Initialise(nullptr, 7, state);
        road = new Material("lvl\\road");
        manager.AddMaterial(road, "lvl\\road");
        // The name is escaped twice, once for C++ and once for Lua: four backslashes here are two
        // in the script text and one in the string that Lua looks up.
        ASSERT_EQ(Run("w = Materials['lvl\\\\road']"), "");
    }
    void TearDown() override {
        // Clearing the global only makes the wrapper unreachable; the full collection is what runs
        // its finaliser and gives its material reference back. Both happen before the fixture's
        // own release, while the manager and the device still exist.
        Run("w = nil");
        lua_gc(L(), LUA_GCCOLLECT, 0);
        qv_Material_Release(road);
    }
    std::string Raise(const char* text) { return qv_luatest::RaisedInTest(text); }

    // Members are destroyed in reverse order, so the manager goes before the device it was used
    // with. The Lua state belongs to the base class and outlives both.
    qv_image_test::HeadlessGraphics graphics;
    CLuaMaterialManager manager;
    Material* road = nullptr;
};

// Run answers with the error text of a script, empty when it succeeded, and Eval with the value of
// an expression as text. The script tests of this fixture are built on these two.
TEST_F(MaterialLua, CallsAndTheirErrors) {
    EXPECT_EQ(Eval("Materials"), "Materials");
    EXPECT_EQ(Eval("Materials:QueryImpSupport()"), "true");
    // The dot form passes no object, so the binding has nothing to act on and must raise an error
    // instead of calling. Only part of the message is searched for, which leaves room for text
    // around it.
    EXPECT_NE(Run("Materials.QueryImpSupport()").find("Attempt to call null object (did you type '.' instead of ':') ?"),
              std::string::npos);
    // The number of parameters is checked as well: one argument too many is an error and is not
    // silently dropped.
    EXPECT_NE(Run("w:ReloadTextures(1)")
                  .find("call parameter mismatch - too many or too few a parameter count declared in call back"),
              std::string::npos);
    // The colon is only Lua's short form for passing the object as first argument, so writing it
    // out by hand has to work just as the next line does.
    EXPECT_EQ(Run("w.ReloadTextures(w)"), "");
    EXPECT_EQ(Run("w:ReloadTextures()"), "");

    // Records the global constructors make name no material: they read nil and change nothing.
    EXPECT_EQ(Run("t = Texture(); t.DiffuseColour = 'x'; c = ConstantCollection(); c.SpecPower = 3"), "");
    EXPECT_EQ(Eval("t.DiffuseColour"), "nil");
    EXPECT_EQ(Run("m = MaterialWrapper(); m.DoubleSided = true; m.Substance = 'NONE'"), "");
    EXPECT_EQ(Eval("m.DoubleSided"), "nil");
    // Without a material behind it this field still reads a keyword, DEFAULT, where the other
    // fields checked here read nil. The assignment of NONE above left no trace.
    EXPECT_EQ(Eval("m.Substance"), "DEFAULT");
    EXPECT_EQ(Eval("MaterialWrapper().TexCoordSource"), "nil");
    EXPECT_EQ(Eval("TexCoordSourceCollection().Tex0"), "nil");
    EXPECT_EQ(Eval("Sampler().MinFilter"), "nil");

    // A value of the wrong type raises the stack's mismatch error; no C++ exception leaves a Lua frame.
    EXPECT_NE(Run("w.DoubleSided = {}"), "");
    EXPECT_NE(Run("w.DirectionAngle = 'far'"), "");
    // An unknown key reads nil, and assigning one is ignored without an error. A misspelt field in
    // a script therefore goes unnoticed.
    EXPECT_EQ(Eval("w.NoSuchField"), "nil");
    EXPECT_EQ(Run("w.NoSuchField = 5"), "");
}

TEST_F(MaterialLua, WrapperFields) {
    EXPECT_EQ(Run("w.DoubleSided = true"), "");
    EXPECT_TRUE(road->mFlags & QV::kMaterialFlag_DoubleSided);
    // Field names are matched without regard to case, unlike the element names of an MT2 document,
    // which the reader tests below show to be case-sensitive.
    EXPECT_EQ(Eval("w.doublesided"), "true");
    EXPECT_EQ(Run("w.CastsShadows = false"), "");
    // This field is stored inverted: assigning false raises the bit, and a raised bit reads back
    // as false. The same bit decides which materials are saved beside an object file, as the last
    // old-material test shows.
    EXPECT_TRUE(road->mFlags & QV::kMaterialFlag_Marked);
    EXPECT_EQ(Eval("w.CastsShadows"), "false");
    EXPECT_EQ(Run("w.Walkable = true; w.DirectionSet = true; w.DirectionAngle = 90; w.Unpickable = true"), "");
    // The whole word is compared, which also proves that Unpickable, set in the same script line,
    // is not kept among the surface flags.
    EXPECT_EQ(road->mSurfaceFlags, QV::kMaterialSurface_Walkable | QV::kMaterialSurface_DirectionSet);
    EXPECT_EQ(Eval("w.DirectionAngle"), "90");
    EXPECT_EQ(Eval("w.Unpickable"), "true");
    EXPECT_EQ(Eval("w.IsMTL"), "false");

    // The script side takes the keyword in lower case and reads it back in capitals. NONE is
    // stored as -1, so it stays distinct from DEFAULT, which is 0. The second substance was not
    // assigned and is NONE from the start.
    EXPECT_EQ(Run("w.Substance = 'none'"), "");
    EXPECT_EQ(road->mSubstance, -1);
    EXPECT_EQ(Eval("w.Substance"), "NONE");
    EXPECT_EQ(Eval("w.Substance2"), "NONE");

    // The text lists the slots in use by number: slots 0 and 2 give "Tex0, Tex2", and slot 1 alone
    // gives "Tex1" without a separator.
    road->SetTextureAnimationUsed(0, true);
    road->SetTextureAnimationUsed(2, true);
    EXPECT_EQ(Eval("w.TexCoordSources"), "Tex0, Tex2");
    road->SetTextureAnimationUsed(0, false);
    road->SetTextureAnimationUsed(2, false);
    road->SetTextureAnimationUsed(1, true);
    EXPECT_EQ(Eval("w.TexCoordSources"), "Tex1");

    // The name lists hang on the graphics system's tables only.
    Material* other = new Material("other");
    manager.AddMaterial(other, "other");
    EXPECT_EQ(Eval("table.concat(w.Samplers, ',') == table.concat(Materials.other.Samplers, ',')"), "true");
    // The first sampler name must be the first alias of parameter 42. The condition keeps the test
    // from indexing past the parameter table should it hold 42 entries or fewer.
    EXPECT_EQ(Eval("w.Samplers[1]"), QV::Graphics::kQvShaderParamBuiltInCount > 42 ? qv_ShaderParamTable[42].aliases[0] : "");
    EXPECT_EQ(Eval("w.Textures[1]"), "DiffuseColour");
    // The constant names are spread over four lists, so only their sum is checked. A name moved
    // from one list to another keeps the total at 21.
    EXPECT_EQ(Eval("#w.Constants + #w.Constants2 + #w.Constants3 + #w.Constants4"), "21");
    qv_Material_Release(other);
}

TEST_F(MaterialLua, TheBaseReadsNilWithoutAManager) {
    // While a manager is current, a material without a base file reads as an empty text. Without
    // any manager the answer is the text "nil", so the two cases can be told apart.
    EXPECT_EQ(Eval("w.Base"), "");
    EXPECT_EQ(qv_MaterialManager_GetBaseFile("lvl\\road"), "");
    // Initialising a second manager takes the place of the fixture's as the current one.
    // Destroying it leaves no current manager at all, although the fixture's object still exists:
    // the earlier one is not put back.
    auto* other = new CLuaMaterialManager();
    other->Initialise(nullptr, 1, state);  // now the current manager: "Materials" is the new one
    qv_MaterialManager_Destroy();
    EXPECT_EQ(qv_MaterialManager_GetCurrent(), nullptr);
    EXPECT_EQ(qv_MaterialManager_GetBaseFile("lvl\\road"), "nil");
    EXPECT_EQ(Eval("w.Base"), "nil");
    EXPECT_EQ(qv_MaterialManager_FindMaterial("lvl\\road"), nullptr);
    // The global in the script still stands for the destroyed manager, so it is dropped before the
    // teardown runs more Lua.
    Run("Materials = nil");
}

TEST_F(MaterialLua, ManagerListsAndThePickerSwitch) {
    EXPECT_EQ(Eval("Materials:SamplerTextureMappingModes()"),
              "{ \n\t'WRAP',\n\t'MIRROR',\n\t'CLAMP',\n\t'BORDER',\n\t'MIRROR_ONCE',\n}");
    // Each list is the text of a Lua table constructor. Putting "return " in front and loading it
    // gives a real table, so the test proves that the text is valid Lua and counts its entries.
    EXPECT_EQ(Eval("#loadstring('return ' .. Materials:SamplerTextureMappingModes())()"), "5");
    EXPECT_EQ(Run("local s = loadstring('return ' .. Materials:Substances())(); n, a, b = #s, s[1], s[2]"), "");
    EXPECT_EQ(Eval("n"), "45");
    // The list starts with NONE, whose stored value is -1, and then DEFAULT, whose value is 0. A
    // position in this list is therefore not the stored number.
    EXPECT_EQ(Eval("a"), "NONE");
    EXPECT_EQ(Eval("b"), "DEFAULT");
    EXPECT_EQ(Eval("#loadstring('return ' .. Materials:Flags())()"), "7");
    EXPECT_EQ(Eval("Materials:SamplerTextureTypes()"), "{ \n\t'1D',\n\t'2D',\n\t'3D',\n\t'CUBE',\n}");
    EXPECT_EQ(Eval("Materials:SamplerTextureFilteringModes()"), "{ \n\t'POINT',\n\t'LINEAR',\n\t'ANISOTROPIC',\n}");
    // An empty list is still a valid table constructor, so a script may load it in the same way as
    // a full one.
    EXPECT_EQ(Eval("Materials:BaseFiles()"), "{ \n}");

    EXPECT_EQ(Run("Materials.PickingEnabled = true"), "");
    // The switch changes the mouse cursor at once, to the hand when picking starts and back to the
    // arrow when it ends, in addition to the flag the manager answers with.
    EXPECT_EQ(qvWin_GetCursorShape(), QVWIN_IDC_HAND);
    EXPECT_EQ(Eval("Materials.pickingenabled"), "true");
    EXPECT_TRUE(manager.IsPickingEnabled());
    qv_MaterialManager_UpdatePicker();  // no viewport yet: the selection stays as it was
    EXPECT_EQ(Eval("Materials.Selected"), "nil");
    EXPECT_EQ(Run("Materials.PickingEnabled = false"), "");
    EXPECT_EQ(qvWin_GetCursorShape(), QVWIN_IDC_ARROW);

    // The selection by name, and the wrapper of an unknown name is the selection's.
    EXPECT_EQ(Run("Materials.Selected = 'LVL\\\\ROAD'"), "");
    // The selection was made with capitals and is found without regard to case; reading it back
    // gives the spelling the material was added under.
    EXPECT_EQ(Eval("Materials.Selected"), "lvl\\road");
    // Indexing the manager with a name it does not know falls back to the selected material. Here
    // that is road, which is why its flag changes.
    EXPECT_EQ(Run("Materials.anything.DoubleSided = true"), "");
    EXPECT_TRUE(road->mFlags & QV::kMaterialFlag_DoubleSided);
}

TEST_F(MaterialLua, ADyingMaterialLeavesTheManager) {
    Material* brief = new Material("brief");
    manager.AddMaterial(brief, "brief");
    EXPECT_EQ(manager.FindMaterial("BRIEF"), brief);
    // The material is selected before it dies, so the test covers both places where the manager
    // points at it, the list and the selection.
    manager.SetSelected(brief, false);
    // Being listed or selected holds no reference, so this release is the last one and destroys
    // the material. The manager must forget its pointer then, or the lookup below would hand out a
    // dead one.
    qv_Material_Release(brief);
    EXPECT_EQ(manager.FindMaterial("brief"), nullptr);
    EXPECT_EQ(manager.GetSelected(), nullptr);
    // A wrapper holds its material: the material lives while a script keeps the wrapper.
    Material* held = new Material("held");
    manager.AddMaterial(held, "held");
    EXPECT_EQ(Run("h = Materials.held"), "");
    // Only the wrapper's reference is left after this line. Using the held pointer in the next
    // checks is valid solely because the script still keeps h.
    qv_Material_Release(held);
    EXPECT_EQ(manager.FindMaterial("held"), held);
    EXPECT_EQ(Run("h.Walkable = true"), "");
    EXPECT_TRUE(held->mSurfaceFlags & QV::kMaterialSurface_Walkable);
    Run("h = nil");
    // Once the collection has run, the pointer is dead. From here the material is looked up by
    // name and the pointer is not used again.
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(manager.FindMaterial("held"), nullptr) << "the wrapper's reference was the last";
}

TEST_F(MaterialLua, SubObjects) {
    // Texture-coordinate sources.
    QV::TexCoordSource& source = road->GetTextureAnimation(0);
    // Starting from 0x21 shows that switching a mode on replaces the mode word: the result is 0x04
    // and not 0x25, which adding the bit would give. Switching off a mode that is not set then
    // changes nothing.
    source.modes = 0x21;
    road->SetTextureAnimationUsed(0, true);
    EXPECT_EQ(Run("src = w.TexCoordSource.Tex0; src.Scrolling = true"), "");
    EXPECT_EQ(source.modes, 0x04);
    EXPECT_EQ(Run("src.Waving = false"), "");
    EXPECT_EQ(source.modes, 0x04);
    EXPECT_EQ(Run("src.ScrollX = 0.5; src.FramesX = 4"), "");
    EXPECT_EQ(source.scrollX, 0.5f);
    EXPECT_EQ(Eval("src.framesx"), "4");
    EXPECT_EQ(Eval("src.FlipBookSelectFrame"), "0");
    // Reading this field works but assigning it does not. The write is dropped without an error,
    // so the stored value must still be 0.
    EXPECT_EQ(Run("src.FlipBookSelectFrame = 3"), "") << "not assignable: like any other key";
    EXPECT_EQ(source.flipBookSelectFrame, 0);
    EXPECT_EQ(Eval("src.Unknown"), "nil");
    // Slot 0 is already in use, so this fills the other three. A name that fits none of the
    // sources is then looked up with no slot free.
    for (int slot = 1; slot < 4; ++slot) road->SetTextureAnimationUsed(slot, true);
    EXPECT_EQ(Eval("w.TexCoordSource.Fifth"), "nil") << "no record past the four sources";

    // Samplers.
    const std::int32_t samplerId = QV::Graphics::kQvSamplerId_Diffuse;
    const char* samplerName = qv_ShaderParamTable[samplerId].aliases[0];
    QV::Graphics::SamplerDesc linear;
    // The default addressing is 1. A value of 5 is chosen so that a later filter change that
    // rebuilt the description from the defaults would be seen in the last addressU check.
    linear.addressU = 5;
    QV::Graphics::RenderDevice* device = QV::GraphicSystem::Instance()->GetRenderDevice();
    qvD3D11SamplerState* state = device->CreateSamplerState(linear);
    ASSERT_NE(state, nullptr);
    road->SetSampler(samplerId, state);
    // The material takes a reference of its own when the sampler is set, so the one from the
    // creation can go right away.
    state->Release();
    ASSERT_EQ(Run(std::string("s = w.Sampler['") + samplerName + "']"), "");
    EXPECT_EQ(Eval("s.Type"), "nil");
    EXPECT_EQ(Eval("s.AddressU"), "MIRROR_ONCE");
    EXPECT_EQ(Eval("s.MinFilter"), "LINEAR");
    EXPECT_EQ(Run("s.MinFilter = 'ANISOTROPIC'"), "");
    QV::Graphics::SamplerDesc desc;
    // A Direct3D sampler state cannot be changed once it is made, so each write gives the material
    // another state. The description therefore has to be looked up again from the material after
    // every change.
    ASSERT_TRUE(device->FindSamplerDesc(road->GetSampler(samplerId), &desc));
    // Anisotropic filtering covers minification, magnification and mip selection together, so
    // setting one filter to it sets all three to 3.
    EXPECT_EQ(desc.minFilter, 3);
    EXPECT_EQ(desc.magFilter, 3);
    EXPECT_EQ(desc.mipFilter, 3);
    EXPECT_EQ(Run("s.MagFilter = 'LINEAR'"), "");
    ASSERT_TRUE(device->FindSamplerDesc(road->GetSampler(samplerId), &desc));
    // Leaving anisotropic filtering also works on all three: only MagFilter was assigned, yet the
    // other two become linear with it, because 3 cannot stay beside 2.
    EXPECT_EQ(desc.minFilter, 2);
    EXPECT_EQ(desc.magFilter, 2);
    EXPECT_EQ(desc.mipFilter, 2);
    EXPECT_EQ(desc.addressU, 5) << "the other fields kept";
    EXPECT_EQ(Run("s.MaxAnisotropy = 8; s.MipLevelBias = 0.5"), "");
    EXPECT_EQ(Eval("s.MaxAnisotropy"), "8");
    EXPECT_EQ(Eval("s.MipLevelBias"), "0.5");
    // A parameter without a state starts from the default description.
    EXPECT_EQ(Run("w.Sampler.SomeOtherSampler.AddressV = 'CLAMP'"), "");
    // The name was first used by the script line above. Asking for its id afterwards must give the
    // same id the write used, or no state would be found under it.
    const auto otherId = static_cast<std::int32_t>(qv_ShaderParam_GetId("SomeOtherSampler"));
    ASSERT_TRUE(device->FindSamplerDesc(road->GetSampler(otherId), &desc));
    // Only the assigned field differs from the default description: CLAMP is stored as 3, and
    // addressU keeps the default 1, which is WRAP.
    EXPECT_EQ(desc.addressV, 3);
    EXPECT_EQ(desc.addressU, 1);

    // Textures.
    auto* texture = new QV::Graphics::GpuResource();
    road->SetTexture(QV::Graphics::kQvTexId_DiffuseColour, texture);
    texture->Release();
    road->mState |= QV::kMaterialState_VirtualUploaded;
    // A bound texture reads nil in a script, so nil here does not mean that the slot is empty. The
    // C++ check below looks at the slot itself.
    EXPECT_EQ(Eval("w.Texture.DiffuseColour"), "nil");
    EXPECT_EQ(Run("w.Texture.DiffuseColour = nil"), "");
    EXPECT_EQ(road->GetTexture(QV::Graphics::kQvTexId_DiffuseColour), nullptr);
    // Assigning the slot drops the virtual-texturing mark too. If it stayed, the material would
    // claim an upload made from the texture it no longer has.
    EXPECT_FALSE(road->mState & QV::kMaterialState_VirtualUploaded);

    // Constants.
    road->mState |= QV::kMaterialState_DataUploaded;
    EXPECT_EQ(Eval("w.Constant.SpecPower"), "nil");
    EXPECT_EQ(Run("w.Constant.NoSuchConstant = 5"), "");
    // Even a constant that does not exist takes away the uploaded mark. The reader behaves the
    // same way for an unknown alias, so clearing the mark does not prove that a value changed.
    EXPECT_FALSE(road->mState & QV::kMaterialState_DataUploaded);
    // A number fills a single constant and a table fills a colour from its entries in order. Lua
    // counts from 1, so its second entry, 0.5, lands in mDiffuseColour[1].
    EXPECT_EQ(Run("w.Constant.SpecPower = 7; w.Constant.DiffuseColour = {0.25, 0.5, 0.75}"), "");
    EXPECT_EQ(road->mSpecPower, 7.0f);
    EXPECT_EQ(road->mDiffuseColour[1], 0.5f);
    EXPECT_EQ(Run("w.Constant.SpecPower = 'high'"), "") << "a value of another kind sets nothing";
    EXPECT_EQ(road->mSpecPower, 7.0f);
}

// The pick through a viewport: the material of the face under the pixel in the world the viewport
// shows; a pixel over nothing is no hit.
TEST(MaterialPicker, ThePickSelectsTheMaterialOfTheFaceUnderThePixel) {
    // The camera keeps the position it is created with, so the pixel in the middle of the 1280 by
    // 720 picture, (640, 360), looks straight ahead. The corner pixel lies far outside the small
    // box placed there.
    QV::Lump* camera = QV::Lump::CreateCamera(nullptr, 45.0f);
    QV::Viewport viewport;
    QV::Viewport::Description description;
    description.width = 1280;
    description.height = 720;
    description.camera = camera;
    viewport.Setup(description);
    QV::World world("picker world", 4);
    viewport.SetWorld(&world);
    QV::Material* paint = new QV::Material("paint");
    auto* box = new QV::Lump("box");
    QV::Model* model = qv_Model_CreateBox("box", {{-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 1.0f}}, 0, paint);
    box->SetObject(model);
    // The lump takes a reference of its own on the model, so the creator's can be released at
    // once.
    model->Release();
    // The matrix starts zeroed, gets ones on its diagonal, and then a translation in its fourth
    // row: the box stands 10 units along the third axis. At that distance its half width of 0.5
    // covers only about 3 degrees to each side.
    qvM34 place{};
    place.m[0][0] = place.m[1][1] = place.m[2][2] = 1.0f;
    place.m[3][2] = 10.0f;
    box->SetMatrix(place);
    world.GetRoot()->AppendChild(box);

    QV::Material* picked = nullptr;
    EXPECT_TRUE(qv_MaterialManager_PickAt(viewport, 640, 360, &picked));
    EXPECT_EQ(picked, paint);
    // A miss answers false and also writes null over the material found before, so a caller cannot
    // mistake the earlier hit for a new one.
    EXPECT_FALSE(qv_MaterialManager_PickAt(viewport, 0, 0, &picked));
    EXPECT_EQ(picked, nullptr);
    // The box goes first, since its faces use the material released next and it hangs below the
    // root of a world that is still alive.
    delete box;
    qv_Material_Release(paint);
    // The world was declared after the viewport and is destroyed before it. Without this line the
    // viewport would point at a dead world during its own destruction.
    viewport.SetWorld(nullptr);
    delete camera;
}

TEST(MaterialKeywords, NamesAndComparisons) {
    EXPECT_STREQ(qv_SamplerAddressModeName(5), "MIRROR_ONCE");
    EXPECT_STREQ(qv_SamplerAddressModeName(1), "WRAP");
    // Addressing modes run from 1 to 5, so 0 is already outside and reads INVALID like -1 and 6.
    // The filters differ here: they start at 0, which has the name NONE.
    for (int mode : {-1, 0, 6}) EXPECT_STREQ(qv_SamplerAddressModeName(mode), "INVALID");
    EXPECT_STREQ(qv_SamplerFilterName(0), "NONE");
    EXPECT_STREQ(qv_SamplerFilterName(3), "ANISOTROPIC");
    EXPECT_STREQ(qv_SamplerFilterName(4), "INVALID");
    EXPECT_EQ(qv_TextureTypeFromName("CUBE"), 7);
    EXPECT_EQ(qv_TextureTypeFromName("2D"), 3);
    // Type names are matched exactly, and 0 is the answer for a name that is not known. Zero in
    // turn has the name INVALID, so a failed lookup can be printed.
    EXPECT_EQ(qv_TextureTypeFromName("cube"), 0);
    EXPECT_STREQ(qv_TextureTypeName(0), "INVALID");
    EXPECT_STREQ(qv_TextureTypeName(5), "3D");
    // Type 2 gives a null pointer where 0 gives a readable word. Whoever prints the result has to
    // check for null first.
    EXPECT_EQ(qv_TextureTypeName(2), nullptr);

    QV::Graphics::SamplerDesc a, b;
    EXPECT_TRUE(qv_SamplerDesc_Equal(a, b));
    EXPECT_FALSE(qv_SamplerDesc_IsAnisotropic(a));
    // The last component of the border colour is changed to show that the comparison reaches the
    // end of the description and does not stop at the filters.
    b.borderColour[3] = 0.5f;
    EXPECT_TRUE(qv_SamplerDesc_NotEqual(a, b));
    b = a;
    // One anisotropic filter is enough for the whole description to count as anisotropic,
    // whichever of the three it is set on; here it is only the mip filter.
    b.mipFilter = 3;
    EXPECT_TRUE(qv_SamplerDesc_IsAnisotropic(b));
    QV::TexCoordSource s, t;
    EXPECT_TRUE(qv_TexCoordSource_Equal(s, t));
    // The rotation speed takes part in the comparison. The MT2 writer below depends on it: a
    // source that differs from its base in nothing else is still written.
    t.rotationSpeed = 1.0f;
    EXPECT_TRUE(qv_TexCoordSource_NotEqual(s, t));
}

// ---- Base files, the writer and the rebuild, through the MT2 reader over a content folder ------------

class MaterialFiles : public MaterialLua {
protected:
    // The content system is up before the Lua and manager part, because the tests load materials
    // through it. The teardown runs the other way round.
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        MaterialLua::SetUp();
    }
    void TearDown() override {
        // The base teardown collects the wrappers and releases road first. Clearing the manager
        // after that lets go of its base snapshots, all while the content system still runs.
        MaterialLua::TearDown();
        manager.Clear();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    void Write(const std::string& relative, const std::string& bytes) { qv_files_test::WriteBytes(dir / relative, bytes); }
    // Tests write their files first and mount afterwards. The assertion ends only this helper: if
    // mounting fails, the test is marked as failed but carries on with an empty content root.
    void Mount() { ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0); }
    // The material of the name read from MT2 text (one reference).
    Material* Read(const char* name, const std::string& body) {
        // The prologue and the root element are added here, so a test passes only the child
        // elements it is about.
        const std::string text = "<?xml version=\"1.0\"?>\n<Material>\n" + body + "\n</Material>\n";
        Material* material = new Material(name);
        qv_Material_ParseMT2(material, text.data(), text.size(), name, nullptr);
        return material;
    }

    qv_files_test::TempFolder dir;
};

TEST_F(MaterialFiles, TheWriterWithoutABase) {
    const std::string text = QV::MaterialWrapper::ToXML(*road);
    EXPECT_EQ(text,
              "<?xml version=\"1.0\"?>\n<Material>\n\t<Version>1.2</Version>\n"
              "\t<Substance Name=\"DEFAULT\" />\n\t<Substance2 Name=\"NONE\" />\n"
              "\t<CastsShadows Value=\"TRUE\" />\n\t<DoubleSided Value=\"FALSE\" />\n"
              "\t<NoSortAlpha Value=\"FALSE\" />\n\t<Translucent Value=\"FALSE\" />\n"
              "\t<EnvIdOverride Value=\"0\" />\n</Material>\n");
    // The field a script reads is the same text the writer gives, byte for byte. The switches
    // listed above are written even when they are false, while a surface flag or a
    // texture-coordinate source appears only when it is set.
    EXPECT_EQ(Eval("w.XML"), text);

    road->mSurfaceFlags = QV::kMaterialSurface_DirectionSet;
    road->mDirectionAngle = 90.0f;
    EXPECT_NE(QV::MaterialWrapper::ToXML(*road).find("\t<DirectionSet Value=\"TRUE\" />\n\t<DirectionAngle Value=\"90\" />\n"),
              std::string::npos);
    // Numbers are written in their short form, "90" and "0.125", without trailing zeros. Both
    // values have exact floats, so the expected text does not depend on rounding.
    road->mDirectionAngle = 0.125f;
    EXPECT_NE(QV::MaterialWrapper::ToXML(*road).find("<DirectionAngle Value=\"0.125\" />"), std::string::npos);
    // A running conveyor brings both of its speeds, also one that is 0, so that a reader gets the
    // complete setting.
    road->mConveyor = 1;
    road->mSpeedU = 2.0f;
    EXPECT_NE(QV::MaterialWrapper::ToXML(*road).find("\t<Conveyor Value=\"TRUE\" />\n\t<SpeedU Value=\"2\" />\n"
                                                      "\t<SpeedV Value=\"0\" />\n"),
              std::string::npos);
    road->mConveyor = 0;

    // Slot 1 gets the alias Tex1. All attributes of the source are written, defaults included, but
    // the element ends after the wave amplitudes: the rotation has no attribute in the written
    // form.
    QV::TexCoordSource& source = road->GetTextureAnimation(1);
    source.modes = QV::kTexCoordMode_Scrolling;
    source.scrollX = 0.5f;
    road->SetTextureAnimationUsed(1, true);
    EXPECT_NE(QV::MaterialWrapper::ToXML(*road).find(
                  "\t<TextureCoordSource Alias=\"Tex1\" Scrolling=\"TRUE\" ScrollX=\"0.5\" ScrollY=\"0\" FlipBook=\"FALSE\" "
                  "FramesX=\"1\" FramesY=\"1\" FrameRate=\"0\" FlipBookSelect=\"FALSE\" FlipBookSelectFrame=\"0\" "
                  "Waving=\"FALSE\" WaveFrequenceU=\"1\" WaveFrequenceV=\"1\" WaveAmplitudeU=\"1\" WaveAmplitudeV=\"1\" />\n"),
              std::string::npos);
}

TEST_F(MaterialFiles, BaseSnapshotsAndTheWriterRelativeToThem) {
    Write("mat/base.MT2", "<Material><Effect Value=\"fx\"/><Walkable/><DoubleSided/>"
                          "<TextureCoordSource Alias=\"Tex0\" Scrolling=\"TRUE\" ScrollX=\"2\"/></Material>");
    Mount();
    // The first material adds nothing to its base. The second adds one flag and repeats the base's
    // source with a rotation, which makes it differ from the base in exactly two things.
    Material* first = Read("lvl\\first", "<BasedOffOf Name=\"mat\\base\"/>");
    Material* second = Read("lvl\\second", "<BasedOffOf Name=\"mat\\base\"/><Translucent/>"
                                           "<TextureCoordSource Alias=\"Tex0\" Scrolling=\"TRUE\" ScrollX=\"2\" "
                                           "RotationsPerMinuite=\"3\"/>");
    // The lookup goes by the name of the derived material, not of the base file, and ignores case.
    // The answer is a separate material that keeps the state of the base, so later changes to the
    // derived one do not reach it.
    Material* snapshot = manager.GetBaseMaterial("LVL\\FIRST");
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(manager.GetBaseMaterial("lvl\\second"), snapshot) << "one snapshot per base file";
    EXPECT_NE(snapshot, first);
    EXPECT_TRUE(snapshot->mFlags & QV::kMaterialFlag_DoubleSided);
    const std::string file = manager.GetBaseFile("lvl\\first");
    // Only the last eight characters, mat\base, are compared, since what precedes them is left
    // open. The stored file has no extension, while the writer names the same base as "base.mt2"
    // without its folder.
    EXPECT_EQ(file.substr(file.size() - 8), "mat\\base") << file;
    EXPECT_EQ(manager.FindMaterial("lvl\\first"), first) << "the loader lists what it read";
    EXPECT_EQ(Eval("#loadstring('return ' .. Materials:BaseFiles())()"), "1");

    // A material equal to its base: the opening lines, the base and the set surface flag only.
    EXPECT_EQ(QV::MaterialWrapper::ToXML(*first),
              "<?xml version=\"1.0\"?>\n<Material>\n\t<Version>1.2</Version>\n\t<BasedOffOf Name=\"base.mt2\" />\n"
              "\t<Walkable Value=\"TRUE\" />\n</Material>\n");
    // A source that differs only in its rotation is written, without it; a changed flag is written.
    const std::string derived = QV::MaterialWrapper::ToXML(*second);
    EXPECT_NE(derived.find("\t<Translucent Value=\"TRUE\" />\n"), std::string::npos) << derived;
    EXPECT_NE(derived.find("<TextureCoordSource Alias=\"Tex0\""), std::string::npos) << derived;
    EXPECT_EQ(derived.find("Rotat"), std::string::npos);
    // The flag comes from the base and is equal in both, so the writer leaves it out: reading the
    // base again restores it.
    EXPECT_EQ(derived.find("DoubleSided"), std::string::npos);

    // A stored base file names a wrapper of its snapshot.
    EXPECT_EQ(Run(std::string("b = Materials['") + [&] {
                  std::string escaped;
                  // The path goes into a Lua string literal, where a single backslash would start
                  // an escape. Each one is doubled; the other characters are copied as they are.
                  for (char c : file) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
                  return escaped;
              }() + "']"),
              "");
    EXPECT_EQ(Eval("b.DoubleSided"), "true");
    EXPECT_EQ(Eval("b.Translucent"), "nil");
    // The wrapper holds a reference on the snapshot. It has to be collected first, or clearing the
    // manager would not destroy the snapshot and the count below would not fall.
    Run("b = nil");
    lua_gc(L(), LUA_GCCOLLECT, 0);

    // Clear releases the snapshot once (its own reference is then its last).
    const int before = qv_MaterialLibrary_Count();
    manager.Clear();
    // The count falls by exactly one although two materials use the base, since they share one
    // snapshot. Both derived materials stay alive on the references this test holds.
    EXPECT_EQ(qv_MaterialLibrary_Count(), before - 1);
    EXPECT_EQ(manager.GetBaseMaterial("lvl\\first"), nullptr);
    manager.Clear();  // nothing left to release twice
    EXPECT_EQ(qv_MaterialLibrary_Count(), before - 1);
    qv_Material_Release(first);
    qv_Material_Release(second);
}

TEST_F(MaterialFiles, RebuildFromTextAndTextureReload) {
    Write("lvl/road.MT2", "<Material><Effect Value=\"fx\"/></Material>");
    Write("road.MT2", "<Material><Effect Value=\"fx\"/></Material>");
    Mount();
    EXPECT_EQ(Run("w.XML = '<?xml version=\"1.0\"?><Material><Effect Value=\"fx\"/><Sitable/></Material>'"), "");
    // The old material is not changed in place. A new one is read from the text and takes over the
    // name, while road lives on through the fixture's reference and keeps its flags.
    Material* rebuilt = manager.FindMaterial("lvl\\road");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, road) << "a new material in the manager under the name";
    EXPECT_EQ(Eval("w.Sitable"), "true") << "the wrapper points at the new material";
    EXPECT_FALSE(road->mSurfaceFlags & QV::kMaterialSurface_Sitable);

    // The faces of a hierarchy that showed the old material take the new one.
    QV::Lump root("root");
    // The lump is handed to the root by AppendChild and is not deleted by the test; the root on
    // the stack takes its children with it.
    auto* holder = new QV::Lump("mesh");
    QV::Model* box = qv_Model_CreateBox("box", qvBox{{0, 0, 0}, {1, 1, 1}}, 0, road);
    ASSERT_NE(box, nullptr);
    holder->SetObject(box);
    box->Release();
    root.AppendChild(holder);
    // The box counts once, however many faces it has. The second call finds nothing that still
    // uses the old material, and a null root gives 0 rather than an error.
    EXPECT_EQ(qv_Lump_ReplaceFaceMaterial(&root, road, rebuilt), 1);
    EXPECT_EQ(qv_Lump_ReplaceFaceMaterial(&root, road, rebuilt), 0);
    EXPECT_EQ(qv_Lump_ReplaceFaceMaterial(nullptr, road, rebuilt), 0);

    // A name without folder rebuilds nothing.
    Material* plain = new Material("plain");
    // This material is known to the manager, so what stops the rebuild is its name alone. The
    // wrapper keeps pointing at the old material, whose flag reads false.
    manager.AddMaterial(plain, "plain");
    EXPECT_EQ(Run("p = Materials.plain; p.XML = '<Material><Sitable/></Material>'"), "");
    EXPECT_EQ(Eval("p.Sitable"), "false");
    Run("p = nil");
    lua_gc(L(), LUA_GCCOLLECT, 0);
    qv_Material_Release(plain);

    // The reload clears the virtual-texturing mark.
    rebuilt->mState |= QV::kMaterialState_VirtualUploaded;
    EXPECT_EQ(Run("w:ReloadTextures()"), "");
    EXPECT_FALSE(rebuilt->mState & QV::kMaterialState_VirtualUploaded);
}

// A rebuilt material replaces the old one on the faces of the world the manager's viewport shows.
TEST_F(MaterialFiles, ARebuildReachesTheFacesOfTheWorldTheViewportShows) {
    Write("lvl/road.MT2", "<Material><Effect Value=\"fx\"/></Material>");
    Mount();
    QV::Viewport viewport;  // shows "DefaultWorld"
    // The manager is initialised a second time, now with a viewport, because only through the
    // viewport can it find the world whose faces need the new material.
    manager.Initialise(&viewport, 7, state);
    // The wrapper is fetched again after the second initialisation, so that the script works with
    // the manager as it is now.
    ASSERT_EQ(Run("w = Materials['lvl\\\\road']"), "");
    auto* shown = new QV::Lump("shown");
    QV::Model* box = qv_Model_CreateBox("box", qvBox{{0, 0, 0}, {1, 1, 1}}, 0, road);
    ASSERT_NE(box, nullptr);
    shown->SetObject(box);
    box->Release();
    // The box goes into the default world, the one a new viewport shows, so the rebuild has to
    // reach it without being told of it.
    qv_World_GetDefault()->GetRoot()->AppendChild(shown);
    EXPECT_EQ(Run("w.XML = '<?xml version=\"1.0\"?><Material><Effect Value=\"fx\"/><Sitable/></Material>'"), "");
    Material* rebuilt = manager.FindMaterial("lvl\\road");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(qv_Model_GetFaceMaterial(box, 0), rebuilt);
    EXPECT_EQ(qv_Lump_ReplaceFaceMaterial(shown, road, rebuilt), 0) << "no face keeps the old one";
    // The default world outlives the test, so the lump is taken out by hand; otherwise later tests
    // would find this box in it.
    delete shown;
}

TEST(ContentEntries, MarkingAFolderMarksWhatIsBelowIt) {
    QV::ContentNode file, inner, folder;
    file.kind = QV::kNodeKind_File;
    inner.kind = QV::kNodeKind_File;
    folder.kind = QV::kNodeKind_Folder;
    std::vector<QV::ContentNode*> children = {&inner};
    folder.children = &children;
    // Marking a file touches only that file. Marking the folder afterwards has to reach its child
    // as well, and passing null at the end does nothing.
    qv_ContentEntry_MarkChanged(&file);
    EXPECT_TRUE(file.HasState(QV::kNodeState_Changed));
    EXPECT_FALSE(inner.HasState(QV::kNodeState_Changed));
    qv_ContentEntry_MarkChanged(&folder);
    EXPECT_TRUE(folder.HasState(QV::kNodeState_Changed));
    EXPECT_TRUE(inner.HasState(QV::kNodeState_Changed));
    // The child list is a vector on the stack, not one the node made for itself. The pointer is
    // taken away before the nodes are destroyed.
    folder.children = nullptr;
    qv_ContentEntry_MarkChanged(nullptr);
}

}  // namespace material_lua_test

// The MT2 material reader: every element kind, the keyword parsers, textures through the content
// system, base files (with their cycle guard) and malformed documents.
namespace mt2_reader_test {

using QV::Material;
using qv_image_test::HeadlessGraphics;

std::string Img(int w, int h) { return qv_image_test::ImgFile(w, h); }

// A content root over a temporary folder, a headless device and a default texture.
class Mt2Reader : public ::testing::Test {
protected:
    // Each test starts with an empty material and a default texture of its own. A test can thus
    // tell by pointer whether a slot got a loaded image, the fallback or nothing.
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        defaultTexture = new QV::Graphics::GpuResource();
        QV::GraphicSystem::Instance()->SetDefaultTexture(defaultTexture);
        material = new Material("m");
    }
    void TearDown() override {
        // The material goes first because its slots may still hold the default texture, and both
        // go while the content system is running.
        qv_Material_Release(material);
        defaultTexture->Release();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    void Write(const std::string& relative, const std::string& bytes) { qv_files_test::WriteBytes(dir / relative, bytes); }
    void Mount() { ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0); }
    // Parses a document into the material with a fresh state (kept for inspection).
    void Parse(const std::string& body, const QV::MaterialContext* context = nullptr) {
        // The reader's state is new for each call, so a sampler id seen in one document cannot
        // reach the next. The material is kept on purpose: what earlier calls in a test have set
        // stays until a later one changes it.
        state = QV::Mat2LoadState();
        state.material = material;
        state.context = context;
        const std::string document = "<?xml version=\"1.0\"?>\n<Material>\n" + body + "\n</Material>\n";
        QV::qv_Mat2_Parse(state, document.data(), document.size());
    }

    // The device is the first member, so it exists before the texture and the material are made
    // and is the last to be destroyed.
    HeadlessGraphics graphics;
    qv_files_test::TempFolder dir;
    QV::Graphics::GpuResource* defaultTexture = nullptr;
    Material* material = nullptr;
    QV::Mat2LoadState state;
};

TEST_F(Mt2Reader, FlagElements) {
    // Each row gives one element, the word its bit lives in and whether the bit must be set
    // afterwards. Only a missing value or "TRUE" in capitals means true. Two rows are inverted: a
    // false CastsShadows raises its bit, and a true Unlit clears 0x80.
    struct Case {
        const char* element;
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
        // The bit starts in the opposite of the expected state, so an element that is ignored
        // fails the check. For DoubleSided the word starts as 0x80 and must gain 0x1; with the
        // value FALSE it starts as 0x81 and must lose it.
        material->mFlags = c.set ? 0x80u : 0x80u | c.bit;
        material->mSurfaceFlags = c.set ? 0u : c.bit;
        Parse(c.element);
        const std::uint32_t word = c.surface ? material->mSurfaceFlags : material->mFlags;
        EXPECT_EQ((word & c.bit) != 0, c.set) << c.element;
    }
    material->mFlags = 0x80;
    Parse("<doublesided/>");
    EXPECT_EQ(material->mFlags, 0x80u) << "names are case-sensitive";
    // Both fields start at 5 to show that an element without a Value attribute resets its field to
    // 0 rather than leaving it alone. An attribute of another name does not count as a value.
    material->mEnvIdOverride = 5;
    material->mDirectionAngle = 5.0f;
    Parse("<EnvIdOverride/><DirectionAngle Other=\"3\"/>");
    EXPECT_EQ(material->mEnvIdOverride, 0);
    EXPECT_EQ(material->mDirectionAngle, 0.0f);
    // Number parsing skips leading blanks and stops at the first character that does not fit, so "
    // 12x" gives 12. The effect name is stored in lower case.
    Parse("<EnvIdOverride Value=\" 12x\"/><DirectionAngle Value=\"1.5\"/><Effect Value=\"Car_Paint\"/>");
    EXPECT_EQ(material->mEnvIdOverride, 12);
    EXPECT_EQ(material->mDirectionAngle, 1.5f);
    EXPECT_EQ(material->GetEffectName(), "car_paint");
    // A conveyor surface: the switch and the two speeds of its texture coordinates.
    Parse("<Conveyor/><SpeedU Value=\"2\"/><SpeedV Value=\"-0.5\"/>");
    EXPECT_EQ(material->mConveyor, 1);
    EXPECT_EQ(material->mSpeedU, 2.0f);
    EXPECT_EQ(material->mSpeedV, -0.5f);
    Parse("<Conveyor Value=\"FALSE\"/>");
    EXPECT_EQ(material->mConveyor, 0);
}

TEST_F(Mt2Reader, SamplerDescriptionsAndBindings) {
    Parse("<Sampler MinFilter=\"ANISOTROPIC\"/>");
    EXPECT_EQ(state.samplerDesc.minFilter, 3);
    EXPECT_EQ(state.samplerDesc.magFilter, 3);
    EXPECT_EQ(state.samplerDesc.mipFilter, 3);
    EXPECT_TRUE(material->GetSamplers().entries.empty()) << "the first sampler without alias binds nothing";
    // The later attribute wins for all three filters: anisotropic sets them to 3, then the linear
    // magnification filter takes all of them to 2. The script interface follows the same rule.
    Parse("<Sampler MinFilter=\"ANISOTROPIC\" MagFilter=\"LINEAR\"/>");
    EXPECT_EQ(state.samplerDesc.minFilter, 2);
    EXPECT_EQ(state.samplerDesc.magFilter, 2);
    EXPECT_EQ(state.samplerDesc.mipFilter, 2);
    // Ordinary filters are set one by one, so the other two keep the default 2. An unknown
    // addressing word is not replaced by a default but stored as -1, and reading goes on with the
    // attributes after it.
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
    Parse("<Sampler Alias=\"Diffuse_Sampler\" AddressU=\"MIRROR_ONCE\"/><Sampler AddressV=\"BORDER\"/>");
    ASSERT_EQ(material->GetSamplers().entries.size(), 1u);
    // Both elements end up under the one id, the second replacing the first. Its description
    // starts anew from the defaults, so the MIRROR_ONCE of the first, 5, is gone and AddressU is 1
    // again.
    EXPECT_EQ(material->GetSamplers().entries[0].id, 42);
    qvD3D11SamplerDesc desc{};
    material->GetSampler(42)->GetDesc(&desc);
    EXPECT_EQ(desc.AddressU, 1u) << "the second sampler, without alias, bound under the earlier id";
    EXPECT_EQ(desc.AddressV, 4u);

    // NONE is a valid filter with the value 0; an unknown word gives -1. The words are
    // case-sensitive, so "linear" is unknown.
    EXPECT_EQ(qv_ParseSamplerFilter("NONE"), 0);
    EXPECT_EQ(qv_ParseSamplerFilter("linear"), -1);
    EXPECT_EQ(qv_ParseSamplerAddress("WRAP"), 1);
    EXPECT_EQ(qv_ParseSamplerAddress("MIRROR"), 2);
}

TEST_F(Mt2Reader, TexturesBindOnceTheirParameterAndSourceAreKnown) {
    Write("tex/rock.img", Img(4, 4));
    Mount();
    // The mark is set by hand so that the check after parsing can show that binding a texture
    // takes it away.
    material->SetStateBits(QV::kMaterialState_VirtualUploaded);
    Parse("<Texture FileName=\"tex\\rock\" Alias=\"NormalMap\"/>");
    QV::Graphics::GpuResource* rock = material->GetTexture(1);
    ASSERT_NE(rock, nullptr) << "FileName before Alias binds once the alias is read";
    // A failed load would bind the default texture, so a slot that is merely not null proves
    // nothing. This second check is the one that shows the image was loaded.
    EXPECT_NE(rock, defaultTexture);
    EXPECT_FALSE(material->TestStateBits(QV::kMaterialState_VirtualUploaded));

    // An empty name and a name that begins with an asterisk both mean the default texture. Neither
    // is looked for as a file.
    Parse("<Texture Alias=\"DiffuseMap\" FileName=\"\"/>");
    EXPECT_EQ(material->GetTexture(0), defaultTexture);
    Parse("<Texture Alias=\"SpecMap\" FileName=\"*anything\"/>");
    EXPECT_EQ(material->GetTexture(2), defaultTexture);
    Parse("<Texture Alias=\"DiffuseColour\" FileName=\"tex\\rock\"/><Texture Alias=\"ColorTexture\" FileName=\"\"/>");
    EXPECT_EQ(material->GetTexture(0), defaultTexture) << "all three aliases are id 0; the last wins";
    Parse("<Texture Alias=\"ColorTexture\" FileName=\"tex\\rock\"/>");
    // The image loaded for slot 1 is still alive, so loading the name again gives the same object
    // and the pointers are equal.
    EXPECT_EQ(material->GetTexture(0), rock);
}

// A "Movie" slot shows the picture of a loaded movie, found by its content entry; a movie that is not
// loaded is reported and binds nothing, and a file named beside a movie wins.
TEST_F(Mt2Reader, MovieSlotsShowLoadedMovies) {
    // The section gives the short names in the Movie attributes a place to be looked up in:
    // clip.bk2 is found as [#MOVIES]\clip.bk2.
    qv_Content_AddSectionEntry("#MOVIES", "Movies", "Default");
    const std::vector<std::uint8_t> clip = qv_movie_test::MovieBytes(8, 4, 2, false);
    Write("Movies/clip.bk2", std::string(clip.begin(), clip.end()));
    Write("Movies/idle.bk2", std::string(clip.begin(), clip.end()));
    Write("tex/rock.img", Img(4, 4));
    Mount();
    // The decoder has to be registered before the load below, which otherwise would have nothing
    // to open the clip with.
    qv_Movie_RegisterBinkDecoder();
    QV::ContentFileInfo entry;
    ASSERT_TRUE(qv_Content_FindEntry("[#MOVIES]\\clip.bk2", &entry, nullptr));
    // The movie is loaded under the name of its content entry, since the slots find it by that
    // entry. The shared pointer is kept to the end of the test so that the movie stays loaded
    // while materials ask for it.
    std::shared_ptr<QV::MovieDecoder::IMovie> movie = qv_Movie_Load(QV::MovieDecoder::kMovieOpen_Preload, entry.name.CStr());
    ASSERT_TRUE(movie);

    Parse("<Texture Alias=\"DiffuseMap\" Movie=\"clip.bk2\"/>");
    EXPECT_EQ(material->GetTexture(0), movie->GetImage());
    Parse("<Texture Alias=\"NormalMap\" Movie=\"clip.bk2\" FileName=\"tex\\rock\"/>");
    EXPECT_NE(material->GetTexture(1), movie->GetImage());
    EXPECT_NE(material->GetTexture(1), defaultTexture);
    qv_test::LogCapture log;
    // idle.bk2 exists but was not loaded, while none.bk2 does not exist at all. Neither binds
    // anything: the slot stays null and does not get the default texture, unlike a failed image
    // load.
    Parse("<Texture Alias=\"SpecMap\" Movie=\"idle.bk2\"/><Texture Alias=\"SpecMap\" Movie=\"none.bk2\"/>");
    EXPECT_EQ(material->GetTexture(2), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("Unable to play unloaded movie"), 1) << "only the file that exists is looked for";
    qv_Movie_Reset();
}

TEST_F(Mt2Reader, FailedTextureLoadsAreLoggedAndBindTheDefault) {
    Mount();
    QV::MaterialContext context;
    // The macros of the context are listed in the log beside a failed load, so that a wrong path
    // can be traced to the macro it came from. The names are padded to one width to make the
    // values line up.
    context.SetMacro("[LEVEL]", "levels\\one");
    {
        // Each capture sits in a block of its own, so its counts cover only the one document
        // parsed inside it.
        qv_test::LogCapture log;
        Parse("<Texture Alias=\"DiffuseMap\" FileName=\"x.tga\"/>", &context);
        EXPECT_EQ(log.Count("Could not Load Texture: 'x.tga' for material 'm'"), 1);
        EXPECT_EQ(log.Count("\t[LEVEL]                         \tlevels\\one"), 1) << log.Lines();
    }
    EXPECT_EQ(material->GetTexture(0), defaultTexture);
    // A name of 300 characters has to fail in the ordinary way, with the whole name in the message
    // and the default texture bound, and must not be cut to a shorter name that might exist.
    const std::string longName(300, 'a');
    {
        qv_test::LogCapture log;
        Parse("<Texture Alias=\"NormalMap\" FileName=\"" + longName + "\"/>");
        EXPECT_EQ(log.Count("Could not Load Texture: '" + longName + "'"), 1) << "too long a name fails like a missing file";
    }
    EXPECT_EQ(material->GetTexture(1), defaultTexture);
    // A context made with this flag keeps the failure out of the log. The fallback is the same:
    // the slot still gets the default texture.
    QV::MaterialContext silent(0x08000000u);
    {
        qv_test::LogCapture log;
        Parse("<Texture Alias=\"SpecMap\" FileName=\"y.tga\"/>", &silent);
        EXPECT_EQ(log.Count("Could not Load Texture"), 0);
    }
    EXPECT_EQ(material->GetTexture(2), defaultTexture);
}

TEST_F(Mt2Reader, TextureCoordinateSources) {
    // Ten turns a minute are 10 * 360 / 60 = 60 degrees a second, stored with the opposite sign as
    // -60. A frame count of 257 comes back as 1, which is what eight bits leave of it. "yes" is
    // not "TRUE", so only scrolling is on.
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
    // A known alias takes its own slot, 3, whatever is free before it. The unknown name after it
    // then gets the first unused slot, which is 2, since 0 and 1 were filled by the earlier
    // documents.
    Parse("<TextureCoordSource Alias=\"Tex3\" FrameRate=\"3\"/><TextureCoordSource Alias=\"Bar\" FrameRate=\"2\"/>");
    EXPECT_EQ(material->GetTextureAnimation(3).frameRate, 3.0f);
    EXPECT_EQ(material->GetTextureAnimation(2).frameRate, 2.0f);
    EXPECT_EQ(material->CountTextureAnimations(), 4);
    // With all four slots in use another unknown name has no place to go. It is dropped without
    // overwriting one, which the loop checks by its frame rate.
    Parse("<TextureCoordSource Alias=\"Baz\" FrameRate=\"9\"/>");
    for (int slot = 0; slot < 4; ++slot) EXPECT_NE(material->GetTextureAnimation(slot).frameRate, 9.0f) << "dropped";
}

TEST_F(Mt2Reader, Constants) {
    material->SetStateBits(QV::kMaterialState_DataUploaded);
    Parse("<Constant Type=\"float3\" Value=\"0 0 0\"/>");
    EXPECT_TRUE(material->TestStateBits(QV::kMaterialState_DataUploaded)) << "no alias: nothing happens";
    // An alias that names no constant still clears the uploaded mark, whereas an element without
    // an alias, just above, leaves it alone.
    Parse("<Constant Alias=\"Nope\" Type=\"float\" Value=\"5\"/>");
    EXPECT_FALSE(material->TestStateBits(QV::kMaterialState_DataUploaded));
    Parse("<Constant Alias=\"DiffuseColour\" Type=\"float3\" Value=\"0.1 0.2 0.3\"/>");
    EXPECT_FLOAT_EQ(material->mDiffuseColour[2], 0.3f);
    // MainColour and DiffuseColour are two names for the same colour, so the second document
    // overwrites what the first one set.
    Parse("<Constant Alias=\"MainColour\" Type=\"float3\" Value=\"0.5 0.5 0.5\"/><Constant Alias=\"SpecPower\" Type=\"float\" Value=\"32\"/>");
    EXPECT_FLOAT_EQ(material->mDiffuseColour[0], 0.5f);
    EXPECT_EQ(material->mSpecPower, 32.0f);
    Parse("<Constant Alias=\"SpecPower\" Type=\"float5\" Value=\"64\"/>");
    EXPECT_EQ(material->mSpecPower, 32.0f) << "an unknown type has no components";
}

TEST_F(Mt2Reader, SubstancesVersionsAndBrokenDocuments) {
    // The version element is accepted and changes nothing. The substance words map to numbers:
    // HARD_WOOD is 3 and NONE is -1.
    Parse("<Substance Name=\"HARD_WOOD\"/><Substance2 Name=\"NONE\"/><Version>1.2</Version>");
    EXPECT_EQ(material->mSubstance, 3);
    EXPECT_EQ(material->mSubstance2, -1);
    {
        qv_test::LogCapture log;
        // The valid value 3 from above must not survive an unknown word: the substance falls back
        // to 0, and the message names the material.
        Parse("<Substance Name=\"Plastique\"/>");
        EXPECT_EQ(material->mSubstance, 0);
        EXPECT_EQ(log.Count("Material \"m\" has invalid substance"), 1);
    }
    {
        qv_test::LogCapture log;
        // The state is set up by hand here because Parse would add the closing tags, and this
        // document has to end in the middle of an element. Elements take effect as they are read,
        // so the two complete ones before the cut stay.
        state = QV::Mat2LoadState();
        state.material = material;
        const std::string cut = "<Material><DoubleSided/><Walkable/><Sitab";
        material->mFlags = 0x80;
        QV::qv_Mat2_Parse(state, cut.data(), cut.size());
        EXPECT_EQ(log.Count("MT2:m FATAL ERROR: "), 1) << log.Lines();
        EXPECT_TRUE(material->mFlags & QV::kMaterialFlag_DoubleSided) << "what was read is kept";
        EXPECT_TRUE(material->mSurfaceFlags & QV::kMaterialSurface_Walkable);
    }
}

TEST_F(Mt2Reader, BaseFilesAreReadDepthFirstAndCyclesAreRefused) {
    // The three generations set the same constant to 2, 4 and 8, so the final value tells which
    // file had the last word. The SpecPower element of this file is none the reader knows, and it
    // is passed over.
    Write("mat/grand.MT2", "<Material><Effect Value=\"grand_fx\"/><Walkable/><SpecPower/>"
                           "<Constant Alias=\"SpecPower\" Type=\"float\" Value=\"2\"/></Material>");
    Write("mat/parent.MT2", "<Material><BasedOffOf Name=\"mat\\grand\"/><DoubleSided/>"
                            "<Constant Alias=\"SpecPower\" Type=\"float\" Value=\"4\"/></Material>");
    Write("mat/self.MT2", "<Material><BasedOffOf Name=\"mat\\self\"/><Sitable/></Material>");
    Write("mat/ping.MT2", "<Material><BasedOffOf Name=\"mat\\pong\"/><Panickable/></Material>");
    Write("mat/pong.MT2", "<Material><BasedOffOf Name=\"mat\\ping\"/><Sitable/></Material>");
    Mount();

    // A base is read at the place where it is named, before the elements after it: grand sets 2,
    // parent overwrites it with 4 and the document itself with 8. The effect name comes from the
    // oldest file because no later one gives another.
    Parse("<BasedOffOf Name=\"mat\\parent\"/><Constant Alias=\"SpecPower\" Type=\"float\" Value=\"8\"/>");
    EXPECT_TRUE(material->mSurfaceFlags & QV::kMaterialSurface_Walkable) << "the grand-parent was read";
    EXPECT_TRUE(material->mFlags & QV::kMaterialFlag_DoubleSided);
    EXPECT_EQ(material->mSpecPower, 8.0f) << "the derived file overrides its bases";
    EXPECT_EQ(material->GetEffectName(), "grand_fx");
    // Each base file read is told to the network data check, by its path.
    struct Spy : QV::XML2_callback {
        std::vector<std::string> heard;
        void OnFileLoaded(const void*, std::size_t, const QV::XMLPath& path) override { heard.emplace_back(path.c_str()); }
    } spy;
    // The callback is shared by the whole program and the spy lives on the stack, so it is taken
    // out again right after the parse.
    QV::XMLHandlerA::SetFileLoadedCallback(&spy);
    Parse("<BasedOffOf Name=\"mat\\parent\"/>");
    QV::XMLHandlerA::SetFileLoadedCallback(nullptr);
    EXPECT_EQ(material->mSpecPower, 4.0f);
    // Two files are heard, parent before grand, as each is reported when it is opened. The outer
    // document is handed over as text in memory and is not among them.
    ASSERT_EQ(spy.heard.size(), 2u);
    EXPECT_NE(spy.heard[0].find("parent"), std::string::npos) << spy.heard[0];
    EXPECT_NE(spy.heard[1].find("grand"), std::string::npos) << spy.heard[1];

    // The effect name left by the bases above is cleared, so that the name found after the next
    // parse can only come from the missing base.
    material->SetEffect(nullptr);
    {
        qv_test::LogCapture log;
        Parse("<BasedOffOf Name=\"mat\\absent\"/>");
        EXPECT_EQ(log.Count("m missing material to override mat\\absent"), 1);
        EXPECT_EQ(material->GetEffectName(), "mat\\absent") << "the base's name stands for the effect";
    }
    {
        // A missing base is offered to the context's callback, which may name a file to read instead,
        // or decline; the flag 0x40000000 keeps it from being offered.
        static std::string offered;
        // The strings are static because a lambda without captures can reach only such variables.
        // They keep their content between the calls, which is why a later step clears one of them
        // before checking it.
        static std::string grandPath;
        // The callback has to answer with a path that can really be read, so the path of an
        // existing base is resolved beforehand.
        ASSERT_EQ(qv_Material_ResolvePath("mat\\grand", grandPath, nullptr), kQvMaterialPath_MT2);
        QV::MaterialContext context;
        // Returning true together with a path means "read this file instead"; returning false
        // declines the base. The offered name is noted first, so the test sees the question in
        // both cases.
        context.materialTest = [](const char* baseName, std::string* path) {
            offered = baseName;
            if (std::strcmp(baseName, "mat\\stand_in") != 0) return false;
            *path = grandPath;
            return true;
        };
        qv_test::LogCapture log;
        material->mSurfaceFlags = 0;
        Parse("<BasedOffOf Name=\"mat\\stand_in\"/>", &context);
        EXPECT_EQ(offered, "mat\\stand_in");
        EXPECT_TRUE(material->mSurfaceFlags & QV::kMaterialSurface_Walkable) << "the named file was read";
        EXPECT_EQ(material->GetEffectName(), "grand_fx");
        Parse("<BasedOffOf Name=\"mat\\declined\"/>", &context);
        EXPECT_EQ(offered, "mat\\declined");
        EXPECT_EQ(log.Count("missing material to override"), 0) << "a declined base is not logged";
        // The text still holds the name of the last offer. Only after clearing can an empty string
        // prove that the flag kept the callback from being asked, and the base is then logged as
        // missing like any other.
        offered.clear();
        context.materialFlags |= QV::kMaterialFlag_NoTest;
        Parse("<BasedOffOf Name=\"mat\\stand_in\"/>", &context);
        EXPECT_TRUE(offered.empty());
        EXPECT_EQ(log.Count("m missing material to override mat\\stand_in"), 1);
    }
    {
        qv_test::LogCapture log;
        material->mSurfaceFlags = 0;
        // The document opens self, self names itself again and is refused there, once. Reading
        // then goes on: Sitable comes from the rest of self and Walkable from the rest of the
        // document.
        Parse("<BasedOffOf Name=\"mat\\self\"/><Walkable/>");
        EXPECT_EQ(log.Count("BasedOffOf cycle through mat\\self"), 1);
        EXPECT_EQ(material->mSurfaceFlags, QV::kMaterialSurface_Sitable | QV::kMaterialSurface_Walkable)
            << "the rest of both documents was read";
    }
    {
        qv_test::LogCapture log;
        material->mSurfaceFlags = 0;
        // The loop here goes over two files: ping opens pong, pong asks for ping again and is
        // refused. Each file still contributes its own flag, so both surface bits are set.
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
    // The count is taken after the view was made, so whatever the view itself holds on the page is
    // already in it. Later changes are due to the material alone.
    const std::int32_t pageCount = page->GetRefCount();
    material->SetTextureSlot(0, view);
    EXPECT_EQ(page->GetRefCount(), pageCount + 1) << "a reference on the view counts on the page";
    // Releasing the material must give back the reference it took through the view. The final
    // count check covers this material and the next one together.
    qv_Material_Release(material);
    material = new Material("again");
    material->SetTextureSlot(0, view);
    material->SetEffect("viewer");
    // Bind through a registered effect of that name.
    QV::Graphics::LuaEffectContext* library = QV::GraphicSystem::Instance()->GetEffectLibrary();
    library->EnsureRegistered();
    ASSERT_EQ(library->GetLua().parseStream("register_effect('viewer')"), 0);
    // The call is made for its side effect: asking for a technique makes the material look up its
    // effect by name, which the next line needs. The technique itself is not used.
    material->GetTechnique(QV::Graphics::TechniqueKey{1, 0});
    ASSERT_TRUE(material->GetEffect());
    // The effect gets the page, the image that has a texture to bind, while the material's own
    // slot still answers with the view it was given.
    EXPECT_EQ(material->GetEffect()->GetImage(0), page);
    EXPECT_EQ(material->GetTexture(0), view);
    // The material that used the effect goes before the count is read. A new one takes its place
    // because the teardown releases whatever the member points at.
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
    // The file is spelled "Rock" and loaded as "rock": names are compared without regard to case
    // all the way from the file to the library.
    Write("mat/Rock.MT2", "<Material><Effect Value=\"stone\"/></Material>");
    Mount();
    Material* rock = qv_Material_Load("mat\\rock", nullptr, 0, nullptr);
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->GetEffectName(), "stone");
    EXPECT_EQ(qv_Material_Find("ROCK"), rock) << "the short name, ignoring case";
    EXPECT_EQ(qv_Material_Find((rock->GetName() + ".MT2").c_str()), nullptr) << "names carry no extension";
    EXPECT_EQ(qv_Material_Find(rock->GetName().c_str()), rock);

    Material* again = qv_Material_Load("mat\\rock", nullptr, 0, nullptr);
    EXPECT_EQ(again, rock);
    // Only the two loads count. The lookups with qv_Material_Find in between handed out the
    // pointer without adding a reference.
    EXPECT_EQ(rock->GetRefCount(), 2);
    qv_Material_Release(again);

    // The context lookup normally adds a reference for its caller; this flag on the material keeps
    // it from doing so. The count stays at 1, and releasing the result would destroy the material.
    // This lookup also accepts a name with its extension, which the plain one above does not.
    rock->mFlags |= QV::kMaterialFlag_NoShareRef;
    EXPECT_EQ(qv_Material_FindForContext("rock.mt2", nullptr), rock);
    EXPECT_EQ(rock->GetRefCount(), 1) << "handed out without a reference";
    rock->mFlags &= ~QV::kMaterialFlag_NoShareRef;

    QV::MaterialContext unshared(kQvMaterialFlag_NoSharing);
    // The material is in the library, but a context that asks for no sharing must not get it, so
    // the answer is null and the caller would have to load its own.
    EXPECT_EQ(qv_Material_FindForContext("rock", &unshared), nullptr);
    QV::MaterialContext answering;
    answering.materialLookup = [](const char*, Material** out) {
        *out = nullptr;
        // True means that the callback has answered, even with null. The library is then not
        // searched, although it has a material of that name.
        return true;
    };
    EXPECT_EQ(qv_Material_FindForContext("rock", &answering), nullptr) << "a find callback that answers wins";
    qv_Material_Release(rock);
    // The library holds no reference of its own, so the release of the last holder removes the
    // entry as well.
    EXPECT_EQ(qv_Material_Find("rock"), nullptr);
}

TEST_F(MaterialLoad, LoadsFillFallBackAndFail) {
    Write("mat/plain.MT2", "<Material><Texture Alias=\"DiffuseMap\" FileName=\"[CURRENT_MATERIAL_FOLDER]\\none\"/></Material>");
    Write("mat/binary.MT2", "MT2S....");
    Mount();
    const int before = qv_MaterialLibrary_Count();
    // The file exists but its first bytes are not those of a text material, so the load fails with
    // null. The count proves that the half-made material was destroyed and not left behind in the
    // library.
    EXPECT_EQ(qv_Material_Load("mat\\binary", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(qv_MaterialLibrary_Count(), before) << "the new material left the library";

    Material* plain = nullptr;
    {
        qv_test::LogCapture log;
        plain = qv_Material_Load("mat\\plain", nullptr, 0, nullptr);
        ASSERT_NE(plain, nullptr);
        // A material without an effect is still returned and usable on the old effect. The load is
        // not clean, though: the texture named in it does not exist, and the flag and the error
        // code checked below tell the caller.
        EXPECT_EQ(log.Count("does not have an associated effect! Resorting to MTL emulation."), 1);
        // No context was passed, yet the macro for the material's folder is listed. The loader
        // supplies it itself from the name being loaded, here mat.
        EXPECT_EQ(log.Count("[CURRENT_MATERIAL_FOLDER]       \tmat"), 1) << log.Lines();
    }
    EXPECT_TRUE(plain->mFlags & QV::kMaterialFlag_NotLoaded);
    EXPECT_EQ(plain->GetLoadError(), 30);
    qv_Material_Release(plain);

    // The network data check hears each MT2 text once, under the material's name; the old form is not
    // XML and is not reported.
    struct Spy : QV::XML2_callback {
        std::vector<std::pair<std::string, std::string>> heard;
        void OnFileLoaded(const void* data, std::size_t size, const QV::XMLPath& path) override {
            heard.emplace_back(std::string(path.c_str()), std::string(static_cast<const char*>(data), size));
        }
    } spy;
    QV::XMLHandlerA::SetFileLoadedCallback(&spy);
    Material* heard = qv_Material_Load("mat\\plain", nullptr, 0, nullptr);
    QV::XMLHandlerA::SetFileLoadedCallback(nullptr);
    ASSERT_NE(heard, nullptr);
    // The first load was released and destroyed: this one read the file again.
    ASSERT_EQ(spy.heard.size(), 1u);
    EXPECT_EQ(spy.heard[0].first, heard->GetName());
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // text reported is the file's content from its first byte.
    EXPECT_EQ(spy.heard[0].second.rfind("<Material>", 0), 0u) << spy.heard[0].second;
    qv_Material_Release(heard);

    QV::MaterialContext supplying;
    // The pointer is static so that the lambda without captures can return it.
    static Material* supplied = nullptr;
    supplied = new Material("supplied");
    supplying.materialSupplier = [](const char*) { return supplied; };
    // A supplier is asked when no file is found, and its material is returned as it is. The test
    // releases it once, for the reference from new. Without a supplier the same name gives null.
    EXPECT_EQ(qv_Material_Load("mat\\absent", nullptr, 0, &supplying), supplied);
    EXPECT_EQ(qv_Material_Load("mat\\absent", nullptr, 0, nullptr), nullptr);
    qv_Material_Release(supplied);
}

}  // namespace mt2_reader_test

// Old binary material files: the layouts of every version (files written here field by field), flag and
// colour conversion, truncated and malformed files, the material made from a file, and the 5.1 writer.
namespace old_material_test {

using QV::Material;

// ---- Files written field by field -------------------------------------------------------------------------

struct Layer {
    // The defaults describe a plain layer, with both addressing modes at 1 and everything else
    // zero, so a test sets only what it wants to see again. A format that has no place for a field
    // simply does not write it.
    std::string name;
    std::uint32_t code = 0;
    float factor = 0.0f;
    std::uint32_t mode = 0;
    std::uint32_t params[3] = {};
    std::uint8_t addressU = 1, addressV = 1, option2 = 0, option0 = 0, option1 = 0, bits = 0, bits2 = 0;
};

// These are the values that follow the layers in a file. FileLayered decides by version which of
// them are written, so a test can give each a distinct value and check which ones come back.
struct Trailer {
    std::int32_t substance = 0;
    float value = 0.0f;
    std::uint8_t byteValue = 0;
    std::uint16_t packedWord = 0;
    std::uint32_t oldFlags = 0;
    float colour[3] = {};
    float diffuse[3] = {};
    float specular[3] = {};
    float power = 0.0f;
    std::uint32_t oldValue = 0;
    std::uint32_t surfaceFlags = 0;
};

class FileBytes {
public:
    // The writer below is built on this vector, so the vector has to be declared first: members
    // are constructed in the order of their declaration.
    std::vector<std::uint8_t> bytes;
    QV::ByteWriter<std::vector<std::uint8_t>> out{bytes};

    // The field is filled up with zero bytes and longer text is cut. Text of exactly the field's
    // width leaves no terminating zero, a case that the test of unusable names needs.
    void Fixed(const std::string& text, std::size_t width) {
        std::vector<char> field(width, 0);
        std::memcpy(field.data(), text.data(), std::min(text.size(), width));
        out.Bytes(field.data(), width);
    }
    std::string Str() const { return std::string(bytes.begin(), bytes.end()); }
};

// Builds the 66 bytes of a 2.3 file: version 2, names 32, four numbers 16, two colours 6, filler
// 5, factor 1 and the last value 4. Only two layers are stored; colours and the factor are
// percentages in single bytes.
std::string File23(const std::string& name0, const std::string& name1, std::uint32_t oldFlags, std::uint32_t code,
                   std::uint32_t mode0, std::uint32_t mode1, const std::uint8_t colour[3], const std::uint8_t diffuse[3],
                   std::uint8_t factor, std::uint32_t oldValue) {
    FileBytes f;
    f.out.U16(0x0203);
    f.Fixed(name0, 16);
    f.Fixed(name1, 16);
    for (std::uint32_t v : {oldFlags, code, mode0, mode1}) f.out.U32(v);
    for (int i = 0; i < 3; ++i) f.out.U8(colour[i]);
    for (int i = 0; i < 3; ++i) f.out.U8(diffuse[i]);
    // The five bytes have no field of their own. They are filled with 0xEE rather than zero, so a
    // reader that took one of them for the factor would give a visibly wrong value.
    for (int i = 0; i < 5; ++i) f.out.U8(0xEE);
    f.out.U8(factor);
    f.out.U32(oldValue);
    return f.Str();
}

// In this layout the fields are grouped by kind: all three names first, then the flags, then a
// code, factor and mode for each layer. The number of layers is fixed, so no count is written.
std::string File3x(std::uint16_t version, const Layer layers[3], std::uint32_t oldFlags, const std::uint8_t colour[3],
                   const std::uint8_t diffuse[3], std::uint32_t oldValue) {
    FileBytes f;
    f.out.U16(version);
    for (int i = 0; i < 3; ++i) f.Fixed(layers[i].name, 32);
    f.out.U32(oldFlags);
    for (int i = 0; i < 3; ++i) {
        f.out.U32(layers[i].code);
        f.out.F32(layers[i].factor);
        f.out.U32(layers[i].mode);
    }
    for (int i = 0; i < 3; ++i) f.out.U8(colour[i]);
    for (int i = 0; i < 3; ++i) f.out.U8(diffuse[i]);
    f.out.U32(oldValue);
    return f.Str();
}

// A 3.2 to 5.1 file: the count, one record per layer in the version's layout, the version's trailer.
std::string FileLayered(std::uint16_t version, const std::vector<Layer>& layers, const Trailer& t) {
    FileBytes f;
    f.out.U16(version);
    f.out.U32(static_cast<std::uint32_t>(layers.size()));
    for (const Layer& l : layers) {
        // From 5.0 on a name is stored with its length and filled up to a multiple of four: five
        // characters take 4 + 5 + 3 = 12 bytes. Older versions use 32 bytes for every name, so
        // their records have a constant size.
        if (version >= 0x0500) {
            f.out.U32(static_cast<std::uint32_t>(l.name.size()));
            f.out.Bytes(l.name.data(), l.name.size());
            for (std::size_t pad = l.name.size(); pad % 4; ++pad) f.out.U8(0);
        } else {
            f.Fixed(l.name, 32);
        }
        f.out.U32(l.code);
        f.out.F32(l.factor);
        f.out.U32(l.mode);
        // A 3.2 record ends with the mode and is 44 bytes long. It has no addressing bytes; the
        // reader has to work them out from the mode.
        if (version == 0x0302) continue;
        if (version >= 0x0405)
            for (std::uint32_t p : l.params) f.out.U32(p);
        f.out.U8(l.addressU);
        f.out.U8(l.addressV);
        f.out.U8(l.option2);
        if (version >= 0x0405) {
            f.out.U8(l.option0);
            f.out.U8(l.option1);
        }
        if (version >= 0x0402) f.out.U8(l.bits);
        // Only 5.1 has this last byte. The condition tests for equality, so a 5.0 file with the
        // same layer is one byte shorter per layer.
        if (version == 0x0501) f.out.U8(l.bits2);
    }
    // The trailer grew over the versions: specular from 4.1, value and byte from 4.2, substance
    // from 4.3, packed word from 4.5 and surface flags from 4.6. The order in the file differs
    // from that: the substance comes before the older value.
    if (version >= 0x0403) f.out.U32(static_cast<std::uint32_t>(t.substance));
    if (version >= 0x0402) {
        f.out.F32(t.value);
        f.out.U8(t.byteValue);
    }
    if (version >= 0x0405) f.out.U16(t.packedWord);
    f.out.U32(t.oldFlags);
    for (float c : t.colour) f.out.F32(c);
    for (float c : t.diffuse) f.out.F32(c);
    if (version >= 0x0401) {
        for (float c : t.specular) f.out.F32(c);
        f.out.F32(t.power);
    }
    f.out.U32(t.oldValue);
    if (version >= 0x0406) f.out.U32(t.surfaceFlags);
    return f.Str();
}

// ---- Fixture ----------------------------------------------------------------------------------------------

// A content root over a temporary folder with a few textures and an old material file, a headless device, a default texture, and
// the materials log channel on.
class OldMaterial : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        defaultTexture = new QV::Graphics::GpuResource();
        QV::GraphicSystem::Instance()->SetDefaultTexture(defaultTexture);
        // The mask is saved before the materials channel is switched on, since it is shared by the
        // whole program and the teardown has to restore it.
        channels = qv_LogChannel_GetMask();
        qv_LogChannel_Enable(kQvLogChannelMaterials);
        for (const char* name : {"tex/a.img", "tex/b.img", "tex/c.img", "mat/a.img", "mat/b.img"})
            qv_files_test::WriteBytes(dir / name, qv_image_test::ImgFile(4, 4));
        std::vector<Layer> brick(1);
        brick[0].name = "tex\\a";
        qv_files_test::WriteBytes(dir / "mat/brick.MTL", FileLayered(0x0501, brick, Trailer()));
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
        // The number of live records is taken as a starting point, so the check at the end looks
        // only at those this test has made.
        liveRecords = qv_OldMaterial_CountLive();
    }
    void TearDown() override {
        // The last record has to go before the count is compared, or it would itself show up as
        // one that was not released.
        record.reset();
        EXPECT_EQ(qv_OldMaterial_CountLive(), liveRecords) << "every record is released";
        // Putting the mask back takes two steps: first the channels that were not in it are
        // switched off, then those in it are switched on. Either call alone would miss changes in
        // the other direction.
        qv_LogChannel_Disable(~channels);
        qv_LogChannel_Enable(channels);
        defaultTexture->Release();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }

    // Reads bytes into a fresh record (released by the fixture's Record holder).
    int Read(const std::string& bytes, const char* folder = "tex", std::uint16_t* version = nullptr) {
        // Taking a new record releases the one from the call before, so pointers and references
        // into the old record's layers end here. Tests that read twice go through the record
        // member again.
        record.reset(qv_OldMaterial_Create("mat\\old.MTL"));
        return LoadThisMaterial(record.get(), folder, bytes.data(), bytes.size(), version, nullptr);
    }
    // A material named "mat\old" filled from the bytes.
    Material* Make(const std::string& bytes) {
        auto* material = new Material("mat\\old");
        // The load answers true for files that are too new or cut short as well. Whether all of it
        // was read shows only in the material's flags and its load error, which the tests look at
        // separately.
        EXPECT_TRUE(qv_Material_LoadOldFile(material, "mat\\old.MTL", bytes.data(), bytes.size(), nullptr));
        return material;
    }

    // A record is given back through its release function and not with delete; the release also
    // takes the records chained to it.
    struct ReleaseRecord {
        void operator()(qvOldMaterial* r) const { qv_OldMaterial_Release(r); }
    };

    qv_image_test::HeadlessGraphics graphics;
    qv_files_test::TempFolder dir;
    QV::Graphics::GpuResource* defaultTexture = nullptr;
    std::unique_ptr<qvOldMaterial, ReleaseRecord> record;
    std::uint32_t channels = 0;
    int liveRecords = 0;
};

// The three bytes are percentages. As emissive colour in the versions before 4.7 a component c
// becomes (c - 0.5) * 2, but a red below one half turns the whole colour black. So 40, 90, 90
// gives 0, 0, 0, although green alone would give 0.8.
const std::uint8_t kGrey[3] = {40, 90, 90};
// As emissive colour this gives 0.5, 0 and 1 by the same rule: (0.75 - 0.5) * 2, (0.5 - 0.5) * 2
// and (1 - 0.5) * 2. As a diffuse colour the percentages are simply divided by 100.
const std::uint8_t kBright[3] = {75, 50, 100};

// ---- Conversion rules -------------------------------------------------------------------------------------

TEST(OldMaterialRules, FlagConversion) {
    // Most bits are moved one by one, but their combinations are not a plain sum. 0x401 gives
    // 0x10000000 and 0x80; with 0x8000 added both of these are wiped and only 0x20000000 remains.
    // Old bits without a counterpart are dropped.
    struct Case {
        std::uint32_t old;
        std::uint32_t converted;
    } cases[] = {
        {0x00000001, 0x10000000}, {0x00000004, 0x20000000}, {0x00000040, 0x04000000}, {0x00000080, 0x00000004},
        {0x00000100, 0x00000040}, {0x00000200, 0x00200000}, {0x00000400, 0x00000080}, {0x00000800, 0x40000000},
        {0x00010000, 0x00100000}, {0x00040000, 0x00000001}, {0x00080000, 0x00008000}, {0x00800000, 0x00010000},
        {0x02000000, 0x08000000}, {0x00000002, 0}, {0x80000000, 0},
        {0x00108000, 0x40000000},               // the 0x00100000 branch wins
        {0x00000401, 0x10000080},               // blend bit and lit kept
        {0x00008401, 0x20000000},               // the kind bits and lit cleared first
        {0x00100005, 0x40000000},
    };
    for (const Case& c : cases) {
        std::uint8_t word[4];
        QV::LittleEndian::WriteU32(word, c.old);
        // The converter takes the pointer by reference, reads four bytes and moves it past them.
        // The reader of a file depends on that step to find the next field.
        const std::uint8_t* cursor = word;
        EXPECT_EQ(qv_OldMaterial_ConvertFlags(cursor), c.converted) << std::hex << c.old;
        EXPECT_EQ(cursor, word + 4);
    }
    // Modes 1 to 5 are kept by both functions. They differ only in their answer for all other
    // values, -1 or 0, so the choice of function decides how an unusable mode is marked.
    for (int value : {-1, 0, 1, 4, 5, 6, 255}) {
        const bool kept = value >= 1 && value <= 5;
        EXPECT_EQ(qv_OldMaterial_MapAddress(value), kept ? value : -1);
        EXPECT_EQ(qv_OldMaterial_MapAddressOrZero(value), kept ? value : 0);
    }
}

TEST(OldMaterialRules, RecordsCutTheirExtensionAndAreListedWhileAlive) {
    const int before = qv_OldMaterial_CountLive();
    qvOldMaterial* record = qv_OldMaterial_Create("Cars\\Body\\paint.MTL");
    EXPECT_EQ(record->name, "Cars\\Body\\paint");
    // The short name is not a second string but an offset into the full one: "Cars\Body\" has ten
    // characters, so it starts at index 10. The hash is taken from the name after the extension is
    // cut.
    EXPECT_STREQ(record->name.c_str() + record->shortName, "paint");
    EXPECT_EQ(record->nameHash, qv_HashNameRotXor("Cars\\Body\\paint"));
    qvOldMaterial* other = qv_OldMaterial_Create("plain.ab");
    EXPECT_EQ(other->name, "plain.ab") << "only a four-character extension is cut";
    // Chaining hands the second record over to the first. Releasing it separately as well would
    // give it back twice.
    record->next = other;
    EXPECT_EQ(qv_OldMaterial_CountLive(), before + 2);
    qv_OldMaterial_Release(record);
    EXPECT_EQ(qv_OldMaterial_CountLive(), before) << "the chained record goes with it";
}

// ---- Fixed layouts ----------------------------------------------------------------------------------------

TEST_F(OldMaterial, Version23) {
    const std::uint8_t diffuse[3] = {100, 50, 0};
    const std::string file = File23("a", "b", 0x00000400, 255, 9, 2, kBright, diffuse, 25, 0xCAFE);
    // The size is checked before the reading starts, so an error in the builder is not mistaken
    // for one in the reader.
    ASSERT_EQ(file.size(), 66u);
    std::uint16_t version = 0;
    EXPECT_EQ(Read(file, "tex", &version), kQvOldMaterial_Converted);
    EXPECT_EQ(version, 0x0203);
    // The file stores two layers but the record gets three; the last has no texture and default
    // addressing.
    ASSERT_EQ(record->layerCount, 3);
    const auto& layers = record->layers;
    EXPECT_NE(layers[0].image, nullptr) << "names joined to the folder with a backslash";
    EXPECT_NE(layers[1].image, nullptr);
    EXPECT_EQ(layers[2].image, nullptr);
    EXPECT_EQ(layers[0].code, 0);
    EXPECT_EQ(layers[0].mode, 3) << "code 255 means code 0, mode 3";
    // The second mode is written as 2 and comes back as 3, so modes of this version are translated
    // and not copied. The single factor of the file belongs to this second layer: 25 percent is
    // 0.25.
    EXPECT_EQ(layers[1].mode, 3);
    EXPECT_EQ(layers[0].flags, 0x60);
    EXPECT_FLOAT_EQ(layers[1].factor, 0.25f);
    EXPECT_EQ(layers[2].addressU, 1);
    EXPECT_EQ(record->flags, 0x80u);
    EXPECT_EQ(record->oldValue, 0xCAFEu);
    EXPECT_FLOAT_EQ(record->diffuse[1], 0.5f);
    EXPECT_FLOAT_EQ(record->emissive[0], 0.5f);
    // The format has no packed word. The record gets the fixed default instead of a zero.
    EXPECT_EQ(record->packedWord, kQvOldMaterialPackedWord);

    EXPECT_EQ(Read(file, "tex\\"), kQvOldMaterial_Converted);
    EXPECT_NE(record->layers[0].image, nullptr) << "a folder ending in a separator gets none added";
}

TEST_F(OldMaterial, Versions30And31) {
    Layer layers[3];
    layers[0].name = "a";
    layers[1].name = "c";
    // The loop runs over the six codes of version 3.0 in two files of three layers. They are
    // translated as 0, 1, 2, 3, 4, 5 to 0, 1, 1, 2, 2, 4, so first / 3 picks the matching row of
    // the table below.
    for (std::uint32_t first : {0u, 3u}) {
        for (int i = 0; i < 3; ++i) layers[i].code = first + static_cast<std::uint32_t>(i);
        EXPECT_EQ(Read(File3x(0x0300, layers, 0, kGrey, kBright, 7)), kQvOldMaterial_Converted);
        const std::uint8_t expected[2][3] = {{0, 1, 1}, {2, 2, 4}};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(record->layers[i].code, expected[first / 3][i]) << first + i;
        EXPECT_EQ(record->emissive[0], 0.0f) << "red below one half gives black";
        EXPECT_EQ(record->emissive[1], 0.0f);
    }
    // Code 2 tells the two versions apart: 3.0 turns it into 1, while 3.1 must keep it. The value
    // 255 is a special case in both ways of writing and ends up as mode 3.
    layers[0].code = 2;
    layers[1].code = 255;
    layers[0].factor = 0.75f;
    layers[2].mode = 12;
    EXPECT_EQ(Read(File3x(0x0301, layers, 0x00040000, kBright, kGrey, 7)), kQvOldMaterial_Converted);
    EXPECT_EQ(record->layers[0].code, 2) << "3.1 keeps its codes";
    EXPECT_EQ(record->layers[1].mode, 3);
    EXPECT_EQ(record->layers[2].mode, 12);
    EXPECT_FLOAT_EQ(record->layers[0].factor, 0.75f);
    EXPECT_NE(record->layers[1].image, nullptr);
    EXPECT_EQ(record->flags, 0x1u);
    EXPECT_FLOAT_EQ(record->emissive[0], 0.5f);
    EXPECT_FLOAT_EQ(record->emissive[1], 0.0f);
    EXPECT_FLOAT_EQ(record->emissive[2], 1.0f);
    EXPECT_FLOAT_EQ(record->diffuse[0], 0.4f);
}

// ---- Layered layouts --------------------------------------------------------------------------------------

TEST_F(OldMaterial, LayerRecordsOfEachVersion) {
    std::vector<Layer> layers(4);
    // A 3.2 file has no addressing, so the old modes carry it. Mode 6 becomes mode 0 with option2
    // set to 1 and normal addressing, while modes 7 and 2 both give addressing 3.
    layers[0].mode = 6;
    layers[1].mode = 7;
    layers[2].mode = 2;
    layers[3].name = "tex\\a";
    EXPECT_EQ(Read(FileLayered(0x0302, layers, Trailer())), kQvOldMaterial_Converted);
    ASSERT_EQ(record->layers.size(), 4u) << "a 3.2 file gets as many layers as it stores";
    EXPECT_EQ(record->layers[0].mode, 0);
    EXPECT_EQ(record->layers[0].option2, 1);
    EXPECT_EQ(record->layers[0].addressU, 1);
    EXPECT_EQ(record->layers[1].addressU, 3);
    EXPECT_EQ(record->layers[1].addressV, 3);
    EXPECT_EQ(record->layers[2].addressV, 3);
    EXPECT_NE(record->layers[3].image, nullptr) << "3.2 names are used as they stand";

    std::vector<Layer> addressed(1);
    // Neither 5 nor 0 is accepted as an addressing mode in a 4.0 file, so both are read as 1. The
    // option beside them is kept as written.
    addressed[0].addressU = 5;
    addressed[0].addressV = 0;
    addressed[0].option2 = 2;
    EXPECT_EQ(Read(FileLayered(0x0400, addressed, Trailer())), kQvOldMaterial_Converted);
    EXPECT_EQ(record->layers[0].addressU, 1);
    EXPECT_EQ(record->layers[0].addressV, 1);
    EXPECT_EQ(record->layers[0].option2, 2);

    addressed[0].addressU = 4;
    addressed[0].addressV = 2;
    // All four low bits are set so that the version decides how many count. 4.2 takes only the
    // first, which becomes 0x04; 4.5 takes all four, as 0x04, 0x08, 0x10 and 0x80. The value 0x60
    // is in the flags of every layer read here.
    addressed[0].bits = 0x0F;
    EXPECT_EQ(Read(FileLayered(0x0402, addressed, Trailer())), kQvOldMaterial_Converted);
    EXPECT_EQ(record->layers[0].flags, 0x60 | 0x04) << "4.2 knows one layer bit";
    EXPECT_EQ(record->layers[0].addressV, 2);

    addressed[0].params[0] = 11;
    addressed[0].params[2] = 0xFFFFFFFF;
    addressed[0].option0 = 5;
    addressed[0].option1 = 6;
    EXPECT_EQ(Read(FileLayered(0x0405, addressed, Trailer())), kQvOldMaterial_Converted);
    EXPECT_EQ(record->layers[0].flags, 0x60 | 0x04 | 0x08 | 0x10 | 0x80);
    EXPECT_EQ(record->layers[0].param0, 11u);
    EXPECT_EQ(record->layers[0].param2, 0xFFFFFFFFu);
    EXPECT_EQ(record->layers[0].option1, 6);

    addressed[0].name = "tex\\b";  // five characters: three zero bytes follow
    addressed[0].bits = 0x02;
    addressed[0].bits2 = 0x01;
    addressed[0].code = 9;
    const std::string file = FileLayered(0x0501, addressed, Trailer());
    // Two bytes of version and four of count put the name's length at offset 6. The name fills 10
    // to 14, the zero bytes 15 to 17, and the code follows at 18. Without the filling the reader
    // would find the code three bytes too early.
    EXPECT_EQ(file[6], 5);
    EXPECT_EQ(file.substr(15, 3), std::string(3, '\0'));
    EXPECT_EQ(QV::LittleEndian::ReadU32(reinterpret_cast<const std::uint8_t*>(file.data()) + 18), 9u);
    // 5.1 is the version the reader calls current. The same layer written as 5.0 below counts as
    // converted, although only the last byte of the record is different.
    EXPECT_EQ(Read(file), kQvOldMaterial_Current);
    EXPECT_NE(record->layers[0].image, nullptr);
    EXPECT_EQ(record->layers[0].code, 9);
    EXPECT_EQ(record->layers[0].flags, 0x60 | 0x08);
    EXPECT_EQ(record->layers[0].flags2, 0x01);
    EXPECT_EQ(Read(FileLayered(0x0500, addressed, Trailer())), kQvOldMaterial_Converted);
    EXPECT_EQ(record->layers[0].flags2, 0) << "5.0 has no flags2 byte";
    EXPECT_EQ(record->layers[0].code, 9);
}

TEST_F(OldMaterial, TrailersOfEachVersion) {
    Trailer t;
    t.substance = 3;
    t.value = 2.5f;
    t.byteValue = 0x77;
    t.packedWord = 0x1234;
    t.oldFlags = 0x00040000;
    t.colour[0] = 0.75f;
    t.colour[1] = 0.5f;
    t.colour[2] = 1.0f;
    t.diffuse[2] = 0.25f;
    t.specular[1] = 0.5f;
    t.power = 16.0f;
    t.oldValue = 99;
    t.surfaceFlags = 0x11;
    const std::vector<Layer> two(2);
    const std::string v44 = FileLayered(0x0404, two, t);
    // The header takes 6 bytes and each 4.4 layer 32 + 12 + 3 + 1 = 48, so the trailer starts at
    // 102. Substance and value take eight bytes, the single byte is at 110 and the flags follow
    // unaligned at 111, since this version has no packed word.
    ASSERT_EQ(v44.size(), 102u + 4 + 4 + 1 + 4 + 24 + 16 + 4);
    EXPECT_EQ(QV::LittleEndian::ReadU32(reinterpret_cast<const std::uint8_t*>(v44.data()) + 102), 3u);
    EXPECT_EQ(static_cast<std::uint8_t>(v44[110]), 0x77);
    EXPECT_EQ(QV::LittleEndian::ReadU32(reinterpret_cast<const std::uint8_t*>(v44.data()) + 111), 0x00040000u);

    // Each row lists what a record must hold when the same trailer is written in that version.
    // Fields the version does not store must come back as fixed defaults. The default of value
    // itself changes: it is 0 for 3.2 but 1 for 4.1.
    struct Case {
        std::uint16_t version;
        std::int32_t substance;
        float value;
        std::uint16_t packedWord;
        float specularPower;
        std::uint32_t surfaceFlags;
        float emissiveRed;
    } cases[] = {
        {0x0302, 0, 0.0f, kQvOldMaterialPackedWord, 0.0f, 0, 0.5f},
        {0x0401, 0, 1.0f, kQvOldMaterialPackedWord, 16.0f, 0, 0.5f},
        {0x0402, 0, 2.5f, kQvOldMaterialPackedWord, 16.0f, 0, 0.5f},
        {0x0403, 3, 2.5f, kQvOldMaterialPackedWord, 16.0f, 0, 0.5f},
        {0x0404, 3, 2.5f, kQvOldMaterialPackedWord, 16.0f, 0, 0.5f},
        {0x0405, 3, 2.5f, 0x1234, 16.0f, 0, 0.5f},
        {0x0406, 3, 2.5f, 0x1234, 16.0f, 0x11, 0.5f},
        {0x0407, 3, 2.5f, 0x1234, 16.0f, 0x11, 0.75f},  // the emissive colour itself
        {0x0501, 3, 2.5f, 0x1234, 16.0f, 0x11, 0.75f},
    };
    for (const Case& c : cases) {
        // The result is only compared with the failure code because the rows differ: 5.1 is
        // current and the older versions are converted.
        EXPECT_NE(Read(FileLayered(c.version, two, t)), kQvOldMaterial_TooNew) << std::hex << c.version;
        EXPECT_EQ(record->substance, c.substance) << std::hex << c.version;
        EXPECT_EQ(record->value, c.value) << std::hex << c.version;
        EXPECT_EQ(record->packedWord, c.packedWord) << std::hex << c.version;
        EXPECT_EQ(record->specularPower, c.specularPower) << std::hex << c.version;
        EXPECT_EQ(record->surfaceFlags, c.surfaceFlags) << std::hex << c.version;
        EXPECT_FLOAT_EQ(record->emissive[0], c.emissiveRed) << std::hex << c.version;
        EXPECT_EQ(record->flags, 0x1u);
        EXPECT_EQ(record->diffuse[2], 0.25f);
        EXPECT_EQ(record->oldValue, 99u);
    }
}

TEST_F(OldMaterial, OnlyTheFirstEightLayersGetTextures) {
    std::vector<Layer> twelve(12);
    for (Layer& l : twelve) l.name = "tex\\a";
    // The last layer gets a mode other than 0 so that the check below can tell a record that was
    // stepped over from one that was read.
    twelve[11].mode = 5;
    Trailer t;
    t.oldValue = 42;
    EXPECT_EQ(Read(FileLayered(0x0501, twelve, t)), kQvOldMaterial_Current);
    ASSERT_EQ(record->layers.size(), 12u);
    // All twelve names point to a texture that exists, so a missing image from index 8 on is due
    // to the limit and not to a failed load.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(record->layers[i].image != nullptr, i < 8) << i;
    EXPECT_EQ(record->layers[11].mode, 0) << "later records are stepped over";
    EXPECT_EQ(record->oldValue, 42u) << "and the trailer is still found";
}

// ---- Results, messages and bad files ----------------------------------------------------------------------

TEST_F(OldMaterial, VersionsResultsAndMessages) {
    {
        qv_test::LogCapture log;
        // A file without any layers is valid and still counts as current. It is only reported, and
        // the message comes from outside LoadThisMaterial, as the second count shows.
        EXPECT_EQ(Read(FileLayered(0x0501, {}, Trailer())), kQvOldMaterial_Current);
        EXPECT_EQ(log.Count("Missing layers in old style material mat\\old"), 1);
        EXPECT_EQ(log.Count("LoadThisMaterial::"), 0) << log.Lines();
    }
    {
        qv_test::LogCapture log;
        std::uint16_t version = 0;
        // The version is stored low byte first, so 0x0600 begins with a zero byte. The length has
        // to be given, or the C string would end before its first character. The 200 bytes after
        // it would show up in the record if anything were read.
        const std::string newer = std::string("\x00\x06", 2) + std::string(200, '\x01');
        EXPECT_EQ(Read(newer, "tex", &version), kQvOldMaterial_TooNew);
        EXPECT_EQ(version, 0x0600);
        EXPECT_EQ(log.Count("LoadThisMaterial::A newer version loaded than this exe can't deal with."), 1);
        EXPECT_TRUE(record->layers.empty()) << "an unknown version reads nothing";
        EXPECT_EQ(record->flags, 0u);
    }
    {
        qv_test::LogCapture log;
        Layer layers[3];
        Material* material = Make(File3x(0x0300, layers, 0, kGrey, kGrey, 0));
        EXPECT_EQ(log.Count("LoadThisMaterial::Loading material 'mat\\old', version 3.0"), 1) << log.Lines();
        EXPECT_EQ(log.Count("LoadThisMaterial::Old version loaded, conversion needed."), 1);
        // Comparing the three outcomes tells the bits apart: 0x400 is set for each of them, 0x1000
        // is added for a converted file and 0x800 for one that was not fully read. Only the last
        // also sets a load error, 30.
        EXPECT_EQ(material->mFlags, 0x1400u);
        EXPECT_EQ(material->GetLoadError(), 0);
        qv_Material_Release(material);
    }
    Material* newer = Make(std::string("\x00\x06", 2));
    EXPECT_EQ(newer->mFlags, 0xC00u);
    EXPECT_EQ(newer->GetLoadError(), 30);
    qv_Material_Release(newer);
    // Switching the channel off needs no counterpart here, because the teardown restores the saved
    // mask.
    qv_LogChannel_Disable(kQvLogChannelMaterials);
    {
        qv_test::LogCapture log;
        Read(std::string("\x00\x06", 2));
        EXPECT_EQ(log.Count("LoadThisMaterial::"), 0) << "the messages are on the materials channel";
    }
}

TEST_F(OldMaterial, EveryTruncationIsReportedAndKeepsWhatWasRead) {
    std::vector<Layer> layers(2);
    layers[0].name = "tex\\a";
    layers[0].code = 4;
    Trailer t;
    t.oldValue = 5;
    Layer fixed[3];
    const std::string files[] = {
        File23("a", "", 0, 1, 0, 0, kGrey, kGrey, 0, 1),
        File3x(0x0301, fixed, 0, kGrey, kGrey, 1),
        FileLayered(0x0302, layers, t),
        FileLayered(0x0404, layers, t),
        FileLayered(0x0407, layers, t),
        FileLayered(0x0501, layers, t),
    };
    for (const std::string& file : files) {
        // Each proper prefix is tried, from the empty file up to one byte short of the whole, so a
        // missing length check before any single field would be found. A truncated file gives the
        // same result code as one that is too new.
        for (std::size_t size = 0; size < file.size(); ++size) {
            qv_test::LogCapture log;
            EXPECT_EQ(Read(file.substr(0, size)), kQvOldMaterial_TooNew) << size;
            EXPECT_EQ(log.Count("LoadThisMaterial::Truncated material file 'mat\\old'"), 1) << size;
            EXPECT_EQ(record->oldValue, 0u) << "the trailer is taken whole or not at all";
            // The address comparison picks the 5.1 file. Its first layer is complete after 6 bytes
            // of header, 4 of length, 8 of padded name and 31 of further fields, 49 in all. From
            // that size on the code read from it must survive the cut.
            if (&file == &files[5] && size >= 6 + 4 + 8 + 31) {
                EXPECT_EQ(record->layers[0].code, 4) << "a whole first layer stays";
            }
        }
        EXPECT_NE(Read(file), kQvOldMaterial_TooNew);
    }
    // Forty bytes end inside the first layer, so the material is made from hardly more than the
    // header. It still exists and says by its flags and its error that it is incomplete.
    Material* material = Make(files[5].substr(0, 40));
    EXPECT_EQ(material->mFlags & 0xC00u, 0xC00u) << "not fully loaded";
    EXPECT_EQ(material->GetLoadError(), 30);
    qv_Material_Release(material);
}

TEST_F(OldMaterial, NamesThatCannotBePathsLeaveTheLayerWithoutTexture) {
    // Sixteen characters fill the name field of a 2.3 file completely and leave no terminating
    // zero. The reader has to stop at the field's end and must not run on into the second name.
    const std::string full16(16, 'n');
    {
        qv_test::LogCapture log;
        EXPECT_EQ(Read(File23(full16, "b", 0, 0, 0, 0, kGrey, kGrey, 0, 0)), kQvOldMaterial_Converted);
        EXPECT_EQ(record->layers[0].image, nullptr) << "a field without terminator";
        EXPECT_NE(record->layers[1].image, nullptr);
        EXPECT_EQ(log.Count("LoadThisMaterial::Could not load texture. " + full16), 1) << log.Lines();
    }
    {
        QV::MaterialContext context;
        context.SetMacro("[LEVEL]", "levels\\one");
        qv_test::LogCapture log;
        record.reset(qv_OldMaterial_Create("mat\\old.MTL"));
        const std::string file = File23("a", "b", 0, 0, 0, 0, kGrey, kGrey, 0, 0);
        // With a folder of 520 characters the joined path cannot fit. Two of the three layers have
        // a name, so the failure and the macro list are each logged twice; the unnamed third layer
        // asks for nothing.
        const std::string longFolder(520, 'f');
        LoadThisMaterial(record.get(), longFolder.c_str(), file.data(), file.size(), nullptr, &context);
        EXPECT_EQ(record->layers[0].image, nullptr) << "a path of 512 characters or more";
        EXPECT_EQ(log.Count("LoadThisMaterial::Could not load texture. " + longFolder), 2);
        EXPECT_EQ(log.Count("\t[LEVEL]                         \tlevels\\one"), 2) << log.Lines();
    }
    std::vector<Layer> layers(2);
    // The name is too long to be a texture path but its length is valid for the file. The reader
    // must still step over all of it, or the code of this layer and the whole second layer would
    // be read from the wrong place.
    layers[0].name = std::string(255, 'x');
    layers[0].code = 6;
    layers[1].name = "tex\\c";
    layers[1].code = 7;
    {
        qv_test::LogCapture log;
        EXPECT_EQ(Read(FileLayered(0x0501, layers, Trailer())), kQvOldMaterial_Current);
        EXPECT_EQ(record->layers[0].image, nullptr);
        EXPECT_EQ(record->layers[0].code, 6) << "the rest of the record is read";
        EXPECT_NE(record->layers[1].image, nullptr);
        EXPECT_EQ(record->layers[1].code, 7);
        EXPECT_EQ(log.Count("Could not load texture"), 1);
    }
    // A length of 0xFFFFFFFF rounded up to a multiple of four in 32 bits would wrap round to 0.
    // The length has to be held against the bytes that are left before it is used, and the file
    // then counts as cut short.
    FileBytes huge;
    huge.out.U16(0x0501);
    huge.out.U32(1);
    huge.out.U32(0xFFFFFFFF);
    EXPECT_EQ(Read(huge.Str()), kQvOldMaterial_TooNew) << "a name length past the end";
}

// ---- The material ------------------------------------------------------------------------------------------

TEST_F(OldMaterial, AMaterialOnTheOldEffect) {
    std::vector<Layer> layers(3);
    layers[0].name = "tex\\a";
    layers[1].name = "tex\\b";
    layers[2].name = "tex\\c";
    // The second layer gets 2 and the third 1, the two sides of the limit: 1 is kept in the
    // material and 2 becomes 0.
    layers[1].option2 = 2;
    layers[2].option2 = 1;
    Trailer t;
    t.substance = 5;
    t.packedWord = 0x4321;
    t.oldFlags = 0x00000400;
    t.colour[0] = 0.5f;
    t.diffuse[0] = 0.25f;
    t.specular[2] = 0.125f;
    t.power = 8.0f;
    t.oldValue = 3;
    t.surfaceFlags = 0x4;
    Material* material = Make(FileLayered(0x0501, layers, t));
    EXPECT_EQ(material->GetEffectName(), "mtl_emulation");
    ASSERT_EQ(material->GetLayers().size(), 3u);
    EXPECT_EQ(material->mFlags, 0x400u | 0x80u);
    const auto* a = material->GetLayers()[0].image;
    const auto* b = material->GetLayers()[1].image;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(material->GetTexture(0), a);
    // The second layer's image goes to slot 3 and not to slot 1, because the old effect takes its
    // layers from slots 0 and 3. The third layer has an image but no slot.
    EXPECT_EQ(material->GetTexture(3), b);
    EXPECT_EQ(material->GetTextures().entries.size(), 2u) << "layer 2 only in the layers";
    EXPECT_NE(material->GetLayers()[2].image, nullptr);
    EXPECT_EQ(material->GetSampler(42), qv_GetCachedSamplerState(0));
    EXPECT_EQ(material->GetLayers()[1].option2, 0) << "option2 of 2 or more becomes 0";
    EXPECT_EQ(material->GetLayers()[2].option2, 1);
    EXPECT_EQ(material->mSubstance, 5);
    EXPECT_EQ(material->mPackedWord, 0x4321);
    // The emissive colour is the only one converted: 0.5 becomes 0.5 to the power 2.2, about
    // 0.218. Diffuse and specular are taken over unchanged, which is why they are compared
    // exactly.
    EXPECT_FLOAT_EQ(material->mEmissiveColour[0], std::pow(0.5f, 2.2f));
    EXPECT_EQ(material->mDiffuseColour[0], 0.25f);
    EXPECT_EQ(material->mSpecularColour[2], 0.125f);
    EXPECT_EQ(material->mSpecPower, 8.0f);
    EXPECT_EQ(material->mOldFormatValue, 3u);
    EXPECT_EQ(material->mSurfaceFlags, 0x4u);
    EXPECT_FALSE(material->TestStateBits(QV::kMaterialState_DataUploaded));
    qv_Material_Release(material);

    std::vector<Layer> missing(1);
    // The name is a valid path to a file that is not there. The layer gets no image, so the slot
    // keeps the default texture.
    missing[0].name = "tex\\absent";
    material = Make(FileLayered(0x0501, missing, t));
    EXPECT_EQ(material->GetTexture(0), defaultTexture) << "a layer without texture leaves the default bound";
    qv_Material_Release(material);
}

TEST_F(OldMaterial, LoadedByNameThroughTheContentSystem) {
    Material* brick = qv_Material_Load("mat\\brick.MTL", nullptr, 0, nullptr);
    // The name was given with the old extension, and the loader chooses the reader by it. The
    // library lists the material under its short name like one read from MT2 text.
    ASSERT_NE(brick, nullptr);
    EXPECT_EQ(brick->GetEffectName(), "mtl_emulation");
    EXPECT_NE(brick->GetTexture(0), defaultTexture);
    EXPECT_EQ(qv_Material_Find("brick"), brick);
    qv_Material_Release(brick);
}

// ---- Writing ----------------------------------------------------------------------------------------------

TEST_F(OldMaterial, WriterRefusalsAndExtensions) {
    Material* material = new Material("w");
    const std::string base = (dir / "out");
    EXPECT_EQ(qv_Material_WriteOldFile(material, (base + "\\x.mtl").c_str(), false), kQvMaterialWrite_CannotCreate)
        << "no such folder";
    // An extension already in the name is recognised in lower case too and kept. A name without
    // one gets ".MTL" added, as the next pair of lines shows.
    EXPECT_EQ(qv_Material_WriteOldFile(material, (dir / "x.mtl").c_str(), false), kQvMaterialWrite_Ok);
    EXPECT_TRUE(qv_FileExists((dir / "x.mtl").c_str()));
    EXPECT_FALSE(qv_FileExists((dir / "x.mtl.MTL").c_str())) << "no second extension";
    EXPECT_EQ(qv_Material_WriteOldFile(material, (dir / "y").c_str(), false), kQvMaterialWrite_Ok);
    EXPECT_TRUE(qv_FileExists((dir / "y.MTL").c_str()));

    qv_files_test::WriteBytes(dir / "kept.MTL", "keep me");
    // With the last argument set, an existing file is left alone. The answer is still Ok, so a
    // caller cannot tell from it whether a file was written.
    EXPECT_EQ(qv_Material_WriteOldFile(material, (dir / "kept").c_str(), true), kQvMaterialWrite_Ok);
    EXPECT_EQ(qv_files_test::ReadBytes(dir / "kept.MTL"), "keep me");
    EXPECT_EQ(qv_Material_WriteOldFile(material, (dir / std::string(520, 'p')).c_str(), false),
              kQvMaterialWrite_CannotCreate);

    // A material that was not fully loaded is refused with a code of its own; its incomplete
    // values would otherwise end up in a file that looks complete.
    material->mFlags |= QV::kMaterialFlag_NotLoaded;
    EXPECT_EQ(qv_Material_WriteOldFile(material, (dir / "z").c_str(), false), kQvMaterialWrite_NotLoaded);
    qv_Material_Release(material);

    // The two built-in materials exist only between these calls, so they are made for the check
    // and released after it. They are recognised as such and refused whatever path is given.
    qv_Material_CreateDefaults();
    EXPECT_EQ(qv_Material_WriteOldFile(qv_Material_GetDefault(), (dir / "d").c_str(), false),
              kQvMaterialWrite_BuiltIn);
    EXPECT_EQ(qv_Material_WriteOldFile(qv_Material_GetInvalidUV(), (dir / "d").c_str(), false),
              kQvMaterialWrite_BuiltIn);
    qv_Material_ReleaseDefaults();
}

TEST_F(OldMaterial, WriteThenReadRoundTrips) {
    Material* source = new Material("source");
    source->SetLayerCount(3);
    auto& layers = source->GetLayers();
    qvImage* a = qv_Image_Load("tex\\a", nullptr);
    ASSERT_NE(a, nullptr);
    layers[0].SetImage(a);
    // The layer holds the image now, so the reference from the load is given back.
    qv_Image_Release(a);
    // The values depend on the layer's index, so swapped layers or swapped neighbouring fields
    // would be noticed. Only flags, flags2 and addressV have a special case for one layer.
    for (int i = 0; i < 3; ++i) {
        QV::MaterialLayer& l = layers[static_cast<std::size_t>(i)];
        l.code = static_cast<std::uint8_t>(10 + i);
        l.factor = 0.25f * static_cast<float>(i);
        l.mode = static_cast<std::uint8_t>(i);
        l.param0 = 100u + static_cast<std::uint32_t>(i);
        l.param1 = 0xDEADBEEF;
        l.param2 = 7;
        l.addressU = static_cast<std::uint16_t>(2 + i);  // 2, 3, 4
        l.addressV = i == 2 ? 9 : 1;                     // 9 is written as 0 and read back as 1
        l.option0 = 1;
        l.option1 = static_cast<std::uint8_t>(i);
        l.option2 = 1;
        l.flags = i == 0 ? 0x60 | 0x04 | 0x80 : 0x08 | 0x10 | 0x01;  // 0x01 is not carried
        l.flags2 = i == 1 ? 0x01 : 0x00;
    }
    source->mSubstance = 12;
    source->mPackedWord = 0xA5A5;
    // Reading raises the stored emissive colour to the power 2.2, so the writer has to store the
    // inverse: 0.2 goes into the file as about 0.481. Written as it is, the colour would come back
    // darker after each save and load.
    source->mEmissiveColour[0] = 0.2f;
    source->mEmissiveColour[2] = 1.0f;
    source->mDiffuseColour[1] = 0.6f;
    source->mSpecularColour[0] = 0.3f;
    source->mSpecPower = 20.0f;
    source->mOldFormatValue = 77;
    source->mSurfaceFlags = 0x18;
    const std::string path = (dir / "mat/round");
    ASSERT_EQ(qv_Material_WriteOldFile(source, path.c_str(), false), kQvMaterialWrite_Ok);

    const std::string bytes = qv_files_test::ReadBytes(dir / "mat/round.MTL");
    // The version word 0x0501 is stored low byte first. With four bytes of count and four of name
    // length after it, the first name begins at offset 10.
    EXPECT_EQ(bytes.substr(0, 2), std::string("\x01\x05", 2));
    EXPECT_EQ(bytes.substr(10, 1), "a") << "the image's name without folder and extension";
    Material* read = Make(bytes);
    ASSERT_EQ(read->GetLayers().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const QV::MaterialLayer& w = layers[static_cast<std::size_t>(i)];
        const QV::MaterialLayer& r = read->GetLayers()[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.code, w.code) << i;
        EXPECT_EQ(r.factor, w.factor) << i;
        EXPECT_EQ(r.mode, w.mode) << i;
        EXPECT_EQ(r.param0, w.param0) << i;
        EXPECT_EQ(r.param1, w.param1) << i;
        EXPECT_EQ(r.param2, w.param2) << i;
        EXPECT_EQ(r.addressU, w.addressU) << i;
        // All three layers end at 1: two were written so, and the third, 9, went into the file as
        // 0 and was corrected while reading.
        EXPECT_EQ(r.addressV, 1) << i;
        EXPECT_EQ(r.option0, w.option0) << i;
        EXPECT_EQ(r.option1, w.option1) << i;
        EXPECT_EQ(r.option2, w.option2) << i;
        // The mask 0x9C is 0x04 + 0x08 + 0x10 + 0x80, the four bits the format stores. 0x60 and
        // 0x01 are left out: the first is added by the reader to every layer and the second has no
        // place in the file.
        EXPECT_EQ(r.flags & 0x9C, w.flags & 0x9C) << i;
        EXPECT_EQ(r.flags2, w.flags2) << i;
    }
    EXPECT_EQ(read->mSubstance, 12);
    EXPECT_EQ(read->mPackedWord, 0xA5A5);
    for (int i = 0; i < 3; ++i) {
        // The two power functions do not cancel exactly, so the emissive colour needs a tolerance.
        // The other colours are stored as plain floats and have to match to the bit.
        EXPECT_NEAR(read->mEmissiveColour[i], source->mEmissiveColour[i], 1e-6f) << "no darkening per save";
        EXPECT_EQ(read->mDiffuseColour[i], source->mDiffuseColour[i]);
        EXPECT_EQ(read->mSpecularColour[i], source->mSpecularColour[i]);
    }
    EXPECT_EQ(read->mSpecPower, 20.0f);
    EXPECT_EQ(read->mOldFormatValue, 77u);
    EXPECT_EQ(read->mSurfaceFlags, 0x18u);
    qv_Material_Release(read);
    qv_Material_Release(source);
}

TEST_F(OldMaterial, ObjectFilesSaveTheirMarkedMaterialsBesideThem) {
    qv_Material_InstallLoaders();
    Material* marked = new Material("mat\\Marked");
    // This is the bit the script field CastsShadows works on; here it decides whether saving an
    // object also writes the material. The substance serves to recognise the material in the
    // written file.
    marked->mFlags |= QV::kMaterialFlag_Marked;
    marked->mSubstance = 4;
    Material* plain = new Material("mat\\Plain");
    {
        QV::Lump root("root");
        auto* a = new QV::Lump("a");
        auto* b = new QV::Lump("b");
        a->SetMaterial(marked);
        b->SetMaterial(plain);
        // The root owns both lumps from here on. The inner block ends before the materials are
        // released, so the lumps are gone by the time the test gives up its own references.
        root.AppendChild(a);
        root.AppendChild(b);
        const std::string scene = dir / "scene";
        ASSERT_EQ(root.SaveFile(scene.c_str(), 0, 0), 0);
        EXPECT_FALSE(qv_FileExists((dir / "Marked.MTL").c_str())) << "only with the materials save flag";
        // The second argument of 4 is what asks for the materials. The file appears beside the
        // scene as Marked.MTL: the folder in the material's name is not used.
        ASSERT_EQ(root.SaveFile(scene.c_str(), 4, 0), 0);
        EXPECT_FALSE(qv_FileExists((dir / "Plain.MTL").c_str())) << "unmarked materials are not written";
        const std::string written = qv_files_test::ReadBytes(dir / "Marked.MTL");
        Material* read = Make(written);
        EXPECT_EQ(read->mSubstance, 4);
        qv_Material_Release(read);

        // The written file is replaced by other text so that the next save can show whether it
        // touches it. With the third argument at 4 the text stays; with 0 the file is written
        // again.
        qv_files_test::WriteBytes(dir / "Marked.MTL", "kept");
        ASSERT_EQ(root.SaveFile(scene.c_str(), 4, 4), 0);
        EXPECT_EQ(qv_files_test::ReadBytes(dir / "Marked.MTL"), "kept") << "material flag 4 keeps existing files";
        ASSERT_EQ(root.SaveFile(scene.c_str(), 4, 0), 0);
        // The same material gives the same bytes each time, so a whole-file comparison is
        // possible.
        EXPECT_EQ(qv_files_test::ReadBytes(dir / "Marked.MTL"), written);
    }
    qv_Material_Release(plain);
    qv_Material_Release(marked);
}

}  // namespace old_material_test

// The technique hash of a script table.
namespace technique_hash_test {

// Scripts call a function named probe whose body the test sets in C++. That gives the hash
// function a real script table on the stack without a binding of its own.
class TechniqueHash : public qv_luatest::LuaTest {
protected:
    std::uint32_t HashOf(const std::string& expression) {
        std::uint32_t hash = 0;
        // The body refers to the local hash, so it must not be called after this function has
        // returned. Each use of probe therefore sets the body anew first.
        qv_luatest::ProbeBody() = [&](QV::CLuaStack& stack) {
            hash = QV::Graphics::TechniqueHashFromTable(stack);
            // The number returned to Lua is the count of results on the stack. The hash leaves
            // through the captured variable, so there are none.
            return 0;
        };
        EXPECT_EQ(Run("probe(" + expression + ")"), "") << expression;
        return hash;
    }
};

TEST_F(TechniqueHash, HashesValuesInTraversalOrder) {
    // These are the start value and the prime of the 32-bit FNV-1 hash. Each value is mixed in by
    // multiplying first and then applying the exclusive or, all in unsigned arithmetic that wraps
    // at 32 bits.
    constexpr std::uint32_t kStart = 0x811C9DC5u;
    constexpr std::uint32_t kPrime = 16777619u;
    EXPECT_EQ(HashOf("{}"), kStart);
    EXPECT_EQ(HashOf("{true}"), (kStart * kPrime) ^ 1u);
    // False is mixed in as 0, which leaves only the multiplication. The result differs from that
    // of an empty table, so {false} and {} stay distinct.
    EXPECT_EQ(HashOf("{false}"), kStart * kPrime);
    EXPECT_EQ(HashOf("{3}"), (kStart * kPrime) ^ 3u);
    EXPECT_EQ(HashOf("{'7'}"), (kStart * kPrime) ^ 7u) << "a text that converts is a number";
    // A text is mixed in character by character, including its terminating zero. The last step has
    // no exclusive or to show, only the third multiplication, since a zero changes nothing.
    EXPECT_EQ(HashOf("{'ab'}"), ((((kStart * kPrime) ^ 'a') * kPrime) ^ 'b') * kPrime);
    EXPECT_EQ(HashOf("{print}"), kStart) << "anything else keeps h";
    // A nested table starts from h, not from c: {{1}} is the hash of {1}.
    EXPECT_EQ(HashOf("{{1}}"), HashOf("{1}"));
    // An empty inner table adds nothing, so nesting alone does not change the hash.
    EXPECT_EQ(HashOf("{{}}"), kStart);
    // Keys are not hashed.
    EXPECT_EQ(HashOf("{1, 2}"), HashOf("{[1] = 1, [2] = 2}"));
    // The order of the values matters because each step multiplies the result of the one before
    // it.
    EXPECT_NE(HashOf("{1, 2}"), HashOf("{2, 1}"));
    // The text form is the plain decimal number, and the start value 0x811C9DC5 is 2166136261.
    EXPECT_EQ(QV::Graphics::TechniqueHashText(kStart), "2166136261");
}

TEST_F(TechniqueHash, ATableThatHoldsItselfEndsWithAScriptError) {
    ASSERT_EQ(Run("looped = {1}; looped[2] = looped"), "");
    // The body is set directly here and not through HashOf, which expects the script to succeed. A
    // table that contains itself has no end, so the depth limit has to stop the walk with an
    // ordinary script error instead of exhausting the stack.
    qv_luatest::ProbeBody() = [&](QV::CLuaStack& stack) {
        QV::Graphics::TechniqueHashFromTable(stack);
        return 0;
    };
    EXPECT_NE(Run("probe(looped)").find("hash_params nested too deeply"), std::string::npos);
    // Thirty-one levels below the outermost table are still hashed.
    ASSERT_EQ(Run("deep = {7}; for i = 1, 31 do deep = {deep} end"), "");
    // The loop wraps {7} thirty-one times, so it lies at the deepest level allowed. Since wrapping
    // adds nothing to the hash, reaching the 7 must give exactly the hash of {7}; giving up early
    // would not.
    EXPECT_EQ(HashOf("deep"), HashOf("{7}"));
}

}  // namespace technique_hash_test
