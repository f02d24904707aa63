// Vertex-format strides, the instance formats of instanced draws and their input elements, and the
// input-layout cache.
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_ElementFormat.h"
#include "engine/graphics/device/qv_GpuBuffer.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_VertexFormat.h"
#include "engine/graphics/device/qv_VertexInputElements.h"
#include "engine/graphics/device/qv_VertexLayoutRegistry.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_Formats.h"
#include "tests/engine/graphics/device/device_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/shader_bytecode.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QV::Graphics::InstanceElement;
using QV::Graphics::InstanceFormat;
using QV::Graphics::VertexLayoutRegistry;

// 0x2001 with bit 4 set as well: a non-zero blend field (bits 4-6) is what selects the instance
// format with the bone index.
constexpr std::uint32_t kSkinnedWord = 0x2011;

}  // namespace

TEST(VertexFormat, UndefinedPackingIsSizedAsPackedAndLoggedOnce) {
    qv_test::LogCapture log;
    // The packing sits in bits 9-10: 3 in 0x0781, 2 in 0x0581. The other bits are equal, so the
    // two strides differ only if the packings are sized differently.
    EXPECT_EQ(qv_VertexFormat_GetStride(0x0781), qv_VertexFormat_GetStride(0x0581));
    // 12 bytes of position, then 4 each for the packed normal and tangent that bits 7-8 ask for.
    EXPECT_EQ(qv_VertexFormat_GetStride(0x0781), 12u + 8u);
    (void)qv_VertexFormat_GetStride(0x0681);
    // At most one, not exactly one: the check also holds when the report was already made before
    // this capture began.
    EXPECT_LE(qv_test::LogCapture::Count("normal packing 3"), 1);
}

TEST(ElementFormat, KindsMapToDeviceFormatsAndUnknownKindsEndTheList) {
    const struct {
        std::int32_t kind;
        std::uint32_t format;
    } cases[] = {
        {0, QVDXGI_FORMAT_R32G32B32_FLOAT}, {1, QVDXGI_FORMAT_R32G32B32A32_FLOAT}, {2, QVDXGI_FORMAT_R32G32B32A32_UINT},
        {3, QVDXGI_FORMAT_R32_UINT},        {4, QVDXGI_FORMAT_UNKNOWN},            {5, QVDXGI_FORMAT_UNKNOWN},
        {-1, QVDXGI_FORMAT_UNKNOWN},
    };
    // The capture covers the whole loop: three bad kinds, each read in three ways, may add one
    // line between them.
    qv_test::LogCapture log;
    for (const auto& each : cases) {
        EXPECT_EQ(qv_Graphics_ElementFormat(each.kind), each.format) << each.kind;
        // The kind is the fifth member; the element must resolve it to the same format as the
        // direct lookup above.
        const QV::Graphics::VertexElement element{"E", 1, 0, 0, each.kind, 0};
        EXPECT_EQ(element.GetFormat(), each.format) << each.kind;
        EXPECT_EQ(QV::Graphics::qv_GpuBuffer_ElementViewFormat(each.kind), each.format) << "buffer views read the same table";
    }
    EXPECT_LE(qv_test::LogCapture::Count("has no format"), 1) << "a bad kind is reported once, not per element";
}

TEST(VertexLayoutRegistry, EngineFormatsPackIntoRegisterRows) {
    VertexLayoutRegistry registry;
    // -1 is the answer for a word whose format is not registered; 0 could not serve, since a zero
    // handle in a word means not instanced.
    EXPECT_EQ(registry.GetInstanceFormatHandle(kSkinnedWord), -1) << "before the renderer registers them";
    registry.RegisterEngineInstanceFormats();
    // Handles count from 1 in order of registration, and the lookup picks one from the vertex
    // word: 1 without blending, 2 with it.
    EXPECT_EQ(registry.GetInstanceFormatHandle(0x2001), 1);
    EXPECT_EQ(registry.GetInstanceFormatHandle(kSkinnedWord), 2);

    InstanceFormat plain;
    registry.GetInstanceFormat(1, plain);
    ASSERT_EQ(plain.count, 4);
    EXPECT_EQ(plain.stride, 128);
    // Each matrix takes three rows of 16 bytes, the colour and the cube map id one row each: 0 +
    // 48 = 48, + 16 = 64, + 16 = 80, and the previous matrix ends at 128.
    const int offsets[] = {0, 48, 64, 80};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plain.elements[i].offset, offsets[i]) << plain.elements[i].name;

    InstanceFormat skinned;
    registry.GetInstanceFormat(2, skinned);
    ASSERT_EQ(skinned.count, 5);
    EXPECT_STREQ(skinned.elements[4].name, "BONE_BASE_INDEX");
    EXPECT_EQ(skinned.elements[4].offset, 128);
    EXPECT_EQ(skinned.stride, 144) << "132 bytes used, 12 left in the row";

    InstanceFormat untouched;
    // With two formats registered only handles 1 and 2 are valid. For any other the output is not
    // written, so a caller has to start from an empty format to notice the miss.
    for (int handle : {0, 3, -1}) registry.GetInstanceFormat(handle, untouched);
    EXPECT_EQ(untouched.elements, nullptr);
}

TEST(VertexLayoutRegistry, RegisteringAgainKeepsFirstHandleAndEmptyListsAddNothing) {
    VertexLayoutRegistry registry;
    // The end kind alone closes a list; the name in this entry does not make it an element.
    const InstanceElement empty[] = {{"X", 1, 1, 0, QV::Graphics::kQvInstanceEnd, 1}};
    registry.RegisterInstanceFormat(empty);
    InstanceFormat none;
    registry.GetInstanceFormat(1, none);
    EXPECT_EQ(none.elements, nullptr);

    // The closing entry is required, because registering takes no count and reads on until it
    // meets the end kind.
    const InstanceElement list[] = {{"A", 1, 1, 0, QV::Graphics::kQvInstanceFloat3, 1},
                                    {"B", 1, 1, 0, QV::Graphics::kQvInstanceFloat3, 1},
                                    {nullptr, 0, 0, 0, QV::Graphics::kQvInstanceEnd, 0}};
    registry.RegisterInstanceFormat(list);
    // The second call does not reuse the first entry: it stores an equal format under handle 2,
    // which is read back below. The search returns the lower handle.
    registry.RegisterInstanceFormat(list);
    EXPECT_EQ(registry.FindInstanceFormat(list, 2), 1);
    InstanceFormat second;
    registry.GetInstanceFormat(2, second);
    ASSERT_EQ(second.count, 2);
    // A fills bytes 0 to 11. B would run from 12 to 23 and cross the row boundary at 16, so it
    // starts the next row; it ends at 28, and the stride rounds up to 32.
    EXPECT_EQ(second.elements[1].offset, 16) << "12 + 12 does not fit one row";
    EXPECT_EQ(second.stride, 32);

    // Only the elements are copied, without a closing entry, because the search is given its
    // count.
    InstanceElement renamed[] = {list[0], list[1]};
    // Names that differ only in case are different formats.
    renamed[1].name = "b";
    EXPECT_EQ(registry.FindInstanceFormat(renamed, 2), -1);
    EXPECT_EQ(registry.FindInstanceFormat(list, 1), -1) << "the count must match";
}

TEST(VertexLayoutRegistry, InstanceElementsPerRowOnSlotOne) {
    VertexLayoutRegistry registry;
    registry.RegisterEngineInstanceFormats();
    std::vector<qvD3D11InputElementDesc> elements(32);
    std::uint32_t count = 0;
    // The top byte of the word carries the instance format handle, here 0, so nothing is appended
    // even though the word has a registered format.
    registry.AppendInstanceInputElements(0x2001, elements.data(), count);
    EXPECT_EQ(count, 0u) << "handle 0 is not instanced";

    registry.AppendInstanceInputElements(0x01002001, elements.data(), count);
    // One input element covers at most four components, so a matrix becomes three elements with
    // the same name, semantic indices 0 to 2 and offsets 16 apart: 3 + 1 + 1 + 3 = 8.
    struct Expected {
        const char* name;
        std::uint32_t index, format, offset;
    } expected[] = {
        {"WORLD_MATRIX", 0, QVDXGI_FORMAT_R32G32B32A32_FLOAT, 0},
        {"WORLD_MATRIX", 1, QVDXGI_FORMAT_R32G32B32A32_FLOAT, 16},
        {"WORLD_MATRIX", 2, QVDXGI_FORMAT_R32G32B32A32_FLOAT, 32},
        {"INSTANCE_COLOUR", 0, QVDXGI_FORMAT_R32G32B32A32_FLOAT, 48},
        {"INSTANCE_CUBEMAPID", 0, QVDXGI_FORMAT_R32G32B32A32_UINT, 64},
        {"PREV_WORLD_MATRIX", 0, QVDXGI_FORMAT_R32G32B32A32_FLOAT, 80},
        {"PREV_WORLD_MATRIX", 1, QVDXGI_FORMAT_R32G32B32A32_FLOAT, 96},
        {"PREV_WORLD_MATRIX", 2, QVDXGI_FORMAT_R32G32B32A32_FLOAT, 112},
    };
    // Fatal on a mismatch, since the loop indexes the expected table with this count.
    ASSERT_EQ(count, 8u);
    for (std::uint32_t i = 0; i < count; ++i) {
        EXPECT_STREQ(elements[i].SemanticName, expected[i].name) << i;
        EXPECT_EQ(elements[i].SemanticIndex, expected[i].index) << i;
        EXPECT_EQ(elements[i].Format, expected[i].format) << i;
        EXPECT_EQ(elements[i].AlignedByteOffset, expected[i].offset) << i;
        // Slot 1 keeps instance data apart from the per-vertex elements, which use slot 0; offsets
        // therefore start again from 0.
        EXPECT_EQ(elements[i].InputSlot, 1u) << i;
        EXPECT_EQ(elements[i].InputSlotClass, QVD3D11_INPUT_PER_INSTANCE_DATA) << i;
        // A step rate of 1 moves to the next instance's data after every instance drawn.
        EXPECT_EQ(elements[i].InstanceDataStepRate, 1u) << i;
    }
}

TEST(VertexLayoutRegistry, UnregisteredHandleIsFatal) {
    // The top byte asks for handle 5 in a registry without formats. Reading a format with a bad
    // handle leaves the output alone, but appending with one stops the program, so formats must be
    // registered before a word names them.
    QV_EXPECT_FATAL_ERROR(
        {
            VertexLayoutRegistry registry;
            qvD3D11InputElementDesc elements[32];
            std::uint32_t count = 0;
            registry.AppendInstanceInputElements(0x05002001, elements, count);
        },
        "Invalid instance format handle\nSOURCE.COMMON.GRAPHICS.DATA.qv_VertexLayout 258");
}

TEST(VertexLayoutRegistry, CacheKeepsTheFirstLayoutAndReleasesItWithTheSystem) {
    qv_device_test::HeadlessSystem system;
    VertexLayoutRegistry* registry = qv_VertexLayoutRegistry_Get();
    ASSERT_NE(registry, nullptr) << "the graphics system makes the registry";
    EXPECT_EQ(registry, QV::GraphicSystem::Instance()->GetVertexLayouts());

    const std::vector<std::uint8_t> vs = qv_test::ShaderBytecode(1);
    // The two layouts are made from the same description, so only their addresses tell which one
    // the cache kept.
    const qvD3D11InputElementDesc position = {
        "POSITION", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 0, 0, QVD3D11_INPUT_PER_VERTEX_DATA, 0};
    qvD3D11Device* device = system.Device()->GetDevice();
    qvD3D11InputLayout* first = nullptr;
    qvD3D11InputLayout* second = nullptr;
    ASSERT_EQ(device->CreateInputLayout(&position, 1, vs.data(), vs.size(), &first), QV_S_OK);
    ASSERT_EQ(device->CreateInputLayout(&position, 1, vs.data(), vs.size(), &second), QV_S_OK);
    registry->AddInputLayout(1, first);
    // Adding under a word that is already cached changes nothing, and the caller still has to
    // release its own layout.
    registry->AddInputLayout(1, second);
    EXPECT_EQ(registry->FindInputLayout(1), first);
    // One reference from creating it and one taken by the cache.
    EXPECT_EQ(first->GetReferenceCount(), 2u);
    EXPECT_EQ(second->GetReferenceCount(), 1u) << "a word already cached takes no second layout";
    second->Release();

    // Starts as true so that the check below proves the lookup writes false on a miss.
    bool found = true;
    EXPECT_EQ(registry->FindInputLayout(4, &found), nullptr);
    EXPECT_FALSE(found);
    // A null layout is a valid entry. The returned pointer is null in both cases, so only the flag
    // tells a word known to have no layout from one never seen.
    registry->AddInputLayout(4, nullptr);
    EXPECT_EQ(registry->FindInputLayout(4, &found), nullptr);
    EXPECT_TRUE(found) << "a word without elements is cached as having no layout";

    // The registry dies with the system, so its pointer must not be used from here on. The test's
    // own reference keeps the first layout alive, and its count falling to 0 shows that the cache
    // gave its reference back.
    QV::GraphicSystem::Destroy();
    EXPECT_EQ(first->Release(), 0u) << "the cache's reference went with the system";
    EXPECT_EQ(qv_VertexLayoutRegistry_Get(), nullptr);
}

TEST(HeadlessInputLayout, RefusesTooManyElementsAndNonVertexPrograms) {
    qv_device_test::HeadlessSystem system;
    qvD3D11Device* device = system.Device()->GetDevice();
    const std::vector<std::uint8_t> vs = qv_test::ShaderBytecode(1);
    const std::vector<std::uint8_t> ps = qv_test::ShaderBytecode(0);
    // One element more than the 32 a Direct3D 11 input layout can hold.
    std::vector<qvD3D11InputElementDesc> elements(33, {"TEXCOORD", 0, QVDXGI_FORMAT_R32G32_FLOAT, 0, 0, 0, 0});
    qvD3D11InputLayout* layout = nullptr;
    EXPECT_EQ(device->CreateInputLayout(elements.data(), 33, vs.data(), vs.size(), &layout), QV_E_INVALIDARG);
    EXPECT_EQ(device->CreateInputLayout(elements.data(), 1, ps.data(), ps.size(), &layout), QV_E_INVALIDARG);
    // Format 0 is the unknown format, which describes no data to read; one such element is enough
    // to refuse the layout.
    elements[0].Format = 0;
    EXPECT_EQ(device->CreateInputLayout(elements.data(), 1, vs.data(), vs.size(), &layout), QV_E_INVALIDARG);
    // None of the three failed calls wrote to the output pointer.
    EXPECT_EQ(layout, nullptr);
    // Skips the element whose format was just cleared, which leaves exactly the 32 allowed.
    ASSERT_EQ(device->CreateInputLayout(elements.data() + 1, 32, vs.data(), vs.size(), &layout), QV_S_OK);
    EXPECT_STREQ(layout->GetElement(31).SemanticName, "TEXCOORD");
    layout->Release();
}

TEST(VertexInputElements, PerVertexElementsFollowTheWord) {
    struct Element {
        const char* name;
        std::uint32_t index, format, offset;
    };
    // Offsets are running sums of the elements before: in the case with two positions 12 + 12 + 4
    // + 4 + 4 + 4 puts the texture coordinates at 40. Two sets share one four-component element
    // instead of getting one each, and bit 17, set in 0x22801, turns the coordinates into half
    // floats.
    struct Case {
        std::uint32_t word;
        std::vector<Element> elements;
    } cases[] = {
        {0x2001, {{"POSITION", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 0}, {"TEXCOORD", 0, QVDXGI_FORMAT_R32G32_FLOAT, 12}}},
        {0x22801,
         {{"POSITION", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 0},
          {"COLOR", 0, QVDXGI_FORMAT_R8G8B8A8_UNORM, 12},
          {"TEXCOORD", 0, QVDXGI_FORMAT_R16G16_FLOAT, 16}}},
        {0x0181,
         {{"POSITION", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 0},
          {"NORMAL", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 12},
          {"TANGENT", 0, QVDXGI_FORMAT_R32G32B32A32_FLOAT, 24}}},
        {0x0381,
         {{"POSITION", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 0},
          {"NORMAL", 0, QVDXGI_FORMAT_R8G8B8A8_UNORM, 12},
          {"TANGENT", 0, QVDXGI_FORMAT_R8G8B8A8_UNORM, 16}}},
        {0x0581 /* packing 2 keeps floats */,
         {{"POSITION", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 0},
          {"NORMAL", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 12},
          {"TANGENT", 0, QVDXGI_FORMAT_R32G32B32A32_FLOAT, 24}}},
        {0x1038 | 0x4000 /* two positions, weights and indices, two colours, two sets */,
         {{"POSITION", 0, QVDXGI_FORMAT_R32G32B32_FLOAT, 0},
          {"POSITION", 1, QVDXGI_FORMAT_R32G32B32_FLOAT, 12},
          {"BLENDWEIGHT", 0, QVDXGI_FORMAT_R8G8B8A8_UNORM, 24},
          {"BLENDINDICES", 0, QVDXGI_FORMAT_R8G8B8A8_UINT, 28},
          {"COLOR", 0, QVDXGI_FORMAT_R8G8B8A8_UNORM, 32},
          {"COLOR", 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, 36},
          {"TEXCOORD", 0, QVDXGI_FORMAT_R32G32B32A32_FLOAT, 40}}},
        {0x0050 | 0x6000 /* blend 5 and three sets add nothing */, {}},
    };
    for (const Case& c : cases) {
        qvD3D11InputElementDesc elements[kQvMaxInputElements];
        // A value no case expects: the builder has to reset the count itself, which the last case
        // shows with its 0 elements.
        std::uint32_t count = 99;
        qv_VertexFormat_BuildInputElements(c.word, elements, count);
        // Must stop here on a mismatch, because the loop below reads both lists up to this count.
        ASSERT_EQ(count, c.elements.size()) << std::hex << c.word;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::string where = std::to_string(c.word) + " element " + std::to_string(i);
            EXPECT_STREQ(elements[i].SemanticName, c.elements[i].name) << where;
            EXPECT_EQ(elements[i].SemanticIndex, c.elements[i].index) << where;
            EXPECT_EQ(elements[i].Format, c.elements[i].format) << where;
            EXPECT_EQ(elements[i].AlignedByteOffset, c.elements[i].offset) << where;
            EXPECT_EQ(elements[i].InputSlot, 0u) << where;
            EXPECT_EQ(elements[i].InputSlotClass, QVD3D11_INPUT_PER_VERTEX_DATA) << where;
        }
    }
}

TEST(VertexInputElements, OneLayoutPerWordSharedByLaterShaders) {
    qv_device_test::HeadlessSystem system;
    VertexLayoutRegistry* layouts = qv_VertexLayoutRegistry_Get();
    // Has to come before the first shader: its word names instance format 1, and an unregistered
    // handle is a fatal error.
    layouts->RegisterEngineInstanceFormats();
    qvD3D11Device* device = system.Device()->GetDevice();
    const std::vector<std::uint8_t> vs = qv_test::ShaderBytecode(1);

    qvD3D11VertexShader* first = qv_CreateVertexShaderWithLayout(device, vs.data(), vs.size(), 0x01002001);
    ASSERT_NE(first, nullptr);
    qvD3D11InputLayout* layout = layouts->FindInputLayout(0x01002001);
    ASSERT_NE(layout, nullptr);
    // 0x2001 gives a position and one texture coordinate; handle 1 in the top byte adds the eight
    // rows of the plain instance format.
    EXPECT_EQ(layout->GetElementCount(), 2u + 8u) << "per-vertex, then per-instance elements";
    EXPECT_STREQ(layout->GetElement(2).SemanticName, "WORLD_MATRIX");
    EXPECT_EQ(layout->GetReferenceCount(), 1u) << "the cache holds the only reference";

    // The render device's vertex shaders go the same way.
    const auto second = system.Device()->CreateVertexShader(vs.data(), vs.size(), 0x01002001);
    ASSERT_TRUE(second);
    // The same pointer and a count of 1 show that the second shader found the word in the cache
    // and added no layout.
    EXPECT_EQ(layouts->FindInputLayout(0x01002001), layout);
    EXPECT_EQ(layouts->InputLayoutCount(), 1u);

    // A word with no element: the shader comes back and the word is remembered as layout-less.
    qvD3D11VertexShader* bare = qv_CreateVertexShaderWithLayout(device, vs.data(), vs.size(), 0x50);
    ASSERT_NE(bare, nullptr);
    bool found = false;
    EXPECT_EQ(layouts->FindInputLayout(0x50, &found), nullptr);
    EXPECT_TRUE(found);

    const std::vector<std::uint8_t> ps = qv_test::ShaderBytecode(0);
    // The word has not been used before in this test, so a layout found under it could only come
    // from this refused call. The flag is still true from the lookup above and must be
    // overwritten.
    EXPECT_FALSE(system.Device()->CreateVertexShader(ps.data(), ps.size(), 0x2801));
    EXPECT_EQ(layouts->FindInputLayout(0x2801, &found), nullptr);
    EXPECT_FALSE(found) << "a refused shader registers nothing";
    for (qvD3D11VertexShader* shader : {first, bare}) shader->Release();
}

TEST(VertexInputElements, TheProcessorBindsTheLayoutOfTheWordOnce) {
    qv_device_test::HeadlessSystem system;
    qvD3D11Device* device = system.Device()->GetDevice();
    qvD3D11DeviceContext* context = system.Device()->GetImmediateContext();
    const std::vector<std::uint8_t> vs = qv_test::ShaderBytecode(1);
    qvD3D11VertexShader* shader = qv_CreateVertexShaderWithLayout(device, vs.data(), vs.size(), 0x2001);
    ASSERT_NE(shader, nullptr);
    qvD3D11InputLayout* layout = qv_VertexLayoutRegistry_Get()->FindInputLayout(0x2001);
    ASSERT_NE(layout, nullptr);

    // The context's counter keeps running, so the checks below compare differences with this
    // starting value.
    const std::uint32_t before = context->GetCallCount("IASetInputLayout");
    {
        QV::Graphics::CommandProcessor processor(context);
        processor.SetInputLayout(0x2001);
        // The processor remembers the last word and skips the device call when it comes again.
        processor.SetInputLayout(0x2001);
        EXPECT_EQ(context->GetBoundInputLayout(), layout);
        EXPECT_EQ(context->GetCallCount("IASetInputLayout") - before, 1u) << "the same word is set once";
        // No shader was created for this word, so the lookup yields null. Leaving the old layout
        // bound would feed the next draw with elements of another vertex format.
        processor.SetInputLayout(0x2801);
        EXPECT_EQ(context->GetBoundInputLayout(), nullptr) << "a word without a layout unbinds";
        // Without the reset the next call would be skipped as a repeat. One call for 0x2001 and
        // two for 0x2801 make the 3 expected.
        processor.Reset();
        processor.SetInputLayout(0x2801);
        EXPECT_EQ(context->GetCallCount("IASetInputLayout") - before, 3u) << "reset forgets the word";
    }
    context->ClearState();
    EXPECT_EQ(context->GetBoundInputLayout(), nullptr);
    shader->Release();
}
