#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <thread>

#include <odbcinst.h>

#include "ini_support.h"
#include "inst/config.h"
#include "sandbox.h"
#include "unprivileged.h"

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

// Commits a new key into the file at path; the commit's result.
int commit_a_key(const std::string& path) {
  config_image* image = nullptr;
  if (_veltodm_cfg_init(&image, path.c_str(), 0) != 0) return -2;
  image_ptr owner(image);
  if (_veltodm_cfg_write(image, "dsn", "Driver", "/lib/x.so") != 0) return -3;
  return _veltodm_cfg_commit(image);
}

bool is_character_device(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// A device is written in place, directly or through a link, and stays the
// device: a rename would put a regular file in its place.
TEST(Commit, DeviceIsWrittenInPlaceNeverReplaced) {
  ConfigSandbox box;
  std::string device = box.path("null");
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device here";
  std::string link = box.path("link.ini");
  ASSERT_EQ(symlink(device.c_str(), link.c_str()), 0);
  for (const std::string& path : {device, link}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(commit_a_key(path), 0);
    EXPECT_TRUE(is_character_device(device));
    EXPECT_EQ(files_in(box.root()), 4u) << "no temporary file left";
  }
  // Through the installer, as with ODBCINI=/dev/null.
  box.set("ODBCINI", link);
  SQLSetConfigMode(ODBC_USER_DSN);
  EXPECT_TRUE(SQLWritePrivateProfileString("dsn", "Driver", "/lib/x.so", "odbc.ini"));
  EXPECT_TRUE(is_character_device(device));
}

// Where the directory cannot be written, as /dev for a user, the device
// itself still can.
TEST(Commit, DevNullCanBeWrittenByAUser) {
  EXPECT_EQ(velto_test::run_unprivileged([]() -> std::string {
              if (commit_a_key("/dev/null") != 0) return "the commit failed";
              return is_character_device("/dev/null") ? "" : "/dev/null is no longer a device";
            }),
            "");
}

// A pipe is written in place when someone reads it, and fails the commit
// rather than wait when no one does. (The image comes from a file: reading a
// pipe would wait for a writer.)
TEST(Commit, PipeIsWrittenInPlace) {
  ConfigSandbox box;
  std::string pipe = box.path("pipe.ini");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  auto image = open_image(box.write("x.ini", ""));
  free(image->path);
  image->path = strdup(pipe.c_str());
  ASSERT_EQ(_veltodm_cfg_write(image.get(), "dsn", "Driver", "/lib/x.so"), 0);
  EXPECT_EQ(_veltodm_cfg_commit(image.get()), -1);
  std::string got;
  std::thread reader([&] {
    int fd = open(pipe.c_str(), O_RDONLY);
    char chunk[256];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<size_t>(n));
    close(fd);
  });
  int rc = -1;
  for (int attempt = 0; attempt < 1000 && rc != 0; ++attempt) {
    rc = _veltodm_cfg_commit(image.get());  // fails until the reader has the pipe open
    if (rc != 0) usleep(2000);
  }
  if (rc != 0) close(open(pipe.c_str(), O_WRONLY | O_NONBLOCK));  // lets the reader go
  reader.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(got, "[dsn]\nDriver = /lib/x.so\n");
  struct stat st;
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A name as long as the directory allows is rewritten like any other: the
// temporary file beside it has a short name of its own.
TEST(Commit, LongestNameIsRewritten) {
  ConfigSandbox box;
  long name_max = pathconf(box.root().c_str(), _PC_NAME_MAX);
  ASSERT_GT(name_max, 0);
  std::string path = box.write(std::string(static_cast<size_t>(name_max), 'n'), "[a]\nx=1\n");
  EXPECT_EQ(commit_a_key(path), 0);
  EXPECT_EQ(box.read(std::string(static_cast<size_t>(name_max), 'n')), "[a]\nx = 1\n\n[dsn]\nDriver = /lib/x.so\n");
  EXPECT_EQ(files_in(box.root()), 3u) << "no temporary file left";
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
