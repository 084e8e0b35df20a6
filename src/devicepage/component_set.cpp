#include "devicepage/component_set.h"

namespace zantrix::devicepage {

bool ComponentSet::SetCardManager(zx::RefPtr<zx::CardManager> cardManager) {
  if (cardManager_) return false;
  cardManager_ = std::move(cardManager);
  return true;
}

bool ComponentSet::AddComponent(zx::RefPtr<zx::Component> component, const zx::ExtensionModule* module) {
  int32_t n = componentCount_.load(std::memory_order_relaxed);
  if (n >= kMaxComponents || !component) return false;
  keys_[n] = component.Get();
  modules_[n] = module;
  components_[n] = std::move(component);
  componentCount_.store(n + 1, std::memory_order_release);
  return true;
}

bool ComponentSet::AddFilter(zx::RefPtr<zx::Filter> filter) {
  if (filterCount_ >= kMaxFilters || !filter) return false;
  filters_[filterCount_++] = std::move(filter);
  return true;
}

bool ComponentSet::AddPlugIn(zx::RefPtr<zx::PlugIn> plugIn) {
  if (plugInCount_ >= kMaxPlugIns || !plugIn) return false;
  plugIns_[plugInCount_++] = std::move(plugIn);
  return true;
}

int32_t ComponentSet::IndexOf(const void* key) const {
  if (!key) return -1;
  int32_t n = componentCount();
  for (int32_t i = 0; i < n; ++i)
    if (keys_[i] == key) return i;
  return -1;
}

const zx::ExtensionModule* ComponentSet::FindModule(const void* key) const {
  int32_t i = IndexOf(key);
  return i < 0 ? nullptr : modules_[i];
}

}  // namespace zantrix::devicepage
