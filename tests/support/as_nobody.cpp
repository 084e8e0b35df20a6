/*
 * Finds or makes folders that a child running as another user can reach, and copies into them what
 * the child needs, with an empty string as the sign of a failed copy.
 */
#include "support/as_nobody.h"

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace zantrix::test {

bool EveryUserMayEnter(const std::string& path) {
  std::error_code ec;
  // Links are resolved first, so the walk up to the root tests the real parent folders; a path
  // that does not exist counts as unreachable.
  fs::path at = fs::canonical(path, ec);
  if (ec) return false;
  for (;;) {
    struct stat st;
    if (stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH)) return false;
    if (at == at.root_path()) return true;
    at = at.parent_path();
  }
}

namespace {

// The system's temporary folder unless TMPDIR points into a folder of one user only; /tmp is
// open to everyone.
std::string ReachableBase() {
  std::string temp = fs::temp_directory_path().string();
  return EveryUserMayEnter(temp) ? temp : "/tmp";
}

}  // namespace

// mkdtemp creates the folder for its owner alone (0700), so it is opened to others afterwards.
NobodyDir::NobodyDir() : TempDir(ReachableBase()) { chmod(path().c_str(), 0755); }

std::string NobodyDir::Copy(const std::string& from, const std::string& relative) const {
  std::string to = File(relative.empty() ? fs::path(from).filename().string() : relative);
  return CopyFile(from, to) ? to : std::string();
}

std::string NobodyDir::FixtureLibraryPath() const {
  if (Copy(ZX_FIXTURE_RECORDER, "lib/" + fs::path(ZX_FIXTURE_RECORDER).filename().string()).empty()) return {};
  return "LD_LIBRARY_PATH=" + File("lib");
}

}  // namespace zantrix::test
