// SDL2 itself, loaded only when the game runs on a desktop.
//
// Linking SDL would map it and everything it needs (the X11, Wayland, sound-server and codec libraries:
// three times the program's other libraries) into every run, headless ones too, and make a headless
// machine without them unable to start the game. So the library is opened at run time, by its soname,
// the first time the desktop asks for it, and its functions are reached through this table, whose
// entries have the very types of SDL's own declarations.
//
// Threads: loaded once on the main thread before any other use; read-only afterwards.
#pragma once

#include <SDL2/SDL.h>

#include <string>

#define QV_SDL_FUNCTIONS(X)                                                                                   \
    X(SDL_CloseAudioDevice) X(SDL_CreateRGBSurfaceWithFormatFrom) X(SDL_CreateWindow) \
    X(SDL_DestroyWindow) X(SDL_FreeSurface) X(SDL_GameControllerClose) X(SDL_GameControllerGetAxis)           \
    X(SDL_GameControllerGetButton) X(SDL_GameControllerName) X(SDL_GameControllerNameForIndex)                \
    X(SDL_GameControllerOpen) X(SDL_GameControllerRumble) X(SDL_GetCurrentAudioDriver)                        \
    X(SDL_GetCurrentVideoDriver) X(SDL_GetDesktopDisplayMode) X(SDL_GetDisplayUsableBounds) X(SDL_GetError)   \
    X(SDL_GetMouseState) X(SDL_GetTicks) X(SDL_GetWindowDisplayMode)                \
    X(SDL_GetWindowID) X(SDL_GetWindowSize) X(SDL_GetWindowSurface) X(SDL_HideWindow) X(SDL_InitSubSystem)    \
    X(SDL_IsGameController) X(SDL_JoystickGetDeviceInstanceID) X(SDL_MinimizeWindow) X(SDL_OpenAudioDevice)   \
    X(SDL_PauseAudioDevice) X(SDL_PeepEvents) X(SDL_PumpEvents) X(SDL_Quit)                 \
    X(SDL_QuitSubSystem) X(SDL_RestoreWindow) X(SDL_SetHint) X(SDL_SetSurfaceBlendMode)                       \
    X(SDL_SetWindowFullscreen) X(SDL_SetWindowIcon) X(SDL_SetWindowSize) X(SDL_ShowWindow) X(SDL_UpdateWindowSurface)              \
    X(SDL_UpperBlit) X(SDL_UpperBlitScaled)

struct qvSDLLibrary {
#define QV_SDL_ENTRY(name) decltype(&::name) name = nullptr;
    QV_SDL_FUNCTIONS(QV_SDL_ENTRY)
#undef QV_SDL_ENTRY
};

// Opens SDL2 (once; later calls answer the first outcome): true with every entry set, false with the
// reason in why (the library is missing, or lacks a function).
bool qvSDL_Load(std::string* why);
// The table; only after qvSDL_Load answered true.
const qvSDLLibrary& qvSDL();
