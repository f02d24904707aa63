// CGameDiagnosticsImp: the race's "diagnostics" object (Lua class "DiagnosticsImp"): memory figures,
// the frame rate and the engine's profilers, for tool and debug scripts.
//
// The profilers are the engine's one selector of the current, periodic and continuous profiler
// (QV::Profiling::ProfilingManager); the memory figures are the engine heap's, the registered images'
// and the loaded models', in KiB.
//
// Threads: the methods run on the thread that calls the game's script context, under its lock; the
// profiler selector is the main thread's, which is where the debug scripts call it.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"
#include "game/race/debug/CPrimStats.h"

#include <cstdint>
#include <functional>
#include <memory>

class CGameDiagnosticsImp : public QV::CLuaClass<CGameDiagnosticsImp> {
public:
    static constexpr const char* kLuaClassName = "DiagnosticsImp";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CGameDiagnosticsImp> kLuaMethods[];
    // Primitive statistics are gathered in batches of this many.
    static constexpr std::uint32_t kPrimStatBatchSize = 1024;

    bool IsSupported() const { return m_supported != 0; }
    void SetSupported(bool on) { m_supported = on ? 1 : 0; }

    int querySupport(IStack& stack);
    int getFPS(IStack& stack);
    int getMemTex(IStack& stack);
    int getMemModel(IStack& stack);
    int getMemTotal(IStack& stack);
    int getMemBlocks(IStack& stack);
    // Always 0.
    int getFacesPF(IStack& stack);
    int getFacesPS(IStack& stack);
    int getVertsPF(IStack& stack);
    int getVertsPS(IStack& stack);
    // The scene inspector (made on first use): sample the scene, the record count, the next chunk of
    // records as text, select a record by its identity; the highlight and camera switches.
    int samplePrimStats(IStack& stack);
    int getNumPrimStats(IStack& stack);
    int getPrimStats(IStack& stack);
    int updatePrimStats(IStack& stack);
    int getPrimStatBatchSize(IStack& stack);
    int enablePrimStatHighlight(IStack& stack);
    int disablePrimStatHighlight(IStack& stack);
    int enablePrimStatLumpCam(IStack& stack);
    int disablePrimStatLumpCam(IStack& stack);
    CPrimStats& PrimStats();
    // The camera holder the scene inspector's focus switch turns (handed to it when it is made).
    void SetCameraSource(std::function<CGameCameraGrip*()> source) { m_camera = std::move(source); }
    // The current profiler's report, or "nil" when none is current.
    int getProfilingTimes(IStack& stack);
    // The performance counter's ticks per second (low 32 bits).
    int getTickFrequency(IStack& stack);
    int setProfileModePeriodic(IStack& stack);
    int setProfileModeContinuous(IStack& stack);
    int beginSampling(IStack& stack);
    int endSampling(IStack& stack);
    // "periodic", "continuous" or "nil".
    int getProfileMode(IStack& stack);
    int getNumProfiles(IStack& stack);
    int getNumProfFrames(IStack& stack);
    // The continuous profiler's aborted flag and abort time (false and 0 while it is not current).
    int getProfilingAborted(IStack& stack);
    int getProfilingAbortTimeTaken(IStack& stack);
    // ms (unsigned): the continuous profiler's sample time, ms x 0.001 seconds, while it is current.
    int setSampleTime(IStack& stack);

private:
    std::uint8_t m_supported = 1;
    std::unique_ptr<CPrimStats> m_primStats;
    std::function<CGameCameraGrip*()> m_camera;
};
