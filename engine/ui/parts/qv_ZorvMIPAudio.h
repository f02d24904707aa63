// CZorvMIPAudio: a part that plays one sound file through the menu sound system, for menus that start,
// pause and stop a sound of their own. It draws nothing. Its volume and pans are values scripts set and
// animate; they stay in the part. "QV_ZorvMIPAudio" to scripts.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"

class CZorvMIPAudio : public QV::CLuaClass<CZorvMIPAudio>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPAudio";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPAudio> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    CZorvMIPAudio() = default;
    // Stops the instance and removes the sound.
    ~CZorvMIPAudio() override;

    void Draw(const CZorvDrawState&) override {}
    void GetDescription(PartDescription& out) override { out.kind = "Part Audio"; }
    void PushToLua(IStack& stack) override;

    // Registers the file under its own path (so that two parts with two files play their own), giving
    // back a different sound held before; true when a sound resulted.
    bool Load(const char* path);
    // Stops the instance, stores the volume and, with a sound, starts a new instance; true when one started.
    bool Play(bool flag, float volume);
    void Stop();
    void Pause();
    void Resume();
    void SetVolume(float value, std::uint32_t durationMs, std::uint32_t transition);
    void SetPan(float value, std::uint32_t durationMs, std::uint32_t transition);
    void SetFrontBackPan(float value, std::uint32_t durationMs, std::uint32_t transition);
    float GetVolume() const { return m_volume; }
    std::int32_t GetInstance() const { return m_instance; }
    std::int32_t GetSound() const { return m_sound; }

    static void Register(lua_State* L);

    int load(IStack& stack);
    int play(IStack& stack);
    int stop(IStack& stack);
    int pause(IStack& stack);
    int resume(IStack& stack);
    int set_pan(IStack& stack);
    int set_fb_pan(IStack& stack);
    int set_volume(IStack& stack);
    int get_pan(IStack& stack);
    int get_fb_pan(IStack& stack);
    int get_volume(IStack& stack);

private:
    std::int32_t m_instance = -1;
    std::int32_t m_sound = -1;
    float m_volume = 1.0f;        // animated
    float m_pan = 0.0f;           // animated
    float m_frontBackPan = 0.0f;  // animated
};
