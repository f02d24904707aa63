// Virtual-texturing load handlers.
#include "engine/graphics/render/vt/qv_VtLoadHandlers.h"

#include "engine/content/async/qv_ContentBatchLoader.h"
#include "engine/content/async/qv_ContentLoadRequests.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"

namespace QV {

// The string is static because the method returns a reference, which must outlive the call.
const std::string& IVtLoadHandler::GetName() const {
    static const std::string kNone;
    return kNone;
}

// Without a request there is no status to judge, so the answer is false.
bool CVtRequestLoadHandler::IsFailed() const {
    const ContextBase* request = m_request.GetRequest();
    return request && request->GetStatus() < 0;
}

void CVtRequestLoadHandler::Poll() {
    ContextBase* request = m_request.GetRequest();
    // Once complete, the stored result is kept and the request is not read again.
    if (!request || m_complete) return;
    if (request->GetStatus() != AsyncStatus_OK) return;
    // Only the pointer is stored. The bytes stay with the request, so m_request has to be kept
    // while the data are in use.
    m_result.data = request->GetObject();
    m_result.size = static_cast<std::uint32_t>(request->GetUnpackedSize());
    m_complete = true;
}

// m_complete and m_result are left alone, so a handler that had completed still reports its data.
void CVtRequestLoadHandler::ResetRequest() {
    if (ContextBase* request = m_request.GetRequest()) request->SetStatus(AsyncStatus_None);
}

bool CVtRequestLoadHandler::IsShared() const {
    const ContextBase* request = m_request.GetRequest();
    // The handler's own reference counts as one.
    return request && request->GetRefCount() > 1;
}

CVtPathDirectLoadHandler::CVtPathDirectLoadHandler(const std::string& path) : m_path(path) {
    RawContext context;
    std::string resolved;
    // An unresolved path is requested as given, so a missing file shows up as a failed request and
    // not as a missing one.
    if (!qv_Content_FindFile("#DATA", nullptr, path, resolved, false, &context) || resolved.empty()) resolved = path;
    qv_VtPage_LoadAsync(m_request, resolved.c_str(), context, nullptr, 0);
}

// For example, status -1 becomes 255, which is not 0. Callers must ask IsFailed to notice an
// error.
bool CVtPathDirectLoadHandler::IsValid() const {
    const ContextBase* request = m_request.GetRequest();
    // The status as a byte: a failed request (negative) still counts as valid.
    return request && static_cast<std::uint8_t>(request->GetStatus()) != 0;
}

CVtCachedHashLoadHandler::CVtCachedHashLoadHandler(IContentTree* tree, BatchContext* batch, std::uint32_t hash,
                                                   const std::string& name)
    : m_name(name) {
    RawContext context;
    context.SetContentTree(tree);
    context.SetBatchContext(batch);
    qv_VtPage_LoadAsyncByHash(m_request, m_name.c_str(), hash, context, nullptr, 0);
}

bool CVtCachedHashLoadHandler::IsValid() const {
    const ContextBase* request = m_request.GetRequest();
    if (!request) return false;
    const AsyncStatus status = request->GetStatus();
    // Unlike the direct handler, an error makes this one invalid, which is what lets the hashed
    // loader's Update drop it.
    return status >= 0 && status != AsyncStatus_None;
}

}  // namespace QV
