/*
 * Finds the executable through the kernel and the home folder through the environment or user
 * database; a path that cannot be read makes ExecutableFolder fall back to "./".
 */
#include "platform/executable.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace zantrix::platform {

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink adds no terminator, so n alone sets the length.
  return std::string(buf, static_cast<size_t>(n));
}

std::string ExecutableFolder() {
  std::string path = ExecutablePath();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

}  // namespace zantrix::platform
