// Feeds arbitrary input to the file data sources: the text before the first
// NUL becomes a ".dsn" file, the text after it a connection string. The file is
// merged into the string, 8-bit and wide, the string is saved into a new file,
// and keys and values taken from the input are written with SQLWriteFileDSN
// and read back. Checks that a merged string reads back as the image's pairs
// behind its DRIVER, that no output passes its buffer, that a saved file holds
// no key read back or taken as the password, and that a write either leaves
// its key readable or is refused without touching the file.
#include <odbcinst.h>
#include <sql.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dm/connstr.h"
#include "dm/filedsn_connect.h"

namespace {

namespace fs = std::filesystem;

using pairs = std::vector<std::pair<std::string, std::string>>;
using image_ptr = std::unique_ptr<config_image, decltype(&_veltodm_cfg_done)>;

fs::path scratch_dir;

void remove_scratch() {
  std::error_code ignored;
  fs::remove_all(scratch_dir, ignored);
}

// A private directory for the files, and every configuration variable pointed
// into it, so that nothing of the machine's configuration is read or written.
const fs::path& scratch() {
  static const bool made = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    scratch_dir = fs::path(base) / ("fuzz_filedsn." + std::to_string(getpid()));
    fs::create_directories(scratch_dir);
    for (const char* name : {"ODBCINI", "ODBCINSTINI", "SYSODBCINI", "SYSODBCINSTINI"})
      setenv(name, (scratch_dir / (std::string(name) + ".ini")).c_str(), 1);
    setenv("HOME", scratch_dir.c_str(), 1);
    setenv("FILEDSNPATH", scratch_dir.c_str(), 1);
    atexit(remove_scratch);
    return true;
  }();
  (void)made;
  return scratch_dir;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) abort();
}

image_ptr parse(const std::string& text) {
  config_image* image = nullptr;
  if (_veltodm_cfg_init_str(&image, text.c_str(), SQL_NTS, 0) != 0) abort();
  return image_ptr(image, &_veltodm_cfg_done);
}

pairs pairs_of(config_image* image) {
  pairs found;
  velto::for_each_pair(image, "ODBC", [&](const char* key, const char* value) {
    found.emplace_back(key, value);
    return 0;
  });
  return found;
}

// A value comes back as it was, or in braces where it holds a ";" and no brace.
bool reads_back_as(const std::string& got, const std::string& value) {
  return got == value || (got == "{" + value + "}" && value.find_first_of("{}") == std::string::npos &&
                          value.find(';') != std::string::npos);
}

// The merged string is "DRIVER=<driver>" and then the image's pairs, which end
// with DRIVER set again when there was one; FILEDSN is gone.
void check_merge(const std::string& str) {
  image_ptr image = parse(str);
  std::vector<char> output(8192 + 16, 'Z');
  if (_veltodm_cfg_merge_filedsn(image.get(), "fuzz", output.data(), 8192, 0) != 0) return;
  for (size_t i = 8192; i < output.size(); ++i)
    if (output[i] != 'Z') abort();
  pairs got = pairs_of(parse(output.data()).get());
  pairs want = pairs_of(image.get());
  if (got.empty() || got[0].first != "DRIVER") abort();
  if (!want.empty() && strcasecmp(want.back().first.c_str(), "DRIVER") == 0) {
    if (!reads_back_as(got[0].second, want.back().second)) abort();
    want.pop_back();
  }
  if (got.size() != want.size() + 1) abort();
  for (size_t i = 0; i < want.size(); ++i) {
    if (got[i + 1].first != want[i].first || !reads_back_as(got[i + 1].second, want[i].second)) abort();
    if (strcasecmp(want[i].first.c_str(), "FILEDSN") == 0 || strcasecmp(want[i].first.c_str(), "DRIVER") == 0)
      abort();
  }
}

// The wide merge stays inside a buffer of any size and ends with a terminator.
void check_wide_merge(const std::string& str, size_t size) {
  image_ptr image = parse(str);
  std::vector<SQLWCHAR> output(size / sizeof(SQLWCHAR) + 8, L'Z');
  size_t units = size / sizeof(SQLWCHAR);
  if (_veltodm_cfg_merge_filedsn(image.get(), "fuzz", output.data(), size, 1) != 0) return;
  for (size_t i = units; i < output.size(); ++i)
    if (output[i] != L'Z') abort();
  bool terminated = false;
  for (size_t i = 0; i < units && !terminated; ++i) terminated = output[i] == 0;
  if (!terminated) abort();
}

// How a driver may read a key: blanks, quotes and braces around it dropped,
// case ignored.
bool taken_as_password(const char* key) {
  std::string core = key;
  auto decoration = [](char c) { return isspace(static_cast<unsigned char>(c)) || strchr("\"'{}", c) != nullptr; };
  while (!core.empty() && decoration(core.back())) core.pop_back();
  size_t start = 0;
  while (start < core.size() && decoration(core[start])) ++start;
  core.erase(0, start);
  return strcasecmp(core.c_str(), "PWD") == 0 || strcasecmp(core.c_str(), "PASSWORD") == 0;
}

// Whatever the save wrote, no line of the file is a password: the file's own
// reading finds none, no key is one a driver would take, and no value went
// into a comment or continuation line.
void check_save(const std::string& str) {
  fs::path saved = scratch() / "saved.dsn";
  fs::remove(saved);
  _veltodm_cfg_savefile("saved", str.c_str(), 0);
  if (!fs::exists(saved)) return;
  config_image* loaded = nullptr;
  if (_veltodm_cfg_init(&loaded, saved.c_str(), 0) != 0) abort();
  image_ptr image(loaded, &_veltodm_cfg_done);
  for (const char* name : {"PWD", "PASSWORD"})
    if (_veltodm_cfg_find(image.get(), "ODBC", name) == 0) abort();
  for (uint32_t i = 0; i < image->entry_count; ++i) {
    const config_entry& e = image->entries[i];
    if (e.key != nullptr && taken_as_password(e.key)) abort();
    if (e.section == nullptr && e.key == nullptr) abort();  // a comment or a continuation line
  }
}

// A write that succeeds leaves its key readable in the file; a refused one
// leaves the file as it was.
void check_write(const std::string& key, const std::string& value) {
  fs::path file = scratch() / "rw.dsn";
  std::string before = read_file(file);
  if (!SQLWriteFileDSN("rw", "ODBC", key.c_str(), value.c_str())) {
    if (read_file(file) != before) abort();
    return;
  }
  std::string trimmed = key;
  while (!trimmed.empty() && isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.pop_back();
  char list[8192];
  if (!SQLReadFileDSN("rw", "ODBC", nullptr, list, sizeof list, nullptr)) return;  // a long list
  // The key list names each key as stored, followed by ";"; case is ignored.
  std::string keys = std::string(";") + list;
  for (std::string* text : {&keys, &trimmed})
    for (char& c : *text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (keys.find(";" + trimmed + ";") == std::string::npos) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string file_text = input.substr(0, nul);
  std::string str = nul == std::string::npos ? "FILEDSN=fuzz" : std::string(input.c_str() + nul + 1);

  write_file(scratch() / "fuzz.dsn", file_text);
  check_merge(str);
  check_wide_merge(str, 64 + (size % 5) * 100);
  check_save(str);

  // Keys and values from the input: the file's text, cut into pieces.
  fs::remove(scratch() / "rw.dsn");
  for (size_t at = 0; at + 5 <= file_text.size() && at < 60; at += 5) {
    check_write(file_text.substr(at, 2), file_text.substr(at + 2, 3));
  }
  return 0;
}
