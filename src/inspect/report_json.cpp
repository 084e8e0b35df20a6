// The JSON form.
#include "inspect/json_writer.h"
#include "inspect/report.h"
#include "program_version.h"

namespace zantrix::inspect {
namespace {

// Which keys appear depends on the outcome: an accepted module has its label, name and versions,
// another one has a reason and perhaps a detail. A reader should look at "accepted" first.
JsonValue Module(const ModuleRow& row) {
  JsonValue o = JsonValue::Object();
  o["folder"] = row.folder;
  o["file"] = row.relativePath;
  o["kind"] = row.kind;
  o["outcome"] = OutcomeName(row.outcome);
  o["accepted"] = row.outcome == extensions::LoadOutcome::kAccepted;
  o["reportedAtStart"] = row.reportedAtStart;
  if (row.outcome == extensions::LoadOutcome::kAccepted) {
    o["kindLabel"] = extensions::ExtensionRegistry::KindLabel(row.kind);
    o["name"] = row.name;
    o["description"] = row.description;
    // An absent version is written as null and not left out, so an accepted module has both
    // version keys in every case. Both arms are spelled as JsonValue because the conditional needs
    // one common type.
    o["fileVersion"] = row.hasFileVersion ? JsonValue(row.fileVersion) : JsonValue();
    o["sdkVersion"] = row.hasSdkVersion ? JsonValue(SdkVersionText(row.sdkVersion)) : JsonValue();
  } else {
    o["reason"] = row.reason;
    if (!row.detail.empty()) o["detail"] = row.detail;
  }
  return o;
}

// "inFile" tells a value read from the settings file from a default, which the value alone cannot
// show.
JsonValue TextSetting(const std::string& value, bool inFile) {
  return JsonValue::Object({{"value", value}, {"inFile", inFile}});
}
JsonValue NumberSetting(int32_t value, bool inFile) {
  return JsonValue::Object({{"value", value}, {"inFile", inFile}});
}

JsonValue Settings(const SettingsSection& s) {
  JsonValue o = JsonValue::Object();
  o["path"] = s.path;
  o["opened"] = s.opened;
  // Without an XML document the state of the check is not consulted, and a word of its own stands
  // in its place.
  o["state"] = s.opened ? SettingsStateName(s.check.state) : "no-xml-library";
  if (!s.check.detail.empty()) o["detail"] = s.check.detail;
  // A line of 0 or less means that no position is known, and then both keys are left out together.
  if (s.check.line > 0) {
    o["line"] = s.check.line;
    o["column"] = s.check.column;
  }
  const settings::ProgramSettingValues& v = s.values;
  // Starts as an ordinary text setting and gains two more keys. They must be added before the
  // values object is built below, since that takes a copy.
  JsonValue folder = TextSetting(v.logFolder, v.logFolderInFile);
  folder["tooLong"] = v.logFolderTooLong;
  folder["exists"] = s.logFolderExists;
  o["values"] = JsonValue::Object({
      {"ModelDataFileName", TextSetting(v.modelDataFileName, v.modelDataFileNameInFile)},
      {"APIVersion", NumberSetting(v.apiVersion, v.apiVersionInFile)},
      {"LogFolder", folder},
      {"LogEnable", NumberSetting(v.logEnable, v.logEnableInFile)},
      {"LogLevel", NumberSetting(v.logLevel, v.logLevelInFile)},
  });
  return o;
}

// Path, version, status and "loaded" are written for every outcome. The counts come only with a
// loaded file, so a failed load is not mistaken for an empty database.
JsonValue Models(const ModelSection& m) {
  JsonValue o = JsonValue::Object();
  o["path"] = m.path;
  o["apiVersion"] = m.apiVersion;
  o["status"] = ModelStatusName(m.result.status);
  o["loaded"] = m.loaded();
  if (!m.result.detail.empty()) o["detail"] = m.result.detail;
  if (m.result.line > 0) {
    o["line"] = m.result.line;
    o["column"] = m.result.column;
  }
  if (m.loaded())
    o["counts"] = JsonValue::Object({{"chips", m.counts.chips},
                                     {"deviceIds", m.counts.deviceIds},
                                     {"models", m.counts.models},
                                     {"categories", m.counts.categories}});
  return o;
}

// Keeps the order of the texts, and gives an empty array for an empty list, so the key it is
// stored under is still present.
JsonValue Strings(const std::vector<std::string>& texts) {
  JsonValue a = JsonValue::Array();
  for (const std::string& t : texts) a.Append(t);
  return a;
}

// An entry that is installed but has no room shows "installed" true, "noRoom" true and "givesPage"
// false. One that is not installed has neither "installedAs" nor a page.
JsonValue Page(const PageRow& p) {
  JsonValue o = JsonValue::Object();
  o["source"] = p.builtIn ? "built-in" : "model";
  if (!p.builtIn) o["category"] = p.category;
  o["cardManager"] = p.entry.Name;
  o["installed"] = p.installed();
  if (p.installed()) o["installedAs"] = p.cardManagerPath;
  // Written only when true, so a missing key means false.
  if (p.noRoom) o["noRoom"] = true;
  JsonValue dlls = JsonValue::Array();
  // Bounded by the array's size as well as by the entry's own count, so a count that is too large
  // cannot lead past the end of Dlls.
  for (int i = 0; i < p.entry.DllCount && i < hwid::kMaxDllEntries; ++i)
    dlls.Append(
        JsonValue::Object({{"flags", static_cast<int64_t>(p.entry.Dlls[i].Flags)}, {"name", p.entry.Dlls[i].DllName}}));
  o["dlls"] = dlls;
  o["givesPage"] = p.givesPage();
  return o;
}

JsonValue Guard(const GuardSection& g) {
  JsonValue o = JsonValue::Object();
  o["on"] = !g.folder.empty();
  // With no state folder the object is just "on": false, and a reader must not expect the other
  // keys.
  if (g.folder.empty()) return o;
  o["folder"] = g.folder;
  o["skipFile"] = g.skipFile;
  if (!g.skipFileError.empty()) o["skipFileError"] = g.skipFileError;
  o["running"] = g.running;
  // The key is missing when no call was left over from the last run. When it is there, its path
  // may be empty, which the text report words as an extension that could not be named.
  if (g.lastStop) {
    o["lastStop"] = JsonValue::Object({{"path", g.lastStop->path},
                                       {"call", guard::CallName(g.lastStop->call)},
                                       {"signal", g.lastStop->signal},
                                       {"stuck", g.lastStop->stuck}});
  }
  JsonValue left = JsonValue::Array();
  for (const guard::SkipEntry& e : g.leftOut)
    left.Append(JsonValue::Object({{"path", e.path},
                                   {"call", e.call},
                                   {"size", static_cast<int64_t>(e.size)},
                                   {"added", static_cast<int64_t>(e.added)}}));
  o["leftOut"] = left;
  return o;
}

}  // namespace

// The order of the assignments does not shape the output, because an object sorts its keys: the
// document begins with "clashes", although "schemaVersion" is set first. The arrays do keep the
// order in which they are filled.
std::string FormatJson(const Inspection& in) {
  JsonValue root = JsonValue::Object();
  root["schemaVersion"] = kJsonSchemaVersion;
  root["program"] = "zantrix";
  root["version"] = ZX_PROGRAM_VERSION;
  root["layout"] = in.layout;
  root["exitStatus"] = in.ExitStatus();

  JsonValue modules = JsonValue::Array();
  for (const ModuleRow& row : in.modules) modules.Append(Module(row));
  root["modules"] = modules;
  JsonValue clashes = JsonValue::Array();
  for (const Clash& c : in.clashes) {
    JsonValue o = JsonValue::Object();
    o["kind"] = c.kind == ClashKind::kSameName ? "same-name" : "names-differ-only-in-case";
    // Only modules of one name share a name and a table. For file names that differ in case both
    // keys are left out, and the files alone describe the clash.
    if (c.kind == ClashKind::kSameName) {
      o["name"] = c.name;
      o["moduleKind"] = c.moduleKind;
    }
    o["files"] = Strings(c.files);
    clashes.Append(o);
  }
  root["clashes"] = clashes;
  // Set before the early return below, so that a reader can tell sections that were not asked for
  // from sections that are empty.
  root["modulesOnly"] = in.modulesOnly;
  if (in.modulesOnly) return root.Indented();
  root["settings"] = Settings(in.settings);
  root["modelDatabase"] = Models(in.models);
  root["crashGuard"] = Guard(in.guard);

  JsonValue devices = JsonValue::Array();
  for (const DeviceRow& d : in.devices)
    devices.Append(JsonValue::Object({{"address", d.address},
                                      {"hardwareId", d.hardwareId},
                                      {"service", d.service},
                                      {"knownChip", d.knownChip},
                                      {"models", Strings(d.models)},
                                      {"videoDevices", Strings(d.videoNodes)}}));
  // The two flags explain empty lists: with "listed" false the devices could not be read at all,
  // and with "identified" false a device without models was never matched.
  root["pciDevices"] =
      JsonValue::Object({{"listed", in.devicesListed}, {"identified", in.identified}, {"devices", devices}});

  JsonValue models = JsonValue::Array();
  for (const hwid::ModelRecord& m : in.identifiedModels)
    models.Append(JsonValue::Object({{"name", m.Name},
                                     {"category", m.Category},
                                     {"customId", m.CustomID},
                                     {"defModelId", m.DefModelID},
                                     {"capAudioModelId", m.CapAudioModelID}}));
  root["identifiedModels"] = models;
  root["unservedCategories"] = Strings(in.unservedCategories);

  // The array keeps the order in which a start tries the entries, including those that give no
  // page.
  JsonValue pages = JsonValue::Array();
  for (const PageRow& p : in.pages) pages.Append(Page(p));
  root["pages"] = pages;

  return root.Indented();
}

}  // namespace zantrix::inspect
