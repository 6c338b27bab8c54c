// The process-wide library list: counts, the safe-to-close mark, reopening,
// failed opens and two paths to one file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dm/library.h"
#include "sandbox.h"

namespace {

loaded_library_rec* entry_for(const std::string& path) {
  for (loaded_library_rec* lib = pRoot; lib != nullptr; lib = lib->next)
    if (path == lib->path) return lib;
  return nullptr;
}

class LibraryList : public ::testing::Test {
 protected:
  // A private copy per test, so that no other test's opens count here.
  std::string copy_of_library(const std::string& name) {
    std::string path = sandbox_.path(name);
    std::filesystem::copy_file(CONN_DUMMY_LIBRARY, path);
    return path;
  }
  velto_test::ConfigSandbox sandbox_;
};

TEST_F(LibraryList, CountsOpensAndClosesOnlyWhenAllowed) {
  std::string path = copy_of_library("counted.so");
  void* first = _veltodm_dllopen(path.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(_veltodm_dllopen(path.c_str()), first);
  loaded_library_rec* lib = entry_for(path);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->refcount, 2u);

  EXPECT_EQ(_veltodm_dllclose(first), 0);
  EXPECT_EQ(lib->handle, first);
  EXPECT_EQ(_veltodm_dllclose(first), 0);
  EXPECT_EQ(lib->refcount, 0u);
  EXPECT_EQ(lib->handle, first) << "never closed without UnloadSafe";

  // The next open finds the loaded library; with the mark its last close closes it.
  EXPECT_EQ(_veltodm_dllopen(path.c_str()), first);
  _veltodm_safe_unload(first);
  EXPECT_EQ(_veltodm_dllclose(first), 0);
  EXPECT_EQ(lib->handle, nullptr);
  EXPECT_EQ(entry_for(path), lib) << "the entry stays";

  void* again = _veltodm_dllopen(path.c_str());
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(lib->handle, again);
  EXPECT_EQ(lib->refcount, 1u);
}

TEST_F(LibraryList, FailedOpenKeepsAnEntryAndTriesAgain) {
  std::string path = sandbox_.path("missing.so");
  EXPECT_EQ(_veltodm_dllopen(path.c_str()), nullptr);
  const char* text = _veltodm_dllerror();
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("missing.so"), std::string::npos);
  loaded_library_rec* lib = entry_for(path);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->refcount, 1u);

  std::filesystem::copy_file(CONN_DUMMY_LIBRARY, path);
  void* opened = _veltodm_dllopen(path.c_str());
  EXPECT_NE(opened, nullptr) << "the old entry opens the library once it is there";
  EXPECT_EQ(lib->refcount, 2u);
}

TEST_F(LibraryList, UnknownHandleIsRefused) {
  int not_a_library = 0;
  EXPECT_EQ(_veltodm_dllclose(&not_a_library), -1);
  EXPECT_EQ(_veltodm_dllclose(nullptr), -1);
}

// A symbolic link and its target are two entries holding one loader handle;
// every close must land on an entry that still has an open to give back.
TEST_F(LibraryList, TwoPathsToOneFileNeverWrapACount) {
  std::string target = copy_of_library("target.so");
  std::string link = sandbox_.path("link.so");
  std::filesystem::create_symlink(target, link);

  void* handle = _veltodm_dllopen(target.c_str());
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(_veltodm_dllopen(link.c_str()), handle);
  _veltodm_safe_unload(handle);
  loaded_library_rec* by_target = entry_for(target);
  loaded_library_rec* by_link = entry_for(link);

  EXPECT_EQ(_veltodm_dllclose(handle), 0);
  EXPECT_EQ(_veltodm_dllclose(handle), 0);
  EXPECT_EQ(by_target->refcount, 0u);
  EXPECT_EQ(by_link->refcount, 0u);
  EXPECT_EQ(by_target->handle, nullptr);
  EXPECT_EQ(by_link->handle, nullptr);
  // A close too many finds only exhausted entries and changes nothing.
  EXPECT_EQ(_veltodm_dllclose(handle), -1);
}

}  // namespace
