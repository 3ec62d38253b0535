#ifndef PLATFORM_WINSTUB_GDI_OBJECT_H_
#define PLATFORM_WINSTUB_GDI_OBJECT_H_

namespace winstub {

// What a GDI handle of this process stands for: a device context or a bitmap.
class GdiObject {
 public:
  virtual ~GdiObject() = default;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_GDI_OBJECT_H_
