// The report for people: one section per subject, each table in aligned columns.
#include <cstdio>
#include <string>
#include <vector>

#include "guard/crash_guard.h"
#include "inspect/report.h"
#include "program_version.h"

namespace zantrix::inspect {
namespace {

using Row = std::vector<std::string>;

// Characters, not bytes, so that a UTF-8 name does not shift the columns after it.
size_t Width(const std::string& text) {
  // A UTF-8 continuation byte has the top bits 10 and is not counted, so a two-byte letter counts
  // as one. Each code point counts as one column, whatever width a terminal gives it.
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Goes over the rows twice, because a column's width is known only after its longest cell has been
// seen. Rows may have different numbers of cells. Spaces at the end of a line are removed, which
// matters when the last cell is empty.
void Table(std::string& out, const std::vector<Row>& rows) {
  std::vector<size_t> widths;
  for (const Row& row : rows)
    for (size_t i = 0; i < row.size(); ++i) {
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], Width(row[i]));
    }
  for (const Row& row : rows) {
    std::string line = "  ";
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pads to the column's width and two spaces more: in a column with "File" and "State",
      // "File" gets 1 + 2 = 3 spaces. The last cell is not padded, so a long text there does not
      // stretch the other lines.
      if (i + 1 < row.size()) line.append(widths[i] - Width(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
}

// The longest result is "0x" with eight digits and the closing zero, 11 bytes, which fits the
// buffer. Zero gives "0x0".
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string At(int line, int column) {
  if (line <= 0) return "";
  return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Sorts the entries into three groups: accepted, skipped with a line at a start, and passed over
// in silence. The headline, the table and the JSON form's "reportedAtStart" rest on the same two
// fields of a row, so a change to the grouping belongs in both loops here.
void Modules(std::string& out, const Inspection& in) {
  size_t accepted = 0, silent = 0;
  for (const ModuleRow& row : in.modules) {
    if (row.outcome == extensions::LoadOutcome::kAccepted)
      ++accepted;
    else if (!row.reportedAtStart)
      ++silent;
  }
  // The skipped ones are what is left over: 10 entries with 6 accepted and 1 silent make 3
  // skipped. The subtraction cannot go below zero, because a row raises at most one of the two
  // counters.
  out += "Extension modules: " + std::to_string(in.modules.size()) + " entries, " + std::to_string(accepted) +
         " accepted, " + std::to_string(in.modules.size() - accepted - silent) + " skipped, " + std::to_string(silent) +
         " passed over\n";
  if (in.modules.empty()) {
    out += "  (no entries in CardManagers, Filters or Plug-Ins)\n";
    return;
  }
  std::vector<Row> rows = {{"FILE", "OUTCOME", "DETAILS"}};
  for (const ModuleRow& row : in.modules) {
    if (row.outcome == extensions::LoadOutcome::kAccepted) {
      // The version note is named even when there is none, while an SDK version or a description
      // is added only if the module has one.
      std::string details = std::string(extensions::ExtensionRegistry::KindLabel(row.kind)) + " \"" + row.name +
                            "\", file version " + (row.hasFileVersion ? row.fileVersion : "none");
      if (row.hasSdkVersion) details += ", SDK " + SdkVersionText(row.sdkVersion);
      if (!row.description.empty()) details += ": " + row.description;
      rows.push_back({row.relativePath, "accepted", details});
    } else if (row.reportedAtStart) {
      // The reason is the text a start writes, and the inspector's own finding follows it in
      // parentheses, so the two can be told apart.
      rows.push_back({row.relativePath, std::string("skipped (") + OutcomeName(row.outcome) + ")",
                      row.detail.empty() ? row.reason : row.reason + " (" + row.detail + ")"});
    } else {
      rows.push_back({row.relativePath, std::string("passed over (") + OutcomeName(row.outcome) + ")",
                      row.reason + "; a start says nothing"});
    }
  }
  Table(out, rows);
  for (const Clash& c : in.clashes) {
    std::string files;
    // The comma goes before each name but the first, which is recognised by the text still being
    // empty.
    for (const std::string& f : c.files) files += (files.empty() ? "" : ", ") + f;
    if (c.kind == ClashKind::kSameName)
      out += "  clash: " + std::to_string(c.files.size()) + " " +
             extensions::ExtensionRegistry::KindLabel(c.moduleKind) + " modules named \"" + c.name + "\" (" + files +
             "): a start loads them all, lookups by name find the first; keep one\n";
    else
      out += "  clash: file names that differ only in case (" + files +
             "): one file where \"*.dll\" comes from, all loaded here; keep one\n";
  }
}

std::string From(bool inFile) { return inFile ? "file" : "default"; }

// Writes two tables: the file with its state, and then the values with their origin. The second
// one follows in every state, so that a missing or broken file still shows which values are in
// force.
void Settings(std::string& out, const Inspection& in) {
  const SettingsSection& s = in.settings;
  out += "\nProgram settings\n";
  std::string state;
  // Has to be asked first, since the state of the check is of use only when a document could be
  // made.
  if (!s.opened) {
    state = "cannot be read: no XML document can be made (a start shows \"MSXML is not installed!\")";
  } else {
    // The position and the detail are added only in the states whose sentence has a place for
    // them. A new state needs a case here, or the report shows an empty one.
    switch (s.check.state) {
      case settings::SettingsFileState::kFound: state = "found"; break;
      case settings::SettingsFileState::kMissing: state = "missing: a start creates it"; break;
      case settings::SettingsFileState::kBroken:
        state = "broken" + At(s.check.line, s.check.column) + ": " + s.check.detail +
                "; a start keeps a copy beside it and starts afresh";
        break;
      case settings::SettingsFileState::kUnkeptText:
        state = "found, but holds what a save cannot keep" + At(s.check.line, s.check.column) + ": " + s.check.detail +
                "; a start keeps a copy beside it, then saves what it read";
        break;
      case settings::SettingsFileState::kNotAFile:
        state = "not a regular file: a start reads nothing and cannot save";
        break;
      case settings::SettingsFileState::kUnreadable:
        state = "cannot be read: " + s.check.detail + "; a start cannot save";
        break;
    }
  }
  Table(out, {{"File", s.path}, {"State", state}});
  const settings::ProgramSettingValues& v = s.values;
  // Built in steps: the origin, then the note that replaces it when the file's folder was too
  // long, and last whether the folder exists. A default folder not yet there reads "default, a
  // start creates it".
  std::string folderFrom = From(v.logFolderInFile);
  if (v.logFolderTooLong) folderFrom = "default (the file's folder is too long to use)";
  folderFrom += s.logFolderExists ? ", exists" : ", a start creates it";
  out += "\n";
  Table(out, {{"SETTING", "VALUE", "FROM"},
              {"ModelDataFileName", v.modelDataFileName, From(v.modelDataFileNameInFile)},
              {"APIVersion", std::to_string(v.apiVersion), From(v.apiVersionInFile)},
              {"LogFolder", v.logFolder, folderFrom},
              {"LogEnable", std::to_string(v.logEnable), From(v.logEnableInFile)},
              {"LogLevel", std::to_string(v.logLevel), From(v.logLevelInFile)}});
}

void Guard(std::string& out, const Inspection& in) {
  const GuardSection& g = in.guard;
  out += "\nCrash guard\n";
  if (g.folder.empty()) {
    Table(out, {{"State", "off: no state folder ($XDG_STATE_HOME or $HOME)"}});
    return;
  }
  // The order of the tests matters. A running copy comes first, because the record is then in use
  // and says nothing about how a run ended. The empty path is tested only after lastStop is known
  // to hold a value, as it is read through it.
  std::string last = g.running     ? std::string("a running copy keeps the record")
                     : !g.lastStop ? std::string("ended normally")
                     : g.lastStop->path.empty()
                         ? std::string("stopped inside a call to an extension it could not name")
                         : "stopped while " + guard::PathBelow(g.lastStop->path, in.layout) + " was running " +
                               guard::CallName(g.lastStop->call) + (g.lastStop->stuck ? " (stuck)" : "") +
                               ": the next start asks whether to leave it out";
  // An error takes the place of the count, since "0 module(s) left out" would suggest a list that
  // was read and found empty.
  std::string list = g.skipFileError.empty() ? std::to_string(g.leftOut.size()) + " module(s) left out"
                                             : "cannot be read: " + g.skipFileError;
  Table(out, {{"Folder", g.folder}, {"Last run", last}, {"Skip list", g.skipFile + ": " + list}});
  // Without entries the second table would be a bare heading.
  if (g.leftOut.empty()) return;
  std::vector<std::vector<std::string>> rows{{"LEFT OUT", "AFTER", "SIZE"}};
  for (const guard::SkipEntry& e : g.leftOut)
    rows.push_back({guard::PathBelow(e.path, in.layout), e.call, std::to_string(e.size)});
  out += "\n";
  Table(out, rows);
}

void Models(std::string& out, const Inspection& in) {
  const ModelSection& m = in.models;
  out += "\nModel database\n";
  std::string state;
  // Asked before the result, because a file that was never tried is not loaded either and would
  // otherwise be reported as a failure with a start's warning.
  if (!m.tried) {
    state = "not loaded: a start loads it only with a settings file";
  } else if (m.loaded()) {
    state = "loaded: " + std::to_string(m.counts.chips) + " chips, " + std::to_string(m.counts.deviceIds) +
            " device ids, " + std::to_string(m.counts.models) + " models, " + std::to_string(m.counts.categories) +
            " categories";
  } else {
    std::string why = m.result.detail;
    if (m.result.status == hwid::ModelLoadStatus::kNotXml)
      why = "not XML" + At(m.result.line, m.result.column) + ": " + why;
    state = "not loaded: " + why + " (a start warns \"Can't Create(Load) appropriate XML Object.\")";
  }
  // The version is shown even if nothing was loaded, because it is a setting and not something
  // taken from the model file.
  Table(out, {{"File", m.path}, {"State", state}, {"APIVersion", std::to_string(m.apiVersion)}});
}

void Devices(std::string& out, const Inspection& in) {
  out += "\nPCI devices: " + std::to_string(in.devices.size()) + "\n";
  // Tested before the empty list, so that a folder that could not be read is not taken for a
  // machine without devices.
  if (!in.devicesListed) {
    out += "  (the device list cannot be read)\n";
    return;
  }
  if (in.devices.empty()) return;
  std::vector<Row> rows = {{"ADDRESS", "HARDWARE ID", "SERVICE", "MODELS"}};
  for (const DeviceRow& d : in.devices) {
    // The tests go from the general to the particular: without a matching run neither the chip nor
    // the models mean anything, and without a known chip an empty model list needs no other
    // explanation. The names are joined only when there is at least one.
    std::string models;
    if (!in.identified) {
      models = "(not matched: no model database)";
    } else if (!d.knownChip) {
      models = "(no known chip)";
    } else if (d.models.empty()) {
      models = "(known chip, no model fits)";
    } else {
      for (const std::string& name : d.models) models += (models.empty() ? "" : ", ") + name;
    }
    // A dash marks an empty cell, which would otherwise look like a gap between the columns.
    rows.push_back({d.address, d.hardwareId.empty() ? "-" : d.hardwareId, d.service.empty() ? "-" : d.service, models});
  }
  Table(out, rows);
  // A second pass, so that these lines stand below the finished table and do not break up its
  // rows.
  for (const DeviceRow& d : in.devices) {
    if (d.videoNodes.empty()) continue;
    std::string nodes;
    for (const std::string& n : d.videoNodes) nodes += (nodes.empty() ? "" : ", ") + n;
    out += "  " + d.address + " has the video device(s) " + nodes + ": a V4L2 card manager opens them\n";
  }
}

void Identified(std::string& out, const Inspection& in) {
  out += "\nIdentified models: " + std::to_string(in.identifiedModels.size()) + "\n";
  if (!in.identifiedModels.empty()) {
    std::vector<Row> rows = {{"NAME", "CATEGORY", "CUSTOM ID", "DefModelID", "CapAudioModelID"}};
    for (const hwid::ModelRecord& m : in.identifiedModels)
      rows.push_back({m.Name, m.Category, *m.CustomID ? m.CustomID : "-", Hex(m.DefModelID), Hex(m.CapAudioModelID)});
    Table(out, rows);
  }
  // Stands outside the test above and names the version, because a category may well have a card
  // manager for another APIVersion.
  for (const std::string& category : in.unservedCategories)
    out += "  category \"" + category + "\" has no card manager for APIVersion " +
           std::to_string(in.models.apiVersion) + ": no page for it\n";
}

void Pages(std::string& out, const Inspection& in) {
  // Counted in a pass of its own, since the headline with the total comes before the rows.
  int count = 0;
  for (const PageRow& p : in.pages)
    if (p.givesPage()) ++count;
  out += "\nDevice pages a start creates: " + std::to_string(count) + "\n";
  std::vector<Row> rows = {{"PAGE", "FROM", "CARD MANAGER", "INSTALLED", "FUNCTION DLLS (FLAGS)"}};
  // Counts only the entries that give a page, so the numbers are those of the pages and not of the
  // rows: a yes, a no and a yes are numbered 1, - and 2.
  int page = 0;
  for (const PageRow& p : in.pages) {
    std::string dlls;
    // The same double bound as in the JSON form: the entry's count, but never more than the array
    // holds.
    for (int i = 0; i < p.entry.DllCount && i < hwid::kMaxDllEntries; ++i)
      dlls +=
          (dlls.empty() ? "" : ", ") + std::string(p.entry.Dlls[i].DllName) + " (" + Hex(p.entry.Dlls[i].Flags) + ")";
    if (dlls.empty()) dlls = "-";
    std::string from = p.builtIn ? "built-in" : "category \"" + p.category + "\"";
    std::string path = p.cardManagerPath;
    // Shortens the path to the part below the layout: with the layout "/opt/z/",
    // "/opt/z/CardManagers/foo.dll" becomes "CardManagers/foo.dll". A path elsewhere is shown
    // whole.
    if (path.starts_with(in.layout)) path = path.substr(in.layout.size());
    // An entry that gives a page is also installed, so that test comes first. What remains
    // installed after it can only lack room.
    std::string installed = p.givesPage()   ? "yes: " + path
                            : p.installed() ? "yes: " + path + ", but no page: the window's pages are all taken"
                                            : "no: no page";
    rows.push_back({p.givesPage() ? std::to_string(++page) : "-", from, *p.entry.Name ? p.entry.Name : "(none named)",
                    installed, dlls});
  }
  Table(out, rows);
}

}  // namespace

// The sections append to one string in a fixed order. Each section after the modules begins with
// its own blank line, while the one before the modules comes from the title. The version macro has
// to be a string literal, as it is joined to its neighbours at compile time.
std::string FormatText(const Inspection& in) {
  std::string out = "zantrix " ZX_PROGRAM_VERSION ": what a start would do with layout " + in.layout + "\n\n";
  Modules(out, in);
  // Ends with its own wording of the exit status, because the model database plays no part in it
  // in this mode. The sections left out are named, so that their absence is not read as "nothing
  // found".
  if (in.modulesOnly) {
    out += "\nSettings, model database, PCI devices and pages: not asked (--modules-only)\n";
    out += "\nExit status " + std::to_string(in.ExitStatus()) +
           (in.ExitStatus() == 0 ? ": every module found loaded, none clash\n"
                                 : ": a module was skipped or two modules clash\n");
    return out;
  }
  Settings(out, in);
  Guard(out, in);
  Models(out, in);
  Devices(out, in);
  Identified(out, in);
  Pages(out, in);
  // The status is a single number and does not tell which condition failed, so the sentence for a
  // failure lists all three, and the sections above show the one that applies.
  out += "\nExit status " + std::to_string(in.ExitStatus()) +
         (in.ExitStatus() == 0 ? ": every module found loaded, none clash and the model database loaded\n"
                               : ": a module was skipped, two modules clash or the model database did not load\n");
  return out;
}

}  // namespace zantrix::inspect
