// The render device: depth-stencil states, display enumeration, error strings, the graphics lock, the render context
// and sampler states.
#include "device_test_support.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"
#include "engine/graphics/device/qv_DisplayEnumeration.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/system/diag/qv_ErrorString.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RasterizerSet.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_Enumeration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Depth-stencil descriptions: defaults, the device form with masks cut to a byte, the device's refusals;
// and the 4x4 identity the views reset their matrices with.
namespace qv_depth_stencil_test {

using QV::Graphics::DepthStencilStateDesc;

// The descriptor starts zeroed and is filled by the state's own GetDesc, so the tests compare what
// the device recorded, not what they passed in. The state must be non-null, and its reference
// stays with the caller.
qvD3D11DepthStencilDesc StateOf(qvD3D11DepthStencilState* state) {
    qvD3D11DepthStencilDesc out{};
    state->GetDesc(&out);
    return out;
}

TEST(DepthStencilStateDesc, TheDefaultGivesALessOrEqualDepthTestWithWritesAndNoStencil) {
    // Declared first so that it is destroyed last: its destructor takes down the whole graphics
    // system, and the state made below has to be released while the device still exists.
    qv_device_test::HeadlessSystem system;
    const DepthStencilStateDesc desc;
    qvD3D11DepthStencilState* state = system.Device()->CreateDepthStencilState(desc);
    ASSERT_NE(state, nullptr);
    const qvD3D11DepthStencilDesc made = StateOf(state);
    EXPECT_TRUE(made.DepthEnable);
    EXPECT_EQ(made.DepthFunc, QVD3D11_COMPARISON_LESS_EQUAL);
    EXPECT_EQ(made.DepthWriteMask, QVD3D11_DEPTH_WRITE_MASK_ALL);
    EXPECT_FALSE(made.StencilEnable);
    EXPECT_EQ(made.StencilReadMask, 0xFF);
    EXPECT_EQ(made.StencilWriteMask, 0xFF);
    // Both faces are held to the same defaults in one loop: keep on each of the three outcomes,
    // and a comparison that always passes, so switching the stencil on alone changes no stencil
    // value.
    for (const qvD3D11DepthStencilOpDesc& face : {made.FrontFace, made.BackFace}) {
        EXPECT_EQ(face.StencilFailOp, QVD3D11_STENCIL_OP_KEEP);
        EXPECT_EQ(face.StencilDepthFailOp, QVD3D11_STENCIL_OP_KEEP);
        EXPECT_EQ(face.StencilPassOp, QVD3D11_STENCIL_OP_KEEP);
        EXPECT_EQ(face.StencilFunc, QVD3D11_COMPARISON_ALWAYS);
    }
    state->Release();
}

TEST(DepthStencilStateDesc, MasksReachTheDeviceAsTheirLowByteEachInItsOwnSlot) {
    qv_device_test::HeadlessSystem system;
    DepthStencilStateDesc desc;
    // The stencil test is switched on first because the default leaves it off, and the flag has to
    // reach the device along with the masks.
    desc.stencilEnable = 1;
    desc.stencilWriteMask = 0x1FF;  // written first in the engine's record
    desc.stencilReadMask = 0x234;
    desc.backFace.passOp = 3;       // a field of the back face only
    qvD3D11DepthStencilState* state = system.Device()->CreateDepthStencilState(desc);
    ASSERT_NE(state, nullptr);
    const qvD3D11DepthStencilDesc made = StateOf(state);
    EXPECT_TRUE(made.StencilEnable);
    // 0x1FF cut to a byte is 0xFF and 0x234 is 0x34. The two low bytes differ, so masks swapped
    // between the read and the write slot would fail here too.
    EXPECT_EQ(made.StencilWriteMask, 0xFF);
    EXPECT_EQ(made.StencilReadMask, 0x34);
    EXPECT_EQ(made.BackFace.StencilPassOp, 3u);
    // The front face still has its default, which shows that the two face records are carried over
    // separately.
    EXPECT_EQ(made.FrontFace.StencilPassOp, QVD3D11_STENCIL_OP_KEEP);
    state->Release();
}

TEST(DepthStencilStateDesc, TheDeviceRefusesWhatADeviceWouldAndNothingIsMadeWithoutOne) {
    qv_device_test::HeadlessSystem system;
    // Each row spoils one field of an otherwise default description, so a null result can be put
    // down to that field. Direct3D 11 numbers its comparison functions 1 to 8, which makes 0 and 9
    // the nearest values outside; stencil operations start at 1 and the depth write mask is 0 or
    // 1.
    const struct {
        const char* what;
        void (*spoil)(DepthStencilStateDesc&);
    } cases[] = {
        {"depth function 0", [](DepthStencilStateDesc& d) { d.depthFunc = 0; }},
        {"depth function 9", [](DepthStencilStateDesc& d) { d.depthFunc = 9; }},
        {"write mask 2", [](DepthStencilStateDesc& d) { d.depthWriteMask = 2; }},
        {"front fail op 0", [](DepthStencilStateDesc& d) { d.frontFace.failOp = 0; }},
        {"back function 9", [](DepthStencilStateDesc& d) { d.backFace.func = 9; }},
    };
    for (const auto& c : cases) {
        // A new description in each round keeps one row's spoiled field from carrying over into
        // the next.
        DepthStencilStateDesc desc;
        c.spoil(desc);
        EXPECT_EQ(system.Device()->CreateDepthStencilState(desc), nullptr) << c.what;
    }
    // CreateDevice was not called on this one. Even a default description, which the first test
    // shows to be valid, must then give null.
    QV::Graphics::RenderDevice bare;
    EXPECT_EQ(bare.CreateDepthStencilState(DepthStencilStateDesc()), nullptr);
}

TEST(M44, SetIdentityWritesOneOnTheDiagonalAndZeroElsewhere) {
    qvM44 m;
    // Every element is set to 7 beforehand, so one that SetIdentity left alone would show up as
    // neither 0 nor 1.
    for (auto& row : m.m)
        for (float& value : row) value = 7.0f;
    qv_M44_SetIdentity(&m);
    const float* flat = &m.m[0][0];
    // Read as one run of 16 floats, the diagonal of a 4x4 matrix lies at 0, 5, 10 and 15, the
    // indices that 5 divides. The index is printed with a failure.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(flat[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

}  // namespace qv_depth_stencil_test

// The display enumeration over the headless DXGI layer's hardware profile.
namespace {

class DisplayEnumeration : public ::testing::Test {
protected:
    // The hardware profile is process-wide and outlives a test. Putting the default back in the
    // destructor also covers a test that an ASSERT ended early.
    ~DisplayEnumeration() override { qvDXGI_SetProfile(qvDXGI_DefaultProfile()); }
};

TEST_F(DisplayEnumeration, AdaptersInOrderWithTheFirstPrimary) {
    qvDXGIHardwareProfile profile;
    // One descriptor serves both adapters; push_back copies it, so changing it for the second
    // leaves the first entry as it was.
    qvDXGIAdapterDesc adapter = {};
    for (const char* name : {"First", "Second"}) {
        qvDXGI_SetDescription(&adapter, name);
        // The size adds up over the loop: the first adapter gets 1 << 30 bytes and the second 2 <<
        // 30. The differing sizes show that each record comes from its own adapter.
        adapter.dedicatedVideoMemory += 1ull << 30;
        profile.adapters.push_back(adapter);
    }
    qvDXGI_SetProfile(profile);
    std::vector<qvDisplayAdapter> adapters;
    EXPECT_EQ(qv_Display_EnumerateAdapters(&adapters), 0);
    // Fatal, because the lines below index both elements.
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].description, u"First");
    EXPECT_TRUE(adapters[0].primary);
    EXPECT_EQ(adapters[1].dedicatedVideoMemory, 2ull << 30);
    EXPECT_FALSE(adapters[1].primary);
    EXPECT_EQ(adapters[1].index, 1u);
}

// A size and rate listed in several formats is one mode; the order is the order met.
TEST_F(DisplayEnumeration, ModesAreDistinctOverFormats) {
    // Starting from the default profile keeps its adapter and output; the mode list alone is
    // replaced.
    qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();
    // The fifth value of an entry is its format. Going through the formats as 10, 28, 87 meets
    // 800x600, then 1280x720 and 1920x1080 at 60, then 1280x720 at 60 again, which is dropped, and
    // 1280x720 at 144, which is new by its rate. Five entries become four modes.
    profile.modes = {{1280, 720, 60, 1, 28, 0, 0}, {1920, 1080, 60, 1, 28, 0, 0}, {1280, 720, 60, 1, 87, 0, 0},
                     {1280, 720, 144, 1, 87, 0, 0}, {800, 600, 60, 1, 10, 0, 0}};
    qvDXGI_SetProfile(profile);
    std::vector<qvDisplayMode> modes;
    EXPECT_EQ(qv_Display_EnumerateModes(&modes), 0);
    ASSERT_EQ(modes.size(), 4u);
    EXPECT_EQ(modes[0].width, 800u);  // format 10 comes first
    EXPECT_EQ(modes[1].width, 1280u);
    EXPECT_EQ(modes[2].width, 1920u);
    EXPECT_EQ(modes[3].refreshNumerator, 144u);
    // A missing list has a code of its own, apart from the one for hardware that has nothing to
    // enumerate, which the empty profile below brings about.
    EXPECT_EQ(qv_Display_EnumerateModes(nullptr), kQvDisplayNoList);
    qvDXGI_SetProfile(qvDXGIHardwareProfile{});
    EXPECT_EQ(qv_Display_EnumerateModes(&modes), kQvDisplayUnsupported);
}

// No profile is set here, so the expected numbers are those of the default profile. A change to
// its desktop mode has to be followed in this test.
TEST_F(DisplayEnumeration, TheDesktopIsThePrimaryDevicesCurrentMode) {
    EXPECT_EQ(qv_Display_GetPrimaryDisplayIndex(), 0);
    int width = 0, height = 0, bits = 0;
    EXPECT_TRUE(qv_Display_GetCurrentSettings(0, &width, &height, &bits));
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(bits, 32);
    // The default profile has one output, so display 1 is the first index out of range and the
    // call reports failure.
    EXPECT_FALSE(qv_Display_GetCurrentSettings(1, &width, &height, &bits));
}

}  // namespace

// The engine's error texts: listed codes, the gaps between them and the codes outside the table.
namespace {

TEST(ErrorString, EveryCodeHasItsTextAndUnlistedCodesTheDefault) {
    struct Case {
        int code;
        const char* text;
    };
    // The table runs from -1 to 281, and both ends are tried together with the neighbours just
    // outside, -2 and 282. INT_MIN and INT_MAX are there for the index arithmetic: with a table
    // that starts at -1, adding 1 to INT_MAX before the range check would overflow.
    const Case cases[] = {
        {-1, "No indirect errors"},
        {0, "No error reported"},
        {20, "file not found"},
        {30, "Invalid parameter/object"},
        {69, "Function is unsupported on this platform"},
        {216, "dynamics: Bad read/write data"},
        {281, "Fonts: Bad font data"},
        // Gaps inside the table and codes on either side of it.
        {1, kQvInvalidErrorCodeText},
        {15, kQvInvalidErrorCodeText},
        {76, kQvInvalidErrorCodeText},
        {280, kQvInvalidErrorCodeText},
        {282, kQvInvalidErrorCodeText},
        {-2, kQvInvalidErrorCodeText},
        {INT_MIN, kQvInvalidErrorCodeText},
        {INT_MAX, kQvInvalidErrorCodeText},
    };
    // Building a std::string makes this a comparison of characters rather than of two pointers.
    for (const Case& c : cases) EXPECT_EQ(std::string(qv_GetErrorString(c.code)), c.text) << c.code;
    EXPECT_STREQ(kQvInvalidErrorCodeText, "Invalid error code");
}

TEST(ErrorString, TheVocabularyHasItsHundredAndFifteenTexts) {
    int listed = 0;
    // The range holds 283 codes. With 115 of them listed, the other 168 must answer with the
    // default text, so adding or dropping a text means changing the count below.
    for (int code = -1; code <= 281; ++code) {
        const char* text = qv_GetErrorString(code);
        // Fatal, since constructing a std::string from a null pointer on the next line is
        // undefined.
        ASSERT_NE(text, nullptr);
        if (std::string(text) != kQvInvalidErrorCodeText) ++listed;
    }
    EXPECT_EQ(listed, 115);
}

// The last error is the last non-zero code recorded: a later success does not hide it.
TEST(ErrorString, TheLastErrorsTextOutlivesLaterSuccesses) {
    // The last error is kept between calls, so it is cleared at the start, to be free of earlier
    // tests, and again at the end, to leave nothing for later ones.
    qv_Error_Reset();
    EXPECT_EQ(qv_GetLastErrorCode(), 0);
    EXPECT_STREQ(qv_GetLastErrorString(), qv_GetErrorString(0));
    qv_Error_Set(QV_ERR_NOT_FOUND);
    // Recording success after the failure is the point of the test: 0 must leave the stored code
    // alone, and both the code and its text must still be those of the failure.
    qv_Error_Set(0);
    EXPECT_EQ(qv_GetLastErrorCode(), QV_ERR_NOT_FOUND);
    EXPECT_STREQ(qv_GetLastErrorString(), qv_GetErrorString(QV_ERR_NOT_FOUND));
    qv_Error_Reset();
}

}  // namespace

namespace {
// Upper bound for waiting on another thread. It is reached only when a hand-over fails, so it
// costs a passing run nothing and leaves a slow machine plenty of time.
constexpr auto kGenerousWait = std::chrono::seconds(30);

TEST(GraphicsLock, RecursiveHoldRecordsOwnerAndDepth) {
    // Fatal, because a hold left by an earlier test would shift every depth counted below.
    ASSERT_FALSE(qv_Graphics_LockIsOwned());
    // Both calls return the depth as it was before they acted. Two entries therefore give 0 and 1,
    // and the two releases give 2 and 1; a return of 1 from Unlock means the lock is now free.
    EXPECT_EQ(qv_Graphics_Lock(), 0) << "the depth before entry";
    EXPECT_EQ(qv_Graphics_Lock(), 1);
    EXPECT_EQ(qv_Graphics_LockOwner(), std::this_thread::get_id());
    EXPECT_EQ(qv_Graphics_LockDepth(), 2);

    EXPECT_EQ(qv_Graphics_Unlock(), 2);
    // Ownership belongs to the outermost hold: the inner release lowers the depth from 2 to 1 and
    // leaves the owner in place.
    EXPECT_EQ(qv_Graphics_LockOwner(), std::this_thread::get_id()) << "still held once";
    EXPECT_EQ(qv_Graphics_Unlock(), 1);
    EXPECT_FALSE(qv_Graphics_LockIsOwned());
    EXPECT_EQ(qv_Graphics_LockDepth(), 0);
}

TEST(GraphicsDeviceState, TheLibrarysResetClearsTheDisplayLimitsAndVerticesButNotTheLock) {
    // Taken before anything else so that the reset runs under a hold, as the checks on depth and
    // owner at the end require.
    qv_Graphics_Lock();
    // Each value is moved off its cleared state first; otherwise the checks after the reset would
    // pass without the reset having done anything.
    qv_Display_SetOpen(true);
    qv_Graphics_Suppress2D();
    qv_Display_SetBackBufferSize(640, 480);
    qv_Display_SetModeSize(800, 600);
    qv_SetMaxTextureDimension(4096);
    qv_SetTextureSizeCap(1024);
    qvDynamicVertexSpace space;
    // Fatal if null, as the next line gives this space back and the transient count depends on it.
    ASSERT_NE(qv_DynamicVertices_Alloc(&space, qvDynamicVertexDesc{0, 4, 3}), nullptr);
    qv_DynamicVertices_Free(&space, 0, -1);  // no pools: counted as transient
    ASSERT_GT(qv_DynamicVertices_GetTransientBytes(), 0u);

    qv_GraphicsDevice_ResetState();

    EXPECT_FALSE(qv_Display_IsOpen());
    EXPECT_FALSE(qv_Graphics_Is2DSuppressed());
    // The sizes are unsigned and small, so their sum is 0 only when both width and height are 0.
    EXPECT_EQ(qv_Display_GetBackBufferWidth() + qv_Display_GetBackBufferHeight(), 0u);
    EXPECT_EQ(qv_Display_GetModeWidth() + qv_Display_GetModeHeight(), 0u);
    EXPECT_EQ(qv_GetMaxTextureDimension(), 0u);
    EXPECT_EQ(qv_GetTextureSizeCap(), 0u);
    EXPECT_EQ(qv_DynamicVertices_GetTransientBytes(), 0u);
    EXPECT_EQ(qv_DynamicVertices_GetPools(), nullptr);
    EXPECT_EQ(qv_Graphics_LockDepth(), 1) << "the lock is held across start-up and shut-down themselves";
    EXPECT_EQ(qv_Graphics_LockOwner(), std::this_thread::get_id());
    // The return of 1 confirms that the reset did not disturb the depth, and the release leaves
    // the lock free for the next test.
    EXPECT_EQ(qv_Graphics_Unlock(), 1);
}

TEST(GraphicsLock, UnlockWithoutHoldDoesNothing) {
    // 0 is the depth before the call, the same rule as for a real release. The depth must stay at
    // 0 as well: going below it would make the next Lock look nested or not held.
    EXPECT_EQ(qv_Graphics_Unlock(), 0);
    EXPECT_EQ(qv_Graphics_LockDepth(), 0);
    EXPECT_FALSE(qv_Graphics_LockIsOwned());
}

TEST(GraphicsLock, AnotherThreadCannotReleaseTheHold) {
    // The two promises keep the threads in step: locked tells the test that the hold exists, and
    // release keeps the holder inside it until the checks are done.
    std::promise<void> locked, release;
    std::thread holder([&] {
        qv_Graphics_Lock();
        locked.set_value();
        release.get_future().wait();
        qv_Graphics_Unlock();
    });
    ASSERT_EQ(locked.get_future().wait_for(kGenerousWait), std::future_status::ready);
    // Read before the join, since a joined std::thread reports the empty id.
    const std::thread::id holder_id = holder.get_id();

    // From a thread that does not own the lock the call answers 0, as if nothing were held, and
    // the holder's ownership and depth stay as they were.
    EXPECT_EQ(qv_Graphics_Unlock(), 0);
    EXPECT_EQ(qv_Graphics_LockOwner(), holder_id);
    EXPECT_EQ(qv_Graphics_LockDepth(), 1);

    release.set_value();
    // Joining first guarantees that the holder has run its own Unlock before ownership is checked.
    holder.join();
    EXPECT_FALSE(qv_Graphics_LockIsOwned());
}

TEST(GraphicsLock, SecondThreadWaitsForTheOwnerToLetGo) {
    // The lock is held before the waiter starts, so the waiter cannot get in ahead of this thread.
    qv_Graphics_Lock();
    std::promise<void> trying;
    std::promise<std::thread::id> owner_seen;
    std::thread waiter([&] {
        // Signalled just before the call to Lock, so the waiter may or may not be blocked yet when
        // the test goes on. The result is the same either way: it cannot become owner until this
        // thread unlocks.
        trying.set_value();
        qv_Graphics_Lock();
        // The owner is read while the waiter holds the lock; after its Unlock the answer could be
        // different.
        owner_seen.set_value(qv_Graphics_LockOwner());
        qv_Graphics_Unlock();
    });
    ASSERT_EQ(trying.get_future().wait_for(kGenerousWait), std::future_status::ready);
    auto seen = owner_seen.get_future();
    EXPECT_EQ(qv_Graphics_LockOwner(), std::this_thread::get_id());
    qv_Graphics_Unlock();

    ASSERT_EQ(seen.wait_for(kGenerousWait), std::future_status::ready);
    // Compared before the join, because waiter.get_id() is the empty id afterwards.
    EXPECT_EQ(seen.get(), waiter.get_id());
    waiter.join();
    EXPECT_FALSE(qv_Graphics_LockIsOwned());
}
}  // namespace

// Render contexts, their pool and the sort comparison of render items; the rasterizer-state sets.
namespace qv_render_context_test {

// A record that counts its destruction.
class KeyedItem : public QV::Graphics::RenderItem {
public:
    // The counter stays the caller's and must outlive the item, because the destructor writes to
    // it. Null means that nobody is counting.
    KeyedItem(std::uint32_t key, int* destroyed = nullptr) : m_key(key), m_destroyed(destroyed) {}
    ~KeyedItem() override {
        if (m_destroyed) ++*m_destroyed;
    }
    std::uint32_t GetSortKey() const override { return m_key; }

private:
    std::uint32_t m_key;
    int* m_destroyed;
};

TEST(RenderContext, AResetContextIsEmptyKeepsRoomAndSavesItsValue) {
    auto context = std::make_unique<QV::RenderContext>();
    EXPECT_TRUE(context->IsEmpty());
    QV::Graphics::BucketItem item;
    item.stateBits = 7;
    // One item in each list, so that a Reset which skipped a list would leave the context not
    // empty.
    for (int list = 0; list < QV::RenderContext::kListCount; ++list) context->Add(list, item);
    EXPECT_FALSE(context->IsEmpty());
    EXPECT_EQ(context->GetList(9).size(), 1u);
    context->SetSplitCount(4, 1);
    context->SetValue(42);
    // Both fences are signalled beforehand; otherwise the checks after the reset would hold for
    // fences it had not touched.
    context->GetCaptureFence().Signal();
    context->GetSecondFence().Signal();
    // The context's own address stands in for a view and, below, for a rasterizer set. It is used
    // as a non-null value to compare with and must not be dereferenced, so Reset may clear these
    // pointers but not follow them.
    auto* marker = reinterpret_cast<QV::Graphics::View*>(context.get());
    context->SetView(marker);
    context->SetRasterizerSet(reinterpret_cast<QV::Graphics::RasterizerSet*>(context.get()));
    context->Reset();
    EXPECT_TRUE(context->IsEmpty());
    for (int list = 0; list < QV::RenderContext::kListCount; ++list) {
        // Emptying a list keeps its storage, so a context that is used again can take the reserved
        // number of records without allocating.
        EXPECT_GE(context->GetList(list).capacity(), QV::RenderContext::kReservedRecords);
        EXPECT_EQ(context->GetSplitCount(list), 0u);
    }
    // The value set before the reset moves to the saved slot instead of being lost: 42 can still
    // be read there.
    EXPECT_EQ(context->GetSavedValue(), 42u);
    EXPECT_FALSE(context->GetCaptureFence().IsSignalled());
    EXPECT_FALSE(context->GetSecondFence().IsSignalled());
    EXPECT_EQ(context->GetView(), nullptr);
    EXPECT_EQ(context->GetRasterizerSet(), nullptr);
    // An item added to a bucket that does not exist is dropped, not kept.
    context->Add(QV::RenderContext::kListCount, item);
    // A negative index is refused like the one just past the end, so the check has to cover both
    // sides of the range.
    context->Add(-1, item);
    EXPECT_TRUE(context->IsEmpty());
}

TEST(RenderContext, TheCommandProcessorComesFromTheView) {
    QV::RenderContext context;
    QV::Graphics::ViewContext view;
    // Again an address used as a mark: it is compared below and must not be followed, since no
    // command processor lies behind it.
    view.commandProcessor = reinterpret_cast<QV::Graphics::CommandProcessor*>(&view);
    context.SetCommandProcessor(view);
    EXPECT_EQ(context.GetCommandProcessor(), view.commandProcessor);
}

TEST(RenderContext, ItemsSortByTheirKeys) {
    std::vector<std::unique_ptr<QV::Graphics::RenderItem>> items;
    // The last key would be -1 if read as signed and would then sort in front of 1. Expecting it
    // at the end pins the comparison to unsigned keys.
    for (std::uint32_t key : {3u, 1u, 2u, 0xFFFFFFFFu}) items.push_back(std::make_unique<KeyedItem>(key));
    std::sort(items.begin(), items.end(), qv_RenderItem_LessByKeyOwned);
    std::vector<std::uint32_t> keys;
    for (const auto& item : items) keys.push_back(item->GetSortKey());
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{1, 2, 3, 0xFFFFFFFFu})) << "keys compare unsigned";
    // These pointers borrow from items, which keeps ownership. The sorted items are taken in the
    // order 3, 1, 2, so the sort has work to do, and the second comparison, on raw pointers, must
    // bring 1 to the front.
    std::vector<const QV::Graphics::RenderItem*> raw = {items[2].get(), items[0].get(), items[1].get()};
    std::sort(raw.begin(), raw.end(), qv_RenderItem_GetLessByKey());
    EXPECT_EQ(raw[0]->GetSortKey(), 1u);
    EXPECT_TRUE(qv_RenderItem_LessByKeyRef(*items[0], *items[1]));
}

TEST(RenderContextPool, SlotsAreTakenOnceAndFreedByTheirReset) {
    qv_device_test::HeadlessSystem system;
    QV::RenderContextPool* pool = QV::GraphicSystem::Instance()->GetRenderContexts();
    ASSERT_NE(pool, nullptr);
    // Acquire gives null once every slot is in use, and that ends the loop above. The vector
    // therefore holds the whole pool.
    std::vector<QV::RenderContext*> taken;
    while (QV::RenderContext* context = pool->Acquire()) taken.push_back(context);
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(QV::RenderContextPool::kSize));
    taken[5]->Add(0, QV::Graphics::BucketItem{});
    // The reset returns the slot's in-use flag, already cleared. That flag is what makes the slot
    // available to the next Acquire.
    std::atomic<bool>* flag = qv_RenderContext_Reset(pool, taken[5]);
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(flag->load());
    EXPECT_TRUE(taken[5]->IsEmpty());
    // With every other slot still taken, slot 5 is the one free, so Acquire has to return that
    // same context.
    EXPECT_EQ(pool->Acquire(), taken[5]);
    // A context that is no slot of the pool has no flag to clear, and null tells the caller so.
    QV::RenderContext stranger;
    EXPECT_EQ(qv_RenderContext_Reset(pool, &stranger), nullptr);
    // Items left in the pool go with the graphics system.
    taken[7]->Add(3, QV::Graphics::BucketItem{});
}

TEST(RasterizerSet, BothOrdersAndTheEntryOfACullModeAndWinding) {
    qv_device_test::HeadlessSystem system;
    // Both sets get the same bias and slope, so the winding is the one difference the loop should
    // find between entries of equal index.
    auto normal = QV::Graphics::CreateRasterizerSet(system.Device(), -500, 0.5f);
    auto swapped = QV::Graphics::CreateRasterizerSetSwapped(system.Device(), -500, 0.5f);
    ASSERT_TRUE(normal && swapped);
    for (int index = 0; index < QV::Graphics::RasterizerSet::kCount; ++index) {
        qvD3D11RasterizerDesc a{}, b{};
        normal->Get(index)->GetDesc(&a);
        swapped->Get(index)->GetDesc(&b);
        EXPECT_EQ(a.FillMode, QVD3D11_FILL_SOLID);
        EXPECT_TRUE(a.DepthClipEnable && a.ScissorEnable);
        EXPECT_EQ(a.DepthBias, -500);
        EXPECT_EQ(a.SlopeScaledDepthBias, 0.5f);
        EXPECT_EQ(a.CullMode, b.CullMode);
        // At each index the two sets agree on the cull mode and disagree on which winding is the
        // front.
        EXPECT_NE(a.FrontCounterClockwise, b.FrontCounterClockwise);
    }
    // All four results here fit the cull mode minus 1, plus 3 when the flag is false: (1, true)
    // gives 0, (3, false) gives 2 + 3 = 5, and (2, false) gives 4.
    EXPECT_EQ(QV::Graphics::RasterizerSet::IndexOf(1, true), 0);
    EXPECT_EQ(QV::Graphics::RasterizerSet::IndexOf(3, false), 5);
    EXPECT_EQ(QV::Graphics::RasterizerSet::PartnerOf(2, true), 1);
    EXPECT_EQ(QV::Graphics::RasterizerSet::PartnerOf(2, false), 4);
    // The largest index above is 5, so 6 lies past the entries, and Get answers null instead of
    // reading beyond them.
    EXPECT_EQ(normal->Get(6), nullptr);
    // Without a device there is no set.
    QV::Graphics::RenderDevice bare;
    EXPECT_EQ(QV::Graphics::CreateRasterizerSet(&bare, 0, 0.0f), nullptr);
}

TEST(RasterizerSet, TheHeadlessDeviceRefusesWhatADeviceWould) {
    qv_device_test::HeadlessSystem system;
    qvD3D11RasterizerDesc desc{};
    desc.FillMode = QVD3D11_FILL_SOLID;
    desc.CullMode = QVD3D11_CULL_BACK;
    // Direct3D 11 numbers the fill modes 2 and 3 and the cull modes 1 to 3. The first row is a
    // valid control; the others use a fill of 1 and culls of 0 and 4, each just outside its range,
    // with the other field valid.
    const struct {
        std::uint32_t fill, cull;
        bool ok;
    } cases[] = {{QVD3D11_FILL_SOLID, QVD3D11_CULL_BACK, true}, {1, QVD3D11_CULL_BACK, false}, {QVD3D11_FILL_WIREFRAME, 0, false},
                 {QVD3D11_FILL_WIREFRAME, 4, false}};
    for (const auto& each : cases) {
        desc.FillMode = each.fill;
        desc.CullMode = each.cull;
        qvD3D11RasterizerState* state = system.Device()->CreateRasterizerState(desc);
        EXPECT_EQ(state != nullptr, each.ok) << each.fill << "/" << each.cull;
        // Only the valid row yields a state, and the reference from its creation has to be given
        // back here.
        if (state) state->Release();
    }
}

}  // namespace qv_render_context_test

// The device layer images stand on: sampler descriptions and their device form, the render device's
// textures and tracking, the graphics-system record and the texture limits.
namespace sampler_device_test {

TEST(SamplerDesc, DefaultsAndTheirDeviceFilter) {
    QV::Graphics::SamplerDesc desc;
    EXPECT_EQ(desc.addressU, 1);
    EXPECT_EQ(desc.addressV, 1);
    EXPECT_EQ(desc.addressW, 1);
    EXPECT_EQ(desc.minFilter, 2);
    EXPECT_EQ(desc.magFilter, 2);
    EXPECT_EQ(desc.mipFilter, 2);
    EXPECT_EQ(desc.maxAnisotropy, 4);
    EXPECT_EQ(desc.comparison, 1);
    for (float channel : desc.borderColour) EXPECT_EQ(channel, 1.0f);
    // The two limits are the lowest and the highest finite float, so by default the level of
    // detail is not restricted.
    EXPECT_EQ(desc.minLod, -3.402823466e38f);
    EXPECT_EQ(desc.maxLod, 3.402823466e38f);
    qvD3D11SamplerDesc device{};
    ASSERT_TRUE(qv_SamplerDesc_ToDevice(desc, &device));
    // 0x15 is 0x10 for linear minification, 0x04 for linear magnification and 0x01 for linear
    // mips: each filter setting of 2 contributes its own bit. The default anisotropy of 4 adds
    // nothing to it.
    EXPECT_EQ(device.Filter, 0x15u);
    EXPECT_EQ(device.AddressU, 1u);
}

TEST(SamplerDesc, FilterTable) {
    // A setting of 2 adds 0x10 for min, 0x04 for mag or 0x01 for mip. A 3 in any of the three
    // makes the whole filter 0x55, and a comparison above 1 adds 0x80: 0x55 becomes 0xD5 and 0x15
    // becomes 0x95. A 0 is accepted for mip but refused for mag, and 4 and 7 are out of range.
    struct Case {
        int minFilter, magFilter, mipFilter, comparison;
        bool valid;
        std::uint32_t filter;
    } cases[] = {
        {3, 1, 1, 1, true, 0x55}, {1, 3, 0, 1, true, 0x55}, {2, 2, 3, 1, true, 0x55},
        {3, 2, 2, 4, true, 0xD5},
        {1, 1, 1, 1, true, 0x00}, {2, 1, 1, 1, true, 0x10}, {1, 2, 1, 1, true, 0x04}, {1, 1, 2, 1, true, 0x01},
        {2, 2, 2, 2, true, 0x95},
        {1, 1, 0, 1, true, 0x00},  // no mip filtering samples as point
        {4, 2, 2, 1, false, 0}, {2, 0, 2, 1, false, 0}, {2, 2, 7, 1, false, 0},
    };
    for (const Case& c : cases) {
        QV::Graphics::SamplerDesc desc;
        desc.minFilter = c.minFilter;
        desc.magFilter = c.magFilter;
        desc.mipFilter = c.mipFilter;
        desc.comparison = c.comparison;
        // No row expects this value, so a call that reports success without writing the filter is
        // caught.
        std::uint32_t filter = 0xDEAD;
        EXPECT_EQ(qv_SamplerDesc_GetDeviceFilter(desc, &filter), c.valid) << c.minFilter << c.magFilter << c.mipFilter;
        // On refusal only the return value is checked; the tests make no promise about what the
        // output then holds.
        if (c.valid) {
            EXPECT_EQ(filter, c.filter) << c.minFilter << c.magFilter << c.mipFilter;
        }
    }
    QV::Graphics::SamplerDesc clamp;
    clamp.maxAnisotropy = 40;
    // Without mip filtering both level limits come out as 0, which confines sampling to the top
    // level, in place of the wide default range.
    clamp.mipFilter = 0;
    qvD3D11SamplerDesc device{};
    ASSERT_TRUE(qv_SamplerDesc_ToDevice(clamp, &device));
    EXPECT_EQ(device.MaxAnisotropy, 16u);
    EXPECT_EQ(device.MinLOD, 0.0f);
    EXPECT_EQ(device.MaxLOD, 0.0f);
    // Anisotropy is clamped at both ends to the 1 to 16 that Direct3D 11 accepts: 40 became 16
    // above, and 0 becomes 1 here.
    clamp.maxAnisotropy = 0;
    ASSERT_TRUE(qv_SamplerDesc_ToDevice(clamp, &device));
    EXPECT_EQ(device.MaxAnisotropy, 1u);
}

TEST(RenderDevice, WithoutDeviceNothingIsMade) {
    QV::Graphics::RenderDevice device;
    qvD3D11Texture2DDesc desc{4, 4, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0, QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
    qvD3D11Texture2D* texture = nullptr;
    EXPECT_EQ(device.CreateTexture2D(desc, nullptr, &texture, "x"), QV_E_FAIL);
    EXPECT_EQ(device.CheckFormatSupport(QVDXGI_FORMAT_R8G8B8A8_UNORM, 0), 0u);
    // The engine-wide queries have to cope with a missing device too. This relies on earlier tests
    // having destroyed their graphics system.
    EXPECT_FALSE(qv_GraphicSystem_HasDevice());
    EXPECT_EQ(qv_Device_CheckFormatSupport(QVDXGI_FORMAT_R8G8B8A8_UNORM, 0x20), 0u);
}

TEST(RenderDevice, TracksTextureBytesPerName) {
    // The largest texture side is kept outside the device object, so it is cleared here before the
    // device sets it, and again at the end for the tests that follow.
    qv_GraphicsDevice_ResetState();
    QV::Graphics::RenderDevice device;
    ASSERT_EQ(device.CreateDevice(QVD3D_FEATURE_LEVEL_10_1), 0);
    EXPECT_EQ(device.GetFeatureLevel(), QVD3D_FEATURE_LEVEL_10_1);
    EXPECT_EQ(qv_GetMaxTextureDimension(), 8192u) << "the device sets the largest side";
    // Switched on before the first texture is made, so that both creations and their releases are
    // booked.
    device.EnableResourceTracking();
    qvD3D11Texture2DDesc desc{256, 256, 1, 1, QVDXGI_FORMAT_BC1_UNORM, {1, 0}, 0, QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
    qvD3D11Texture2D* first = nullptr;
    qvD3D11Texture2D* second = nullptr;
    ASSERT_EQ(device.CreateTexture2D(desc, nullptr, &first, "A"), QV_S_OK);
    ASSERT_EQ(device.CreateTexture2D(desc, nullptr, &second, "A"), QV_S_OK);
    // BC1 packs a block of 4x4 texels into 8 bytes: 256 / 4 = 64 blocks a side, and 64 * 64 * 8 =
    // 32768 bytes. Two textures under one name are two entries, 65536 bytes in total.
    EXPECT_EQ(device.GetTrackedTextureSizes("A"), (std::vector<std::uint64_t>{32768, 32768}));
    EXPECT_EQ(device.GetTextureBytes(), 65536u);
    // The name has to be the one used at creation, because the entry is looked up under it. One
    // release removes one of the two equal entries, not both.
    device.ReleaseTexture(first, "A");
    EXPECT_EQ(device.GetTrackedTextureSizes("A").size(), 1u);
    device.ReleaseTexture(second, "A");
    EXPECT_TRUE(device.GetTrackedTextureSizes("A").empty());
    EXPECT_EQ(device.GetTextureCount(), 0u);
    qvD3D11Texture2D* unnamed = nullptr;
    // A texture made with a null name is booked under a fixed placeholder and is released with
    // null again.
    ASSERT_EQ(device.CreateTexture2D(desc, nullptr, &unnamed, nullptr), QV_S_OK);
    EXPECT_EQ(device.GetTrackedTextureSizes("***UNNAMED***").size(), 1u);
    device.ReleaseTexture(unnamed, nullptr);
    // The answer is the format itself when the requested use is supported and 0 when it is not.
    // Block-compressed formats cannot be render targets, but they can be 2D textures.
    EXPECT_EQ(device.CheckFormatSupport(QVDXGI_FORMAT_BC1_UNORM, QVD3D11_FORMAT_SUPPORT_RENDER_TARGET), 0u);
    EXPECT_EQ(device.CheckFormatSupport(QVDXGI_FORMAT_BC1_UNORM, QVD3D11_FORMAT_SUPPORT_TEXTURE2D), QVDXGI_FORMAT_BC1_UNORM);
    qv_GraphicsDevice_ResetState();
}

TEST(RenderDevice, DepthStencilTargetsAreTypelessTexturesWithADepthAndAShaderView) {
    qv_GraphicsDevice_ResetState();
    QV::Graphics::RenderDevice device;
    ASSERT_EQ(device.CreateDevice(QVD3D_FEATURE_LEVEL_11_0), 0);
    // One piece of memory is seen through three formats. The texture is typeless because Direct3D
    // 11 does not let a texture with a typed depth format be read by a shader, while a typeless
    // one accepts both a depth view and a colour-like shader view.
    struct Case {
        std::uint32_t depthFormat;
        std::uint32_t texture, depthView, shaderView;
    };
    const Case cases[] = {
        {QV::Graphics::kQvDepthFormatDepth16, QVDXGI_FORMAT_R16_TYPELESS, QVDXGI_FORMAT_D16_UNORM, QVDXGI_FORMAT_R16_UNORM},
        {QV::Graphics::kQvDepthFormatDepth24Stencil8, QVDXGI_FORMAT_R24G8_TYPELESS, QVDXGI_FORMAT_D24_UNORM_S8_UINT,
         QVDXGI_FORMAT_R24_UNORM_X8_TYPELESS},
        {QV::Graphics::kQvDepthFormatDepth32F, QVDXGI_FORMAT_R32_TYPELESS, QVDXGI_FORMAT_D32_FLOAT, QVDXGI_FORMAT_R32_FLOAT},
        {QV::Graphics::kQvDepthFormatDepth32FStencil8, QVDXGI_FORMAT_R32G8X24_TYPELESS,
         QVDXGI_FORMAT_D32_FLOAT_S8X24_UINT, QVDXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS},
    };
    for (const Case& c : cases) {
        QV::Graphics::DepthStencil* target = device.CreateDepthStencil({64, 48, c.depthFormat});
        ASSERT_NE(target, nullptr);
        ASSERT_NE(target->GetTexture(), nullptr) << c.depthFormat;
        qvD3D11Texture2DDesc made{};
        target->GetTexture()->GetDesc(&made);
        EXPECT_EQ(made.Format, c.texture);
        // Both uses have to be named at creation, or one of the two views could not be made on the
        // texture.
        EXPECT_EQ(made.BindFlags, QVD3D11_BIND_DEPTH_STENCIL | QVD3D11_BIND_SHADER_RESOURCE);
        EXPECT_EQ(made.Width, 64u);
        EXPECT_EQ(made.Height, 48u);
        EXPECT_EQ(target->GetDepthViewFormat(), c.depthView);
        ASSERT_NE(target->GetDepthView(), nullptr);
        ASSERT_NE(target->GetShaderView(), nullptr);
        qvD3D11ViewDesc view{};
        target->GetShaderView()->GetDesc(&view);
        EXPECT_EQ(view.Format, c.shaderView);
        EXPECT_EQ(target->GetView(), target->GetShaderView()) << "binds like any texture";
        EXPECT_EQ(target->GetWidth(), 64u);
        // Each target must let go of its texture and both views here, since the live object count
        // at the end is expected to be 0.
        target->Release();
    }
    // An unknown format, and a depth format the device has off, leave the failed members null.
    QV::Graphics::DepthStencil* unknown = device.CreateDepthStencil({64, 48, 4});
    // The target object itself is returned even when its format is unknown, so a caller has to
    // check its members and not just the pointer.
    EXPECT_EQ(unknown->GetTexture(), nullptr);
    EXPECT_EQ(unknown->GetDepthView(), nullptr);
    EXPECT_EQ(unknown->GetView(), nullptr);
    unknown->Release();
    // Taking the support away lets a format that worked in the loop fail, and the view format then
    // reads 0. The support is restored further down, before the objects are counted.
    device.GetDevice()->SetFormatSupport(QVDXGI_FORMAT_D16_UNORM, 0);
    QV::Graphics::DepthStencil* off = device.CreateDepthStencil({64, 48, QV::Graphics::kQvDepthFormatDepth16});
    EXPECT_EQ(off->GetDepthViewFormat(), 0u);
    EXPECT_EQ(off->GetDepthView(), nullptr);
    off->Release();
    device.GetDevice()->ResetFormatSupport();
    EXPECT_EQ(device.GetDevice()->GetLiveObjectCount(), 0);
    qv_GraphicsDevice_ResetState();
}

TEST(GraphicSystem, ServiceRecordWithItsDevice) {
    QV::GraphicSystem* system = QV::GraphicSystem::Get();
    // The system already exists at this point but has no device; the query tells the two apart.
    EXPECT_FALSE(qv_GraphicSystem_HasDevice());
    ASSERT_EQ(system->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_9_3), 0);
    EXPECT_TRUE(qv_GraphicSystem_HasDevice());
    // The limit follows the feature level: 9_3 gives 4096, where 10_1 gave 8192 in an earlier
    // test.
    EXPECT_EQ(qv_GetMaxTextureDimension(), 4096u);
    EXPECT_EQ(qv_Device_CheckFormatSupport(QVDXGI_FORMAT_R8G8B8A8_UNORM, QVD3D11_FORMAT_SUPPORT_TEXTURE2D),
              QVDXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(QV::GraphicSystem::GetUseCount(), 0) << "every use was closed";
    // The system goes first, taking its device along, and then the state kept outside it is
    // cleared. After that the query answers as it did at the start.
    QV::GraphicSystem::Destroy();
    qv_GraphicsDevice_ResetState();
    EXPECT_FALSE(qv_GraphicSystem_HasDevice());

    // The table by level can be asked without any device; these are the highest and the lowest
    // levels named in the tests.
    EXPECT_EQ(qv_MaxTextureDimensionForLevel(QVD3D_FEATURE_LEVEL_11_1), 16384u);
    EXPECT_EQ(qv_MaxTextureDimensionForLevel(QVD3D_FEATURE_LEVEL_9_1), 2048u);
}

TEST(GpuResource, HoldsItsOwnReferenceOnTheView) {
    qvD3D11Device* device = nullptr;
    ASSERT_EQ(qvD3D11_CreateDevice(QVD3D_FEATURE_LEVEL_11_0, &device, nullptr, nullptr), QV_S_OK);
    qvD3D11Texture2DDesc desc{4, 4, 1, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, 0, QVD3D11_BIND_SHADER_RESOURCE, 0, 0};
    qvD3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), QV_S_OK);
    qvD3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), QV_S_OK);
    // The view holds a reference on its texture, so the texture lives on after the test gives up
    // its own.
    texture->Release();
    auto* resource = new QV::Graphics::GpuResource(view);
    // The resource took its own reference in the constructor, so the caller's can go. From here on
    // the resource alone keeps the view alive, and the view the texture.
    view->Release();
    EXPECT_EQ(device->GetLiveObjectCount(), 2) << "the resource keeps view and texture";
    resource->Release();
    // Releasing the resource frees the view, which in turn frees the texture. The device does not
    // count itself: the number is 0 while the device still exists.
    EXPECT_EQ(device->GetLiveObjectCount(), 0);
    device->Release();
}

}  // namespace sampler_device_test
