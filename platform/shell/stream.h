// Read streams on files: a reference-counted object that the imaging
// platform reads an encoded image from.
#pragma once

#include <cstdint>
#include <string>

using HRESULT = std::int32_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);

constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct IStream {
    virtual ULONG AddRef() = 0;
    // Destroys the stream when the last reference goes.
    virtual ULONG Release() = 0;
    // Reads up to `size` bytes from the current position; S_FALSE at the end.
    [[nodiscard]] virtual HRESULT Read(void* buffer, ULONG size, ULONG* bytesRead) = 0;
    // Moves the current position to `offset` bytes from the start.
    [[nodiscard]] virtual HRESULT SeekTo(std::uint64_t offset) = 0;
    [[nodiscard]] virtual HRESULT GetSize(std::uint64_t* size) = 0;

protected:
    virtual ~IStream() = default;
};

// Opens `path` (UTF-8) for reading. Only STGM_READ, with or without
// STGM_SHARE_DENY_NONE, is accepted; on Linux the file is never locked
// against other readers or writers. A directory is refused.
[[nodiscard]] HRESULT SHCreateStreamOnFileW(const char* path, DWORD mode, IStream** stream);
