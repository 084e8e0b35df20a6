// The object that created a logger and tells it who is calling: the device page.
#pragma once

#include "zantrix/extension_module.h"

namespace zantrix::logging {

class LoggerOwner {
 public:
  // The module of the first component, in creation order, whose Component pointer equals
  // key; null when key is none of them or its entry has no module.
  virtual const zx::ExtensionModule* FindComponentModule(void* key) = 0;

 protected:
  ~LoggerOwner() = default;
};

}  // namespace zantrix::logging
