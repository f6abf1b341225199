/*
 * The game's code section is found by walking the PE headers of the running executable in memory;
 * the build test and the CRC both start from that search. The name scan is separate: it walks a
 * Toolhelp snapshot and passes each name to the visitor as UTF-8 until the visitor returns false.
 * Nothing is kept between calls, so each one locates the section or takes its snapshot afresh.
 */
#include <windows.h>
#include <tlhelp32.h>

#include "client/module/game_checks_win32.h"

#include "frame/packet_frame.h"

namespace tovrel::client {

namespace {

struct CodeSection {
  const uint8_t* start = nullptr;
  uint32_t size = 0;
};

// The first executable section of the process's own .exe, as mapped in memory.
bool FindCodeSection(CodeSection* out) {
  const auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
  if (base == nullptr) return false;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // e_lfanew is a signed offset read from the image; the limits keep the NT headers within 64 KB
  // after the base before the pointer is followed.
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || dos->e_lfanew > 0x10000) return false;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if ((section->Characteristics & IMAGE_SCN_MEM_EXECUTE) == 0) continue;
    // The image is already mapped, so the section's relative virtual address is added to the base
    // directly, with no file offset involved.
    out->start = base + section->VirtualAddress;
    out->size = section->Misc.VirtualSize;
    // The search ends at the first executable section even when its size is 0; that counts as not
    // found.
    return out->size > 0;
  }
  return false;
}

bool VisitWide(const wchar_t* wide, NameVisitor visit, void* context) {
  // One UTF-16 unit becomes at most three UTF-8 bytes, so a name of MAX_PATH units fits.
  char name[MAX_PATH * 3];
  // A name that cannot be converted is skipped: true lets the walk go on.
  if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, name, sizeof name, nullptr, nullptr) == 0) return true;
  return visit(context, name);
}

// A module snapshot may fail with ERROR_BAD_LENGTH while the module list changes; try again.
HANDLE Snapshot(DWORD flags) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    HANDLE h = CreateToolhelp32Snapshot(flags, 0);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_BAD_LENGTH) return h;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool WindowsGameChecks::KnownGameBuild() {
  CodeSection code;
  return FindCodeSection(&code);
}

bool WindowsGameChecks::GameCodeCrc(uint32_t offset, uint32_t length, uint32_t* crc) {
  CodeSection code;
  if (!FindCodeSection(&code) || length == 0) return false;
  // The sum is made in 64 bits. Offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits
  // and pass the test.
  if (static_cast<uint64_t>(offset) + length > code.size) return false;
  *crc = Crc32(code.start + offset, length);
  return true;
}

// False means the snapshot could not be taken; a visitor that stops the walk early still gives
// true.
bool WindowsGameChecks::ForEachName(ScanSource source, NameVisitor visit, void* context) {
  if (source == ScanSource::GameModules) {
    HANDLE snapshot = Snapshot(TH32CS_SNAPMODULE);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    MODULEENTRY32W entry{};
    // Toolhelp requires dwSize to be set before the first call, which fails otherwise.
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
      if (!VisitWide(entry.szModule, visit, context)) break;
    }
    CloseHandle(snapshot);
    return true;
  }
  HANDLE snapshot = Snapshot(TH32CS_SNAPPROCESS);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (!VisitWide(entry.szExeFile, visit, context)) break;
  }
  CloseHandle(snapshot);
  return true;
}

}  // namespace tovrel::client
