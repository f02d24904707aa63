// Virtual-texturing load handlers: the load of one page file of one layer.
//
// The page loaders (qv_VtLayerLoader.h) make them, the manager's pending pages hold them, and both poll
// them from the agent pass. Handlers are shared through std::shared_ptr (thread-safe counts).
//   CVtPathDirectLoadHandler  an asynchronous page request for a file by path
//   CVtCachedHashLoadHandler  the same for a file found by its content hash, read in the pass's batch
//   CVtPreloadedLoadHandler   data that are already there (pages that need no file): complete at once
// A request that fails keeps its negative status: the handler never completes (IsFailed turns true). The
// direct handler still reports valid (its status byte is not 0) and a failed hash request reports invalid;
// either way the manager drops the page and does not ask for it again until its reset.
//
// Threads: made and polled in the agent pass under the manager's lock; the request completes on the
// content I/O threads under its own lock, which Poll and IsValid also take.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/content/async/qv_LoadHandler.h"

namespace QV {

struct VtData {
    const void* data = nullptr;
    std::uint32_t size = 0;
};

class IVtLoadHandler {
public:
    virtual ~IVtLoadHandler() = default;
    // The loaded bytes; {null, 0} before completion.
    virtual VtData GetData() const = 0;
    virtual bool IsComplete() const = 0;
    // Moves a finished request's result into the handler.
    virtual void Poll() = 0;
    // Sets the request's status back to none.
    virtual void ResetRequest() = 0;
    virtual bool IsValid() const = 0;
    // Whether the request is referenced by more than this handler.
    virtual bool IsShared() const = 0;
    // Whether the request ended in an error (its file missing or unreadable): it will never complete.
    virtual bool IsFailed() const { return false; }
    // The file the handler reads, for messages ("" when it reads none).
    virtual const std::string& GetName() const;
};

using VtLoadHandlerRef = std::shared_ptr<IVtLoadHandler>;

class CVtPreloadedLoadHandler : public IVtLoadHandler {
public:
    explicit CVtPreloadedLoadHandler(VtData data = {}) : m_data(data) {}
    VtData GetData() const override { return m_data; }
    bool IsComplete() const override { return true; }
    void Poll() override {}
    void ResetRequest() override {}
    bool IsValid() const override { return true; }
    bool IsShared() const override { return false; }

private:
    VtData m_data;
};

// The shared part of the handlers backed by a content request.
class CVtRequestLoadHandler : public IVtLoadHandler {
public:
    VtData GetData() const override { return m_complete ? m_result : VtData{}; }
    bool IsComplete() const override { return m_complete; }
    void Poll() override;
    void ResetRequest() override;
    bool IsShared() const override;
    bool IsFailed() const override;

protected:
    AsyncLoadHandler<unsigned char> m_request;
    bool m_complete = false;
    VtData m_result;
};

class CVtPathDirectLoadHandler : public CVtRequestLoadHandler {
public:
    // Submits the asynchronous page request for path (resolved through the content system when it can be).
    explicit CVtPathDirectLoadHandler(const std::string& path);
    bool IsValid() const override;
    const std::string& GetPath() const { return m_path; }
    const std::string& GetName() const override { return m_path; }

private:
    std::string m_path;
};

class BatchContext;
class IContentTree;

class CVtCachedHashLoadHandler : public CVtRequestLoadHandler {
public:
    // Submits the request for the file of hash in the layer's tree, carried by batch; name is the hashed
    // page file's name (qv_VtLayerLoader.h).
    CVtCachedHashLoadHandler(IContentTree* tree, BatchContext* batch, std::uint32_t hash, const std::string& name);
    bool IsValid() const override;
    const std::string& GetName() const override { return m_name; }

private:
    std::string m_name;
};

}  // namespace QV
