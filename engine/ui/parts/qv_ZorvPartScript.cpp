/*
 * Carries script calls over to the CZorvMenuItemPart base. A setter takes its own arguments from
 * the front of the stack, then the optional timing where it has one, calls the part and lets Done
 * drop the rest. A getter clears the arguments first and then pushes, so that only its results
 * remain, and returns how many there are. Beside these stands one shared, locked list of Lua class
 * names with reader functions: part classes add themselves to it, and qv_ZorvPart_Read searches it
 * to turn a script object into a part pointer.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"

namespace {

using namespace qv_zorv_args;

// Scripts speak in seconds and units per second, while the part works in milliseconds. This factor
// turns durations into ms and the part's rates into per-second values.
constexpr float kQvMsPerSecond = 1000.0f;
// The channel argument of set_tint that stands for red, green and blue together, followed by three
// values instead of one.
constexpr std::uint32_t kQvTintAll = 4;

// One row of the class list. The name is held as a std::string, so the text passed at registration
// need not outlive the call.
struct PartClass {
    std::string luaName;
    CZorvMenuItemPart* (*read)(QV::CLuaStack& stack);
};

// Guarded by its mutex: classes register from whichever thread makes a menu system.
struct PartClasses {
    std::mutex lock;
    std::vector<PartClass> rows;
};
// The list is built on the first call, and the language makes that first construction thread-safe.
// A class can therefore register at any point without depending on the order in which globals are
// set up.
PartClasses& Classes() {
    static PartClasses classes;
    return classes;
}

// The timing a setter hands on to its part. Zero in both fields means the change happens at once.
struct Timing {
    std::uint32_t durationMs = 0;
    std::uint32_t transition = 0;
};

// Must be called after a setter has read its own arguments, because it takes whatever stands at
// the front of the stack. Called earlier, it would take a coordinate for the duration.
Timing Transition(IStack& stack) {
    Timing timing;
    ReadTransitionArgs(stack, &timing.durationMs, &timing.transition);
    return timing;
}

// The Push helpers clear the arguments before pushing. The other way round, Done would drop the
// results as well. The values passed in are already computed by then, so a getter may read the
// part in the call itself.
int Push(IStack& stack, float a) {
    Done(stack);
    stack.push_qvScalar(a);
    return 1;
}

int Push(IStack& stack, float a, float b) {
    Done(stack);
    stack.push_qvScalar(a).push_qvScalar(b);
    return 2;
}

// Picks one byte out of a packed colour, with alpha in the top byte, then red, green and blue. For
// 0x80FF4020, shift 24 gives 128, shift 16 gives 255, shift 8 gives 64 and shift 0 gives 32.
int PushChannel(IStack& stack, std::uint32_t colour, int shift) {
    Done(stack);
    stack.push_qvS32(static_cast<qvS32>((colour >> shift) & 0xFFu));
    return 1;
}

// Always reports one result: a null part becomes nil, so a script can test the return value of a
// lookup that found nothing.
int PushPart(IStack& stack, CZorvMenuItemPart* part) {
    Done(stack);
    if (part) {
        part->PushToLua(stack);
    } else {
        stack.return_nil();
    }
    return 1;
}

}  // namespace

void ReadTransitionArgs(IStack& stack, std::uint32_t* durationMs, std::uint32_t* transition) {
    // Both pointers are required, since they are written without a further check.
    QV_ASSERT_MSG(durationMs && transition, "ReadTransitionArgs needs its duration ms and transition");
    *durationMs = 0;
    *transition = 0;
    if (stack.size() < 1) return;
    double seconds = 0.0;
    stack.get_qvDouble(seconds);
    // Fractions of a millisecond are cut off, not rounded: 1.5 seconds gives 1500, while 0.0015
    // seconds gives 1. The arithmetic is done in double so that long times keep their whole
    // milliseconds.
    const double ms = std::trunc(seconds * kQvMsPerSecond);
    // A negative or absurd time has no run to animate: at once.
    *durationMs = ms > 0.0 && ms < 4294967295.0 ? static_cast<std::uint32_t>(ms) : 0u;
    *transition = CTransitionManager::kLinear;
    // The duration has been taken off the front by now, so this size counts only what follows it.
    // With a duration but no type, the linear transition set above stands.
    if (stack.size() < 1) return;
    qvS32 type = 0;
    stack.get_qvS32(type);
    *transition = static_cast<std::uint32_t>(type);
}

// The first registration of a name wins. A repeat, such as a second menu system registering the
// same classes, leaves the list as it is, and a null name or reader is ignored.
void qv_ZorvPart_RegisterClass(const char* luaName, CZorvMenuItemPart* (*read)(QV::CLuaStack& stack)) {
    if (!luaName || !read) return;
    PartClasses& classes = Classes();
    std::lock_guard<std::mutex> hold(classes.lock);
    for (const PartClass& row : classes.rows) {
        if (row.luaName == luaName) return;
    }
    classes.rows.push_back({luaName, read});
}

CZorvMenuItemPart* qv_ZorvPart_Read(QV::CLuaStack& stack) {
    if (stack.size() < 1) return nullptr;
    // Only the function pointer is taken out of the list. A reference to the row could dangle once
    // the lock is dropped, because a registration on another thread may make the vector
    // reallocate.
    CZorvMenuItemPart* (*read)(QV::CLuaStack&) = nullptr;
    {
        PartClasses& classes = Classes();
        std::lock_guard<std::mutex> hold(classes.lock);
        // Rows are tried in the order of registration and the first class that matches supplies
        // the reader.
        for (const PartClass& row : classes.rows) {
            if (stack.isClass(row.luaName.c_str(), 1)) {
                read = row.read;
                break;
            }
        }
    }
    // Called after the lock's scope has ended. The mutex is not recursive, so a reader that
    // registered a class or read another part under the lock would deadlock. Taking the argument
    // off the stack is the reader's job on this path.
    if (read) return read(stack);
    // No class matched, so the argument is removed here. Callers can then go on with the next
    // argument whether or not a part was found.
    stack.popFront(1);
    return nullptr;
}

// ---- Ids and position -------------------------------------------------------------------------------

int qv_ZorvPart_GetPartId(CZorvMenuItemPart& part, IStack& stack) {
    Done(stack);
    stack.push_qvU32(part.GetPartId());
    return 1;
}

int qv_ZorvPart_SetPartId(CZorvMenuItemPart& part, IStack& stack) {
    part.SetPartId(U32(stack));
    return Done(stack);
}

int qv_ZorvPart_SetPosition(CZorvMenuItemPart& part, IStack& stack) {
    // The values are read into locals, one statement each, because C++ does not fix the order in
    // which call arguments are evaluated. With Scalar written straight into the call below, x and
    // y could be swapped. The other setters with several values rely on the same pattern.
    const float x = Scalar(stack);
    const float y = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetPosition(x, y, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_SetPositionX(CZorvMenuItemPart& part, IStack& stack) {
    const float x = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetPositionX(x, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_SetPositionY(CZorvMenuItemPart& part, IStack& stack) {
    const float y = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetPositionY(y, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_Move(CZorvMenuItemPart& part, IStack& stack) {
    const float dx = Scalar(stack);
    const float dy = Scalar(stack);
    const Timing t = Transition(stack);
    part.Move(dx, dy, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_MoveX(CZorvMenuItemPart& part, IStack& stack) {
    const float dx = Scalar(stack);
    const Timing t = Transition(stack);
    part.MoveX(dx, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_MoveY(CZorvMenuItemPart& part, IStack& stack) {
    const float dy = Scalar(stack);
    const Timing t = Transition(stack);
    part.MoveY(dy, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_GetPosition(CZorvMenuItemPart& part, IStack& stack) { return Push(stack, part.GetX(), part.GetY()); }

int qv_ZorvPart_GetPositionX(CZorvMenuItemPart& part, IStack& stack) { return Push(stack, part.GetX()); }

int qv_ZorvPart_GetPositionY(CZorvMenuItemPart& part, IStack& stack) { return Push(stack, part.GetY()); }

// The velocity can be given a duration like the other setters, but its transition type is read and
// dropped: the part's SetVelocity takes only the time.
int qv_ZorvPart_SetVelocity(CZorvMenuItemPart& part, IStack& stack) {
    const float vx = Scalar(stack);
    const float vy = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetVelocity(vx, vy, t.durationMs);
    return Done(stack);
}

int qv_ZorvPart_GetVelocity(CZorvMenuItemPart& part, IStack& stack) {
    return Push(stack, part.GetRate(part.XField()) * kQvMsPerSecond, part.GetRate(part.YField()) * kQvMsPerSecond);
}

// True while either axis is animating, so a move along x alone counts as moving.
int qv_ZorvPart_IsMoving(CZorvMenuItemPart& part, IStack& stack) {
    return PushBool(stack, part.IsAnimating(part.XField()) || part.IsAnimating(part.YField()));
}

// ---- Size and scale ---------------------------------------------------------------------------------

int qv_ZorvPart_SetSize(CZorvMenuItemPart& part, IStack& stack) {
    const float w = Scalar(stack);
    const float h = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetSize(w, h, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_SetWidth(CZorvMenuItemPart& part, IStack& stack) {
    const float w = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetWidth(w, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_SetHeight(CZorvMenuItemPart& part, IStack& stack) {
    const float h = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetHeight(h, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_GetSize(CZorvMenuItemPart& part, IStack& stack) {
    return Push(stack, part.GetWidth(), part.GetHeight());
}

// Asks the width and height fields only; a running scale transition does not show here.
int qv_ZorvPart_IsSizing(CZorvMenuItemPart& part, IStack& stack) {
    return PushBool(stack, part.IsAnimating(part.WidthField()) || part.IsAnimating(part.HeightField()));
}

// The scale comes as one vector argument, not as two numbers like a position or size. Both axes
// are given the same timing, so neither runs longer than the other.
int qv_ZorvPart_SetScale(CZorvMenuItemPart& part, IStack& stack) {
    qvV2 scale{1.0f, 1.0f};
    stack.get_qvV2(scale);
    const Timing t = Transition(stack);
    part.SetScaleX(scale.x, t.durationMs, t.transition);
    part.SetScaleY(scale.y, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_SetScaleX(CZorvMenuItemPart& part, IStack& stack) {
    const float s = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetScaleX(s, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_SetScaleY(CZorvMenuItemPart& part, IStack& stack) {
    const float s = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetScaleY(s, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_GetScale(CZorvMenuItemPart& part, IStack& stack) {
    return Push(stack, part.GetScaleX(), part.GetScaleY());
}

// ---- Origins, registration and skew -----------------------------------------------------------------

int qv_ZorvPart_SetOrigin(CZorvMenuItemPart& part, IStack& stack) {
    const float x = Scalar(stack);
    const float y = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetOrigin(x, y, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_SetOriginX(CZorvMenuItemPart& part, IStack& stack) {
    const float x = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetOriginX(x, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_SetOriginY(CZorvMenuItemPart& part, IStack& stack) {
    const float y = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetOriginY(y, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_GetOrigin(CZorvMenuItemPart& part, IStack& stack) {
    return Push(stack, part.GetOriginX(), part.GetOriginY());
}

int qv_ZorvPart_GetPartOrigin(CZorvMenuItemPart& part, IStack& stack) {
    return Push(stack, part.GetPartOriginX(), part.GetPartOriginY());
}

// Takes no timing: a duration passed by the script is dropped by Done along with anything else
// left over.
int qv_ZorvPart_SetPartOrigin(CZorvMenuItemPart& part, IStack& stack) {
    const float x = Scalar(stack);
    const float y = Scalar(stack);
    part.SetPartOrigin(x, y);
    return Done(stack);
}

int qv_ZorvPart_SetNormalisedOrigin(CZorvMenuItemPart& part, IStack& stack) {
    const float nx = Scalar(stack);
    const float ny = Scalar(stack);
    Transition(stack);  // read and ignored: the origin moves at once
    part.SetNormalisedOrigin(nx, ny);
    return Done(stack);
}

int qv_ZorvPart_SetRegistration(CZorvMenuItemPart& part, IStack& stack) {
    part.SetRegistration(U32(stack));
    return Done(stack);
}

int qv_ZorvPart_SetOrigination(CZorvMenuItemPart& part, IStack& stack) {
    part.SetOrigination(U32(stack));
    return Done(stack);
}

int qv_ZorvPart_SetSkew(CZorvMenuItemPart& part, IStack& stack) {
    const float x = Scalar(stack);
    const float y = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetSkew(x, y, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_SetSkewX(CZorvMenuItemPart& part, IStack& stack) {
    const float x = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetSkewX(x, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_SetSkewY(CZorvMenuItemPart& part, IStack& stack) {
    const float y = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetSkewY(y, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_GetSkew(CZorvMenuItemPart& part, IStack& stack) {
    return Push(stack, part.GetSkewX(), part.GetSkewY());
}

int qv_ZorvPart_GetSkewX(CZorvMenuItemPart& part, IStack& stack) { return Push(stack, part.GetSkewX()); }

int qv_ZorvPart_GetSkewY(CZorvMenuItemPart& part, IStack& stack) { return Push(stack, part.GetSkewY()); }

int qv_ZorvPart_IsSkewing(CZorvMenuItemPart& part, IStack& stack) {
    return PushBool(stack, part.IsAnimating(part.SkewXField()) || part.IsAnimating(part.SkewYField()));
}

// ---- Rotation ---------------------------------------------------------------------------------------

int qv_ZorvPart_SetRotation(CZorvMenuItemPart& part, IStack& stack) {
    const float degrees = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetRotation(degrees, 0, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_Rotate(CZorvMenuItemPart& part, IStack& stack) {
    const float delta = Scalar(stack);
    const Timing t = Transition(stack);
    part.Rotate(delta, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_GetRotation(CZorvMenuItemPart& part, IStack& stack) { return Push(stack, part.GetRotation()); }

int qv_ZorvPart_IsRotating(CZorvMenuItemPart& part, IStack& stack) {
    return PushBool(stack, part.IsAnimating(part.RotationField()));
}

// As with the linear velocity, only the duration of the timing is used; the type is read and
// dropped.
int qv_ZorvPart_SetRotVelocity(CZorvMenuItemPart& part, IStack& stack) {
    const float w = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetRotationVelocity(w, t.durationMs);
    return Done(stack);
}

// Scaled from per millisecond to per second, as in qv_ZorvPart_GetVelocity.
int qv_ZorvPart_GetRotVelocity(CZorvMenuItemPart& part, IStack& stack) {
    return Push(stack, part.GetRate(part.RotationField()) * kQvMsPerSecond);
}

// ---- Colour -----------------------------------------------------------------------------------------

int qv_ZorvPart_SetColour(CZorvMenuItemPart& part, IStack& stack) {
    qvV3 colour{255.0f, 255.0f, 255.0f};
    stack.get_qvV3(colour);
    const Timing t = Transition(stack);
    part.SetColourRGB(colour.x, colour.y, colour.z, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_SetRed(CZorvMenuItemPart& part, IStack& stack) {
    const float v = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetRed(v, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_SetGreen(CZorvMenuItemPart& part, IStack& stack) {
    const float v = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetGreen(v, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_SetBlue(CZorvMenuItemPart& part, IStack& stack) {
    const float v = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetBlue(v, t.durationMs, t.transition);
    return Done(stack);
}

int qv_ZorvPart_SetAlpha(CZorvMenuItemPart& part, IStack& stack) {
    const float v = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetAlpha(v, t.durationMs, t.transition);
    return Done(stack);
}

// Pushes red, green and blue in that order, each from 0 to 255. Alpha is not among the results and
// must be asked for with qv_ZorvPart_GetAlpha.
int qv_ZorvPart_GetColour(CZorvMenuItemPart& part, IStack& stack) {
    Done(stack);
    const std::uint32_t c = part.GetColour();
    stack.push_qvS32(static_cast<qvS32>((c >> 16) & 0xFFu))
        .push_qvS32(static_cast<qvS32>((c >> 8) & 0xFFu))
        .push_qvS32(static_cast<qvS32>(c & 0xFFu));
    return 3;
}

int qv_ZorvPart_GetRed(CZorvMenuItemPart& part, IStack& stack) { return PushChannel(stack, part.GetColour(), 16); }

int qv_ZorvPart_GetGreen(CZorvMenuItemPart& part, IStack& stack) { return PushChannel(stack, part.GetColour(), 8); }

int qv_ZorvPart_GetBlue(CZorvMenuItemPart& part, IStack& stack) { return PushChannel(stack, part.GetColour(), 0); }

int qv_ZorvPart_GetAlpha(CZorvMenuItemPart& part, IStack& stack) { return PushChannel(stack, part.GetColour(), 24); }

// Covers red, green and blue only. A fade of the alpha is reported by qv_ZorvPart_IsAlphaChanging
// instead.
int qv_ZorvPart_IsColourChanging(CZorvMenuItemPart& part, IStack& stack) {
    return PushBool(stack, part.IsAnimating(part.RedField()) || part.IsAnimating(part.GreenField()) ||
                               part.IsAnimating(part.BlueField()));
}

int qv_ZorvPart_IsAlphaChanging(CZorvMenuItemPart& part, IStack& stack) {
    return PushBool(stack, part.IsAnimating(part.AlphaField()));
}

// The first argument decides how many values follow: 4 is followed by three, 0 to 2 by one. With
// 3, or anything above 4, the tint stays as it is and the remaining arguments are dropped.
int qv_ZorvPart_SetTint(CZorvMenuItemPart& part, IStack& stack) {
    const std::uint32_t channel = U32(stack);
    if (channel == kQvTintAll) {
        const float r = Scalar(stack);
        const float g = Scalar(stack);
        const float b = Scalar(stack);
        const Timing t = Transition(stack);
        part.SetTintRGB(r, g, b, t.durationMs, t.transition);
    } else if (channel <= 2) {
        const float v = Scalar(stack);
        const Timing t = Transition(stack);
        part.SetTintChannel(static_cast<std::int32_t>(channel), v, t.durationMs, t.transition);
    }
    return Done(stack);
}

int qv_ZorvPart_SetBrightness(CZorvMenuItemPart& part, IStack& stack) {
    const float v = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetBrightness(v, t.durationMs, t.transition);
    return Done(stack);
}

// ---- Visibility, modes and anchors ------------------------------------------------------------------

int qv_ZorvPart_Show(CZorvMenuItemPart& part, IStack& stack) {
    part.SetVisible(true);
    return Done(stack);
}

int qv_ZorvPart_Hide(CZorvMenuItemPart& part, IStack& stack) {
    part.SetVisible(false);
    return Done(stack);
}

int qv_ZorvPart_SetVisible(CZorvMenuItemPart& part, IStack& stack) {
    part.SetVisible(Bool(stack));
    return Done(stack);
}

int qv_ZorvPart_IsVisible(CZorvMenuItemPart& part, IStack& stack) { return PushBool(stack, part.IsVisible()); }

int qv_ZorvPart_SetDebug(CZorvMenuItemPart& part, IStack& stack) {
    part.SetDebug(Bool(stack));
    return Done(stack);
}

int qv_ZorvPart_SetBlendMode(CZorvMenuItemPart& part, IStack& stack) {
    qvS32 mode = 0;
    stack.get_qvS32(mode);
    if (!qv_ZorvBlend_IsValid(mode)) {
        Done(stack);
        stack.error("Invalid blend mode");
    }
    part.SetBlendMode(mode);
    return Done(stack);
}

int qv_ZorvPart_GetBlendMode(CZorvMenuItemPart& part, IStack& stack) {
    Done(stack);
    stack.push_qvS32(part.GetBlendMode());
    return 1;
}

// Without a number as the first argument the current shader is kept.
int qv_ZorvPart_SetPixelShader(CZorvMenuItemPart& part, IStack& stack) {
    if (stack.size() >= 1 && stack.isNumber(1)) {
        qvS32 shader = 0;
        stack.get_qvS32(shader);
        part.SetPixelShader(shader);
    }
    return Done(stack);
}

int qv_ZorvPart_SetMask(CZorvMenuItemPart& part, IStack& stack) {
    const char* name = nullptr;
    if (stack.size() >= 1 && stack.isString(1)) stack.get_qvText(name);
    // Copied before Done touches the stack, because the text may belong to a Lua string that is
    // only sure to stay alive while the stack holds it.
    std::string copy = name ? name : "";
    Done(stack);
    // The test is on the original pointer, since the copy cannot tell a missing name from an empty
    // one. With no string argument the part is given null.
    part.SetMask(name ? copy.c_str() : nullptr);
    return 0;
}

int qv_ZorvPart_SetAnchor(CZorvMenuItemPart& part, IStack& stack) {
    const std::uint32_t anchor = U32(stack);
    // Zero is ignored, and the part keeps the anchor it has.
    if (anchor != 0) part.SetAnchor(anchor);
    return Done(stack);
}

// A nil, a missing argument or an object of no registered class leaves the current anchor part in
// place.
int qv_ZorvPart_SetAnchorPart(CZorvMenuItemPart& part, IStack& stack) {
    if (stack.size() >= 1 && !stack.isNil(1)) {
        if (CZorvMenuItemPart* anchor = qv_ZorvPart_Read(static_cast<QV::CLuaStack&>(stack))) {
            part.SetAnchorPart(anchor);
        }
    }
    return Done(stack);
}

int qv_ZorvPart_LockPosition(CZorvMenuItemPart& part, IStack& stack) {
    part.LockPosition(Bool(stack));
    return Done(stack);
}

int qv_ZorvPart_LockRotation(CZorvMenuItemPart& part, IStack& stack) {
    part.LockRotation(Bool(stack));
    return Done(stack);
}

int qv_ZorvPart_LockSize(CZorvMenuItemPart& part, IStack& stack) {
    part.LockSize(Bool(stack));
    return Done(stack);
}

int qv_ZorvPart_Dump(CZorvMenuItemPart& part, IStack& stack) {
    Done(stack);
    part.ListToLua(stack);
    return Done(stack);
}

int qv_ZorvPart_GetPartByIndex(CZorvMenuItemPart& part, IStack& stack) {
    qvS32 index = 0;
    stack.get_qvS32(index);
    // Scripts count from 1 and the part from 0, so index 1 asks for sub-part 0. The test keeps 0
    // and negative values out of the subtraction, where index 0 would wrap to 4294967295 as
    // unsigned; they yield nil.
    return PushPart(stack, index >= 1 ? part.GetSubPart(static_cast<std::uint32_t>(index - 1)) : nullptr);
}

// The id is read while the call's arguments are evaluated, which is before PushPart clears the
// stack.
int qv_ZorvPart_GetPartById(CZorvMenuItemPart& part, IStack& stack) { return PushPart(stack, part.FindPart(U32(stack))); }

int qv_ZorvPart_SetCentred(CZorvMenuItemPart& part, IStack& stack) {
    const float w = Scalar(stack);
    const float h = Scalar(stack);
    const Timing t = Transition(stack);
    part.SetSize(w, h, t.durationMs, t.transition);
    // Measured after SetSize, from what the part itself reports. If that is 200 by 100, origin and
    // position both become 100, 50. These two are set without a transition, whatever timing the
    // size was given.
    const float cx = part.GetWidth() * 0.5f;
    const float cy = part.GetHeight() * 0.5f;
    part.SetOrigin(cx, cy, 0, CTransitionManager::kNone);
    part.SetPosition(cx, cy, 0, CTransitionManager::kNone);
    return Done(stack);
}

int qv_ZorvPart_SetMaxSize(CZorvMenuItemPart& part, IStack& stack) {
    const float w = Scalar(stack);
    const float h = Scalar(stack);
    part.SetMaxSize(w, h);
    return Done(stack);
}

namespace {

// Shared by the three auto-size methods, which differ only in the axes they choose. Switching an
// axis off does not touch its maximum size.
void SetAuto(CZorvMenuItemPart& part, bool width, bool height, bool on) {
    if (width) {
        part.SetAutoWidth(on);
        // A maximum of -1 is treated as not set, and the present width then becomes the limit.
        // With width 300, no maximum width and a maximum height of 80, the call is SetMaxSize(300,
        // 80). A maximum already chosen is kept.
        if (on && part.GetMaxWidth() == -1.0f) part.SetMaxSize(part.GetWidth(), part.GetMaxHeight());
    }
    if (height) {
        part.SetAutoHeight(on);
        // SetMaxSize takes both axes at once, so the maximum width is read back from the part.
        // That preserves the value the width branch may have stored just before.
        if (on && part.GetMaxHeight() == -1.0f) part.SetMaxSize(part.GetMaxWidth(), part.GetHeight());
    }
}

}  // namespace

int qv_ZorvPart_SetAutoWidth(CZorvMenuItemPart& part, IStack& stack) {
    SetAuto(part, true, false, Bool(stack));
    return Done(stack);
}

int qv_ZorvPart_SetAutoHeight(CZorvMenuItemPart& part, IStack& stack) {
    SetAuto(part, false, true, Bool(stack));
    return Done(stack);
}

int qv_ZorvPart_SetAutoResizing(CZorvMenuItemPart& part, IStack& stack) {
    SetAuto(part, true, true, Bool(stack));
    return Done(stack);
}
