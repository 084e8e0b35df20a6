#include "devicepage/extension_call.h"

namespace zantrix::devicepage {

thread_local const void* InExtensionCall::module_ = nullptr;

}  // namespace zantrix::devicepage
