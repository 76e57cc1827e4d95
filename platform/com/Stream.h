// IStream: the persistence medium of engine objects, presets and chain files.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Unknown.h"

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x20;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
constexpr DWORD STGM_CREATE = 0x1000;
constexpr DWORD STGM_FAILIFTHERE = 0x0;

constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

struct STATSTG {
    ULONGLONG cbSize = 0;  // the only field callers read
};

struct ISequentialStream : IUnknown {
    // Reads up to `bytes`; *read gets the count. A short read at the end is S_OK (or S_FALSE
    // when nothing was read), as Windows' streams answer.
    virtual HRESULT Read(void* buffer, ULONG bytes, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG bytes, ULONG* written) = 0;
};
COM_INTERFACE_ID(ISequentialStream, "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");

struct IStream : ISequentialStream {
    virtual HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) = 0;
    virtual HRESULT SetSize(ULONGLONG size) = 0;
    virtual HRESULT CopyTo(IStream* target, ULONGLONG bytes, ULONGLONG* read, ULONGLONG* written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
    virtual HRESULT Clone(IStream** out) = 0;
};
COM_INTERFACE_ID(IStream, "{0000000C-0000-0000-C000-000000000046}");

// A growable memory stream (the CreateStreamOnHGlobal kind). `initial` is copied in;
// the position starts at 0.
HRESULT CreateMemoryStream(IStream** out, const void* initial = nullptr, std::size_t bytes = 0);
// Windows' spelling, for code that reads that way: the HGLOBAL must be null.
HRESULT CreateStreamOnHGlobal(void* hglobal, BOOL deleteOnRelease, IStream** out);
// The bytes of a memory stream made above (whole content, whatever the position).
HRESULT GetMemoryStreamData(IStream* stream, std::vector<BYTE>* out);
// A stream on a file: STGM_READ opens an existing file, STGM_CREATE|STGM_WRITE
// (or READWRITE) creates or truncates it. Writes go straight to the file.
HRESULT SHCreateStreamOnFile(const std::string& path, DWORD mode, IStream** out);

// Reads exactly `bytes` or fails (S_FALSE/failure → E_FAIL).
HRESULT StreamReadExact(IStream* stream, void* buffer, ULONG bytes);
HRESULT StreamWriteAll(IStream* stream, const void* buffer, ULONG bytes);
