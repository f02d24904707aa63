/*
 * Answers Lua scripts' questions about frame rate, memory, primitive statistics and profiling,
 * through the methods bound by name in kLuaMethods. A method takes its arguments from the IStack,
 * pushes at most one result and returns how many it pushed, so the return value must change with
 * the pushes. Memory and frame figures are read from the engine at the moment of the call. The
 * primitive statistics methods share one CPrimStats, made by the first of them that needs it,
 * while the profiling methods forward to the profiling manager and keep no state here.
 */
#include "game/race/debug/CGameDiagnosticsImp.h"

#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/jobs/qv_ProfilerManager.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_Time.h"

#include <string>

// In table order.
const QV::LuaClassMethod<CGameDiagnosticsImp> CGameDiagnosticsImp::kLuaMethods[] = {
    {"querySupport", &CGameDiagnosticsImp::querySupport},
    {"getFPS", &CGameDiagnosticsImp::getFPS},
    {"getMemTex", &CGameDiagnosticsImp::getMemTex},
    {"getMemModel", &CGameDiagnosticsImp::getMemModel},
    {"getMemTotal", &CGameDiagnosticsImp::getMemTotal},
    {"getMemBlocks", &CGameDiagnosticsImp::getMemBlocks},
    {"getFacesPF", &CGameDiagnosticsImp::getFacesPF},
    {"getFacesPS", &CGameDiagnosticsImp::getFacesPS},
    {"getVertsPF", &CGameDiagnosticsImp::getVertsPF},
    {"getVertsPS", &CGameDiagnosticsImp::getVertsPS},
    {"samplePrimStats", &CGameDiagnosticsImp::samplePrimStats},
    {"getNumPrimStats", &CGameDiagnosticsImp::getNumPrimStats},
    {"getPrimStats", &CGameDiagnosticsImp::getPrimStats},
    {"updatePrimStats", &CGameDiagnosticsImp::updatePrimStats},
    {"getPrimStatBatchSize", &CGameDiagnosticsImp::getPrimStatBatchSize},
    {"enablePrimStatHighlight", &CGameDiagnosticsImp::enablePrimStatHighlight},
    {"disablePrimStatHighlight", &CGameDiagnosticsImp::disablePrimStatHighlight},
    {"enablePrimStatLumpCam", &CGameDiagnosticsImp::enablePrimStatLumpCam},
    {"disablePrimStatLumpCam", &CGameDiagnosticsImp::disablePrimStatLumpCam},
    {"getProfilingTimes", &CGameDiagnosticsImp::getProfilingTimes},
    {"getTickFrequency", &CGameDiagnosticsImp::getTickFrequency},
    {"setProfileModePeriodic", &CGameDiagnosticsImp::setProfileModePeriodic},
    {"setProfileModeContinuous", &CGameDiagnosticsImp::setProfileModeContinuous},
    {"beginSampling", &CGameDiagnosticsImp::beginSampling},
    {"endSampling", &CGameDiagnosticsImp::endSampling},
    {"getProfileMode", &CGameDiagnosticsImp::getProfileMode},
    {"getNumProfiles", &CGameDiagnosticsImp::getNumProfiles},
    {"getNumProfFrames", &CGameDiagnosticsImp::getNumProfFrames},
    {"getProfilingAborted", &CGameDiagnosticsImp::getProfilingAborted},
    {"getProfilingAbortTimeTaken", &CGameDiagnosticsImp::getProfilingAbortTimeTaken},
    {"setSampleTime", &CGameDiagnosticsImp::setSampleTime},
    {nullptr, nullptr},
};

namespace {

// Fetched anew on each call, so no reference to the manager is stored in this file.
QV::Profiling::ProfilingManager& Profilers() { return QV::Profiling::ProfilingManager::Get(); }

// Bytes as KiB, in the unsigned 32 bits scripts get.
qvU32 Kilobytes(std::uint64_t bytes) { return static_cast<qvU32>(bytes >> 10); }

}  // namespace

int CGameDiagnosticsImp::querySupport(IStack& stack) {
    stack.push_qvBool(IsSupported());
    return 1;
}

int CGameDiagnosticsImp::getFPS(IStack& stack) {
    stack.push_qvScalar(qv_Time_GetFrameRate());
    return 1;
}

// Kilobytes shifts right by 10 and so rounds down: 2047 bytes are reported as 1, and 1023 as 0.
int CGameDiagnosticsImp::getMemTex(IStack& stack) {
    stack.push_qvU32(Kilobytes(qv_ImageMaps_Accumulate()));
    return 1;
}

int CGameDiagnosticsImp::getMemModel(IStack& stack) {
    const std::int64_t bytes = qv_Model_GetLoadedMemorySize();
    // The size is signed, so a negative one is raised to 0 before the cast. Without that, -1 would
    // turn into a huge unsigned number and reach the script as 4294967295 KiB.
    stack.push_qvU32(Kilobytes(bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0));
    return 1;
}

int CGameDiagnosticsImp::getMemTotal(IStack& stack) {
    stack.push_qvU32(Kilobytes(qv_Mem_BytesInUse()));
    return 1;
}

// A plain count of blocks, not scaled by Kilobytes like the figures above.
int CGameDiagnosticsImp::getMemBlocks(IStack& stack) {
    stack.push_qvU32(static_cast<qvU32>(qv_Mem_BlocksInUse()));
    return 1;
}

int CGameDiagnosticsImp::getFacesPF(IStack& stack) {
    stack.push_qvU32(0);
    return 1;
}

int CGameDiagnosticsImp::getFacesPS(IStack& stack) {
    stack.push_qvScalar(0.0f);
    return 1;
}

int CGameDiagnosticsImp::getVertsPF(IStack& stack) {
    stack.push_qvU32(0);
    return 1;
}

int CGameDiagnosticsImp::getVertsPS(IStack& stack) {
    stack.push_qvScalar(0.0f);
    return 1;
}

// Makes the statistics object on first use, so even a pure query such as getNumPrimStats can
// create it. The camera source is set here once, at creation; later calls return the same object
// without passing m_camera again.
CPrimStats& CGameDiagnosticsImp::PrimStats() {
    if (!m_primStats) {
        m_primStats = std::make_unique<CPrimStats>();
        m_primStats->SetCameraSource(m_camera);
    }
    return *m_primStats;
}

int CGameDiagnosticsImp::samplePrimStats(IStack& stack) {
    (void)stack;
    PrimStats().Sample();
    return 0;
}

int CGameDiagnosticsImp::getNumPrimStats(IStack& stack) {
    stack.push_qvU32(static_cast<qvU32>(PrimStats().GetRecordCount()));
    return 1;
}

int CGameDiagnosticsImp::getPrimStats(IStack& stack) {
    // PrimStats().GetChunk() is kept in a local string because the push gets only a character
    // pointer, which must stay valid until the push returns.
    const std::string chunk = PrimStats().GetChunk();
    stack.push_qvText(chunk.c_str());
    return 1;
}

int CGameDiagnosticsImp::updatePrimStats(IStack& stack) {
    // The 0 is what gets selected if the read stores nothing. The script's number is read as
    // signed and then reinterpreted as unsigned, so -1 selects identity 4294967295.
    qvS32 identity = 0;
    stack.get_qvS32(identity);
    PrimStats().Select(static_cast<std::uint32_t>(identity));
    return 0;
}

int CGameDiagnosticsImp::enablePrimStatHighlight(IStack& stack) {
    (void)stack;
    PrimStats().SetHighlight(true);
    return 0;
}

int CGameDiagnosticsImp::disablePrimStatHighlight(IStack& stack) {
    (void)stack;
    PrimStats().SetHighlight(false);
    return 0;
}

// The script's "LumpCam" switch is the focus setting of CPrimStats, separate from the highlight.
int CGameDiagnosticsImp::enablePrimStatLumpCam(IStack& stack) {
    (void)stack;
    PrimStats().SetFocus(true);
    return 0;
}

int CGameDiagnosticsImp::disablePrimStatLumpCam(IStack& stack) {
    (void)stack;
    PrimStats().SetFocus(false);
    return 0;
}

// Pushes a constant, so asking for it doesn't create the statistics object.
int CGameDiagnosticsImp::getPrimStatBatchSize(IStack& stack) {
    stack.push_qvU32(kPrimStatBatchSize);
    return 1;
}

int CGameDiagnosticsImp::getProfilingTimes(IStack& stack) {
    stack.push_qvText(Profilers().GetProfilingTimes());
    return 1;
}

int CGameDiagnosticsImp::getTickFrequency(IStack& stack) {
    // Keeps the low 32 bits: 3000000000 passes unchanged, but 10000000000 would arrive as
    // 1410065408.
    stack.push_qvU32(static_cast<qvU32>(static_cast<std::uint64_t>(Profilers().GetTickFrequency()) & 0xFFFFFFFFu));
    return 1;
}

// The mode is stored in the manager, not in this object; getProfileMode reads it back as text.
int CGameDiagnosticsImp::setProfileModePeriodic(IStack&) {
    Profilers().SetModePeriodic();
    return 0;
}

int CGameDiagnosticsImp::setProfileModeContinuous(IStack&) {
    Profilers().SetModeContinuous();
    return 0;
}

int CGameDiagnosticsImp::beginSampling(IStack&) {
    Profilers().BeginSampling();
    return 0;
}

int CGameDiagnosticsImp::endSampling(IStack&) {
    Profilers().EndSampling();
    return 0;
}

int CGameDiagnosticsImp::getProfileMode(IStack& stack) {
    stack.push_qvText(Profilers().GetProfileMode());
    return 1;
}

int CGameDiagnosticsImp::getNumProfiles(IStack& stack) {
    stack.push_qvS32(Profilers().GetNumProfiles());
    return 1;
}

int CGameDiagnosticsImp::getNumProfFrames(IStack& stack) {
    stack.push_qvS32(Profilers().GetNumProfFrames());
    return 1;
}

int CGameDiagnosticsImp::getProfilingAborted(IStack& stack) {
    stack.push_qvBool(Profilers().GetProfilingAborted());
    return 1;
}

int CGameDiagnosticsImp::getProfilingAbortTimeTaken(IStack& stack) {
    stack.push_qvScalar(Profilers().GetProfilingAbortTimeTaken());
    return 1;
}

int CGameDiagnosticsImp::setSampleTime(IStack& stack) {
    qvU32 milliseconds = 0;
    stack.get_qvU32(milliseconds);
    // The number is passed on unscaled, and a double holds every 32-bit integer exactly.
    Profilers().SetSampleTime(static_cast<double>(milliseconds));
    return 0;
}
