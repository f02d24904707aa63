// Test doubles of the lump tests: an object that counts its attachments, a listener that records the
// order of events, and a scoped installation of the lump hooks that records what the lump code asked.
#pragma once

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/maths/lump/qv_LumpObject.h"

#include <string>
#include <vector>

namespace qv_lumptest {

// A lump object that counts OnAttach, OnDetach and SetLump, reports deletion, and optionally hands out
// a world box from UpdateTransform.
class CountingObject : public QV::LumpObject {
public:
    explicit CountingObject(bool* deleted = nullptr) : QV::LumpObject(0), m_deleted(deleted) {}
    ~CountingObject() override {
        if (m_deleted) *m_deleted = true;
    }
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    void OnAttach(QV::Lump*) override { ++attaches; }
    void OnDetach(QV::Lump*) override { ++detaches; }
    void SetLump(QV::Lump* lump) override {
        ++setLumps;
        lastLump = lump;
    }
    void UpdateTransform(std::uint32_t, QV::Lump*, const float** box) override {
        if (hasBox) *box = boxFloats;
    }
    int attaches = 0;
    int detaches = 0;
    int setLumps = 0;
    QV::Lump* lastLump = nullptr;
    bool hasBox = false;
    float boxFloats[6] = {};
    int refMirror = 1;  // the reference count as the hooks last saw it

protected:
    void OnAddRef(std::int32_t newCount) override { refMirror = newCount; }
    void OnRelease(std::int32_t newCount) override { refMirror = newCount; }

private:
    bool* m_deleted;
};

// Records "created <name>" and "destroyed <name>" in order.
class RecordingListener : public QV::LumpLifeCycleListener {
public:
    void OnLumpCreated(QV::Lump* lump) override { events.push_back("created " + Name(lump)); }
    void OnLumpDestroyed(QV::Lump* lump) override { events.push_back("destroyed " + Name(lump)); }
    static std::string Name(QV::Lump* lump) { return lump->name ? lump->name : "-"; }
    std::vector<std::string> events;
};

// Installs the listener for the scope.
class ScopedListener {
public:
    explicit ScopedListener(QV::LumpLifeCycleListener* listener) : m_listener(listener) {
        QV::Lump::AddLifeCycleListener(listener);
    }
    ~ScopedListener() { QV::Lump::RemoveLifeCycleListener(m_listener); }

private:
    QV::LumpLifeCycleListener* m_listener;
};

// Installs recording hooks for the scope and restores the previous table afterwards.
class HookSpy {
public:
    HookSpy() : m_saved(qv_Lump_GetHooks()) {
        s_current = this;
        qvLumpHooks& hooks = qv_Lump_GetHooks();
        hooks = {};
        hooks.tearDownDynamics = [](QV::Lump* lump) { s_current->Log("teardown", lump); };
        hooks.releaseOctree = [](QV::Lump* lump) { s_current->Log("octree", lump); };
        hooks.vfxOnLumpDestroyed = [](QV::Lump* lump) { s_current->Log("vfx", lump); };
        hooks.dynPoolBindLump = [](QV::Lump*, std::uint16_t index) { s_current->calls.push_back("bind " + std::to_string(index)); };
        hooks.recordMakeMatrixGlobal = [](QV::Lump*, std::uint8_t value) {
            s_current->calls.push_back("MAKE_MATRIX_GLOBAL " + std::to_string(value));
        };
        hooks.materialAddRef = [](QV::Material* material) { ++s_current->materialCounts[Index(material)]; };
        hooks.materialRelease = [](QV::Material* material) { --s_current->materialCounts[Index(material)]; };
        hooks.lightKind = [](const QV::Light* light) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(light) & 0xF); };
    }
    ~HookSpy() {
        qv_Lump_GetHooks() = m_saved;
        s_current = nullptr;
    }
    HookSpy(const HookSpy&) = delete;
    HookSpy& operator=(const HookSpy&) = delete;

    // Stand-in materials: addresses inside a local array; their counts live in materialCounts.
    QV::Material* MaterialAt(int index) { return reinterpret_cast<QV::Material*>(&m_materials[index]); }
    static int Index(const QV::Material* material) {
        return static_cast<int>(reinterpret_cast<const char*>(material) - reinterpret_cast<const char*>(s_current->m_materials));
    }

    std::vector<std::string> calls;
    int materialCounts[4] = {};

private:
    void Log(const char* what, QV::Lump* lump) { calls.push_back(std::string(what) + " " + RecordingListener::Name(lump)); }

    qvLumpHooks m_saved;
    char m_materials[4] = {};
    static inline HookSpy* s_current = nullptr;
};

}  // namespace qv_lumptest
