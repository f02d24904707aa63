// The system library's state record and its reset.
#include "engine/system/qv_SystemState.h"

#include "engine/system/console/qv_Console.h"
#include "engine/system/containers/qv_PageList.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_ServicesLog.h"
#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/jobs/qv_Processor.h"
#include "engine/system/locale/qv_LoadingProgress.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/locale/qv_TextInput.h"
#include "engine/system/platform/qv_DiagnosticDisplay.h"
#include "engine/system/platform/qv_PlatformName.h"
#include "engine/system/platform/qv_PlatformUtils.h"
#include "engine/system/platform/qv_Registry.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/text/qv_Salad.h"
#include "engine/system/text/qv_WStringPool.h"
#include "engine/system/text/qv_Wildcard.h"
#include "engine/system/time/qv_Time.h"

#include "engine/system/records/qv_ProcessState.h"

namespace {

// The salads' file operations, through whichever table the log holds when they run.
void* SaladOpen(const char* name, const char* mode) { return qv_Log_GetFileIO().open(name, mode); }
std::size_t SaladRead(void* data, std::size_t size, void* file) { return qv_Log_GetFileIO().read(data, size, file); }
std::size_t SaladWrite(const void* data, std::size_t size, void* file) {
    return qv_Log_GetFileIO().write(data, size, file);
}
void SaladClose(void* file) { qv_Log_GetFileIO().close(file); }
bool SaladCanRead() { return qv_Log_GetFileIO().read != nullptr; }

}  // namespace

// The parts are made by now; the slots are set on the parts themselves, since the record is not yet
// reachable through qv_System_State.
qvSystemState::qvSystemState() {
    time.report.store(qv_Log, std::memory_order_release);
    locale.report.store(qv_Log, std::memory_order_release);
    text.saladFiles = {SaladOpen, SaladRead, SaladWrite, SaladClose, SaladCanRead};
}

qvSystemState& qv_System_State() { return qv_ProcessState_Static<qvSystemState>(); }

qvConsoleState& qv_Console_State() { return qv_System_State().console; }
qvPageListState& qv_PageList_State() { return qv_System_State().pageList; }
qvLogState& qv_Log_State() { return qv_System_State().log; }
qvServicesLogState& qv_ServicesLog_State() { return qv_System_State().servicesLog; }
qvJobsState& qv_Jobs_State() { return qv_System_State().jobs; }
qvLocaleRecords& qv_Locale_State() { return qv_System_State().locale; }
qvObjectsState& qv_Objects_State() { return qv_System_State().objects; }
qvPlatformState& qv_Platform_State() { return qv_System_State().platform; }
qvServicesState& qv_Services_State() { return qv_System_State().services; }
qvSystemTextState& qv_SystemText_State() { return qv_System_State().text; }
qvTimeState& qv_Time_State() { return qv_System_State().time; }

void qv_System_ResetState() {
    // The threads first: the console's command thread and the job workers stop before what they use goes.
    qv_Console_ResetState();
    qv_Jobs_ResetState();
    qv_JobTimeline_ResetState();
    qv_Processor_ResetState();
    qv_Time_ResetState();
    // The text input's work strings before the wide-string pools they live in.
    qv_TextInput_ResetState();
    qv_Locale_ResetState();
    qv_Progress_ResetState();
    qv_WString_ResetState();
    qv_Salad_ResetState();
    qv_Wildcard_ResetState();
    qv_PageList_ResetState();
    qv_Debug_ResetState();
    qv_Services_ResetState();
    qv_ActiveData_ResetState();
    qv_Reg_ResetState();
    qv_PlatformName_ResetState();
    qv_PlatformUtils_ResetState();
    qv_DiagnosticDisplay_ResetState();
}
