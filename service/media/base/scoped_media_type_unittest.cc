#include "service/media/base/scoped_media_type.h"

#include <cstring>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace media {
namespace {

// A COM object that only counts its releases.
class CountedObject : public IUnknown {
 public:
  HRESULT QueryInterface(const GUID&, void** object) override {
    *object = nullptr;
    return -1;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override {
    ++releases;
    return --references;
  }

  ULONG references = 1;
  int releases = 0;
};

// What a DirectShow call that returns a media type does: the structure and its format block
// both come from the task allocator.
void AllocateMediaType(AM_MEDIA_TYPE** out, ULONG format_size, IUnknown* object) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  std::memset(type, 0, sizeof(*type));
  type->lSampleSize = 614400;
  type->cbFormat = format_size;
  if (format_size) {
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(format_size));
    std::memset(type->pbFormat, 0x42, format_size);
  }
  type->pUnk = object;
  *out = type;
}

TEST(ScopedMediaTypeTest, FreesTheTypeItsFormatBlockAndItsObject) {
  // LeakSanitizer (in the address build) reports any block not given back.
  CountedObject object;
  {
    ScopedMediaType media_type;
    EXPECT_EQ(media_type.get(), nullptr);
    AllocateMediaType(media_type.Receive(), 88, &object);
    ASSERT_NE(media_type.get(), nullptr);
    EXPECT_EQ(media_type->lSampleSize, 614400u);
    EXPECT_EQ(media_type->pbFormat[87], 0x42);
  }
  EXPECT_EQ(object.releases, 1);
  EXPECT_EQ(object.references, 0u);

  ScopedMediaType without_format;
  AllocateMediaType(without_format.Receive(), 0, nullptr);
  ScopedMediaType empty;
}

TEST(ScopedMediaTypeTest, ReceiveIntoAFullHolderFailsItsCheck) {
  ScopedMediaType media_type;
  AllocateMediaType(media_type.Receive(), 16, nullptr);
  AM_MEDIA_TYPE* held = media_type.get();
  base::ScopedLogCapture log;
  AM_MEDIA_TYPE** slot = media_type.Receive();
  EXPECT_EQ(log.Count("Check failed: !media_type_. Object leak. Pointer must be NULL"), 1u);
  // The slot still holds the old type; nothing was lost yet.
  EXPECT_EQ(*slot, held);
}

}  // namespace
}  // namespace media
