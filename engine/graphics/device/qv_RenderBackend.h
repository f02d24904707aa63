// Which back end the render device is made on: "record" (the device validates and records every call,
// drawing nothing: the renderer's test back end) or "gl" (the same, with every draw executed on OpenGL
// through EGL, so frames can be seen and read back). "auto" (or nothing) takes "gl" wherever an EGL display
// with an OpenGL 4.5 core context opens, else "record".
//
// The choice comes, first given wins, from the command line ("-renderer gl"), the configuration key
// "display.renderer", the QV_RENDER_BACKEND environment variable (the test suites set "record"), else
// "auto". It must be made before the display is opened; devices made later take it.
#pragma once

class qvD3D11Device;

// Selects the back end by name; an unknown name is logged once and "auto" taken instead. Also routes the
// device layer's reports (a shader body that does not compile) to the engine log.
void qv_Graphics_SelectBackend(const char* commandLine, const char* configKey);
// After the device is made: one log line saying what it draws with, or why it only records (when drawing
// was asked for).
void qv_Graphics_ReportBackend(qvD3D11Device* device);
