// The render device's back-end choice and its log lines.
#include "engine/graphics/device/qv_RenderBackend.h"

#include <cstdlib>
#include <string>

#include "engine/system/diag/qv_Log.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace {

// Settles which back end later devices use and logs the outcome. The message hook goes in before
// the request, and a refused name leads to a second request with "auto", so some valid choice is
// in force on return.
void LogDeviceReport(const char* line) { qv_Log("render device: %s\n", line); }

}  // namespace

void qv_Graphics_SelectBackend(const char* commandLine, const char* configKey) {
    qvD3D11_SetMessageHook(LogDeviceReport);
    const char* environment = std::getenv("QV_RENDER_BACKEND");
    const char* chosen = "auto";
    // An empty string counts as not given, so a blank configuration key still lets the environment
    // variable decide.
    for (const char* given : {commandLine, configKey, environment})
        if (given && *given) {
            chosen = given;
            break;
        }
    if (!qvD3D11_RequestBackend(chosen)) {
        qv_Log("render device: no back end \"%s\" (\"record\", \"gl\" or \"auto\"); taking \"auto\"\n", chosen);
        qvD3D11_RequestBackend("auto");
    }
}

void qv_Graphics_ReportBackend(qvD3D11Device* device) {
    if (!device) return;
    if (qvGLBackend* gl = device->GetGLBackend()) {
        qv_Log("render device: drawing on OpenGL (%s)\n", gl->RendererName().c_str());
        return;
    }
    const std::string reason = qvD3D11_GetBackendFallbackReason();
    if (!reason.empty()) qv_Log("%s\n", reason.c_str());
}
