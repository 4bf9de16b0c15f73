// The picture folder: made private when missing, held open, and each file written whole under a
// temporary name first.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Folder.h"

namespace folder_test {

namespace fs = std::filesystem;

fs::path fresh(std::string_view name) {
  static int made = 0;
  return fs::path(::testing::TempDir()) /
         ("folder-" + std::to_string(::getpid()) + "-" + std::string(name) + "-" + std::to_string(++made));
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Folder, WritesWholeFilesAndLeavesNoTemporaryBehind) {
  const fs::path root = fresh("write");
  std::unique_ptr<platform::Folder> folder = platform::Folder::open(root.string(), true);
  ASSERT_TRUE(folder);
  const std::vector<uint8_t> first{'o', 'n', 'e'}, second{'t', 'w', 'o', '!'};
  EXPECT_TRUE(folder->replace("1.jpg", first));
  EXPECT_TRUE(folder->replace("1.jpg", second));
  EXPECT_EQ(contents(root / "1.jpg"), "two!");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"1.jpg"});
  fs::remove_all(root);
}

TEST(Folder, StaysWhereItWasOpenedWhenItsPathMoves) {
  const fs::path root = fresh("moved");
  std::unique_ptr<platform::Folder> folder = platform::Folder::open(root.string(), true);
  ASSERT_TRUE(folder);
  const fs::path moved = fresh("moved-to");
  fs::rename(root, moved);
  fs::create_directory(root);
  EXPECT_TRUE(folder->replace("2.jpg", std::vector<uint8_t>{'x'}));
  EXPECT_TRUE(fs::exists(moved / "2.jpg"));
  EXPECT_FALSE(fs::exists(root / "2.jpg"));
  fs::remove_all(root);
  fs::remove_all(moved);
}

TEST(Folder, RefusesNamesThatAreNotBareAndFoldersThatAreNotThere) {
  const fs::path root = fresh("names");
  std::unique_ptr<platform::Folder> folder = platform::Folder::open(root.string(), true);
  ASSERT_TRUE(folder);
  for (std::string_view name : {"", ".", "..", "a/b.jpg", "../up.jpg"}) {
    EXPECT_FALSE(folder->replace(name, std::vector<uint8_t>{'x'})) << name;
  }
  EXPECT_FALSE(fs::exists(root.parent_path() / "up.jpg"));
  EXPECT_FALSE(platform::Folder::open((root / "missing").string(), false));
  EXPECT_FALSE(platform::Folder::open("", true));
  // A NUL would cut the name short to one that does name something: the file, the folder itself, and
  // a folder that would be made.
  using namespace std::string_literals;
  EXPECT_FALSE(folder->replace("a.jpg\0.txt"s, std::vector<uint8_t>{'x'}));
  EXPECT_FALSE(fs::exists(root / "a.jpg"));
  EXPECT_FALSE(platform::Folder::open(root.string() + "\0"s, false));
  EXPECT_FALSE(platform::Folder::open((root / "cut").string() + "\0junk"s, true));
  EXPECT_FALSE(fs::exists(root / "cut"));
  fs::remove_all(root);
}

TEST(Folder, AWriteIntoAFolderThatCannotTakeFilesFailsWithoutATrace) {
  const fs::path root = fresh("gone");
  std::unique_ptr<platform::Folder> folder = platform::Folder::open(root.string(), true);
  ASSERT_TRUE(folder);
  // Removed after it was opened: the held folder takes no new file, whatever the process may do.
  fs::remove(root);
  EXPECT_FALSE(folder->replace("3.jpg", std::vector<uint8_t>{'x'}));
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace folder_test
