#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ini_support.h"
#include "inst/config.h"
#include "sandbox.h"

namespace {

using velto_test::ConfigSandbox;
using velto_test::image_ptr;

image_ptr open_image(const std::string& path) {
  config_image* image = nullptr;
  EXPECT_EQ(_veltodm_cfg_init(&image, path.c_str(), 0), 0);
  return image_ptr(image);
}

size_t files_in(const std::filesystem::path& dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// A rewrite that runs out of room part-way (the file-size limit stands in for a
// full disk) reports failure and leaves the old file exactly as it was.
TEST(Commit, FailedRewriteKeepsTheOldFile) {
  ConfigSandbox box;
  const std::string old_text = "[dsn]\nDriver = /lib/x.so\n";
  std::string path = box.write("odbc.ini", old_text);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of killing the process
    struct rlimit limit = {64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    config_image* image = nullptr;
    if (_veltodm_cfg_init(&image, path.c_str(), 0) != 0) _exit(2);
    if (_veltodm_cfg_write(image, "dsn", "Description", std::string(200, 'd').c_str()) != 0) _exit(3);
    int rc = _veltodm_cfg_commit(image);
    _exit(rc == -1 && image->dirty == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(box.read("odbc.ini"), old_text);
  EXPECT_EQ(files_in(box.root()), 3u);  // home, filedsn, odbc.ini: no temporary file left
}

TEST(Commit, KeepsModeAndFollowsSymbolicLinks) {
  ConfigSandbox box;
  std::string target = box.write("real/odbc.ini", "[a]\nx=1\n");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  std::string link = box.path("link.ini");
  ASSERT_EQ(symlink("real/odbc.ini", link.c_str()), 0);
  auto image = open_image(link);
  ASSERT_EQ(_veltodm_cfg_write(image.get(), "a", "y", "2"), 0);
  ASSERT_EQ(_veltodm_cfg_commit(image.get()), 0);
  EXPECT_EQ(image->dirty, 0);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(box.read("real/odbc.ini"), "[a]\nx = 1\ny = 2\n");
}

TEST(Commit, UnchangedImageLeavesTheFileAlone) {
  ConfigSandbox box;
  std::string path = box.write("odbc.ini", "[a]\nx   =1\n");
  struct timespec old_time[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old_time, 0), 0);
  struct stat before, after;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  auto image = open_image(path);
  ASSERT_EQ(_veltodm_cfg_write(image.get(), "a", "missing", nullptr), 0);  // deletes nothing
  EXPECT_EQ(_veltodm_cfg_commit(image.get()), 0);
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(Commit, UnwritableDirectoryFailsAndStaysDirty) {
  ConfigSandbox box;
  std::string path = box.write("gone/odbc.ini", "[a]\n");
  auto image = open_image(path);
  std::filesystem::remove_all(box.root() / "gone");
  ASSERT_EQ(_veltodm_cfg_write(image.get(), "a", "k", "v"), 0);
  EXPECT_EQ(_veltodm_cfg_commit(image.get()), -1);
  EXPECT_EQ(image->dirty, 1);
}

TEST(Commit, ConnectionStringImageHasNoFile) {
  config_image image{};
  char section[] = "ODBC";
  ASSERT_EQ(_veltodm_cfg_storeentry(&image, section, nullptr, nullptr, nullptr, 0), 0);
  image.state = IMAGE_PARSED;
  image.dirty = 1;
  ASSERT_EQ(_veltodm_cfg_write(&image, "ODBC", "UID", "ann"), 0);  // edits work without a file
  EXPECT_EQ(_veltodm_cfg_commit(&image), -1);
  EXPECT_EQ(_veltodm_cfg_refresh(&image), -1);
  _veltodm_cfg_freeimage(&image);
}

}  // namespace
