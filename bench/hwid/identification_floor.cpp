/*
 * Parses the model file first, then walks the device folder and counts the known chips whose
 * revision file yields at least one byte. The parsed document is not consulted again: the caller's
 * id set alone decides. Each entry goes from its uevent text through the id checks to the revision
 * read, and paths resolve against the open directory.
 */
#include "identification_floor.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pugixml.hpp>

namespace zantrix::bench {
namespace {

// The hex number after key in a uevent's text, or -1.
long Field(const char* text, const char* key) {
  const char* at = std::strstr(text, key);
  return at ? std::strtol(at + std::strlen(key), nullptr, 16) : -1;
}

ssize_t ReadAt(int folder, const char* path, char* text, size_t size) {
  int fd = openat(folder, path, O_RDONLY);
  if (fd < 0) return -1;
  ssize_t n = read(fd, text, size - 1);
  close(fd);
  // A failed or empty read leaves an empty string; a failed open leaves the buffer untouched.
  text[n > 0 ? n : 0] = '\0';
  return n;
}

}  // namespace

int IdentificationFloor(const std::string& modelFile, const std::string& devicesFolder,
                        const std::unordered_set<uint32_t>& known) {
  pugi::xml_document doc;
  if (!doc.load_file(modelFile.c_str())) return -1;
  DIR* dir = opendir(devicesFolder.c_str());
  if (!dir) return -1;
  int revisions = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char path[300], text[4096];
    std::snprintf(path, sizeof path, "%s/uevent", entry->d_name);
    if (ReadAt(dirfd(dir), path, text, sizeof text) <= 0) continue;
    const char* id = std::strstr(text, "PCI_ID=");
    if (!id) continue;
    // For PCI_ID=1000:0100 this parse stops at the colon, so the key becomes 0x10000100.
    long vendor = Field(id, "PCI_ID=");
    long device = std::strtol(std::strchr(id, ':') + 1, nullptr, 16);
    if (Field(text, "PCI_SUBSYS_ID=") < 0) continue;
    if (!known.count(static_cast<uint32_t>(vendor << 16 | device))) continue;
    std::snprintf(path, sizeof path, "%s/revision", entry->d_name);
    if (ReadAt(dirfd(dir), path, text, sizeof text) > 0) ++revisions;
  }
  closedir(dir);
  return revisions;
}

}  // namespace zantrix::bench
