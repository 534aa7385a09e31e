#pragma once

#include <windows.h>
#include <oaidl.h>

// The outside full-text search component. Only the query method is called: the first
// after IDispatch's, taking the command text, the parameter names and values (safe
// arrays of BSTR, lower bound 0) and returning a byte array holding an XML answer.
MIDL_INTERFACE("0490CC95-1B61-42C3-8D35-20F107442E15")
IHuxSearch : public IDispatch {
public:
    virtual HRESULT STDMETHODCALLTYPE query(BSTR command, SAFEARRAY* names, SAFEARRAY* values,
                                            SAFEARRAY** answer) = 0;
};
__CRT_UUID_DECL(IHuxSearch, 0x0490CC95, 0x1B61, 0x42C3, 0x8D, 0x35, 0x20, 0xF1, 0x07, 0x44, 0x2E, 0x15)

namespace zelk {

// {9FBC545E-EC72-45A7-9D19-9943398CA1A3}
inline constexpr CLSID clsid_hux_search = {0x9FBC545E, 0xEC72, 0x45A7, {0x9D, 0x19, 0x99, 0x43, 0x39, 0x8C, 0xA1, 0xA3}};
// In-process server, in-process handler, local server and remote server.
inline constexpr DWORD hux_search_context = 0x17;

} // namespace zelk
