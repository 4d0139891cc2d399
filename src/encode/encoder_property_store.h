#pragma once
// The encoder's static properties as the sink writer takes them: a read-only IPropertyStore given as
// MF_SINK_WRITER_ENCODER_CONFIG in SetInputMediaType's encoding parameters. The sink writer hands the
// store to the encoder before it sets the encoder's media types, which is when the H.264 encoder
// takes rate control, GOP and latency settings at all.
#include <windows.h>
#include <propsys.h>

#include <span>

// One property: an ICodecAPI property GUID (key {GUID, 0}) and its value in the type the property
// documents. Only number types (VT_UI4, VT_BOOL): the store copies values bit for bit.
struct EncoderProperty {
    PROPERTYKEY key;
    PROPVARIANT value;
};

// A UINT32 (VT_UI4) or boolean (VT_BOOL) property of an ICodecAPI GUID.
EncoderProperty encoder_property_ui4(const GUID& property, ULONG value);
EncoderProperty encoder_property_bool(const GUID& property, bool value);

// A store holding copies of `properties` in their order. GetCount/GetAt/GetValue answer as the
// interface documents (an unknown key gives S_OK and VT_EMPTY); SetValue answers STG_E_ACCESSDENIED,
// so the store never changes after it is made and any thread may read it. S_OK, or E_OUTOFMEMORY.
HRESULT create_encoder_property_store(std::span<const EncoderProperty> properties, IPropertyStore** store);
