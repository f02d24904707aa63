// The material classes in scripts: the binding's calls and errors, the wrapper's fields, the manager's
// lists, maps, base snapshots and picker switch, the sub-objects, the rebuild from MT2 text and the
// texture reload, and the MT2 writer.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/material/qv_Mat2Reader.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/data/material/qv_MaterialLua.h"
#include "engine/graphics/data/material/qv_MaterialManager.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/win32/qvWin_Cursor.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/engine/scripting/lua_test_support.h"
#include "engine/content/model/qv_Model.h"

namespace material_lua_test {

using QV::CLuaMaterialManager;
using QV::Material;

// A Lua state with the material classes and "Materials", on a headless device; one material "lvl\road".
class MaterialLua : public qv_luatest::LuaTest {
protected:
    // The manager is initialised first because that puts "Materials" into the Lua state, and the
    // script line at the end looks the new material up through it.
    void SetUp() override {
        manager.Initialise(nullptr, 7, state);
        road = new Material("lvl\\road");
        manager.AddMaterial(road, "lvl\\road");
        // Four backslashes in C++ become two in the Lua source and one in the name, lvl\road. The
        // global w is the wrapper that the tests share.
        ASSERT_EQ(Run("w = Materials['lvl\\\\road']"), "");
    }
    // The wrapper holds a reference to its material, and clearing the variable does not drop it;
    // the full collection does, by finalising the wrapper. After that the fixture gives back its
    // own reference.
    void TearDown() override {
        Run("w = nil");
        lua_gc(L(), LUA_GCCOLLECT, 0);
        qv_Material_Release(road);
    }
    std::string Raise(const char* text) { return qv_luatest::RaisedInTest(text); }

    // Members are built in this order and destroyed in reverse, so the graphics exist before the
    // manager and outlast it.
    qv_image_test::HeadlessGraphics graphics;
    CLuaMaterialManager manager;
    // The fixture owns one reference until TearDown, so the pointer stays valid even when a test
    // rebuilds the material under the same name.
    Material* road = nullptr;
};

TEST_F(MaterialLua, CallsAndTheirErrors) {
    EXPECT_EQ(Eval("Materials"), "Materials");
    EXPECT_EQ(Eval("Materials:QueryImpSupport()"), "true");
    // With '.' no object is passed as the first argument, which the binding reports with a hint.
    // Passing w explicitly, as further down, is the same as using ':'.
    EXPECT_NE(Run("Materials.QueryImpSupport()").find("Attempt to call null object (did you type '.' instead of ':') ?"),
              std::string::npos);
    EXPECT_NE(Run("w:ReloadTextures(1)")
                  .find("call parameter mismatch - too many or too few a parameter count declared in call back"),
              std::string::npos);
    EXPECT_EQ(Run("w.ReloadTextures(w)"), "");
    EXPECT_EQ(Run("w:ReloadTextures()"), "");

    // Records the global constructors make name no material: they read nil and change nothing.
    EXPECT_EQ(Run("t = Texture(); t.DiffuseColour = 'x'; c = ConstantCollection(); c.SpecPower = 3"), "");
    EXPECT_EQ(Eval("t.DiffuseColour"), "nil");
    EXPECT_EQ(Run("m = MaterialWrapper(); m.DoubleSided = true; m.Substance = 'NONE'"), "");
    EXPECT_EQ(Eval("m.DoubleSided"), "nil");
    // Unlike the flag above, the substance of an empty wrapper reads as DEFAULT, and the
    // assignment of NONE left no trace.
    EXPECT_EQ(Eval("m.Substance"), "DEFAULT");
    EXPECT_EQ(Eval("MaterialWrapper().TexCoordSource"), "nil");
    EXPECT_EQ(Eval("TexCoordSourceCollection().Tex0"), "nil");
    EXPECT_EQ(Eval("Sampler().MinFilter"), "nil");

    // A value of the wrong type raises the stack's mismatch error; no C++ exception leaves a Lua frame.
    EXPECT_NE(Run("w.DoubleSided = {}"), "");
    EXPECT_NE(Run("w.DirectionAngle = 'far'"), "");
    // An unknown field is no error: it reads nil, and writing to it is ignored. A misspelt name in
    // a script therefore goes unnoticed.
    EXPECT_EQ(Eval("w.NoSuchField"), "nil");
    EXPECT_EQ(Run("w.NoSuchField = 5"), "");
}

TEST_F(MaterialLua, WrapperFields) {
    EXPECT_EQ(Run("w.DoubleSided = true"), "");
    EXPECT_TRUE(road->mFlags & QV::kMaterialFlag_DoubleSided);
    // Field names are matched without regard to case.
    EXPECT_EQ(Eval("w.doublesided"), "true");
    EXPECT_EQ(Run("w.CastsShadows = false"), "");
    // The flag has the opposite sense of the script field: CastsShadows = false sets the bit, and
    // true clears it.
    EXPECT_TRUE(road->mFlags & QV::kMaterialFlag_Marked);
    EXPECT_EQ(Eval("w.CastsShadows"), "false");
    EXPECT_EQ(Run("w.Walkable = true; w.DirectionSet = true; w.DirectionAngle = 90; w.Unpickable = true"), "");
    // Comparing for equality shows that DirectionAngle and Unpickable, set in the same script, add
    // no bit to the surface flags.
    EXPECT_EQ(road->mSurfaceFlags, QV::kMaterialSurface_Walkable | QV::kMaterialSurface_DirectionSet);
    EXPECT_EQ(Eval("w.DirectionAngle"), "90");
    EXPECT_EQ(Eval("w.Unpickable"), "true");
    EXPECT_EQ(Eval("w.IsMTL"), "false");

    EXPECT_EQ(Run("w.Substance = 'none'"), "");
    // NONE is stored as -1. The name is accepted in lower case and reads back in upper case.
    EXPECT_EQ(road->mSubstance, -1);
    EXPECT_EQ(Eval("w.Substance"), "NONE");
    EXPECT_EQ(Eval("w.Substance2"), "NONE");

    road->SetTextureAnimationUsed(0, true);
    road->SetTextureAnimationUsed(2, true);
    // The string names the slots in use, in slot order, so 0 and 2 give "Tex0, Tex2".
    EXPECT_EQ(Eval("w.TexCoordSources"), "Tex0, Tex2");
    road->SetTextureAnimationUsed(0, false);
    road->SetTextureAnimationUsed(2, false);
    road->SetTextureAnimationUsed(1, true);
    EXPECT_EQ(Eval("w.TexCoordSources"), "Tex1");

    // The name lists hang on the graphics system's tables only.
    Material* other = new Material("other");
    manager.AddMaterial(other, "other");
    // Two unrelated materials must give the same names, since the lists describe the shader
    // parameters and not what a material has bound.
    EXPECT_EQ(Eval("table.concat(w.Samplers, ',') == table.concat(Materials.other.Samplers, ',')"), "true");
    // The size test keeps the index inside the parameter table. Lua counts from 1, so entry 1 is
    // the first sampler name.
    EXPECT_EQ(Eval("w.Samplers[1]"), QV::Graphics::kQvShaderParamBuiltInCount > 42 ? qv_ShaderParamTable[42].aliases[0] : "");
    EXPECT_EQ(Eval("w.Textures[1]"), "DiffuseColour");
    // The constants are spread over four lists; the test fixes their total, not how many each one
    // holds.
    EXPECT_EQ(Eval("#w.Constants + #w.Constants2 + #w.Constants3 + #w.Constants4"), "21");
    qv_Material_Release(other);
}

TEST_F(MaterialLua, TheBaseReadsNilWithoutAManager) {
    // With a manager but no base file the result is an empty string. Without a manager it is the
    // text "nil", so the two cases can be told apart.
    EXPECT_EQ(Eval("w.Base"), "");
    EXPECT_EQ(qv_MaterialManager_GetBaseFile("lvl\\road"), "");
    // The fixture's manager is a member and cannot be handed to Destroy, so a second one on the
    // heap becomes the current manager and is destroyed in its place.
    auto* other = new CLuaMaterialManager();
    other->Initialise(nullptr, 1, state);  // now the current manager: "Materials" is the new one
    qv_MaterialManager_Destroy();
    EXPECT_EQ(qv_MaterialManager_GetCurrent(), nullptr);
    EXPECT_EQ(qv_MaterialManager_GetBaseFile("lvl\\road"), "nil");
    // The wrapper itself still works, because it holds its material directly; just the base lookup
    // goes through the manager.
    EXPECT_EQ(Eval("w.Base"), "nil");
    EXPECT_EQ(qv_MaterialManager_FindMaterial("lvl\\road"), nullptr);
    // The global still stands for the destroyed manager, so it is removed before TearDown runs
    // more Lua.
    Run("Materials = nil");
}

TEST_F(MaterialLua, ManagerListsAndThePickerSwitch) {
    // The lists come back as Lua source text, not as tables. A script puts "return " in front and
    // runs the text through loadstring to get the table, as the next check does.
    EXPECT_EQ(Eval("Materials:SamplerTextureMappingModes()"),
              "{ \n\t'WRAP',\n\t'MIRROR',\n\t'CLAMP',\n\t'BORDER',\n\t'MIRROR_ONCE',\n}");
    EXPECT_EQ(Eval("#loadstring('return ' .. Materials:SamplerTextureMappingModes())()"), "5");
    // The text is loaded once and its results are kept in three globals, so the checks below need
    // not parse the list again.
    EXPECT_EQ(Run("local s = loadstring('return ' .. Materials:Substances())(); n, a, b = #s, s[1], s[2]"), "");
    EXPECT_EQ(Eval("n"), "45");
    EXPECT_EQ(Eval("a"), "NONE");
    EXPECT_EQ(Eval("b"), "DEFAULT");
    EXPECT_EQ(Eval("#loadstring('return ' .. Materials:Flags())()"), "7");
    EXPECT_EQ(Eval("Materials:SamplerTextureTypes()"), "{ \n\t'1D',\n\t'2D',\n\t'3D',\n\t'CUBE',\n}");
    EXPECT_EQ(Eval("Materials:SamplerTextureFilteringModes()"), "{ \n\t'POINT',\n\t'LINEAR',\n\t'ANISOTROPIC',\n}");
    EXPECT_EQ(Eval("Materials:BaseFiles()"), "{ \n}");

    EXPECT_EQ(Run("Materials.PickingEnabled = true"), "");
    // The cursor shape is how a user sees that picking is on: a hand while it is enabled, the
    // arrow again once it is off.
    EXPECT_EQ(qvWin_GetCursorShape(), QVWIN_IDC_HAND);
    EXPECT_EQ(Eval("Materials.pickingenabled"), "true");
    EXPECT_TRUE(manager.IsPickingEnabled());
    qv_MaterialManager_UpdatePicker();  // no viewport yet: the selection stays as it was
    EXPECT_EQ(Eval("Materials.Selected"), "nil");
    EXPECT_EQ(Run("Materials.PickingEnabled = false"), "");
    EXPECT_EQ(qvWin_GetCursorShape(), QVWIN_IDC_ARROW);

    // The selection by name, and the wrapper of an unknown name is the selection's.
    EXPECT_EQ(Run("Materials.Selected = 'LVL\\\\ROAD'"), "");
    // The selection is found without regard to case, but it reads back under the name the material
    // was added with.
    EXPECT_EQ(Eval("Materials.Selected"), "lvl\\road");
    EXPECT_EQ(Run("Materials.anything.DoubleSided = true"), "");
    EXPECT_TRUE(road->mFlags & QV::kMaterialFlag_DoubleSided);
}

TEST_F(MaterialLua, ADyingMaterialLeavesTheManager) {
    Material* brief = new Material("brief");
    // The manager lists the material without taking a reference, so the release below is the last
    // one. The dying material must then remove itself from the list and from the selection, or
    // both would keep a dangling pointer.
    manager.AddMaterial(brief, "brief");
    EXPECT_EQ(manager.FindMaterial("BRIEF"), brief);
    manager.SetSelected(brief, false);
    qv_Material_Release(brief);
    EXPECT_EQ(manager.FindMaterial("brief"), nullptr);
    EXPECT_EQ(manager.GetSelected(), nullptr);
    // A wrapper holds its material: the material lives while a script keeps the wrapper.
    Material* held = new Material("held");
    manager.AddMaterial(held, "held");
    EXPECT_EQ(Run("h = Materials.held"), "");
    // Creation and wrapper make two references. This gives up the first, and from here on the raw
    // pointer is valid only as long as h is.
    qv_Material_Release(held);
    EXPECT_EQ(manager.FindMaterial("held"), held);
    EXPECT_EQ(Run("h.Walkable = true"), "");
    EXPECT_TRUE(held->mSurfaceFlags & QV::kMaterialSurface_Walkable);
    Run("h = nil");
    // The wrapper drops its reference when it is finalised, so the material would still be listed
    // without this collection.
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(manager.FindMaterial("held"), nullptr) << "the wrapper's reference was the last";
}

TEST_F(MaterialLua, SubObjects) {
    // Texture-coordinate sources.
    QV::TexCoordSource& source = road->GetTextureAnimation(0);
    // The starting mask 0x21 has two other bits set. Turning Scrolling on leaves exactly 0x04, so
    // choosing a mode replaces the whole mask and does not add to it.
    source.modes = 0x21;
    road->SetTextureAnimationUsed(0, true);
    EXPECT_EQ(Run("src = w.TexCoordSource.Tex0; src.Scrolling = true"), "");
    EXPECT_EQ(source.modes, 0x04);
    // Turning off a mode that is not the current one must leave the mask alone, otherwise this
    // would stop the scrolling.
    EXPECT_EQ(Run("src.Waving = false"), "");
    EXPECT_EQ(source.modes, 0x04);
    EXPECT_EQ(Run("src.ScrollX = 0.5; src.FramesX = 4"), "");
    EXPECT_EQ(source.scrollX, 0.5f);
    EXPECT_EQ(Eval("src.framesx"), "4");
    EXPECT_EQ(Eval("src.FlipBookSelectFrame"), "0");
    EXPECT_EQ(Run("src.FlipBookSelectFrame = 3"), "") << "not assignable: like any other key";
    EXPECT_EQ(source.flipBookSelectFrame, 0);
    EXPECT_EQ(Eval("src.Unknown"), "nil");
    // All four slots are now in use, so the nil below comes from the unknown key and not from an
    // unused source.
    for (int slot = 1; slot < 4; ++slot) road->SetTextureAnimationUsed(slot, true);
    EXPECT_EQ(Eval("w.TexCoordSource.Fifth"), "nil") << "no record past the four sources";

    // Samplers.
    const std::int32_t samplerId = QV::Graphics::kQvSamplerId_Diffuse;
    // The script name is taken from the parameter table, so the test follows the table if the
    // alias changes.
    const char* samplerName = qv_ShaderParamTable[samplerId].aliases[0];
    QV::Graphics::SamplerDesc linear;
    linear.addressU = 5;
    QV::Graphics::RenderDevice* device = QV::GraphicSystem::Instance()->GetRenderDevice();
    qvD3D11SamplerState* state = device->CreateSamplerState(linear);
    ASSERT_NE(state, nullptr);
    road->SetSampler(samplerId, state);
    // The test gives up its own reference once the material has the state; everything after this
    // asks the material for it.
    state->Release();
    ASSERT_EQ(Run(std::string("s = w.Sampler['") + samplerName + "']"), "");
    EXPECT_EQ(Eval("s.Type"), "nil");
    EXPECT_EQ(Eval("s.AddressU"), "MIRROR_ONCE");
    EXPECT_EQ(Eval("s.MinFilter"), "LINEAR");
    // Anisotropic filtering covers minification, magnification and mip selection together, so
    // setting one filter sets all three. Going from ANISOTROPIC (3) back to LINEAR (2) through
    // MagFilter likewise takes the other two along.
    EXPECT_EQ(Run("s.MinFilter = 'ANISOTROPIC'"), "");
    QV::Graphics::SamplerDesc desc;
    ASSERT_TRUE(device->FindSamplerDesc(road->GetSampler(samplerId), &desc));
    EXPECT_EQ(desc.minFilter, 3);
    EXPECT_EQ(desc.magFilter, 3);
    EXPECT_EQ(desc.mipFilter, 3);
    EXPECT_EQ(Run("s.MagFilter = 'LINEAR'"), "");
    // A sampler state cannot be changed once created, so each assignment gives the material
    // another state. It has to be fetched again here; a pointer kept from before would still
    // describe the old filters.
    ASSERT_TRUE(device->FindSamplerDesc(road->GetSampler(samplerId), &desc));
    EXPECT_EQ(desc.minFilter, 2);
    EXPECT_EQ(desc.magFilter, 2);
    EXPECT_EQ(desc.mipFilter, 2);
    EXPECT_EQ(desc.addressU, 5) << "the other fields kept";
    EXPECT_EQ(Run("s.MaxAnisotropy = 8; s.MipLevelBias = 0.5"), "");
    EXPECT_EQ(Eval("s.MaxAnisotropy"), "8");
    EXPECT_EQ(Eval("s.MipLevelBias"), "0.5");
    // A parameter without a state starts from the default description.
    EXPECT_EQ(Run("w.Sampler.SomeOtherSampler.AddressV = 'CLAMP'"), "");
    const auto otherId = static_cast<std::int32_t>(qv_ShaderParam_GetId("SomeOtherSampler"));
    ASSERT_TRUE(device->FindSamplerDesc(road->GetSampler(otherId), &desc));
    // CLAMP is mode 3, and the untouched addressU stays at 1, WRAP, as in the default description.
    EXPECT_EQ(desc.addressV, 3);
    EXPECT_EQ(desc.addressU, 1);

    // Textures.
    auto* texture = new QV::Graphics::GpuResource();
    road->SetTexture(QV::Graphics::kQvTexId_DiffuseColour, texture);
    texture->Release();
    // The mark is set by hand to show that changing a texture from a script clears it.
    road->mState |= QV::kMaterialState_VirtualUploaded;
    // The slot holds a bare resource and not an image, and the script reads nil for it even though
    // the slot is filled.
    EXPECT_EQ(Eval("w.Texture.DiffuseColour"), "nil");
    EXPECT_EQ(Run("w.Texture.DiffuseColour = nil"), "");
    // Assigning nil empties the slot and so drops the material's hold on the texture; the test
    // gave up its own reference above.
    EXPECT_EQ(road->GetTexture(QV::Graphics::kQvTexId_DiffuseColour), nullptr);
    EXPECT_FALSE(road->mState & QV::kMaterialState_VirtualUploaded);

    // Constants.
    road->mState |= QV::kMaterialState_DataUploaded;
    EXPECT_EQ(Eval("w.Constant.SpecPower"), "nil");
    // Even a name that matches no constant clears the uploaded mark. Such a write costs another
    // upload but changes no value.
    EXPECT_EQ(Run("w.Constant.NoSuchConstant = 5"), "");
    EXPECT_FALSE(road->mState & QV::kMaterialState_DataUploaded);
    EXPECT_EQ(Run("w.Constant.SpecPower = 7; w.Constant.DiffuseColour = {0.25, 0.5, 0.75}"), "");
    EXPECT_EQ(road->mSpecPower, 7.0f);
    // The Lua table counts from 1 and the array from 0, so the table's second value, 0.5, is found
    // at index 1.
    EXPECT_EQ(road->mDiffuseColour[1], 0.5f);
    // No error is raised here, unlike the wrapper's own DirectionAngle, where a string fails.
    EXPECT_EQ(Run("w.Constant.SpecPower = 'high'"), "") << "a value of another kind sets nothing";
    EXPECT_EQ(road->mSpecPower, 7.0f);
}

// The tables translate between the stored numbers and the script's keywords. Numbers outside the
// range give "INVALID" instead of a null pointer, so the result can be printed directly.
TEST(MaterialKeywords, NamesAndComparisons) {
    EXPECT_STREQ(qv_SamplerAddressModeName(5), "MIRROR_ONCE");
    EXPECT_STREQ(qv_SamplerAddressModeName(1), "WRAP");
    for (int mode : {-1, 0, 6}) EXPECT_STREQ(qv_SamplerAddressModeName(mode), "INVALID");
    // For filters 0 is a valid entry called NONE, while for address modes 0 is already invalid.
    EXPECT_STREQ(qv_SamplerFilterName(0), "NONE");
    EXPECT_STREQ(qv_SamplerFilterName(3), "ANISOTROPIC");
    EXPECT_STREQ(qv_SamplerFilterName(4), "INVALID");
    EXPECT_EQ(qv_TextureTypeFromName("CUBE"), 7);
    EXPECT_EQ(qv_TextureTypeFromName("2D"), 3);
    // Type names are compared with case, unlike field names. A miss returns 0, the number whose
    // name is "INVALID".
    EXPECT_EQ(qv_TextureTypeFromName("cube"), 0);
    EXPECT_STREQ(qv_TextureTypeName(0), "INVALID");
    EXPECT_STREQ(qv_TextureTypeName(5), "3D");
    // The type numbers have gaps: 2 has no name and gives null, so a caller must check before
    // using the string.
    EXPECT_EQ(qv_TextureTypeName(2), nullptr);

    QV::Graphics::SamplerDesc a, b;
    EXPECT_TRUE(qv_SamplerDesc_Equal(a, b));
    EXPECT_FALSE(qv_SamplerDesc_IsAnisotropic(a));
    b.borderColour[3] = 0.5f;
    EXPECT_TRUE(qv_SamplerDesc_NotEqual(a, b));
    b = a;
    b.mipFilter = 3;
    // One anisotropic filter out of the three is enough.
    EXPECT_TRUE(qv_SamplerDesc_IsAnisotropic(b));
    QV::TexCoordSource s, t;
    EXPECT_TRUE(qv_TexCoordSource_Equal(s, t));
    // The rotation speed takes part in the comparison, so sources that differ in nothing else
    // count as different. The MT2 writer test below relies on this.
    t.rotationSpeed = 1.0f;
    EXPECT_TRUE(qv_TexCoordSource_NotEqual(s, t));
}

// ---- Base files, the writer and the rebuild, through the MT2 reader over a content folder ------------

class MaterialFiles : public MaterialLua {
protected:
    // Files, image maps and the content system are brought up before the base SetUp creates the
    // manager and the first material. The queue is reset without a device thread, so that loads on
    // the test thread may queue uploads.
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        MaterialLua::SetUp();
    }
    // Teardown runs in reverse. The base first drops the wrapper and the road material, Clear then
    // releases the base snapshots, and the content system shuts down last, when no material of the
    // fixture is left.
    void TearDown() override {
        MaterialLua::TearDown();
        manager.Clear();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    void Write(const std::string& relative, const std::string& bytes) { qv_files_test::WriteBytes(dir / relative, bytes); }
    void Mount() { ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0); }
    // The material of the name read from MT2 text (one reference).
    Material* Read(const char* name, const std::string& body) {
        const std::string text = "<?xml version=\"1.0\"?>\n<Material>\n" + body + "\n</Material>\n";
        Material* material = new Material(name);
        qv_Material_ParseMT2(material, text.data(), text.size(), name, nullptr);
        return material;
    }

    // As a member, the folder is removed after TearDown, when the content system that mounted it
    // is already shut down.
    qv_files_test::TempFolder dir;
};

TEST_F(MaterialFiles, TheWriterWithoutABase) {
    const std::string text = QV::MaterialWrapper::ToXML(*road);
    // Without a base there is nothing to compare with, so the fixed fields are written even at
    // their default values. Surface flags such as Walkable appear only when set, which is why none
    // shows here.
    EXPECT_EQ(text,
              "<?xml version=\"1.0\"?>\n<Material>\n\t<Version>1.2</Version>\n"
              "\t<Substance Name=\"DEFAULT\" />\n\t<Substance2 Name=\"NONE\" />\n"
              "\t<CastsShadows Value=\"TRUE\" />\n\t<DoubleSided Value=\"FALSE\" />\n"
              "\t<NoSortAlpha Value=\"FALSE\" />\n\t<Translucent Value=\"FALSE\" />\n"
              "\t<EnvIdOverride Value=\"0\" />\n</Material>\n");
    EXPECT_EQ(Eval("w.XML"), text);

    road->mSurfaceFlags = QV::kMaterialSurface_DirectionSet;
    road->mDirectionAngle = 90.0f;
    EXPECT_NE(QV::MaterialWrapper::ToXML(*road).find("\t<DirectionSet Value=\"TRUE\" />\n\t<DirectionAngle Value=\"90\" />\n"),
              std::string::npos);
    // Numbers are written in their shortest form: 90 without decimals, 0.125 in full.
    road->mDirectionAngle = 0.125f;
    EXPECT_NE(QV::MaterialWrapper::ToXML(*road).find("<DirectionAngle Value=\"0.125\" />"), std::string::npos);

    QV::TexCoordSource& source = road->GetTextureAnimation(1);
    source.modes = QV::kTexCoordMode_Scrolling;
    source.scrollX = 0.5f;
    // The slot must be marked as used for its source to be written. The attributes not set above
    // show the defaults of a source: one frame each way, no frame rate, and 1 for the wave
    // factors.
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
    Material* first = Read("lvl\\first", "<BasedOffOf Name=\"mat\\base\"/>");
    Material* second = Read("lvl\\second", "<BasedOffOf Name=\"mat\\base\"/><Translucent/>"
                                           "<TextureCoordSource Alias=\"Tex0\" Scrolling=\"TRUE\" ScrollX=\"2\" "
                                           "RotationsPerMinuite=\"3\"/>");
    // The lookup goes by the name of the derived material, in any case, and returns the material
    // read from its base file.
    Material* snapshot = manager.GetBaseMaterial("LVL\\FIRST");
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(manager.GetBaseMaterial("lvl\\second"), snapshot) << "one snapshot per base file";
    EXPECT_NE(snapshot, first);
    EXPECT_TRUE(snapshot->mFlags & QV::kMaterialFlag_DoubleSided);
    const std::string file = manager.GetBaseFile("lvl\\first");
    // The stored path begins with parts that the test does not fix, so it compares just the last 8
    // characters, the length of mat\base.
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
    // Both sources scroll by 2, so the rotation alone makes them unequal and causes the element to
    // be written.
    EXPECT_NE(derived.find("<TextureCoordSource Alias=\"Tex0\""), std::string::npos) << derived;
    EXPECT_EQ(derived.find("Rotat"), std::string::npos);
    EXPECT_EQ(derived.find("DoubleSided"), std::string::npos);

    // A stored base file names a wrapper of its snapshot.
    EXPECT_EQ(Run(std::string("b = Materials['") + [&] {
                  std::string escaped;
                  for (char c : file) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
                  return escaped;
              }() + "']"),
              "");
    EXPECT_EQ(Eval("b.DoubleSided"), "true");
    // A flag that the snapshot does not carry reads nil through this wrapper, not false.
    EXPECT_EQ(Eval("b.Translucent"), "nil");
    // The wrapper b holds a reference to the snapshot. It has to be collected first, or Clear
    // would not release the last reference and the count below would not drop.
    Run("b = nil");
    lua_gc(L(), LUA_GCCOLLECT, 0);

    // Clear releases the snapshot once (its own reference is then its last).
    const int before = qv_MaterialLibrary_Count();
    manager.Clear();
    // Exactly one material goes. The first and second ones survive Clear because their references
    // belong to the test.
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
    // Assigning XML does not edit the material in place. The text is read into a new material,
    // which takes over the name in the manager and in this wrapper.
    EXPECT_EQ(Run("w.XML = '<?xml version=\"1.0\"?><Material><Effect Value=\"fx\"/><Sitable/></Material>'"), "");
    Material* rebuilt = manager.FindMaterial("lvl\\road");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, road) << "a new material in the manager under the name";
    EXPECT_EQ(Eval("w.Sitable"), "true") << "the wrapper points at the new material";
    // The old material keeps its own flags and lives on through the fixture's reference. Whatever
    // still points at it must be moved over explicitly, as the next part does for faces.
    EXPECT_FALSE(road->mSurfaceFlags & QV::kMaterialSurface_Sitable);

    // The faces of a hierarchy that showed the old material take the new one.
    QV::Lump root("root");
    auto* holder = new QV::Lump("mesh");
    QV::Model* box = qv_Model_CreateBox("box", qvBox{{0, 0, 0}, {1, 1, 1}}, 0, road);
    ASSERT_NE(box, nullptr);
    holder->SetObject(box);
    // The lump now holds the model, so the test gives up its own reference and reaches the box
    // through the hierarchy.
    box->Release();
    root.AppendChild(holder);
    EXPECT_EQ(qv_Lump_ReplaceFaceMaterial(&root, road, rebuilt), 1);
    // After the first call no face shows the old material, so repeating it finds nothing and
    // returns 0, as does a null root.
    EXPECT_EQ(qv_Lump_ReplaceFaceMaterial(&root, road, rebuilt), 0);
    EXPECT_EQ(qv_Lump_ReplaceFaceMaterial(nullptr, road, rebuilt), 0);

    // A name without folder rebuilds nothing.
    Material* plain = new Material("plain");
    manager.AddMaterial(plain, "plain");
    // The assignment raises no error even though nothing is rebuilt; a script can tell only by
    // reading a field back, as the next line does.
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

TEST(ContentEntries, MarkingAFolderMarksWhatIsBelowIt) {
    QV::ContentNode file, inner, folder;
    file.kind = QV::kNodeKind_File;
    inner.kind = QV::kNodeKind_File;
    folder.kind = QV::kNodeKind_Folder;
    std::vector<QV::ContentNode*> children = {&inner};
    folder.children = &children;
    // Marking a plain file changes that entry alone; inner stays clear until its folder is marked.
    qv_ContentEntry_MarkChanged(&file);
    EXPECT_TRUE(file.HasState(QV::kNodeState_Changed));
    EXPECT_FALSE(inner.HasState(QV::kNodeState_Changed));
    qv_ContentEntry_MarkChanged(&folder);
    EXPECT_TRUE(folder.HasState(QV::kNodeState_Changed));
    EXPECT_TRUE(inner.HasState(QV::kNodeState_Changed));
    // The folder merely borrows the vector. The vector was declared later and is destroyed first,
    // so the pointer is cleared to keep the folder from being destroyed with a dangling one.
    folder.children = nullptr;
    qv_ContentEntry_MarkChanged(nullptr);
}

}  // namespace material_lua_test
