// Helpers shared by the poly-line and spline tests: a diagnostics log captured in a temporary file.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/system/diag/qv_Log.h"

// Sends the diagnostics log to a fresh temporary file for the life of the object; Text() reads what
// was written so far.
class CurveLogCapture {
public:
    CurveLogCapture() : m_path(::testing::TempDir() + "qv_curve_log.txt") {
        qv_Log_CloseFile();
        std::ofstream(m_path, std::ios::trunc).close();
        qv_Log_SetFileName(m_path.c_str());
    }
    ~CurveLogCapture() { qv_Log_CloseFile(); }

    std::string Text() const {
        qv_Log_FlushFile();
        std::ifstream in(m_path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

private:
    std::string m_path;
};
