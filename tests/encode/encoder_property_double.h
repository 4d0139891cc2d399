#pragma once
// The video encoder's side of its static properties, as Microsoft documents them for its H.264
// encoder: each property has one VARIANT type (VT_BOOL for CODECAPI_AVLowLatencyMode, VT_UI4 for rate
// control, mean bitrate, GOP size and B-picture count), and all but the mean bitrate are taken only
// before the encoder's output type is set. The sink writer doubles feed it from
// MF_SINK_WRITER_ENCODER_CONFIG before they "set the types", and from ICodecAPI::SetValue afterwards.
#include <windows.h>
#include <mfobjects.h>

#include <string>
#include <vector>

struct CodecValue {
    GUID property;
    VARTYPE vt;
    UINT32 value; // VT_BOOL as 0 or 1
};

struct EncoderPropertyDouble {
    bool output_type_set = false;
    std::vector<CodecValue> taken;     // in the order they were taken
    std::vector<std::string> refusals; // each refused property and why

    // One property with its value's type and bits (ulVal; boolVal for VT_BOOL). S_OK when taken, else
    // the refusal's HRESULT (E_INVALIDARG for a wrong type, MF_E_INVALIDREQUEST when too late,
    // E_NOTIMPL for a property it does not know), recorded in `refusals`.
    HRESULT set(const GUID& property, VARTYPE vt, ULONG bits);
    // What SetInputMediaType's encoding parameters carry for the encoder: the IPropertyStore of
    // MF_SINK_WRITER_ENCODER_CONFIG (keys {property GUID, 0}). Other attributes do not reach it.
    void configure(IMFAttributes* parameters);
    std::string refusals_text() const;
};
