// Shader blob providers: blob files through the file layer, digests from the shader archive's metadata.
#include "engine/graphics/device/qv_ShaderBlobProvider.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"

#include <cstring>
#include <limits>

namespace {

constexpr std::size_t kDigestDigits = 32;
constexpr int kErrorNotFound = 20;
constexpr int kErrorEmpty = 30;
constexpr int kErrorNoMemory = 14;
constexpr int kErrorShortRead = 15;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A shader name that cannot climb out of its profile's folder or name another drive: no "..", no drive
// colon, no leading separator.
bool NameIsSafe(const char* name) {
    if (!name || !*name || name[0] == '/' || name[0] == '\\') return false;
    return !std::strchr(name, ':') && !std::strstr(name, "..");
}

}  // namespace

namespace QV::Graphics {

// A key whose last 32 characters are not all hexadecimal digits is a damaged line of the hash list: read
// as numbers anyway (a letter past 'f' as its distance from '0'), its digest would name no compiled blob,
// or another shader's, so the line is refused with a log line instead.
bool qv_ShaderBlob_ParseDigest(const std::string& key, ShaderDigest* out) {
    QV_ASSERT_MSG(out, "qv_ShaderBlob_ParseDigest needs its shader digest");
    if (key.size() < kDigestDigits) return false;
    const char* digits = key.data() + key.size() - kDigestDigits;
    ShaderDigest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = HexValue(digits[2 * i]);
        const int low = HexValue(digits[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    *out = digest;
    return true;
}

int ContentSystemShaderBlobProvider::ReadBlob(const char* name, const char* profile, void** outData, std::size_t* outSize) {
    if (!NameIsSafe(name)) {
        qv_Log("Shader blob name '%s' is refused: it leaves the shader archive", name ? name : "");
        return kErrorNotFound;
    }
    const std::string path = std::string(profile ? profile : "") + "\\" + name;
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    if (!file) return kErrorNotFound;
    int result = 0;
    const std::uint64_t size = qv_FSize(file);
    void* block = nullptr;
    if (size == 0) {
        result = kErrorEmpty;
    } else if (size > std::numeric_limits<std::uint32_t>::max() || !(block = qv_Mem_Alloc(static_cast<std::size_t>(size), 0))) {
        result = kErrorNoMemory;
    } else if (qv_FRead(file, block, static_cast<std::size_t>(size), false) != size) {
        // A file that reads short is not handed out as if whole.
        qv_Mem_Free(block);
        block = nullptr;
        result = kErrorShortRead;
    }
    qv_FClose(file);
    if (result == 0) {
        *outData = block;
        *outSize = static_cast<std::size_t>(size);
    }
    return result;
}

ContentSystemShaderBlobProvider::ContentSystemShaderBlobProvider(const std::map<std::string, std::vector<std::string>>& metadata) {
    for (const auto& [key, names] : metadata) {
        ShaderDigest digest{};
        if (!qv_ShaderBlob_ParseDigest(key, &digest)) {
            for (const std::string& name : names)
                qv_Log("Shader hash list: the hash text of '%s' does not end in 32 hexadecimal digits; the line is skipped",
                       name.c_str());
            continue;
        }
        for (const std::string& name : names) m_digests.emplace(name, digest);
    }
}

int ContentSystemShaderBlobProvider::GetBlobDigest(const char* name, const char* profile, ShaderDigest* outDigest) {
    QV_ASSERT_MSG(outDigest, "GetBlobDigest needs its out digest");
    const std::string key = std::string(profile ? profile : "") + "/" + (name ? name : "");
    auto found = m_digests.find(key);
    if (found == m_digests.end()) return kErrorNotFound;
    *outDigest = found->second;
    return 0;
}

}  // namespace QV::Graphics

bool qv_Graphics_InstallShaderBlobProvider(const std::map<std::string, std::vector<std::string>>& metadata) {
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use) return false;
    use->GetRenderDevice()->AddShaderBlobProvider(std::make_unique<QV::Graphics::ContentSystemShaderBlobProvider>(metadata));
    return true;
}
