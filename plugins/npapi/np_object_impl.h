// NPObjectBase with maps from identifiers to members of T: methods, property getters and
// property setters. A method's member takes the arguments, their count and the result.
// Unknown methods answer true with the result untouched; properties are not offered, so
// getting and setting one succeed without effect.
#ifndef PLUGINS_NPAPI_NP_OBJECT_IMPL_H_
#define PLUGINS_NPAPI_NP_OBJECT_IMPL_H_

#include <map>

#include "plugins/npapi/np_object_base.h"

namespace npapi {

template <class T>
class NPObjectImpl : public NPObjectBase {
 public:
  using Method = void (T::*)(const NPVariant* args, uint32_t count, NPVariant* result);
  using Getter = void (T::*)(NPVariant* result);
  using Setter = void (T::*)(const NPVariant* value);

  bool HasMethod(NPIdentifier name) override { return methods_.count(name) > 0; }

  bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t count,
              NPVariant* result) override {
    auto method = methods_.find(name);
    if (method != methods_.end()) (static_cast<T*>(this)->*method->second)(args, count, result);
    return true;
  }

  bool InvokeDefault(const NPVariant* /*args*/, uint32_t /*count*/,
                     NPVariant* /*result*/) override {
    return false;
  }
  bool HasProperty(NPIdentifier /*name*/) override { return false; }
  bool GetProperty(NPIdentifier /*name*/, NPVariant* /*result*/) override { return true; }
  bool SetProperty(NPIdentifier /*name*/, const NPVariant* /*value*/) override { return true; }
  bool RemoveProperty(NPIdentifier name) override {
    getters_.erase(name);
    setters_.erase(name);
    return true;
  }

 protected:
  // A name the browser has no identifier for is left out.
  void AddMethod(NPIdentifier name, Method method) {
    if (name) methods_.emplace(name, method);
  }

 private:
  std::map<NPIdentifier, Method> methods_;
  std::map<NPIdentifier, Getter> getters_;
  std::map<NPIdentifier, Setter> setters_;
};

}  // namespace npapi

#endif  // PLUGINS_NPAPI_NP_OBJECT_IMPL_H_
