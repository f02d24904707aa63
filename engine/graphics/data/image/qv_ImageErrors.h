// The engine error codes the image code answers with (0 is success).
#pragma once

inline constexpr int kQvImageErrorNoDevice = 5;          // no graphics device
inline constexpr int kQvImageErrorCreateFailed = 10;     // the device refused a texture
inline constexpr int kQvImageErrorNotLocked = 12;        // not locked, or a map failed
inline constexpr int kQvImageErrorLocked = 13;           // already locked
inline constexpr int kQvImageErrorOutOfMemory = 14;      // allocation failed
inline constexpr int kQvImageErrorNoImage = 24;          // no image, or an unsupported encoding
inline constexpr int kQvImageErrorInvalid = 30;          // invalid request, or the image cannot be written
inline constexpr int kQvImageErrorTooLarge = 41;         // payload larger than the image, or cut short
inline constexpr int kQvImageErrorUnrecognised = 59;     // unrecognised record
inline constexpr int kQvImageErrorNoFormat = 60;         // no usable format or size
inline constexpr int kQvImageErrorUnsupported = 69;      // format not supported
