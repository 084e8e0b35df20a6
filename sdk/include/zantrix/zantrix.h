// Everything an extension author includes, in C or in C++.
#pragma once

#include "zantrix/abi.h"
#include "zantrix/card_manager.h"
#include "zantrix/component.h"
#include "zantrix/exports.h"
#include "zantrix/extension_module.h"
#include "zantrix/file_version.h"
#include "zantrix/filter.h"
#include "zantrix/host_services.h"
#include "zantrix/logger.h"
#include "zantrix/media.h"
#include "zantrix/platform.h"
#include "zantrix/plugin.h"
#include "zantrix/ref_ptr.h"
#include "zantrix/sdk_version.h"
#include "zantrix/settings_storage.h"
#include "zantrix/unknown.h"
