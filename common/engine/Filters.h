// File import and export filters, and the information they carry beside the audio:
// format, text tags and tempo. Anchors travel through IAnchorList (Anchors.h),
// sampler pitch through ISamplerInfo (Wave.h), the coding work through ICoreTask
// and ITaskResult (Task.h).
//
// The program finds the filters through the machine registry: every value of
// "Software\Brimwick\Sonavelle Ferrow Edition 6\Import Filters" (and "...\Export
// Filters") holds the class identifier string of one filter.
#pragma once

#include "platform/com/Com.h"
#include "common/engine/Task.h"

// A window of the windowing layer (the same alias as platform/win/WinTypes.h).
struct WindowHandleTag;
using HWND = WindowHandleTag*;

// A decoder. The same object answers ICoreTask and ITaskResult (the decoding),
// IFormatInfo, and where the format carries them IAnchorList, ISamplerInfo,
// IMetaDataReader and ITempoInfo.
struct IImportFilter : IUnknown {
    // S_OK exactly when this filter decodes the file (judged by its content, not by
    // its name); S_FALSE otherwise, also for a missing or unreadable file.
    // IMPORT_E_NO_AUDIO: the file bears this filter's name but none of its audio;
    // IMPORT_E_DAMAGED: it bears this filter's format's marks, its header damaged.
    virtual HRESULT CanOpen(BSTR path) = 0;
    // Opens the file and reads its format, length and tags. With a target (any object
    // answering IWaveSink) the filter's ICoreTask then decodes the whole file into it:
    // SetFormat (the file's rate and channels), Open, Write (float blocks) …, Close.
    // With a null target the file is only read for its information.
    // A negative result: the file is not supported or broken; S_OK otherwise.
    // Refused with E_UNEXPECTED while a decoding runs.
    virtual HRESULT Open(BSTR path, IUnknown* target) = 0;
    // One or more complete file-dialog pairs "description|*.ext;*.ext2|" in *entry and
    // all their patterns "*.ext;*.ext2" in *patterns.
    virtual HRESULT GetFileTypes(BSTR* entry, BSTR* patterns) = 0;
    // The length in the file's own frames, after Open.
    virtual HRESULT GetLength(LONGLONG* frames) = 0;
    // Among the filters that accept a file the highest priority wins; negative never does.
    virtual HRESULT GetPriority(SHORT* priority) = 0;
};

// IImportFilter::Open of a file whose audio ends before its header says (a file cut
// short, e.g. by an interrupted copy): damage, not a foreign format.
constexpr HRESULT IMPORT_E_TRUNCATED = HRESULT_FROM_WIN32(38);  // ERROR_HANDLE_EOF
// Open failed: the file has the form or the name of its format but none of its audio
// can be decoded (MPEG frames no decoder reads, a file named .mp3 without any).
constexpr HRESULT IMPORT_E_NO_AUDIO = HRESULT_FROM_WIN32(13);  // ERROR_INVALID_DATA
// Open failed: the file bears its format's own marks (a RIFF WAVE form, a FLAC or Ogg
// Vorbis or Opus stream's start), but the header that states its format is damaged:
// not a format the program does not know.
constexpr HRESULT IMPORT_E_DAMAGED = HRESULT_FROM_WIN32(1392);  // ERROR_FILE_CORRUPT

// Answered by import filters that can take the part of a file cut short that is there.
struct ITruncatedFile : IUnknown {
    // After Open failed with IMPORT_E_TRUNCATED (S_OK then): the frames the header
    // declares (-1 where the format states no length) and those that are there.
    virtual HRESULT GetTruncation(LONGLONG* declaredFrames, LONGLONG* presentFrames) = 0;
    // VARIANT_TRUE: later Opens take such a file with the frames that are there
    // (GetLength reports those). Off for a new filter.
    virtual HRESULT AcceptTruncation(VARIANT_BOOL accept) = 0;
};
COM_INTERFACE_ID(ITruncatedFile, "{B44A15CB-9071-4773-BABA-C67D56AC9D98}");

// Answered by import filters that open the audio of a file some of whose metadata is
// damaged (a marker chunk whose count does not fit it, say): the sound metadata is
// kept, the damaged left out.
struct IDamagedMetadata : IUnknown {
    // After Open: what was left out (the chunk ids, separated by ", "); S_FALSE and an
    // empty text when nothing was.
    virtual HRESULT GetSkippedMetadata(BSTR* what) = 0;
};
COM_INTERFACE_ID(IDamagedMetadata, "{5E0F3C2A-8B71-4D69-A4E2-19C7D03B6F58}");

// Answered by import filters that decode past damaged parts of a file (a frame whose
// check fails, a page that was lost) as the reference decoders do: what cannot be
// decoded becomes silence of its length at its place.
struct IDamagedAudio : IUnknown {
    // After the decoding: how many spans became silence, where the first begins and how
    // many frames they hold together. S_FALSE (and zeros) when the decoding found none.
    virtual HRESULT GetDamagedAudio(LONG* spans, LONGLONG* firstFrame, LONGLONG* missingFrames) = 0;
    // The span `index` (from 0; the first 16 are kept): where it begins and its frames.
    // S_FALSE (and zeros) past them.
    virtual HRESULT GetDamagedSpan(LONG index, LONGLONG* firstFrame, LONGLONG* frames) = 0;
};
COM_INTERFACE_ID(IDamagedAudio, "{3C1D7E56-92A4-4B0F-8E61-5DA2C7F4B913}");

// Answered by import filters that open only the first part of a file whose format
// changes within it (MPEG streams of other rates or channels joined by `cat`): the
// rest is never read in the first part's format.
struct IFormatChange : IUnknown {
    // After Open: the rate and channels of the part left out; S_FALSE (and zeros) when
    // the format does not change.
    virtual HRESULT GetFormatChange(LONG* otherRate, SHORT* otherChannels) = 0;
};
COM_INTERFACE_ID(IFormatChange, "{6A0E2B94-5C3D-4F17-9B82-E4D1A7C05F36}");

// How a file keeps its samples and text beyond rate, channels and bits; an import
// filter tells it after Open, an export filter takes it for the next file written.
constexpr LONG FILE_CODING_INT32 = 0x1;      // 32-bit samples are integers (else float)
constexpr LONG FILE_CODING_UTF8_TEXT = 0x2;  // RIFF text is UTF-8 (else Windows-1252 where it fits)
struct IFileCoding : IUnknown {
    virtual HRESULT GetFileCoding(LONG* coding) = 0;
    virtual HRESULT SetFileCoding(LONG coding) = 0;
};
COM_INTERFACE_ID(IFileCoding, "{9B4C7E21-3F0D-4A88-B6C5-72E1D94A0F13}");

// Beside IFileCoding, for a file whose RIFF texts are UTF-8 and Windows-1252 side by
// side: the texts it held in Windows-1252, each ended by U+0000. An export filter
// writes those texts in Windows-1252 again, so a save keeps each text's encoding.
struct IFileTextCoding : IUnknown {
    virtual HRESULT GetWindows1252Texts(BSTR* texts) = 0;
    virtual HRESULT SetWindows1252Texts(BSTR texts) = 0;
};
COM_INTERFACE_ID(IFileTextCoding, "{6A1D93F4-2C58-4E07-B9A3-51E8C04D7B26}");

// Answered by import filters: after Open, the name of the file's sample encoding where
// no export filter writes it again (A-law, IMA-ADPCM, 64-bit float ...), so that a save
// can say beforehand what it writes instead; S_FALSE and an empty text where the file's
// samples are written as they were read.
struct IUnwritableEncoding : IUnknown {
    virtual HRESULT GetUnwritableEncoding(BSTR* name) = 0;
};
COM_INTERFACE_ID(IUnwritableEncoding, "{3D8E6B19-47A2-4C05-9F1B-A2C6E07D5B93}");
COM_INTERFACE_ID(IImportFilter, "{E84F17C9-D8D5-F944-2E0C-2390B1F52046}");

// An encoder. The same object answers ICoreTask and ITaskResult (the encoding),
// IFormatInfo (the resolution the next file gets, of the one asked for), and where the
// format takes them IAnchorList, ISamplerInfo, IMetaDataWriter and
// ITempoWriter, whose values go into the next file written.
//
// Saving never destroys the previous file: the filter writes a temporary file in the
// target's folder and renames it over the target only when the encoding completed.
// A failed or stopped encoding leaves the target as it was and removes the
// temporary file.
struct IExportFilter : IUnknown {
    // An extension without the dot, any case: "WAV" yes, ".wav" no.
    virtual HRESULT SupportsExtension(BSTR extension, VARIANT_BOOL* supported) = 0;
    // Prepares the file `path` (the temporary file beside it is created here; a
    // result other than S_OK means the file cannot be written). With a source
    // (IWaveData) the filter's ICoreTask reads the whole source on its own thread and
    // encodes it. With a null source the filter answers IWaveSink and encodes what is
    // written into it; its Close completes the file.
    virtual HRESULT Open(BSTR path, IUnknown* source) = 0;
    // Sample resolution of the file: 8, 16 (default), 24, or 32 for float, as far as
    // the format has it; lossy formats ignore it.
    virtual HRESULT SetResolution(SHORT bits) = 0;
    // As IImportFilter::GetFileTypes; the first pattern names the extension.
    virtual HRESULT GetFileTypes(BSTR* entry, BSTR* patterns) = 0;
    virtual HRESULT HasSettings(BSTR extension, VARIANT_BOOL* hasSettings) = 0;
    // A modal dialog over `parent`; the choice stays in this object.
    virtual HRESULT ShowSettings(BSTR extension, HWND parent) = 0;
    // As IImportFilter::GetPriority; −1 is never chosen.
    virtual HRESULT GetPriority(SHORT* priority) = 0;
    virtual HRESULT IsLossy(VARIANT_BOOL* lossy) = 0;
};
COM_INTERFACE_ID(IExportFilter, "{DFD9F34B-63C9-2021-E0B9-8B777DFC613C}");

// The format of an opened file.
struct IFormatInfo : IUnknown {
    virtual HRESULT GetFormat(LONG* rate, SHORT* channels) = 0;
    // 8, 16, 24 or 32 (float); lossy formats report 16.
    virtual HRESULT GetResolution(SHORT* bits) = 0;
};
COM_INTERFACE_ID(IFormatInfo, "{F1142EB7-CC2C-25A2-6270-915DE3DAD7D6}");

// The five text tags of a file; a missing tag is an empty string.
struct IMetaDataReader : IUnknown {
    virtual HRESULT GetMetaData(BSTR* title, BSTR* artist, BSTR* album, BSTR* year, BSTR* genre) = 0;
};
COM_INTERFACE_ID(IMetaDataReader, "{1497DB6D-A4CE-9C7E-0A20-EF0304D4B936}");

// Tags for the next file an export filter writes; null or empty leaves a tag out.
struct IMetaDataWriter : IUnknown {
    virtual HRESULT SetMetaData(BSTR title, BSTR artist, BSTR album, BSTR year, BSTR genre) = 0;
};
COM_INTERFACE_ID(IMetaDataWriter, "{8FE85E08-45BF-75B3-D30C-013941B6A1A8}");

// Tempo and key of a file. Key: 0 no tonal centre, 2 to 13 the keynote C to B.
struct ITempoInfo : IUnknown {
    // VARIANT_TRUE when the file states tempo data.
    virtual HRESULT HasTempo(VARIANT_BOOL* hasTempo) = 0;
    // Time signature numerator/denominator, the number of beats in the recording
    // (0 when not stated) and beats per minute.
    virtual HRESULT GetTempo(SHORT* key, SHORT* numerator, SHORT* denominator, LONG* beats, float* tempo) = 0;
};
COM_INTERFACE_ID(ITempoInfo, "{841DEDA4-1E00-4B13-AB5E-6E70E27C98C2}");

// Tempo and key for the next file an export filter writes (as ITempoInfo; the
// 16-bit values arrive widened).
struct ITempoWriter : IUnknown {
    virtual HRESULT SetTempo(LONG key, LONG numerator, LONG denominator, LONG beats, float tempo) = 0;
};
COM_INTERFACE_ID(ITempoWriter, "{2DF9414C-FC88-4806-9D10-B66D458C1483}");

// Import filters.
inline constexpr CLSID CLSID_WaveImport = MakeGuid("{E171C64B-D984-45AF-9785-6993022506C8}");
inline constexpr CLSID CLSID_AiffImport = MakeGuid("{09BE83A6-D9C5-488A-9269-8AD8CDDCAD7D}");
inline constexpr CLSID CLSID_FlacImport = MakeGuid("{23BBA53F-D408-4EDD-95DB-1028CF19E867}");
// Ogg Vorbis and Opus.
inline constexpr CLSID CLSID_OggImport = MakeGuid("{E2460A87-09C3-49D3-BFF5-031BBCBFCA98}");
inline constexpr CLSID CLSID_Mp3Import = MakeGuid("{A0FDD830-1684-4A16-AB5B-62BCE5CBF9BD}");
// Export filters.
inline constexpr CLSID CLSID_WaveExport = MakeGuid("{23423EF8-0A3A-521E-AF4D-445F2B6F9369}");
inline constexpr CLSID CLSID_FlacExport = MakeGuid("{C77BABD6-1FA9-43EF-AE76-68DDA8096A37}");
inline constexpr CLSID CLSID_OggExport = MakeGuid("{BA2978AC-68FC-4706-91B4-5639BF90687E}");
inline constexpr CLSID CLSID_AiffExport = MakeGuid("{6D1E8B54-2C97-4F3A-9E0B-83A5C4D7F216}");
inline constexpr CLSID CLSID_OpusExport = MakeGuid("{E3A09F71-5B2D-4C64-8F1E-0D47B6C9A385}");

// Registry lists under the product key (machine hive).
inline constexpr const char* kImportFiltersKey = "Software\\Brimwick\\Sonavelle Ferrow Edition 6\\Import Filters";
inline constexpr const char* kExportFiltersKey = "Software\\Brimwick\\Sonavelle Ferrow Edition 6\\Export Filters";
