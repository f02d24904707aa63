// A private documents folder for the whole test binary: the game keeps its save games under the user's
// documents folder ($XDG_DOCUMENTS_DIR), and its cloud copies in the platform client's state folder
// ($QV_GALAXY_HOME), and a test must never write into the real ones. Including this header in one source of
// a binary points both at a fresh temporary folder (the platform's state in its "galaxy" folder) before any
// test runs (child processes inherit them) and removes the folder when the binary ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qv_test {

class PrivateDocumentsFolder {
public:
    PrivateDocumentsFolder() : m_owner(::getpid()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv_documents_XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            m_path = pattern;
            ::setenv("XDG_DOCUMENTS_DIR", m_path.c_str(), 1);
            ::setenv("QV_GALAXY_HOME", (m_path + "/galaxy").c_str(), 1);
        }
    }
    // Only the process that made it removes it: a child that ends normally leaves it to its parent.
    ~PrivateDocumentsFolder() {
        std::error_code ignored;
        if (!m_path.empty() && ::getpid() == m_owner) std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    pid_t m_owner;
    std::string m_path;
};

inline PrivateDocumentsFolder g_privateDocuments;

}  // namespace qv_test
