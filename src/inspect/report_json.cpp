// The JSON form: QJsonDocument writes it, so the escaping is a real writer's.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "inspect/report.h"

namespace zantrix::inspect {
namespace {

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QJsonObject Module(const ModuleRow& row) {
  QJsonObject o;
  o["folder"] = Text(row.folder);
  o["file"] = Text(row.relativePath);
  o["kind"] = row.kind;
  o["outcome"] = OutcomeName(row.outcome);
  o["accepted"] = row.outcome == extensions::LoadOutcome::kAccepted;
  o["reportedAtStart"] = row.reportedAtStart;
  if (row.outcome == extensions::LoadOutcome::kAccepted) {
    o["kindLabel"] = extensions::ExtensionRegistry::KindLabel(row.kind);
    o["name"] = Text(row.name);
    o["description"] = Text(row.description);
    o["fileVersion"] = row.hasFileVersion ? QJsonValue(Text(row.fileVersion)) : QJsonValue();
    o["sdkVersion"] = row.hasSdkVersion ? QJsonValue(Text(SdkVersionText(row.sdkVersion))) : QJsonValue();
  } else {
    o["reason"] = Text(row.reason);
    if (!row.detail.empty()) o["detail"] = Text(row.detail);
  }
  return o;
}

QJsonObject TextSetting(const std::string& value, bool inFile) {
  return QJsonObject{{"value", Text(value)}, {"inFile", inFile}};
}
QJsonObject NumberSetting(int32_t value, bool inFile) { return QJsonObject{{"value", value}, {"inFile", inFile}}; }

QJsonObject Settings(const SettingsSection& s) {
  QJsonObject o;
  o["path"] = Text(s.path);
  o["opened"] = s.opened;
  o["state"] = s.opened ? SettingsStateName(s.check.state) : "no-xml-library";
  if (!s.check.detail.empty()) o["detail"] = Text(s.check.detail);
  if (s.check.line > 0) {
    o["line"] = s.check.line;
    o["column"] = s.check.column;
  }
  const app::ProgramSettingValues& v = s.values;
  QJsonObject folder = TextSetting(v.logFolder, v.logFolderInFile);
  folder["tooLong"] = v.logFolderTooLong;
  folder["exists"] = s.logFolderExists;
  o["values"] = QJsonObject{
      {"ModelDataFileName", TextSetting(v.modelDataFileName, v.modelDataFileNameInFile)},
      {"APIVersion", NumberSetting(v.apiVersion, v.apiVersionInFile)},
      {"LogFolder", folder},
      {"LogEnable", NumberSetting(v.logEnable, v.logEnableInFile)},
      {"LogLevel", NumberSetting(v.logLevel, v.logLevelInFile)},
  };
  return o;
}

QJsonObject Models(const ModelSection& m) {
  QJsonObject o;
  o["path"] = Text(m.path);
  o["apiVersion"] = m.apiVersion;
  o["status"] = ModelStatusName(m.result.status);
  o["loaded"] = m.loaded();
  if (!m.result.detail.empty()) o["detail"] = Text(m.result.detail);
  if (m.result.line > 0) {
    o["line"] = m.result.line;
    o["column"] = m.result.column;
  }
  if (m.loaded())
    o["counts"] = QJsonObject{{"chips", m.counts.chips},
                              {"deviceIds", m.counts.deviceIds},
                              {"models", m.counts.models},
                              {"categories", m.counts.categories}};
  return o;
}

QJsonArray Strings(const std::vector<std::string>& texts) {
  QJsonArray a;
  for (const std::string& t : texts) a.append(Text(t));
  return a;
}

QJsonObject Page(const PageRow& p) {
  QJsonObject o;
  o["source"] = p.builtIn ? "built-in" : "model";
  if (!p.builtIn) o["category"] = Text(p.category);
  o["cardManager"] = p.entry.Name;
  o["installed"] = p.installed();
  if (p.installed()) o["installedAs"] = Text(p.cardManagerPath);
  if (p.noRoom) o["noRoom"] = true;
  QJsonArray dlls;
  for (int i = 0; i < p.entry.DllCount && i < hwid::kMaxDllEntries; ++i)
    dlls.append(QJsonObject{{"flags", static_cast<qint64>(p.entry.Dlls[i].Flags)}, {"name", p.entry.Dlls[i].DllName}});
  o["dlls"] = dlls;
  o["givesPage"] = p.givesPage();
  return o;
}

QJsonObject Guard(const GuardSection& g) {
  QJsonObject o;
  o["on"] = !g.folder.empty();
  if (g.folder.empty()) return o;
  o["folder"] = Text(g.folder);
  o["skipFile"] = Text(g.skipFile);
  if (!g.skipFileError.empty()) o["skipFileError"] = Text(g.skipFileError);
  o["running"] = g.running;
  if (g.lastStop) {
    QJsonObject last{{"path", Text(g.lastStop->path)},
                     {"call", guard::CallName(g.lastStop->call)},
                     {"signal", g.lastStop->signal},
                     {"stuck", g.lastStop->stuck}};
    o["lastStop"] = last;
  }
  QJsonArray left;
  for (const guard::SkipEntry& e : g.leftOut)
    left.append(QJsonObject{{"path", Text(e.path)},
                            {"call", Text(e.call)},
                            {"size", static_cast<qint64>(e.size)},
                            {"added", static_cast<qint64>(e.added)}});
  o["leftOut"] = left;
  return o;
}

}  // namespace

std::string FormatJson(const Inspection& in) {
  QJsonObject root;
  root["schemaVersion"] = kJsonSchemaVersion;
  root["program"] = "zantrix";
  root["version"] = ZX_PROGRAM_VERSION;
  root["layout"] = Text(in.layout);
  root["exitStatus"] = in.ExitStatus();

  QJsonArray modules;
  for (const ModuleRow& row : in.modules) modules.append(Module(row));
  root["modules"] = modules;
  QJsonArray clashes;
  for (const Clash& c : in.clashes) {
    QJsonObject o;
    o["kind"] = c.kind == ClashKind::kSameName ? "same-name" : "names-differ-only-in-case";
    if (c.kind == ClashKind::kSameName) {
      o["name"] = Text(c.name);
      o["moduleKind"] = c.moduleKind;
    }
    o["files"] = Strings(c.files);
    clashes.append(o);
  }
  root["clashes"] = clashes;
  root["modulesOnly"] = in.modulesOnly;
  if (in.modulesOnly) {
    QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  root["settings"] = Settings(in.settings);
  root["modelDatabase"] = Models(in.models);
  root["crashGuard"] = Guard(in.guard);

  QJsonArray devices;
  for (const DeviceRow& d : in.devices)
    devices.append(QJsonObject{{"address", Text(d.address)},
                               {"hardwareId", Text(d.hardwareId)},
                               {"service", Text(d.service)},
                               {"knownChip", d.knownChip},
                               {"models", Strings(d.models)},
                               {"videoDevices", Strings(d.videoNodes)}});
  root["pciDevices"] = QJsonObject{{"listed", in.devicesListed}, {"identified", in.identified}, {"devices", devices}};

  QJsonArray models;
  for (const hwid::ModelRecord& m : in.identifiedModels)
    models.append(QJsonObject{{"name", m.Name},
                              {"category", m.Category},
                              {"customId", m.CustomID},
                              {"defModelId", m.DefModelID},
                              {"capAudioModelId", m.CapAudioModelID}});
  root["identifiedModels"] = models;
  root["unservedCategories"] = Strings(in.unservedCategories);

  QJsonArray pages;
  for (const PageRow& p : in.pages) pages.append(Page(p));
  root["pages"] = pages;

  QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace zantrix::inspect
