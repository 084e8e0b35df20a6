// zantrix --inspect: one fixture layout with a file per skip reason, read in both forms; the
// settings and model file rows; a fake machine whose devices identify two categories; and the
// promise to write nothing, checked on the folders afterwards.
#include <elf.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main_dialog.h"
#include "extensions/extension_registry.h"
#include "hwid/model_database.h"
#include "hwid/sysfs_tree.h"
#include "inspect/inspection.h"
#include "inspect/report.h"
#include "program_version.h"
#include "support/as_nobody.h"
#include "support/scoped_inode_flag.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "ui/page_tab_control.h"
#include "zantrix/sdk_version.h"

namespace zantrix::inspect {
namespace {

namespace fs = std::filesystem;
using extensions::LoadOutcome;

std::string Fixture(const std::string& name) { return std::string(ZX_FIXTURE_DIR) + "/" + name + ".dll"; }

// A child's exit code and what it wrote.
struct ChildResult {
  // Stays -1 for a child that ended by a signal, the deadline's SIGALRM included. An exit status
  // lies between 0 and 255, so the two cannot be confused.
  int code = -1;
  std::string out;
  std::string err;
};

// Runs argv in folder with exactly the environment given; killed after a deadline. With
// asNobody the program runs through setpriv as the unprivileged user. A program that does not
// end by itself is ended once its stderr holds endOnceErrHas.
ChildResult RunIn(const std::string& folder, std::vector<std::string> argv, const std::vector<std::string>& env,
                  bool asNobody = false, unsigned deadlineSeconds = 30, const std::string& endOnceErrHas = {}) {
  // The words go in front of argv, so setpriv becomes argv[0] and everything after "--" is the
  // program with its own arguments. The path is spelled out because execve does not search PATH.
  if (asNobody)
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
  // The test process's pid keeps the capture files of test processes running side by side apart.
  // Runs within one process follow each other and may share the name, as both files are removed at
  // the end of each run.
  std::string outFile = fs::temp_directory_path() / ("zx-inspect-out-" + std::to_string(getpid()));
  std::string errFile = outFile + ".err";
  pid_t pid = fork();
  if (pid == 0) {
    // Opened before the exec, and so before setpriv gives up any rights: the program inherits open
    // descriptors and needs no permission of its own on the capture files. O_TRUNC drops whatever
    // an earlier process of the same pid may have left.
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // 126 means that the folder could not be entered and 127 below that the exec failed. _exit
    // leaves without running the exit handlers or flushing the stdio buffers that the child copied
    // from the test process.
    if (chdir(folder.c_str()) != 0) _exit(126);
    // Both arrays only point into the strings, which have to stay alive and unchanged until
    // execve, and both have to end with a null pointer.
    std::vector<char*> args, vars;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // env is const while execve wants pointers to writable characters, so the pointers are taken
    // from a copy.
    std::vector<std::string> envCopy = env;
    for (std::string& e : envCopy) vars.push_back(e.data());
    vars.push_back(nullptr);
    // A pending alarm survives execve, so the deadline holds for the program itself. When it
    // expires, SIGALRM with its default action ends the program and the result's code stays -1.
    alarm(deadlineSeconds);
    execve(args[0], args.data(), vars.data());
    _exit(127);
  }
  int status = 0;
  if (!endOnceErrHas.empty()) {
    // WNOHANG makes waitpid answer 0 for as long as the child runs, so the loop looks at the
    // stderr file about every 10 ms. If the child ends by itself first, this call reaps it and
    // stores its status, and the loop ends without a kill.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (test::ReadFile(errFile).find(endOnceErrHas) != std::string::npos) {
        // SIGKILL can be neither caught nor ignored, so the blocking wait below is sure to return.
        // A run ended this way reports code -1; callers that pass endOnceErrHas have to judge it
        // by its output.
        kill(pid, SIGKILL);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Reaps a child that was killed above or that nobody has waited for yet. If the loop has already
  // reaped it, this call fails and leaves status as the loop stored it.
  waitpid(pid, &status, 0);
  ChildResult run;
  // WEXITSTATUS means something only after a normal exit, hence the question to WIFEXITED first.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = test::ReadFile(outFile);
  run.err = test::ReadFile(errFile);
  unlink(outFile.c_str());
  unlink(errFile.c_str());
  return run;
}

// No display of any kind: the inspector must need none.
std::vector<std::string> BareEnvironment(const std::string& home, const std::string& runtime) {
  // The list is the child's whole environment: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are
  // absent whatever the test's own environment holds. LANG=C keeps system messages in English for
  // the text comparisons, and HOME and the runtime folder point to places the test can look
  // through afterwards.
  return {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime, "PATH=/usr/bin:/bin", "LANG=C"};
}

// The checks are EXPECTs, so the function goes on after a parse error and returns an empty object.
// A caller then sees further failures about absent values, but the first message names the error
// and its offset.
QJsonObject ParseJson(const std::string& text) {
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " at " << error.offset;
  EXPECT_TRUE(document.isObject());
  return document.object();
}

// The report line of one file: it starts with the file's path below the layout.
std::string LineOf(const std::string& report, const std::string& file) {
  // Both the two leading spaces and the space after the name belong to the match, so a longer name
  // that merely begins with file is not taken for it. Without a match the result is empty, which
  // the main caller asserts against before it looks for a reason in the line.
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("  " + file + " ")) return line;
  return {};
}

// A copy of a fixture with one byte of its ELF header replaced.
std::string Patched(const test::TempDir& dir, const std::string& fixture, const std::string& as, size_t at, char byte) {
  // Only the one byte changes and the size stays the same, so the copy differs from an acceptable
  // module in a single respect. The offset has to lie inside the image, as operator[] does not
  // check it.
  std::string image = test::ReadFile(Fixture(fixture));
  image[at] = byte;
  return dir.Write(as, image);
}

// Names, sizes and modification times of everything below folder.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  // The paths are the keys, so comparing two snapshots shows created and removed entries as well
  // as changed ones. The folder itself is not an entry; only what lies below it is.
  std::map<std::string, std::string> seen;
  // With an error_code the iterator reports trouble instead of throwing, and the walk stops at the
  // first error with what it has seen so far.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // lstat describes a symbolic link itself and not its target, so a dangling link is recorded
    // too.
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) continue;
    // The nanoseconds matter: a file rewritten with the same length within the same second would
    // otherwise look untouched.
    seen[it->path().string()] =
        std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return seen;
}

// --- one file per reason -----------------------------------------------------------------

struct Expected {
  std::string file;  // below the layout
  LoadOutcome outcome;
  std::string reason;  // a part of the reason text
  // False for two different cases: accepted modules, and skips that a start passes over in
  // silence, which are the hidden file and the name that does not match "*.dll".
  bool reported;       // a start writes a "skipped" line for it
};

// The constructor lays out the entries and fills expected_ with what should be said about them.
// The test then holds three readings of that one layout against the table: the text report, the
// JSON report and the stderr lines of a start.
class SkipReasons : public ::testing::Test {
 protected:
  SkipReasons() {
    // The three folders of the layout, each with its closing slash so that a file name can be
    // appended directly. The same strings begin the relative paths in expected_ and in the
    // reports.
    const std::string cm = "CardManagers/", fl = "Filters/", pl = "Plug-Ins/";
    Copy("FixCardA", cm + "FixCardA.dll");
    Copy("FixUndefined", cm + "Undefined.dll");
    Copy("FixNeedsAbsent", cm + "NeedsAbsent.dll");
    Copy("FixRefuse", cm + "Refuse.dll");
    Copy("FixNoInfo", cm + "NoInfo.dll");
    Copy("FixThrow", cm + "Throws.dll");
    Copy("FixCardA", cm + ".Hidden.dll");
    // The first third keeps the ELF header at the front of the file while the data it refers to
    // further back is gone, so the file is recognised as a shared object but is shorter than it
    // claims to be.
    std::string whole = test::ReadFile(Fixture("FixCardA"));
    layout_.Write(cm + "Cut.dll", whole.substr(0, whole.size() / 3));
    // e_machine is two bytes wide and only the byte at its offset is replaced; on a little-endian
    // machine that is the low one. The rest of the image remains a whole, valid module, so the
    // machine is the only thing to object to.
    Patched(layout_, "FixCardA", cm + "Foreign.dll", offsetof(ElfW(Ehdr), e_machine), 0x28);
    layout_.Write(cm + "Text.dll", "no shared object\n");
    layout_.Write(cm + "readme.txt", "notes\n");
    // The name matches "*.dll", so the entry gets past the name check and has to be turned down
    // for being a folder.
    layout_.MakeDir(cm + "Folder.dll");
    // A symbolic link can be made without its target existing. nowhere.dll is never written, so
    // following the link leads to nothing.
    fs::create_symlink("nowhere.dll", layout_.File(cm + "Dangling.dll"));
    // Prefix and name together longer than a path may be.
    longName_ = std::string(260 - (layout_.path().size() + 1 + cm.size()), 'L') + ".dll";
    // An example: with a layout path of 20 characters and the 13 of "CardManagers/", the name has
    // 260 - (20 + 1 + 13) = 226 times 'L' and then ".dll", 230 in all. The full path is 20 + 1 +
    // 13 + 230 = 264 characters, and it is 264 for other layout paths as well, since the name
    // shrinks as the path grows. That is beyond the 259 allowed, while the name alone still fits a
    // usual file system.
    layout_.Write(cm + longName_, "x");
    Copy("FixCardA", cm + "Packed.dll");
    packed_ = std::make_unique<test::ScopedInodeFlag>(layout_.File(cm + "Packed.dll"), FS_COMPR_FL);

    // This module lies in Filters/ but claims another kind. It is turned down without using a
    // place in the Filter table, otherwise Filter16.dll below would no longer find one.
    Copy("FixFilterAsCard", fl + "AsCard.dll");
    // Sixteen filters fill the table; the seventeenth finds it full.
    for (int i = 1; i <= 17; ++i) {
      // Two digits keep the names in numeric order when sorted, so Filter17.dll is the last to ask
      // for a place. Without the leading zero, Filter2.dll would come after Filter17.dll and a
      // different file would find the table full.
      char name[32];
      std::snprintf(name, sizeof name, "Filter%02d.dll", i);
      Copy("FixFilter", fl + name);
    }
    Copy("FixPlugIn", pl + "FixPlugIn.dll");

    // Of the seventeen filters only the sixteenth and seventeenth have rows, the two on either
    // side of the limit; the test adds the other fifteen when it counts the modules. The reason
    // texts are parts of the report line, and those of accepted modules also have to contain the
    // kind label and the quoted name exactly as the JSON gives them.
    expected_ = {
        {cm + "FixCardA.dll", LoadOutcome::kAccepted,
         "Card Manager \"CardMgrA\", file version 2, 1, 0, 7, SDK " + SdkVersionText(ZX_SDK_VERSION), false},
        {cm + "Undefined.dll", LoadOutcome::kLoaderError, "undefined symbol: zxf_symbol_nobody_defines", true},
        {cm + "NeedsAbsent.dll", LoadOutcome::kLoaderError, "libzxf_absent.so: cannot open shared object file", true},
        {cm + "Refuse.dll", LoadOutcome::kRefused, "refused by its GetZantrixExtDllInfo", true},
        {cm + "NoInfo.dll", LoadOutcome::kNoInfoExport, "no GetZantrixExtDllInfo export", true},
        {cm + "Throws.dll", LoadOutcome::kThrew, "threw an exception", true},
        {cm + ".Hidden.dll", LoadOutcome::kSkippedHidden, "hidden", false},
        {cm + "Cut.dll", LoadOutcome::kCutShort, "cut short", true},
        {cm + "Foreign.dll", LoadOutcome::kWrongMachine, "another machine", true},
        {cm + "Text.dll", LoadOutcome::kNotSharedObject, "not a shared object", true},
        {cm + "readme.txt", LoadOutcome::kSkippedNotMatching, "does not match \"*.dll\"", false},
        {cm + "Folder.dll", LoadOutcome::kSkippedFolder, "a folder", true},
        {cm + "Dangling.dll", LoadOutcome::kSkippedNotRegular, "not a file", true},
        {cm + longName_, LoadOutcome::kSkippedNameTooLong, "longer than 259 characters", true},
        {fl + "AsCard.dll", LoadOutcome::kWrongKind, "claims to be a Card Manager (kind 1), not a Filter", true},
        {fl + "Filter16.dll", LoadOutcome::kAccepted, "Filter \"FilterA\"", false},
        {fl + "Filter17.dll", LoadOutcome::kTableFull, "the Filter table is full (16 modules)", true},
        {pl + "FixPlugIn.dll", LoadOutcome::kAccepted, "Plugin \"PlugInA\"", false},
    };
    if (packed_->set())
      expected_.push_back({cm + "Packed.dll", LoadOutcome::kSkippedCompressed, "compressed", true});
    else
      std::printf("note: this file system keeps no compression flag; the compressed row is left out\n");
  }

  // A void helper, because ASSERT_TRUE returns from the function it stands in and so cannot be
  // used in a constructor. After a failure the constructor goes on, with the test already marked
  // as failed.
  void Copy(const std::string& fixture, const std::string& as) {
    fs::create_directories(fs::path(layout_.File(as)).parent_path());
    ASSERT_TRUE(test::CopyFile(Fixture(fixture), layout_.File(as))) << as;
  }

  // Runs the built program as a child, so the exit status and the real stdout are tested as well.
  // The layout is the same for both forms, which lets the test compare the two answers row by row.
  ChildResult Inspect(bool json) {
    // The sysfs root names a folder that does not exist, which keeps the PCI devices of the
    // machine running the test out of the report.
    std::vector<std::string> argv = {ZX_ZANTRIX,     "--inspect",    "--layout",
                                     layout_.path(), "--sysfs-root", work_.path() + "/no-sys"};
    if (json) argv.push_back("--json");
    return RunIn(work_.path(), argv, BareEnvironment(work_.path(), work_.path()));
  }

  test::TempDir layout_;
  test::TempDir work_;
  // Its length depends on the temporary folder's path, so it is worked out at run time and kept
  // for both the file and its row in the table.
  std::string longName_;
  // Made only once the file exists, hence a pointer. It is declared after layout_ and therefore
  // destroyed before it, while the file is still there.
  std::unique_ptr<test::ScopedInodeFlag> packed_;
  std::vector<Expected> expected_;
};

TEST_F(SkipReasons, EachReasonIsNamedInBothFormsAndStartsSayTheSame) {
  ChildResult text = Inspect(false);
  EXPECT_EQ(text.code, 1) << "modules were skipped" << text.err;
  ChildResult json = Inspect(true);
  EXPECT_EQ(json.code, 1) << json.err;
  QJsonObject root = ParseJson(json.out);
  // Keyed by the path below the layout, so each row finds its module without relying on the order
  // of the array.
  std::map<std::string, QJsonObject> byFile;
  for (const QJsonValue& v : root["modules"].toArray())
    byFile[v.toObject()["file"].toString().toStdString()] = v.toObject();
  EXPECT_EQ(root["exitStatus"].toInt(), 1);

  // What a start writes to stderr, from the registry the window uses.
  char* said = nullptr;
  size_t saidSize = 0;
  // The stream writes into memory it allocates itself. said and saidSize can be relied on only
  // after a flush or the fclose below, and the buffer then belongs to the caller, who frees it.
  std::FILE* stream = open_memstream(&said, &saidSize);
  {
    // The inner block ends the registry's life before the stream is closed, so the registry never
    // holds a closed stream.
    extensions::ExtensionRegistry registry(layout_.path() + "/");
    // The target has to be set before ScanAll, as it is the scan that produces the lines.
    registry.ReportSkipsTo(stream);
    registry.ScanAll();
  }
  std::fclose(stream);
  std::string startLines(said, saidSize);
  std::free(said);

  for (const Expected& e : expected_) {
    SCOPED_TRACE(e.file);
    // LineOf finds the row by its path, so a reason printed under another file cannot satisfy the
    // checks that follow.
    std::string line = LineOf(text.out, e.file);
    ASSERT_FALSE(line.empty()) << text.out;
    EXPECT_THAT(line, ::testing::HasSubstr(e.reason));
    // The line of an accepted module is not required to carry an outcome name; its kind, name and
    // version are what identify it.
    if (e.outcome != LoadOutcome::kAccepted) {
      EXPECT_THAT(line, ::testing::HasSubstr(OutcomeName(e.outcome)));
    }
    // The remark has to appear for silent skips and nowhere else. .Hidden.dll has it; Refuse.dll
    // does not, since a start reports it, and neither does FixCardA.dll, which was accepted.
    EXPECT_EQ(line.find("a start says nothing") != std::string::npos,
              e.outcome != LoadOutcome::kAccepted && !e.reported);

    // Asserted before the lookup, because operator[] would add an empty object for a missing file
    // and turn one clear failure into several obscure ones.
    ASSERT_EQ(byFile.count(e.file), 1u);
    const QJsonObject& m = byFile[e.file];
    EXPECT_EQ(m["outcome"].toString().toStdString(), OutcomeName(e.outcome));
    EXPECT_EQ(m["reportedAtStart"].toBool(), e.reported);
    // An accepted module has no reason to compare, so its kind label and quoted name are joined
    // instead, as in: Card Manager "CardMgrA".
    std::string detail = e.outcome == LoadOutcome::kAccepted
                             ? (m["kindLabel"].toString() + " \"" + m["name"].toString() + "\"").toStdString()
                             : m["reason"].toString().toStdString();
    // The direction of the comparison changes. For an accepted module the table's text is the
    // longer one, with version and SDK after the name, and has to contain the JSON's; for a skip
    // the JSON's reason is the longer one and has to contain the table's part.
    if (e.outcome == LoadOutcome::kAccepted)
      EXPECT_THAT(e.reason, ::testing::HasSubstr(detail));
    else
      EXPECT_THAT(detail, ::testing::HasSubstr(e.reason));

    // One line at start for each reported skip, with the inspector's own reason.
    std::string startLine = "zantrix: skipped " + e.file + ": ";
    // The newline is part of the expected text, so the line of a start has to end exactly where
    // the JSON's reason ends. A mere beginning of the reason would not pass.
    if (e.reported)
      EXPECT_THAT(startLines, ::testing::HasSubstr(startLine + m["reason"].toString().toStdString() + "\n"));
    else
      EXPECT_THAT(startLines, ::testing::Not(::testing::HasSubstr(startLine)));
  }
  // Nothing beyond the layout's entries, and the scan order of a start.
  EXPECT_EQ(root["modules"].toArray().size(), static_cast<qsizetype>(expected_.size() + 15))
      << "fifteen more accepted filters";
  // find gives the first mention of each folder, so these two comparisons fix the order of the
  // three groups in the report.
  EXPECT_LT(text.out.find("CardManagers/"), text.out.find("Filters/"));
  EXPECT_LT(text.out.find("Filters/"), text.out.find("Plug-Ins/"));
}

// --- settings and model file rows ----------------------------------------------------------

constexpr const char* kTwoCategoryModels = R"(<ModelData>
  <Chips><Chip VendorID="1131" Name="Saa"><Dev ID="7160"/><Dev ID="7162"/></Chip><Chip VendorID="14F1"><Dev ID="8800"/></Chip></Chips>
  <Models>
    <Model Name="Alpha" Category="Capture" DefModelID="11"><Chips><V Service="zxcap" SubSystemID="22220001"/></Chips></Model>
    <Model Name="Beta" Category="Tuner" CapAudioModelID="3"><Chips><V SubSystemID="33330002"/></Chips></Model>
    <Model Name="Gamma" Category="Radio"><Chips><V SubSystemID="44440003"/></Chips></Model>
  </Models>
  <Categorys>
    <Category Name="Capture"><API Ver="5"><DefaultCardManager Name="Cap.dll"/>
      <DLL Function="VA"><DLLEntity DllName="CapVideo.dll"/></DLL></API></Category>
    <Category Name="Tuner"><API Ver="5"><DefaultCardManager Name="Tune.dll"/></API></Category>
    <Category Name="Radio"><API Ver="4"><DefaultCardManager Name="Radio.dll"/></API></Category>
  </Categorys>
</ModelData>)";

// Calls Inspect within the test process, where its result can be examined field by field before it
// is formatted. A test writes settings and models into work_, modules into layout_ and devices
// into tree_, then calls RunInspect as often as it changes the files.
class InspectInProcess : public ::testing::Test {
 protected:
  Inspection RunInspect() {
    // A new registry for each call, so that no module accepted in an earlier call takes up a place
    // or counts as already seen. It ends with the call, while the Inspection is returned by value
    // and used afterwards.
    extensions::ExtensionRegistry registry(layout_.path() + "/");
    InspectOptions options;
    options.executableFolder = layout_.path() + "/";
    // The devices come from the fake tree and not from the machine's own /sys, so the results are
    // the same on any host.
    options.sysfsRoot = tree_.root();
    options.homeFolder = work_.path();
    return Inspect(options, registry);
  }

  test::TempDir layout_;
  test::TempDir work_;
  // Makes work_ the current folder for the length of the test, which is where the settings and
  // model files are looked for. It has to come after work_, whose path it needs; being destroyed
  // first, it is also gone before the folder is.
  test::ScopedWorkingFolder here_{work_.path()};
  // Lies inside layout_ and not in work_, so the tree does not appear in the snapshots of work_.
  // Until a test calls Add it holds no devices.
  test::SysfsTree tree_{layout_.path() + "/sys"};
};

TEST_F(InspectInProcess, SettingsFileRowsAreReadAsAStartReadsThemAndLeftAsTheyAre) {
  struct Row {
    const char* contents;  // null: no file
    settings::SettingsFileState state;
    int line, column;
    const char* modelFile;
    // 7 is the default and 3 what the files set. The broken file holds a 3 ahead of its error and
    // still yields 7: a file that does not parse contributes nothing, not even the part already
    // read. The file with the zero character is used, so its 3 counts.
    int32_t logLevel;
    // Tells a level that the file sets from one that is the default, which the number alone could
    // not show if a file happened to name the default.
    bool levelInFile;
    const char* why;
  } rows[] = {
      {nullptr, settings::SettingsFileState::kMissing, 0, 0, "ModelsNew.xml", 7, false, "missing: every default"},
      {"<Root>\n  <Setting Name=\"LogLevel\" Type=\"1\" Length=\"0\" Data=\"3\">\n</Root>",
       settings::SettingsFileState::kBroken, 3, 3, "ModelsNew.xml", 7, false, "an unclosed element: defaults"},
      {"<?xml version=\"1.0\"?>\n<Root><Setting Name=\"LogLevel\" Type=\"1\" Length=\"0\" Data=\"3\"/>"
       "<Setting Name=\"ModelDataFileName\" Type=\"3\" Length=\"0\" Data=\"Other.xml\"/></Root>",
       settings::SettingsFileState::kFound, 0, 0, "Other.xml", 3, true, "fine: the file's values"},
      {"<Root><Setting Name=\"LogLevel\" Type=\"1\" Length=\"0\" Data=\"3\"/>\n"
       "<Setting Name=\"Note\" Type=\"3\" Data=\"a&#0;b\"/></Root>",
       settings::SettingsFileState::kUnkeptText, 2, 38, "ModelsNew.xml", 3, true,
       "a reference to a zero character: read"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    std::string file = work_.File("Zantrix.xml");
    // The previous row's file has to go first, or the row without contents would read it. Removing
    // a file that does not exist is no error.
    std::filesystem::remove(file);
    if (r.contents) work_.Write("Zantrix.xml", r.contents);
    // Taken after the row's own file is written, so any difference afterwards comes from the
    // inspection.
    auto before = Snapshot(work_.path());
    Inspection in = RunInspect();
    EXPECT_EQ(Snapshot(work_.path()), before) << "nothing created, copied or saved";
    EXPECT_EQ(in.settings.check.state, r.state);
    EXPECT_EQ(in.settings.check.line, r.line);
    EXPECT_EQ(in.settings.check.column, r.column);
    EXPECT_EQ(in.settings.values.modelDataFileName, r.modelFile);
    EXPECT_EQ(in.settings.values.logLevel, r.logLevel);
    EXPECT_EQ(in.settings.values.logLevelInFile, r.levelInFile);
    EXPECT_EQ(in.settings.values.logFolder, work_.path() + "/Zantrix_Log") << "the default, never created";
    EXPECT_FALSE(in.settings.logFolderExists);
    // The JSON is made from the same Inspection, so a difference from the fields checked above
    // lies in the formatting and not in the reading.
    QJsonObject json = ParseJson(FormatJson(in))["settings"].toObject();
    EXPECT_EQ(json["state"].toString().toStdString(), SettingsStateName(r.state));
    EXPECT_EQ(json["values"].toObject()["LogLevel"].toObject()["value"].toInt(), r.logLevel);
    // Rows without a position are not asked for one in the text.
    if (r.line) {
      EXPECT_EQ(json["line"].toInt(), r.line);
      EXPECT_THAT(FormatText(in), ::testing::HasSubstr(" at line " + std::to_string(r.line) + ", column " +
                                                       std::to_string(r.column) + ": "));
    }
  }
}

TEST_F(InspectInProcess, ModelFileRowsSayWhyAndWhere) {
  struct Row {
    const char* contents;  // null: no file; "" with folder: a folder
    bool folder;
    hwid::ModelLoadStatus status;
    const char* detail;
    int line, column;
    const char* why;
  } rows[] = {
      {nullptr, false, hwid::ModelLoadStatus::kMissing, "no such file", 0, 0, "missing"},
      {nullptr, true, hwid::ModelLoadStatus::kNotRegularFile, "not a regular file", 0, 0, "a folder under the name"},
      {"<ModelData>\n  <Chips>\n    <Chip VendorID=\"1131\"\n  </Chips>\n</ModelData>", false,
       hwid::ModelLoadStatus::kNotXml, "Error parsing start element tag", 4, 3, "a tag left open"},
      {"<ModelData>\n  <Chips/>\n  <Models><Model Name=\"A\" Name=\"B\"/></Models>\n</ModelData>", false,
       hwid::ModelLoadStatus::kNotXml, "an attribute given twice in <Model>", 3, 12, "what pugixml lets through"},
      {"<ModelData><Chips/><Models/></ModelData>", false, hwid::ModelLoadStatus::kNoSections, "no Categorys", 0, 0,
       "no Categorys"},
      {kTwoCategoryModels, false, hwid::ModelLoadStatus::kLoaded, "", 0, 0, "fine"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    std::error_code ec;
    // remove_all, because the previous row may have left either a file or a folder under this
    // name. The error code keeps it from throwing.
    std::filesystem::remove_all(work_.File("ModelsNew.xml"), ec);
    if (r.folder) work_.MakeDir("ModelsNew.xml");
    if (r.contents) work_.Write("ModelsNew.xml", r.contents);
    Inspection in = RunInspect();
    EXPECT_EQ(in.models.result.status, r.status);
    EXPECT_EQ(in.models.result.detail, r.detail);
    EXPECT_EQ(in.models.result.line, r.line);
    EXPECT_EQ(in.models.result.column, r.column);
    // The layout holds no modules in this test, so the model file alone decides the exit status.
    EXPECT_EQ(in.ExitStatus(), r.status == hwid::ModelLoadStatus::kLoaded ? 0 : 1);
    QJsonObject json = ParseJson(FormatJson(in))["modelDatabase"].toObject();
    EXPECT_EQ(json["status"].toString().toStdString(), ModelStatusName(r.status));
    EXPECT_EQ(json["line"].toInt(), r.line);
    if (r.line) {
      EXPECT_THAT(FormatText(in),
                  ::testing::HasSubstr("at line " + std::to_string(r.line) + ", column " + std::to_string(r.column)));
    }
    // The counts belong to kTwoCategoryModels: the chips 1131 and 14F1, the device IDs 7160, 7162
    // and 8800, and three each of models and categories.
    if (r.status == hwid::ModelLoadStatus::kLoaded) {
      EXPECT_EQ(in.models.counts.chips, 2);
      EXPECT_EQ(in.models.counts.deviceIds, 3);
      EXPECT_EQ(in.models.counts.models, 3);
      EXPECT_EQ(in.models.counts.categories, 3);
      EXPECT_EQ(json["counts"].toObject()["deviceIds"].toInt(), 3);
    }
  }
}

// Two boards of two categories, one of a third category the version does not serve, and a
// device of no known chip; Cap.dll and MgrKolbe.dll are installed, Tune.dll is not.
TEST_F(InspectInProcess, PagesAreTheEntriesAStartSelectsInItsOrder) {
  work_.Write("ModelsNew.xml", kTwoCategoryModels);
  // The values are vendor, device, subsystem vendor, subsystem device, revision and driver. The
  // subsystem ID puts the device before the vendor: 0x0001 and 0x2222 become SUBSYS_22220001,
  // which is the SubSystemID of model Alpha. The next two lines reach Beta with 33330002 and Gamma
  // with 44440003 in the same way.
  tree_.Add({"0000:01:00.0", 0x1131, 0x7160, 0x0001, 0x2222, 1, "zxcap"});
  // An empty driver leaves this device without a driver link. Beta's entry names no service, so it
  // is identified all the same.
  tree_.Add({"0000:02:00.0", 0x14F1, 0x8800, 0x0002, 0x3333, 2, ""});
  tree_.Add({"0000:03:00.0", 0x1131, 0x7162, 0x0003, 0x4444, 0, "other"});
  tree_.Add({"0000:04:00.0", 0x8086, 0x1234, 0x0000, 0x0000, 0, "ahci"});
  fs::create_directories(layout_.File("CardManagers"));
  // Only the file name ties a module to its entry: Cap.dll is the default card manager of Capture,
  // while the module inside calls itself CardMgrA. The tab check further down relies on the two
  // names being different.
  ASSERT_TRUE(test::CopyFile(Fixture("FixCardA"), layout_.File("CardManagers/Cap.dll")));
  ASSERT_TRUE(test::CopyFile(Fixture("FixCardB"), layout_.File("CardManagers/MgrKolbe.dll")));

  Inspection in = RunInspect();
  // An ASSERT, since the lines below index the devices up to 3.
  ASSERT_EQ(in.devices.size(), 4u);
  EXPECT_THAT(in.devices[0].models, ::testing::ElementsAre("Alpha"));
  EXPECT_EQ(in.devices[0].hardwareId, "PCI\\VEN_1131&DEV_7160&SUBSYS_22220001&REV_01");
  EXPECT_EQ(in.devices[0].service, "zxcap");
  EXPECT_THAT(in.devices[1].models, ::testing::ElementsAre("Beta"));
  EXPECT_THAT(in.devices[2].models, ::testing::ElementsAre("Gamma"));
  EXPECT_FALSE(in.devices[3].knownChip);
  EXPECT_EQ(in.devices[3].hardwareId, "PCI\\VEN_8086&DEV_1234&SUBSYS_00000000&REV_00") << "listed all the same";
  // Radio's only API entry has Ver="4", so its device is identified as Gamma but the category gets
  // no card manager.
  EXPECT_THAT(in.unservedCategories, ::testing::ElementsAre("Radio"));

  // A real start over the same layout, current directory and machine.
  std::vector<std::string> started, tabs;
  {
    // The objects the dialog uses are declared before it and so outlive it. The current folder is
    // still work_, so the start reads the same model file as the inspection did.
    test::ScriptedPrompts prompts;
    app::AppEnvironment environment;
    environment.executableFolder = layout_.path() + "/";
    environment.homeFolder = work_.path();
    environment.prompts = &prompts;
    environment.sysfsRoot = tree_.root();
    extensions::ExtensionRegistry registry(environment.executableFolder);
    app::MainDialog dialog(environment, registry);
    dialog.Initialise();
    ASSERT_TRUE(dialog.modelsReady());
    // Copied out as text while the dialog exists, because the table belongs to its model database.
    for (const auto& [category, entry] : dialog.modelDatabase()->cardManagerTable())
      started.push_back(category + ":" + entry.Name);
    // Starts at 1 because tab 0 is Home, which is no device page.
    for (int i = 1; i < dialog.tabControl()->count(); ++i)
      tabs.push_back(dialog.tabControl()->TabText(i).toStdString());
    dialog.Destroy();
  }
  std::vector<std::string> listed, pages;
  for (const PageRow& p : in.pages) {
    // The built-in entries are in in.pages too but not in the card manager table of a start, so
    // they are left out of this comparison.
    if (!p.builtIn) listed.push_back(p.category + ":" + p.entry.Name);
    if (p.givesPage()) pages.push_back(p.builtIn ? std::string("built-in ") + p.entry.Name : p.category);
  }
  EXPECT_EQ(listed, started) << "the entries a start selects, in its order";
  // Tune.dll is listed although it is not installed: being selected depends on the devices and the
  // model file, getting a page also on the module being there.
  EXPECT_THAT(listed, ::testing::ElementsAre("Capture:Cap.dll", "Tuner:Tune.dll"));
  EXPECT_THAT(pages, ::testing::ElementsAre("Capture", "built-in MgrKolbe.dll"));
  // Every page listed is a tab of the real start, in tab order, named after its card manager.
  std::vector<std::string> listedTabs;
  // A page knows the path of its card manager but a tab shows the name the module gives itself.
  // The path therefore leads to the accepted module's row, and its name is what gets compared with
  // the tabs.
  for (const PageRow& p : in.pages)
    if (p.givesPage())
      for (const ModuleRow& m : in.modules)
        if (m.outcome == extensions::LoadOutcome::kAccepted && layout_.File(m.relativePath) == p.cardManagerPath)
          listedTabs.push_back(m.name);
  EXPECT_EQ(listedTabs, tabs) << "the pages listed are the device tabs a start shows";
  EXPECT_THAT(tabs, ::testing::ElementsAre("CardMgrA", "CardMgrB"));
  ASSERT_FALSE(in.pages.empty());
  // Capture has a single DLLEntity, CapVideo.dll, and its Function="VA" arrives in the entry as
  // Flags 0x3.
  EXPECT_EQ(in.pages[0].entry.DllCount, 1);
  EXPECT_EQ(in.pages[0].entry.Dlls[0].Flags, 0x3u);

  QJsonObject json = ParseJson(FormatJson(in));
  QJsonArray jsonPages = json["pages"].toArray();
  // Entries that give no page are in the array as well, so six rows stand against the two pages
  // counted in the text below. The ASSERT protects the indexing that follows.
  ASSERT_EQ(jsonPages.size(), 6) << "two selected entries, then the four built-in ones";
  EXPECT_EQ(jsonPages[0].toObject()["cardManager"].toString(), "Cap.dll");
  EXPECT_TRUE(jsonPages[0].toObject()["givesPage"].toBool());
  EXPECT_FALSE(jsonPages[1].toObject()["givesPage"].toBool()) << "Tune.dll is not installed";
  EXPECT_EQ(jsonPages[2].toObject()["source"].toString(), "built-in");
  EXPECT_EQ(jsonPages[0].toObject()["dlls"].toArray()[0].toObject()["name"].toString(), "CapVideo.dll");
  std::string text = FormatText(in);
  EXPECT_THAT(text, ::testing::HasSubstr("Device pages a start creates: 2"));
  EXPECT_THAT(text, ::testing::HasSubstr("category \"Radio\" has no card manager for APIVersion 5"));
}

// The window holds seven device pages beside Home: entries past the seventh installed one
// are listed as getting none, in both forms.
TEST(InspectPages, InstalledEntriesBeyondTheWindowsRoomGetNoPage) {
  // Put together by hand, without files or a registry, since only the counting of places and the
  // formatting are tested here.
  Inspection in;
  in.layout = "/layout/";
  for (int i = 0; i < 10; ++i) {
    PageRow row;
    row.builtIn = true;
    std::snprintf(row.entry.Name, sizeof row.entry.Name, "Card%d.dll", i);
    if (i != 2) {  // Card2.dll is not installed
      // Both fields are set for an installed entry. Card2.dll keeps their defaults, and that alone
      // makes its row count as not installed.
      row.cardManager = i;
      row.cardManagerPath = "/layout/CardManagers/Card" + std::to_string(i) + ".dll";
    }
    in.pages.push_back(row);
  }
  // Only installed entries use up the seven places. Cards 0, 1, 3, 4, 5, 6 and 7 take them,
  // Card2.dll takes none, and Card8.dll and Card9.dll come too late. If the missing card were
  // counted, Card7.dll would already lose its page.
  MarkPagesWithoutRoom(in.pages, 7);
  std::vector<bool> gives;
  for (const PageRow& p : in.pages) gives.push_back(p.givesPage());
  EXPECT_THAT(gives, ::testing::ElementsAre(true, true, false, true, true, true, true, true, false, false));
  // Lacking room does not change whether an entry is installed; the two stay separate so that the
  // report can say which of them is the cause.
  EXPECT_TRUE(in.pages[9].installed());

  std::string text = FormatText(in);
  EXPECT_THAT(text, ::testing::HasSubstr("Device pages a start creates: 7"));
  EXPECT_THAT(text, ::testing::HasSubstr("CardManagers/Card8.dll, but no page: the window's pages are all taken"));
  QJsonArray pages = ParseJson(FormatJson(in))["pages"].toArray();
  ASSERT_EQ(pages.size(), 10);
  EXPECT_TRUE(pages[7].toObject()["givesPage"].toBool());
  // The key is left out where it does not apply, and not written as false.
  EXPECT_FALSE(pages[7].toObject().contains("noRoom"));
  EXPECT_FALSE(pages[8].toObject()["givesPage"].toBool());
  EXPECT_TRUE(pages[8].toObject()["installed"].toBool());
  EXPECT_TRUE(pages[8].toObject()["noRoom"].toBool());
  EXPECT_FALSE(pages[2].toObject()["installed"].toBool());
}

// --- the command line and the promise to write nothing --------------------------------------

// Our words are read before anything happens, the toolkit's by Qt as the window's application
// object is made: a word that is no option of ours or of Qt's opens no window and writes no
// file, and beside a request no toolkit option is taken. The child would have a display
// (offscreen), so a word taken for the window's would hang until the deadline and leave
// Zantrix.xml behind.
TEST(InspectCommand, TheCommandLineIsReadWholeInTheGnuForm) {
  test::TempDir work, layout;
  fs::create_directories(layout.File("CardManagers"));
  ASSERT_TRUE(test::CopyFile(Fixture("FixCardA"), layout.File("CardManagers/FixCardA.dll")));
  struct Row {
    std::vector<std::string> args;
    // In these rows 2 stands for a command line that is not accepted and 3 for having no display
    // at all. 1 is used both for a display that cannot be opened and for an inspection that found
    // something amiss.
    int code;
    const char* out;                                    // a part of stdout
    const char* err;                                    // a part of stderr
    const char* display = "QT_QPA_PLATFORM=offscreen";  // null: none
  } rows[] = {
      {{"--help"}, 0, "Usage: zantrix [TOOLKIT OPTION]...", ""},
      {{"--help"}, 0, "\n  124  a call into an extension did not return within the call time limit\n", ""},
      {{"-h"}, 0, "  or:  zantrix --inspect [--json] [--layout DIR] [--modules-only]", ""},
      {{"--version"}, 0, "zantrix " ZX_PROGRAM_VERSION "\n", ""},
      {{"-V"}, 0, "zantrix " ZX_PROGRAM_VERSION "\n", ""},
      {{"--bogus"}, 2, "", "zantrix: unrecognized option '--bogus'\nTry 'zantrix --help'"},
      {{"--inspcet"}, 2, "", "unrecognized option '--inspcet'"},
      {{"-x"}, 2, "", "unrecognized option '-x'"},
      {{"-"}, 2, "", "unexpected argument '-'"},
      {{"-platform"}, 2, "", "option '-platform' requires an argument"},
      {{"--platform"}, 2, "", "option '--platform' requires an argument"},
      // Qt takes its own options, whichever they are, and leaves the word that is nobody's.
      {{"-style=fusion", "-qdebug", "--bogus"}, 2, "", "unrecognized option '--bogus'"},
      {{"--inspect", "-platform", "offscreen"}, 2, "", "unrecognized option '-platform'"},
      {{"--version", "-reverse"}, 2, "", "unrecognized option '-reverse'"},
      {{"stray"}, 2, "", "unexpected argument 'stray'"},
      {{"--inspect", "--bogus"}, 2, "", "unrecognized option '--bogus'"},
      {{"--json"}, 2, "", "option '--json' needs --inspect"},
      {{"--modules-only"}, 2, "", "option '--modules-only' needs --inspect"},
      {{"--inspect", "--layout"}, 2, "", "option '--layout' requires an argument"},
      {{"--inspect", "--layout", work.path() + "/none"}, 2, "", "is not a folder"},
      // No model file in the author's folder: the modules alone decide.
      {{"--inspect", "--layout", layout.path()}, 1, "Model database", ""},
      {{"--inspect", "--modules-only", "--layout", layout.path()}, 0, "not asked (--modules-only)", ""},
      // No display: a status of its own, and the way out.
      {{}, 3, "", "xvfb-run -a", nullptr},
      // A display that cannot be opened: the toolkit says why, and the program ends, not aborts.
      {{}, 1, "", "zantrix: the display could not be opened\n", "DISPLAY=:31999"},
      {{}, 1, "", "zantrix: the display could not be opened\n", "QT_QPA_PLATFORM=no-such-platform"},
  };
  for (const Row& r : rows) {
    std::vector<std::string> argv = {ZX_ZANTRIX};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    std::vector<std::string> env = BareEnvironment(work.path(), work.path());
    // The row holds the whole "NAME=value" entry. A null adds nothing and leaves the bare
    // environment, in which there is no display.
    if (r.display) env.push_back(r.display);
    // Ten seconds instead of the default thirty, because a row that wrongly opens the window runs
    // into the deadline. It then shows up as code -1.
    ChildResult run = RunIn(work.path(), argv, env, false, 10);
    SCOPED_TRACE(r.args.empty() ? (r.display ? r.display : "(no display)") : r.args.front() + " ... " + r.args.back());
    EXPECT_EQ(run.code, r.code) << run.err;
    EXPECT_THAT(run.out, ::testing::HasSubstr(r.out));
    EXPECT_THAT(run.err, ::testing::HasSubstr(r.err));
    // Rows with status 1 are left out because an inspection with findings prints its report on
    // stdout and still ends with 1.
    if (r.code >= 2) {
      EXPECT_EQ(run.out, "") << "errors go to stderr only";
    }
    // work is the current folder, HOME and the runtime folder all at once, so a file dropped in
    // any of them shows here. It is not emptied between rows: once something is written, the later
    // rows fail too, and the first failing row is the one to look at.
    EXPECT_TRUE(fs::is_empty(work.path())) << "something was written";
  }
}

// No display, no lock, no file: as root in a writable folder (where nothing stops a write)
// and as nobody in a folder it may not write to.
TEST(InspectCommand, WritesNothingAnywhereWithoutADisplay) {
  test::NobodyDir bin, layout, work, home, runtime;
  const std::string zantrix = bin.Copy(ZX_ZANTRIX);
  // A complete environment entry, which is added only for the run as nobody further down.
  const std::string libraries = bin.FixtureLibraryPath();
  ASSERT_FALSE(zantrix.empty() || libraries.empty());
  fs::create_directories(layout.File("CardManagers"));
  ASSERT_TRUE(test::CopyFile(Fixture("FixCardA"), layout.File("CardManagers/MgrKolbe.dll")));
  ASSERT_TRUE(test::CopyFile(Fixture("FixRefuse"), layout.File("CardManagers/Refuse.dll")));
  // This file makes the settings state "found", while the LogFolder set next names a folder that
  // does not exist, so that creating it would show.
  work.Write("ModelsNew.xml", kTwoCategoryModels);
  work.Write("Zantrix.xml",
             "<Root><Setting Name=\"LogFolder\" Type=\"3\" Length=\"0\" Data=\"" + home.path() + "/Logs\"/></Root>");
  std::vector<std::string> argv = {zantrix, "--inspect", "--layout", layout.path()};
  auto before =
      std::vector{Snapshot(work.path()), Snapshot(home.path()), Snapshot(runtime.path()), Snapshot(layout.path())};
  // A lambda, so that each call looks at the folders anew. It lists them in the same order as
  // before, as the vectors are compared element by element.
  auto after = [&] {
    return std::vector{Snapshot(work.path()), Snapshot(home.path()), Snapshot(runtime.path()), Snapshot(layout.path())};
  };

  ChildResult asRoot = RunIn(work.path(), argv, BareEnvironment(home.path(), runtime.path()));
  EXPECT_EQ(asRoot.code, 1) << "Refuse.dll was skipped; " << asRoot.err;
  EXPECT_THAT(asRoot.out, ::testing::HasSubstr("State  found"));
  EXPECT_THAT(asRoot.out, ::testing::HasSubstr(home.path() + "/Logs"));
  EXPECT_EQ(after(), before);
  EXPECT_FALSE(test::FileExists(home.path() + "/Logs"));

  // A failure and not a skip: without root the second half of the promise stays untested, and the
  // run should not look complete.
  if (!test::CanRunAsNobody()) {
    ADD_FAILURE() << "the read-only case needs root to start a child as nobody";
    return;
  }
  // Takes the write permission away from everyone. Neither this nor the change back disturbs the
  // comparison, as a snapshot holds sizes and modification times but no modes.
  chmod(work.path().c_str(), 0555);
  std::vector<std::string> env = BareEnvironment(home.path(), runtime.path());
  env.push_back(libraries);
  ChildResult asNobody = RunIn(work.path(), argv, env, true);
  // Restored before any check, so that the folder can be cleaned up whatever the checks find.
  chmod(work.path().c_str(), 0755);
  EXPECT_EQ(asNobody.code, 1) << asNobody.err;
  EXPECT_THAT(asNobody.out, ::testing::HasSubstr("refused by its GetZantrixExtDllInfo"));
  EXPECT_THAT(asNobody.out, ::testing::HasSubstr("Model database"));
  // Not even a complaint about the folder being read-only may appear, which would betray an
  // attempt to write.
  EXPECT_EQ(asNobody.err, "");
  EXPECT_EQ(after(), before);
}

// The windowed program, copied beside a layout of its own (extensions lie beside the
// executable), tells stderr what it skipped and stays silent on what it passes over. The
// platform is the command line's, among other toolkit options that Qt takes for itself.
TEST(InspectCommand, TheWindowedStartNamesEverySkippedModuleOnStderr) {
  test::TempDir layout, work;
  fs::create_directories(layout.File("CardManagers"));
  // The program takes the folder it lies in as its layout, so the copy goes next to CardManagers
  // and no --layout is passed.
  ASSERT_TRUE(test::CopyFile(ZX_ZANTRIX, layout.File("zantrix")));
  ASSERT_TRUE(test::CopyFile(Fixture("FixCardA"), layout.File("CardManagers/FixCardA.dll")));
  ASSERT_TRUE(test::CopyFile(Fixture("FixRefuse"), layout.File("CardManagers/Refuse.dll")));
  ASSERT_TRUE(test::CopyFile(Fixture("FixRefuse"), layout.File("CardManagers/.Hidden.dll")));
  layout.Write("CardManagers/notes.txt", "x");
  layout.MakeDir("CardManagers/Folder.dll");
  // Names no display and no platform, so the window can come up only if "-platform offscreen" is
  // taken from the command line.
  std::vector<std::string> env = BareEnvironment(work.path(), work.path());
  // The window stays up until the test ends it, once the last entry of the listing
  // (".HIDDEN.DLL" to "REFUSE.DLL", as NTFS orders them) has been reported.
  ChildResult run = RunIn(
      work.path(),
      {layout.File("zantrix"), "-platform", "offscreen", "-style=fusion", "--reverse", "-qwindowtitle", "Zantrix"}, env,
      false, 60,
      "Refuse.dll: refused by its GetZantrixExtDllInfo (it answered 0); it stays loaded, "
      "unused, as its information call ran\n");
  // Only lines with the program's own prefix are kept, so messages from the toolkit do not disturb
  // the exact list. The exit code is not checked, because the test itself kills the program.
  std::vector<std::string> skipped;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("zantrix: ")) skipped.push_back(line);
  EXPECT_THAT(skipped, ::testing::ElementsAre("zantrix: skipped CardManagers/Folder.dll: a folder",
                                              "zantrix: skipped CardManagers/Refuse.dll: refused by its "
                                              "GetZantrixExtDllInfo (it answered 0); it stays loaded, unused, "
                                              "as its information call ran"))
      << run.err;
}

// --- what the inspector adds to a start's reasons ----------------------------------------------

TEST_F(InspectInProcess, ModulesThatCannotBothBeMeantAreFlagged) {
  fs::create_directories(layout_.File("CardManagers"));
  // One fixture under three names: all three call themselves CardMgrA, and two of the file names
  // become equal once case is ignored. This needs a file system that tells MgrKolbe.dll and
  // mgrkolbe.DLL apart.
  for (const char* as : {"CardManagers/DemoCapture.dll", "CardManagers/MgrKolbe.dll", "CardManagers/mgrkolbe.DLL"})
    ASSERT_TRUE(test::CopyFile(Fixture("FixCardA"), layout_.File(as)));
  Inspection in = RunInspect();
  ASSERT_EQ(in.clashes.size(), 2u);
  // A module can belong to more than one clash: the two spellings of MgrKolbe are in this group of
  // three and again in the pair below.
  EXPECT_EQ(in.clashes[0].kind, ClashKind::kSameName);
  EXPECT_EQ(in.clashes[0].name, "CardMgrA");
  EXPECT_THAT(in.clashes[0].files,
              ::testing::UnorderedElementsAre("CardManagers/DemoCapture.dll", "CardManagers/MgrKolbe.dll",
                                              "CardManagers/mgrkolbe.DLL"));
  EXPECT_EQ(in.clashes[1].kind, ClashKind::kNamesDifferOnlyInCase);
  EXPECT_THAT(in.clashes[1].files,
              ::testing::UnorderedElementsAre("CardManagers/MgrKolbe.dll", "CardManagers/mgrkolbe.DLL"));
  EXPECT_EQ(in.ExitStatus(), 1) << "every module was accepted, but they clash";

  EXPECT_THAT(FormatText(in), ::testing::HasSubstr("clash: file names that differ only in case (CardManagers/"));
  EXPECT_THAT(FormatText(in), ::testing::HasSubstr("clash: 3 Card Manager modules named \"CardMgrA\""));
  QJsonObject root = ParseJson(FormatJson(in));
  EXPECT_EQ(root["schemaVersion"].toInt(), kJsonSchemaVersion);
  QJsonArray clashes = root["clashes"].toArray();
  ASSERT_EQ(clashes.size(), 2);
  EXPECT_EQ(clashes[0].toObject()["kind"].toString(), "same-name");
  EXPECT_EQ(clashes[0].toObject()["files"].toArray().size(), 3);
  EXPECT_EQ(clashes[1].toObject()["kind"].toString(), "names-differ-only-in-case");
}

TEST_F(InspectInProcess, ForeignModulesAndBrokenLinksSayWhatWasFound) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the expected texts name x86-64 as this program's machine";
#endif
  const std::string cm = "CardManagers/";
  fs::create_directories(layout_.File(cm));
  std::string image = test::ReadFile(Fixture("FixCardA"));
  // Each call starts from the unchanged image, so the replacements of one file do not carry over
  // to the next.
  auto patched = [&](const std::string& as, std::vector<std::pair<size_t, char>> bytes) {
    std::string copy = image;
    for (auto [at, byte] : bytes) copy[at] = byte;
    layout_.Write(cm + as, copy);
  };
  // The field has the same offset in the 32-bit and the 64-bit ELF header, so it also serves for
  // I386.dll, whose class byte is changed.
  const size_t machine = offsetof(ElfW(Ehdr), e_machine);
  // e_machine is written as two bytes, the low one first, as befits a little-endian file. The
  // class byte changes as well, since the text has to say 32-bit.
  patched("I386.dll", {{EI_CLASS, ELFCLASS32}, {machine, EM_386}, {machine + 1, 0}});
  // EM_AARCH64 is 183, more than a signed char can hold, hence the cast.
  patched("Arm64.dll", {{machine, static_cast<char>(EM_AARCH64)}, {machine + 1, 0}});
  // With the data byte set to big-endian, e_machine is read high byte first, so the 0 comes before
  // EM_PPC64. In the order of the other two files the number would be a different machine.
  patched("BigEndian.dll", {{EI_DATA, ELFDATA2MSB}, {machine, 0}, {machine + 1, EM_PPC64}});
  fs::create_symlink("gone/Card.dll", layout_.File(cm + "Dangling.dll"));
  ASSERT_TRUE(test::CopyFile(Fixture("FixRefuse"), layout_.File(cm + "Refuse.dll")));
  // Accepted, so it stays loaded, and with it the fixtures' recorder library that Refuse.dll
  // shares (unloaded with it, the recorder's start-up allocations would count as leaks).
  ASSERT_TRUE(test::CopyFile(Fixture("FixCardA"), layout_.File(cm + "Card.dll")));
  struct Row {
    const char* file;
    const char* detail;
  } rows[] = {
      {"Arm64.dll", "64-bit AArch64, this program needs 64-bit x86-64"},
      {"BigEndian.dll", "64-bit PowerPC64 (big-endian), this program needs 64-bit x86-64"},
      {"Card.dll", ""},  // accepted
      {"Dangling.dll", "a broken link to 'gone/Card.dll'"},
      {"I386.dll", "32-bit i386, this program needs 64-bit x86-64"},
      {"Refuse.dll", ""},  // nothing to add to "refused"
  };
  Inspection in = RunInspect();
  // Asserted before the loop, which pairs rows and modules by index. The rows therefore have to
  // stand in the order of the listing, and a new file needs its row at the right place.
  ASSERT_EQ(in.modules.size(), std::size(rows));
  std::string text = FormatText(in);
  QJsonArray json = ParseJson(FormatJson(in))["modules"].toArray();
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].file);
    EXPECT_EQ(in.modules[i].relativePath, cm + rows[i].file);
    EXPECT_EQ(in.modules[i].detail, rows[i].detail);
    EXPECT_EQ(json[static_cast<qsizetype>(i)].toObject()["detail"].toString().toStdString(), rows[i].detail);
    // An empty detail is not printed, so there are no parentheses to look for.
    if (*rows[i].detail) {
      EXPECT_THAT(LineOf(text, cm + rows[i].file), ::testing::HasSubstr(std::string("(") + rows[i].detail + ")"));
    }
  }
}

// The running copy's lock is seen in the kernel's list, whatever kind it is, and the look
// takes none itself: a start beginning at that moment gets its exclusive lock.
TEST(InspectGuard, ALockOnTheCallRecordIsSeenWithoutTakingOne) {
  test::TempDir dir;
  std::string path = dir.Write("record", std::string(64, '\0'));
  EXPECT_FALSE(LockedByAnyone(path));
  // A file that does not exist counts as not locked and is no error.
  EXPECT_FALSE(LockedByAnyone(dir.File("absent")));
  struct Row {
    const char* what;
    std::function<bool(int)> lock;
  } rows[] = {
      {"flock exclusive", [](int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }},
      {"flock shared", [](int fd) { return flock(fd, LOCK_SH | LOCK_NB) == 0; }},
      {"POSIX record lock",
       [](int fd) {
         // Zero-initialised, so the lock starts at 0 with length 0, which for fcntl means up to
         // the end of the file however long it grows.
         struct flock l {};
         l.l_type = F_WRLCK;
         l.l_whence = SEEK_SET;
         // F_SETLK answers at once instead of waiting. A write lock needs a descriptor open for
         // writing, hence O_RDWR below.
         return fcntl(fd, F_SETLK, &l) == 0;
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(r.lock(fd));
    // The lock is held by this very process. F_GETLK does not report a process's own record locks,
    // so a look made that way would miss the third row.
    EXPECT_TRUE(LockedByAnyone(path));
    // Closing gives up every one of the three kinds: a flock goes with the last descriptor of its
    // open file, a record lock as soon as the process closes the file.
    close(fd);
    EXPECT_FALSE(LockedByAnyone(path));
  }
  // A look leaves nothing behind that a start's exclusive lock would meet.
  EXPECT_FALSE(LockedByAnyone(path));
  // Opened anew as a start would do it. With LOCK_NB the exclusive lock is refused at once if
  // anything still holds one, so a leftover lock fails the test instead of hanging it.
  int start = open(path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_EQ(flock(start, LOCK_EX | LOCK_NB), 0);
  close(start);
}

}  // namespace
}  // namespace zantrix::inspect
