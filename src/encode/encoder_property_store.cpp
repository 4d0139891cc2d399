/*
 * Implements a read-only, reference-counted IPropertyStore over a copied list of encoder
 * properties, plus helpers that build VT_UI4 and VT_BOOL entries. create_encoder_property_store
 * makes the store with one reference that the caller owns, and Release deletes it at zero. Lookups
 * scan the copied vector in order, so with duplicate keys GetValue returns the first match.
 */
#include "encode/encoder_property_store.h"

#include <atomic>
#include <new>
#include <vector>

namespace {

// Keys match only when both the format GUID and the property id agree; the helpers always set pid
// 0.
bool same_key(const PROPERTYKEY& a, const PROPERTYKEY& b) {
    return a.fmtid == b.fmtid && a.pid == b.pid;
}

class EncoderPropertyStore final : public IPropertyStore {
  public:
    // Values are plain numbers (VT_UI4, VT_BOOL): a copy owns nothing, so no PropVariantClear is needed.
    explicit EncoderPropertyStore(std::span<const EncoderProperty> properties)
        : properties_(properties.begin(), properties.end()) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IPropertyStore)) {
            *object = static_cast<IPropertyStore*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<DWORD>(properties_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override {
        if (!key) return E_POINTER;
        // With three properties, valid indexes are 0 to 2, so index 3 gives E_INVALIDARG.
        if (index >= properties_.size()) return E_INVALIDARG;
        *key = properties_[index].key;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
        if (!value) return E_POINTER;
        // The value is initialized before the search, so it reads as VT_EMPTY when no key matches.
        PropVariantInit(value);
        for (const EncoderProperty& p : properties_)
            if (same_key(p.key, key)) return PropVariantCopy(value, &p.value);
        return S_OK; // an absent key reads as VT_EMPTY
    }
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Commit() override { return S_OK; }

  private:
    // The destructor is private, so the object ends only through Release reaching zero, never by
    // delete or on the stack.
    ~EncoderPropertyStore() = default;
    // Starts at 1 for the reference that create_encoder_property_store hands out.
    std::atomic<ULONG> refs_{1};
    const std::vector<EncoderProperty> properties_;
};

} // namespace

EncoderProperty encoder_property_ui4(const GUID& property, ULONG value) {
    EncoderProperty p{{property, 0}, {}};
    p.value.vt = VT_UI4;
    p.value.ulVal = value;
    return p;
}

EncoderProperty encoder_property_bool(const GUID& property, bool value) {
    EncoderProperty p{{property, 0}, {}};
    p.value.vt = VT_BOOL;
    p.value.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return p;
}

HRESULT create_encoder_property_store(std::span<const EncoderProperty> properties, IPropertyStore** store) {
    if (!store) return E_POINTER;
    *store = new (std::nothrow) EncoderPropertyStore(properties);
    return *store ? S_OK : E_OUTOFMEMORY;
}
