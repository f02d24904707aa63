// Content load requests.
#include "engine/content/async/qv_ContentLoadRequests.h"

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentBatchLoader.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_Material.h"

#include <string>

namespace {

// Hands the request to the loader (reading) and the handle; drops the creation reference.
template <typename T>
void SubmitTo(QV::AsyncLoadHandler<T>& handle, QV::ContextBase* request) {
    // The handle is bound before the submit, so it already names the request however early an I/O
    // thread completes it. The creation reference goes last, because the request is still used
    // until then.
    handle = QV::AsyncLoadHandler<T>(request);
    QV::AsyncContentLoader::Instance().Submit(request, true);
    request->Release();
}

// The folder part of a path, leading separators removed, with its final separator.
std::string FolderOf(const std::string& path) {
    // Examples: "/maps/base/a.lmp" gives "maps/base/", while "a.lmp" and "/a.lmp" both give an
    // empty string.
    const std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return std::string();
    std::string folder = path.substr(0, slash + 1);
    const std::size_t start = folder.find_first_not_of("\\/");
    return start == std::string::npos ? std::string() : folder.substr(start);
}

// A raw or page request whose context carries a batch context goes to that batch; one the batch
// refuses completes with the refusal, except a file too large for a batch read, which is read alone.
template <typename T>
void SubmitToBatchOrLoader(QV::AsyncLoadHandler<T>& handle, QV::ContextBase* request, const QV::ContentContext& context) {
    QV::BatchContext* batch = context.GetBatchContext();
    if (!batch || !batch->GetBatch()) {
        SubmitTo(handle, request);
        return;
    }
    handle = QV::AsyncLoadHandler<T>(request);
    // QueueJob has three outcomes: true means the batch took the request, false with the status
    // still None means the file is to be read alone, and false with another status is a refusal
    // that is reported as it stands.
    if (batch->GetBatch()->QueueJob(request)) {
        request->Release();
    } else if (request->GetStatus() == QV::AsyncStatus_None) {
        QV::AsyncContentLoader::Instance().Submit(request, true);
        request->Release();
    } else {
        request->Complete(request->GetStatus(), nullptr, 0);
    }
}

}  // namespace

void qv_Lump_LoadAsync(QV::AsyncLoadHandler<QV::Lump>& handle, const char* name, const QV::LumpContext& context,
                       QV::LumpCompletion completion, std::uint32_t user) {
    std::string path;
    // With the raw-path flag the name is used as the path and the search is skipped. The search's
    // own answer is not looked at, so a null name or a miss still produces a request, and the
    // caller learns the outcome from that request.
    if (context.GetLumpFlags() & QV::kLumpFlag_RawPath) {
        path = name ? name : "";
    } else if (name) {
        qv_Content_FindLump(name, path, &context);
    }
    // The caller's context is const, so the folder of the file found is set on a copy, which the
    // request is then built from.
    QV::LumpContext copy(context);
    if (!path.empty()) copy.SetCurrentCntFolder(FolderOf(path).c_str());
    SubmitTo(handle, new QV::AsyncContextLump(path.c_str(), std::move(completion), user, copy));
}

void qv_Model_LoadAsync(QV::AsyncLoadHandler<QV::Model>& handle, const char* name, const QV::ModelContext& context,
                        QV::ModelCompletion completion, std::uint32_t user) {
    std::string path;
    // The same choice as for lumps: the flag takes the name as the path, otherwise the content
    // search fills it in.
    if (context.GetModelFlags().low & QV::kModelFlag_RawPath) {
        path = name ? name : "";
    } else if (name) {
        // The file itself (extension kept): the I/O thread opens the request by this name.
        static const char* const kModelFileExtensions[] = {"MDL", ""};
        qv_Content_FindFile("#MODEL", kModelFileExtensions, name, path, false, &context);
    }
    SubmitTo(handle, new QV::AsyncContextModel(path.c_str(), std::move(completion), user, context));
}

void qv_Material_LoadAsync(QV::AsyncLoadHandler<QV::Material>& handle, const char* name,
                           const QV::MaterialContext& context, QV::MaterialCompletion completion, std::uint32_t user) {
    std::string path;
    if (context.GetMaterialFlags() & QV::kMaterialFlag_RawPath) {
        path = name ? name : "";
    } else if (name) {
        qv_Content_FindMaterial(name, path, &context);
    }
    auto* request = new QV::AsyncContextMaterial(path.c_str(), std::move(completion), user, context);
    // The lookup is asked with the resolved path, or with the plain name when the search left the
    // path empty.
    if (QV::MaterialLookup lookup = context.GetMaterialLookup()) {
        // The context answers for the material: no file is read.
        std::string key = path.empty() ? std::string(name ? name : "") : path;
        const std::size_t dot = key.find_last_of('.');
        // Drops the extension only if no separator follows the last dot: "walls.old/brick.mat"
        // becomes "walls.old/brick", while "walls.old/brick" stays whole because its dot belongs
        // to the folder.
        if (dot != std::string::npos && key.find_first_of("\\/", dot) == std::string::npos) key.erase(dot);
        QV::Material* found = nullptr;
        // True means there is no such material, and whatever the lookup stored in found is then
        // ignored.
        const bool none = lookup(key.c_str(), &found);
        handle = QV::AsyncLoadHandler<QV::Material>(request);
        request->SetObject(none ? nullptr : found, false);  // the request's reference and the caller's
        // The status is OK even when the lookup had no material, so the caller has to test the
        // object as well as the status.
        request->SetStatus(QV::AsyncStatus_OK);
        request->Release();
        return;
    }
    SubmitTo(handle, request);
}

void qv_Text_LoadAsync(QV::AsyncLoadHandler<char>& handle, const char* name, const QV::ContentContext& context,
                       QV::DataCompletion completion, std::uint32_t user) {
    // No search is made here: the name goes into the request as given, and null becomes an empty
    // string.
    SubmitTo(handle, new QV::AsyncContextText(name ? name : "", std::move(completion), user, context));
}

void qv_Raw_LoadAsync(QV::AsyncLoadHandler<unsigned char>& handle, const char* name, const QV::RawContext& context,
                      QV::DataCompletion completion, std::uint32_t user) {
    // The context is used twice, to build the request and to decide whether it joins an open
    // batch.
    SubmitToBatchOrLoader(handle, new QV::AsyncContextRaw(name ? name : "", std::move(completion), user, context),
                          context);
}

void qv_Raw_LoadAsyncFromEntry(QV::AsyncLoadHandler<unsigned char>& handle, const QV::ContentNode* entry,
                               const QV::RawContext& context, QV::DataCompletion completion, std::uint32_t user) {
    // The request is built from the content node itself, so no name is involved, but the choice
    // between batch and loader is the same as for a named file.
    SubmitToBatchOrLoader(handle, new QV::AsyncContextRaw(entry, std::move(completion), user, context), context);
}

void qv_Raw_LoadAsyncInto(QV::AsyncLoadHandler<unsigned char>& handle, const char* name, void* destination,
                          std::uint32_t destinationSize, const QV::RawContext& context, QV::DataCompletion completion,
                          std::uint32_t user) {
    QV::RawContext copy(context);
    // The destination must stay valid until the request has finished, not just until this call
    // returns. The copy leaves the caller's context without a destination, so it can be used again
    // for other loads.
    copy.SetDestination(destination, destinationSize);
    qv_Raw_LoadAsync(handle, name, copy, std::move(completion), user);
}

void qv_VtPage_LoadAsync(QV::AsyncLoadHandler<unsigned char>& handle, const char* name, const QV::RawContext& context,
                         QV::DataCompletion completion, std::uint32_t user) {
    SubmitToBatchOrLoader(handle, new QV::AsyncContextVTPage(name ? name : "", std::move(completion), user, context),
                          context);
}

void qv_VtPage_LoadAsyncByHash(QV::AsyncLoadHandler<unsigned char>& handle, const char* name, std::uint32_t hash,
                               const QV::RawContext& context, QV::DataCompletion completion, std::uint32_t user) {
    auto* request = new QV::AsyncContextVTPage(name ? name : "", std::move(completion), user, context);
    // Both fields must be set before the submit, since an I/O thread may read the request right
    // after it. The separate flag marks the key as present, so a hash of 0 needs no special
    // meaning.
    request->byContentKey = true;
    request->contentKey = hash;
    SubmitToBatchOrLoader(handle, request, context);
}

QV::ManualLoadHandler<QV::Model> qv_Model_ManualLoad(const char* path, bool registerPrivate) {
    auto* request = new QV::SynchronousContextModel(path, registerPrivate);
    // The handle takes hold of the request before the creation reference is dropped, so the
    // request lives on through the handle that is returned.
    QV::ManualLoadHandler<QV::Model> handle(request);
    QV::AsyncContentLoader::Instance().SubmitManual(request);
    request->Release();
    return handle;
}

QV::ManualLoadHandler<QV::Material> qv_Material_ManualLoad(const char* path) {
    auto* request = new QV::SynchronousContextMaterial(path);
    QV::ManualLoadHandler<QV::Material> handle(request);
    // The order is the same as for models: bind the handle, submit, then release.
    QV::AsyncContentLoader::Instance().SubmitManual(request);
    request->Release();
    return handle;
}
