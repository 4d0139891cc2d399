#pragma once
// The IUnknown of a test double that stands for one COM interface: QueryInterface for IUnknown and
// that interface, a thread-safe reference count starting at 1, and delete at the last Release.
#include <windows.h>
#include <unknwn.h>

#include <atomic>

template <class Interface>
class Counted : public Interface {
  public:
    virtual ~Counted() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(Interface)) {
            *object = static_cast<Interface*>(this);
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
    ULONG refs() const { return refs_.load(); }

  private:
    std::atomic<ULONG> refs_{1};
};
