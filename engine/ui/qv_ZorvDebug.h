// CZorvDebug: the menu system's debug callback; nothing drives it, and its operations do nothing.
#pragma once

#include "engine/debugging/qv_IDbgCallBack.h"

class CZorvDebug : public QV::IDbgCallBack {
public:
    void SetValue(const char*, const char*) override {}
    void OnNotify1() override {}
    void OnNotify2() override {}
};
