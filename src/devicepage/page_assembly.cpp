#include "devicepage/page_assembly.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "devicepage/extension_call.h"
#include "extensions/extension_registry.h"
#include "platform/module_loader.h"
#include "util/text_cut.h"
#include "zantrix/exports.h"

namespace zantrix::devicepage {

using extensions::Face;
using extensions::HasSlot;
namespace slot = extensions::slot;

const char* RoleText(ComponentRole role) {
  switch (role) {
    case ComponentRole::kCardManager: return "card manager";
    case ComponentRole::kFilter: return "filter";
    case ComponentRole::kPlugIn: return "plug-in";
  }
  // Reached only with a value outside the enum. Without a default label a compiler that checks
  // switches can point out an enumerator that has no text yet; the two functions below are built
  // the same way.
  return "";
}

const char* StateText(ComponentState state) {
  switch (state) {
    case ComponentState::kCreated: return "created";
    case ComponentState::kInitialised: return "initialised";
    case ComponentState::kRefused: return "refused";
    case ComponentState::kSkipped: return "skipped";
    case ComponentState::kFailedInit: return "failed Init";
    case ComponentState::kEnded: return "ended";
  }
  return "";
}

const char* ReasonText(SkipReason reason) {
  switch (reason) {
    case SkipReason::kNone: return "";
    case SkipReason::kNoCreateInstance: return "no CreateInstance export";
    case SkipReason::kCreateThrew: return "CreateInstance threw";
    case SkipReason::kNoObject: return "CreateInstance gave no object";
    case SkipReason::kQueryInterfaceThrew: return "QueryInterface threw";
    case SkipReason::kNoComponent: return "no Component interface";
    case SkipReason::kNullComponent: return "QueryInterface succeeded without a Component pointer";
    case SkipReason::kNoInputMediaInfos: return "no GetInputMediaInfos export";
    case SkipReason::kNoMatchingOutput: return "takes none of the media outputs";
    case SkipReason::kInitThrew: return "Init threw";
    case SkipReason::kInitFailed: return "Init failed";
  }
  return "";
}

bool Reported(SkipReason reason) { return reason != SkipReason::kNone && reason != SkipReason::kNoMatchingOutput; }

// For a plug-in named Echo whose Init failed this gives "Echo: Init failed; plug-in skipped".
std::string RecordLine(const ComponentRecord& record) {
  const char* consequence = record.role == ComponentRole::kCardManager ? "no page"
                            : record.role == ComponentRole::kFilter    ? "filter skipped"
                                                                       : "plug-in skipped";
  return record.module + ": " + ReasonText(record.reason) + "; " + consequence;
}

std::vector<int32_t> MatchFilters(std::span<zx::MediaDescriptor* const> outputs, std::span<const MediaAnswer> answers) {
  std::vector<int32_t> taken;
  // An output without an answer at the same index is not taken, and neither list is read past its
  // end.
  const size_t n = std::min(outputs.size(), answers.size());
  for (size_t j = 0; j < n; ++j) {
    const zx::MediaDescriptor* media = outputs[j];
    const MediaAnswer& a = answers[j];
    if (!media || !a.asked || !a.result) continue;
    const int32_t count = ClipInfoCount(a.count);
    // The count is clipped before the values are read: an answer of 40 searches 32 values, one of
    // -1 searches none. Pushing j as the loop runs keeps the result ascending, which fixes the
    // order of the filter's inputs later.
    if (count > 0 && FormatAccepted(media->format, a.values.data(), count)) taken.push_back(static_cast<int32_t>(j));
  }
  return taken;
}

std::string SettingsFileNameFor(const std::string& cardManagerFile) {
  std::string name = "Settings" + cardManagerFile;
  // The last dot counts: "Card.v2.dll" becomes "SettingsCard.v2.xml". A name without a dot is kept
  // whole, so "Card" becomes "SettingsCardxml".
  const size_t dot = name.rfind('.');
  // A dot inside "Settings" is none: only the file name's own count.
  if (dot != std::string::npos && dot >= 8) name.resize(dot + 1);
  return name + "xml";
}

using util::FieldText;

void TakeRoleNames(const hwid::CardManagerEntry& entry, char (&names)[4][64], const char* (&roles)[4]) {
  // The count comes from the entry's data, so it is held to the bounds of Dlls before it is used
  // as a loop limit.
  const int32_t count = std::clamp(entry.DllCount, 0, static_cast<int32_t>(hwid::kMaxDllEntries));
  for (int32_t d = 0; d < count; ++d) {
    for (int bit = 0; bit < 4; ++bit) {
      // One entry can fill several roles: Flags of 5 sets roles 0 and 2 to the same name. A role
      // whose bit no entry has keeps what the caller put there.
      if (!(entry.Dlls[d].Flags & (1u << bit))) continue;
      // A name longer than 63 characters is cut to fit, with its terminating zero.
      std::snprintf(names[bit], sizeof names[bit], "%s", FieldText(entry.Dlls[d].DllName).c_str());
      roles[bit] = names[bit];
    }
  }
}

const zx::ExtensionModule* FindCardManager(const extensions::ExtensionRegistry& registry,
                                           const hwid::CardManagerEntry& entry) {
  // The pointer returned lies inside the registry's own table, and AddCardManager depends on that
  // when it works out the index.
  const int32_t i = registry.FindCardManagerByFileName(FieldText(entry.Name).c_str());
  return i < 0 ? nullptr : &registry.Record(zx::kCardManager, i);
}

namespace {

// Room lent to GetMedia and GetInputMediaInfos beyond what the contract gives (16 pointers,
// 32 values), so that a module writing past its part writes into memory of ours, where it is
// seen and not used, instead of over the page or the stack.
constexpr int32_t kMediaRoom = 256;
constexpr int32_t kInfoRoom = 256;
// Fill for the part of the value buffer a module should not touch. Ask takes any other value found
// there as a write past the end, so a module that writes this very number goes unnoticed.
constexpr int32_t kUnwritten = 0x5A5AA5A5;

// One run of the assembly: the steps share the parts, the site and what Init calls are lent.
class Assembly {
 public:
  // The input and the site are kept by reference and must outlive the run. PageParts is copied,
  // but its members are references, so the results land in the caller's objects.
  Assembly(const AssemblyInput& in, PageParts parts, AssemblySite& site) : in_(in), parts_(parts), site_(site) {}

  bool Run() {
    if (!AddCardManager()) return false;
    const std::string& name = parts_.records.back().module;
    log_ = site_.CardManagerAdded(name);
    // Told once its pane exists.
    site_.CheckSlots(name, parts_.set.cardManager(), Face::kCardManager);
    site_.CheckSlots(name, parts_.set.component(0), Face::kComponent);
    InitCardManager();
    TakeMedia();
    parts_.media.Clear();
    AddFilters();
    InitFilters();
    site_.FiltersInitialised();
    AddPlugIns();
    site_.PlugInsAdded();
    return true;
  }

 private:
  ComponentRecord& Begin(const zx::ExtensionModule& module, ComponentRole role, int32_t index) {
    parts_.records.push_back(ComponentRecord{FieldText(module.name), role, index, ComponentState::kCreated});
    return parts_.records.back();
  }
  // The record ends as left out for reason; the site hears of it.
  void Leave(ComponentRecord& record, ComponentState state, SkipReason reason) {
    record.state = state;
    record.reason = reason;
    site_.Recorded(record);
  }
  void Enter(ComponentRecord& record, ComponentState state) {
    record.state = state;
    site_.Recorded(record);
  }
  void Release(const zx::ExtensionModule& module, auto& object) {
    // A table without Release keeps its object: nothing can give the reference back.
    if (!HasSlot(object.Get(), slot::kRelease)) {
      (void)object.Detach();
      return;
    }
    site_.Call(guard::ExtCall::kRelease, &module, [&] { object.Reset(); });
  }

  template <typename T>
  SkipReason Create(const zx::ExtensionModule& module, const zx::Guid& iid, zx::RefPtr<T>& out);
  SkipReason ComponentOf(zx::Unknown* object, const zx::ExtensionModule& module, zx::RefPtr<zx::Component>& out);

  bool AddCardManager();
  void InitCardManager();
  void TakeMedia();
  void AddFilters();
  void AddFilter(const zx::ExtensionModule& module, int32_t index, GetInputMediaInfosFn infos);
  MediaAnswer Ask(const zx::ExtensionModule& module, GetInputMediaInfosFn infos, int32_t mediaType, bool& wrotePast);
  void InitFilters();
  void AddPlugIns();
  void AddPlugIn(const zx::ExtensionModule& module, int32_t index);

  const AssemblyInput& in_;
  PageParts parts_;
  AssemblySite& site_;
  zx::Logger* log_ = nullptr;
};

// The result of CreateInstance is not examined: the object, if any, is what counts.
template <typename T>
SkipReason Assembly::Create(const zx::ExtensionModule& module, const zx::Guid& iid, zx::RefPtr<T>& out) {
  auto create = reinterpret_cast<CreateInstanceFn>(platform::FindExport(module.module, zx::kCreateInstanceName));
  if (!create) return SkipReason::kNoCreateInstance;
  // Not through the site: a throw here is told by the record, not as a thrown call.
  if (!CallExtension(&module, guard::ExtCall::kCreateInstance, [&] { create(&iid, out.Receive()); })) {
    // What it may have stored is not to be trusted.
    (void)out.Detach();
    // Detach empties out without calling into the object. Callers therefore see a null pointer
    // after a throw and have nothing to release.
    return SkipReason::kCreateThrew;
  }
  return out ? SkipReason::kNone : SkipReason::kNoObject;
}

// Whatever pointer a successful answer gives is the Component: an object may keep it apart
// from the interface it was created as, and only the Unknown answer carries identity.
SkipReason Assembly::ComponentOf(zx::Unknown* object, const zx::ExtensionModule& module,
                                 zx::RefPtr<zx::Component>& out) {
  // A table without QueryInterface offers nothing.
  if (!HasSlot(object, slot::kQueryInterface)) return SkipReason::kNoComponent;
  void* raw = nullptr;
  zx::HResult hr = zx::E_FAIL;
  // Not through the site: a throw here is told by the record, not as a thrown call.
  if (!CallExtension(&module, guard::ExtCall::kQueryInterface,
                     [&] { hr = object->QueryInterface(&zx::IID_Component, &raw); }))
    return SkipReason::kQueryInterfaceThrew;
  // A refusal hands over no reference, whatever it stored.
  if (hr != zx::S_OK) return SkipReason::kNoComponent;
  if (!raw) return SkipReason::kNullComponent;
  out = zx::RefPtr<zx::Component>::Adopt(static_cast<zx::Component*>(raw));
  return SkipReason::kNone;
}

bool Assembly::AddCardManager() {
  const zx::ExtensionModule& module = *in_.cardModule;
  const int32_t index = static_cast<int32_t>(in_.cardModule - &in_.registry->Record(zx::kCardManager, 0));
  ComponentRecord& record = Begin(module, ComponentRole::kCardManager, index);
  zx::RefPtr<zx::CardManager> cardManager;
  zx::RefPtr<zx::Component> component;
  SkipReason why = Create(module, zx::IID_CardManager, cardManager);
  if (why == SkipReason::kNone) why = ComponentOf(cardManager.Get(), module, component);
  if (why != SkipReason::kNone) {
    // Without a page there is no pane: the log file and the terminal hear of the slots.
    if (cardManager) site_.CheckSlots(record.module, cardManager.Get(), Face::kCardManager);
    Leave(record, ComponentState::kRefused, why);
    if (cardManager) Release(module, cardManager);
    return false;
  }
  parts_.set.SetCardManager(std::move(cardManager));
  parts_.set.AddComponent(std::move(component), &module);
  record.component = 0;
  site_.Recorded(record);
  return true;
}

void Assembly::InitCardManager() {
  zx::CardManager* cm = parts_.set.cardManager();
  // Its result is not looked at, so a missing Init is simply not called.
  if (HasSlot(cm, slot::kInit))
    site_.Call(guard::ExtCall::kInit, in_.cardModule,
               [&] { cm->Init(in_.host, in_.roles, in_.models, in_.modelCount, in_.store, log_); });
  Enter(parts_.records.front(), ComponentState::kInitialised);
}

// GetMedia twice: the count, then the descriptors.
void Assembly::TakeMedia() {
  zx::CardManager* cm = parts_.set.cardManager();
  const zx::ExtensionModule* module = in_.cardModule;
  const std::string& name = parts_.records.front().module;
  // Without GetMedia the card manager has no outputs.
  const bool asked = HasSlot(cm, slot::kGetMedia);
  int32_t reported = 0;
  if (asked) site_.Call(guard::ExtCall::kGetMedia, module, [&] { cm->GetMedia(&reported, nullptr); });
  const int32_t count = ClipMediaCount(reported);
  int32_t filled = count;
  std::vector<zx::MediaDescriptor*> lent(kMediaRoom, nullptr);
  if (asked) site_.Call(guard::ExtCall::kGetMedia, module, [&] { cm->GetMedia(&filled, lent.data()); });
  const auto past = std::count_if(lent.begin() + kMaxMedia, lent.end(), [](auto* m) { return m != nullptr; });
  if (past > 0)
    site_.Note(name + ": GetMedia wrote " + std::to_string(past) + " descriptors past the " +
               std::to_string(kMaxMedia) + " it was given; they are not used");
  // Only the first count entries are the card manager's outputs.
  std::copy(lent.begin(), lent.begin() + count, parts_.mediaList);
  if (reported != count)
    site_.Note(name + ": reports " + std::to_string(reported) + " media outputs; the page takes " +
               std::to_string(count));
  if (const auto holes = std::count(parts_.mediaList, parts_.mediaList + count, nullptr); holes > 0)
    site_.Note(name + ": GetMedia left " + std::to_string(holes) + " of " + std::to_string(count) +
               " descriptors null; those outputs feed no filter");
  parts_.mediaCount = count;
}

// Filters in registry order, each connected to the outputs it takes.
void Assembly::AddFilters() {
  const extensions::ExtensionTable filters = in_.registry->Table(zx::kFilter);
  // The limit is on filters in the set, not on modules tried: a skipped filter uses up no place,
  // and the loop goes on to the next module.
  for (int32_t m = 0; m < filters.count && parts_.set.filterCount() < kMaxFilters; ++m) {
    if (parts_.mediaCount == 0) break;  // nothing to offer any filter
    const zx::ExtensionModule& module = filters.records[m];
    auto infos =
        reinterpret_cast<GetInputMediaInfosFn>(platform::FindExport(module.module, zx::kGetInputMediaInfosName));
    if (!infos) {
      Leave(Begin(module, ComponentRole::kFilter, m), ComponentState::kSkipped, SkipReason::kNoInputMediaInfos);
      continue;
    }
    AddFilter(module, m, infos);
  }
}

MediaAnswer Assembly::Ask(const zx::ExtensionModule& module, GetInputMediaInfosFn infos, int32_t mediaType,
                          bool& wrotePast) {
  MediaAnswer answer;
  answer.asked = true;
  int32_t values[kInfoRoom];
  // The values the module may fill start at 0 and the rest at kUnwritten, so overruns can be told
  // apart and unfilled values are never indeterminate.
  std::fill(values, values + zx::kMaxInputMediaInfos, 0);
  std::fill(values + zx::kMaxInputMediaInfos, values + kInfoRoom, kUnwritten);
  if (!site_.Call(guard::ExtCall::kGetInputMediaInfos, &module,
                  [&] { answer.result = infos(mediaType, &answer.count, values, 0); }))
    answer.result = 0;
  // Gathered over all outputs with |=, so AddFilter writes one note for the filter however many of
  // its answers ran over.
  wrotePast |=
      std::any_of(values + zx::kMaxInputMediaInfos, values + kInfoRoom, [](int32_t v) { return v != kUnwritten; });
  std::copy(values, values + zx::kMaxInputMediaInfos, answer.values.begin());
  return answer;
}

void Assembly::AddFilter(const zx::ExtensionModule& module, int32_t index, GetInputMediaInfosFn infos) {
  const std::span<zx::MediaDescriptor* const> outputs(parts_.mediaList, parts_.mediaCount);
  std::vector<MediaAnswer> answers(outputs.size());
  bool wrotePast = false;
  for (size_t j = 0; j < outputs.size(); ++j)
    if (outputs[j]) answers[j] = Ask(module, infos, outputs[j]->mediaType, wrotePast);
  ComponentRecord& record = Begin(module, ComponentRole::kFilter, index);
  if (wrotePast)
    site_.Note(record.module + ": GetInputMediaInfos wrote past the " + std::to_string(zx::kMaxInputMediaInfos) +
               " values it was given; the first " + std::to_string(zx::kMaxInputMediaInfos) + " count");
  const std::vector<int32_t> taken = MatchFilters(outputs, answers);
  if (taken.empty()) {
    Leave(record, ComponentState::kSkipped, SkipReason::kNoMatchingOutput);
    return;
  }
  zx::RefPtr<zx::Filter> filter;
  zx::RefPtr<zx::Component> component;
  SkipReason why = Create(module, zx::IID_Filter, filter);
  if (why == SkipReason::kNone) {
    site_.CheckSlots(record.module, filter.Get(), Face::kFilter);
    why = ComponentOf(filter.Get(), module, component);
  }
  if (why == SkipReason::kNone) site_.CheckSlots(record.module, component.Get(), Face::kComponent);
  if (why != SkipReason::kNone) {
    Leave(record, ComponentState::kSkipped, why);
    if (filter) Release(module, filter);
    return;
  }
  const int32_t f = parts_.set.filterCount();
  for (int32_t j : taken) parts_.media.Connect(j, f);
  parts_.set.AddFilter(std::move(filter));
  record.component = parts_.set.componentCount();
  parts_.set.AddComponent(std::move(component), &module);
  site_.Recorded(record);
}

// Filter Init in creation order, each with its inputs in ascending media order.
void Assembly::InitFilters() {
  for (int32_t f = 0; f < parts_.set.filterCount(); ++f) {
    zx::MediaDescriptor* inputs[kMaxMedia] = {};
    const FilterInputs& in = parts_.media.inputs[f];
    for (int32_t k = 0; k < in.count; ++k) inputs[k] = parts_.mediaList[in.mediaIndex[k]];
    zx::Filter* filter = parts_.set.filter(f);
    // Filter f is component 1 + f. Its result is not looked at.
    if (HasSlot(filter, slot::kInit))
      site_.Call(guard::ExtCall::kInit, parts_.set.module(1 + f),
                 [&] { filter->Init(in_.host, in_.store, log_, in.count, inputs); });
    for (ComponentRecord& record : parts_.records)
      if (record.component == 1 + f) Enter(record, ComponentState::kInitialised);
  }
}

// Plug-ins in registry order.
void Assembly::AddPlugIns() {
  const extensions::ExtensionTable plugIns = in_.registry->Table(zx::kPlugIn);
  for (int32_t m = 0; m < plugIns.count && parts_.set.plugInCount() < ComponentSet::kMaxPlugIns; ++m)
    AddPlugIn(plugIns.records[m], m);
}

// A plug-in's Init comes before its Component is asked for; a failing Init leaves it out, and
// with it what the Init added.
void Assembly::AddPlugIn(const zx::ExtensionModule& module, int32_t index) {
  ComponentRecord& record = Begin(module, ComponentRole::kPlugIn, index);
  zx::RefPtr<zx::PlugIn> plugIn;
  if (SkipReason why = Create(module, zx::IID_PlugIn, plugIn); why != SkipReason::kNone) {
    Leave(record, ComponentState::kSkipped, why);
    return;
  }
  site_.CheckSlots(record.module, plugIn.Get(), Face::kPlugIn);
  zx::HResult hr = zx::E_FAIL;
  zx::CardManager* cm = parts_.set.cardManager();
  site_.PlugInInitStarts();
  // Not through the site: a throw is told by the record. A plug-in without Init has failed it.
  const bool threw = HasSlot(plugIn.Get(), slot::kInit) && !CallExtension(&module, guard::ExtCall::kInit, [&] {
                       hr = plugIn->Init(in_.host, cm, in_.store, log_);
                     });
  if (threw || zx::Failed(hr)) {
    Leave(record, ComponentState::kFailedInit, threw ? SkipReason::kInitThrew : SkipReason::kInitFailed);
    site_.PlugInLeftOut(record);
    Release(module, plugIn);
    return;
  }
  zx::RefPtr<zx::Component> component;
  if (SkipReason why = ComponentOf(plugIn.Get(), module, component); why != SkipReason::kNone) {
    Leave(record, ComponentState::kSkipped, why);
    site_.PlugInLeftOut(record);
    Release(module, plugIn);
    return;
  }
  site_.CheckSlots(record.module, component.Get(), Face::kComponent);
  record.component = parts_.set.componentCount();
  parts_.set.AddComponent(std::move(component), &module);
  Enter(record, ComponentState::kInitialised);
  site_.PlugInAdded(plugIn.Get(), record.module);
  parts_.set.AddPlugIn(std::move(plugIn));
}

}  // namespace

bool AssemblePage(const AssemblyInput& in, PageParts parts, AssemblySite& site) {
  return Assembly(in, parts, site).Run();
}

}  // namespace zantrix::devicepage
