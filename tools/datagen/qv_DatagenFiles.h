// Writing the generated sample files: a whole file written (its folders made first), and where a sample
// named with "\" goes below the data root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// False for no bytes or a file that cannot be written.
bool qv_Datagen_WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// root / name with "\" made "/", the extension appended.
std::filesystem::path qv_Datagen_FileOf(const std::string& root, const char* name, const char* extension);
