// Pins the size and layout of every record and interface table that crosses the module
// boundary, in C and in C++, and that the C and C++ declarations agree. A change that
// breaks one of these breaks every extension built so far.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#else
#include <stddef.h>
#endif

#include "zantrix/card_manager.h"
#include "zantrix/component.h"
#include "zantrix/exports.h"
#include "zantrix/extension_module.h"
#include "zantrix/filter.h"
#include "zantrix/host_services.h"
#include "zantrix/logger.h"
#include "zantrix/platform.h"
#include "zantrix/plugin.h"
#include "zantrix/settings_storage.h"
#include "zantrix/unknown.h"

#define ZX_PIN(condition) ZX_STATIC_ASSERT(condition, #condition)
#define ZX_PIN_SLOT(Table, slot, n) ZX_PIN(offsetof(Table, slot) == (n) * sizeof(void*))
#define ZX_PIN_SLOTS(Table, n) ZX_PIN(sizeof(Table) == (n) * sizeof(void*))
#define ZX_PIN_INTERFACE(Name, n)                                     \
  ZX_PIN(sizeof(Name) == sizeof(void*) && offsetof(Name, vtbl) == 0); \
  ZX_PIN_SLOTS(Name##Vtbl, n)

// The C declarations.
ZX_PIN(sizeof(ZxHResult) == 4 && sizeof(ZxWindow) == 4);
ZX_PIN(sizeof(ZxGuid) == 16 && offsetof(ZxGuid, data2) == 4 && offsetof(ZxGuid, data3) == 6 &&
       offsetof(ZxGuid, data4) == 8);
ZX_PIN(sizeof(ZxRect) == 16 && offsetof(ZxRect, top) == 4 && offsetof(ZxRect, right) == 8 &&
       offsetof(ZxRect, bottom) == 12);
ZX_PIN(offsetof(ZxExtensionModule, kind) == 0 && offsetof(ZxExtensionModule, name) == 4 &&
       offsetof(ZxExtensionModule, description) == 36 && offsetof(ZxExtensionModule, path) == 164 &&
       offsetof(ZxExtensionModule, module) == 424);
ZX_PIN(sizeof(ZxExtensionModule) == (sizeof(void*) == 8 ? 432 : 428));
ZX_PIN(sizeof(ZxMediaDescriptor) == 8 && offsetof(ZxMediaDescriptor, format) == 4);
ZX_PIN(sizeof(ZxModelSummary) == 8 && offsetof(ZxModelSummary, CapAudioModelID) == 4);
ZX_PIN(sizeof(ZxViewInfo) == 256);
ZX_PIN(offsetof(ZxLogRecord, value) == 0 && offsetof(ZxLogRecord, text1) == 20 && offsetof(ZxLogRecord, text2) == 148 &&
       sizeof(ZxLogRecord) == 276);

ZX_PIN_INTERFACE(ZxUnknown, 3);
ZX_PIN_SLOT(ZxUnknownVtbl, Release, 2);
ZX_PIN_INTERFACE(ZxComponent, 15);
ZX_PIN_SLOT(ZxComponentVtbl, Prepare, 3);
ZX_PIN_SLOT(ZxComponentVtbl, Halt, 6);
ZX_PIN_SLOT(ZxComponentVtbl, ShowView, 10);
ZX_PIN_SLOT(ZxComponentVtbl, OnTimer, 14);
ZX_PIN_INTERFACE(ZxWindowProvider, 12);
ZX_PIN_SLOT(ZxWindowProviderVtbl, GetWindow, 11);
ZX_PIN_INTERFACE(ZxViewProvider, 11);
ZX_PIN_SLOT(ZxViewProviderVtbl, GetViewCount, 3);
ZX_PIN_SLOT(ZxViewProviderVtbl, ShowPanelView, 10);
ZX_PIN_INTERFACE(ZxCardManager, 17);
ZX_PIN_SLOT(ZxCardManagerVtbl, Init, 15);
ZX_PIN_SLOT(ZxCardManagerVtbl, GetMedia, 16);
ZX_PIN_INTERFACE(ZxFilter, 19);
ZX_PIN_SLOT(ZxFilterVtbl, Init, 15);
ZX_PIN_SLOT(ZxFilterVtbl, OnMediaEvent2, 18);
ZX_PIN_INTERFACE(ZxPlugIn, 18);
ZX_PIN_SLOT(ZxPlugInVtbl, Init, 15);
ZX_PIN_SLOT(ZxPlugInVtbl, OnHostEvent, 17);
ZX_PIN_INTERFACE(ZxHostServices, 23);
ZX_PIN_SLOT(ZxHostServicesVtbl, ForwardToFilters, 4);
ZX_PIN_SLOT(ZxHostServicesVtbl, AddTreeItem, 9);
ZX_PIN_SLOT(ZxHostServicesVtbl, AddTreeItemFormat, 10);
ZX_PIN_SLOT(ZxHostServicesVtbl, ToolbarButton, 17);
ZX_PIN_SLOT(ZxHostServicesVtbl, StartTimer, 20);
ZX_PIN_SLOT(ZxHostServicesVtbl, ForwardToPlugIns, 22);
ZX_PIN_INTERFACE(ZxLogger, 7);
ZX_PIN_SLOT(ZxLoggerVtbl, Print, 4);
ZX_PIN_SLOT(ZxLoggerVtbl, PrintValues, 6);
ZX_PIN_INTERFACE(ZxFileLog, 5);
ZX_PIN_SLOT(ZxFileLogVtbl, LogEx, 4);
ZX_PIN_INTERFACE(ZxSettingsStorage, 8);
ZX_PIN_SLOT(ZxSettingsStorageVtbl, GetValue, 3);
ZX_PIN_SLOT(ZxSettingsStorageVtbl, ReservedMethod, 7);

#ifdef __cplusplus
namespace zx::abi {

static_assert(sizeof(HResult) == 4 && sizeof(ZxWindow) == 4);
static_assert(sizeof(Guid) == 16);
static_assert(sizeof(Rect) == 16);
static_assert(offsetof(Rect, left) == 0 && offsetof(Rect, top) == 4 && offsetof(Rect, right) == 8 &&
              offsetof(Rect, bottom) == 12);

static_assert(offsetof(ExtensionModule, kind) == 0);
static_assert(offsetof(ExtensionModule, name) == 4);
static_assert(offsetof(ExtensionModule, description) == 36);
static_assert(offsetof(ExtensionModule, path) == 164);
static_assert(offsetof(ExtensionModule, module) == 424);
static_assert(sizeof(ExtensionModule) == (sizeof(void*) == 8 ? 432 : 428));

static_assert(sizeof(MediaDescriptor) == 8);
static_assert(offsetof(MediaDescriptor, mediaType) == 0 && offsetof(MediaDescriptor, format) == 4);
static_assert(sizeof(ModelSummary) == 8);
static_assert(offsetof(ModelSummary, DefModelID) == 0 && offsetof(ModelSummary, CapAudioModelID) == 4);
static_assert(sizeof(ViewInfo) == 256);

static_assert(offsetof(LogRecord, value) == 0);
static_assert(offsetof(LogRecord, text1) == 20);
static_assert(offsetof(LogRecord, text2) == 148);
static_assert(sizeof(LogRecord) == 276);

// The C records are the C++ records, byte for byte.
static_assert(sizeof(ZxGuid) == sizeof(Guid) && sizeof(ZxRect) == sizeof(Rect));
static_assert(sizeof(ZxExtensionModule) == sizeof(ExtensionModule));
static_assert(sizeof(ZxMediaDescriptor) == sizeof(MediaDescriptor) && sizeof(ZxModelSummary) == sizeof(ModelSummary) &&
              sizeof(ZxViewInfo) == sizeof(ViewInfo));
static_assert(sizeof(ZxLogRecord) == sizeof(LogRecord));
// An interface is one table pointer in both languages.
static_assert(sizeof(Unknown) == sizeof(ZxUnknown) && sizeof(Component) == sizeof(ZxComponent) &&
              sizeof(CardManager) == sizeof(ZxCardManager) && sizeof(Filter) == sizeof(ZxFilter) &&
              sizeof(PlugIn) == sizeof(ZxPlugIn) && sizeof(HostServices) == sizeof(ZxHostServices) &&
              sizeof(Logger) == sizeof(ZxLogger) && sizeof(FileLog) == sizeof(ZxFileLog) &&
              sizeof(SettingsStorage) == sizeof(ZxSettingsStorage) && sizeof(ViewProvider) == sizeof(ZxViewProvider) &&
              sizeof(WindowProvider) == sizeof(ZxWindowProvider));
static_assert(ZX_MAX_MEDIA_OUTPUTS == kMaxMediaOutputs && ZX_MAX_INPUT_MEDIA_INFOS == kMaxInputMediaInfos);
static_assert(ZX_LOG_ERROR == kLogError && ZX_LOG_WARNING == kLogWarning && ZX_LOG_INFO == kLogInfo);
static_assert(ZX_SETTING_INTEGER == kSettingInteger && ZX_SETTING_BYTES == kSettingBytes &&
              ZX_SETTING_TEXT == kSettingText);

}  // namespace zx::abi
#endif
