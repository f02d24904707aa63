/*
 * Manages the lifetime of an action's compiled script, a counted reference held in a Lua context.
 * Compiling stores the reference, copying adds a use, moving hands it over, and destruction or
 * replacement drops one. Throughout, the script number and its context are either both set or both
 * cleared.
 */
#include "game/powerups/definitions/CPowerupAction.h"

#include <utility>

#include "engine/scripting/state/qv_XMLScriptContext.h"

namespace {

// The script text starts below the line that binds the parameters and the function's own first line.
constexpr int kQvActionLineOffset = 2;

}  // namespace

CPowerupAction::CPowerupAction(CPowerupEffectDefinition* owner, PowerupActionKind actionKind)
    : effect(owner), kind(actionKind), isEnd(actionKind == kPowerupActionEnd), isFinish(actionKind == kPowerupActionFinish) {}

CPowerupAction::CPowerupAction(const CPowerupAction& other)
    : effect(other.effect),
      kind(other.kind),
      vfx(other.vfx),
      isEnd(other.isEnd),
      isFinish(other.isFinish),
      period(other.period),
      sound(other.sound),
      m_script(other.m_script),
      m_context(other.m_context) {
    // Needs the script and context copied above; without this extra use, two destructors would
    // each drop the same single one.
    ShareScript();
}

CPowerupAction::CPowerupAction(CPowerupAction&& other) noexcept
    : effect(other.effect),
      kind(other.kind),
      vfx(std::move(other.vfx)),
      isEnd(other.isEnd),
      isFinish(other.isFinish),
      period(other.period),
      sound(std::move(other.sound)),
      m_script(std::exchange(other.m_script, 0)),
      m_context(std::exchange(other.m_context, nullptr)) {}

CPowerupAction& CPowerupAction::operator=(const CPowerupAction& other) {
    if (this == &other) return *this;
    // Copying first means that a failed string or vector allocation leaves this action unchanged.
    CPowerupAction copy(other);
    *this = std::move(copy);
    return *this;
}

CPowerupAction& CPowerupAction::operator=(CPowerupAction&& other) noexcept {
    // Without this check, a self-move would drop the script and then take back 0.
    if (this == &other) return *this;
    DropScript();
    effect = other.effect;
    kind = other.kind;
    vfx = std::move(other.vfx);
    isEnd = other.isEnd;
    isFinish = other.isFinish;
    period = other.period;
    sound = std::move(other.sound);
    m_script = std::exchange(other.m_script, 0);
    m_context = std::exchange(other.m_context, nullptr);
    return *this;
}

CPowerupAction::~CPowerupAction() { DropScript(); }

void CPowerupAction::CompileScript(const std::u16string& text, QV::CXMLScriptContext* context) {
    // Runs before the null check, so a null context still leaves the action without a script.
    DropScript();
    if (!context) return;
    m_script = context->CompileChunkWithArgument(kScriptParameters, text, kQvActionLineOffset);
    m_context = m_script != 0 ? context : nullptr;
}

void CPowerupAction::ShareScript() {
    if (m_script != 0 && m_context) m_context->AddRef(m_script);
}

void CPowerupAction::DropScript() {
    // The context is a plain pointer, so it must outlive every action holding a script from it.
    if (m_script != 0 && m_context) m_context->ReleaseRef(m_script);
    m_script = 0;
    m_context = nullptr;
}
