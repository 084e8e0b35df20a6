// The assembly of one device page, without a window: the card manager, the filters that take
// its media outputs, then the plug-ins, each module tried leaving one record of what became of
// it. The Qt page runs it and serves what it built; the windows that must exist between the
// steps (the logger, the tab, the tree, the tool bar) are made through the AssemblySite.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "devicepage/component_set.h"
#include "devicepage/media_routes.h"
#include "extensions/interface_slots.h"
#include "guard/ext_call.h"
#include "hwid/model_records.h"
#include "zantrix/card_manager.h"
#include "zantrix/host_services.h"
#include "zantrix/logger.h"
#include "zantrix/settings_storage.h"

namespace zantrix::extensions {
class ExtensionRegistry;
}

namespace zantrix::devicepage {

enum class ComponentRole { kCardManager, kFilter, kPlugIn };

enum class ComponentState {
  kCreated,      // in the page, its Init not yet called
  kInitialised,  // in the page, Init called
  kRefused,      // the card manager gave no usable object: there is no page
  kSkipped,      // left out of the page
  kFailedInit,   // a plug-in whose Init failed or threw: left out
  kEnded,        // was in the page; the page has released it
};

// Why a module is not in the page. kNone for the ones that are.
enum class SkipReason {
  kNone,
  kNoCreateInstance,     // no CreateInstance export
  kCreateThrew,          // CreateInstance threw
  kNoObject,             // CreateInstance gave no object
  kQueryInterfaceThrew,  // asked for its Component, it threw
  kNoComponent,          // it refused the Component interface
  kNullComponent,        // it said yes and gave no pointer
  kNoInputMediaInfos,    // a filter without GetInputMediaInfos
  kNoMatchingOutput,     // a filter that takes none of the card manager's outputs
  kInitThrew,
  kInitFailed,
};

const char* RoleText(ComponentRole role);
const char* StateText(ComponentState state);
// The reason in words, e.g. "no Component interface"; empty for kNone.
const char* ReasonText(SkipReason reason);
// Whether a record with this reason is written to the log file and the start-up report. A
// filter made for other media is passed over silently: most filters fit only some cards.
bool Reported(SkipReason reason);

// What became of one module the assembly tried.
struct ComponentRecord {
  std::string module;  // the module's own name
  ComponentRole role;
  int32_t index;  // in the registry's table of its kind
  ComponentState state;
  SkipReason reason = SkipReason::kNone;
  int32_t component = -1;  // its place in the page's component set; -1 when it has none

  bool operator==(const ComponentRecord&) const = default;
};

// The line a left-out module gets in the page's log, the log file and the start-up report:
// "<module>: <reason>; <what follows for its role>".
std::string RecordLine(const ComponentRecord& record);

// One filter's answer from GetInputMediaInfos for one media output.
struct MediaAnswer {
  bool asked = false;  // false for a hole in the card manager's list: nothing was asked
  int32_t result = 0;  // what the call returned; 0 takes none of the type
  int32_t count = 0;   // as answered; clipped by MatchFilters
  std::array<int32_t, zx::kMaxInputMediaInfos> values{};
};

// The outputs a filter takes, in ascending order, given its answer for each of them (answers[j]
// for outputs[j]): those whose answer is non-zero with at least one value, and lists the
// output's format among the first (clipped) count values. Null outputs take nothing.
std::vector<int32_t> MatchFilters(std::span<zx::MediaDescriptor* const> outputs, std::span<const MediaAnswer> answers);

// "Settings" + the card-manager file name cut after its last dot + "xml".
std::string SettingsFileNameFor(const std::string& cardManagerFile);

// The entry's role names by flag bit; a later entry replaces an earlier one. names holds the
// copies that roles points into (a card manager may keep the pointers).
void TakeRoleNames(const hwid::CardManagerEntry& entry, char (&names)[4][64], const char* (&roles)[4]);

// The card-manager record the entry names; null when no such card manager was loaded.
const zx::ExtensionModule* FindCardManager(const extensions::ExtensionRegistry& registry,
                                           const hwid::CardManagerEntry& entry);

// What the assembly needs of the page it builds.
class AssemblySite {
 public:
  // Runs f as one call into module (null: not known); false when it threw, which the site notes.
  virtual bool Call(guard::ExtCall what, const zx::ExtensionModule* module, const std::function<void()>& f) = 0;
  // A line for the page's log.
  virtual void Note(const std::string& line) = 0;
  // module handed over iface as face: each slot of it the page may call and its table leaves
  // null is told once. The assembly skips the calls it makes through a null slot.
  virtual void CheckSlots(const std::string& module, const void* iface, extensions::Face face) = 0;
  // A record was made or changed; a refusal or skip is told at once.
  virtual void Recorded(const ComponentRecord& record) = 0;
  // The card manager and its Component are in the set: the page makes its logger and windows.
  // Returns the logger lent to every Init (the page keeps its reference).
  virtual zx::Logger* CardManagerAdded(const std::string& name) = 0;
  // Every filter's Init ran; the plug-ins come next.
  virtual void FiltersInitialised() = 0;
  // A plug-in's Init is about to run: what it adds through the host services is its own.
  virtual void PlugInInitStarts() = 0;
  // That plug-in is left out after its Init (it failed, threw, or the object has no
  // Component): what it added goes, before the plug-in is released.
  virtual void PlugInLeftOut(const ComponentRecord& record) = 0;
  // That plug-in is in the page.
  virtual void PlugInAdded(zx::PlugIn* plugIn, const std::string& name) = 0;
  virtual void PlugInsAdded() = 0;

 protected:
  ~AssemblySite() = default;
};

// What the assembly fills; the page owns every part.
struct PageParts {
  ComponentSet& set;
  MediaConnections& media;
  zx::MediaDescriptor* (&mediaList)[kMaxMedia];
  int32_t& mediaCount;
  std::vector<ComponentRecord>& records;
};

struct AssemblyInput {
  const extensions::ExtensionRegistry* registry;
  const zx::ExtensionModule* cardModule;  // from FindCardManager
  zx::HostServices* host;                 // the page's, lent to every Init
  const char** roles;                     // 4 entries; the card manager may keep them
  const zx::ModelSummary* models;
  int32_t modelCount;
  zx::SettingsStorage* store;  // null when none could be opened
};

// Builds the page's parts. False when the card manager gave no usable object: nothing is left
// in the parts but its record then.
bool AssemblePage(const AssemblyInput& in, PageParts parts, AssemblySite& site);

}  // namespace zantrix::devicepage
