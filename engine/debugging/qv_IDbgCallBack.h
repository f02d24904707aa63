// QV::IDbgCallBack: receives debug key/value pairs (the menu library's platform emulation).
#pragma once

namespace QV {

class IDbgCallBack {
public:
    virtual ~IDbgCallBack() = default;
    virtual void SetValue(const char* key, const char* value) = 0;
    virtual void OnNotify1() = 0;
    virtual void OnNotify2() = 0;
};

}  // namespace QV
