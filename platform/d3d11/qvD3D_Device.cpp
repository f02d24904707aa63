// The headless Direct3D 11 device: textures in CPU memory, views, format support, map and copies.
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvD3D_Calls.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <array>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <map>
#include <new>
#include <string>

#if defined(__SANITIZE_THREAD__)
// GCC announces the sanitizer through __SANITIZE_THREAD__, while compilers with __has_feature are
// asked by name. The feature test sits in a nested #if because a preprocessor without
// __has_feature could not parse it inside the same condition.
#define QVD3D_TELLS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVD3D_TELLS_TSAN 1
#endif
#endif
#if defined(QVD3D_TELLS_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

#include "platform/d3d11/qvDXGI_FormatInfo.h"
#include "platform/d3d11/qvGL_Formats.h"

// What the device object, its context and every object made on it share.
struct qvD3D11DeviceState {
    // The level decides the largest texture side and whether non-power-of-two textures may have
    // mip chains, both tested in ValidateTexture. qvD3D11_MakeDevice overwrites these defaults
    // before the device object exists, so nothing made on the device sees them.
    std::uint32_t featureLevel = QVD3D_FEATURE_LEVEL_11_0;
    std::uint32_t driverType = QVD3D_DRIVER_TYPE_HARDWARE;
    std::uint32_t vendorId = 0;
    bool depthBounds = false;
    // The virtual GPU: the position of the last query End, and how far the GPU has got.
    std::atomic<std::uint64_t> gpuIssued{0};
    // Held at or below gpuIssued: AdvanceGpu clamps to it, and End and FollowGpu store values
    // taken from it. A query is finished once its stamp is not greater than this number.
    std::atomic<std::uint64_t> gpuCompleted{0};
    // While this is true, End leaves gpuCompleted alone, so new queries stay pending until
    // AdvanceGpu or FollowGpu moves it. That makes a lagging GPU reproducible.
    std::atomic<bool> gpuHeld{false};
    // Support bits per format number 0..115; any thread may read and tests write them.
    std::array<std::atomic<std::uint32_t>, 116> support{};
    // Includes the device object and its immediate context, which is why GetLiveObjectCount takes
    // two off.
    std::atomic<std::int32_t> liveObjects{0};
    // Every object alive on the device by id, and each one's debug name.
    std::atomic<std::uint32_t> nextId{0};
    // Mutable so that DescribeLiveObjects can lock it through a const state.
    mutable std::mutex registryLock;
#if defined(QVD3D_TELLS_TSAN)
    // The standard mutex does not tell ThreadSanitizer it is gone, so a later device whose lock lands at the
    // same address would inherit this one's lock order.
    ~qvD3D11DeviceState() { __tsan_mutex_destroy(&registryLock, 0); }
#endif
    // Raw pointers that hold no reference: an entry does not keep its object alive. The base
    // constructor adds it and the base destructor removes it. Being a map, it lists objects in the
    // order of their ids.
    std::map<std::uint32_t, qvD3D11DeviceChild*> live;  // guarded by registryLock
    // Holds entries for named objects alone; SetDebugName erases the entry when the name is null
    // or empty.
    std::map<std::uint32_t, std::string> names;         // guarded by registryLock
    // The drawing back end, set once when the device is made; null on the recording one.
    std::unique_ptr<qvGLBackend> gl;
};

// The reason the last device that asked to draw records instead (qvGL_Backend.cpp keeps it).
void qvD3D11_SetBackendFallbackReason(std::string reason);

namespace {

// ValidateTexture refuses a larger ArraySize. With at most 15 levels for a side of 16384, levels
// times slices stays at or below 30720, so the subresource count cannot overflow 32 bits.
constexpr std::uint32_t kQvD3D11MaxArraySize = 2048;

// Clearing the lowest set bit leaves zero only for a single-bit number: 64 & 63 is 0, while 96 &
// 95 is 64. Zero has no set bit and is excluded by the first test.
bool IsPowerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Counts the levels down to 1 x 1, following the longer side since the shorter one stays at 1 once
// it gets there. For 256 x 64 the side halves eight times, giving 9 levels.
std::uint32_t FullChainLength(std::uint32_t width, std::uint32_t height) {
    std::uint32_t levels = 1;
    std::uint32_t side = std::max(width, height);
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

// A format number beyond the table reads as supporting nothing, so callers can pass an unchecked
// format and let the missing bits refuse it.
std::uint32_t SupportOf(const qvD3D11DeviceState& state, std::uint32_t format) {
    return format < state.support.size() ? state.support[format].load(std::memory_order_relaxed) : 0;
}

// What a texture of the format may be: a typeless texture may be bound as anything one of its family's
// typed formats supports (its views will be typed).
std::uint32_t ResourceSupportOf(const qvD3D11DeviceState& state, std::uint32_t format) {
    // Typed formats return with their own bits at once. A typeless one goes on to gather the bits
    // of its whole family, so a typeless texture with a render-target bind passes when at least
    // one typed member can be rendered to.
    std::uint32_t support = SupportOf(state, format);
    if (!qvDXGI_IsTypeless(format)) return support;
    for (std::uint32_t member = 0; member < state.support.size(); ++member)
        if (member != format && qvDXGI_Family(member) == qvDXGI_Family(format)) support |= SupportOf(state, member);
    return support;
}

// An unchecked downcast. Callers must have ruled out null and buffers first, through IsTexture or
// an earlier AsBuffer branch.
qvD3D11Texture2D* AsTexture(qvD3D11Resource* resource) { return static_cast<qvD3D11Texture2D*>(resource); }

// Texture operations refuse buffers rather than read one as a texture.
bool IsTexture(qvD3D11Resource* resource) { return resource && !resource->AsBuffer(); }

// The largest constant buffer a shader stage can read (4096 float4 rows).
constexpr std::uint32_t kQvD3D11MaxConstantBufferBytes = 65536;

}  // namespace

// ---- Objects ------------------------------------------------------------------------------------

qvD3D11DeviceChild::qvD3D11DeviceChild(std::shared_ptr<qvD3D11DeviceState> device)
    : m_device(std::move(device)), m_id(m_device->nextId.fetch_add(1, std::memory_order_relaxed) + 1) {
    // Counted before the object is entered in the registry; the destructor undoes both. The id was
    // taken from nextId plus one, so the first object on a device gets 1 and 0 stays free.
    m_device->liveObjects.fetch_add(1, std::memory_order_relaxed);
    // The registry is a plain map shared by objects made on different threads, so the insertion
    // needs the lock. The atomic counters above do not.
    std::lock_guard<std::mutex> guard(m_device->registryLock);
    m_device->live.emplace(m_id, this);
}

// Runs after the derived destructors, so m_id and the shared state are still valid for them. The
// shared pointer to the state is a member and goes last, which keeps the lock and back end alive
// throughout this body.
qvD3D11DeviceChild::~qvD3D11DeviceChild() {
    {
        // The scope ends the lock before the back end is told to forget the object, so no GL work
        // runs while other threads wait for the registry.
        std::lock_guard<std::mutex> guard(m_device->registryLock);
        m_device->live.erase(m_id);
        m_device->names.erase(m_id);
    }
    // Keyed by id, not by pointer: ids are handed out in rising order, whereas a later object may
    // be allocated at the same address.
    if (m_device->gl) m_device->gl->Forget(m_id);
    m_device->liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

// Stores a copy of the text, so the caller's buffer may go away. A null or empty name removes the
// earlier one.
void qvD3D11DeviceChild::SetDebugName(const char* name) {
    std::lock_guard<std::mutex> guard(m_device->registryLock);
    if (name && *name)
        m_device->names[m_id] = name;
    else
        m_device->names.erase(m_id);
}

// Returns a copy made under the lock, since another thread may rename the object right after. An
// unnamed object gives an empty string.
std::string qvD3D11DeviceChild::GetDebugName() const {
    std::lock_guard<std::mutex> guard(m_device->registryLock);
    const auto found = m_device->names.find(m_id);
    return found == m_device->names.end() ? std::string() : found->second;
}

// Wraps the intrusive count in a shared_ptr: one reference is taken here, and the deleter gives
// back that same one when the last copy goes. The object itself may live on if others still hold
// references.
std::shared_ptr<qvD3D11DeviceChild> qvD3D11_Hold(qvD3D11DeviceChild* object) {
    if (!object) return nullptr;
    object->AddRef();
    return std::shared_ptr<qvD3D11DeviceChild>(object, [](qvD3D11DeviceChild* held) { held->Release(); });
}

// Relaxed order is enough, because a caller adding a reference must already hold one and nothing
// is read on the strength of the new count.
std::uint32_t qvD3D11DeviceChild::AddRef() { return m_references.fetch_add(1, std::memory_order_relaxed) + 1; }

// The release half publishes this thread's writes to the object, and the acquire half lets the
// thread that reaches zero see those of all others before the destructor runs. After a return of 0
// the pointer is dead.
std::uint32_t qvD3D11DeviceChild::Release() {
    const std::uint32_t left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

namespace {
// The bytes held by each kind of resource (qvD3D11Resource::HeldKind).
std::atomic<std::uint64_t> g_heldBytes[3];
}  // namespace

// Takes back exactly what the last NoteHeldBytes call added, from the same kind, so the
// process-wide totals return to where they were.
qvD3D11Resource::~qvD3D11Resource() {
    g_heldBytes[static_cast<int>(m_heldKind)].fetch_sub(m_heldBytes, std::memory_order_relaxed);
}

// Replaces this resource's contribution rather than adding to it. The old amount leaves the old
// kind before the new one is recorded: going from 4096 bytes to 0 lowers the total by 4096, and
// calling twice with the same values changes nothing.
void qvD3D11Resource::NoteHeldBytes(std::uint64_t bytes, HeldKind kind) {
    g_heldBytes[static_cast<int>(m_heldKind)].fetch_sub(m_heldBytes, std::memory_order_relaxed);
    m_heldBytes = bytes;
    m_heldKind = kind;
    g_heldBytes[static_cast<int>(kind)].fetch_add(bytes, std::memory_order_relaxed);
}

// Sums over the whole process, not one device. The counters are read one by one without a lock, so
// a caller on another thread may see a total between two updates.
qvD3D11HeldBytes qvD3D11_GetHeldBytes() {
    const auto held = [](qvD3D11Resource::HeldKind kind) {
        return g_heldBytes[static_cast<int>(kind)].load(std::memory_order_relaxed);
    };
    // Read once and used twice: the texture figure includes the targets, and a single reading
    // keeps the two figures consistent with each other.
    const std::uint64_t targets = held(qvD3D11Resource::HeldKind::kTarget);
    return {held(qvD3D11Resource::HeldKind::kTexture) + targets, targets, held(qvD3D11Resource::HeldKind::kBuffer),
            qvGL_GetTextureStorageBytes(), qvGL_GetBufferStorageBytes()};
}

qvD3D11Texture2D::qvD3D11Texture2D(std::shared_ptr<qvD3D11DeviceState> device, const qvD3D11Texture2DDesc& desc)
    : qvD3D11Resource(std::move(device)), m_desc(desc) {}

// A queued upload may still refer to this texture by pointer, so it is withdrawn here, before the
// base destructor forgets the id. Textures that are not GPU-only are never queued by
// CreateTexture2D.
qvD3D11Texture2D::~qvD3D11Texture2D() {
    if (m_gpuOnly && Device()->gl) Device()->gl->ForgetUpload(this);
}

// Lets go of one subresource's bytes while keeping its sizes and pitches, which copies and mip
// generation still need. An index out of range is ignored.
void qvD3D11Texture2D::DropCpuCopy(std::uint32_t subresource) {
    if (subresource >= m_subresources.size()) return;
    // Swapping with an empty temporary frees the memory at once; clear() would leave the capacity
    // allocated and the held-bytes total would no longer match real use.
    std::vector<std::uint8_t>().swap(m_subresources[subresource].bytes);
    RecountHeldBytes();
}

// Must follow each change to the size of a subresource's bytes, or the totals drift. It sums sizes
// afresh, so it can be called at will.
void qvD3D11Texture2D::RecountHeldBytes() {
    std::uint64_t held = 0;
    for (const auto& sub : m_subresources) held += sub.bytes.size();
    // A texture with either target bind counts as a target, even when shaders can read it too;
    // qvD3D11_GetHeldBytes adds targets back into the texture figure.
    const bool target = (m_desc.BindFlags & (QVD3D11_BIND_RENDER_TARGET | QVD3D11_BIND_DEPTH_STENCIL)) != 0;
    NoteHeldBytes(held, target ? HeldKind::kTarget : HeldKind::kTexture);
}

qvD3D11Buffer::qvD3D11Buffer(std::shared_ptr<qvD3D11DeviceState> device, const qvD3D11BufferDesc& desc)
    : qvD3D11Resource(std::move(device)), m_desc(desc), m_bytes(desc.ByteWidth, 0) {
    // The bytes are zero-filled and sized once from ByteWidth, so the count noted here holds for
    // the buffer's life.
    NoteHeldBytes(m_bytes.size(), HeldKind::kBuffer);
}

qvD3D11SamplerState::qvD3D11SamplerState(std::shared_ptr<qvD3D11DeviceState> device, const qvD3D11SamplerDesc& desc)
    : qvD3D11DeviceChild(std::move(device)), m_desc(desc) {}

qvD3D11RasterizerState::qvD3D11RasterizerState(std::shared_ptr<qvD3D11DeviceState> device, const qvD3D11RasterizerDesc& desc)
    : qvD3D11DeviceChild(std::move(device)), m_desc(desc) {}

// Copies the bytecode, so the caller may free its own after creation. The Create functions have
// checked the container before coming here.
qvD3D11Shader::qvD3D11Shader(std::shared_ptr<qvD3D11DeviceState> device, const void* bytecode, std::size_t length)
    : qvD3D11DeviceChild(std::move(device)),
      m_bytecode(static_cast<const std::uint8_t*>(bytecode), static_cast<const std::uint8_t*>(bytecode) + length) {
    // The source the container was compiled from names the shader, so command logs and object tables do.
    qvShaderContainer container;
    // A container without a source name leaves the shader unnamed. SetDebugName can be called here
    // because the base constructor has already set up the id and registry.
    if (qvD3D11_ReadShaderContainer(bytecode, length, &container) && !container.sourceName.empty())
        SetDebugName(container.sourceName.c_str());
}

// The element array is copied, but its SemanticName fields still point into the caller's memory.
// The body copies the strings and points the elements at those copies.
qvD3D11InputLayout::qvD3D11InputLayout(std::shared_ptr<qvD3D11DeviceState> device,
                                       const qvD3D11InputElementDesc* elements, std::uint32_t count)
    : qvD3D11DeviceChild(std::move(device)), m_elements(elements, elements + count) {
    // Reserving first, and repointing in a second loop, keeps the pointers good: if the vector
    // grew, short strings stored inside their std::string objects would move and c_str() pointers
    // taken earlier would dangle.
    m_names.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) m_names.emplace_back(elements[i].SemanticName);
    for (std::uint32_t i = 0; i < count; ++i) m_elements[i].SemanticName = m_names[i].c_str();
}

qvD3D11DepthStencilState::qvD3D11DepthStencilState(std::shared_ptr<qvD3D11DeviceState> device,
                                                   const qvD3D11DepthStencilDesc& desc)
    : qvD3D11DeviceChild(std::move(device)), m_desc(desc) {}

void qvD3D11Texture2D::GetDesc(qvD3D11Texture2DDesc* desc) const {
    if (desc) *desc = m_desc;
}

// The view holds a reference on its resource, released in the destructor, so a resource outlives
// its views even after its creator lets go. The resource must not be null here.
qvD3D11View::qvD3D11View(std::shared_ptr<qvD3D11DeviceState> device, qvD3D11Resource* resource,
                         const qvD3D11ViewDesc& desc)
    : qvD3D11DeviceChild(std::move(device)), m_resource(resource), m_desc(desc) {
    m_resource->AddRef();
}

qvD3D11View::~qvD3D11View() { m_resource->Release(); }

// Null for a view onto a buffer; callers such as GenerateMips use that to skip it.
qvD3D11Texture2D* qvD3D11View::GetTexture() const { return IsTexture(m_resource) ? AsTexture(m_resource) : nullptr; }

// ---- Device -------------------------------------------------------------------------------------

std::uint32_t qvD3D11_MaxTextureDimension(std::uint32_t featureLevel) {
    // The level constants rise with the level, so the tests run from highest to lowest. Level 10_1
    // fails the first and takes 8192 from the second; 9_1 and 9_2 fall through to 2048.
    if (featureLevel >= QVD3D_FEATURE_LEVEL_11_0) return 16384;
    if (featureLevel >= QVD3D_FEATURE_LEVEL_10_0) return 8192;
    if (featureLevel >= QVD3D_FEATURE_LEVEL_9_3) return 4096;
    return 2048;
}

// Fills in the shared state completely before making the device, as the constructor hands it to
// the context and reads the back end from it. Returns null when the state or the device object
// cannot be allocated.
qvD3D11Device* qvD3D11_MakeDevice(std::uint32_t featureLevel, std::uint32_t driverType, std::uint32_t vendorId,
                                  bool depthBounds) {
    std::shared_ptr<qvD3D11DeviceState> state;
    try {
        state = std::make_shared<qvD3D11DeviceState>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    state->featureLevel = featureLevel;
    state->driverType = driverType;
    state->vendorId = vendorId;
    state->depthBounds = depthBounds;
    // The table starts from the built-in support bits; SetFormatSupport can later change single
    // entries and ResetFormatSupport restores them all.
    for (std::uint32_t format = 0; format < state->support.size(); ++format)
        state->support[format].store(qvDXGI_DefaultSupport(format), std::memory_order_relaxed);
    const std::string request = qvD3D11_GetBackendRequest();
    // Asking for "record" skips the back end and leaves the fallback reason as it was. Any other
    // request tries GL; failure is not an error, the device then records and the reason says why,
    // while success clears the reason.
    if (request != "record") {
        std::string why;
        state->gl = qvGLBackend::Create(&why);
        qvD3D11_SetBackendFallbackReason(state->gl ? std::string() : "the render device records only: " + why);
    }
    // Both this function and the device hold the state by shared_ptr, so if the allocation fails
    // the state, with any back end in it, is destroyed on return.
    return new (std::nothrow) qvD3D11Device(state);
}

// All three outputs are optional. The level asked for is either accepted as it stands or refused;
// there is no fall back to a lower one.
qvHRESULT qvD3D11_CreateDevice(std::uint32_t featureLevel, qvD3D11Device** device, std::uint32_t* obtainedLevel,
                               qvD3D11DeviceContext** context) {
    switch (featureLevel) {
        case QVD3D_FEATURE_LEVEL_9_1: case QVD3D_FEATURE_LEVEL_9_2: case QVD3D_FEATURE_LEVEL_9_3:
        case QVD3D_FEATURE_LEVEL_10_0: case QVD3D_FEATURE_LEVEL_10_1: case QVD3D_FEATURE_LEVEL_11_0:
        case QVD3D_FEATURE_LEVEL_11_1:
            break;
        default:
            return QV_E_INVALIDARG;
    }
    auto* made = qvD3D11_MakeDevice(featureLevel, QVD3D_DRIVER_TYPE_HARDWARE, 0, false);
    if (!made) return QV_E_OUTOFMEMORY;
    if (obtainedLevel) *obtainedLevel = featureLevel;
    // Must come before the device may be released below: the device's destructor gives back its
    // own reference on the context, and the one taken here is what keeps the context for the
    // caller.
    if (context) made->GetImmediateContext(context);
    if (device) *device = made;
    else made->Release();  // the context, when asked for, keeps the shared state alive
    return QV_S_OK;
}

// The base class takes a copy of the shared pointer first, then the body moves the parameter into
// the context. Hence the body goes through Device() afterwards and not through the emptied
// parameter.
qvD3D11Device::qvD3D11Device(std::shared_ptr<qvD3D11DeviceState> state) : qvD3D11DeviceChild(state) {
    m_context = new qvD3D11DeviceContext(std::move(state));
    // Set on the immediate context alone, and only with a drawing back end; CreateDeferredContext
    // leaves the flag at its initial value.
    m_context->m_executes = Device()->gl != nullptr;
}

// Null on the recording device, so the code below tests the result before it moves bytes between
// CPU and GL. A borrowed pointer, owned by the shared state.
qvGLBackend* qvD3D11DeviceContext::Drawing() const { return Device()->gl.get(); }

qvD3D11Backend qvD3D11Device::GetBackend() const { return Device()->gl ? qvD3D11Backend::GL : qvD3D11Backend::Record; }
qvGLBackend* qvD3D11Device::GetGLBackend() const { return Device()->gl.get(); }

// Gives back the device's own reference only. A caller who took one through GetImmediateContext
// keeps a working context, since that context shares the state.
qvD3D11Device::~qvD3D11Device() { m_context->Release(); }

std::uint32_t qvD3D11Device::GetFeatureLevel() const { return Device()->featureLevel; }
std::uint32_t qvD3D11Device::GetDriverType() const { return Device()->driverType; }
std::uint32_t qvD3D11Device::GetVendorId() const { return Device()->vendorId; }
bool qvD3D11Device::IsDepthBoundsEnabled() const { return Device()->depthBounds; }

// Unlike the texture and view functions, a null out pointer is an error here, not a request to
// validate only. The out pointer is written on success alone.
qvHRESULT qvD3D11Device::CreateQuery(const qvD3D11QueryDesc* desc, qvD3D11Query** out) {
    if (!desc || !out || desc->Query > QVD3D11_QUERY_TIMESTAMP || desc->MiscFlags != 0) return QV_E_INVALIDARG;
    auto* query = new (std::nothrow) qvD3D11Query(Device());
    if (!query) return QV_E_OUTOFMEMORY;
    query->m_kind = desc->Query;
    *out = query;
    return QV_S_OK;
}

// From here on End hands out stamps without completing them. Queries already completed stay so.
void qvD3D11Device::HoldGpu() { Device()->gpuHeld.store(true, std::memory_order_release); }

// Completes up to the given number of further Ends, never past what was issued: with 5 issued and
// 2 completed, advancing by 2 gives 4 and advancing by 10 gives 5.
void qvD3D11Device::AdvanceGpu(std::uint32_t ends) {
    qvD3D11DeviceState& state = *Device();
    const std::uint64_t issued = state.gpuIssued.load(std::memory_order_acquire);
    const std::uint64_t next = std::min(issued, state.gpuCompleted.load(std::memory_order_acquire) + ends);
    state.gpuCompleted.store(next, std::memory_order_release);
}

// Clears the hold first and then catches up, so everything issued so far reads as finished and
// later Ends complete at once.
void qvD3D11Device::FollowGpu() {
    qvD3D11DeviceState& state = *Device();
    state.gpuHeld.store(false, std::memory_order_release);
    state.gpuCompleted.store(state.gpuIssued.load(std::memory_order_acquire), std::memory_order_release);
}

// ---- Context: queries and bindings ----------------------------------------------------------------

qvD3D11DeviceContext::~qvD3D11DeviceContext() { UnbindAll(); }

namespace {
// Formats an object for the log by its id, such as "#12", which stays unique over the device's
// life where an address might be reused.
std::string IdOf(const qvD3D11DeviceChild* object) { return object ? "#" + std::to_string(object->GetObjectId()) : "null"; }
}  // namespace

// The caller must hold m_lock, since the log vector has no lock of its own. The flag is tested
// here too, for callers such as LogExternal that read it before locking.
void qvD3D11DeviceContext::LogLocked(std::string line) {
    if (m_logging) m_log.push_back(std::move(line));
}

// Turning logging off keeps the lines already gathered; ClearCommandLog removes them.
void qvD3D11DeviceContext::SetCommandLogging(bool on) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_logging = on;
}

void qvD3D11DeviceContext::LogExternal(std::string line) {
    // A cheap exit without the lock for the usual case of logging being off. If logging is
    // switched off between this test and the lock, LogLocked drops the line.
    if (!m_logging.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> guard(m_lock);
    LogLocked(std::move(line));
}

// Returns a copy, so the caller can walk it while other threads go on logging.
std::vector<std::string> qvD3D11DeviceContext::GetCommandLog() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_log;
}

void qvD3D11DeviceContext::ClearCommandLog() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.clear();
}

// Gives the query the next position on the virtual GPU. For a timestamp, the time is taken before
// the stamp is stored, so a GetData that sees the query as complete also finds its time.
void qvD3D11DeviceContext::End(qvD3D11Query* query) {
    if (!query) return;
    qvD3D11DeviceState& state = *Device();
    if (query->m_kind == QVD3D11_QUERY_TIMESTAMP) {
        // With a back end the time is put into GL's own stream under the query's id and read back
        // in GetData. Without one the steady clock in nanoseconds stands in, which never runs
        // backwards.
        if (state.gl) state.gl->PutTimestamp(query->GetObjectId());
        else
            query->m_time.store(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                               std::chrono::steady_clock::now().time_since_epoch())
                                                               .count()),
                                std::memory_order_release);
    }
    // The counter returns its old value, so plus one makes the first End stamp 1. The stamp then
    // counts as reached when gpuCompleted is at least 1.
    const std::uint64_t stamp = state.gpuIssued.fetch_add(1, std::memory_order_acq_rel) + 1;
    query->m_stamp.store(stamp, std::memory_order_release);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_logging) LogLocked("End " + IdOf(query));
    }
    // With no hold the GPU is taken to have finished as soon as the End is issued, so the next
    // GetData gets its answer at once.
    if (!state.gpuHeld.load(std::memory_order_acquire)) state.gpuCompleted.store(stamp, std::memory_order_release);
}

// A null data pointer is allowed and turns the call into a pure poll. The answer QV_S_FALSE means
// not ready yet and leaves data untouched; it is a success code, so callers must compare for it.
qvHRESULT qvD3D11DeviceContext::GetData(qvD3D11Query* query, void* data, std::uint32_t size, std::uint32_t) {
    if (!query) return QV_E_INVALIDARG;
    // Counts polls that find the query unfinished as well as those that succeed.
    m_queryPolls.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t stamp = query->m_stamp.load(std::memory_order_acquire);
    if (stamp > Device()->gpuCompleted.load(std::memory_order_acquire)) return QV_S_FALSE;
    if (query->m_kind == QVD3D11_QUERY_TIMESTAMP_DISJOINT) {
        // One billion ticks a second matches the nanosecond times that End records, and the second
        // field reports the span as not disjoint.
        const qvD3D11QueryDataTimestampDisjoint span{1000000000ull, 0};
        if (data && size < sizeof span) return QV_E_INVALIDARG;
        if (data) std::memcpy(data, &span, sizeof span);
        return QV_S_OK;
    }
    if (query->m_kind == QVD3D11_QUERY_TIMESTAMP) {
        if (data && size < sizeof(std::uint64_t)) return QV_E_INVALIDARG;
        std::uint64_t time = query->m_time.load(std::memory_order_acquire);
        // The virtual GPU having passed the stamp is not enough with a back end: GL may not have
        // the result yet, and then the caller is told to ask again. Without one, the time stored
        // by End is used.
        if (qvGLBackend* gl = Device()->gl.get(); gl && !gl->ReadTimestamp(query->GetObjectId(), &time)) return QV_S_FALSE;
        if (data) std::memcpy(data, &time, sizeof time);
        return QV_S_OK;
    }
    // Remaining query kinds report the 32-bit value 1 once they are complete. A buffer under 4
    // bytes is left alone and the call still succeeds.
    if (data && size >= 4) {
        const std::uint32_t done = 1;
        std::memcpy(data, &done, 4);
    }
    return QV_S_OK;
}

// Replaces all eight slots on each call: with count 2, slots 2 to 7 become null. Views past the
// eighth are ignored, and a null array unbinds every slot.
void qvD3D11DeviceContext::OMSetRenderTargets(std::uint32_t count, qvD3D11RenderTargetView* const* views,
                                              qvD3D11DepthStencilView* depth) {
    Count(kQvD3D11Call_OMSetRenderTargets);
    qvD3D11RenderTargetView* bound[8] = {};
    for (std::uint32_t i = 0; i < count && i < 8 && views; ++i) {
        bound[i] = views[i];
        // New views gain their reference before the old ones lose theirs, so binding the view that
        // is already bound cannot drop its count to zero in between.
        if (bound[i]) bound[i]->AddRef();
    }
    if (depth) depth->AddRef();
    qvD3D11RenderTargetView* old[8];
    qvD3D11DepthStencilView* oldDepth;
    {
        // The slots change together under the lock, so a reader on another thread sees either the
        // old or the new set for any one slot. References are settled outside it.
        std::lock_guard<std::mutex> guard(m_lock);
        std::copy(std::begin(m_targets), std::end(m_targets), old);
        std::copy(std::begin(bound), std::end(bound), m_targets);
        oldDepth = m_depth;
        m_depth = depth;
        std::string line = "OMSetRenderTargets RT=[";
        for (std::uint32_t i = 0; i < count && i < 8; ++i) line += (i ? " " : "") + IdOf(bound[i]);
        if (m_logging) LogLocked(line + "] DS=" + IdOf(depth));
    }
    // Released after the lock is gone, because the last reference runs destructors that take the
    // registry lock and call the back end.
    for (qvD3D11RenderTargetView* view : old)
        if (view) view->Release();
    if (oldDepth) oldDepth->Release();
}

// Returns a borrowed pointer without adding a reference: it stays valid only while the view is
// bound or held elsewhere. An index of 8 or more gives null.
qvD3D11RenderTargetView* qvD3D11DeviceContext::GetBoundRenderTarget(std::uint32_t index) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return index < 8 ? m_targets[index] : nullptr;
}

qvD3D11DepthStencilView* qvD3D11DeviceContext::GetBoundDepthStencil() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_depth;
}

namespace {

// Swaps a bound state for another under the context's lock; the old one is released after it.
template <typename State>
State* Rebind(State*& slot, State* state) {
    // The reference is added before the slot changes, so rebinding the same state goes from n to n
    // + 1 and back to n when the caller releases the returned one. The caller must release that
    // result if it is not null.
    if (state) state->AddRef();
    State* old = slot;
    slot = state;
    return old;
}

}  // namespace

void qvD3D11DeviceContext::OMSetBlendState(qvD3D11BlendState* state, const float* blendFactor,
                                           std::uint32_t sampleMask) {
    Count(kQvD3D11Call_OMSetBlendState);
    qvD3D11BlendState* old;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        old = Rebind(m_blend, state);
        // A null factor array means 1 for all four channels, as in Direct3D.
        for (int i = 0; i < 4; ++i) m_blendFactor[i] = blendFactor ? blendFactor[i] : 1.0f;
        if (m_logging) LogLocked("OMSetBlendState " + IdOf(state) + " mask=" + std::to_string(sampleMask));
    }
    if (old) old->Release();
}

void qvD3D11DeviceContext::OMSetDepthStencilState(qvD3D11DepthStencilState* state, std::uint32_t stencilRef) {
    Count(kQvD3D11Call_OMSetDepthStencilState);
    qvD3D11DepthStencilState* old;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        old = Rebind(m_depthState, state);
        m_stencilRef = stencilRef;
        if (m_logging) LogLocked("OMSetDepthStencilState " + IdOf(state) + " ref=" + std::to_string(stencilRef));
    }
    if (old) old->Release();
}

void qvD3D11DeviceContext::RSSetState(qvD3D11RasterizerState* state) {
    Count(kQvD3D11Call_RSSetState);
    qvD3D11RasterizerState* old;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        old = Rebind(m_rasterizer, state);
        if (m_logging) LogLocked("RSSetState " + IdOf(state));
    }
    if (old) old->Release();
}

// Like the other GetBound functions, this lends the pointer and adds no reference.
qvD3D11BlendState* qvD3D11DeviceContext::GetBoundBlendState() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_blend;
}

qvD3D11DepthStencilState* qvD3D11DeviceContext::GetBoundDepthStencilState() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_depthState;
}

qvD3D11RasterizerState* qvD3D11DeviceContext::GetBoundRasterizerState() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rasterizer;
}

void qvD3D11DeviceContext::ClearState() {
    Count(kQvD3D11Call_ClearState);
    m_clearStates.fetch_add(1, std::memory_order_relaxed);
    // UnbindAll takes m_lock itself and std::mutex cannot be locked twice by one thread, so it has
    // to run before the guard below.
    UnbindAll();
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_logging) LogLocked("ClearState");
}

// Shared by ClearState and the destructor. The pointers move to locals and the slots become null
// under the lock; the references are given back once it is free, since a release may destroy
// objects.
void qvD3D11DeviceContext::UnbindAll() {
    qvD3D11RenderTargetView* old[8];
    qvD3D11DepthStencilView* oldDepth;
    qvD3D11BlendState* blend;
    qvD3D11DepthStencilState* depthState;
    qvD3D11RasterizerState* rasterizer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::copy(std::begin(m_targets), std::end(m_targets), old);
        std::fill(std::begin(m_targets), std::end(m_targets), nullptr);
        oldDepth = m_depth;
        m_depth = nullptr;
        // The cast gives the template its type, as a bare nullptr would not match State*. With
        // null there is no new reference to add, and the old state comes back for release below.
        blend = Rebind(m_blend, static_cast<qvD3D11BlendState*>(nullptr));
        depthState = Rebind(m_depthState, static_cast<qvD3D11DepthStencilState*>(nullptr));
        rasterizer = Rebind(m_rasterizer, static_cast<qvD3D11RasterizerState*>(nullptr));
    }
    for (qvD3D11RenderTargetView* view : old)
        if (view) view->Release();
    if (oldDepth) oldDepth->Release();
    // Called with m_lock free, like the releases around it.
    UnbindPipeline();
    if (blend) blend->Release();
    if (depthState) depthState->Release();
    if (rasterizer) rasterizer->Release();
}

// Adds a reference for the caller, who must release it. The device keeps its own until it is
// destroyed.
void qvD3D11Device::GetImmediateContext(qvD3D11DeviceContext** context) {
    if (!context) return;
    m_context->AddRef();
    *context = m_context;
}

// The bits are written even when the answer is QV_E_FAIL, so a caller then reads 0. A format
// outside the table and one with no support give the same result.
qvHRESULT qvD3D11Device::CheckFormatSupport(std::uint32_t format, std::uint32_t* support) const {
    const std::uint32_t bits = SupportOf(*Device(), format);
    if (support) *support = bits;
    return bits ? QV_S_OK : QV_E_FAIL;
}

// Lets a caller add or remove abilities of a format, for example to see how code copes without
// one. Later Create calls read the new bits; objects that already exist are not checked again.
// Numbers outside the table are ignored.
void qvD3D11Device::SetFormatSupport(std::uint32_t format, std::uint32_t support) {
    if (format < Device()->support.size()) Device()->support[format].store(support, std::memory_order_relaxed);
}

void qvD3D11Device::ResetFormatSupport() {
    for (std::uint32_t format = 0; format < Device()->support.size(); ++format)
        Device()->support[format].store(qvDXGI_DefaultSupport(format), std::memory_order_relaxed);
}

// Produces lines such as "#7 <kind> 'name' refs=1" in order of creation, as ids rise. The registry
// lock is held for the whole walk, so nothing called in the loop may take it; that is why names
// are looked up directly and not through GetDebugName.
std::vector<std::string> qvD3D11Device::DescribeLiveObjects() const {
    const qvD3D11DeviceState& state = *Device();
    std::vector<std::string> lines;
    std::lock_guard<std::mutex> guard(state.registryLock);
    for (const auto& [id, object] : state.live) {
        // The device and its own immediate context are left out, in step with GetLiveObjectCount.
        // Deferred contexts are listed.
        if (object == this || object == m_context) continue;
        const auto name = state.names.find(id);
        lines.push_back("#" + std::to_string(id) + " " + object->GetKindName() + " '" +
                        (name == state.names.end() ? std::string() : name->second) +
                        "' refs=" + std::to_string(object->GetReferenceCount()));
    }
    return lines;
}

std::int32_t qvD3D11Device::GetLiveObjectCount() const {
    // The device and its context count themselves; callers ask about what they made.
    return Device()->liveObjects.load(std::memory_order_relaxed) - 2;
}

// Checks a description and completes it in place: a MipLevels of 0 is replaced by the full chain,
// so the caller must go on with the changed copy. The replacement comes before the tests that
// depend on the level count.
qvHRESULT qvD3D11Device::ValidateTexture(qvD3D11Texture2DDesc& desc) const {
    const qvD3D11DeviceState& state = *Device();
    const std::uint32_t limit = qvD3D11_MaxTextureDimension(state.featureLevel);
    if (desc.Width == 0 || desc.Height == 0 || desc.Width > limit || desc.Height > limit) return QV_E_INVALIDARG;
    if (desc.ArraySize == 0 || desc.ArraySize > kQvD3D11MaxArraySize) return QV_E_INVALIDARG;
    // For a typeless format these are the joined bits of its family, so the bind checks further
    // down ask whether some typed view could serve.
    const std::uint32_t support = ResourceSupportOf(state, desc.Format);
    const bool cube = (desc.MiscFlags & QVD3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
    if (!(support & (cube ? QVD3D11_FORMAT_SUPPORT_TEXTURECUBE : QVD3D11_FORMAT_SUPPORT_TEXTURE2D))) return QV_E_INVALIDARG;
    // Cubes need square faces and whole groups of six slices: ArraySize 12 is two cubes, 8 is
    // refused.
    if (cube && (desc.ArraySize % 6 != 0 || desc.Width != desc.Height)) return QV_E_INVALIDARG;
    const std::uint32_t fullChain = FullChainLength(desc.Width, desc.Height);
    // A 256 x 64 texture asked for with 0 levels gets 9 here, and asking for 10 is refused by the
    // next test.
    if (desc.MipLevels == 0) desc.MipLevels = fullChain;
    if (desc.MipLevels > fullChain) return QV_E_INVALIDARG;
    if (desc.MipLevels > 1 && !(support & QVD3D11_FORMAT_SUPPORT_MIP)) return QV_E_INVALIDARG;
    // Multisampled textures have exactly one level and cannot be staging. Because 0 has already
    // become the full chain, a 256 x 256 texture with 4 samples must ask for 1 level explicitly.
    if (desc.SampleDesc.Count == 0 || (desc.SampleDesc.Count > 1 && (desc.MipLevels != 1 || desc.Usage == QVD3D11_USAGE_STAGING)))
        return QV_E_INVALIDARG;
    // Compressed formats store 4 x 4 blocks, so the top level must be made of whole ones. Smaller
    // levels may still end up below 4 texels; their pitch is computed later from the block count.
    if (qvDXGI_IsBlockCompressed(desc.Format) && (desc.Width % 4 != 0 || desc.Height % 4 != 0)) return QV_E_INVALIDARG;
    // Below level 10_0 only power-of-two textures may have mip chains.
    if (state.featureLevel < QVD3D_FEATURE_LEVEL_10_0 && desc.MipLevels != 1 &&
        (!IsPowerOfTwo(desc.Width) || !IsPowerOfTwo(desc.Height)))
        return QV_E_INVALIDARG;
    constexpr std::uint32_t kBothAccess = QVD3D11_CPU_ACCESS_READ | QVD3D11_CPU_ACCESS_WRITE;
    // The usage decides which CPU access is allowed: none for default and immutable, write alone
    // for dynamic, and read, write or both for staging. Map relies on these combinations when it
    // matches a map type to the texture.
    switch (desc.Usage) {
        case QVD3D11_USAGE_DEFAULT:
        case QVD3D11_USAGE_IMMUTABLE:
            if (desc.CPUAccessFlags != 0) return QV_E_INVALIDARG;
            break;
        case QVD3D11_USAGE_DYNAMIC:
            // Dynamic textures have a single level and slice, so their one subresource is what Map
            // hands out.
            if (desc.CPUAccessFlags != QVD3D11_CPU_ACCESS_WRITE || desc.MipLevels != 1 || desc.ArraySize != 1)
                return QV_E_INVALIDARG;
            break;
        case QVD3D11_USAGE_STAGING:
            // Staging textures bind nowhere and need at least one CPU access bit; the last term
            // rejects any bit other than read and write.
            if (desc.BindFlags != 0 || (desc.CPUAccessFlags & kBothAccess) == 0 || (desc.CPUAccessFlags & ~kBothAccess))
                return QV_E_INVALIDARG;
            break;
        default:
            return QV_E_INVALIDARG;
    }
    // An immutable texture keeps its initial contents, so it cannot be something draws write to.
    if (desc.Usage == QVD3D11_USAGE_IMMUTABLE && (desc.BindFlags & QVD3D11_BIND_RENDER_TARGET)) return QV_E_INVALIDARG;
    if ((desc.BindFlags & QVD3D11_BIND_RENDER_TARGET) && !(support & QVD3D11_FORMAT_SUPPORT_RENDER_TARGET))
        return QV_E_INVALIDARG;
    if ((desc.BindFlags & QVD3D11_BIND_DEPTH_STENCIL) && !(support & QVD3D11_FORMAT_SUPPORT_DEPTH_STENCIL))
        return QV_E_INVALIDARG;
    // Mip generation needs both the render-target and the shader-resource bind, hence the
    // comparison of the masked bits with the full pair: one of the two is not enough.
    if ((desc.MiscFlags & QVD3D11_RESOURCE_MISC_GENERATE_MIPS) &&
        ((desc.BindFlags & (QVD3D11_BIND_RENDER_TARGET | QVD3D11_BIND_SHADER_RESOURCE)) !=
             (QVD3D11_BIND_RENDER_TARGET | QVD3D11_BIND_SHADER_RESOURCE) ||
         !(support & QVD3D11_FORMAT_SUPPORT_MIP_AUTOGEN)))
        return QV_E_INVALIDARG;
    return QV_S_OK;
}

// Validates first, then allocates, fills and finally queues the upload. The out pointer is written
// at the very end, so on failure the caller's variable is untouched.
qvHRESULT qvD3D11Device::CreateTexture2D(const qvD3D11Texture2DDesc* descIn,
                                         const qvD3D11SubresourceData* initialData, qvD3D11Texture2D** out) {
    if (!descIn) return QV_E_INVALIDARG;
    // A copy, because ValidateTexture fills in the level count and the caller's description is
    // const.
    qvD3D11Texture2DDesc desc = *descIn;
    if (const qvHRESULT refused = ValidateTexture(desc); qvD3D_Failed(refused)) return refused;
    if (desc.Usage == QVD3D11_USAGE_IMMUTABLE && !initialData) return QV_E_INVALIDARG;
    // The initial data must supply this many records, ordered as qvD3D11_CalcSubresource numbers
    // the subresources. One null pointer among them refuses the whole call.
    const std::uint32_t count = desc.MipLevels * desc.ArraySize;
    if (initialData) {
        for (std::uint32_t i = 0; i < count; ++i)
            if (!initialData[i].pSysMem) return QV_E_INVALIDARG;
    }
    // As in Direct3D, a null out pointer asks for validation only: QV_S_FALSE says the description
    // would have been accepted, and nothing is allocated.
    if (!out) return QV_S_FALSE;

    auto* texture = new (std::nothrow) qvD3D11Texture2D(Device(), desc);
    if (!texture) return QV_E_OUTOFMEMORY;
    // On the drawing back end a texture the CPU never maps lives in GL (multisampled ones excepted: GL's
    // copy has one sample).
    texture->m_gpuOnly = Device()->gl && (desc.Usage == QVD3D11_USAGE_DEFAULT || desc.Usage == QVD3D11_USAGE_IMMUTABLE) &&
                         desc.SampleDesc.Count == 1 && qvGL_TextureFormat(desc.Format, desc.BindFlags).internalFormat != 0;
    // The vectors below may throw for a large texture. Both failure paths release the half-built
    // texture, whose destructors take it out of the registry again.
    try {
        texture->m_subresources.resize(count);
        for (std::uint32_t slice = 0; slice < desc.ArraySize; ++slice) {
            for (std::uint32_t mip = 0; mip < desc.MipLevels; ++mip) {
                auto& sub = texture->m_subresources[qvD3D11_CalcSubresource(mip, slice, desc.MipLevels)];
                // Each level halves the one above, and a side stops at 1: a 256 x 64 texture has
                // level 7 at 2 x 1 and level 8 at 1 x 1.
                sub.width = std::max(1u, desc.Width >> mip);
                sub.height = std::max(1u, desc.Height >> mip);
                if (!qvDXGI_ComputePitch(desc.Format, sub.width, sub.height, &sub.rowPitch, &sub.slicePitch)) {
                    texture->Release();
                    return QV_E_INVALIDARG;
                }
                // A GPU-only texture keeps bytes only to hand its data to GL.
                if (!texture->m_gpuOnly || initialData)
                    sub.bytes.assign(static_cast<std::size_t>(sub.slicePitch) * desc.SampleDesc.Count, 0);
            }
        }
        // Done once after all levels have their bytes, including the temporary ones a GPU-only
        // texture keeps for its upload.
        texture->RecountHeldBytes();
    } catch (const std::bad_alloc&) {
        texture->Release();
        return QV_E_OUTOFMEMORY;
    }
    if (initialData) {
        // The device reads exactly the level's rows from each record: a row of rowPitch bytes every
        // SysMemPitch bytes.
        for (std::uint32_t i = 0; i < count; ++i) {
            // The records are taken by subresource index directly, matching the order in which the
            // loop above placed the levels.
            auto& sub = texture->m_subresources[i];
            const auto* source = static_cast<const std::uint8_t*>(initialData[i].pSysMem);
            // For compressed formats a row is a row of blocks, so the row count is smaller than
            // the height in texels.
            const std::uint32_t rows = qvDXGI_RowCount(desc.Format, sub.height);
            // A source pitch of 0 means tightly packed rows. The source may be padded, for example
            // 256 bytes apart for rows of 200, and just the 200 are copied.
            const std::uint32_t pitch = initialData[i].SysMemPitch ? initialData[i].SysMemPitch : sub.rowPitch;
            for (std::uint32_t row = 0; row < rows; ++row)
                std::memcpy(sub.bytes.data() + static_cast<std::size_t>(row) * sub.rowPitch,
                            source + static_cast<std::size_t>(row) * pitch, sub.rowPitch);
        }
        // Queued after the bytes are in place, because the upload takes them from the
        // subresources. Until it has run, copies can read those bytes through ReadPendingBytes.
        if (texture->m_gpuOnly) Device()->gl->QueueUpload(texture);
    }
    *out = texture;
    return QV_S_OK;
}

// The rules shared by all texture views: a known typed format of the texture's family, and levels
// and slices that lie inside it. Callers first turn their own view dimension into plain level and
// slice ranges.
bool qvD3D11Device::ViewMatches(const qvD3D11Texture2D& texture, const qvD3D11ViewDesc& desc) const {
    if (!qvDXGI_IsKnown(desc.Format) || qvDXGI_IsTypeless(desc.Format)) return false;
    if (qvDXGI_Family(desc.Format) != qvDXGI_Family(texture.m_desc.Format)) return false;
    // The all-ones value means every level from MostDetailedMip down: with 5 levels and a first
    // level of 2 that is 3. The min keeps the subtraction from wrapping, so a first level of 7
    // yields 0 and is refused below.
    const std::uint32_t levels = desc.MipLevels == 0xFFFFFFFFu ? texture.m_desc.MipLevels - std::min(desc.MostDetailedMip, texture.m_desc.MipLevels) : desc.MipLevels;
    if (desc.MostDetailedMip >= texture.m_desc.MipLevels || levels == 0 ||
        desc.MostDetailedMip + levels > texture.m_desc.MipLevels)
        return false;
    return desc.FirstArraySlice < texture.m_desc.ArraySize && desc.ArraySize >= 1 &&
           desc.FirstArraySlice + desc.ArraySize <= texture.m_desc.ArraySize;
}

// Buffers and textures take separate paths. For textures the description is completed, brought to
// plain slices, matched against the sample count and then checked by ViewMatches.
qvHRESULT qvD3D11Device::CreateShaderResourceView(qvD3D11Resource* resource, const qvD3D11ViewDesc* descIn,
                                                  qvD3D11ShaderResourceView** out) {
    if (!resource) return QV_E_INVALIDARG;
    if (qvD3D11Buffer* buffer = resource->AsBuffer()) {
        // A typed window of elements into a shader-readable buffer; it must lie inside the buffer.
        if (!descIn || descIn->ViewDimension != QVD3D11_SRV_DIMENSION_BUFFER) return QV_E_INVALIDARG;
        if (!(buffer->m_desc.BindFlags & QVD3D11_BIND_SHADER_RESOURCE)) return QV_E_INVALIDARG;
        // For a buffer view the level fields carry the range: MostDetailedMip is the first element
        // and MipLevels the number of elements. The sums are in 64 bits, so large values cannot
        // wrap past the size check.
        const std::uint64_t elementBytes = qvDXGI_BitsPerPixel(descIn->Format) / 8;
        const std::uint64_t first = descIn->MostDetailedMip;
        const std::uint64_t count = descIn->MipLevels;
        // With 4-byte elements in a 64-byte buffer, first 8 and count 8 end exactly at 64 and
        // pass; count 9 would need 68 and is refused. Formats under 8 bits per element give 0
        // bytes and are refused too.
        if (elementBytes == 0 || count == 0 || (first + count) * elementBytes > buffer->m_desc.ByteWidth)
            return QV_E_INVALIDARG;
        if (!(SupportOf(*Device(), descIn->Format) & QVD3D11_FORMAT_SUPPORT_SHADER_LOAD)) return QV_E_INVALIDARG;
        if (!out) return QV_S_FALSE;
        auto* view = new (std::nothrow) qvD3D11ShaderResourceView(Device(), buffer, *descIn);
        if (!view) return QV_E_OUTOFMEMORY;
        *out = view;
        return QV_S_OK;
    }
    qvD3D11Texture2D* texture = AsTexture(resource);
    const qvD3D11Texture2DDesc& t = texture->m_desc;
    if (!(t.BindFlags & QVD3D11_BIND_SHADER_RESOURCE)) return QV_E_INVALIDARG;
    // Zeroed so that the fields a null description does not set, the first level and first slice,
    // start at 0.
    qvD3D11ViewDesc desc{};
    if (descIn) {
        desc = *descIn;
    } else {
        const bool cube = (t.MiscFlags & QVD3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
        // The default view uses the texture's own format. ViewMatches refuses typeless formats, so
        // a typeless texture always needs an explicit description.
        desc.Format = t.Format;
        desc.ViewDimension = cube ? (t.ArraySize > 6 ? QVD3D11_SRV_DIMENSION_TEXTURECUBEARRAY : QVD3D11_SRV_DIMENSION_TEXTURECUBE)
                             : t.SampleDesc.Count > 1 ? (t.ArraySize > 1 ? QVD3D11_SRV_DIMENSION_TEXTURE2DMSARRAY : QVD3D11_SRV_DIMENSION_TEXTURE2DMS)
                             : (t.ArraySize > 1 ? QVD3D11_SRV_DIMENSION_TEXTURE2DARRAY : QVD3D11_SRV_DIMENSION_TEXTURE2D);
        desc.MipLevels = t.MipLevels;
        desc.ArraySize = t.ArraySize;
    }
    if (desc.ViewDimension == QVD3D11_SRV_DIMENSION_TEXTURE2D || desc.ViewDimension == QVD3D11_SRV_DIMENSION_TEXTURE2DMS) {
        // The non-array dimensions have no slice fields of their own, so whatever the caller left
        // there is replaced by slice 0.
        desc.FirstArraySlice = 0;
        desc.ArraySize = 1;
    } else if (desc.ViewDimension == QVD3D11_SRV_DIMENSION_TEXTURECUBE) {
        if (!(t.MiscFlags & QVD3D11_RESOURCE_MISC_TEXTURECUBE)) return QV_E_INVALIDARG;
        // A single cube view reads the first six slices, whatever range the description carried.
        desc.FirstArraySlice = 0;
        desc.ArraySize = 6;
    } else if (desc.ViewDimension == QVD3D11_SRV_DIMENSION_TEXTURECUBEARRAY) {
        if (!(t.MiscFlags & QVD3D11_RESOURCE_MISC_TEXTURECUBE)) return QV_E_INVALIDARG;
        // A description naming first cube 1 and 2 cubes becomes slices 6 to 17, so the texture
        // must have at least 18 slices. ViewMatches then needs no knowledge of cubes.
        desc.FirstArraySlice *= 6;  // given in cubes
        desc.ArraySize *= 6;
    } else if (desc.ViewDimension != QVD3D11_SRV_DIMENSION_TEXTURE2DARRAY &&
               desc.ViewDimension != QVD3D11_SRV_DIMENSION_TEXTURE2DMSARRAY) {
        return QV_E_INVALIDARG;
    }
    const bool multisampledView = desc.ViewDimension == QVD3D11_SRV_DIMENSION_TEXTURE2DMS ||
                                  desc.ViewDimension == QVD3D11_SRV_DIMENSION_TEXTURE2DMSARRAY;
    // A multisampled texture takes a multisampled view and a plain one a plain view; neither can
    // be read as the other.
    if (multisampledView != (t.SampleDesc.Count > 1)) return QV_E_INVALIDARG;
    if (multisampledView) {
        // Multisampled textures have one level, so the level fields of the description are
        // overridden and not checked.
        desc.MostDetailedMip = 0;
        desc.MipLevels = 1;
    }
    if (!ViewMatches(*texture, desc)) return QV_E_INVALIDARG;
    // Shader views ask for the support bits of the view's own format, not the family's: loading or
    // sampling is enough, either one.
    if (!(SupportOf(*Device(), desc.Format) & (QVD3D11_FORMAT_SUPPORT_SHADER_LOAD | QVD3D11_FORMAT_SUPPORT_SHADER_SAMPLE)))
        return QV_E_INVALIDARG;
    // Reached after all checks, so a null out pointer gives a full validation without making a
    // view.
    if (!out) return QV_S_FALSE;
    auto* view = new (std::nothrow) qvD3D11ShaderResourceView(Device(), texture, desc);
    if (!view) return QV_E_OUTOFMEMORY;
    *out = view;
    return QV_S_OK;
}

// Follows the same steps as the shader view, with a single level and no cube dimensions: a cube's
// faces are reached as array slices.
qvHRESULT qvD3D11Device::CreateRenderTargetView(qvD3D11Resource* resource, const qvD3D11ViewDesc* descIn,
                                                qvD3D11RenderTargetView** out) {
    if (!IsTexture(resource)) return QV_E_INVALIDARG;
    qvD3D11Texture2D* texture = AsTexture(resource);
    const qvD3D11Texture2DDesc& t = texture->m_desc;
    if (!(t.BindFlags & QVD3D11_BIND_RENDER_TARGET)) return QV_E_INVALIDARG;
    qvD3D11ViewDesc desc{};
    if (descIn) {
        desc = *descIn;
    } else {
        desc.Format = t.Format;
        desc.ViewDimension = t.SampleDesc.Count > 1 ? QVD3D11_RTV_DIMENSION_TEXTURE2DMS : QVD3D11_RTV_DIMENSION_TEXTURE2D;
        // Relies on each array dimension being numbered right after its plain counterpart, for the
        // multisampled pair as well. The default view then covers all slices of level 0.
        if (t.ArraySize > 1) desc.ViewDimension += 1;
        desc.ArraySize = t.ArraySize;
    }
    desc.MipLevels = 1;  // a render-target view names one level
    if (desc.ViewDimension == QVD3D11_RTV_DIMENSION_TEXTURE2D || desc.ViewDimension == QVD3D11_RTV_DIMENSION_TEXTURE2DMS) {
        // Without an array dimension the view draws to slice 0, so any slice range in the
        // description is replaced.
        desc.FirstArraySlice = 0;
        desc.ArraySize = 1;
    } else if (desc.ViewDimension != QVD3D11_RTV_DIMENSION_TEXTURE2DARRAY &&
               desc.ViewDimension != QVD3D11_RTV_DIMENSION_TEXTURE2DMSARRAY) {
        return QV_E_INVALIDARG;
    }
    const bool multisampledView = desc.ViewDimension == QVD3D11_RTV_DIMENSION_TEXTURE2DMS ||
                                  desc.ViewDimension == QVD3D11_RTV_DIMENSION_TEXTURE2DMSARRAY;
    if (multisampledView != (t.SampleDesc.Count > 1)) return QV_E_INVALIDARG;
    if (!ViewMatches(*texture, desc)) return QV_E_INVALIDARG;
    // The texture may have passed on the strength of another format of its family, so the view's
    // own format has to be checked again.
    if (!(SupportOf(*Device(), desc.Format) & QVD3D11_FORMAT_SUPPORT_RENDER_TARGET)) return QV_E_INVALIDARG;
    if (!out) return QV_S_FALSE;
    auto* view = new (std::nothrow) qvD3D11RenderTargetView(Device(), texture, desc);
    if (!view) return QV_E_OUTOFMEMORY;
    *out = view;
    return QV_S_OK;
}

// Depth views cover single-slice textures only, and the dimension must be exactly the one that
// matches the texture's sample count.
qvHRESULT qvD3D11Device::CreateDepthStencilView(qvD3D11Resource* resource, const qvD3D11DepthStencilViewDesc* descIn,
                                                qvD3D11DepthStencilView** out) {
    if (!IsTexture(resource)) return QV_E_INVALIDARG;
    qvD3D11Texture2D* texture = AsTexture(resource);
    const qvD3D11Texture2DDesc& t = texture->m_desc;
    if (!(t.BindFlags & QVD3D11_BIND_DEPTH_STENCIL)) return QV_E_INVALIDARG;
    const bool multisampled = t.SampleDesc.Count > 1;
    qvD3D11DepthStencilViewDesc d{};
    if (descIn) {
        d = *descIn;
    } else {
        d.Format = t.Format;
        d.ViewDimension = multisampled ? QVD3D11_DSV_DIMENSION_TEXTURE2DMS : QVD3D11_DSV_DIMENSION_TEXTURE2D;
    }
    const std::uint32_t dimension = multisampled ? QVD3D11_DSV_DIMENSION_TEXTURE2DMS : QVD3D11_DSV_DIMENSION_TEXTURE2D;
    if (d.ViewDimension != dimension || t.ArraySize != 1) return QV_E_INVALIDARG;
    // Anything beyond the two read-only bits is refused; the accepted flags are handed to the view
    // separately, as the common view description has no place for them.
    if (d.Flags & ~(QVD3D11_DSV_READ_ONLY_DEPTH | QVD3D11_DSV_READ_ONLY_STENCIL)) return QV_E_INVALIDARG;
    if (!qvDXGI_IsDepth(d.Format)) return QV_E_INVALIDARG;
    // The view goes through the same level and family checks as the other views.
    const qvD3D11ViewDesc view{d.Format, d.ViewDimension, d.MipSlice, 1, 0, 1};
    if (!ViewMatches(*texture, view)) return QV_E_INVALIDARG;
    if (!(SupportOf(*Device(), d.Format) & QVD3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) return QV_E_INVALIDARG;
    if (!out) return QV_S_FALSE;
    auto* created = new (std::nothrow) qvD3D11DepthStencilView(Device(), texture, view, d.Flags);
    if (!created) return QV_E_OUTOFMEMORY;
    *out = created;
    return QV_S_OK;
}

// Checks the usage, bind and CPU access bits against each other before making the buffer. A null
// out pointer is refused here, unlike in CreateTexture2D.
qvHRESULT qvD3D11Device::CreateBuffer(const qvD3D11BufferDesc* desc, const qvD3D11SubresourceData* initialData,
                                      qvD3D11Buffer** out) {
    if (!desc || !out) return QV_E_INVALIDARG;
    const qvD3D11BufferDesc& d = *desc;
    if (d.ByteWidth == 0) return QV_E_INVALIDARG;
    const std::uint32_t cpuBits = QVD3D11_CPU_ACCESS_READ | QVD3D11_CPU_ACCESS_WRITE;
    if (d.Usage == QVD3D11_USAGE_STAGING) {
        // A staging buffer binds nowhere; the CPU reads or writes it and copies move its bytes.
        if (d.BindFlags != 0 || d.CPUAccessFlags == 0 || (d.CPUAccessFlags & ~cpuBits)) return QV_E_INVALIDARG;
    } else if (d.BindFlags == QVD3D11_BIND_CONSTANT_BUFFER) {
        // A constant buffer is made of 16-byte rows, so 64 bytes pass and 72 do not. The
        // comparison above is with the whole bind field, which means a constant buffer cannot have
        // a second bind.
        if (d.ByteWidth % 16 != 0 || d.ByteWidth > kQvD3D11MaxConstantBufferBytes) return QV_E_INVALIDARG;
    } else if (d.BindFlags != QVD3D11_BIND_VERTEX_BUFFER && d.BindFlags != QVD3D11_BIND_INDEX_BUFFER &&
               d.BindFlags != QVD3D11_BIND_SHADER_RESOURCE) {
        return QV_E_INVALIDARG;
    }
    // Dynamic buffers need write access and nothing else, which matches the discard and
    // no-overwrite maps that Map allows on them. Default and immutable ones have no CPU access.
    if (d.Usage == QVD3D11_USAGE_DYNAMIC && d.CPUAccessFlags != QVD3D11_CPU_ACCESS_WRITE) return QV_E_INVALIDARG;
    if (d.Usage != QVD3D11_USAGE_DYNAMIC && d.Usage != QVD3D11_USAGE_STAGING && d.CPUAccessFlags != 0)
        return QV_E_INVALIDARG;
    // Arguments for indirect draws must sit in a default-usage buffer.
    if ((d.MiscFlags & QVD3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS) && d.Usage != QVD3D11_USAGE_DEFAULT) return QV_E_INVALIDARG;
    if (d.Usage == QVD3D11_USAGE_IMMUTABLE && (!initialData || !initialData->pSysMem)) return QV_E_INVALIDARG;
    auto* buffer = new (std::nothrow) qvD3D11Buffer(Device(), d);
    if (!buffer) return QV_E_OUTOFMEMORY;
    // Reads exactly ByteWidth bytes from the source and ignores its pitches. Without data the
    // buffer keeps the zeros its constructor wrote.
    if (initialData && initialData->pSysMem) std::memcpy(buffer->m_bytes.data(), initialData->pSysMem, d.ByteWidth);
    *out = buffer;
    return QV_S_OK;
}

// Without independent blending target 0 speaks for all, so the other seven descriptions are not
// looked at and may hold anything.
qvHRESULT qvD3D11Device::CreateBlendState(const qvD3D11BlendDesc* desc, qvD3D11BlendState** out) {
    if (!desc || !out) return QV_E_INVALIDARG;
    // The accepted factor numbers have a gap: 12 and 13 are refused, as is 0, which a zeroed
    // description would carry.
    const auto factor = [](std::uint32_t f) { return (f >= 1 && f <= 11) || (f >= 14 && f <= 19); };
    const auto operation = [](std::uint32_t op) { return op >= 1 && op <= 5; };
    const std::uint32_t targets = desc->IndependentBlendEnable ? 8 : 1;
    for (std::uint32_t i = 0; i < targets; ++i) {
        const qvD3D11RenderTargetBlendDesc& t = desc->RenderTarget[i];
        // The write mask has four channel bits and counts with blending off as well, so it is
        // tested before the skip below. Factors and operations are read only when blending is on.
        if (t.RenderTargetWriteMask > 0xF) return QV_E_INVALIDARG;
        if (!t.BlendEnable) continue;
        if (!factor(t.SrcBlend) || !factor(t.DestBlend) || !factor(t.SrcBlendAlpha) || !factor(t.DestBlendAlpha) ||
            !operation(t.BlendOp) || !operation(t.BlendOpAlpha))
            return QV_E_INVALIDARG;
    }
    auto* state = new (std::nothrow) qvD3D11BlendState(Device(), *desc);
    if (!state) return QV_E_OUTOFMEMORY;
    *out = state;
    return QV_S_OK;
}

// The new context shares the device state, so it uses the same ids, registry and virtual GPU. No
// flags are defined, hence the demand for 0.
qvHRESULT qvD3D11Device::CreateDeferredContext(std::uint32_t flags, qvD3D11DeviceContext** out) {
    if (!out || flags != 0) return QV_E_INVALIDARG;
    auto* context = new (std::nothrow) qvD3D11DeviceContext(Device());
    if (!context) return QV_E_OUTOFMEMORY;
    *out = context;
    return QV_S_OK;
}

qvHRESULT qvD3D11Device::CreateSamplerState(const qvD3D11SamplerDesc* desc, qvD3D11SamplerState** out) {
    if (!desc || !out) return QV_E_INVALIDARG;
    const qvD3D11SamplerDesc& d = *desc;
    const auto address = [](std::uint32_t mode) { return mode >= 1 && mode <= 5; };
    // Point/linear combinations use bits 0x01, 0x04 and 0x10, plus 0x80 for comparison; the anisotropic
    // filters are their own two values.
    const std::uint32_t plain = d.Filter & ~0x80u;
    // Clearing the comparison bit and then the three allowed bits must leave nothing: 0x94 becomes
    // 0x14 and then 0, which passes, while 0x02 leaves a bit over and is refused.
    const bool filterOk = d.Filter == QVD3D11_FILTER_ANISOTROPIC || d.Filter == QVD3D11_FILTER_COMPARISON_ANISOTROPIC ||
                          (plain & ~0x15u) == 0;
    // MaxAnisotropy must be 1 to 16 and ComparisonFunc 1 to 8 for every filter, including those
    // that use neither, so a zeroed description is refused.
    if (!filterOk || !address(d.AddressU) || !address(d.AddressV) || !address(d.AddressW) || d.MaxAnisotropy < 1 ||
        d.MaxAnisotropy > 16 || d.ComparisonFunc < 1 || d.ComparisonFunc > 8)
        return QV_E_INVALIDARG;
    auto* state = new (std::nothrow) qvD3D11SamplerState(Device(), d);
    if (!state) return QV_E_OUTOFMEMORY;
    *out = state;
    return QV_S_OK;
}

qvHRESULT qvD3D11Device::CreateRasterizerState(const qvD3D11RasterizerDesc* desc, qvD3D11RasterizerState** out) {
    if (!desc || !out) return QV_E_INVALIDARG;
    const qvD3D11RasterizerDesc& d = *desc;
    const bool fillOk = d.FillMode == QVD3D11_FILL_WIREFRAME || d.FillMode == QVD3D11_FILL_SOLID;
    const bool cullOk = d.CullMode >= QVD3D11_CULL_NONE && d.CullMode <= QVD3D11_CULL_BACK;
    // NaN would pass ordinary range comparisons unnoticed, so the two floating-point bias values
    // are tested for it outright.
    if (!fillOk || !cullOk || std::isnan(d.SlopeScaledDepthBias) || std::isnan(d.DepthBiasClamp)) return QV_E_INVALIDARG;
    auto* state = new (std::nothrow) qvD3D11RasterizerState(Device(), d);
    if (!state) return QV_E_OUTOFMEMORY;
    *out = state;
    return QV_S_OK;
}

// ---- Shaders ----------------------------------------------------------------------------------------

bool qvD3D11Device::CompileForDrawing(qvD3D11Shader* shader) {
    // A recording device has nothing to compile for and accepts the shader as soon as its
    // container has been checked.
    qvGLBackend* gl = Device()->gl.get();
    if (!gl) return true;
    qvShaderContainer container;
    const auto& code = shader->GetBytecode();
    std::string error;
    // The error text is filled by the compiler. If the container cannot be read the compile is
    // never tried and the text stays empty, which selects the other message below.
    if (qvD3D11_ReadShaderContainer(code.data(), code.size(), &container) && gl->CompileShader(shader, container, &error))
        return true;
    qvD3D11_Report(error.empty() ? "a shader container cannot be read" : error);
    // On failure this function has already given up the caller's only reference, so the Create
    // functions must return without touching the shader again.
    shader->Release();
    return false;
}

// The program kind must match the function called, so vertex bytecode given to CreatePixelShader
// is refused before an object is made.
bool qvD3D11_CheckShaderBytecode(const void* bytes, std::size_t length, std::uint32_t programKind) {
    qvShaderContainer container;
    return qvD3D11_ReadShaderContainer(bytes, length, &container) && container.programKind == programKind;
}

// The three shader functions share one order: check the container, make the object, compile it for
// the back end, and write the out pointer last. A compile failure comes back as QV_E_INVALIDARG.
qvHRESULT qvD3D11Device::CreatePixelShader(const void* bytecode, std::size_t length, qvD3D11PixelShader** out) {
    if (!out || !qvD3D11_CheckShaderBytecode(bytecode, length, kQvD3D11ProgramPixel)) return QV_E_INVALIDARG;
    auto* shader = new (std::nothrow) qvD3D11PixelShader(Device(), bytecode, length);
    if (!shader) return QV_E_OUTOFMEMORY;
    if (!CompileForDrawing(shader)) return QV_E_INVALIDARG;
    *out = shader;
    return QV_S_OK;
}

qvHRESULT qvD3D11Device::CreateGeometryShader(const void* bytecode, std::size_t length, qvD3D11GeometryShader** out) {
    if (!out || !qvD3D11_CheckShaderBytecode(bytecode, length, kQvD3D11ProgramGeometry)) return QV_E_INVALIDARG;
    auto* shader = new (std::nothrow) qvD3D11GeometryShader(Device(), bytecode, length);
    if (!shader) return QV_E_OUTOFMEMORY;
    if (!CompileForDrawing(shader)) return QV_E_INVALIDARG;
    *out = shader;
    return QV_S_OK;
}

qvHRESULT qvD3D11Device::CreateVertexShader(const void* bytecode, std::size_t length, qvD3D11VertexShader** out) {
    if (!out || !qvD3D11_CheckShaderBytecode(bytecode, length, kQvD3D11ProgramVertex)) return QV_E_INVALIDARG;
    auto* shader = new (std::nothrow) qvD3D11VertexShader(Device(), bytecode, length);
    if (!shader) return QV_E_OUTOFMEMORY;
    if (!CompileForDrawing(shader)) return QV_E_INVALIDARG;
    *out = shader;
    return QV_S_OK;
}

qvHRESULT qvD3D11Device::CreateInputLayout(const qvD3D11InputElementDesc* elements, std::uint32_t count,
                                           const void* bytecode, std::size_t length, qvD3D11InputLayout** out) {
    // No elements at all is allowed, even with a null array; this suits a vertex program whose
    // inputs are all system values.
    if (!out || (count && !elements) || count > QVD3D11_INPUT_ELEMENT_LIMIT) return QV_E_INVALIDARG;
    qvShaderContainer program;
    // The layout is checked against a vertex program's inputs, so bytecode of another kind is
    // refused.
    if (!qvD3D11_ReadShaderContainer(bytecode, length, &program) || program.programKind != kQvD3D11ProgramVertex)
        return QV_E_INVALIDARG;
    for (std::uint32_t i = 0; i < count; ++i)
        if (!elements[i].SemanticName || elements[i].Format == 0 ||
            elements[i].InputSlot >= QVD3D11_VERTEX_BUFFER_SLOTS)
            return QV_E_INVALIDARG;
    // Every input the program reads must come from an element of the same semantic (any case) and index;
    // elements the program does not read are allowed. System values are made by the pipeline itself.
    for (const qvShaderInput& input : program.inputs) {
        // Inputs such as a vertex index carry an SV_ name in any case and need no element from the
        // layout.
        if (strncasecmp(input.semantic.c_str(), "SV_", 3) == 0) continue;
        // Starts false for each input, so one missing element refuses the layout. An element
        // "position" with index 0 satisfies POSITION 0, but not POSITION 1.
        bool supplied = false;
        for (std::uint32_t i = 0; i < count && !supplied; ++i)
            supplied = elements[i].SemanticIndex == input.index && strcasecmp(elements[i].SemanticName, input.semantic.c_str()) == 0;
        if (!supplied) return QV_E_INVALIDARG;
    }
    // The layout copies the elements and their names, so the caller's arrays need not outlive this
    // call. The bytecode is used for the check alone.
    auto* layout = new (std::nothrow) qvD3D11InputLayout(Device(), elements, count);
    if (!layout) return QV_E_OUTOFMEMORY;
    *out = layout;
    return QV_S_OK;
}

qvHRESULT qvD3D11Device::CreateDepthStencilState(const qvD3D11DepthStencilDesc* desc, qvD3D11DepthStencilState** out) {
    if (!desc || !out) return QV_E_INVALIDARG;
    const qvD3D11DepthStencilDesc& d = *desc;
    const auto comparison = [](std::uint32_t f) { return f >= QVD3D11_COMPARISON_NEVER && f <= QVD3D11_COMPARISON_ALWAYS; };
    const auto operation = [](std::uint32_t op) { return op >= QVD3D11_STENCIL_OP_KEEP && op <= QVD3D11_STENCIL_OP_DECR; };
    // Both faces are checked in full whether or not the description turns the stencil test on, so
    // even a depth-only state must carry valid operations and comparisons.
    const auto face = [&](const qvD3D11DepthStencilOpDesc& f) {
        return operation(f.StencilFailOp) && operation(f.StencilDepthFailOp) && operation(f.StencilPassOp) && comparison(f.StencilFunc);
    };
    if (d.DepthWriteMask > QVD3D11_DEPTH_WRITE_MASK_ALL || !comparison(d.DepthFunc) || !face(d.FrontFace) || !face(d.BackFace))
        return QV_E_INVALIDARG;
    auto* state = new (std::nothrow) qvD3D11DepthStencilState(Device(), d);
    if (!state) return QV_E_OUTOFMEMORY;
    *out = state;
    return QV_S_OK;
}

// ---- Immediate context --------------------------------------------------------------------------

qvHRESULT qvD3D11DeviceContext::Map(qvD3D11Resource* resource, std::uint32_t subresource, std::uint32_t mapType,
                                    std::uint32_t /*flags*/, qvD3D11MappedSubresource* mapped) {
    Count(kQvD3D11Call_Map);
    if (!resource || !mapped) return QV_E_INVALIDARG;
    if (qvD3D11Buffer* buffer = resource->AsBuffer()) {
        std::lock_guard<std::mutex> guard(m_lock);
        const qvD3D11BufferDesc& b = buffer->m_desc;
        const bool read = mapType == QVD3D11_MAP_READ || mapType == QVD3D11_MAP_READ_WRITE;
        const bool write = mapType == QVD3D11_MAP_WRITE || mapType == QVD3D11_MAP_READ_WRITE;
        // Dynamic buffers take the two write-only map types; staging ones take read, write or
        // both, and each direction asked for needs its access bit. A read-write map on a staging
        // buffer with read access alone is refused.
        const bool allowed =
            b.Usage == QVD3D11_USAGE_DYNAMIC
                ? mapType == QVD3D11_MAP_WRITE_DISCARD || mapType == QVD3D11_MAP_WRITE_NO_OVERWRITE
            : b.Usage == QVD3D11_USAGE_STAGING
                ? (read || write) && (!read || (b.CPUAccessFlags & QVD3D11_CPU_ACCESS_READ)) &&
                      (!write || (b.CPUAccessFlags & QVD3D11_CPU_ACCESS_WRITE))
                : false;
        // A buffer has one subresource and can be mapped once at a time; a second Map fails until
        // Unmap clears the flag.
        if (subresource != 0 || !allowed || buffer->m_mapped) return QV_E_INVALIDARG;
        buffer->m_mapped = true;
        if (m_logging) LogLocked("Map " + IdOf(buffer) + " 0 type=" + std::to_string(mapType));
        // A discard map returns the same storage as any other here. What it adds is a count and a
        // mark that the old contents were given up since the buffer was last sent.
        if (mapType == QVD3D11_MAP_WRITE_DISCARD) {
            buffer->m_discardMaps.fetch_add(1, std::memory_order_relaxed);
            buffer->m_discardedSinceSent = true;
        }
        mapped->pData = buffer->m_bytes.data();
        // A buffer has no rows, so both pitches report its whole size.
        mapped->RowPitch = buffer->m_desc.ByteWidth;
        mapped->DepthPitch = buffer->m_desc.ByteWidth;
        return QV_S_OK;
    }
    qvD3D11Texture2D* texture = AsTexture(resource);
    const qvD3D11Texture2DDesc& t = texture->m_desc;
    std::lock_guard<std::mutex> guard(m_lock);
    // Tested under the lock and before the subresource is looked up, so the index below is in
    // range.
    if (subresource >= texture->SubresourceCount()) return QV_E_INVALIDARG;
    const bool read = mapType == QVD3D11_MAP_READ || mapType == QVD3D11_MAP_READ_WRITE;
    const bool write = mapType == QVD3D11_MAP_WRITE || mapType == QVD3D11_MAP_READ_WRITE;
    if (t.Usage == QVD3D11_USAGE_STAGING) {
        if ((!read && !write) || (read && !(t.CPUAccessFlags & QVD3D11_CPU_ACCESS_READ)) ||
            (write && !(t.CPUAccessFlags & QVD3D11_CPU_ACCESS_WRITE)))
            return QV_E_INVALIDARG;
    } else if (t.Usage == QVD3D11_USAGE_DYNAMIC) {
        if (mapType != QVD3D11_MAP_WRITE_DISCARD && mapType != QVD3D11_MAP_WRITE_NO_OVERWRITE) return QV_E_INVALIDARG;
    } else {
        // Default and immutable textures cannot be mapped. These are the usages that may be
        // GPU-only, so a texture that gets past this point has its bytes in CPU memory.
        return QV_E_INVALIDARG;
    }
    auto& sub = texture->m_subresources[subresource];
    if (sub.mapped) return QV_E_INVALIDARG;
    // A discard map overwrites the whole subresource; every other map sees what draws wrote.
    if (qvGLBackend* gl = Drawing(); gl && mapType != QVD3D11_MAP_WRITE_DISCARD) gl->PullToCpu(texture);
    sub.mapped = true;
    if (m_logging) LogLocked("Map " + IdOf(texture) + " " + std::to_string(subresource) + " type=" + std::to_string(mapType));
    mapped->pData = sub.bytes.data();
    mapped->RowPitch = sub.rowPitch;
    mapped->DepthPitch = sub.slicePitch;
    return QV_S_OK;
}

// Unmapping something that is not mapped does nothing beyond the call count.
void qvD3D11DeviceContext::Unmap(qvD3D11Resource* resource, std::uint32_t subresource) {
    Count(kQvD3D11Call_Unmap);
    if (!resource) return;
    if (qvD3D11Buffer* buffer = resource->AsBuffer()) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_logging && buffer->m_mapped) LogLocked("Unmap " + IdOf(buffer) + " 0");
        // Tested before the flag is cleared below, as the mapped state decides whether GL is told.
        // The map type is not kept, so an unmap after a read also marks the contents as written by
        // the CPU.
        if (qvGLBackend* gl = Drawing(); gl && buffer->m_mapped) gl->MarkCpuWritten(buffer, 0);
        buffer->m_mapped = false;
        return;
    }
    qvD3D11Texture2D* texture = AsTexture(resource);
    std::lock_guard<std::mutex> guard(m_lock);
    if (subresource < texture->SubresourceCount() && texture->m_subresources[subresource].mapped) {
        if (m_logging) LogLocked("Unmap " + IdOf(texture) + " " + std::to_string(subresource));
        texture->m_subresources[subresource].mapped = false;
        // Marks this one subresource, so the back end need not treat the other levels and slices
        // as changed.
        if (qvGLBackend* gl = Drawing()) gl->MarkCpuWritten(texture, static_cast<std::int32_t>(subresource));
    }
}

// Copies all subresources between two textures of the same shape. Refusals are silent for the
// caller, as the function returns nothing, but they are counted in m_refusedCopies.
void qvD3D11DeviceContext::CopyResource(qvD3D11Resource* destinationIn, qvD3D11Resource* sourceIn) {
    Count(kQvD3D11Call_CopyResource);
    if (!IsTexture(destinationIn) || !IsTexture(sourceIn) || destinationIn == sourceIn) {
        m_refusedCopies.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    qvD3D11Texture2D* destination = AsTexture(destinationIn);
    qvD3D11Texture2D* source = AsTexture(sourceIn);
    const qvD3D11Texture2DDesc& d = destination->m_desc;
    const qvD3D11Texture2DDesc& s = source->m_desc;
    std::lock_guard<std::mutex> guard(m_lock);
    bool mapped = false;
    // One mapped subresource on either side refuses the whole copy, because the caller may be
    // reading or writing its bytes at this moment.
    for (const auto& sub : destination->m_subresources) mapped |= sub.mapped;
    for (const auto& sub : source->m_subresources) mapped |= sub.mapped;
    // The formats need to share a family, not be equal, so a typeless texture can be copied to a
    // typed one. The bytes move without conversion.
    if (mapped || d.Usage == QVD3D11_USAGE_IMMUTABLE || d.Width != s.Width || d.Height != s.Height ||
        d.MipLevels != s.MipLevels || d.ArraySize != s.ArraySize || d.SampleDesc.Count != s.SampleDesc.Count ||
        qvDXGI_Family(d.Format) != qvDXGI_Family(s.Format)) {
        m_refusedCopies.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    qvGLBackend* gl = Drawing();
    const auto copyBytes = [&] {
        for (std::uint32_t i = 0; i < destination->SubresourceCount(); ++i)
            destination->m_subresources[i].bytes = source->m_subresources[i].bytes;
    };
    // A GPU-only source whose bytes have not gone up to GL yet is read where they are.
    if (gl && source->m_gpuOnly && !destination->m_gpuOnly && gl->ReadPendingBytes(source, copyBytes)) {
        gl->MarkCpuWritten(destination, -1);
    } else if (gl && (destination->m_gpuOnly || source->m_gpuOnly)) {
        // GL holds one side: the copy runs there, subresource by subresource.
        for (std::uint32_t i = 0; i < destination->SubresourceCount(); ++i) {
            const auto& sub = source->m_subresources[i];
            if (!gl->CopyRegion(destination, i, 0, 0, source, i, qvD3D11Box{0, 0, 0, sub.width, sub.height, 1})) {
                m_refusedCopies.fetch_add(1, std::memory_order_relaxed);
                return;
            }
        }
    } else {
        // In this branch the CPU holds both sides. The source may have been drawn to, so its
        // newest contents come back first; afterwards the whole destination, -1, is marked as
        // newer than GL's copy.
        if (gl) gl->PullToCpu(source);
        copyBytes();
        if (gl) gl->MarkCpuWritten(destination, -1);
    }
    if (m_logging) LogLocked("CopyResource " + IdOf(destination) + " <- " + IdOf(source));
    m_copies.fetch_add(1, std::memory_order_relaxed);
}

// Called with the context's lock held. Returns false for anything refused, without changing the
// destination, except that a byte range failing inside copyRows stops after the rows already
// moved.
bool qvD3D11DeviceContext::CopyBox(qvD3D11Texture2D* destination, std::uint32_t destinationSubresource, std::uint32_t x,
                                   std::uint32_t y, qvD3D11Texture2D* source, std::uint32_t sourceSubresource,
                                   const qvD3D11Box* box) {
    if (destinationSubresource >= destination->SubresourceCount() || sourceSubresource >= source->SubresourceCount())
        return false;
    if (qvDXGI_Family(destination->m_desc.Format) != qvDXGI_Family(source->m_desc.Format)) return false;
    auto& to = destination->m_subresources[destinationSubresource];
    const auto& from = source->m_subresources[sourceSubresource];
    if (to.mapped || from.mapped) return false;
    const qvD3D11Box whole{0, 0, 0, from.width, from.height, 1};
    // A null box means the whole source level. The right and bottom edges are exclusive, so a box
    // with left equal to right is empty and refused.
    const qvD3D11Box b = box ? *box : whole;
    if (b.left >= b.right || b.top >= b.bottom || b.right > from.width || b.bottom > from.height) return false;
    const std::uint32_t width = b.right - b.left;
    const std::uint32_t height = b.bottom - b.top;
    // The position is compared first so that the subtractions cannot wrap. With a destination 64
    // wide and x at 48, a width of 16 fits and 17 is refused.
    if (x > to.width || y > to.height || width > to.width - x || height > to.height - y) return false;
    const std::uint32_t format = source->m_desc.Format;
    const std::uint32_t block = qvDXGI_IsBlockCompressed(format) ? 4 : 1;
    // Positions in compressed textures must fall on block corners. The right and bottom edges are
    // not tested, which lets a copy reach the end of a small level such as 2 x 2.
    if (b.left % block || b.top % block || x % block || y % block) return false;
    // Kept as a lambda because it runs either directly or inside ReadPendingBytes, while the
    // pending bytes are there to be read.
    const auto copyRows = [&] {
        std::uint32_t rowBytes = 0;
        qvDXGI_ComputePitch(format, width, 1, &rowBytes, nullptr);
        // The size of what one column step means: a block for compressed formats, a texel for the
        // rest, with at least one byte where a texel is smaller than that.
        const std::uint32_t unitBytes = block == 4 ? qvDXGI_BlockBytes(format) : std::max(1u, qvDXGI_BitsPerPixel(format) / 8);
        const std::uint32_t rows = qvDXGI_RowCount(format, height);
        for (std::uint32_t row = 0; row < rows; ++row) {
            // Row and column are counted in blocks. With 8-byte blocks, left 8 and top 4 mean
            // block column 2 and block row 1, so the first row starts at one rowPitch plus 16
            // bytes.
            const std::size_t fromOffset = static_cast<std::size_t>(b.top / block + row) * from.rowPitch + (b.left / block) * unitBytes;
            const std::size_t toOffset = static_cast<std::size_t>(y / block + row) * to.rowPitch + (x / block) * unitBytes;
            if (fromOffset + rowBytes > from.bytes.size() || toOffset + rowBytes > to.bytes.size()) return false;
            // memmove, because source and destination may be the same subresource and a row may
            // then overlap itself.
            std::memmove(to.bytes.data() + toOffset, from.bytes.data() + fromOffset, rowBytes);
        }
        return true;
    };
    if (destination->m_gpuOnly || source->m_gpuOnly) {
        qvGLBackend* gl = Drawing();
        // The GL calls below need a back end, so without one a copy with a GPU-only side is
        // refused.
        if (!gl) return false;
        // A GPU-only source whose bytes have not gone up yet is read where they are; otherwise GL holds one
        // side and the copy runs there.
        bool copied = false;
        if (!destination->m_gpuOnly && gl->ReadPendingBytes(source, [&] { copied = copyRows(); })) {
            // The lambda reports through the captured flag whether the rows really moved; the
            // destination is marked as changed only then.
            if (copied) gl->MarkCpuWritten(destination, static_cast<std::int32_t>(destinationSubresource));
            return copied;
        }
        return gl->CopyRegion(destination, destinationSubresource, x, y, source, sourceSubresource, b);
    }
    return copyRows();
}

void qvD3D11DeviceContext::CopySubresourceRegion(qvD3D11Resource* destination, std::uint32_t destinationSubresource,
                                                 std::uint32_t x, std::uint32_t y, std::uint32_t /*z*/,
                                                 qvD3D11Resource* source, std::uint32_t sourceSubresource,
                                                 const qvD3D11Box* box) {
    Count(kQvD3D11Call_CopySubresourceRegion);
    bool copied = false;
    // Usage is read from the destination only after IsTexture has ruled out null and buffers, as
    // the cast itself checks nothing.
    if (IsTexture(destination) && IsTexture(source) && AsTexture(destination)->m_desc.Usage != QVD3D11_USAGE_IMMUTABLE) {
        std::lock_guard<std::mutex> guard(m_lock);
        qvGLBackend* gl = Drawing();
        // Copies with a GPU-only side run on GL; the others move the CPU copies' bytes.
        const bool onGl = AsTexture(destination)->m_gpuOnly || AsTexture(source)->m_gpuOnly;
        // The source is needed on the CPU only when CPU bytes are what gets copied; with a
        // GPU-only side GL already has what it needs or the bytes are still pending.
        if (gl && !onGl) gl->PullToCpu(source);
        // A staging destination may take the rows of a GPU-only source's bytes on the CPU (CopyBox): what GL
        // wrote to it comes back first.
        if (gl && !AsTexture(destination)->m_gpuOnly) gl->PullToCpu(destination);
        copied = CopyBox(AsTexture(destination), destinationSubresource, x, y, AsTexture(source), sourceSubresource, box);
        // CopyBox marks the destination itself when it used pending bytes, so this covers the case
        // where both sides live in CPU memory.
        if (copied && gl && !onGl) gl->MarkCpuWritten(destination, static_cast<std::int32_t>(destinationSubresource));
        if (copied) {
            std::string line = "CopySubresourceRegion " + IdOf(destination) + " " + std::to_string(destinationSubresource) +
                               " at " + std::to_string(x) + "," + std::to_string(y) + " <- " + IdOf(source) + " " +
                               std::to_string(sourceSubresource);
            if (box)
                line += " box=" + std::to_string(box->left) + "," + std::to_string(box->top) + "," +
                        std::to_string(box->right) + "," + std::to_string(box->bottom);
            if (m_logging) LogLocked(std::move(line));
        }
    }
    (copied ? m_copies : m_refusedCopies).fetch_add(1, std::memory_order_relaxed);
}

// Takes sample 0 of each texel and does not average the samples. The outcome is counted with the
// copies, as done or refused.
void qvD3D11DeviceContext::ResolveSubresource(qvD3D11Resource* destinationIn, std::uint32_t destinationSubresource,
                                              qvD3D11Resource* sourceIn, std::uint32_t sourceSubresource,
                                              std::uint32_t format) {
    Count(kQvD3D11Call_ResolveSubresource);
    bool resolved = false;
    if (IsTexture(destinationIn) && IsTexture(sourceIn) && destinationIn != sourceIn) {
        qvD3D11Texture2D* destination = AsTexture(destinationIn);
        qvD3D11Texture2D* source = AsTexture(sourceIn);
        const qvD3D11Texture2DDesc& d = destination->m_desc;
        const qvD3D11Texture2DDesc& s = source->m_desc;
        std::lock_guard<std::mutex> guard(m_lock);
        // The source must be multisampled and the destination not, and the format argument must
        // belong to the same family as both. It serves as a check and for the log; no conversion
        // follows from it.
        if (destinationSubresource < destination->SubresourceCount() && sourceSubresource < source->SubresourceCount() &&
            d.Usage != QVD3D11_USAGE_IMMUTABLE && d.SampleDesc.Count == 1 && s.SampleDesc.Count > 1 &&
            qvDXGI_Family(d.Format) == qvDXGI_Family(s.Format) && qvDXGI_Family(format) == qvDXGI_Family(s.Format)) {
            auto& to = destination->m_subresources[destinationSubresource];
            const auto& from = source->m_subresources[sourceSubresource];
            // Sample 0 is the first of the subresource's sample planes (GL's copy holds only that one).
            if (!to.mapped && !from.mapped && to.width == from.width && to.height == from.height &&
                to.slicePitch == from.slicePitch) {
                qvGLBackend* gl = Drawing();
                // A texture is marked GPU-only solely on a device with a back end, so gl is not
                // null in this branch.
                if (destination->m_gpuOnly) {
                    resolved = gl->CopyRegion(destination, destinationSubresource, 0, 0, source, sourceSubresource,
                                              qvD3D11Box{0, 0, 0, from.width, from.height, 1});
                } else {
                    if (gl) gl->PullToCpu(source);
                    // The length is the destination's: one plane. The source holds slicePitch
                    // bytes for each sample, so with 4 samples this reads the first quarter, and
                    // the equal slice pitches tested above keep the sizes in step.
                    std::memcpy(to.bytes.data(), from.bytes.data(), to.bytes.size());
                    if (gl) gl->MarkCpuWritten(destination, static_cast<std::int32_t>(destinationSubresource));
                    resolved = true;
                }
                if (m_logging && resolved)
                    LogLocked("ResolveSubresource " + IdOf(destination) + " " + std::to_string(destinationSubresource) + " <- " +
                              IdOf(source) + " " + std::to_string(sourceSubresource) + " fmt=" + std::to_string(format));
            }
        }
    }
    (resolved ? m_copies : m_refusedCopies).fetch_add(1, std::memory_order_relaxed);
}

namespace {

// Widens a half to a float without loss. Exponents are biased by 15 in a half and by 127 in a
// float, so 112 is added, and the 10 mantissa bits move up by 13: 0x3C00 has exponent 15, becomes
// 127 and gives 1.0.
float HalfToFloat(std::uint16_t half) {
    const std::uint32_t sign = (half & 0x8000u) << 16;
    std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits = 0;
    if (exponent == 0) {
        if (mantissa != 0) {
            // Denormal: normalise it.
            exponent = 1;
            // Shifts until the implied leading bit appears at 0x400, lowering the exponent each
            // time. For 0x0001 that takes ten shifts and leaves 1 - 10 = -9; the unsigned wrap is
            // undone by adding 112, giving 103, which is 2 to the power -24.
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3FFu;
            bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
        } else {
            // A zero keeps its sign, so 0x8000 becomes minus zero.
            bits = sign;
        }
    } else if (exponent == 31) {
        // Infinity and NaN keep the largest exponent. The mantissa is carried over, so a NaN stays
        // a NaN and infinity has none.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    float value;
    // memcpy is the well-defined way to read the bits as a float; a pointer cast would break the
    // aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Rounds to the nearest half, with ties going away from zero. Too large becomes infinity, too
// small becomes a signed zero, and values between go through the denormal branch.
std::uint16_t FloatToHalf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    // Rebiased for a half: 1.0 has 127 and gives 15. Signed, because small floats give zero or
    // negative numbers that select the denormal branch.
    const std::int32_t exponent = static_cast<std::int32_t>((bits >> 23) & 0xFFu) - 112;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    // Must come before the overflow test, which would turn a NaN into infinity. A NaN becomes one
    // fixed quiet pattern, and its payload is dropped.
    if (((bits >> 23) & 0xFFu) == 0xFFu) return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0u));
    if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (exponent <= 0) {
        // Values under 2 to the power -25 are less than half the smallest denormal and round to
        // zero. Exactly that power has exponent -10 and rounds up to 0x0001.
        if (exponent < -10) return sign;
        mantissa |= 0x800000u;
        // The implied leading bit is made explicit above, then the whole mantissa is shifted into
        // denormal position. At exponent 0 the shift is 14, which turns 0x800000 into 0x200; half
        // a unit is added first so the shift rounds.
        const std::uint32_t shift = static_cast<std::uint32_t>(14 - exponent);
        const std::uint32_t rounded = (mantissa + (1u << (shift - 1))) >> shift;
        return static_cast<std::uint16_t>(sign | rounded);
    }
    // Bit 12 is the first one dropped, so adding it rounds. The carry may run into the exponent,
    // as it should: 65520 gives 0x7BFF plus 1, which is 0x7C00, infinity.
    const std::uint32_t rounded = (static_cast<std::uint32_t>(exponent) << 10 | (mantissa >> 13)) + ((mantissa >> 12) & 1u);
    return static_cast<std::uint16_t>(sign | std::min(rounded, 0x7C00u));
}

// The channel layout the box filter works on: bytes per channel (1 unorm, 2 half float) and channels per
// texel; {0, 0} for a format it does not filter.
struct FilterLayout {
    std::uint32_t channelBytes = 0;
    std::uint32_t channels = 0;
};

// Typeless entries are listed for a view description without a format, where GenerateMips falls
// back to the texture's own. Channel order does not matter to an average, so RGBA and BGRA share
// one layout.
FilterLayout FilterLayoutOf(std::uint32_t format) {
    switch (format) {
        case QVDXGI_FORMAT_R8G8B8A8_TYPELESS:
        case QVDXGI_FORMAT_R8G8B8A8_UNORM:
        case QVDXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
        case QVDXGI_FORMAT_B8G8R8A8_TYPELESS:
        case QVDXGI_FORMAT_B8G8R8X8_TYPELESS:
        case QVDXGI_FORMAT_B8G8R8A8_UNORM:
        case QVDXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
        case QVDXGI_FORMAT_B8G8R8X8_UNORM:
        case QVDXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
            return {1, 4};
        case QVDXGI_FORMAT_R8G8_TYPELESS:
        case QVDXGI_FORMAT_R8G8_UNORM:
            return {1, 2};
        case QVDXGI_FORMAT_R8_TYPELESS:
        case QVDXGI_FORMAT_R8_UNORM:
        case QVDXGI_FORMAT_A8_UNORM:
            return {1, 1};
        case QVDXGI_FORMAT_R16G16B16A16_FLOAT:
            return {2, 4};
        case QVDXGI_FORMAT_R16G16_FLOAT:
            return {2, 2};
        case QVDXGI_FORMAT_R16_FLOAT:
            return {2, 1};
        default:
            // Zero channels tells GenerateMips to leave the texture alone, which is what
            // compressed formats get.
            return {};
    }
}

// One level from the level above: each texel the mean of its 2 x 2 block (the last row or column repeated
// where the level above is odd).
struct FilterPlane {
    // Borrowed memory: either a subresource's bytes or a temporary vector, which must stay in
    // place while the filter runs. The source plane is only read.
    std::uint8_t* bytes;
    std::uint32_t width, height, rowPitch;
};

void BoxFilter(const FilterLayout& layout, const FilterPlane& from, const FilterPlane& to) {
    const std::uint32_t texelBytes = layout.channelBytes * layout.channels;
    for (std::uint32_t y = 0; y < to.height; ++y) {
        // The clamp acts when the level above is one row high: both rows become 0, so the same
        // texels count twice and the mean stays right. The columns below work the same way, which
        // lets a 4 x 1 level shrink to 2 x 1.
        const std::uint32_t y0 = std::min(2 * y, from.height - 1);
        const std::uint32_t y1 = std::min(2 * y + 1, from.height - 1);
        for (std::uint32_t x = 0; x < to.width; ++x) {
            const std::uint32_t x0 = std::min(2 * x, from.width - 1);
            const std::uint32_t x1 = std::min(2 * x + 1, from.width - 1);
            const std::uint8_t* texels[4] = {
                from.bytes + static_cast<std::size_t>(y0) * from.rowPitch + static_cast<std::size_t>(x0) * texelBytes,
                from.bytes + static_cast<std::size_t>(y0) * from.rowPitch + static_cast<std::size_t>(x1) * texelBytes,
                from.bytes + static_cast<std::size_t>(y1) * from.rowPitch + static_cast<std::size_t>(x0) * texelBytes,
                from.bytes + static_cast<std::size_t>(y1) * from.rowPitch + static_cast<std::size_t>(x1) * texelBytes};
            std::uint8_t* out = to.bytes + static_cast<std::size_t>(y) * to.rowPitch + static_cast<std::size_t>(x) * texelBytes;
            for (std::uint32_t c = 0; c < layout.channels; ++c) {
                if (layout.channelBytes == 1) {
                    const std::uint32_t sum = std::uint32_t{texels[0][c]} + texels[1][c] + texels[2][c] + texels[3][c];
                    // Adding 2 before dividing rounds to nearest: 1, 2, 2 and 2 sum to 7 and give
                    // 2. Four times 255 gives 1022 / 4 = 255, so the result fits a byte.
                    out[c] = static_cast<std::uint8_t>((sum + 2) / 4);
                } else {
                    float sum = 0.0f;
                    for (const std::uint8_t* texel : texels) {
                        std::uint16_t half;
                        // Texel memory is a byte array, so the 16-bit value is copied out, not
                        // read through a cast pointer.
                        std::memcpy(&half, texel + 2 * c, 2);
                        sum += HalfToFloat(half);
                    }
                    const std::uint16_t half = FloatToHalf(sum * 0.25f);
                    std::memcpy(out + 2 * c, &half, 2);
                }
            }
        }
    }
}

}  // namespace

// The view supplies the texture and the format; the chain is then rebuilt from level 0 for each
// slice. Buffers, single-level and multisampled textures and formats without a filter layout are
// passed over silently.
void qvD3D11DeviceContext::GenerateMips(qvD3D11ShaderResourceView* view) {
    Count(kQvD3D11Call_GenerateMips);
    qvD3D11Texture2D* texture = view ? view->GetTexture() : nullptr;
    if (!texture || texture->m_desc.MipLevels < 2 || texture->m_desc.SampleDesc.Count > 1) return;
    // A typeless texture is filtered as its view reads it.
    qvD3D11ViewDesc viewDesc{};
    view->GetDesc(&viewDesc);
    const FilterLayout layout = FilterLayoutOf(viewDesc.Format ? viewDesc.Format : texture->m_desc.Format);
    if (layout.channels == 0) return;
    std::lock_guard<std::mutex> guard(m_lock);
    // All levels are touched, so one mapped subresource stops the call before anything is written.
    for (const auto& sub : texture->m_subresources)
        if (sub.mapped) return;
    qvGLBackend* gl = Drawing();
    const std::uint32_t levels = texture->m_desc.MipLevels;
    if (texture->m_gpuOnly) {
        // The same filter as the CPU copies get, on the top level read back from GL for this call only.
        for (std::uint32_t slice = 0; slice < texture->m_desc.ArraySize; ++slice) {
            // Two buffers take turns: the level just filtered becomes the source of the next one.
            // The GPU-only texture needs no lasting CPU bytes, and its subresources supply sizes
            // and pitches only.
            std::vector<std::uint8_t> above, below;
            // Later levels never need reading back, as each is computed here. If the read fails
            // the call ends, and slices already done keep their new levels.
            if (!gl->ReadSubresource(texture, qvD3D11_CalcSubresource(0, slice, levels), &above)) return;
            for (std::uint32_t level = 1; level < levels; ++level) {
                const auto& from = texture->m_subresources[qvD3D11_CalcSubresource(level - 1, slice, levels)];
                const auto& to = texture->m_subresources[qvD3D11_CalcSubresource(level, slice, levels)];
                // Sized for the coming level on each pass, since after the swap this vector holds
                // an older, larger one.
                below.assign(to.slicePitch, 0);
                BoxFilter(layout, FilterPlane{above.data(), from.width, from.height, from.rowPitch},
                          FilterPlane{below.data(), to.width, to.height, to.rowPitch});
                gl->WriteSubresource(texture, qvD3D11_CalcSubresource(level, slice, levels), below.data());
                above.swap(below);
            }
        }
    } else {
        // Draws may have changed the top level on GL, and the filter reads CPU bytes, so they are
        // brought back before the loop.
        if (gl) gl->PullToCpu(texture);
        const auto plane = [&](std::uint32_t level, std::uint32_t slice) {
            auto& sub = texture->m_subresources[qvD3D11_CalcSubresource(level, slice, levels)];
            return FilterPlane{sub.bytes.data(), sub.width, sub.height, sub.rowPitch};
        };
        // Levels must go in rising order, because each is filtered from the one just written.
        for (std::uint32_t slice = 0; slice < texture->m_desc.ArraySize; ++slice)
            for (std::uint32_t level = 1; level < levels; ++level) BoxFilter(layout, plane(level - 1, slice), plane(level, slice));
        if (gl) gl->MarkCpuWritten(texture, -1);
    }
    if (m_logging) LogLocked("GenerateMips " + IdOf(texture));
}

void qvD3D11DeviceContext::UpdateSubresource(qvD3D11Resource* destinationIn, std::uint32_t subresource,
                                             const qvD3D11Box* box, const void* data, std::uint32_t rowPitch,
                                             std::uint32_t /*depthPitch*/) {
    Count(kQvD3D11Call_UpdateSubresource);
    if (!destinationIn || !data) return;
    if (qvD3D11Buffer* buffer = destinationIn->AsBuffer()) {
        // Only default-usage buffers can be updated this way; dynamic and staging ones are written
        // through Map. The usage never changes, so it can be read before taking the lock.
        if (buffer->m_desc.Usage != QVD3D11_USAGE_DEFAULT || subresource != 0) return;
        std::lock_guard<std::mutex> guard(m_lock);
        const std::size_t size = buffer->m_bytes.size();
        // For a buffer the box's left and right are byte offsets and its other fields are ignored.
        // The data pointer belongs to the first byte of the range: left 16 and right 48 copy 32
        // bytes from the start of data to offset 16.
        const std::size_t left = box ? box->left : 0;
        const std::size_t right = box ? box->right : size;
        if (left >= right || right > size || buffer->m_mapped) return;
        std::memcpy(buffer->m_bytes.data() + left, data, right - left);
        if (qvGLBackend* gl = Drawing()) gl->MarkCpuWritten(buffer, 0);
        return;
    }
    qvD3D11Texture2D* destination = AsTexture(destinationIn);
    if (destination->m_desc.Usage != QVD3D11_USAGE_DEFAULT || destination->m_desc.SampleDesc.Count > 1) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (subresource >= destination->SubresourceCount()) return;
    auto& to = destination->m_subresources[subresource];
    const qvD3D11Box b = box ? *box : qvD3D11Box{0, 0, 0, to.width, to.height, 1};
    // Checks the box in texels of the chosen level, not of the top one. An empty box, one that
    // reaches outside, or a mapped target leaves the texture as it was.
    if (b.left >= b.right || b.top >= b.bottom || b.right > to.width || b.bottom > to.height || to.mapped) return;
    const std::uint32_t format = destination->m_desc.Format;
    const std::uint32_t block = qvDXGI_IsBlockCompressed(format) ? 4 : 1;
    // As in CopyBox, the corner must fall on a block while the far edges may not, so small levels
    // of a compressed texture can be written whole.
    if (b.left % block || b.top % block) return;
    std::uint32_t rowBytes = 0;
    qvDXGI_ComputePitch(format, b.right - b.left, 1, &rowBytes, nullptr);
    const std::uint32_t unitBytes = block == 4 ? qvDXGI_BlockBytes(format) : std::max(1u, qvDXGI_BitsPerPixel(format) / 8);
    const std::uint32_t rows = qvDXGI_RowCount(format, b.bottom - b.top);
    const auto* source = static_cast<const std::uint8_t*>(data);
    qvGLBackend* gl = Drawing();
    if (destination->m_gpuOnly) {
        // The data goes directly to GL, with the caller's pitch, and no CPU bytes are created for
        // the texture.
        gl->UpdateRegion(destination, subresource, b, data, rowPitch);
        return;
    }
    // The box may cover part of the level, and the subresource is marked as newer on the CPU
    // afterwards. Without this step the texels outside the box would go back to what they were
    // before GL wrote them.
    if (gl) gl->PullToCpu(destination);
    for (std::uint32_t row = 0; row < rows; ++row) {
        // The destination offset counts in blocks for compressed formats, while the source starts
        // at the box's own corner and advances by the caller's rowPitch.
        const std::size_t toOffset = static_cast<std::size_t>(b.top / block + row) * to.rowPitch + (b.left / block) * unitBytes;
        if (toOffset + rowBytes > to.bytes.size()) break;
        std::memcpy(to.bytes.data() + toOffset, source + static_cast<std::size_t>(row) * rowPitch, rowBytes);
    }
    // Tells the back end that its copy of this subresource is out of date, so a later draw sees
    // the new texels.
    if (gl) gl->MarkCpuWritten(destination, static_cast<std::int32_t>(subresource));
}
