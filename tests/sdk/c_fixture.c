/* A fixture extension written in C11: one source built as a card manager, a filter or a
   plug-in (ZXC_KIND 1, 2, 3) under the file name ZXC_FILE. It makes the same call-list entries
   as the C++ fixture built with MEDIA 1:10 2:20 (card manager), ACCEPTS 1:10 2:20 (filter) and
   KEEP_REFS, so that a test can drive both and compare.

   With ZXC_SEPARATE the object is built the way many C modules are: one struct holding two
   interface pointers, its own kind's table at offset 0 and a Component table at offset 8,
   and QueryInterface answers Component with the second. */
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_recorder.h"
#include "zantrix/zantrix.h"

#ifndef ZXC_FILE
#error "ZXC_FILE names the fixture"
#endif

ZX_FILE_VERSION("4, 3, 2, 1");

#if ZXC_KIND == 1
/* The shared slots below are written once against Self; this block settles which interface that
   is. A ZXC_KIND other than 1 or 2 builds a plug-in. */
typedef ZxCardManager Self;
typedef ZxCardManagerVtbl SelfVtbl;
#define OWN_IID ZxIID_CardManager
#elif ZXC_KIND == 2
typedef ZxFilter Self;
typedef ZxFilterVtbl SelfVtbl;
#define OWN_IID ZxIID_Filter
#else
typedef ZxPlugIn Self;
typedef ZxPlugInVtbl SelfVtbl;
#define OWN_IID ZxIID_PlugIn
#endif

/* One allocation holds both faces, the count and what the object keeps. CreateInstance zeroes it,
   so settings and log are null until Init, and Destroy frees it when refs reaches zero. Both faces
   share the one count. */
typedef struct Object {
  Self iface;            /* first: the pointer handed out is the object's address */
  ZxComponent component; /* the Component face of a ZXC_SEPARATE build */
  atomic_uint refs;
  ZxSettingsStorage* settings;
  ZxLogger* log;
  /* GetMedia hands out pointers to these two entries, so they are good only as long as the object
     lives. */
  ZxMediaDescriptor media[2];
} Object;

/* Outer and the host both depend on this layout: moving a field between iface and component would
   break the offset, and the build stops here instead. */
_Static_assert(offsetof(Object, component) == 8, "the Component face lies right after the first table pointer");

/* The cast holds only because iface is the first member of Object. */
static Object* Of(Self* self) { return (Object*)self; }
/* Turns a pointer into a recorded value. A test hook can turn it back, as the plug-in Init hook
   does with values[0] to reach the host services. */
static int64_t Num(const void* p) { return (int64_t)(intptr_t)p; }

/* Adds this fixture's file name and passes back the recorder's answer, which is the result a test
   has set for the call or else the one given. Slots that return it can thus be made to fail by a
   test; AddRef and Release ignore it, so their counts stay real. */
static int32_t Note(const char* call, const char* args, const int64_t* values, int32_t n, void* object,
                    int32_t result) {
  return zxc_note(ZXC_FILE, call, args, values, n, object, result);
}

/* "a,b,c" from n integers. */
static const char* Join(char* out, size_t size, const int64_t* values, int n) {
  /* snprintf answers the length it wanted to write, so used can pass size after a cut; the loop
     condition then ends the loop before size - used could wrap. The text stays terminated, and n =
     0 leaves it empty. */
  size_t used = 0;
  out[0] = '\0';
  for (int i = 0; i < n && used < size; ++i)
    used += (size_t)snprintf(out + used, size - used, i ? ",%lld" : "%lld", (long long)values[i]);
  return out;
}
/* Records the integers twice, as text and as values. The longest caller passes eight; at 20
   characters each plus seven commas that is 167, which fits text. */
static int32_t Ints(const char* call, Self* self, const int64_t* values, int n, int32_t result) {
  char text[256];
  return Note(call, Join(text, sizeof text, values, n), values, n, self, result);
}
static int32_t Plain(const char* call, Self* self, int32_t result) { return Note(call, "", NULL, 0, self, result); }

/* Names a known id, or formats an unknown one into text. Use the returned pointer, not text, which
   is left untouched for known ids and for null. The formatted form is 38 characters and a
   terminator, so the callers' 40 bytes are enough. */
static const char* IidName(const ZxGuid* iid, char* text, size_t size) {
  static const struct {
    const ZxGuid* id;
    const char* name;
  } known[] = {
      {&ZxIID_Unknown, "Unknown"},
      {&ZxIID_Component, "Component"},
      {&ZxIID_CardManager, "CardManager"},
      {&ZxIID_Filter, "Filter"},
      {&ZxIID_PlugIn, "PlugIn"},
      {&ZxIID_ViewProvider, "ViewProvider"},
      {&ZxIID_HostServices, "HostServices"},
      {&ZxIID_Logger, "Logger"},
      {&ZxIID_FileLog, "FileLog"},
      {&ZxIID_SettingsStorage, "SettingsStorage"},
  };
  if (!iid) return "null";
  for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i)
    if (ZxGuidEqual(known[i].id, iid)) return known[i].name;
  snprintf(text, size, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned)iid->data1, iid->data2,
           iid->data3, iid->data4[0], iid->data4[1], iid->data4[2], iid->data4[3], iid->data4[4], iid->data4[5],
           iid->data4[6], iid->data4[7]);
  return text;
}

/* Hands out the interface without recording: CreateInstance is one entry, not two. */
static ZxHResult Query(Object* o, const ZxGuid* iid, void** out) {
#ifdef ZXC_SEPARATE
  /* This test has to come before the general one, which also accepts Component and would answer
     with iface. */
  if (ZxGuidEqual(iid, &ZxIID_Component)) {
    *out = &o->component;
    /* The second face counts on the same refs, so a reference taken through one face may be
       released through the other. */
    atomic_fetch_add(&o->refs, 1);
    return ZX_S_OK;
  }
#endif
  /* Unknown is answered with iface in both builds, so asking either face for Unknown gives the
     same pointer and identity holds. */
  if (ZxGuidEqual(iid, &ZxIID_Unknown) || ZxGuidEqual(iid, &ZxIID_Component) || ZxGuidEqual(iid, &OWN_IID)) {
    *out = &o->iface;
    atomic_fetch_add(&o->refs, 1);
    return ZX_S_OK;
  }
  *out = NULL;
  /* A refused id leaves a null in *out and the count unchanged. */
  return ZX_E_NOINTERFACE;
}

/* The query is done before the entry is made, so the recorded result is the real outcome. A null
   iid or out gives ZX_E_FAIL without reaching Query, which dereferences out. */
static ZxHResult ZX_CALL QueryInterface(Self* self, const ZxGuid* iid, void** out) {
  char text[40];
  ZxHResult hr = !iid || !out ? ZX_E_FAIL : Query(Of(self), iid, out);
  int64_t v[2] = {Num(iid), Num(out)};
  return Note("QueryInterface", IidName(iid, text, sizeof text), v, 2, self, hr);
}
static uint32_t ZX_CALL AddRef(Self* self) {
  /* atomic_fetch_add answers the old value, hence the + 1: the first AddRef on a fresh object held
     once records "2". */
  uint32_t now = atomic_fetch_add(&Of(self)->refs, 1) + 1;
  char text[16];
  snprintf(text, sizeof text, "%u", now);
  Note("AddRef", text, NULL, 0, self, 0);
  return now;
}
/* Runs once, when the count has reached zero. The kept references go before free, since their
   pointers are read from the object, and the recorder's live count drops last. */
static void Destroy(Object* o) {
  if (o->settings) o->settings->vtbl->Release(o->settings);
  if (o->log) o->log->vtbl->Release(o->log);
  free(o);
  zxc_object_destroyed();
}
/* The entry is made before the object goes, so a hook on it still finds the object alive. */
static uint32_t ZX_CALL Release(Self* self) {
  /* The decision to destroy rests on this one atomic result and not on a second read of refs, so
     of several threads releasing at once just one sees zero. */
  uint32_t now = atomic_fetch_sub(&Of(self)->refs, 1) - 1;
  char text[16];
  snprintf(text, sizeof text, "%u", now);
  Note("Release", text, NULL, 0, self, 0);
  if (now == 0) Destroy(Of(self));
  return now;
}

/* These slots do nothing but record their name and succeed, unless the test sets another result. */
static ZxHResult ZX_CALL Prepare(Self* self) { return Plain("Prepare", self, ZX_S_OK); }
static ZxHResult ZX_CALL Unprepare(Self* self) { return Plain("Unprepare", self, ZX_S_OK); }
static ZxHResult ZX_CALL Run(Self* self) { return Plain("Run", self, ZX_S_OK); }
static ZxHResult ZX_CALL Halt(Self* self) { return Plain("Halt", self, ZX_S_OK); }
static ZxHResult ZX_CALL ApplySettings(Self* self) { return Plain("ApplySettings", self, ZX_S_OK); }
static ZxHResult ZX_CALL RunTest(Self* self) { return Plain("RunTest", self, ZX_S_OK); }
static ZxHResult ZX_CALL RestoreDefaults(Self* self) { return Plain("RestoreDefaults", self, ZX_S_OK); }
/* The rectangle is flattened into four integers, so one call reads as window, left, top, right,
   bottom and the three keys, for example "16962,210,40,790,540,1,2,3". */
static int32_t ZX_CALL ShowView(Self* self, ZxWindow mainWindow, ZxRect area, int32_t key1, int32_t key2,
                                int32_t key3) {
  int64_t v[8] = {mainWindow, area.left, area.top, area.right, area.bottom, key1, key2, key3};
  return Ints("ShowView", self, v, 8, 1);
}
static int32_t ZX_CALL HideView(Self* self) { return Plain("HideView", self, 1); }
/* Answers not implemented, yet it is recorded and fills its slot, so that a call reaching it shows
   in the list. */
static ZxHResult ZX_CALL Reserved12(Self* self) { return Plain("Reserved12", self, ZX_E_NOTIMPL); }
static ZxHResult ZX_CALL OnCommand(Self* self, int32_t subId, int32_t* state) {
  /* The text shows the number behind state, or -1 for a null pointer, while the values carry the
     pointer itself. Addresses differ from run to run, and the comparing tests match on the text,
     so an address must not get into it. */
  int64_t shown[2] = {subId, state ? *state : -1};
  char text[64];
  int64_t v[2] = {subId, Num(state)};
  return Note("OnCommand", Join(text, sizeof text, shown, 2), v, 2, self, ZX_S_OK);
}
static ZxHResult ZX_CALL OnTimer(Self* self, int32_t value) {
  int64_t v[1] = {value};
  return Ints("OnTimer", self, v, 1, ZX_S_OK);
}

/* Takes one reference on each service the first time it is offered. A second Init keeps the
   earlier pointers and adds no reference, which matches the single Release of each in Destroy. */
static void Keep(Object* o, ZxSettingsStorage* settings, ZxLogger* log) {
  if (settings && !o->settings) (o->settings = settings)->vtbl->AddRef(settings);
  if (log && !o->log) (o->log = log)->vtbl->AddRef(log);
}

#if ZXC_KIND == 1
/* Writes the roles and models as text, with "-" for a missing role: no roles and models 7:8 and
   9:0 give "roles=-,-,-,- models=7:8,9:0". */
static ZxHResult ZX_CALL Init(Self* self, ZxHostServices* host, const char* roles[4], const ZxModelSummary* models,
                              int32_t modelCount, ZxSettingsStorage* settings, ZxLogger* log) {
  char args[512];
  size_t used = (size_t)snprintf(args, sizeof args, "roles=");
  for (int i = 0; i < 4; ++i)
    used += (size_t)snprintf(args + used, sizeof args - used, "%s%s", i ? "," : "", roles && roles[i] ? roles[i] : "-");
  used += (size_t)snprintf(args + used, sizeof args - used, " models=");
  for (int32_t i = 0; models && i < modelCount && used < sizeof args; ++i)
    used += (size_t)snprintf(args + used, sizeof args - used, "%s%d:%d", i ? "," : "", (int)models[i].DefModelID,
                             (int)models[i].CapAudioModelID);
  /* The references are taken before the entry is made, so a hook on Init finds the object already
     holding its services. */
  Keep(Of(self), settings, log);
  int64_t v[6] = {Num(host), Num(roles), Num(models), modelCount, Num(settings), Num(log)};
  return Note("Init", args, v, 6, self, ZX_S_OK);
}
/* Works for both steps of a count-then-fill caller: a null list only reports 2, and the entry's
   text tells the two apart. A list passed in must have room for two pointers; they point into the
   object and are not the caller's to free. */
static ZxHResult ZX_CALL GetMedia(Self* self, int32_t* count, ZxMediaDescriptor** list) {
  if (list)
    for (int i = 0; i < 2; ++i) list[i] = &Of(self)->media[i];
  if (count) *count = 2;
  int64_t v[2] = {Num(count), Num(list)};
  return Note("GetMedia", list ? "fill" : "count", v, 2, self, ZX_S_OK);
}
#elif ZXC_KIND == 2
static ZxHResult ZX_CALL Init(Self* self, ZxHostServices* host, ZxSettingsStorage* settings, ZxLogger* log,
                              int32_t inputCount, ZxMediaDescriptor** inputs) {
  /* Two inputs of 1:10 and 2:20 give "inputs=1:10,2:20". A null entry is written as "null" and
     keeps its place, so positions in the text match input indexes. */
  char args[512];
  size_t used = (size_t)snprintf(args, sizeof args, "inputs=");
  for (int32_t i = 0; inputs && i < inputCount && used < sizeof args; ++i) {
    if (inputs[i])
      used += (size_t)snprintf(args + used, sizeof args - used, "%s%d:%d", i ? "," : "", (int)inputs[i]->mediaType,
                               (int)inputs[i]->format);
    else
      used += (size_t)snprintf(args + used, sizeof args - used, "%snull", i ? "," : "");
  }
  Keep(Of(self), settings, log);
  int64_t v[5] = {Num(host), Num(settings), Num(log), inputCount, Num(inputs)};
  return Note("Init", args, v, 5, self, ZX_S_OK);
}
static ZxHResult ZX_CALL OnMediaValues(Self* self, int32_t count, const int32_t* values, int32_t arg) {
  /* args is larger than list because it wraps it: a full list of 255 characters, two numbers of up
     to 11 and the 19 characters of labels come to 296, below 320. */
  char list[256] = "", args[320];
  size_t used = 0;
  for (int32_t i = 0; values && i < count && used < sizeof list; ++i)
    used += (size_t)snprintf(list + used, sizeof list - used, i ? ",%d" : "%d", (int)values[i]);
  snprintf(args, sizeof args, "count=%d values=%s arg=%d", (int)count, list, (int)arg);
  int64_t v[3] = {count, Num(values), arg};
  return Note("OnMediaValues", args, v, 3, self, ZX_S_OK);
}
/* This slot and the next take the same arguments and differ only in the recorded name, which is
   how a test tells which one the host called. */
static ZxHResult ZX_CALL OnMediaEvent(Self* self, int32_t inputIndex, int32_t a, int32_t b, int32_t c) {
  int64_t v[4] = {inputIndex, a, b, c};
  return Ints("OnMediaEvent", self, v, 4, ZX_S_OK);
}
static ZxHResult ZX_CALL OnMediaEvent2(Self* self, int32_t inputIndex, int32_t a, int32_t b, int32_t c) {
  int64_t v[4] = {inputIndex, a, b, c};
  return Ints("OnMediaEvent2", self, v, 4, ZX_S_OK);
}
#else
static ZxHResult ZX_CALL Init(Self* self, ZxHostServices* host, ZxCardManager* cardManager, ZxSettingsStorage* settings,
                              ZxLogger* log) {
  Keep(Of(self), settings, log);
  /* All four arguments are pointers, so they go into the values alone and the text stays empty.
     The host comes first, where the test's Init hook looks for it. */
  int64_t v[4] = {Num(host), Num(cardManager), Num(settings), Num(log)};
  return Note("Init", "", v, 4, self, ZX_S_OK);
}
static ZxHResult ZX_CALL Reserved16(Self* self) { return Plain("Reserved16", self, ZX_E_NOTIMPL); }
static ZxHResult ZX_CALL OnHostEvent(Self* self, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  int64_t v[5] = {a, b, c, d, e};
  return Ints("OnHostEvent", self, v, 5, ZX_S_OK);
}
#endif

#ifdef ZXC_SEPARATE
/* The Component face: each slot is the object's own, called with the object's pointer. */
static Self* Outer(ZxComponent* c) { return (Self*)((char*)c - offsetof(Object, component)); }
/* Outer steps back the 8 bytes from component to the start of the object. Each forwarder then runs
   the ordinary slot, so the entry names the same object and reads the same whichever face was
   called. */
static ZxHResult ZX_CALL CQueryInterface(ZxComponent* c, const ZxGuid* iid, void** out) {
  return QueryInterface(Outer(c), iid, out);
}
static uint32_t ZX_CALL CAddRef(ZxComponent* c) { return AddRef(Outer(c)); }
static uint32_t ZX_CALL CRelease(ZxComponent* c) { return Release(Outer(c)); }
static ZxHResult ZX_CALL CPrepare(ZxComponent* c) { return Prepare(Outer(c)); }
static ZxHResult ZX_CALL CUnprepare(ZxComponent* c) { return Unprepare(Outer(c)); }
static ZxHResult ZX_CALL CRun(ZxComponent* c) { return Run(Outer(c)); }
static ZxHResult ZX_CALL CHalt(ZxComponent* c) { return Halt(Outer(c)); }
static ZxHResult ZX_CALL CApplySettings(ZxComponent* c) { return ApplySettings(Outer(c)); }
static ZxHResult ZX_CALL CRunTest(ZxComponent* c) { return RunTest(Outer(c)); }
static ZxHResult ZX_CALL CRestoreDefaults(ZxComponent* c) { return RestoreDefaults(Outer(c)); }
static int32_t ZX_CALL CShowView(ZxComponent* c, ZxWindow w, ZxRect area, int32_t k1, int32_t k2, int32_t k3) {
  return ShowView(Outer(c), w, area, k1, k2, k3);
}
static int32_t ZX_CALL CHideView(ZxComponent* c) { return HideView(Outer(c)); }
static ZxHResult ZX_CALL CReserved12(ZxComponent* c) { return Reserved12(Outer(c)); }
static ZxHResult ZX_CALL COnCommand(ZxComponent* c, int32_t subId, int32_t* state) {
  return OnCommand(Outer(c), subId, state);
}
static ZxHResult ZX_CALL COnTimer(ZxComponent* c, int32_t value) { return OnTimer(Outer(c), value); }

/* Laid out like the main table further down. offsetToTop is 0 because the face is presented as a
   complete object of a type of its own, the one zxc_type_info(0) describes. */
static struct {
  intptr_t offsetToTop;
  const void* typeInfo;
  ZxComponentVtbl slots;
} componentTable = {0,
                    NULL,
                    {
                        .QueryInterface = CQueryInterface,
                        .AddRef = CAddRef,
                        .Release = CRelease,
                        .Prepare = CPrepare,
                        .Unprepare = CUnprepare,
                        .Run = CRun,
                        .Halt = CHalt,
                        .ApplySettings = CApplySettings,
                        .RunTest = CRunTest,
                        .RestoreDefaults = CRestoreDefaults,
                        .ShowView = CShowView,
                        .HideView = CHideView,
                        .Reserved12 = CReserved12,
                        .OnCommand = COnCommand,
                        .OnTimer = COnTimer,
                    }};
#endif

/* The table, behind the two words a C++ compiler puts before one: the offset to the full
   object and its type information. The host never reads them; the vptr check of the
   sanitizer build does on every call, so the fixture borrows type information of a C++ type
   of its kind from the shim. The slots are filled with designated initialisers: a slot left
   out or misnamed does not compile quietly. */
static struct {
  intptr_t offsetToTop;
  const void* typeInfo;
  /* An object's vtbl points at this member and not at the struct, which puts typeInfo 8 bytes
     before it and offsetToTop 16. Nothing may be placed between them. */
  SelfVtbl slots;
} table = {0,
           NULL,
           {
               .QueryInterface = QueryInterface,
               .AddRef = AddRef,
               .Release = Release,
               .Prepare = Prepare,
               .Unprepare = Unprepare,
               .Run = Run,
               .Halt = Halt,
               .ApplySettings = ApplySettings,
               .RunTest = RunTest,
               .RestoreDefaults = RestoreDefaults,
               .ShowView = ShowView,
               .HideView = HideView,
               .Reserved12 = Reserved12,
               .OnCommand = OnCommand,
               .OnTimer = OnTimer,
               .Init = Init,
#if ZXC_KIND == 1
               .GetMedia = GetMedia,
#elif ZXC_KIND == 2
               .OnMediaValues = OnMediaValues,
               .OnMediaEvent = OnMediaEvent,
               .OnMediaEvent2 = OnMediaEvent2,
#else
               .Reserved16 = Reserved16,
               .OnHostEvent = OnHostEvent,
#endif
           }};

/* Runs as the library is loaded, before a host can call CreateInstance. The type information comes
   from a function call, which a static initialiser in C cannot hold, so the tables are left
   writable and completed here. */
__attribute__((constructor)) static void Loaded(void) {
  table.typeInfo = zxc_type_info(ZXC_KIND);
#ifdef ZXC_SEPARATE
  componentTable.typeInfo = zxc_type_info(0);
#endif
  Note("Load", "", NULL, 0, NULL, 0);
}
__attribute__((destructor)) static void Unloaded(void) { Note("Unload", "", NULL, 0, NULL, 0); }

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  /* The buffer starts zeroed and is one byte longer than ZX_EXTENSION_PATH_SIZE, so a path of that
     full size is still terminated when recorded. */
  char path[ZX_EXTENSION_PATH_SIZE + 1] = "";
  if (info) {
    /* The path is read from the host's structure, while kind, name and description are filled in
       for it; the two texts are cut to their fields if too long. */
    memcpy(path, info->path, sizeof info->path);
    info->kind = ZXC_KIND;
    snprintf(info->name, sizeof info->name, "%s", ZXC_FILE);
    snprintf(info->description, sizeof info->description, "Test fixture %s", ZXC_FILE);
  }
  int64_t v[1] = {Num(info)};
  return Note("GetZantrixExtDllInfo", path, v, 1, NULL, info ? 1 : 0);
}

/* Traces the count as follows: it starts at 1, a successful Query makes it 2, and dropping the
   creation reference leaves 1 for the caller. If Query refuses the id, the drop goes from 1 to 0
   and the object is destroyed at once. */
ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  ZxHResult hr = ZX_E_FAIL;
  void* created = NULL;
  if (iid && out) {
    /* Zeroed memory matters here: Keep and Destroy both read a null settings or log as "none
       held". */
    Object* o = calloc(1, sizeof *o);
    if (o) {
      zxc_object_created();
      o->iface.vtbl = &table.slots;
#ifdef ZXC_SEPARATE
      o->component.vtbl = &componentTable.slots;
#endif
      atomic_init(&o->refs, 1);
      o->media[0] = (ZxMediaDescriptor){1, 10};
      o->media[1] = (ZxMediaDescriptor){2, 20};
      hr = Query(o, iid, out);
      /* Recorded as iface even when the caller received the Component face, so the entry's object
         matches those of later calls. After a refusal it stays null, since the object is about to
         be freed. */
      created = ZX_SUCCEEDED(hr) ? &o->iface : NULL;
      /* The creation reference goes without an entry. */
      if (atomic_fetch_sub(&o->refs, 1) == 1) Destroy(o);
    }
  }
  char text[40];
  int64_t v[2] = {Num(iid), Num(out)};
  return Note("CreateInstance", IidName(iid, text, sizeof text), v, 2, created, hr);
}

#if ZXC_KIND == 2
/* Types 1 and 2 each accept one format, ten times the type, so 2 writes 20, in line with the media
   the card manager fixture offers. Other types answer 0. *count is the number of values written. */
ZX_EXPORT int32_t ZX_CALL GetInputMediaInfos(int32_t mediaType, int32_t* count, int32_t* infos, int32_t reserved) {
  int32_t answer = 0, written = 0;
  if (mediaType == 1 || mediaType == 2) {
    answer = 1;
    if (infos) infos[written++] = mediaType * 10;
  }
  if (count) *count = written;
  char text[32];
  snprintf(text, sizeof text, "%d,%d", (int)mediaType, (int)reserved);
  int64_t v[4] = {mediaType, Num(count), Num(infos), reserved};
  return Note("GetInputMediaInfos", text, v, 4, NULL, answer);
}
#endif
