// The C fixtures' way into the call list: the same entries the C++ fixtures make.
#include "c_recorder.h"

#include <typeinfo>

#include "fixtures/recorder.h"
#include "zantrix/zantrix.h"

namespace rec = zantrix::test::recorder;

extern "C" int32_t zxc_note(const char* file, const char* call, const char* args, const int64_t* values,
                            int32_t valueCount, void* object, int32_t result) {
  try {
    rec::Call c;
    c.name = std::string(file) + "." + call;
    c.args = args ? args : "";
    if (values && valueCount > 0) c.values.assign(values, values + valueCount);
    c.object = object;
    return rec::Record(std::move(c), result);
  } catch (...) {
    return result;  // nothing may leave a C caller
  }
}
extern "C" void zxc_object_created(void) { rec::ObjectCreated(); }
extern "C" void zxc_object_destroyed(void) { rec::ObjectDestroyed(); }

// Stand-ins for the C objects' dynamic types: each derives from the interfaces its kind offers.
namespace zxc_types {
struct CardManagerObject : zx::CardManager {};
struct FilterObject : zx::Filter {};
struct PlugInObject : zx::PlugIn {};
struct ComponentFace : zx::Component {};
}  // namespace zxc_types

extern "C" const void* zxc_type_info(int kind) {
  switch (kind) {
    case 0: return &typeid(zxc_types::ComponentFace);
    case 1: return &typeid(zxc_types::CardManagerObject);
    case 2: return &typeid(zxc_types::FilterObject);
    default: return &typeid(zxc_types::PlugInObject);
  }
}
