#include "script_file.h"

#include <cstdio>
#include <memory>

#include "text_encoding.h"

bool ReadScriptFile(const std::wstring& path, std::string& bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(WideToUtf8(path).c_str(), "rb"), &std::fclose);
    if (!file) return false;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
    bytes.assign(static_cast<size_t>(size), '\0');
    return bytes.empty() || std::fread(&bytes[0], 1, bytes.size(), file.get()) == bytes.size();
}
