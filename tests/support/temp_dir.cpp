/*
 * Gives tests a folder of their own, a temporary change of the current directory and small file
 * helpers. Setting up a folder throws on failure, while the destructors collect errors in an
 * error_code and ignore them, so cleaning up never throws out of a test.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zantrix::test {

TempDir::TempDir() : TempDir(fs::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& base) {
  std::string pattern = (fs::path(base) / "zantrix-test-XXXXXX").string();
  // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed under " + base);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable again first, so read-only test files go too.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Changing permissions follows links and could alter a file outside the folder, so links are
    // skipped. A subfolder gets its bits here before the increment descends into it.
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& relative) const { return path_ + "/" + relative; }

std::string TempDir::MakeDir(const std::string& relative) const {
  std::string full = File(relative);
  fs::create_directories(full);
  return full;
}

std::string TempDir::Write(const std::string& relative, const std::string& bytes) const {
  std::string full = File(relative);
  fs::create_directories(fs::path(full).parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  // The stream is closed on return, so the bytes can be read back at once.
  out << bytes;
  return full;
}

ScopedWorkingFolder::ScopedWorkingFolder(const std::string& folder) {
  oldDirectory_ = fs::current_path().string();
  fs::current_path(folder);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
  std::error_code ec;
  fs::current_path(oldDirectory_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::error_code ec;
  // An error here is not checked: copy_file then fails as well and returns false.
  fs::create_directories(fs::path(to).parent_path(), ec);
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

}  // namespace zantrix::test
