/*
 * Binds the animation part to scripts and runs its playback. A method table sends each call either
 * to an operation shared between parts or to one of the methods here, which act on the single
 * animation the part holds. Image sequences and two of the flip book calls replace that animation,
 * and most other calls do nothing to it while there is none. Starting playback stores how many
 * runs are left; Update advances the animation, begins the next run when one ends and keeps the
 * part active meanwhile. Scripts count frames from 1, the animation from 0.
 */
#include "engine/ui/parts/qv_ZorvMIPAnimation.h"

#include <string>
#include <vector>

#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"

#define QV_ANIMATION_SHARED(name, method) {name, &CZorvMIPAnimation::CallShared<method>}
// The script name is the method's own identifier turned into text, so renaming a method also
// renames what scripts call.
#define QV_ANIMATION_OWN(name) {#name, &CZorvMIPAnimation::name}

// InvokeMethod finds rows by index through a map built from this same table; the null pair closes
// it.
const QV::LuaClassMethod<CZorvMIPAnimation> CZorvMIPAnimation::kLuaMethods[] = {
    QV_ANIMATION_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_ANIMATION_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_ANIMATION_SHARED("set_origin", qv_ZorvPart_SetOrigin),
    QV_ANIMATION_SHARED("set_origin_x", qv_ZorvPart_SetOriginX),
    QV_ANIMATION_SHARED("set_origin_y", qv_ZorvPart_SetOriginY),
    QV_ANIMATION_SHARED("get_origin", qv_ZorvPart_GetOrigin),
    QV_ANIMATION_SHARED("set_position", qv_ZorvPart_SetPosition),
    QV_ANIMATION_SHARED("set_position_x", qv_ZorvPart_SetPositionX),
    QV_ANIMATION_SHARED("set_position_y", qv_ZorvPart_SetPositionY),
    QV_ANIMATION_SHARED("move", qv_ZorvPart_Move),
    QV_ANIMATION_SHARED("move_x", qv_ZorvPart_MoveX),
    QV_ANIMATION_SHARED("move_y", qv_ZorvPart_MoveY),
    QV_ANIMATION_SHARED("get_position", qv_ZorvPart_GetPosition),
    QV_ANIMATION_SHARED("set_velocity", qv_ZorvPart_SetVelocity),
    QV_ANIMATION_SHARED("get_velocity", qv_ZorvPart_GetVelocity),
    QV_ANIMATION_SHARED("is_moving", qv_ZorvPart_IsMoving),
    QV_ANIMATION_SHARED("set_size", qv_ZorvPart_SetSize),
    QV_ANIMATION_SHARED("set_width", qv_ZorvPart_SetWidth),
    QV_ANIMATION_SHARED("set_height", qv_ZorvPart_SetHeight),
    QV_ANIMATION_SHARED("set_scale", qv_ZorvPart_SetScale),
    QV_ANIMATION_SHARED("set_scale_x", qv_ZorvPart_SetScaleX),
    QV_ANIMATION_SHARED("set_scale_y", qv_ZorvPart_SetScaleY),
    // The table holds these two twice; the later rows bind the same operations.
    QV_ANIMATION_SHARED("set_scale_x", qv_ZorvPart_SetScaleX),
    QV_ANIMATION_SHARED("set_scale_y", qv_ZorvPart_SetScaleY),
    QV_ANIMATION_SHARED("get_scale", qv_ZorvPart_GetScale),
    QV_ANIMATION_SHARED("get_size", qv_ZorvPart_GetSize),
    QV_ANIMATION_SHARED("is_sizing", qv_ZorvPart_IsSizing),
    QV_ANIMATION_SHARED("set_colour", qv_ZorvPart_SetColour),
    QV_ANIMATION_SHARED("set_red", qv_ZorvPart_SetRed),
    QV_ANIMATION_SHARED("set_green", qv_ZorvPart_SetGreen),
    QV_ANIMATION_SHARED("set_blue", qv_ZorvPart_SetBlue),
    QV_ANIMATION_SHARED("set_alpha", qv_ZorvPart_SetAlpha),
    QV_ANIMATION_SHARED("get_colour", qv_ZorvPart_GetColour),
    QV_ANIMATION_SHARED("get_alpha", qv_ZorvPart_GetAlpha),
    QV_ANIMATION_SHARED("is_alpha_changing", qv_ZorvPart_IsAlphaChanging),
    QV_ANIMATION_SHARED("is_colour_changing", qv_ZorvPart_IsColourChanging),
    QV_ANIMATION_SHARED("set_rotation", qv_ZorvPart_SetRotation),
    QV_ANIMATION_SHARED("rotate", qv_ZorvPart_Rotate),
    QV_ANIMATION_SHARED("is_rotating", qv_ZorvPart_IsRotating),
    QV_ANIMATION_SHARED("get_rotation", qv_ZorvPart_GetRotation),
    QV_ANIMATION_SHARED("set_rot_velocity", qv_ZorvPart_SetRotVelocity),
    QV_ANIMATION_SHARED("get_rot_velocity", qv_ZorvPart_GetRotVelocity),
    QV_ANIMATION_SHARED("set_visible", qv_ZorvPart_SetVisible),
    QV_ANIMATION_SHARED("is_visible", qv_ZorvPart_IsVisible),
    QV_ANIMATION_SHARED("hide", qv_ZorvPart_Hide),
    QV_ANIMATION_SHARED("show", qv_ZorvPart_Show),
    QV_ANIMATION_SHARED("set_debug", qv_ZorvPart_SetDebug),
    QV_ANIMATION_SHARED("set_blend_mode", qv_ZorvPart_SetBlendMode),
    QV_ANIMATION_SHARED("get_blend_mode", qv_ZorvPart_GetBlendMode),
    QV_ANIMATION_OWN(set_image_sequence),
    QV_ANIMATION_OWN(set_frame_time),
    QV_ANIMATION_OWN(get_frame_time),
    QV_ANIMATION_OWN(play),
    QV_ANIMATION_OWN(play_loop),
    QV_ANIMATION_OWN(pause),
    QV_ANIMATION_OWN(resume),
    QV_ANIMATION_OWN(stop),
    QV_ANIMATION_OWN(is_playing),
    QV_ANIMATION_OWN(set_current_frame),
    QV_ANIMATION_OWN(get_current_frame),
    QV_ANIMATION_OWN(advance_frame),
    QV_ANIMATION_SHARED("set_normalised_origin", qv_ZorvPart_SetNormalisedOrigin),
    QV_ANIMATION_SHARED("set_part_origin", qv_ZorvPart_SetPartOrigin),
    QV_ANIMATION_SHARED("get_part_origin", qv_ZorvPart_GetPartOrigin),
    QV_ANIMATION_OWN(set_uv),
    QV_ANIMATION_SHARED("set_skew", qv_ZorvPart_SetSkew),
    QV_ANIMATION_SHARED("get_skew", qv_ZorvPart_GetSkew),
    QV_ANIMATION_SHARED("set_skew_x", qv_ZorvPart_SetSkewX),
    QV_ANIMATION_SHARED("get_skew_x", qv_ZorvPart_GetSkewX),
    QV_ANIMATION_SHARED("set_skew_y", qv_ZorvPart_SetSkewY),
    QV_ANIMATION_SHARED("get_skew_y", qv_ZorvPart_GetSkewY),
    QV_ANIMATION_SHARED("is_skewing", qv_ZorvPart_IsSkewing),
    QV_ANIMATION_OWN(set_fb2_image),
    QV_ANIMATION_OWN(set_fb2_set_num_frames),
    QV_ANIMATION_OWN(set_fb2_set_frame_image),
    QV_ANIMATION_OWN(set_fb2_set_frame_uv),
    QV_ANIMATION_OWN(set_fb2_set_frame_size),
    QV_ANIMATION_OWN(set_fb2_set_frame_page),
    QV_ANIMATION_OWN(set_fb2_set_looping),
    QV_ANIMATION_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_ANIMATION_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_ANIMATION_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_ANIMATION_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_ANIMATION_SHARED("lock_size", qv_ZorvPart_LockSize),
    {nullptr, nullptr},
};

#undef QV_ANIMATION_SHARED
#undef QV_ANIMATION_OWN

using namespace qv_zorv_args;

namespace qv_animation_part {
namespace {

// A plain function with the base part type as its result, the form in which the shared part code
// is handed this class's reader.
CZorvMenuItemPart* ReadAnimation(QV::CLuaStack& stack) { return CZorvMIPAnimation::Read(stack); }

// Seconds to whole milliseconds, truncated toward zero; values beyond the range of a millisecond count
// (or not numbers) hold at its ends.
std::int32_t SecondsToMs(float seconds) {
    // For example 0.0255 seconds is 25.5 and becomes 25, and -0.0255 becomes -25.
    const float ms = seconds * 1000.0f;
    // The negated comparison is also true for a NaN, which gives 0; any other value arriving here
    // is too low and gives INT32_MIN.
    if (!(ms > -2147483648.0f)) return ms != ms ? 0 : INT32_MIN;
    // 2147483520 is the largest float below 2^31. Stopping there keeps the cast below in range,
    // since converting a float outside the integer's range is undefined.
    if (!(ms < 2147483520.0f)) return INT32_MAX;
    return static_cast<std::int32_t>(ms);
}

}  // namespace
}  // namespace qv_animation_part

// ---- Life ---------------------------------------------------------------------------------------------

const CZorvMethodIdMap& CZorvMIPAnimation::GetMethodIdMap() {
    // Built on the first call and kept, so later lookups pay nothing for it.
    static const CZorvMethodIdMap map = [] {
        CZorvMethodIdMap built{};
        qv_Zorv_BuildMethodIdMapFromRows(built, kLuaMethods);
        return built;
    }();
    return map;
}

void CZorvMIPAnimation::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &qv_animation_part::ReadAnimation);
    // The result is dropped on purpose: calling it here builds the map at registration instead of
    // during the first InvokeMethod.
    GetMethodIdMap();
}

// ---- Part operations ------------------------------------------------------------------------------------

void CZorvMIPAnimation::SetBlendMode(std::int32_t mode) {
    // The mode is stored in the animation, not in the part. A mode set before there is an
    // animation is lost, and a replacement animation starts again at 0.
    if (m_animation) m_animation->SetBlendMode(mode);
}

std::int32_t CZorvMIPAnimation::GetBlendMode() const { return m_animation ? m_animation->GetBlendMode() : 0; }

void CZorvMIPAnimation::InvokeMethod(std::uint32_t methodId, IStack& stack) {
    // The id indexes the map directly, so it must be below the count.
    if (methodId >= kQvMethodIdCount) return;
    const CZorvMethodIdMap& map = GetMethodIdMap();
    const auto run = [&](std::uint32_t id) {
        const std::int32_t row = map[id];
        // A negative row means this class has no method for the id, and the call is ignored.
        if (row >= 0) (this->*kLuaMethods[row].method)(stack);
    };
    // Hiding stops playback before the part is hidden, and showing starts it after the part is
    // shown. Neither stop nor play reads an argument, so they can share the stack with the call
    // they accompany.
    if (methodId == kHideId) run(kStopId);
    run(methodId);
    if (methodId == kShowId) run(kPlayId);
}

// One update either advances the present run or deals with its end. With play_loop(3) the first
// run starts with 3 left; the ends of the runs bring that to 2, 1 and 0, and the last starts
// nothing, so three runs play. A negative count is not lowered and repeats without end, while 0
// lets the present run finish and adds none.
void CZorvMIPAnimation::Update(const CZorvFrameInfo& frame) {
    // A paused part returns without marking itself active, which is why resume has to do so.
    if (!m_animation || m_paused) return;
    if (m_animation->IsPlaying()) {
        m_animation->Update(&frame);
        // Asked again because the step just taken may have finished the run.
        if (m_animation->IsPlaying()) {
            MarkActive();
            return;
        }
    }
    // The run ended, now or earlier.
    if (m_runsLeft > 0) --m_runsLeft;
    // An animation without frames cannot start a run, so the part is not marked active and can go
    // idle.
    if (m_runsLeft != 0 && m_animation->GetFrameCount() != 0) m_animation->StartRun();
    if (m_animation->IsPlaying()) MarkActive();
}

void CZorvMIPAnimation::Draw(const CZorvDrawState& state) {
    // Drawing does not look at the paused or playing state, so a paused or finished animation
    // keeps showing its current frame.
    if (m_animation) m_animation->Draw(*this, state);
}

void CZorvMIPAnimation::GetDescription(PartDescription& out) { out.kind = "Part Flipbook Animation"; }

void CZorvMIPAnimation::PushToLua(IStack& stack) { PushOrNil(stack, this); }

// Callers must have checked that there is an animation. The pause is cleared because Update would
// otherwise return before advancing the new run.
void CZorvMIPAnimation::Start(std::int32_t runs) {
    m_paused = false;
    m_animation->StartRun();
    m_runsLeft = runs;
    MarkActive();
}

// The old animation goes first, dropping its image references before the new one exists. The flip
// book keeps a plain pointer to this part, and the returned reference holds until the animation is
// next replaced.
CAnimation& CZorvMIPAnimation::NewFlipBook() {
    m_animation.reset();
    m_animation = std::make_unique<CFlipBook2Animation>(this);
    return *m_animation;
}

// ---- Script methods -------------------------------------------------------------------------------------

int CZorvMIPAnimation::set_image_sequence(IStack& stack) {
    // Only a script call can pass a table: an animation file's instruction gives names.
    auto* lua = dynamic_cast<QV::CLuaStack*>(&stack);
    // Three forms are accepted: a table with an "image" key describes a grid, any other table is a
    // list of image names, and without a table the arguments themselves are the names.
    if (lua && stack.size() >= 1 && stack.isTable(1)) {
        m_animation.reset();
        QV::CLuaTable table(*lua);
        lua->get_CLuaTable(table);
        // Every value is read (a missing or mistyped one raises the typed read's error) before anything
        // is made, so an error leaves the part without an animation and nothing half-built.
        if (table["image"].Exists()) {
            const char* image = table["image"].GetText();
            const char* mask = table["mask"].GetText();
            const qvU32 columns = table["columns"].GetU32();
            const qvU32 rows = table["rows"].GetU32();
            const qvU32 start = table["start"].GetU32();
            const qvU32 count = table["count"].GetU32();
            auto grid = std::make_unique<CMultFrameAnimation>();
            // Cells are numbered from 1, row by row: with 4 columns, 2 rows, start 3 and count 5,
            // the frames are cells 3 to 7.
            grid->Setup(*this, image, columns, rows, start, count);
            grid->SetMask(mask);
            m_animation = std::move(grid);
        } else {
            const int length = table.Length();
            for (int i = 1; i <= length; ++i)
                if (!table[i].IsString()) table[i].GetText();  // raises before anything is made
            // A negative length is held at 0, since the cast would turn it into an enormous size.
            std::vector<const char*> names(static_cast<std::size_t>(length > 0 ? length : 0));
            // Lua entries count from 1, the vector from 0. The loop above has already checked that
            // each entry is a string.
            for (int i = 0; i < length; ++i) names[static_cast<std::size_t>(i)] = table[i + 1].GetText();
            auto list = std::make_unique<CMultImageAnimation>();
            list->SetFrameCount(static_cast<std::uint32_t>(names.size()));
            for (std::size_t i = 0; i < names.size(); ++i)
                list->SetFrameImageByName(static_cast<std::uint32_t>(i), names[i]);
            // Has to follow the loop, as the size comes from the first frame's image.
            list->SizePartToFirstImage(*this);
            // This kind keeps one texture window for all its frames, so setting it through frame 0
            // covers the list.
            list->SetFrameUV(0, 0.0f, 0.0f, 1.0f, 1.0f);
            m_animation = std::move(list);
        }
        return Done(stack);
    }
    // A name that is no text raises before anything is made.
    for (int i = 1; i <= stack.size(); ++i) {
        if (stack.isString(i)) continue;
        // Drops the good names ahead of the bad one so that the typed read meets it at the front
        // and raises its error. If the third argument is bad, two are dropped.
        stack.popFront(i - 1);
        std::string bad;
        stack.get_textAsString(bad);
        break;
    }
    // Copied into strings because reading takes the values off the stack. No arguments at all
    // gives an animation with no frames.
    std::vector<std::string> names;
    while (stack.size() > 0) {
        std::string name;
        stack.get_textAsString(name);
        names.push_back(std::move(name));
    }
    // Unlike the table forms, this one gives up the old animation after the names are read, so a
    // bad name leaves the part as it was.
    m_animation.reset();
    auto list = std::make_unique<CMultImageAnimation>();
    list->SetFrameCount(static_cast<std::uint32_t>(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i)
        list->SetFrameImageByName(static_cast<std::uint32_t>(i), names[i].c_str());
    list->SizePartToFirstImage(*this);
    m_animation = std::move(list);
    return Done(stack);
}

int CZorvMIPAnimation::set_frame_time(IStack& stack) {
    const float seconds = Scalar(stack);
    // The time belongs to the present animation. Without one it is dropped, and a new animation
    // starts at the default of 50 ms.
    if (m_animation) m_animation->SetFrameTimeMs(qv_animation_part::SecondsToMs(seconds));
    return Done(stack);
}

int CZorvMIPAnimation::get_frame_time(IStack& stack) {
    Done(stack);
    // Whole milliseconds are what was stored, so 0.0255 set earlier reads back as about 0.025.
    stack.push_qvScalar(m_animation ? static_cast<float>(m_animation->GetFrameTimeMs()) * 0.001f : 0.0f);
    return 1;
}

int CZorvMIPAnimation::play(IStack& stack) {
    // -1 repeats without end and 0 plays one run. The looping flag is read here, so changing it
    // later does not alter a run count already set.
    if (m_animation) Start(m_looping ? -1 : 0);
    return Done(stack);
}

int CZorvMIPAnimation::play_loop(IStack& stack) {
    // Without an argument this is a single run; a negative count repeats without end. The looping
    // flag plays no part.
    const std::int32_t runs = stack.size() >= 1 ? S32(stack) : 1;
    if (m_animation) Start(runs);
    return Done(stack);
}

int CZorvMIPAnimation::pause(IStack& stack) {
    // The animation itself is untouched, so is_playing still reports true for a run that is
    // paused.
    m_paused = true;
    return Done(stack);
}

int CZorvMIPAnimation::resume(IStack& stack) {
    m_paused = false;
    // Without this a resumed part would wait for something else to wake its subtree.
    MarkActive();
    return Done(stack);
}

int CZorvMIPAnimation::stop(IStack& stack) {
    if (m_animation) {
        m_paused = false;
        // Halting leaves the current frame in place, so the part goes on showing it.
        if (m_animation->GetFrameCount() != 0) m_animation->Halt();
        // Clears the runs still owed by play_loop: stopped during the first of three, the part
        // would otherwise begin two more from Update.
        m_runsLeft = m_looping ? -1 : 0;
        // A looping part starts its next run at the next update.
        if (m_runsLeft != 0) MarkActive();
    }
    return Done(stack);
}

int CZorvMIPAnimation::is_playing(IStack& stack) { return PushBool(stack, m_animation && m_animation->IsPlaying()); }

int CZorvMIPAnimation::set_current_frame(IStack& stack) {
    // With 5 frames, 3 selects index 2, while 6 and 0 both select index 4. Without frames the
    // index is 0.
    const std::uint32_t frame = U32(stack);
    if (m_animation) {
        const std::uint32_t count = m_animation->GetFrameCount();
        // Compared unsigned: frame 0 counts as too large and selects the last frame.
        m_animation->SetCurrentFrame(frame - 1u < count ? frame - 1u : (count ? count - 1u : 0u));
    }
    return Done(stack);
}

int CZorvMIPAnimation::get_current_frame(IStack& stack) {
    Done(stack);
    // Gives 1 without an animation, the same answer as for the first frame.
    stack.push_qvU32(m_animation ? m_animation->GetCurrentFrame() + 1u : 1u);
    return 1;
}

int CZorvMIPAnimation::advance_frame(IStack& stack) {
    // Held in 64 bits so that adding any step to the current frame cannot overflow.
    const std::int64_t n = S32(stack);
    // The count is the divisor below, so it must not be 0.
    if (m_animation && m_animation->GetFrameCount() != 0) {
        const std::int64_t count = m_animation->GetFrameCount();
        std::int64_t frame = (static_cast<std::int64_t>(m_animation->GetCurrentFrame()) + n) % count;
        // The remainder takes the sign of the sum. From index 1 of 5 frames, a step of -3 gives
        // -2, which becomes index 3.
        if (frame < 0) frame += count;
        m_animation->SetCurrentFrame(static_cast<std::uint32_t>(frame));
    }
    return Done(stack);
}

int CZorvMIPAnimation::set_uv(IStack& stack) {
    float rect[4];
    for (float& value : rect) value = Scalar(stack);
    // Frame 0 is addressed whatever the kind. An image list has one window for all frames, but a
    // grid or flip book has one per frame, so there the other frames' windows are not addressed.
    if (m_animation) m_animation->SetFrameUV(0, rect[0], rect[1], rect[2], rect[3]);
    return Done(stack);
}

int CZorvMIPAnimation::set_fb2_image(IStack& stack) {
    std::string name;
    // The name may be left out; it is read to take it off the stack, as the flip book does not use
    // it.
    if (stack.size() >= 1) stack.get_textAsString(name);
    NewFlipBook().SetImage(name.c_str());
    return Done(stack);
}

int CZorvMIPAnimation::set_fb2_set_num_frames(IStack& stack) {
    const std::uint32_t count = U32(stack);
    // Starts a new flip book, so this call must come before those that fill in frames: anything
    // set earlier, blend mode and frame time included, goes with the old animation.
    NewFlipBook().SetFrameCount(count);
    return Done(stack);
}

int CZorvMIPAnimation::set_fb2_set_frame_image(IStack& stack) {
    const std::uint32_t frame = U32(stack);
    std::string name;
    if (stack.size() >= 1) stack.get_textAsString(name);
    // Script frame 1 is index 0. A flip book acts on this; the other two kinds inherit an empty
    // SetFrameImage and ignore it. A missing name is passed as an empty string.
    if (m_animation) m_animation->SetFrameImage(frame - 1u, name.c_str());
    return Done(stack);
}

int CZorvMIPAnimation::set_fb2_set_frame_uv(IStack& stack) {
    const std::uint32_t frame = U32(stack);
    float rect[4];
    for (float& value : rect) value = Scalar(stack);
    // Every kind of animation has its own SetFrameUV, so this also reaches grids and image lists.
    if (m_animation) m_animation->SetFrameUV(frame - 1u, rect[0], rect[1], rect[2], rect[3]);
    return Done(stack);
}

int CZorvMIPAnimation::set_fb2_set_frame_size(IStack& stack) {
    const std::uint32_t frame = U32(stack);
    const std::uint32_t width = U32(stack);
    const std::uint32_t height = U32(stack);
    // Sizes arrive as whole numbers and are stored as floats; kinds other than the flip book
    // ignore them.
    if (m_animation) m_animation->SetFrameSize(frame - 1u, static_cast<float>(width), static_cast<float>(height));
    return Done(stack);
}

int CZorvMIPAnimation::set_fb2_set_frame_page(IStack& stack) {
    const std::uint32_t frame = U32(stack);
    std::uint32_t values[4];
    // The order is x, y, page width, page height.
    for (std::uint32_t& value : values) value = U32(stack);
    if (m_animation)
        m_animation->SetFramePage(frame - 1u, static_cast<float>(values[0]), static_cast<float>(values[1]),
                                  static_cast<float>(values[2]), static_cast<float>(values[3]));
    return Done(stack);
}

int CZorvMIPAnimation::set_fb2_set_looping(IStack& stack) {
    // Kept in the part, so it outlasts a change of animation. It takes effect at the next play or
    // stop.
    m_looping = Bool(stack);
    return Done(stack);
}
