#pragma once
// Adds RT_RCDATA resources to a Windows executable held in memory, portably. The
// existing resource tree is read, the new resources merged in (same name: replaced),
// and the whole tree written as a new section at the end of the image; the resource
// data directory then points at it. Bytes after the last section (a symbol table) are
// kept before the new section; the caller appends its volumes afterwards.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

const uint16_t kResourceTypeRcData = 10;

// `resources`: name (stored upper-cased, as the resource compiler does) -> bytes.
// False with the reason in `error` when the file is not a PE image this writer can
// extend (no room for another section header, damaged headers or resource tree).
bool AddRcDataResources(std::vector<uint8_t>& image, const std::map<std::string, std::vector<uint8_t>>& resources,
                        std::string& error);

// One resource of an image: for tests and `setupkit list`-style checks.
struct PeResource
{
  uint16_t typeId = 0;        // 0 when the type is named
  std::u16string typeName;
  uint16_t nameId = 0;        // 0 when named
  std::u16string name;
  uint16_t language = 0;
  std::vector<uint8_t> data;
};

// Every resource of the image; false with a reason when it cannot be read.
bool ReadPeResources(const std::vector<uint8_t>& image, std::vector<PeResource>& resources, std::string& error);
