/*
 * Free hook functions and an XML call-back feed loaded bytes into a data check; the free functions
 * find the current one through an atomic pointer and do nothing while it is null. Each load is
 * hashed on the thread that delivers it, and the lock is taken just to append the result. The
 * constructor publishes the pointer before it installs the hooks, and the destructor takes the
 * hooks away before it empties the pointer.
 */
#include "game/core/network/CNetworkDataCheck.h"

#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "game/core/CGameUI.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <strings.h>

namespace {

constexpr const char* kSkippedPrefix = "audio";  // sound banks and scripts differ without changing the race
// Must equal the length of the prefix, since strncasecmp compares just this many characters:
// "Audio/x.lua" matches, and so does "audiobook.lua".
constexpr std::size_t kSkippedPrefixLength = 5;

std::atomic<CNetworkDataCheck*> g_current{nullptr};

void TextScriptLoaded(const void* data, std::int32_t size, const char*) {
    // The size is signed, so zero and negative values are dropped before the cast, which would
    // turn -1 into a huge length.
    if (CNetworkDataCheck* check = g_current.load(std::memory_order_acquire); check && size > 0)
        check->AddData(data, static_cast<std::size_t>(size));
}

// Object files (".CNT") read through a context with no post-parse hook of its own: what followed the magic.
void ObjectFileParsed(QV::Lump*, std::uint32_t length, const void* data) {
    if (CNetworkDataCheck* check = g_current.load(std::memory_order_acquire); check && data && length > 0)
        check->AddData(data, length);
}

// Models loaded through a context with no notice of its own: the geometry checksum their file stores,
// as little-endian bytes (hashed alike on every machine).
void ModelLoaded(const char*, QV::Model* model) {
    CNetworkDataCheck* check = g_current.load(std::memory_order_acquire);
    if (!check || !model) return;
    const std::uint32_t sum = model->geometrySignature;
    // A checksum of 0x11223344 is fed as the bytes 44 33 22 11.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8),
                                   static_cast<std::uint8_t>(sum >> 16), static_cast<std::uint8_t>(sum >> 24)};
    check->AddData(bytes, sizeof bytes);
}

// Any link of the chain may be null, for instance with no game UI; the caller then has no menu
// state to compare with and hashes the file.
lua_State* MenuMainState() {
    CGameUI* ui = GameUI_Get();
    QV::CMenuSystemWrapper* wrapper = ui ? ui->GetWrapper() : nullptr;
    QV::CLua* menus = wrapper ? wrapper->GetMenuScriptContext() : nullptr;
    return menus ? menus->GetLuaState() : nullptr;
}

void LuaFileLoaded(const void* data, std::size_t size, const char* path, IStack& stack) {
    CNetworkDataCheck* check = g_current.load(std::memory_order_acquire);
    if (!check) return;
    if (path && strncasecmp(path, kSkippedPrefix, kSkippedPrefixLength) == 0) return;
    const lua_State* menus = MenuMainState();
    if (menus && stack.getMainState() == menus) return;
    check->AddData(data, size);
}

template <class T>
void SetXmlCallback(QV::XML2_callback* callback) {
    QV::XMLHandler<T>::SetFileLoadedCallback(callback);
}
// Removes the call-back only while it is this one (another owner may have taken the slot since).
template <class T>
void ClearXmlCallback(QV::XML2_callback* mine) {
    if (QV::XMLHandler<T>::GetFileLoadedCallback() == mine) QV::XMLHandler<T>::SetFileLoadedCallback(nullptr);
}

}  // namespace

CNetworkDataCheck::CNetworkDataCheck(std::uint32_t seed) : m_seed(seed) {
    g_current.store(this, std::memory_order_release);
    qv_Scripting_SetLoadObserver(&TextScriptLoaded);
    qv_SetLuaFileLoadedHook(&LuaFileLoaded);
    SetXmlCallback<QV::XMLWString>(this);
    SetXmlCallback<QV::XMLString>(this);
    qv_Content_SetDefaultLumpPostParse(&ObjectFileParsed);
    qv_Content_SetDefaultModelNotify(&ModelLoaded);
}

CNetworkDataCheck::~CNetworkDataCheck() {
    qv_Scripting_SetLoadObserver(nullptr);
    if (qv_GetLuaFileLoadedHook() == &LuaFileLoaded) qv_SetLuaFileLoadedHook(nullptr);
    ClearXmlCallback<QV::XMLWString>(this);
    ClearXmlCallback<QV::XMLString>(this);
    if (qv_Content_GetDefaultLumpPostParse() == &ObjectFileParsed) qv_Content_SetDefaultLumpPostParse(nullptr);
    if (qv_Content_GetDefaultModelNotify() == &ModelLoaded) qv_Content_SetDefaultModelNotify(nullptr);
    // The exchange overwrites its first argument when it fails, hence the local copy. It empties
    // the slot only while this check is still the current one, so a newer check stays published.
    CNetworkDataCheck* self = this;
    g_current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void CNetworkDataCheck::OnFileLoaded(const void* data, std::size_t size, const QV::XMLPath&) { AddData(data, size); }

void CNetworkDataCheck::AddValue(std::uint32_t value) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Tested under the lock that ComputeValue takes, so a value lands either before the sort or
    // not at all.
    if (m_collecting) m_hashes.push_back(value);
}

void CNetworkDataCheck::AddData(const void* data, std::size_t size) {
    // Hashed before the lock is taken, so a large file does not hold up loads on other threads.
    const std::uint32_t hash = XXH32(data, size, m_seed);
    AddValue(hash);
}

std::uint32_t CNetworkDataCheck::ComputeValue() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_collecting = false;
    // Loads that finish as 7, 3 or as 3, 7 both become 3, 7. Duplicates are kept, so data loaded
    // twice counts twice.
    std::sort(m_hashes.begin(), m_hashes.end());
    // Little-endian words, as the value is compared between machines.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(m_hashes.size() * 4);
    for (std::uint32_t h : m_hashes)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(h >> (8 * i)));
    // An empty list still gives a value, the XXH32 of no bytes.
    return XXH32(bytes.data(), bytes.size(), 0);
}

CNetworkDataCheck* qv_NetDataCheck() { return g_current.load(std::memory_order_acquire); }
