#pragma once
// A whole file read into memory in one sized read (for the image and the small entries
// the builder holds; the large ones are copied in chunks).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// False with the file and the reason in `error`.
bool LoadFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error);
