/*
 * Keeps one shared movie and turns changes of its state into script events. Opening replaces the
 * movie and playing starts it; each update then compares the movie's state with the last one seen
 * and sets a pending flag for the change. The dispatch pass clears those flags as it posts them,
 * so handlers run there and not in the middle of a poll. Drawing needs only the movie's current
 * image and shows nothing while there is none. Script calls arrive either by method name or by
 * numeric id, and both go through the same method table.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/parts/qv_ZorvMIPVideo.h"

#include "engine/content/front/qv_Content.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/movie/qv_Movie.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "engine/ui/services/qv_IContentEventHandler.h"

using namespace qv_zorv_args;

// The shared form takes a free function as a template argument, so one implementation serves
// several part classes. The own form makes the script name from the member's name: renaming the
// member renames what scripts call.
#define QV_VIDEO_SHARED(name, method) {name, &CZorvMIPVideo::CallShared<method>}
#define QV_VIDEO_OWN(name) {#name, &CZorvMIPVideo::name}

// The method id map holds row numbers of this table and is built from it, so both stay in step
// when rows move. Two functions appear under two names: get_status also as "video_status", and the
// mask setter also as "set_mask_async".
const QV::LuaClassMethod<CZorvMIPVideo> CZorvMIPVideo::kLuaMethods[] = {
    QV_VIDEO_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_VIDEO_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_VIDEO_SHARED("set_origin", qv_ZorvPart_SetOrigin),
    QV_VIDEO_SHARED("set_origin_x", qv_ZorvPart_SetOriginX),
    QV_VIDEO_SHARED("set_origin_y", qv_ZorvPart_SetOriginY),
    QV_VIDEO_SHARED("get_origin", qv_ZorvPart_GetOrigin),
    QV_VIDEO_SHARED("set_position", qv_ZorvPart_SetPosition),
    QV_VIDEO_SHARED("set_position_x", qv_ZorvPart_SetPositionX),
    QV_VIDEO_SHARED("set_position_y", qv_ZorvPart_SetPositionY),
    QV_VIDEO_SHARED("move", qv_ZorvPart_Move),
    QV_VIDEO_SHARED("move_x", qv_ZorvPart_MoveX),
    QV_VIDEO_SHARED("move_y", qv_ZorvPart_MoveY),
    QV_VIDEO_SHARED("get_position", qv_ZorvPart_GetPosition),
    QV_VIDEO_SHARED("set_velocity", qv_ZorvPart_SetVelocity),
    QV_VIDEO_SHARED("get_velocity", qv_ZorvPart_GetVelocity),
    QV_VIDEO_SHARED("is_moving", qv_ZorvPart_IsMoving),
    QV_VIDEO_SHARED("set_size", qv_ZorvPart_SetSize),
    QV_VIDEO_SHARED("set_width", qv_ZorvPart_SetWidth),
    QV_VIDEO_SHARED("set_height", qv_ZorvPart_SetHeight),
    QV_VIDEO_SHARED("set_scale", qv_ZorvPart_SetScale),
    QV_VIDEO_SHARED("set_scale_x", qv_ZorvPart_SetScaleX),
    QV_VIDEO_SHARED("set_scale_y", qv_ZorvPart_SetScaleY),
    QV_VIDEO_SHARED("get_scale", qv_ZorvPart_GetScale),
    QV_VIDEO_SHARED("get_size", qv_ZorvPart_GetSize),
    QV_VIDEO_SHARED("is_sizing", qv_ZorvPart_IsSizing),
    QV_VIDEO_SHARED("set_colour", qv_ZorvPart_SetColour),
    QV_VIDEO_SHARED("set_red", qv_ZorvPart_SetRed),
    QV_VIDEO_SHARED("set_green", qv_ZorvPart_SetGreen),
    QV_VIDEO_SHARED("set_blue", qv_ZorvPart_SetBlue),
    QV_VIDEO_SHARED("get_colour", qv_ZorvPart_GetColour),
    QV_VIDEO_SHARED("get_red", qv_ZorvPart_GetRed),
    QV_VIDEO_SHARED("get_green", qv_ZorvPart_GetGreen),
    QV_VIDEO_SHARED("get_blue", qv_ZorvPart_GetBlue),
    QV_VIDEO_SHARED("is_colour_changing", qv_ZorvPart_IsColourChanging),
    QV_VIDEO_SHARED("set_alpha", qv_ZorvPart_SetAlpha),
    QV_VIDEO_SHARED("get_alpha", qv_ZorvPart_GetAlpha),
    QV_VIDEO_SHARED("is_alpha_changing", qv_ZorvPart_IsAlphaChanging),
    QV_VIDEO_SHARED("set_rotation", qv_ZorvPart_SetRotation),
    QV_VIDEO_SHARED("rotate", qv_ZorvPart_Rotate),
    QV_VIDEO_SHARED("is_rotating", qv_ZorvPart_IsRotating),
    QV_VIDEO_SHARED("get_rotation", qv_ZorvPart_GetRotation),
    QV_VIDEO_SHARED("set_rot_velocity", qv_ZorvPart_SetRotVelocity),
    QV_VIDEO_SHARED("get_rot_velocity", qv_ZorvPart_GetRotVelocity),
    QV_VIDEO_SHARED("set_visible", qv_ZorvPart_SetVisible),
    QV_VIDEO_SHARED("is_visible", qv_ZorvPart_IsVisible),
    QV_VIDEO_SHARED("hide", qv_ZorvPart_Hide),
    QV_VIDEO_SHARED("show", qv_ZorvPart_Show),
    QV_VIDEO_SHARED("set_debug", qv_ZorvPart_SetDebug),
    QV_VIDEO_SHARED("set_blend_mode", qv_ZorvPart_SetBlendMode),
    QV_VIDEO_SHARED("get_blend_mode", qv_ZorvPart_GetBlendMode),
    QV_VIDEO_SHARED("set_tint", qv_ZorvPart_SetTint),
    QV_VIDEO_SHARED("set_brightness", qv_ZorvPart_SetBrightness),
    QV_VIDEO_SHARED("set_normalised_origin", qv_ZorvPart_SetNormalisedOrigin),
    {"video_status", &CZorvMIPVideo::get_status},
    QV_VIDEO_OWN(video_frame),
    QV_VIDEO_OWN(video_frame_count),
    QV_VIDEO_SHARED("set_part_origin", qv_ZorvPart_SetPartOrigin),
    QV_VIDEO_SHARED("get_part_origin", qv_ZorvPart_GetPartOrigin),
    QV_VIDEO_SHARED("set_skew", qv_ZorvPart_SetSkew),
    QV_VIDEO_SHARED("get_skew", qv_ZorvPart_GetSkew),
    QV_VIDEO_SHARED("set_skew_x", qv_ZorvPart_SetSkewX),
    QV_VIDEO_SHARED("get_skew_x", qv_ZorvPart_GetSkewX),
    QV_VIDEO_SHARED("set_skew_y", qv_ZorvPart_SetSkewY),
    QV_VIDEO_SHARED("get_skew_y", qv_ZorvPart_GetSkewY),
    QV_VIDEO_SHARED("is_skewing", qv_ZorvPart_IsSkewing),
    QV_VIDEO_SHARED("dump", qv_ZorvPart_Dump),
    QV_VIDEO_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_VIDEO_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_VIDEO_SHARED("set_origination", qv_ZorvPart_SetOrigination),
    QV_VIDEO_SHARED("set_registration", qv_ZorvPart_SetRegistration),
    QV_VIDEO_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_VIDEO_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_VIDEO_SHARED("lock_size", qv_ZorvPart_LockSize),
    QV_VIDEO_OWN(set_video),
    QV_VIDEO_SHARED("set_mask", qv_ZorvPart_SetMask),
    QV_VIDEO_SHARED("set_mask_async", qv_ZorvPart_SetMask),
    QV_VIDEO_OWN(get_video_size),
    QV_VIDEO_OWN(play),
    QV_VIDEO_OWN(pause),
    QV_VIDEO_OWN(resume),
    QV_VIDEO_OWN(stop),
    QV_VIDEO_OWN(kill),
    QV_VIDEO_OWN(get_status),
    {nullptr, nullptr},
};

namespace {

// The return type makes the compiler convert to the part base. That base comes second in the
// class, so the pointer may need adjusting, and a cast through void* would lose that.
CZorvMenuItemPart* ReadVideo(QV::CLuaStack& stack) { return CZorvMIPVideo::Read(stack); }

constexpr const char* kQvVideoPlayEvent = "video_play";
constexpr const char* kQvVideoPauseEvent = "video_pause";
constexpr const char* kQvVideoStopEvent = "video_stop";
// Open modes are alternatives, one per open, while the play flags below are added together:
// playing once with the extra flag gives 1 + 4 = 5.
constexpr std::uint32_t kQvVideoOpenByName = 1;
constexpr std::uint32_t kQvVideoOpenPreload = 2;
constexpr std::uint32_t kQvVideoPlayOnce = 1;
constexpr std::uint32_t kQvVideoPlayFlag = 4;

}  // namespace

// ---- Life ---------------------------------------------------------------------------------------------

CZorvMIPVideo::~CZorvMIPVideo() = default;

const CZorvMethodIdMap& CZorvMIPVideo::GetMethodIdMap() {
    // Built once, on the first call, and shared by every video part; the language makes sure that
    // two threads cannot both build it.
    static const CZorvMethodIdMap map = [] {
        CZorvMethodIdMap built{};
        qv_Zorv_BuildMethodIdMapFromRows(built, kLuaMethods);
        return built;
    }();
    return map;
}

void CZorvMIPVideo::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadVideo);
    // The result is dropped on purpose: the call builds the map during registration, so that the
    // first InvokeMethod does not have to.
    GetMethodIdMap();
}

void CZorvMIPVideo::PushToLua(IStack& stack) { PushOrNil(stack, this); }

void CZorvMIPVideo::GetDescription(PartDescription& out) {
    out.kind = "Part Video";
    // The detail is the image's own name, not m_name, and stays empty until there is a movie with
    // a named image.
    qvImage* image = m_movie ? m_movie->GetImage() : nullptr;
    out.detail = image && image->name ? image->name : "";
}

// ---- The movie ----------------------------------------------------------------------------------------

void CZorvMIPVideo::Open(const std::string& name, bool preload) {
    static const char* const kExtensions[] = {".bik", ""};
    std::string path;
    // A name the content lookup does not find is tried as a path just as it was given.
    if (!qv_Content_GetRealPath("#MOVIES", kExtensions, name, path)) path = name;
    std::shared_ptr<QV::MovieDecoder::IMovie> movie;
    // The movie is created into a local pointer, so the part gives up its old movie only when the
    // new result is moved in, even if that result is null.
    qv_Movie_Create(movie, path, preload ? kQvVideoOpenPreload : kQvVideoOpenByName);
    m_movie = std::move(movie);
    // Tests the member, because the local pointer is empty after the move.
    m_name = m_movie ? name : kNoVideo;
}

bool CZorvMIPVideo::OpenSized(const std::string& name, bool preload) {
    Open(name, preload);
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The order of the tests matters: FrameSize may run rounds of pending graphics work, and a
    // part with no movie or a locked size returns before that wait. An unknown frame size still
    // counts as success, since the movie is open.
    if (!m_movie || IsSizeLocked() || !FrameSize(&width, &height)) return m_movie != nullptr;
    // Both results are stored before they are combined; with the calls inside the || a changed
    // width would skip the height. Going from 640x360 to 640x480 gives false and true, so the flag
    // is set.
    const bool widthChanged = SetWidth(static_cast<float>(width), 0, CTransitionManager::kNone);
    const bool heightChanged = SetHeight(static_cast<float>(height), 0, CTransitionManager::kNone);
    SetSizeSet(widthChanged || heightChanged);
    return true;
}

bool CZorvMIPVideo::FrameSize(std::int32_t* width, std::int32_t* height) const {
    QV_ASSERT_MSG(width && height, "FrameSize needs its width and height");
    *width = 0;
    *height = 0;
    qvImage* image = m_movie ? m_movie->GetImage() : nullptr;
    // Bounded: an image that never loads must not hold the menus for ever.
    for (int round = 0; image && !qv_Image_IsReady(image) && round < kSizeWaitRounds; ++round)
        qv_Graphics_ProcessPendingWork();
    // The wait loop can end because the image became ready or because its rounds ran out; this
    // second test tells the two apart. The outputs were zeroed earlier, so a false return leaves 0
    // and 0.
    if (!image || !qv_Image_IsReady(image)) return false;
    *width = static_cast<std::int32_t>(image->width.load());
    *height = static_cast<std::int32_t>(image->height.load());
    return true;
}

bool CZorvMIPVideo::Play(std::int32_t count, bool flag) {
    // Only the sign of the count matters: 0 and 5 both play once. With the flag, a count of 3
    // gives 1 + 4 = 5 and a count of -1 gives 2 + 4 = 6.
    std::uint32_t flags = count < 0 ? QV::MovieDecoder::kMoviePlay_Loop : kQvVideoPlayOnce;
    if (flag) flags += kQvVideoPlayFlag;
    return PlayFlags(flags);
}

bool CZorvMIPVideo::PlayFlags(std::uint32_t flags) {
    if (m_movie) {
        m_movie->Play(flags);
        // Polling straight away lets the play event go out with the next dispatch instead of
        // waiting for another update. A movie last seen playing that is still playing marks no
        // second play event.
        PollStatus();
    }
    const bool playing = m_movie && m_movie->GetState() == QV::MovieDecoder::kMovieState_Playing;
    // Scripts always hear back: a play that does not leave the movie playing reports a stop.
    if (!playing) m_stopPending = true;
    return playing;
}

void CZorvMIPVideo::Kill() {
    // Drops this part's share only; the movie lives on while another owner holds it. The video
    // name is kept.
    m_movie.reset();
    // Nothing more is heard of that movie.
    m_playPending = m_pausePending = m_stopPending = false;
    // The next movie's first poll is then not compared with a state the released movie was in.
    m_lastStatus = 0;
}

void CZorvMIPVideo::PollStatus() {
    if (!m_movie) return;
    // Done before the change test, so a movie that keeps playing marks the part active on each
    // poll and not just on the one where its state changed.
    if (m_lastStatus == QV::MovieDecoder::kMovieState_Playing) MarkActive();
    const std::int32_t status = m_movie->GetState();
    // Events come from changes only: a hundred polls of a playing movie mark one play event. A
    // state that comes and goes between two polls is not seen.
    if (status == m_lastStatus) return;
    MarkActive();
    m_lastStatus = status;
    switch (status) {
        case QV::MovieDecoder::kMovieState_Stopped:
        case QV::MovieDecoder::kMovieState_Finished: m_stopPending = true; break;
        case QV::MovieDecoder::kMovieState_Playing: m_playPending = true; break;
        case QV::MovieDecoder::kMovieState_Paused: m_pausePending = true; break;
        // Other states are still remembered in m_lastStatus, so leaving them counts as a change,
        // but they post nothing.
        default: break;
    }
}

// ---- Part operations ----------------------------------------------------------------------------------

void CZorvMIPVideo::InvokeMethod(std::uint32_t methodId, IStack& stack) {
    // The id indexes the map, so it is checked first. A negative row means that this class has no
    // method for the id; both cases are ignored quietly.
    if (methodId >= kQvMethodIdCount) return;
    const std::int32_t row = GetMethodIdMap()[methodId];
    if (row >= 0) (this->*kLuaMethods[row].method)(stack);
}

void CZorvMIPVideo::Update(const CZorvFrameInfo&) { PollStatus(); }

void CZorvMIPVideo::Draw(const CZorvDrawState& state) {
    qvImage* image = m_movie ? m_movie->GetImage() : nullptr;
    if (!image) return;
    qvV2 corners[4];
    // Sizes are cut to whole units before the transform: a width of 127.9 draws as 127.
    state.TransformRect(0.0f, 0.0f, static_cast<float>(static_cast<std::int32_t>(GetWidth())),
                        static_cast<float>(static_cast<std::int32_t>(GetHeight())), corners);
    // Listed as top left, top right, bottom left, bottom right; this has to match the order in
    // which the corners are filled, or the picture is twisted.
    const qvV2 uvs[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    const std::int32_t blend = state.blendMode == kQvZorvBlendNone ? kQvZorvBlendNormal : state.blendMode;
    // Inside a mask pass the corners are in the pass's target space: the quad goes into that target.
    qv_2D_DrawQuad(corners, uvs, nullptr, state.colour, static_cast<std::uint32_t>(blend), image, nullptr,
                   state.offscreenTarget);
}

void CZorvMIPVideo::DispatchEvents(IContentEventHandler* handler) {
    CZorvMenuItemPart::DispatchEvents(handler);
    // The name is copied: a handler may open another video.
    const std::string name = m_name;
    const auto post = [&](bool& pending, const char* event) {
        if (!pending) return;
        // Cleared before the handler runs, so an event the handler causes is kept for a later
        // post. With no handler the event is dropped, not saved.
        pending = false;
        if (handler) handler->OnContentEvent(this, event, name.c_str());
    };
    // Each flag is read when its turn comes: a play handler that kills the movie also clears a
    // pause or stop still waiting here.
    post(m_playPending, kQvVideoPlayEvent);
    post(m_pausePending, kQvVideoPauseEvent);
    post(m_stopPending, kQvVideoStopEvent);
}

// ---- Script methods -----------------------------------------------------------------------------------

int CZorvMIPVideo::set_video(IStack& stack) {
    // Without a name, or with nil, the current video stays open.
    if (stack.size() < 1 || stack.isNil(1)) return Done(stack);
    std::string name;
    {
        const char* text = nullptr;
        stack.get_qvText(text);
        // Copied because the text belongs to the script stack, which is finished with before the
        // open.
        name = text ? text : "";
    }
    const bool preload = stack.size() >= 1 ? Bool(stack) : false;
    Done(stack);
    Open(name, preload);
    return 0;
}

int CZorvMIPVideo::get_video_size(IStack& stack) {
    Done(stack);
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The result can be ignored: on failure both sizes are 0, and the script still gets two
    // numbers. The call may process pending graphics work while it waits for the image.
    FrameSize(&width, &height);
    stack.push_qvS32(width);
    stack.push_qvS32(height);
    return 2;
}

int CZorvMIPVideo::play(IStack& stack) {
    // Each read takes its argument, so the same size test then asks for the next one. A missing
    // count plays once, and a missing flag is false.
    const std::int32_t count = stack.size() >= 1 ? S32(stack) : 0;
    const bool flag = stack.size() >= 1 ? Bool(stack) : false;
    Done(stack);
    Play(count, flag);
    return 0;
}

int CZorvMIPVideo::pause(IStack& stack) {
    Done(stack);
    // No event is marked here; "video_pause" follows when a poll finds the changed state.
    if (m_movie) m_movie->Pause();
    return 0;
}

int CZorvMIPVideo::resume(IStack& stack) {
    Done(stack);
    if (m_movie) m_movie->Resume();
    return 0;
}

int CZorvMIPVideo::stop(IStack& stack) {
    Done(stack);
    // The movie stays open and can be played again, unlike after kill, which releases it.
    if (m_movie) m_movie->Rewind();
    return 0;
}

int CZorvMIPVideo::kill(IStack& stack) {
    Done(stack);
    Kill();
    return 0;
}

int CZorvMIPVideo::get_status(IStack& stack) {
    Done(stack);
    if (m_movie) {
        // Asks the movie itself rather than m_lastStatus, so a script can see a new state before
        // its event is posted.
        stack.push_qvS32(m_movie->GetState());
    } else {
        stack.return_nil();
    }
    return 1;
}

int CZorvMIPVideo::video_frame(IStack& stack) {
    Done(stack);
    if (m_movie) {
        stack.push_qvU32(m_movie->GetCurrentFrame());
    } else {
        // Nil tells a part without a movie from a movie at frame 0.
        stack.return_nil();
    }
    return 1;
}

int CZorvMIPVideo::video_frame_count(IStack& stack) {
    Done(stack);
    if (m_movie) {
        stack.push_qvU32(m_movie->GetFrameCount());
    } else {
        stack.return_nil();
    }
    return 1;
}
