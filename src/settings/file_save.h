// Reading and replacing settings files so that a crash or a full disk never leaves a
// half-written file: the new text goes to a temporary file in the same folder, is flushed
// to the disk and renamed over the old one.
#pragma once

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
// bit, or one this process may not write, is refused with EACCES and stays as it was, even
// where the folder would allow the rename. A new file keeps the old one's mode and, where
// allowed, its owner.
SaveResult ReplaceFile(const std::string& path, const ContentWriter& content);
SaveResult ReplaceFile(const std::string& path, std::string_view bytes);

enum class ReadStatus {
  kRead,       // bytes hold the file
  kMissing,    // no such file
  kNotAFile,   // a directory or a device, pipe or socket: never read and never replaced
  kFailed,     // it exists but could not be read
};
struct ReadResult {
  ReadStatus status = ReadStatus::kMissing;
  int error = 0;
};
// Reads a regular file whole into a buffer from pugixml's allocator (for an in-place parse
// that hands the buffer to the document). On kRead *buffer and *size are set; the caller
// owns the buffer. An empty file gives a null buffer of size 0.
ReadResult ReadWholeFile(const std::string& path, void** buffer, size_t* size);

// Keeps bytes beside path under a name that says it could not be read ("<path>.broken",
// then "<path>.broken.1" and so on; an earlier kept copy is never overwritten). The name
// used, or an empty string when no copy could be written.
std::string KeepBrokenCopy(const std::string& path, std::string_view bytes);

}  // namespace zantrix::settings
