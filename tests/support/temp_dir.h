// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace zantrix::test {

class TempDir {
 public:
  TempDir();
  // Under the folder base rather than the system's temporary folder.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing '/'.
  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string File(const std::string& relative) const;
  // Creates relative (and its parents) as a folder; returns its full path.
  std::string MakeDir(const std::string& relative) const;
  // Writes bytes to relative, creating parent folders; returns its full path.
  std::string Write(const std::string& relative, const std::string& bytes) const;

 private:
  std::string path_;
};

// Makes folder the current directory for as long as it lives, so that code which writes
// "Zantrix.xml" (and, with no home folder in its environment, "Zantrix_Log") writes into a
// test's own folder.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::string& folder);
  ~ScopedWorkingFolder();
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  std::string oldDirectory_;
};

// The whole file, or an empty string when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Copies a file; true on success. Keeps the mode bits.
bool CopyFile(const std::string& from, const std::string& to);

}  // namespace zantrix::test
