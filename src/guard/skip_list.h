// The modules the operator chose to start without after one stopped the program: each by its
// path, size and modification time, so that a file that changes is tried again.
//
// The file is text, one module a line:
//   <size> <mtime seconds>.<nanoseconds> <unix time added> <call> TAB <path>
// with '\' written "\\" and a line break "\n" in the path; <call> has no TAB. Lines it cannot
// read are kept as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zantrix::guard {

struct SkipEntry {
  std::string path;
  int64_t size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  int64_t added = 0;  // unix time
  std::string call;   // the call it was running, by name
};

class SkipList {
 public:
  // Reads path; a missing file is an empty list. False with the reason in why when the file
  // is there but cannot be read (then the list is empty and Save refuses, so nothing is lost).
  bool Load(const std::string& path, std::string& why);
  // Writes the list back if it changed since Load; the old file stays whole on failure.
  bool Save(std::string& why);

  // The entry that leaves this file out: same path, and the file still has the size and
  // modification time it had. An entry whose file has changed is dropped (until Save, only
  // here) and none is returned: the new file is tried again. A file that cannot be read now
  // is still left out.
  const SkipEntry* Find(const std::string& path);
  void Add(SkipEntry entry);

  const std::vector<SkipEntry>& entries() const { return entries_; }
  const std::string& path() const { return path_; }
  bool changed() const { return changed_; }

  static std::string Format(const SkipEntry& entry);
  static bool Parse(const std::string& line, SkipEntry& entry);

 private:
  std::string path_;
  std::vector<SkipEntry> entries_;
  std::vector<std::string> unreadLines_;
  bool changed_ = false;
  bool loadFailed_ = false;
};

}  // namespace zantrix::guard
