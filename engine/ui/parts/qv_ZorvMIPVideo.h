// CZorvMIPVideo: a part that shows a movie's frame image and tells the item's script when the movie
// starts, pauses and stops ("video_play", "video_pause", "video_stop", each with the video name). The
// movie is shared with the movie service, which decodes it; the part polls its status each update while
// it plays. Animation data reaches its methods through its opcode map. "QV_ZorvMIPVideo" to scripts.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"
#include "engine/ui/services/qv_ZorvMethodIdMap.h"

namespace QV::MovieDecoder {
class IMovie;
}

class CZorvMIPVideo : public QV::CLuaClass<CZorvMIPVideo>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPVideo";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPVideo> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    // The video name after an open that found no movie.
    static constexpr const char* kNoVideo = "[NONE]";
    // How many rounds of pending graphics work get_video_size waits for the frame image.
    static constexpr int kSizeWaitRounds = 100;

    CZorvMIPVideo() = default;
    ~CZorvMIPVideo() override;

    void InvokeMethod(std::uint32_t methodId, IStack& stack) override;
    void Update(const CZorvFrameInfo& frame) override;
    // The frame image as one quad over the part's box (a mask changes nothing here).
    void Draw(const CZorvDrawState& state) override;
    // "video_play", "video_pause", "video_stop", in that order, when pending.
    void DispatchEvents(IContentEventHandler* handler) override;
    void GetDescription(PartDescription& out) override;
    void PushToLua(IStack& stack) override;

    // Opens the movie (open mode 2 with the flag, else 1); without one the name becomes "[NONE]".
    void Open(const std::string& name, bool preload);
    // Game code's open: as Open, and the part takes the movie's frame size unless its size is locked (the
    // size-set flag records whether that changed the size). True when a movie is open.
    bool OpenSized(const std::string& name, bool preload);
    // Play flags: 2 (loop) for a negative count, else 1, plus 4 with the flag; false unless it plays.
    bool Play(std::int32_t count, bool flag);
    // Game code's play with the movie's own flags; false unless it plays (a stop is then reported).
    bool PlayFlags(std::uint32_t flags);
    void Kill();
    // Reads the movie's status; a change marks the event it stands for.
    void PollStatus();
    const std::string& GetVideoName() const { return m_name; }
    QV::MovieDecoder::IMovie* GetMovie() const { return m_movie.get(); }

    static const CZorvMethodIdMap& GetMethodIdMap();
    static void Register(lua_State* L);

    int set_video(IStack& stack);
    int get_video_size(IStack& stack);
    int play(IStack& stack);
    int pause(IStack& stack);
    int resume(IStack& stack);
    int stop(IStack& stack);
    int kill(IStack& stack);
    int get_status(IStack& stack);
    int video_frame(IStack& stack);
    int video_frame_count(IStack& stack);

private:
    // The frame image's size, waited for a bounded while; false (0, 0) without a movie or a loaded image.
    bool FrameSize(std::int32_t* width, std::int32_t* height) const;

    std::shared_ptr<QV::MovieDecoder::IMovie> m_movie;
    bool m_stopPending = false;
    bool m_pausePending = false;
    bool m_playPending = false;
    std::int32_t m_lastStatus = 0;
    std::string m_name;
};
