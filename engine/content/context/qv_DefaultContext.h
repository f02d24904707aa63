// The process-wide default content context.
//
// One complete LumpContext stands behind every request: its flags are OR-ed into every context's flags,
// its callbacks serve every context that has none of its own, and its macro table is the default macro
// table (applied after the request context's table). It is built on first use, before any content
// function can run, and lives until the process exits.
//
// Threads: the defaults are plain fields without a lock, meant to be set by the main thread during
// start-up, before loads run on other threads; the two hooks below that a running game sets are atomic.
#pragma once

#include "engine/content/context/qv_ContentContext.h"

#include <string>

// The default context.
QV::LumpContext& qv_DefaultLumpContext();
// Its macro table (the default table).
QV::PathMacroTable& qv_Content_GetDefaultMacroTable();

// ---- Default flags, one family per part --------------------------------------------------------

void qv_Content_SetDefaultImageFlags(std::uint32_t mask);
void qv_Content_ClearDefaultImageFlags(std::uint32_t mask);
// Stores value and returns the previous default flags.
std::uint32_t qv_Content_ExchangeDefaultImageFlags(std::uint32_t value);
void qv_Content_SetDefaultMaterialFlags(std::uint32_t mask);
void qv_Content_ClearDefaultMaterialFlags(std::uint32_t mask);
std::uint32_t qv_Content_ExchangeDefaultMaterialFlags(std::uint32_t value);
void qv_Content_SetDefaultModelFlags(QV::ModelFlags mask);
void qv_Content_ClearDefaultModelFlags(QV::ModelFlags mask);
QV::ModelFlags qv_Content_ExchangeDefaultModelFlags(QV::ModelFlags value);
void qv_Content_SetDefaultLumpFlags(std::uint32_t mask);
void qv_Content_ClearDefaultLumpFlags(std::uint32_t mask);
std::uint32_t qv_Content_ExchangeDefaultLumpFlags(std::uint32_t value);

// ---- Default callbacks (callables are copied) ---------------------------------------------------

void qv_Content_SetDefaultImageLookup(QV::ImageLookupFn fn);
void qv_Content_SetDefaultImageAfterLoad(QV::ImageAfterLoadFn fn);
void qv_Content_SetDefaultImageHookC(QV::ImageHookCFn fn);
void qv_Content_SetDefaultMaterialLookup(const QV::MaterialLookup& fn);
void qv_Content_SetDefaultMaterialHook(void* hook);
void qv_Content_SetDefaultMaterialSupplier(const QV::MaterialSupplier& fn);
void qv_Content_SetDefaultMaterialTest(QV::MaterialTestFn fn);
void qv_Content_SetDefaultModelNameHook(QV::ModelNameHookFn fn);
// The loaded-model notice and the object-file post-parse hook may be set while loads run on other
// threads (a networked race's data check watches the race's own loads), so these two are read and
// written atomically.
void qv_Content_SetDefaultModelNotify(QV::ModelNotifyFn fn);
QV::ModelNotifyFn qv_Content_GetDefaultModelNotify();
void qv_Content_SetDefaultModelMaterialCallback(QV::ModelMaterialFn fn);
void qv_Content_SetDefaultModelProvider(QV::ModelProviderFn fn);
void qv_Content_SetDefaultLumpHook(void* hook);
void qv_Content_SetDefaultLumpPostParse(QV::LumpPostParseFn fn);
QV::LumpPostParseFn qv_Content_GetDefaultLumpPostParse();
void qv_Content_SetDefaultLumpHookB(void* hook);
void qv_Content_SetDefaultLumpHookC(void* hook);

// ---- Default current folders -------------------------------------------------------------------

// Each setter returns the previous value (empty when unset) and stores the folder without its leading
// "\" and "/" in the default table; each getter returns the value or an empty string.
std::string qv_Content_SetDefaultCntFolder(const char* folder);
std::string qv_Content_GetDefaultCntFolder();
std::string qv_Content_SetDefaultMdlFolder(const char* folder);
std::string qv_Content_GetDefaultMdlFolder();
std::string qv_Content_SetDefaultMaterialFolder(const char* folder);
std::string qv_Content_GetDefaultMaterialFolder();
std::string qv_Content_SetDefaultTextureFolder(const char* folder);
// The context's "[CURRENT_TEXTURE_FOLDER]", else the default table's (null context: the default's).
std::string qv_Content_GetTextureFolder(const QV::ContentContext* context);
