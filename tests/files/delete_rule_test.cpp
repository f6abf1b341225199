// Every clean-up of Setup.exe and Uninstall.exe goes through safe_delete.h. The Windows C++
// library's remove_all enters junctions, and DeleteFile/RemoveDirectory by path act on whatever the
// path reaches when they run; a raw call anywhere in their Windows code would be the next
// clean-up to delete through a link. This test reads the sources and names each such call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::regex& RawDelete() {
  static const std::regex pattern(
      R"((\bstd::filesystem|\bfs)::remove(_all)?\s*\(|\b(DeleteFile|RemoveDirectory)[AW]?\s*\()"
      R"(|\bSHFileOperation[AW]?\b|\b_w(remove|unlink|rmdir)\s*\()");
  return pattern;
}

// The raw deletes of a source text, as "line N: text"; text after "//" does not count.
std::vector<std::string> RawDeletesIn(const std::string& source) {
  std::vector<std::string> found;
  std::istringstream lines(source);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string code = line.substr(0, line.find("//"));
    if (std::regex_search(code, RawDelete())) found.push_back("line " + std::to_string(number) + ": " + line);
  }
  return found;
}

// The code Setup.exe and Uninstall.exe are built from on Windows: setup/ and tools/uninstall/,
// without the Linux halves and without the module that does the deleting.
bool IsWindowsCode(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::string ext = file.extension().string();
  if (ext != ".cpp" && ext != ".h") return false;
  if (name.size() > 10 && name.compare(name.size() - 10, 10, "_posix.cpp") == 0) return false;
  return file.parent_path().filename() != "files" || name.rfind("safe_delete", 0) != 0;
}

TEST(DeleteRule, TheCheckFindsEachRawForm) {
  const struct {
    const char* line;
    bool raw;
  } cases[] = {
      {"std::filesystem::remove_all(path, ec);", true},
      {"  std::filesystem::remove(temp, error);", true},
      {"fs::remove (p);", true},
      {"if (DeleteFileW(path.c_str())) return;", true},
      {"RemoveDirectoryW(folder.c_str());", true},
      {"DeleteFileA(name);", true},
      {"SHFileOperationW(&op);", true},
      {"_wremove(name);", true},
      {"DeleteFileNoFollow(path);", false},
      {"hooks.deleteFile = [](const std::wstring& p) {};", false},
      {"items.remove(x);", false},
      {"void DeleteFileIfPresent(const std::wstring& path)", false},
      {"x = 1;  // DeleteFileW(path) was used here", false},
  };
  for (const auto& c : cases) EXPECT_EQ(RawDeletesIn(c.line).size(), c.raw ? 1u : 0u) << c.line;
}

TEST(DeleteRule, SetupAndUninstallDeleteOnlyThroughTheSafeDelete) {
  const fs::path root = KIT_SOURCE_DIR;
  size_t read = 0;
  for (const char* area : {"setup", "tools/uninstall"}) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / area)) {
      if (!entry.is_regular_file() || !IsWindowsCode(entry.path())) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      ++read;
      for (const std::string& hit : RawDeletesIn(text.str()))
        ADD_FAILURE() << fs::relative(entry.path(), root).string() << " " << hit
                      << "\n  (delete through safe_delete.h: DeleteFileNoFollow, RemoveEmptyFolderNoFollow, "
                         "DeleteTreeNoFollow)";
    }
  }
  EXPECT_GT(read, 0u) << "no sources found below " << root;
}

}  // namespace
