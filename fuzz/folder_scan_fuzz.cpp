// The extension folder scan on a folder the input lays out: files, folders, FIFOs, links to
// each and dangling ones, read-only and hidden files, names of every length. The scan must
// list exactly the entries that match, fit a path and are files or folders without an
// excluded attribute, in the folder order, and account for every other entry as passed
// over with its reason. No FIFO may ever be opened: inotify watches the folders for it.
#include <fuzzer/FuzzedDataProvider.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "platform/folder_scan.h"

namespace {

using namespace zantrix;
using namespace zantrix::platform;

// Each input becomes a folder on disk, and the same scan runs over it twice, first without and
// then with a list for skipped entries. A separate prediction works out from the laid entries and
// what stat says of them which ones should be listed or skipped, and the two are compared item by
// item in order. The entry list drives both that prediction and the last step, which matches open
// events to FIFOs. Files are laid before the watches start, so the opens made while writing them
// are not counted.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// '*' any run, '?' any one character, letters without regard to ASCII case.
bool Wildcard(const std::string& p, const std::string& n) {
  // m[i][j] tells whether the pattern from i on matches the name from j on. Only the two empty
  // tails match at the start, and the table is filled backwards from there.
  std::vector<std::vector<bool>> m(p.size() + 1, std::vector<bool>(n.size() + 1, false));
  m[p.size()][n.size()] = true;
  for (size_t i = p.size(); i-- > 0;) {
    for (size_t j = n.size() + 1; j-- > 0;) {
      // A star either matches nothing, m[i + 1][j], or takes one character and stays, m[i][j + 1].
      // The second reads the cell just to the right, so j must run downwards.
      if (p[i] == '*')
        m[i][j] = m[i + 1][j] || (j < n.size() && m[i][j + 1]);
      else
        m[i][j] = j < n.size() && (p[i] == '?' || Upper(p[i]) == Upper(n[j])) && m[i + 1][j + 1];
    }
  }
  return m[0][0];
}

// Compares upper-cased bytes, then puts the shorter name first, then falls back to the raw bytes.
// Folding upwards puts "_a" (0x5F) after "Za" (0x5A). The last step separates "A" from "a", so
// distinct names have just one sorted order.
bool FolderOrder(const std::string& a, const std::string& b) {
  std::string ua = a, ub = b;
  for (char& c : ua) c = Upper(c);
  for (char& c : ub) c = Upper(c);
  int order = std::memcmp(ua.data(), ub.data(), std::min(ua.size(), ub.size()));
  if (order != 0) return order < 0;
  if (ua.size() != ub.size()) return ua.size() < ub.size();
  return a < b;
}

enum Kind { kFile, kReadOnlyFile, kFolder, kFifo, kLinkToFile, kLinkToFolder, kLinkToFifo, kDangling, kKinds };

struct Entry {
  std::string name;
  Kind kind;
  // Used only by the kinds that write a file; the prediction takes the size from stat instead.
  uint64_t size = 0;
  std::string target;  // links: the name in the other folder
};

struct Expected {
  std::vector<std::pair<std::string, FindRecord>> listed;
  std::vector<SkippedEntry> skipped;
};

// May return an empty name, one with a slash or zero byte, or one already used; the caller drops
// those.
std::string NameFor(FuzzedDataProvider& fdp, const std::vector<Entry>& entries) {
  switch (fdp.ConsumeIntegralInRange(0, 5)) {
    case 0: return "Ext" + std::to_string(entries.size()) + ".dll";
    case 1: return ".hidden" + std::to_string(entries.size()) + ".DLL";
    case 2:
      // With at most nine entries so far the number is one digit, so these names are 201 to 251
      // bytes long.
      return std::string(fdp.ConsumeIntegralInRange(200, 255), 'n').substr(0, 250) + std::to_string(entries.size());
    case 3:
      if (!entries.empty()) {  // the same name in another letter case
        std::string n = entries[fdp.ConsumeIntegralInRange<size_t>(0, entries.size() - 1)].name;
        for (char& c : n) c = c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c;
        return n;
      }
      return "x.dll";
    default: return fdp.ConsumeRandomLengthString(32);
  }
}

void Lay(const std::string& folder, const std::string& other, const Entry& e, int i) {
  std::string path = folder + e.name, target = other + e.target;
  switch (e.kind) {
    case kFile:
    case kReadOnlyFile:
      fuzz::WriteBytes(path, std::string(e.size, 'z'));
      // The mode changes after the write, because opening a file without write bits for writing
      // can fail.
      if (e.kind == kReadOnlyFile) chmod(path.c_str(), 0444);
      break;
    case kFolder: mkdir(path.c_str(), 0755); break;
    case kFifo: mkfifo(path.c_str(), 0644); break;
    case kLinkToFile:
      fuzz::WriteBytes(target, std::string(e.size, 'z'));
      symlink(target.c_str(), path.c_str());
      break;
    case kLinkToFolder:
      mkdir(target.c_str(), 0755);
      symlink(target.c_str(), path.c_str());
      break;
    case kLinkToFifo:
      mkfifo(target.c_str(), 0644);
      symlink(target.c_str(), path.c_str());
      break;
    // Targets are plain numbers, so nothing in the other folder has the .gone ending and the link
    // stays dangling.
    case kDangling: symlink((target + ".gone").c_str(), path.c_str()); break;
    case kKinds: break;
  }
}

// The order of the tests decides the reason: pattern, path length, type, then attributes. An entry
// that fails several is reported with the first only.
Expected Predict(const std::string& prefix, std::vector<Entry> entries, const std::string& pattern, uint32_t exclude,
                 bool collecting) {
  Expected e;
  // The dot entries are listed like other folders when the pattern fits, but are never reported as
  // skipped. Their leading dot also makes them hidden, so excluding hidden entries drops them
  // silently.
  entries.push_back({".", kFolder, 0, ""});
  entries.push_back({"..", kFolder, 0, ""});
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return FolderOrder(a.name, b.name); });
  for (const Entry& entry : entries) {
    auto skip = [&](ScanSkip why, uint32_t attributes = 0) {
      if (collecting && entry.name != "." && entry.name != "..")
        e.skipped.push_back({prefix + entry.name, why, attributes});
    };
    if (!Wildcard(pattern, entry.name)) {
      skip(ScanSkip::kNotMatching);
      continue;
    }
    std::string full = prefix + entry.name;
    // The path buffer holds kMaxPath characters with the ending zero, so the longest path that
    // fits has kMaxPath - 1.
    if (full.size() >= kMaxPath) {
      skip(ScanSkip::kNameTooLong);
      continue;
    }
    struct stat st;
    // stat follows links without opening anything: a link counts as its target, and a dangling one
    // fails here.
    if (stat(full.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
      skip(ScanSkip::kNotRegular);
      continue;
    }
    uint32_t attributes = S_ISDIR(st.st_mode) ? kAttributeDirectory : 0;
    if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) attributes |= kAttributeReadOnly;
    if (entry.name[0] == '.') attributes |= kAttributeHidden;
    // Normal stands only for an entry with no other attribute, so excluding it drops plain
    // writable files that are not hidden.
    if (attributes == 0) attributes = kAttributeNormal;
    if (attributes & exclude) {
      skip(ScanSkip::kExcluded, attributes);
      continue;
    }
    FindRecord r{};
    r.attributes = attributes;
    r.size = static_cast<uint64_t>(st.st_size);
    std::memcpy(r.name, entry.name.c_str(), entry.name.size() + 1);
    e.listed.emplace_back(full, r);
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::ScratchFolder& scratch = fuzz::Scratch();
  scratch.Reset();
  FuzzedDataProvider fdp(data, size);

  const std::string exe = scratch.File("exe/");
  const std::string other = scratch.File("other/");
  mkdir(exe.c_str(), 0755);
  mkdir(other.c_str(), 0755);
  std::string folderArg;
  switch (fdp.ConsumeIntegralInRange(0, 2)) {
    case 0: break;  // the executable's own folder
    case 1: folderArg = "Mods"; break;
    // For an exe path under 100 bytes its length cancels out, leaving a prefix of 151 to 241 bytes
    // with the slash, so long names can push the full path past the limit.
    default: folderArg = std::string(fdp.ConsumeIntegralInRange<size_t>(150, 240) - exe.size() % 100, 'F'); break;
  }
  const std::string folder = folderArg.empty() ? exe : exe + folderArg + "/";
  if (!folderArg.empty()) mkdir(folder.c_str(), 0755);

  std::string pattern;
  switch (fdp.ConsumeIntegralInRange(0, 3)) {
    case 0: pattern = "*.dll"; break;
    case 1: pattern = "*"; break;
    case 2: pattern = "?*.D*L"; break;
    default: pattern = fdp.ConsumeRandomLengthString(12); break;
  }
  // The scan gets the pattern as a C string, so the prediction must also stop at the first zero
  // byte.
  pattern.resize(std::strlen(pattern.c_str()));
  // Read-only, hidden and folder, and with them maybe normal.
  uint32_t exclude = fdp.ConsumeIntegral<uint8_t>() & (kAttributeReadOnly | kAttributeHidden | kAttributeDirectory);
  if (fdp.ConsumeBool()) exclude |= kAttributeNormal;

  std::vector<Entry> entries;
  std::set<std::string> taken = {".", ".."};
  const int count = fdp.ConsumeIntegralInRange(0, 10);
  for (int i = 0; i < count; ++i) {
    Entry e;
    e.name = NameFor(fdp, entries);
    e.kind = static_cast<Kind>(fdp.ConsumeIntegralInRange(0, kKinds - 1));
    e.size = fdp.ConsumeIntegralInRange(0, 300);
    e.target = std::to_string(i);
    if (e.name.empty() || e.name.size() > 255 || e.name.find('/') != std::string::npos ||
        e.name.find('\0') != std::string::npos || !taken.insert(e.name).second)
      continue;
    Lay(folder, other, e, i);
    struct stat st;
    // lstat, unlike stat, also succeeds on a dangling link, which must stay in the list.
    if (lstat((folder + e.name).c_str(), &st) != 0) continue;  // the file system refused the name
    entries.push_back(e);
  }

  // One inotify instance for the whole run: closing one waits for the kernel's grace period.
  static const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  FUZZ_CHECK(watch >= 0);
  alignas(inotify_event) char events[16384];
  // Drops events left over from the previous input; the non-blocking read fails once the queue is
  // empty.
  while (read(watch, events, sizeof events) > 0) {
  }
  const int inFolder = inotify_add_watch(watch, folder.c_str(), IN_OPEN);
  // Opening a FIFO through a link is reported in the folder that holds the target, under the
  // target's name.
  const int inOther = inotify_add_watch(watch, other.c_str(), IN_OPEN);
  FUZZ_CHECK(inFolder >= 0 && inOther >= 0);

  const char* folderName = folderArg.empty() ? (fdp.ConsumeBool() ? "" : nullptr) : folderArg.c_str();
  for (bool collecting : {false, true}) {
    FolderScan scan(exe);
    std::vector<SkippedEntry> skipped;
    if (collecting) scan.CollectSkipped(&skipped);
    scan.Open(folderName, pattern.c_str(), exclude);
    FUZZ_CHECK(scan.prefix() == folder);
    Expected e = Predict(folder, entries, pattern, exclude, collecting);
    // When the prefix alone is too long, the scan must report nothing, not even skipped entries.
    if (folder.size() >= kMaxPath) e = {};
    char path[kMaxPath];
    FindRecord record;
    size_t at = 0;
    while (scan.Next(path, &record) == 1) {
      FUZZ_CHECK(at < e.listed.size());
      const auto& [full, want] = e.listed[at++];
      FUZZ_CHECK(full == path);
      FUZZ_CHECK(std::strcmp(record.name, want.name) == 0);
      FUZZ_CHECK(record.attributes == want.attributes);
      FUZZ_CHECK(record.size == want.size);
    }
    FUZZ_CHECK(at == e.listed.size());
    // A finished scan must keep answering 0 when asked again.
    FUZZ_CHECK(scan.Next(path, &record) == 0);
    FUZZ_CHECK(skipped.size() == e.skipped.size());
    for (size_t i = 0; i < skipped.size(); ++i) {
      FUZZ_CHECK(skipped[i].path == e.skipped[i].path);
      FUZZ_CHECK(skipped[i].reason == e.skipped[i].reason);
      FUZZ_CHECK(skipped[i].attributes == e.skipped[i].attributes);
    }
  }

  // Which files were opened: none of them may be a FIFO.
  ssize_t n;
  while ((n = read(watch, events, sizeof events)) > 0) {
    for (char* p = events; p < events + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      // An event for the watched folder itself carries no name.
      if (ev->len > 0) {
        std::string name = ev->name;
        for (const Entry& e : entries) {
          const bool fifoInFolder = ev->wd == inFolder && e.kind == kFifo && e.name == name;
          const bool fifoBehindLink = ev->wd == inOther && e.kind == kLinkToFifo && e.target == name;
          FUZZ_CHECK(!fifoInFolder && !fifoBehindLink);
        }
      }
      // Records vary in length: the header is followed by len bytes of padded name.
      p += sizeof(inotify_event) + ev->len;
    }
  }
  inotify_rm_watch(watch, inFolder);
  inotify_rm_watch(watch, inOther);
  return 0;
}
