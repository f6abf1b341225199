#include "script_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "text_encoding.h"

bool ReadScriptFile(const std::wstring& path, std::string& bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(WideToUtf8(path).c_str(), "rb"), &std::fclose);
    if (!file) return false;
    struct stat info;
    // Only a regular file has a size worth trusting (a folder opens too on this platform).
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 0x7FFFFFFF) return false;
    bytes.assign(static_cast<size_t>(info.st_size), '\0');
    return bytes.empty() || std::fread(&bytes[0], 1, bytes.size(), file.get()) == bytes.size();
}
