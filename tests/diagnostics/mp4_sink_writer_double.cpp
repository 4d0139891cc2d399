/*
 * Stands in for the platform's sink writer by writing the MP4 box layout through mp4_build, with
 * eight bytes per sample. The creation function opens the file and picks the fragmented layout
 * from the container attribute. Streams must be added before BeginWriting, which writes ftyp and,
 * when fragmented, the initialisation segment. Each WriteSample then either writes a moof and mdat
 * at once or buffers its bytes for Finalize, which writes mdat and a moov holding the sample
 * count, then flushes. The began, finalized and last-time fields enforce that call order, and the
 * counters feed GetStatistics.
 */
#include "diagnostics/mp4_sink_writer_double.h"

#include <mfapi.h>
#include <mferror.h>

#include "output/mp4_build.h"

using namespace mp4_build;

namespace {

// The moov carries a zero-filled mvhd and one video trak for `samples` samples. When fragmented it
// is written at BeginWriting with a count of 0, since the samples arrive in fragments, plus an
// mvex whose trex names track 1 with zeroed defaults.
std::string init_segment(bool fragmented, uint32_t samples) {
    const std::string mvhd = full_box("mvhd", 0, std::string(96, '\0'));
    const std::string extends =
        fragmented ? box("mvex", full_box("trex", 0, be32(1) + std::string(16, '\0'))) : "";
    return box("moov", mvhd + trak(1, "vide", samples) + extends);
}

// Eight bytes standing for an encoded frame: its number and the low bits of its time.
std::string frame_bytes(uint32_t number, LONGLONG time) {
    return be32(number) + be32(static_cast<uint32_t>(time));
}

} // namespace

Mp4SinkWriterDouble::~Mp4SinkWriterDouble() {
    CloseHandle(file_);
}

HRESULT Mp4SinkWriterDouble::QueryInterface(REFIID riid, void** object) {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IMFSinkWriter)) {
        *object = static_cast<IMFSinkWriter*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Mp4SinkWriterDouble::Release() {
    // refs_ starts at 1, so the creator's reference is the first one; the object deletes itself
    // when the count reaches zero.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

bool Mp4SinkWriterDouble::write(const std::string& bytes) {
    DWORD written = 0;
    const bool ok = WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    // Counts whatever was written, even on a short write, so the statistics match the file's
    // actual size.
    bytes_ += written;
    return ok;
}

HRESULT Mp4SinkWriterDouble::AddStream(IMFMediaType* type, DWORD* index) {
    if (began_ || !type || !index) return MF_E_INVALIDREQUEST;
    *index = streams_++;
    return S_OK;
}

HRESULT Mp4SinkWriterDouble::SetInputMediaType(DWORD index, IMFMediaType* type, IMFAttributes*) {
    if (began_ || index >= streams_ || !type) return MF_E_INVALIDREQUEST;
    return S_OK;
}

HRESULT Mp4SinkWriterDouble::BeginWriting() {
    if (began_ || streams_ == 0) return MF_E_INVALIDREQUEST;
    began_ = true;
    const std::string head = ftyp() + (fragmented_ ? init_segment(true, 0) : "");
    return write(head) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT Mp4SinkWriterDouble::WriteSample(DWORD index, IMFSample* sample) {
    if (!began_ || finalized_ || index >= streams_ || !sample) return MF_E_INVALIDREQUEST;
    LONGLONG time = 0;
    if (FAILED(sample->GetSampleTime(&time))) return MF_E_NO_SAMPLE_TIMESTAMP;
    // Equal times are accepted, and only a step back is refused. last_time_ starts at -1, so a
    // first sample at time 0 passes.
    if (time < last_time_) return MF_E_INVALIDREQUEST;
    last_time_ = time;
    ++samples_;
    if (!fragmented_) {
        mdat_ += frame_bytes(samples_, time);
        return S_OK;
    }
    // The last 8 bytes of the fragment are the header of its empty mdat box; they are replaced by
    // an mdat that holds this sample's bytes.
    const std::string moof = fragment(samples_, 1, 1, 0); // moof with an empty mdat; the data follows
    const std::string data = frame_bytes(samples_, time);
    return write(moof.substr(0, moof.size() - 8) + box("mdat", data)) ? S_OK
                                                                      : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT Mp4SinkWriterDouble::SendStreamTick(DWORD index, LONGLONG) {
    return began_ && !finalized_ && index < streams_ ? S_OK : MF_E_INVALIDREQUEST;
}

HRESULT mp4_sink_writer_finalize_failure = S_OK;

HRESULT Mp4SinkWriterDouble::Finalize() {
    if (!began_ || finalized_) return MF_E_INVALIDREQUEST;
    // finalized_ is set before the injected failure is returned, so a second Finalize is refused
    // even after a failed one.
    finalized_ = true;
    if (FAILED(mp4_sink_writer_finalize_failure)) return mp4_sink_writer_finalize_failure;
    if (!fragmented_ && !write(box("mdat", mdat_) + init_segment(false, samples_)))
        return HRESULT_FROM_WIN32(GetLastError());
    return FlushFileBuffers(file_) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT Mp4SinkWriterDouble::GetStatistics(DWORD index, MF_SINK_WRITER_STATISTICS* stats) {
    if (index >= streams_ || !stats || stats->cb != sizeof *stats) return E_INVALIDARG;
    stats->llLastTimestampProcessed = last_time_ < 0 ? 0 : last_time_;
    stats->qwNumSamplesProcessed = samples_;
    // Adds the plain layout's buffered sample bytes, so the byte count grows per sample in both
    // layouts, even before Finalize writes mdat.
    stats->qwByteCountProcessed = bytes_ + mdat_.size();
    return S_OK;
}

HRESULT create_mp4_sink_writer_double(const wchar_t* path, IMFAttributes* attributes,
                                      IMFSinkWriter** writer) {
    *writer = nullptr;
    GUID container = GUID_NULL;
    // A missing attribute list or container GUID leaves GUID_NULL, which gives the plain layout.
    if (attributes) (void)attributes->GetGUID(MF_TRANSCODE_CONTAINERTYPE, &container);
    // The file is created, or emptied, right away, and FILE_SHARE_READ lets tests read it while
    // the writer still holds it.
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    *writer = new Mp4SinkWriterDouble(file, container == MFTranscodeContainerType_FMPEG4);
    return S_OK;
}
