// The delete that never follows links: what each call removes and what it leaves, and a tree with
// links to a victim folder. Natively the test makes the links itself; under wine (which cannot
// make links from the Windows side) tests/scripts/setup_temp_folder_e2e.sh makes them with Unix
// links inside the prefix and names the tree in SETUP_FILES_LINK_TREE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "private_folder.h"
#include "safe_delete.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void MakeReadOnly(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

class SafeDelete : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = CreatePrivateFolder(fs::temp_directory_path(), L"safe-delete-test-");
    ASSERT_FALSE(scratch_.empty());
  }
  void TearDown() override { DeleteTreeNoFollow(scratch_); }

  fs::path scratch_;
};

TEST_F(SafeDelete, EachCallRemovesOnlyWhatItMay) {
  const fs::path file = scratch_ / "file.txt";
  const fs::path full = scratch_ / "full";
  const fs::path empty = scratch_ / "empty";
  Write(file, "x");
  Write(full / "inner.txt", "x");
  fs::create_directories(empty);
  MakeReadOnly(file);

  EXPECT_FALSE(DeleteFileNoFollow(full));  // a folder is no file
  EXPECT_TRUE(Exists(full / "inner.txt"));
  EXPECT_FALSE(RemoveEmptyFolderNoFollow(full));  // not empty
  EXPECT_TRUE(Exists(full / "inner.txt"));
  EXPECT_FALSE(RemoveEmptyFolderNoFollow(file));  // a file is no folder
  EXPECT_TRUE(Exists(file));

  EXPECT_TRUE(DeleteFileNoFollow(file));  // read-only too
  EXPECT_FALSE(Exists(file));
  EXPECT_TRUE(RemoveEmptyFolderNoFollow(empty));
  EXPECT_FALSE(Exists(empty));
  EXPECT_TRUE(DeleteFileNoFollow(file));  // nothing there: nothing left
  EXPECT_TRUE(RemoveEmptyFolderNoFollow(empty));
}

TEST_F(SafeDelete, TreeWithNestedAndReadOnlyEntriesGoesWhole) {
  const fs::path tree = scratch_ / "tree";
  Write(tree / "a.txt", "a");
  Write(tree / "sub" / "deeper" / "b.bin", "b");
  Write(tree / "sub" / "c.txt", "c");
  MakeReadOnly(tree / "sub" / "c.txt");
  fs::create_directories(tree / "empty");
  // A trailing separator names the same folder.
  EXPECT_TRUE(DeleteTreeNoFollow(tree / ""));
  EXPECT_FALSE(Exists(tree));
  EXPECT_TRUE(DeleteTreeNoFollow(tree));
}

TEST_F(SafeDelete, RefusesWildcardsAndRoots) {
  Write(scratch_ / "a.txt", "a");
  EXPECT_FALSE(DeleteFileNoFollow(scratch_ / "*.txt"));
  EXPECT_FALSE(DeleteTreeNoFollow(scratch_ / "?.txt"));
  EXPECT_TRUE(Exists(scratch_ / "a.txt"));
  EXPECT_FALSE(DeleteTreeNoFollow(scratch_.root_path()));
}

// root/keep-out -> victim, root/note.txt -> victim/diary.txt, root/sub/inner -> victim, and
// root/sub/plain.txt. False when links cannot be made here and no prepared tree is named.
bool LinkedTree(const fs::path& scratch, fs::path& root, fs::path& victim) {
  if (const char* prepared = std::getenv("SETUP_FILES_LINK_TREE")) {
    root = fs::path(prepared) / "tree";
    victim = fs::path(prepared) / "victim";
    return true;
  }
  root = scratch / "tree";
  victim = scratch / "victim";
  Write(victim / "diary.txt", "mine");
  Write(root / "sub" / "plain.txt", "ours");
  std::error_code ec;
  fs::create_directory_symlink(victim, root / "keep-out", ec);
  if (!ec) fs::create_symlink(victim / "diary.txt", root / "note.txt", ec);
  if (!ec) fs::create_directory_symlink(victim, root / "sub" / "inner", ec);
  return !ec;
}

TEST_F(SafeDelete, LinksAreNeverFollowed) {
  fs::path root, victim;
  if (!LinkedTree(scratch_, root, victim)) GTEST_SKIP() << "no links can be made here";
  ASSERT_EQ(Read(victim / "diary.txt"), "mine");
  ASSERT_EQ(Read(root / "sub" / "plain.txt"), "ours");
  // One at a time: the link to a file, the link to a folder named as a folder and as a file.
  DeleteFileNoFollow(root / "note.txt");
  RemoveEmptyFolderNoFollow(root / "keep-out");
  DeleteFileNoFollow(root / "sub" / "inner");
  EXPECT_EQ(Read(victim / "diary.txt"), "mine");
  // The whole tree.
  DeleteTreeNoFollow(root);
  EXPECT_EQ(Read(victim / "diary.txt"), "mine");
  EXPECT_FALSE(Exists(root / "sub" / "plain.txt"));
#ifndef _WIN32
  // Here the links themselves go too (under wine they cannot be opened as themselves and stay).
  EXPECT_FALSE(Exists(root));
#endif
}

}  // namespace
