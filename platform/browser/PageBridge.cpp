// Values between a page's script and COM: host objects that script reaches through IDispatch
// (a proxy per object), VARIANTs in and out of the engine, and the window's members as the
// page's IDispatchEx offers them to the host.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Page.h"
#include "PageScript.h"

namespace platform::browser {

namespace {

// DISPIDs that GetDispID hands out start here. The name at index i of m_memberNames gets
// kFirstMember + i, and InvokeMember subtracts kFirstMember to find the name again.
constexpr DISPID kFirstMember = 1000;

// These hidden-symbol keys cannot be named by script. A proxy target keeps its IDispatch pointer
// under the first, and a method function keeps its object and DISPID under both.
const char* kDispatchKey = DUK_HIDDEN_SYMBOL("dispatch");
const char* kDispIdKey = DUK_HIDDEN_SYMBOL("dispid");

}  // namespace

// ---- host objects reached through IDispatch: the proxies' native functions, as static members
// so that they reach the page's private state.
struct Page::Bridge {
    // Reads the pointer stored on a proxy target and returns it only while m_hostObjects still
    // lists it. A non-object, an object without the key, or a pointer that is no longer registered
    // gives nullptr.
    static IDispatch* DispatchOf(duk_context* ctx, duk_idx_t index)
    {
        if (!duk_is_object(ctx, index))
            return nullptr;
        duk_get_prop_string(ctx, index, kDispatchKey);
        auto* object = static_cast<IDispatch*>(duk_get_pointer(ctx, -1));
        duk_pop(ctx);
        Page* page = PageOf(ctx);
        return page->m_hostObjects.count(object) ? object : nullptr;
    }
    // Invokes a host object's member with the values at [first, first + count) as its
    // arguments, pushing the result on success; on failure *error says why.
    static HRESULT Call(duk_context* ctx, IDispatch* object, DISPID id, WORD flags, duk_idx_t first,
                        duk_idx_t count, std::string* error)
    {
        Page* page = PageOf(ctx);
        std::vector<VARIANT> args(static_cast<size_t>(count));
        for (duk_idx_t i = 0; i < count; ++i) {
            // COM wants arguments in reverse order in rgvarg, so script argument i goes to count -
            // 1 - i. For example, the script arguments a, b, c are stored as c, b, a.
            VariantInit(&args[size_t(count - 1 - i)]);
            page->ToVariant(first + i, &args[size_t(count - 1 - i)]);
        }
        // A property put must name its single argument DISPID_PROPERTYPUT. Other calls pass only
        // positional arguments.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{args.data(), nullptr, UINT(count), 0};
        if (flags & DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &named;
            params.cNamedArgs = 1;
        }
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO exception{};
        UINT argumentError = 0;
        HRESULT hr =
            object->Invoke(id, IID_NULL, 1024, flags, &params, &result, &exception, &argumentError);
        // The converted arguments belong to this function and are freed right after Invoke,
        // whatever Invoke returned.
        for (VARIANT& arg : args)
            VariantClear(&arg);
        // The description is copied before the EXCEPINFO strings are freed. The three frees run on
        // every path.
        std::wstring description = exception.bstrDescription ? exception.bstrDescription : L"";
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        if (SUCCEEDED(hr)) {
            // Pushing may throw: the result's reference must be gone first when it does.
            VARIANT held = result;
            VariantInit(&result);
            page->PushVariantAndClear(&held);
        }
        // Runs on both paths. After a success result was reset to empty, so this only frees a
        // value that a failed Invoke left behind.
        VariantClear(&result);
        if (FAILED(hr)) {
            char text[64];
            // The message is the object's own description, or a generic text when it gave none,
            // followed by the HRESULT as eight hex digits.
            std::snprintf(text, sizeof text, " (0x%08X)", unsigned(hr));
            *error =
                (description.empty() ? std::string("Object doesn't support this property or method")
                                     : WideToUtf8(description)) +
                text;
        }
        return hr;
    }
    static duk_ret_t MethodCall(duk_context* ctx)
    {
        // Every value on the stack is a call argument. The object and DISPID come from hidden
        // properties that ProxyGet set on this function, and they are popped along with the
        // function so that only the arguments remain.
        duk_idx_t count = duk_get_top(ctx);
        duk_push_current_function(ctx);
        duk_get_prop_string(ctx, -1, kDispatchKey);
        auto* object = static_cast<IDispatch*>(duk_get_pointer(ctx, -1));
        duk_get_prop_string(ctx, -2, kDispIdKey);
        DISPID id = duk_get_int(ctx, -1);
        duk_pop_3(ctx);
        // The host object may have been dropped since this function was made, so the pointer is
        // checked against m_hostObjects before it is used.
        if (!PageOf(ctx)->m_hostObjects.count(object))
            return duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "host object is gone");
        std::string error;
        if (FAILED(Call(ctx, object, id, DISPATCH_METHOD, 0, count, &error)))
            return duk_error(ctx, DUK_ERR_ERROR, "%s", error.c_str());
        // Call leaves the converted result on top of the stack.
        return 1;
    }
    static bool NameOf(duk_context* ctx, IDispatch* object, duk_idx_t key, DISPID* id)
    {
        // Symbols and non-strings never reach GetIDsOfNames. A false result means the object does
        // not know the name.
        if (!duk_is_string(ctx, key) || duk_is_symbol(ctx, key))
            return false;
        std::wstring name = Utf8ToWide(ToUtf8(ctx, key));
        LPOLESTR names[] = {name.data()};
        *id = DISPID_UNKNOWN;
        return SUCCEEDED(object->GetIDsOfNames(IID_NULL, names, 1, 1024, id));
    }
    // get (target, key, receiver): a readable property's value, else a function that calls
    // the member as a method; undefined for names the object does not know.
    static duk_ret_t ProxyGet(duk_context* ctx)
    {
        // Symbol keys go to the plain target object and not to the host object.
        if (duk_is_symbol(ctx, 1)) {
            duk_get_prop(ctx, 0);
            return 1;
        }
        IDispatch* object = DispatchOf(ctx, 0);
        DISPID id;
        if (!object || !NameOf(ctx, object, 1, &id))
            return 0;
        std::string error;
        // A member that answers a property get returns its value. Any failure, including a member
        // that is only a method, falls through to building a callable.
        if (SUCCEEDED(Call(ctx, object, id, DISPATCH_PROPERTYGET, 0, 0, &error)))
            return 1;
        // The returned function carries the object and the DISPID, so calling it goes straight to
        // Invoke without looking up the name again.
        duk_push_c_function(ctx, MethodCall, DUK_VARARGS);
        duk_push_pointer(ctx, object);
        duk_put_prop_string(ctx, -2, kDispatchKey);
        duk_push_int(ctx, id);
        duk_put_prop_string(ctx, -2, kDispIdKey);
        return 1;
    }
    // set (target, key, value, receiver): a property put; a refusal is a script error.
    static duk_ret_t ProxySet(duk_context* ctx)
    {
        IDispatch* object = DispatchOf(ctx, 0);
        DISPID id;
        if (!object || !NameOf(ctx, object, 1, &id))
            return duk_error(ctx, DUK_ERR_TYPE_ERROR, "Object doesn't support this property");
        std::string error;
        // The value is argument 2 of the set trap and is passed as the put's only argument.
        if (FAILED(Call(ctx, object, id, DISPATCH_PROPERTYPUT, 2, 1, &error)))
            return duk_error(ctx, DUK_ERR_ERROR, "%s", error.c_str());
        // Returning true tells the engine that the assignment succeeded.
        duk_push_true(ctx);
        return 1;
    }
    static duk_ret_t ProxyHas(duk_context* ctx)
    {
        IDispatch* object = DispatchOf(ctx, 0);
        DISPID id;
        // Reports only whether GetIDsOfNames knows the name. Nothing is invoked.
        duk_push_boolean(ctx, object && NameOf(ctx, object, 1, &id));
        return 1;
    }
};

// ---- values across the window's IDispatchEx and host objects

void Page::PushDispatch(IDispatch* object)
{
    duk_context* ctx = m_ctx;
    // m_hostObjects holds a reference to each object that script can reach. emplace leaves an
    // existing entry alone, so pushing the same object again adds no second reference.
    m_hostObjects.emplace(object, ComPtr<IDispatch>(object));
    // The target is a plain object that holds the pointer. The handler's three traps send every
    // read, write and "in" test through IDispatch. duk_push_proxy consumes the target and the
    // handler and leaves the proxy on the stack.
    duk_push_object(ctx);
    duk_push_pointer(ctx, object);
    duk_put_prop_string(ctx, -2, kDispatchKey);
    duk_push_object(ctx);
    duk_push_c_function(ctx, Bridge::ProxyGet, 3);
    duk_put_prop_string(ctx, -2, "get");
    duk_push_c_function(ctx, Bridge::ProxySet, 4);
    duk_put_prop_string(ctx, -2, "set");
    duk_push_c_function(ctx, Bridge::ProxyHas, 2);
    duk_put_prop_string(ctx, -2, "has");
    duk_push_proxy(ctx, 0);
}

void Page::PushVariantAndClear(VARIANT* value)
{
    // The VARIANT is cleared before anything that may throw.
    VARIANT v = *value;
    VariantInit(value);
    const VARIANT* p = &v;
    // A by-reference VARIANT is followed to the value it points to, through any number of nested
    // references. A null reference stops the walk and falls to the default case.
    while ((p->vt == (VT_BYREF | VT_VARIANT)) && p->pvarVal)
        p = p->pvarVal;
    duk_context* ctx = m_ctx;
    switch (p->vt) {
        case VT_I2:
            duk_push_int(ctx, p->iVal);
            break;
        case VT_I4:
        case VT_INT:
            duk_push_int(ctx, p->lVal);
            break;
        case VT_UI1:
            duk_push_uint(ctx, p->bVal);
            break;
        case VT_UI4:
        case VT_UINT:
            duk_push_uint(ctx, p->ulVal);
            break;
        case VT_R4:
            duk_push_number(ctx, p->fltVal);
            break;
        case VT_R8:
            duk_push_number(ctx, p->dblVal);
            break;
        case VT_BOOL:
            duk_push_boolean(ctx, p->boolVal != VARIANT_FALSE);
            break;
        case VT_NULL:
            duk_push_null(ctx);
            break;
        // The string is converted before VariantClear frees the BSTR it points into. A null BSTR
        // becomes the empty string.
        case VT_BSTR: {
            std::string text =
                WideToUtf8(std::wstring(p->bstrVal ? p->bstrVal : L"", SysStringLen(p->bstrVal)));
            VariantClear(&v);
            PushUtf8(ctx, text);
            return;
        }
        case VT_DISPATCH:
            if (p->pdispVal) {
                // The ComPtr holds its own reference across VariantClear, so the object stays
                // alive until PushDispatch has registered it.
                ComPtr<IDispatch> object(p->pdispVal);
                VariantClear(&v);
                PushDispatch(object.Get());
                return;
            }
            duk_push_null(ctx);
            break;
        // Every other type, such as VT_EMPTY, dates, 64-bit integers and arrays, becomes
        // undefined.
        default:
            duk_push_undefined(ctx);
            break;
    }
    VariantClear(&v);
}

// Fills a VARIANT that the caller then owns and must clear. Undefined, functions and objects that
// are not host proxies are left as VT_EMPTY.
void Page::ToVariant(int index, VARIANT* value)
{
    duk_context* ctx = m_ctx;
    VariantInit(value);
    switch (duk_get_type(ctx, index)) {
        case DUK_TYPE_NULL:
            value->vt = VT_NULL;
            break;
        case DUK_TYPE_BOOLEAN:
            value->vt = VT_BOOL;
            value->boolVal = duk_get_boolean(ctx, index) ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case DUK_TYPE_NUMBER: {
            double number = duk_get_number(ctx, index);
            // Whole numbers within ±2147483647 become VT_I4 and everything else becomes VT_R8. For
            // example, 3 gives VT_I4 3, while 2.5 and 3e9 give VT_R8. -0 also stays VT_R8, so its
            // sign survives.
            if (number == std::trunc(number) && std::fabs(number) <= 2147483647.0 &&
                !(number == 0 && std::signbit(number))) {
                value->vt = VT_I4;
                value->lVal = LONG(number);
            } else {
                value->vt = VT_R8;
                value->dblVal = number;
            }
            break;
        }
        case DUK_TYPE_STRING: {
            std::wstring text = Utf8ToWide(ToUtf8(ctx, index));
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
            break;
        }
        case DUK_TYPE_OBJECT:
            // Only a proxy made by PushDispatch turns back into its IDispatch. The reference added
            // here belongs to the VARIANT.
            if (IDispatch* object = Bridge::DispatchOf(ctx, index)) {
                value->vt = VT_DISPATCH;
                value->pdispVal = object;
                object->AddRef();
            }
            break;
        default:
            break;
    }
}

HRESULT Page::GetDispID(const std::wstring& name, DWORD flags, DISPID* id)
{
    if (!id)
        return E_POINTER;
    *id = DISPID_UNKNOWN;
    if (!m_ctx)
        return E_FAIL;
    std::string utf8 = WideToUtf8(name);
    // A name already in m_memberNames is answered at once, without asking the script. A new name
    // must exist on the global object unless fdexNameEnsure asks for it to be created.
    auto found = std::find(m_memberNames.begin(), m_memberNames.end(), utf8);
    bool known = found != m_memberNames.end();
    if (!known && !(flags & fdexNameEnsure)) {
        Enter("a name lookup", [&](duk_context* ctx) {
            duk_push_global_object(ctx);
            known = duk_has_prop_lstring(ctx, -1, utf8.data(), utf8.size());
        });
        if (!known)
            return DISP_E_UNKNOWNNAME;
    }
    // Names are never removed, so a DISPID stays valid once it has been handed out. For example,
    // the first two names asked for get 1000 and 1001.
    if (found == m_memberNames.end()) {
        m_memberNames.push_back(utf8);
        found = m_memberNames.end() - 1;
    }
    *id = kFirstMember + DISPID(found - m_memberNames.begin());
    return S_OK;
}

HRESULT Page::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result)
{
    if (!m_ctx)
        return E_FAIL;
    // DISPIDs below kFirstMember or past the end of m_memberNames were never handed out.
    if (id < kFirstMember || size_t(id - kFirstMember) >= m_memberNames.size())
        return DISP_E_MEMBERNOTFOUND;
    // The name is copied so that it stays valid even if m_memberNames grows while script runs
    // during the call.
    const std::string name = m_memberNames[size_t(id - kFirstMember)];
    UINT count = params ? params->cArgs : 0;
    if (count && !params->rgvarg)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    bool ok = Enter("a call from the host", [&](duk_context* ctx) {
        duk_push_global_object(ctx);
        // A put takes its value from rgvarg[0]. The value is copied because PushVariantAndClear
        // empties whatever it is given, while the caller still owns params.
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (count < 1) {
                hr = DISP_E_BADPARAMCOUNT;
                return;
            }
            VARIANT copy;
            VariantInit(&copy);
            VariantCopy(&copy, &params->rgvarg[0]);
            PushVariantAndClear(&copy);
            duk_put_prop_lstring(ctx, -2, name.data(), name.size());
            return;
        }
        duk_get_prop_lstring(ctx, -1, name.data(), name.size());
        // A method call runs the global's property with the global object as this, pushing the
        // arguments in script order by reading rgvarg backwards. A value that cannot be called is
        // returned as a property only when DISPATCH_PROPERTYGET is also set.
        if ((flags & DISPATCH_METHOD) && duk_is_callable(ctx, -1)) {
            duk_push_global_object(ctx);
            for (UINT i = 0; i < count; ++i) {
                VARIANT copy;
                VariantInit(&copy);
                VariantCopy(&copy, &params->rgvarg[count - 1 - i]);
                PushVariantAndClear(&copy);
            }
            duk_call_method(ctx, duk_idx_t(count));
        } else if (!(flags & DISPATCH_PROPERTYGET)) {
            hr = DISP_E_MEMBERNOTFOUND;
            return;
        }
        // The value on top of the stack, either the call's return or the property, replaces
        // whatever result held.
        if (result) {
            VariantClear(result);
            ToVariant(-1, result);
        }
    });
    // A false result from Enter is reported as DISP_E_EXCEPTION. Otherwise hr carries any count or
    // member error set inside the callback.
    if (!ok)
        return DISP_E_EXCEPTION;
    return hr;
}

}  // namespace platform::browser
