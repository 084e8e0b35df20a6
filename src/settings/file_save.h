// Reading and replacing settings files so that a crash or a full disk never leaves a
// half-written file: the new text goes to a temporary file in the same folder, is flushed
// to the disk and renamed over the old one. Where Linux allows it the temporary file has no
// name until it is complete (O_TMPFILE), so a killed save leaves nothing behind.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

namespace zantrix::settings {

// The file a name finally stands for: symbolic links are followed (also a dangling one, to
// the file it would create), so a link stays a link and its target gets the new content.
std::string ResolveLinks(const std::string& path);

// errno of the step that failed, 0 on success.
struct SaveResult {
  int error = 0;
  bool ok() const { return error == 0; }
};

// Produces the file's content by calling write for each piece; write returns false after a
// failed write, and produce should then stop.
using ContentWriter = std::function<void(const std::function<bool(const char*, size_t)>& write)>;

// Replaces path (after ResolveLinks) with the content. A file without any write permission
// bit is refused with EACCES, one this process may not write with the reason the system
// gives (EACCES, EROFS on a read-only mount, EPERM for an immutable file); either way it
// stays as it was, even where the folder would allow the rename. A new file keeps the old
// one's mode and, where allowed, its owner.
SaveResult ReplaceFile(const std::string& path, const ContentWriter& content);
SaveResult ReplaceFile(const std::string& path, std::string_view bytes);

// What a file looked like when it was last read or written: a file with the same stamp has
// not been touched since (a rename over it, an edit in place, a chmod all change it).
struct FileStamp {
  bool valid = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  struct timespec modified = {};
  struct timespec changed = {};
};

// The stamp of the regular file path stands for (links followed); invalid for anything else.
FileStamp StampOf(const std::string& path);

// Whether path still is the file stamp describes and ReplaceFile would be let write it: then
// a save of the same bytes may be left out. A file that lost its write permission, or whose
// folder took away the right to replace it, is not: its save must fail as before.
bool UnchangedAndWritable(const std::string& path, const FileStamp& stamp);

// How many kept copies of files that could not be read (or not whole) there are at most, the
// newest first.
inline constexpr int kBrokenCopies = 10;
// "<path>.broken" for age 0 (the newest), "<path>.broken.<age>" for the older ones.
std::string BrokenCopyName(const std::string& path, int age);

// Keeps bytes beside path under a name that says it could not be read (whole): the new copy
// becomes BrokenCopyName(path, 0), each earlier one moves one age up and the one of age
// kBrokenCopies - 1 goes, so saving never runs out of names. The name used, or an empty
// string (errno set) when no copy could be written; then the earlier copies stay as they were.
std::string KeepBrokenCopy(const std::string& path, std::string_view bytes);

// Removes the named temporary files that saves of path by processes no longer running left
// behind (a save killed between naming its file and the rename). Those of running
// processes, and every other file, stay.
void RemoveStaleTemporaries(const std::string& path);

}  // namespace zantrix::settings
