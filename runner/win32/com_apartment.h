#pragma once

#include <objbase.h>

namespace win32 {

// COM for the calling thread as a single-threaded apartment, for the program's life: the
// entry, the window's messages and every call into the runner run on this one thread.
// Uninitialised only when the initialisation succeeded (S_FALSE, already initialised the
// same way, counts too).
class ComApartment {
public:
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

    bool initialised() const { return SUCCEEDED(m_result); }

private:
    HRESULT m_result;
};

} // namespace win32
