// The status of a content load request and its names.
#pragma once

#include <cstdint>

namespace QV {

enum AsyncStatus : std::int32_t {
    AsyncStatus_None = 0,
    AsyncStatus_Pending = 1,
    AsyncStatus_OK = 2,
    AsyncStatus_ErrorUninitialised = -1,
    AsyncStatus_ErrorInvalidParams = -2,
    AsyncStatus_ErrorInvalidCall = -3,
    AsyncStatus_ErrorShuttingDown = -4,
    AsyncStatus_ErrorOpenFileFailed = -5,
    AsyncStatus_ErrorAddingToIOCP = -6,
    AsyncStatus_ErrorEmptyFile = -7,
    AsyncStatus_ErrorMemoryFail = -8,
    AsyncStatus_ErrorReadingFile = -9,
    AsyncStatus_ErrorUnsupportedType = -10,
    AsyncStatus_ErrorDecompressingFile = -11,
    AsyncStatus_ErrorInvalidContext = -12,
    AsyncStatus_ErrorAddingToRegister = -13,
    AsyncStatus_ErrorCreatingMetaImage = -14,
    AsyncStatus_ErrorFinalisingManually = -15,
    AsyncStatus_ErrorNotFound = -16,
};

// Content type codes of requests.
inline constexpr std::uint32_t kContentType_Raw = 0;
inline constexpr std::uint32_t kContentType_Text = 1;
inline constexpr std::uint32_t kContentType_Image = 2;
inline constexpr std::uint32_t kContentType_Material = 3;
inline constexpr std::uint32_t kContentType_Model = 4;
inline constexpr std::uint32_t kContentType_Lump = 5;
inline constexpr std::uint32_t kContentType_VtPage = 6;
inline constexpr std::uint32_t kContentType_Batch = 7;

}  // namespace QV

// "AsyncStatus_OK" and so on, padded with blanks to 35 characters; "AsyncStatus UNKNOWN!" (padded) for
// any other value.
const char* qv_AsyncStatus_GetName(std::int32_t status);
// The text after "AsyncStatus_" ("OK", "ErrorNotFound", ...), "<Unkown>" for any other value.
const char* qv_AsyncStatus_GetShortName(std::int32_t status);
