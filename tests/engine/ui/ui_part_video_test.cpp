// The video part over a test movie service: opening (a missing movie is "[NONE]"), the play flags, the
// events in their order from the status poll, kill, the queries with and without a movie, the drawn quad,
// and the opcode map.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/movie/qv_Movie.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvMIPVideo.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_MenuAnimOpcodes.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"
#include "tests/engine/scripting/lua_test_support.h"

namespace qv_video_test {
namespace {

using namespace QV::MovieDecoder;

// A 64 x 32 movie of ten frames whose state follows the calls.
class TestMovie : public IMovie {
public:
    TestMovie() : m_image(qv_Image_CreateEmpty(64, 32, QV_IMAGE_8888, nullptr)) {}
    ~TestMovie() override { qv_Image_Release(m_image); }
    std::int32_t Update(qvD3D11DeviceContext*) override { return state; }
    void Play(std::uint32_t flags) override {
        playFlags.push_back(flags);
        if (!refusePlay) state = kMovieState_Playing;
    }
    void Pause() override { state = kMovieState_Paused; }
    void Resume() override { state = kMovieState_Playing; }
    std::int32_t Rewind() override {
        state = kMovieState_Stopped;
        return 0;
    }
    std::int32_t GetState() const override { return state; }
    qvImage* GetImage() const override { return m_image; }
    std::uint32_t GetCurrentFrame() const override { return 3; }
    std::uint32_t GetFrameCount() const override { return 10; }
    std::uint32_t GetFrameRate() const override { return 30; }
    std::uint8_t* GetUserBlock() override { return m_user; }
    void SetRenderFrames(bool) override {}
    bool HasAlpha() const override { return false; }
    void SetShader(std::int32_t) override {}
    const std::string& GetName() const override { return m_name; }

    std::int32_t state = kMovieState_Stopped;
    std::vector<std::uint32_t> playFlags;
    bool refusePlay = false;

private:
    qvImage* m_image;
    std::uint8_t m_user[16] = {};
    std::string m_name = "intro";
};

// Opens "intro" only; remembers the open flags.
class TestFactory : public IBinkMovieDecoderFactory {
public:
    std::shared_ptr<IMovie> CreateMovie(const std::string& name, std::uint32_t, qvImage*, std::uint32_t openFlags) override {
        opened.push_back(openFlags);
        if (name != "intro") return nullptr;
        last = std::make_shared<TestMovie>();
        return last;
    }
    std::vector<std::uint32_t> opened;
    std::shared_ptr<TestMovie> last;
};

class Events : public IContentEventHandler {
public:
    void OnContentEvent(CZorvMenuItemPart*, const char* name, const char* detail) override {
        sent.push_back(std::string(name) + ":" + detail);
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(sent);
        return out;
    }
    std::vector<std::string> sent;
};
using Sent = std::vector<std::string>;

class Video : public qv_luatest::LuaTest {
protected:
    Video() {
        qv_Movie_SetFactory(&factory);
        CZorvMIPVideo::Register(L());
        CZorvMIPVideo::Push(L(), &video);
        lua_setglobal(L(), "video");
    }
    ~Video() override { qv_Movie_SetFactory(nullptr); }
    Sent Frame() {
        CZorvFrameInfo frame;
        frame.elapsedMs = 16;
        video.UpdateTree(frame);
        video.DispatchEvents(&events);
        return events.Take();
    }
    TestFactory factory;
    CZorvMIPVideo video;
    Events events;
};

TEST_F(Video, AMissingMovieIsNoneAndAPlayReportsAStop) {
    ASSERT_EQ(Run("video:set_video('nothere')"), "");
    EXPECT_EQ(video.GetVideoName(), "[NONE]");
    EXPECT_EQ(Run("video:play()"), "");
    EXPECT_EQ(Frame(), Sent{"video_stop:[NONE]"});
    // Queries without a movie.
    EXPECT_EQ(Eval("video:get_status()"), "nil");
    EXPECT_EQ(Eval("video:video_status()"), "nil");
    EXPECT_EQ(Eval("video:video_frame()"), "nil");
    EXPECT_EQ(Eval("table.concat({video:get_video_size()}, ',')"), "0,0");
    EXPECT_EQ(Run("video:set_video(nil)"), "");
    EXPECT_EQ(factory.opened.size(), 1u) << "nil opens nothing";
    EXPECT_NE(Run("video:set_video({})"), "") << "the stack's type error";
}

TEST_F(Video, PlayFlagsAndQueries) {
    ASSERT_EQ(Run("video:set_video('intro', true)"), "");
    EXPECT_EQ(factory.opened.back(), 2u);
    ASSERT_EQ(Run("video:set_video('intro')"), "");
    EXPECT_EQ(factory.opened.back(), 1u);
    EXPECT_EQ(video.GetVideoName(), "intro");
    ASSERT_EQ(Run("video:play(-1) video:play() video:play(0, true)"), "");
    EXPECT_EQ(factory.last->playFlags, (std::vector<std::uint32_t>{2u, 1u, 5u}));
    EXPECT_EQ(Eval("table.concat({video:get_video_size()}, ',')"), "64,32");
    EXPECT_EQ(Eval("video:video_frame_count()"), "10");
    EXPECT_EQ(Eval("video:video_frame()"), "3");
    EXPECT_EQ(Eval("video:get_status() == video:video_status()"), "true");
}

// Game code's open sizes the part to the movie's frame unless the size is locked; its play passes the
// movie's own flags through and answers whether the movie plays.
TEST_F(Video, TheNativeOpenTakesTheFrameSizeAndTheNativePlayItsFlags) {
    EXPECT_FALSE(video.OpenSized("nothere", false));
    EXPECT_FLOAT_EQ(video.GetWidth(), 10.0f) << "no movie, no size";
    ASSERT_TRUE(video.OpenSized("intro", false));
    EXPECT_FLOAT_EQ(video.GetWidth(), 64.0f);
    EXPECT_FLOAT_EQ(video.GetHeight(), 32.0f);
    EXPECT_TRUE(video.IsSizeSet());
    video.SetSizeSet(false);
    ASSERT_TRUE(video.OpenSized("intro", false));
    EXPECT_FALSE(video.IsSizeSet()) << "the same size changes nothing";
    video.SetSize(20.0f, 20.0f, 0, CTransitionManager::kNone);
    video.LockSize(true);
    ASSERT_TRUE(video.OpenSized("intro", false));
    EXPECT_FLOAT_EQ(video.GetWidth(), 20.0f) << "a locked size stays";

    EXPECT_TRUE(video.PlayFlags(6u));
    EXPECT_EQ(factory.last->playFlags, (std::vector<std::uint32_t>{6u}));
    factory.last->state = kMovieState_Stopped;
    factory.last->refusePlay = true;
    EXPECT_FALSE(video.PlayFlags(1u));
    EXPECT_EQ(Frame().back(), "video_stop:intro");
}

TEST_F(Video, EventsFollowTheStatusAndKillEndsThem) {
    ASSERT_EQ(Run("video:set_video('intro') video:play()"), "");
    EXPECT_EQ(Frame(), Sent{"video_play:intro"});
    ASSERT_EQ(Run("video:pause()"), "");
    EXPECT_EQ(Frame(), Sent{"video_pause:intro"});
    ASSERT_EQ(Run("video:resume()"), "");
    EXPECT_EQ(Frame(), Sent{"video_play:intro"});
    EXPECT_EQ(Frame(), Sent{}) << "still playing: nothing new";
    EXPECT_TRUE(video.IsActive()) << "marked for update while it plays";
    ASSERT_EQ(Run("video:stop()"), "");
    EXPECT_EQ(Frame(), Sent{"video_stop:intro"});

    // A movie that does not start reports a stop.
    ASSERT_EQ(Run("video:play()"), "");
    factory.last->refusePlay = true;
    factory.last->state = kMovieState_Stopped;
    Frame();
    ASSERT_EQ(Run("video:play()"), "");
    EXPECT_EQ(Frame(), Sent{"video_stop:intro"});

    factory.last->refusePlay = false;
    ASSERT_EQ(Run("video:play() video:kill()"), "");
    EXPECT_EQ(Frame(), Sent{}) << "nothing more of that movie";
    EXPECT_EQ(video.GetMovie(), nullptr);
}

class VideoDraw : public qv_2d_test::Open2D {};

TEST_F(VideoDraw, TheFrameImageCoversTheBoxWithTheStatesColour) {
    TestFactory factory;
    qv_Movie_SetFactory(&factory);
    CZorvMIPVideo video;
    CZorvDrawState state;
    video.Draw(state);
    EXPECT_TRUE(qv_2d_test::DrainLists().empty()) << "no movie, nothing drawn";
    video.Open("intro", false);
    video.SetSize(100.6f, 50.2f, 0, CTransitionManager::kNone);
    video.SetMask("a_mask");
    state.colour = 0x80FFFFFFu;
    video.Draw(state);
    const auto lists = qv_2d_test::DrainLists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].commands.size(), 1u);
    const qv2DCommand& command = lists[0].commands[0];
    EXPECT_EQ(command.blend, 0u) << "blend none is drawn as normal";
    EXPECT_EQ(command.textureImage, factory.last->GetImage());
    const auto v = qv_2d_test::VerticesOf<qv2DVertexTwoTextures>(command.vertexData);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[3].x, 100.0f) << "the box cut to whole units";
    EXPECT_FLOAT_EQ(v[3].y, 50.0f);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&v[0].colour)[3], 0x80);
    EXPECT_EQ(command.destination, nullptr) << "outside a mask pass: the list's own target";
    // Inside a mask pass the corners are in the pass's target space, and the quad goes into that target.
    qvImage* target = qv_Image_Allocate(nullptr);
    state.offscreenTarget = target;
    video.Draw(state);
    const auto masked = qv_2d_test::DrainLists();
    ASSERT_EQ(masked.size(), 1u);
    ASSERT_EQ(masked[0].commands.size(), 1u);
    EXPECT_EQ(masked[0].commands[0].destination, target);
    qv_Image_Release(target);
    video.SetMask(nullptr);
    video.Kill();
    qv_Movie_SetFactory(nullptr);
}

TEST_F(Video, TheOpcodeMapSendsSharedNamesToTheirRows) {
    const CZorvMethodIdMap& map = CZorvMIPVideo::GetMethodIdMap();
    int alphaRow = -1;
    for (int i = 0; CZorvMIPVideo::kLuaMethods[i].name; ++i)
        if (std::string(CZorvMIPVideo::kLuaMethods[i].name) == "set_alpha") alphaRow = i;
    EXPECT_EQ(map[46], alphaRow);
    ASSERT_EQ(CallProbe("128", [&](QV::CLuaStack& stack) {
                  video.InvokeMethod(46, stack);
                  video.InvokeMethod(kQvMethodIdCount + 5, stack);
                  return 0;
              }),
              "");
    EXPECT_FLOAT_EQ(video.GetAlpha(), 128.0f);
}

}  // namespace
}  // namespace qv_video_test
