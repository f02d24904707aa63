// Content load requests: the functions that turn "load this, tell me when it is there" into a request of
// the asynchronous content loader and a handle the caller keeps.
//
// The name is resolved through the content system ("#LUMP" .CNT, "#MODEL" .MDL, "#MATERIAL" .MT2/.MTL)
// unless the context's raw-path bit (own or default flags) says to use it as given; a miss leaves the path
// empty and the loader completes the request as not found. The request keeps a copy of the context (a
// lump request's copy gets "[CURRENT_CNT_FOLDER]" = the folder of the resolved file), the callback and the
// user value; the caller's context may go as soon as the call returns.
//
// A material request whose context has a material look-up completes at once without any file access: OK
// with the material the look-up stored when it answers false, OK without one when it answers true.
//
// Threads: any thread; callbacks run where the request completes (an I/O thread, or the calling thread).
#pragma once

#include "engine/content/async/qv_LoadHandler.h"
#include "engine/content/async/qv_LoadRequest.h"

#include <cstdint>

void qv_Lump_LoadAsync(QV::AsyncLoadHandler<QV::Lump>& handle, const char* name, const QV::LumpContext& context,
                       QV::LumpCompletion completion, std::uint32_t user);
void qv_Model_LoadAsync(QV::AsyncLoadHandler<QV::Model>& handle, const char* name, const QV::ModelContext& context,
                        QV::ModelCompletion completion, std::uint32_t user);
void qv_Material_LoadAsync(QV::AsyncLoadHandler<QV::Material>& handle, const char* name,
                           const QV::MaterialContext& context, QV::MaterialCompletion completion, std::uint32_t user);
void qv_Text_LoadAsync(QV::AsyncLoadHandler<char>& handle, const char* name, const QV::ContentContext& context,
                       QV::DataCompletion completion, std::uint32_t user);
void qv_Raw_LoadAsync(QV::AsyncLoadHandler<unsigned char>& handle, const char* name, const QV::RawContext& context,
                      QV::DataCompletion completion, std::uint32_t user);
// The bytes of an archive's index entry (found by qv_Content_FindIndexEntry, say), read as the file of
// that entry; the completion hears an empty name. A loose file's entry is refused (ErrorOpenFileFailed):
// it is read by its path.
void qv_Raw_LoadAsyncFromEntry(QV::AsyncLoadHandler<unsigned char>& handle, const QV::ContentNode* entry,
                               const QV::RawContext& context, QV::DataCompletion completion, std::uint32_t user);
// The same into the caller's buffer (which the request never frees).
void qv_Raw_LoadAsyncInto(QV::AsyncLoadHandler<unsigned char>& handle, const char* name, void* destination,
                          std::uint32_t destinationSize, const QV::RawContext& context, QV::DataCompletion completion,
                          std::uint32_t user);
void qv_VtPage_LoadAsync(QV::AsyncLoadHandler<unsigned char>& handle, const char* name, const QV::RawContext& context,
                         QV::DataCompletion completion, std::uint32_t user);
// A page file found by its content hash in the context's tree (archives mounted by content keys); the
// context carries the batch that reads it, and name only names the request.
void qv_VtPage_LoadAsyncByHash(QV::AsyncLoadHandler<unsigned char>& handle, const char* name, std::uint32_t hash,
                               const QV::RawContext& context, QV::DataCompletion completion, std::uint32_t user);

// Manual loads: a synchronous request registered with the loader without a read (other requests for the
// same file wait for it); the caller loads the file itself and finalises the handle.
QV::ManualLoadHandler<QV::Model> qv_Model_ManualLoad(const char* path, bool registerPrivate);
QV::ManualLoadHandler<QV::Material> qv_Material_ManualLoad(const char* path);
