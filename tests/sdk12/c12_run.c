/* Loads C12Card.dll and C12Filter.dll as the host does, connects the filter to the card's
   output and has it call every slot of the card's frame source. Exit status: the answers
   that differ from the documented ones (0: none).
     c12_run <CardManagers/C12Card.dll> <Filters/C12Filter.dll> */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdio.h>

#include "zantrix/zantrix.h"

typedef void (*PublishFn)(int32_t frames, int32_t width);
typedef int (*ExerciseFn)(PublishFn publish);

/* A function of a module, as POSIX has dlsym give it. */
#define FIND(fn, module, name) (*(void**)&(fn) = dlsym(module, name))

static void* New(void* module, const ZxGuid* iid) {
  ZxCreateInstanceFn create;
  FIND(create, module, "CreateInstance");
  void* out = NULL;
  return create && create(iid, &out) == ZX_S_OK ? out : NULL;
}

int main(int argc, char** argv) {
  if (argc != 3) return 100;
  void* cardModule = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  void* filterModule = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  if (!cardModule || !filterModule) {
    fprintf(stderr, "%s\n", dlerror());
    return 101;
  }
  ZxCardManager* card = (ZxCardManager*)New(cardModule, &ZxIID_CardManager);
  ZxFilter* filter = (ZxFilter*)New(filterModule, &ZxIID_Filter);
  PublishFn publish;
  ExerciseFn exercise;
  FIND(publish, cardModule, "C12Card_Publish");
  FIND(exercise, filterModule, "C12Filter_Exercise");
  if (!card || !filter || !publish || !exercise) return 102;
  card->vtbl->Init(card, NULL, NULL, NULL, 0, NULL, NULL);
  int32_t count = 0;
  ZxMediaDescriptor* media[ZX_MAX_MEDIA_OUTPUTS] = {0};
  card->vtbl->GetMedia(card, &count, media);
  filter->vtbl->Init(filter, NULL, NULL, NULL, count, media);
  int bad = exercise(publish);
  if (!bad) printf("every frame source call answered as documented\n");
  filter->vtbl->Release(filter);
  card->vtbl->Release(card);
  dlclose(filterModule);
  dlclose(cardModule);
  return bad;
}
