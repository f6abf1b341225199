/*
 * Finds and prepares the wizard's pictures and texts, and places pictures in static controls.
 * Loaders try the extracted installer data before the source folder or a plain file path. Scaling
 * turns a bitmap into 32-bit pixels, resamples them and builds a new bitmap, so source and result
 * have separate lifetimes. Callers own the bitmaps they get and must take them out of a control
 * before deleting them.
 */
#include "wizard_media.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "bitmap_resample.h"
#include "setup_wizard.h"
#include "wizard_rules.h"

namespace {

// Fails on a short read as well as on an error, and may then leave `bytes` resized, so callers
// must go by the result.
bool ReadFileBytes(const std::wstring& path, std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  // The 1 GiB limit keeps the size within the DWORD that ReadFile takes.
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart < (1LL << 30);
  if (ok) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file counts as read, without a ReadFile call.
    ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                           got == bytes.size());
  }
  CloseHandle(file);
  return ok;
}

// Uncompressed 32-bit pixels, first row on top.
BITMAPINFO TopDown32BitFormat(int width, int height) {
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  // A negative height makes the first row in memory the top one; a positive height would mean
  // bottom-up rows.
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  return format;
}

// 32-bit top-down pixels of a bitmap.
bool BitmapPixels(HBITMAP bitmap, std::vector<uint32_t>& pixels, int& width, int& height) {
  BITMAP info = {};
  if (!GetObjectW(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return false;
  width = info.bmWidth;
  height = info.bmHeight;
  BITMAPINFO format = TopDown32BitFormat(width, height);
  // One value per pixel and no row padding, since 32-bit rows are already DWORD aligned: 3 x 2
  // pixels take 6 values.
  pixels.assign(static_cast<size_t>(width) * height, 0);
  HDC screen = GetDC(nullptr);
  // GetDIBits needs a bitmap that is not selected into a device context.
  const int lines = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return lines == height;
}

// `pixels` must hold exactly width x height values, as the loop runs over the vector and writes
// into a section of that size.
HBITMAP BitmapFromPixels(const std::vector<uint32_t>& pixels, int width, int height) {
  BITMAPINFO format = TopDown32BitFormat(width, height);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return bitmap;
  // Opaque: a static control must not blend the picture with its background.
  auto* out = static_cast<uint32_t*>(bits);
  // Sets the alpha byte and keeps the colour: 0x00123456 becomes 0xFF123456.
  for (size_t i = 0; i < pixels.size(); ++i) out[i] = pixels[i] | 0xFF000000u;
  GdiFlush();
  return bitmap;
}

}  // namespace

// Leaves `source` to its owner and returns a separate bitmap that the caller must delete.
HBITMAP ScaleBitmap(HBITMAP source, int width, int height) {
  if (!source || width <= 0 || height <= 0) return nullptr;
  std::vector<uint32_t> pixels;
  int sourceWidth = 0, sourceHeight = 0;
  if (!BitmapPixels(source, pixels, sourceWidth, sourceHeight)) return nullptr;
  const std::vector<uint32_t> scaled = ResamplePixels(pixels, sourceWidth, sourceHeight, width, height);
  if (scaled.empty()) return nullptr;
  return BitmapFromPixels(scaled, width, height);
}

HBITMAP LoadScaledBitmap(const std::wstring& path, int width, int height) {
  auto loaded = static_cast<HBITMAP>(
      LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!loaded) return nullptr;
  HBITMAP scaled = ScaleBitmap(loaded, width, height);
  // The scaled bitmap has its own pixels, so the loaded one can go whether or not scaling worked.
  DeleteObject(loaded);
  return scaled;
}

HBITMAP LoadWizardBitmap(CSetupObject& setup, const WizardServices& services, const std::wstring& name, int width,
                         int height) {
  const std::wstring temp = services.tempFolder ? services.tempFolder(setup) : std::wstring();
  HBITMAP bitmap = nullptr;
  if (!temp.empty()) bitmap = LoadScaledBitmap(temp + L"\\" + name, width, height);
  // Also reached when the temp folder's file exists but cannot be loaded or scaled. The name is
  // appended without a separator, so sourceFolder has to end with one.
  if (!bitmap) bitmap = LoadScaledBitmap(setup.sourceFolder + name, width, height);
  return bitmap;
}

void LoadSlideshowPicture(CSetupObject& setup, CPictureItem& picture) {
  const WizardServices& services = CurrentWizardServices();
  const std::wstring temp = services.tempFolder ? services.tempFolder(setup) : std::wstring();
  std::wstring name = picture.path;
  // Makes the path relative for the temp folder: with source folder "E:\", "E:\data\a.bmp" becomes
  // "data\a.bmp". The comparison is case-sensitive; a path that does not match stays whole.
  if (name.compare(0, setup.sourceFolder.size(), setup.sourceFolder) == 0) name.erase(0, setup.sourceFolder.size());
  HANDLE bitmap = nullptr;
  if (!temp.empty()) {
    bitmap = LoadImageW(nullptr, (temp + L"\\" + name).c_str(), IMAGE_BITMAP, 0, 0,
                        LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  }
  if (!bitmap) {
    bitmap = LoadImageW(nullptr, picture.path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  }
  // If neither place yields a bitmap, the picture is left as it was.
  if (bitmap) SetPictureBitmap(picture, bitmap);
}

// An item that exists but is empty ends the search, and the caller cannot tell it from a missing
// one.
std::string LoadWizardDataItem(CSetupObject& setup, const WizardServices& services, const std::wstring& name) {
  std::string bytes;
  bool found = services.readDataResource && services.readDataResource(name, bytes);
  const std::wstring temp = services.tempFolder ? services.tempFolder(setup) : std::wstring();
  if (!found && !temp.empty()) found = ReadFileBytes(temp + L"\\" + name, bytes);
  if (!found) found = ReadFileBytes(name, bytes);
  if (!found) return {};
  return DropByteOrderMark(bytes);
}

// A missing control gives an all-zero rectangle, so callers see zero width and height.
RECT ChildRect(HWND parent, int id) {
  RECT rect = {};
  HWND child = GetDlgItem(parent, id);
  if (!child) return rect;
  GetWindowRect(child, &rect);
  // The RECT is converted as two points, its top left and bottom right corners, from screen to
  // client coordinates.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

namespace {

// STM_SETIMAGE answers the image the control held: the caller's own bitmap, or the control's copy.
void ReplaceStaticBitmap(HWND control, HBITMAP bitmap, HBITMAP shown) {
  const auto previous = reinterpret_cast<HBITMAP>(
      SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  // Setting the same bitmap again hands back `bitmap` itself, which must survive because the
  // control still shows it.
  if (previous && previous != shown && previous != bitmap) DeleteObject(previous);
}

}  // namespace

void ShowBitmapIn(HWND parent, int id, HBITMAP bitmap, const RECT& rect, HBITMAP shown) {
  HWND control = GetDlgItem(parent, id);
  if (!control) return;
  ReplaceStaticBitmap(control, bitmap, shown);
  MoveWindow(control, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

void ClearBitmapIn(HWND parent, int id, HBITMAP shown) {
  if (HWND control = GetDlgItem(parent, id)) ReplaceStaticBitmap(control, nullptr, shown);
}

// Opening shares reading only, so a file that another handle holds open for writing counts as
// unreadable.
bool CanReadFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}
