/*
 * Reads a file in one pass into a buffer sized beforehand, with a guard object that closes the
 * handle on each way out.
 */
#include "script_file.h"

#include <windows.h>

namespace {
struct FileHandle {
    HANDLE handle;
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
}  // namespace

bool ReadScriptFile(const std::wstring& path, std::string& bytes) {
    // Sharing for reading only keeps others from opening the file for writing meanwhile.
    FileHandle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    // A script is text of a few kilobytes; anything near the 32-bit range is not one.
    if (!GetFileSizeEx(file.handle, &size) || size.QuadPart < 0 || size.QuadPart > 0x7FFFFFFF)
        return false;
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(bytes.size() - done);
        // Zero bytes before the buffer is full means the file ended early, which counts as
        // failure.
        if (!ReadFile(file.handle, &bytes[done], want, &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}
