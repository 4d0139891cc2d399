/*
 * Stands in for an encoder's static codec properties. set checks each property against a fixed
 * table of five documented GUIDs, keeps accepted values in taken and records each refusal as text
 * in refusals. configure unpacks the property store carried under MF_SINK_WRITER_ENCODER_CONFIG
 * and feeds its entries through set, so both paths keep the same rules. set only reads
 * output_type_set, so it must be raised elsewhere once the output type is set.
 */
#include "encode/encoder_property_double.h"

#include <codecapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <propsys.h>
#include <wrl/client.h>

#include <cstdio>

using Microsoft::WRL::ComPtr;

namespace {

// One row per known property: the only VARIANT type accepted, and whether a value is still taken
// after output_type_set.
struct Documented {
    const GUID* property;
    const char* name;
    VARTYPE vt;
    bool after_output_type; // may also change once the output type is set
};
const Documented documented[] = {
    {&CODECAPI_AVEncCommonRateControlMode, "AVEncCommonRateControlMode", VT_UI4, false},
    {&CODECAPI_AVEncCommonMeanBitRate, "AVEncCommonMeanBitRate", VT_UI4, true},
    {&CODECAPI_AVEncMPVGOPSize, "AVEncMPVGOPSize", VT_UI4, false},
    {&CODECAPI_AVLowLatencyMode, "AVLowLatencyMode", VT_BOOL, false},
    {&CODECAPI_AVEncMPVDefaultBPictureCount, "AVEncMPVDefaultBPictureCount", VT_UI4, false},
};

// Only Data1, Data2 and Data3 are printed and the last eight bytes are elided, so two GUIDs that
// differ only there read alike in refusals.
std::string guid_text(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-...}", static_cast<unsigned long>(g.Data1), g.Data2,
                  g.Data3);
    return text;
}

} // namespace

HRESULT EncoderPropertyDouble::set(const GUID& property, VARTYPE vt, ULONG bits) {
    for (const Documented& d : documented) {
        if (*d.property != property) continue;
        if (vt != d.vt) {
            refusals.push_back(std::string(d.name) + ": VARIANT type " + std::to_string(vt) +
                               ", documented " + std::to_string(d.vt));
            return E_INVALIDARG;
        }
        // VARIANT_TRUE is -1. Bits 0xFFFF, which is what configure passes for VARIANT_TRUE, casts
        // back to -1 and passes; bits 1 casts to 1 and is refused.
        if (vt == VT_BOOL && bits != 0 && static_cast<VARIANT_BOOL>(bits) != VARIANT_TRUE) {
            refusals.push_back(std::string(d.name) + ": a VT_BOOL neither VARIANT_TRUE nor VARIANT_FALSE");
            return E_INVALIDARG;
        }
        // The type checks run first, so a late property with the wrong type reports E_INVALIDARG,
        // not MF_E_INVALIDREQUEST.
        if (output_type_set && !d.after_output_type) {
            refusals.push_back(std::string(d.name) + ": set after the output type");
            return MF_E_INVALIDREQUEST;
        }
        // Booleans are stored as 0 or 1, so 0xFFFF is kept as 1.
        taken.push_back({property, vt, vt == VT_BOOL ? (bits != 0 ? 1u : 0u) : bits});
        return S_OK;
    }
    refusals.push_back("unknown property " + guid_text(property));
    return E_NOTIMPL;
}

void EncoderPropertyDouble::configure(IMFAttributes* parameters) {
    ComPtr<IPropertyStore> store;
    // Missing parameters or a missing config entry is not a refusal; there is simply nothing to
    // take.
    if (!parameters || FAILED(parameters->GetUnknown(MF_SINK_WRITER_ENCODER_CONFIG, IID_PPV_ARGS(&store))))
        return;
    DWORD count = 0;
    if (FAILED(store->GetCount(&count))) {
        refusals.push_back("the encoder configuration's GetCount failed");
        return;
    }
    for (DWORD i = 0; i < count; ++i) {
        PROPERTYKEY key{};
        PROPVARIANT value;
        PropVariantInit(&value);
        if (FAILED(store->GetAt(i, &key)) || FAILED(store->GetValue(key, &value))) {
            refusals.push_back("the encoder configuration's property " + std::to_string(i) +
                               " cannot be read");
            continue;
        }
        // Keys must be {property GUID, 0}; any other pid is refused here and never reaches set.
        if (key.pid != 0)
            refusals.push_back(guid_text(key.fmtid) + ": property id " + std::to_string(key.pid) + ", not 0");
        else
            (void)set(key.fmtid, value.vt,
                      value.vt == VT_BOOL ? static_cast<USHORT>(value.boolVal) : value.ulVal);
        PropVariantClear(&value);
    }
}

std::string EncoderPropertyDouble::refusals_text() const {
    std::string text;
    for (const std::string& r : refusals)
        text += r + "\n";
    return text;
}
