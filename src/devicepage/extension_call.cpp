#include "devicepage/extension_call.h"

namespace zantrix::devicepage {

thread_local int InExtensionCall::depth_ = 0;

}  // namespace zantrix::devicepage
