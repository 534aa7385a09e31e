// A stand-in for the outside full-text search component: an in-process COM server of
// the same class and interface, answering from its own reading of the file.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "search/hux_search.h"
#include "search/hux_standin/standin_search.h"

namespace {

// Set once at process attach by DllMain; DllRegisterServer passes it to GetModuleFileNameW so that
// the registered server path is this DLL rather than the host executable.
HMODULE module_handle = nullptr;
// DllCanUnloadNow reads this with server_locks. It rises and falls with each HuxSearchStandIn
// constructed and destroyed, while server_locks follows LockServer; the module reports it can
// unload only when both are zero.
std::atomic<long> live_objects{0};
std::atomic<long> server_locks{0};

// The text form of the class id, used only to build registry key paths. DllGetClassObject compares
// against zelk::clsid_hux_search instead, so the registered class is served only if the two name
// the same class.
const wchar_t* const clsid_text = L"{9FBC545E-EC72-45A7-9D19-9943398CA1A3}";

// Appends the strings of a one-dimensional, zero-based BSTR SAFEARRAY to out. Any other shape or
// element type is E_INVALIDARG. An upper bound of -1 (an empty array) adds nothing and gives S_OK.
// Each element copy is freed once its text is taken by length, so embedded NULs survive; a null
// BSTR becomes an empty string.
HRESULT read_strings(SAFEARRAY* array, std::vector<std::wstring>& out) {
    if (!array || ::SafeArrayGetDim(array) != 1)
        return E_INVALIDARG;
    VARTYPE type = VT_EMPTY;
    if (FAILED(::SafeArrayGetVartype(array, &type)) || type != VT_BSTR)
        return E_INVALIDARG;
    LONG lower = 0, upper = -1;
    if (FAILED(::SafeArrayGetLBound(array, 1, &lower)) || FAILED(::SafeArrayGetUBound(array, 1, &upper)) || lower != 0)
        return E_INVALIDARG;
    for (LONG i = 0; i <= upper; ++i) {
        BSTR text = nullptr;
        if (FAILED(::SafeArrayGetElement(array, &i, &text)))
            return E_INVALIDARG;
        out.emplace_back(text ? text : L"", text ? ::SysStringLen(text) : 0);
        ::SysFreeString(text);
    }
    return S_OK;
}

// Each object starts with one reference. CreateInstance queries the requested interface and then
// drops that first reference, so a failed query destroys the object and a successful one leaves
// exactly the caller's reference.
class HuxSearchStandIn final : public IHuxSearch {
public:
    HuxSearchStandIn() { ++live_objects; }
    ~HuxSearchStandIn() { --live_objects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        // IDispatch is answered with the same pointer, but the dispatch methods below give no type
        // info and E_NOTIMPL, so the component is usable only through the vtable method query.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IHuxSearch)) {
            *out = static_cast<IHuxSearch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --references_;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // No C++ exception leaves: everything becomes an HRESULT.
    HRESULT STDMETHODCALLTYPE query(BSTR command, SAFEARRAY* names, SAFEARRAY* values,
                                    SAFEARRAY** answer) override {
        // The out pointer is cleared before any work, so every failure below leaves the caller
        // holding null.
        if (!answer)
            return E_POINTER;
        *answer = nullptr;
        try {
            std::vector<std::wstring> name_list, value_list;
            // Names are read before values, and the first failure is returned before run_query
            // runs; run_query itself rejects lists of unequal length.
            HRESULT hr = read_strings(names, name_list);
            if (SUCCEEDED(hr))
                hr = read_strings(values, value_list);
            if (FAILED(hr))
                return hr;
            std::string xml;
            hr = zelk::standin::run_query(command ? std::wstring(command, ::SysStringLen(command)) : std::wstring(),
                                          name_list, value_list, xml);
            if (FAILED(hr))
                return hr;
            // The answer is a byte vector exactly the length of the UTF-8 text, with no
            // terminating NUL. It reaches the caller only after the copy succeeds; on an access
            // failure it is destroyed here.
            SAFEARRAY* bytes = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(xml.size()));
            if (!bytes)
                return E_OUTOFMEMORY;
            void* data = nullptr;
            if (FAILED(::SafeArrayAccessData(bytes, &data))) {
                ::SafeArrayDestroy(bytes);
                return E_FAIL;
            }
            std::copy(xml.begin(), xml.end(), static_cast<char*>(data));
            ::SafeArrayUnaccessData(bytes);
            *answer = bytes;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    // Atomic, so AddRef and Release from different threads cannot lose a count; Release deletes
    // the object when the count reaches zero.
    std::atomic<long> references_{1};
};

class ClassFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // One static factory for the life of the module.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // Aggregation is refused. A nothrow new turns allocation failure into E_OUTOFMEMORY rather
    // than an exception crossing the COM call.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) HuxSearchStandIn();
        if (!object)
            return E_OUTOFMEMORY;
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        lock ? ++server_locks : --server_locks;
        return S_OK;
    }
};

// Lives for the module's static lifetime, which is why its AddRef and Release return constants and
// never delete; it is not counted in live_objects.
ClassFactory factory;

// Writes a REG_SZ value whose byte count includes the terminating NUL; a null name sets the key's
// default value.
LSTATUS set_value(HKEY key, const wchar_t* name, const std::wstring& value) {
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Creates <classes>CLSID\<class id> with a description and an InprocServer32 subkey naming
// module_path. classes is empty under HKEY_CLASSES_ROOT and "Software\Classes\" under the current
// user. Each step runs only if the previous one succeeded, and the first failing status is
// returned; every key that was opened is closed.
LSTATUS register_under(HKEY root, const std::wstring& classes, const std::wstring& module_path) {
    const std::wstring key_path = classes + L"CLSID\\" + clsid_text;
    HKEY key = nullptr;
    LSTATUS status = ::RegCreateKeyExW(root, key_path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return status;
    status = set_value(key, nullptr, L"Zelk full-text search stand-in");
    HKEY server = nullptr;
    if (status == ERROR_SUCCESS)
        status = ::RegCreateKeyExW(key, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &server, nullptr);
    if (status == ERROR_SUCCESS) {
        status = set_value(server, nullptr, module_path);
        // The interface has no proxy: every apartment must get the object itself.
        if (status == ERROR_SUCCESS)
            status = set_value(server, L"ThreadingModel", L"Both");
        ::RegCloseKey(server);
    }
    ::RegCloseKey(key);
    return status;
}

} // namespace

// Thread attach and detach notifications are switched off, since nothing here handles them.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        module_handle = instance;
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only the one class is served; any other class id is refused before the factory is touched.
    if (clsid != zelk::clsid_hux_search)
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return live_objects == 0 && server_locks == 0 ? S_OK : S_FALSE;
}

// Registers under the classes root; where that is refused, for the current user.
extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    // The buffer holds four times MAX_PATH characters. A return of 0 is a failure, and a return
    // equal to the buffer size means the path was truncated; both are reported through
    // GetLastError.
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD n = ::GetModuleFileNameW(module_handle, path, MAX_PATH * 4);
    if (n == 0 || n >= MAX_PATH * 4)
        return HRESULT_FROM_WIN32(::GetLastError());
    LSTATUS status = register_under(HKEY_CLASSES_ROOT, L"", path);
    // Only ERROR_ACCESS_DENIED falls back to the per-user classes; any other failure is returned
    // as it is.
    if (status == ERROR_ACCESS_DENIED)
        status = register_under(HKEY_CURRENT_USER, L"Software\\Classes\\", path);
    return HRESULT_FROM_WIN32(status);
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    const std::wstring key = std::wstring(L"CLSID\\") + clsid_text;
    // Both trees are deleted independently. The result is success if either was removed or neither
    // existed; otherwise the classes-root status is reported, even when the per-user deletion
    // failed differently.
    const LSTATUS root = ::RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    const LSTATUS user = ::RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + key).c_str());
    if (root == ERROR_SUCCESS || user == ERROR_SUCCESS || (root == ERROR_FILE_NOT_FOUND && user == ERROR_FILE_NOT_FOUND))
        return S_OK;
    return HRESULT_FROM_WIN32(root);
}
