// The encoder's property store and the encoder double behind the sink writer double: the store reads
// back what it was given and cannot be changed; the double takes documented properties in their
// documented types before its types are set, and refuses a wrong type or a late property.
#include <gtest/gtest.h>

#include <windows.h>
#include <codecapi.h>
#include <mfapi.h>
#include <mferror.h>
#include <propsys.h>

#include "encode/encoder_doubles.h"
#include "encode/encoder_property_store.h"

namespace {

// EXPECT rather than ASSERT: a failed creation is reported, but the store is still returned to the
// caller.
ComPtr<IPropertyStore> store_of(std::initializer_list<EncoderProperty> properties) {
    ComPtr<IPropertyStore> store;
    EXPECT_EQ(create_encoder_property_store({properties.begin(), properties.size()}, &store), S_OK);
    return store;
}

TEST(EncoderPropertyStore, ReadsBackInOrderAndRefusesChanges) {
    const ComPtr<IPropertyStore> store = store_of({encoder_property_ui4(CODECAPI_AVEncMPVGOPSize, 240),
                                                   encoder_property_bool(CODECAPI_AVLowLatencyMode, true)});
    DWORD count = 0;
    ASSERT_EQ(store->GetCount(&count), S_OK);
    ASSERT_EQ(count, 2u);
    PROPERTYKEY key{};
    // Index 1 is the second property given, which shows entries come back in the order they were
    // passed.
    ASSERT_EQ(store->GetAt(1, &key), S_OK);
    EXPECT_EQ(key.fmtid, CODECAPI_AVLowLatencyMode);
    EXPECT_EQ(key.pid, 0u);
    // With two entries, 2 is one past the end. The next GetValue relies on this failed GetAt
    // leaving key as it was read from index 1, the low-latency entry.
    EXPECT_EQ(store->GetAt(2, &key), E_INVALIDARG);
    PROPVARIANT value;
    ASSERT_EQ(store->GetValue(key, &value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);
    PropVariantClear(&value);
    // A key the store never held still succeeds and reads as VT_EMPTY rather than an error.
    const PROPERTYKEY absent{CODECAPI_AVEncCommonMeanBitRate, 0};
    ASSERT_EQ(store->GetValue(absent, &value), S_OK) << "an absent key reads as empty";
    EXPECT_EQ(value.vt, VT_EMPTY);
    const PROPVARIANT changed = encoder_property_ui4(CODECAPI_AVEncMPVGOPSize, 1).value;
    // The store is read-only: even a correctly typed value for a key it holds is refused.
    EXPECT_EQ(store->SetValue(key, changed), STG_E_ACCESSDENIED);
}

// The sink writer double's encoder: configured with SetInputMediaType, reached through ICodecAPI later.
TEST(EncoderPropertyDouble, TakesDocumentedTypesBeforeItsTypesAndRefusesTheRest) {
    SinkWriterDouble writer;
    ComPtr<IMFMediaType> video;
    ASSERT_EQ(MFCreateMediaType(&video), S_OK);
    ASSERT_EQ(video->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video), S_OK);
    DWORD stream = 0;
    ASSERT_EQ(writer.AddStream(video.Get(), &stream), S_OK);
    ComPtr<IMFAttributes> parameters;
    ASSERT_EQ(MFCreateAttributes(&parameters, 1), S_OK);
    // The low-latency flag is given as VT_UI4 (19) where VT_BOOL (11) is documented, so configure
    // must refuse it while taking the rate control mode.
    const ComPtr<IPropertyStore> store =
        store_of({encoder_property_ui4(CODECAPI_AVEncCommonRateControlMode, 2),
                  encoder_property_ui4(CODECAPI_AVLowLatencyMode, 0)});
    ASSERT_EQ(parameters->SetUnknown(MF_SINK_WRITER_ENCODER_CONFIG, store.Get()), S_OK);
    // SetInputMediaType passes these parameters to the encoder's configure; the checks below read
    // the result through writer.encoder.
    ASSERT_EQ(writer.SetInputMediaType(stream, video.Get(), parameters.Get()), S_OK);
    ASSERT_EQ(writer.encoder.taken.size(), 1u);
    EXPECT_EQ(writer.encoder.taken[0].property, CODECAPI_AVEncCommonRateControlMode);
    EXPECT_EQ(writer.encoder.refusals_text(), "AVLowLatencyMode: VARIANT type 19, documented 11\n")
        << "a boolean given as UINT32";

    ComPtr<ICodecAPI> api;
    ASSERT_EQ(
        writer.GetServiceForStream(0, GUID_NULL, IID_ICodecAPI, reinterpret_cast<void**>(api.GetAddressOf())),
        S_OK);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = 240;
    // By this point the output type counts as set, so the GOP size, which is only taken before
    // that, is refused.
    EXPECT_EQ(api->SetValue(&CODECAPI_AVEncMPVGOPSize, &v), MF_E_INVALIDREQUEST) << "after the output type";
    v.ulVal = 4000000;
    EXPECT_EQ(api->SetValue(&CODECAPI_AVEncCommonMeanBitRate, &v), S_OK) << "the bitrate may change later";
    // Two refusals are expected: one from configure for the VT_UI4 boolean and one for the late
    // GOP size. The accepted bitrate adds none.
    EXPECT_EQ(writer.encoder.refusals.size(), 2u) << writer.encoder.refusals_text();
}

} // namespace
