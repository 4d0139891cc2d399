#pragma once
// A sink writer that writes a real MP4 file (Wine has none): the boxes a sink writer writes, with a few
// bytes per sample instead of encoded video. Fragmented (an initialisation segment at BeginWriting,
// then one "moof" + "mdat" per sample) when the attributes ask for MFTranscodeContainerType_FMPEG4,
// otherwise plain ("ftyp", "mdat", then "moov" with the sample count at Finalize). Like the platform's
// writer it creates the file when it is created, and refuses calls out of order: a sample before
// BeginWriting or after Finalize, on an unknown stream, without a time or going back in time; a
// second Finalize (MF_E_INVALIDREQUEST). It keeps no reference to a written sample.
#include <windows.h>
#include <mfidl.h>
#include <mferror.h>
#include <mfreadwrite.h>

#include <atomic>
#include <string>

class Mp4SinkWriterDouble final : public IMFSinkWriter {
  public:
    Mp4SinkWriterDouble(HANDLE file, bool fragmented) : file_(file), fragmented_(fragmented) {}
    ~Mp4SinkWriterDouble();
    Mp4SinkWriterDouble(const Mp4SinkWriterDouble&) = delete;
    Mp4SinkWriterDouble& operator=(const Mp4SinkWriterDouble&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE AddStream(IMFMediaType* type, DWORD* index) override;
    HRESULT STDMETHODCALLTYPE SetInputMediaType(DWORD index, IMFMediaType* type,
                                                IMFAttributes* params) override;
    HRESULT STDMETHODCALLTYPE BeginWriting() override;
    HRESULT STDMETHODCALLTYPE WriteSample(DWORD index, IMFSample* sample) override;
    HRESULT STDMETHODCALLTYPE SendStreamTick(DWORD index, LONGLONG timestamp) override;
    HRESULT STDMETHODCALLTYPE PlaceMarker(DWORD, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyEndOfSegment(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Finalize() override;
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, void** object) override {
        *object = nullptr;
        return MF_E_UNSUPPORTED_SERVICE;
    }
    HRESULT STDMETHODCALLTYPE GetStatistics(DWORD index, MF_SINK_WRITER_STATISTICS* stats) override;

  private:
    bool write(const std::string& bytes);
    std::atomic<ULONG> refs_{1};
    HANDLE file_;
    bool fragmented_;
    // Worker thread only after BeginWriting (the encoder's worker is the writer's only caller then).
    DWORD streams_ = 0;
    bool began_ = false, finalized_ = false;
    uint32_t samples_ = 0;
    LONGLONG last_time_ = -1;
    uint64_t bytes_ = 0;
    std::string mdat_; // plain: the sample bytes until Finalize
};

// When set to a failure, Finalize answers it and writes nothing more, as a writer whose disk is full.
extern HRESULT mp4_sink_writer_finalize_failure;

// For encoder_platform.create_sink_writer: creates the file at `path` and a writer for it.
HRESULT create_mp4_sink_writer_double(const wchar_t* path, IMFAttributes* attributes, IMFSinkWriter** writer);
