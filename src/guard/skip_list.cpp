/*
 * Keeps the list of modules to leave out, in memory and as a text file. Load fills the entries
 * through Parse, and lines it cannot parse are set aside for Save to write back after the entries.
 * Find and Add mark the list changed, and Save does nothing until one of them has. Load has to
 * come before Save, because it sets the path and notes whether the old file could be read.
 */
#include "guard/skip_list.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_io.h"
#include "settings/file_save.h"

namespace zantrix::guard {
namespace {

constexpr const char* kHeading =
    "# Modules Zantrix starts without, because the program stopped while they were running.\n"
    "# A line goes by itself when its file changes; delete it to try the module again.\n";

// Keeps a path on one line, since Load splits the file at line breaks. The backslash is doubled so
// that Unescape can tell a real one from an escape.
std::string Escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Refuses a lone backslash at the end, an unknown escape and an empty path; Parse then fails and
// Load keeps the line as it was.
bool Unescape(const std::string& text, std::string& path) {
  path.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      path += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    if (text[i] == '\\')
      path += '\\';
    else if (text[i] == 'n')
      path += '\n';
    else
      return false;
  }
  return !path.empty();
}

}  // namespace

std::string SkipList::Format(const SkipEntry& e) {
  char head[128];
  // The nanoseconds are padded to nine digits: 5 s and 7 ns become "5.000000007". Four 64-bit
  // numbers of at most 20 characters each, with their separators, fit in head.
  std::snprintf(head, sizeof head, "%" PRId64 " %" PRId64 ".%09" PRId64 " %" PRId64 " ", e.size, e.mtimeSec,
                e.mtimeNsec, e.added);
  std::string call = e.call;
  // Parse takes the first tab as the end of the call, so none may stand inside it.
  for (char& c : call)
    if (c == '\t' || c == '\n') c = ' ';
  return head + call + "\t" + Escape(e.path);
}

bool SkipList::Parse(const std::string& line, SkipEntry& entry) {
  size_t tab = line.find('\t');
  if (tab == std::string::npos) return false;
  std::string head = line.substr(0, tab);
  long long size = 0, sec = 0, nsec = 0, added = 0;
  int used = 0;
  // %n is not counted in the result, hence 4. It leaves in used the place where the call begins;
  // the call may contain spaces, so it is the whole rest of head.
  if (std::sscanf(head.c_str(), "%lld %lld.%9lld %lld %n", &size, &sec, &nsec, &added, &used) != 4) return false;
  if (size < 0 || nsec < 0 || nsec > 999999999 || used <= 0) return false;
  entry.size = size;
  entry.mtimeSec = sec;
  entry.mtimeNsec = nsec;
  entry.added = added;
  entry.call = head.substr(static_cast<size_t>(used));
  return Unescape(line.substr(tab + 1), entry.path);
}

bool SkipList::Load(const std::string& path, std::string& why) {
  path_ = path;
  entries_.clear();
  unreadLines_.clear();
  changed_ = loadFailed_ = false;
  void* data = nullptr;
  size_t size = 0;
  platform::ReadFileResult r = platform::ReadRegularFile(path.c_str(), std::malloc, std::free, &data, &size);
  // path_ is set by now, so a later Save can create the file.
  if (r.status == platform::ReadFileStatus::kMissing) return true;
  if (r.status != platform::ReadFileStatus::kRead) {
    loadFailed_ = true;
    why = r.status == platform::ReadFileStatus::kNotRegular ? "not a regular file" : std::strerror(r.error);
    return false;
  }
  std::string text(static_cast<const char*>(data), size);
  std::free(data);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Save writes the heading anew; keeping these lines as unread ones would add a copy at each
    // save.
    if (line.empty() || line[0] == '#') continue;
    SkipEntry entry;
    if (Parse(line, entry))
      entries_.push_back(std::move(entry));
    else
      unreadLines_.push_back(line);
  }
  return true;
}

bool SkipList::Save(std::string& why) {
  if (!changed_) return true;
  if (loadFailed_ || path_.empty()) {
    why = "the list could not be read, so it is not written over";
    return false;
  }
  std::string text = kHeading;
  for (const SkipEntry& e : entries_) text += Format(e) + "\n";
  for (const std::string& line : unreadLines_) text += line + "\n";
  settings::SaveResult r = settings::ReplaceFile(path_, text);
  if (!r.ok()) {
    why = std::strerror(r.error);
    return false;
  }
  // Cleared only after a successful write, so a later Save tries again.
  changed_ = false;
  return true;
}

// The pointer leads into entries_: a later Add, or a Find that drops an entry, can make it
// invalid.
const SkipEntry* SkipList::Find(const std::string& path) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].path != path) continue;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return &entries_[i];
    if (st.st_size == entries_[i].size && st.st_mtim.tv_sec == entries_[i].mtimeSec &&
        st.st_mtim.tv_nsec == entries_[i].mtimeNsec)
      return &entries_[i];
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    changed_ = true;
    return nullptr;
  }
  return nullptr;
}

// Replaces an entry with the same path, so that adding a module again does not give it a second
// line.
void SkipList::Add(SkipEntry entry) {
  for (SkipEntry& e : entries_) {
    if (e.path == entry.path) {
      e = std::move(entry);
      changed_ = true;
      return;
    }
  }
  entries_.push_back(std::move(entry));
  changed_ = true;
}

}  // namespace zantrix::guard
