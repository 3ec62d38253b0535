/*
 * Tests the COM layer on a small counter class with one interface. The fixture registers the class
 * before a test and removes it afterwards, and each counter adds itself to a live count that must
 * be back at 0 by then, so a counter left unreleased by a test fails it. The apartment, class
 * creation and smart pointer tests run on that fixture. Those for task memory, strings, variants
 * and GUID text do without it; the task memory test compares block counts taken before and after
 * instead.
 */
#include <cstring>
#include <thread>

#include "gtest/gtest.h"
#include "platform/com/apartment.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_object.h"
#include "platform/com/scoped_com_initializer.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/com/task_memory.h"
#include "platform/com/variant.h"

namespace com {
namespace {

// {6A3B1D58-0F0E-4C43-9C8B-2B9E0E6A7701}
constexpr IID IID_ITestCounter = {0x6A3B1D58, 0x0F0E, 0x4C43,
                                  {0x9C, 0x8B, 0x2B, 0x9E, 0x0E, 0x6A, 0x77, 0x01}};
// {6A3B1D58-0F0E-4C43-9C8B-2B9E0E6A7702}
constexpr CLSID CLSID_TestCounter = {0x6A3B1D58, 0x0F0E, 0x4C43,
                                     {0x9C, 0x8B, 0x2B, 0x9E, 0x0E, 0x6A, 0x77, 0x02}};

}  // namespace

class ITestCounter : public IUnknown {
 public:
  virtual int Value() = 0;

 protected:
  ~ITestCounter() = default;
};

namespace {

}  // namespace

template <>
inline const IID& IidOf<ITestCounter>() { return IID_ITestCounter; }

namespace {

int g_live_counters = 0;

class TestCounter : public ComObject<ITestCounter> {
 public:
  TestCounter() { ++g_live_counters; }
  int Value() override { return 7; }

 private:
  // Private, so a counter can live only on the heap; ComObject::Release reaches this through the
  // virtual destructor of the base.
  ~TestCounter() override { --g_live_counters; }
  void* CastTo(REFIID iid) override {
    return iid == IID_ITestCounter ? static_cast<ITestCounter*>(this) : nullptr;
  }
};

// The local pointer takes the first reference and QueryInterface the caller's, so the count runs
// 0, 1, 2 and back to 1 on return. For an interface the counter lacks it runs 0, 1, 0, and the
// object is destroyed here.
HRESULT CreateTestCounter(REFIID iid, void** object) {
  ScopedComPtr<ITestCounter> counter(new TestCounter);
  return counter->QueryInterface(iid, object);
}

class ComTest : public testing::Test {
 protected:
  void SetUp() override { ClassRegistry::Get().Register(CLSID_TestCounter, &CreateTestCounter); }
  void TearDown() override {
    // An injected failure outlives Unregister, so it is cleared separately or it would reach the
    // next test.
    ClassRegistry::Get().ClearFailure(CLSID_TestCounter);
    ClassRegistry::Get().Unregister(CLSID_TestCounter);
    EXPECT_EQ(g_live_counters, 0);
  }
};

TEST_F(ComTest, ApartmentEntriesAreCountedPerThreadAndModel) {
  EXPECT_EQ(ApartmentEntriesOnThisThread(), 0);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  // A refused entry is not counted: the two before it make 2, and only those need a
  // CoUninitialize.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(ApartmentEntriesOnThisThread(), 2);
  EXPECT_TRUE(IsSingleThreadedApartment());

  // Another thread has none of this one's apartment.
  std::thread([] {
    EXPECT_EQ(ApartmentEntriesOnThisThread(), 0);
    // A non-null start value, so that the null expected below proves that the failed call wrote
    // it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                               &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_FALSE(IsSingleThreadedApartment());
    CoUninitialize();
  }).join();

  CoUninitialize();
  CoUninitialize();
  CoUninitialize();  // one too many: ignored
  EXPECT_EQ(ApartmentEntriesOnThisThread(), 0);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

TEST_F(ComTest, ScopedInitializerLeavesOnlyWhatItEntered) {
  {
    ScopedCOMInitializer outer;
    EXPECT_EQ(outer.result(), S_OK);
    {
      ScopedCOMInitializer again;
      EXPECT_EQ(again.result(), S_FALSE);
      EXPECT_TRUE(again.succeeded());
      // This entry is refused, so its destructor must not leave the apartment: the count falls
      // from 2 to 1 after the block, not to 0.
      ScopedCOMInitializer other_model(ScopedCOMInitializer::kMTA);
      EXPECT_FALSE(other_model.succeeded());
      EXPECT_EQ(ApartmentEntriesOnThisThread(), 2);
    }
    EXPECT_EQ(ApartmentEntriesOnThisThread(), 1);
  }
  EXPECT_EQ(ApartmentEntriesOnThisThread(), 0);
}

TEST_F(ComTest, CreateInstanceAnswersEveryFailureWithAnEmptyOutParameter) {
  ScopedCOMInitializer apartment;
  struct Case {
    const char* what;
    CLSID clsid;
    bool outer;
    DWORD context;
    IID iid;
    HRESULT expected;
  };
  // {6A3B1D58-0F0E-4C43-9C8B-2B9E0E6A77FE}
  constexpr IID IID_IUnknownLacked = {0x6A3B1D58, 0x0F0E, 0x4C43,
                                      {0x9C, 0x8B, 0x2B, 0x9E, 0x0E, 0x6A, 0x77, 0xFE}};
  // {6A3B1D58-0F0E-4C43-9C8B-2B9E0E6A77FF}
  constexpr CLSID kUnknownClass = {0x6A3B1D58, 0x0F0E, 0x4C43,
                                   {0x9C, 0x8B, 0x2B, 0x9E, 0x0E, 0x6A, 0x77, 0xFF}};
  // Lives through the whole table as the outer object of the aggregation row, which is why a
  // successful row sees 2 live counters.
  ScopedComPtr<ITestCounter> outer_object(new TestCounter);
  const Case cases[] = {
      {"made", CLSID_TestCounter, false, CLSCTX_INPROC_SERVER, IID_ITestCounter, S_OK},
      {"as IUnknown", CLSID_TestCounter, false, CLSCTX_ALL, IID_IUnknown, S_OK},
      {"unregistered", kUnknownClass, false, CLSCTX_INPROC_SERVER, IID_IUnknown,
       REGDB_E_CLASSNOTREG},
      {"aggregated", CLSID_TestCounter, true, CLSCTX_INPROC_SERVER, IID_IUnknown,
       CLASS_E_NOAGGREGATION},
      {"out of process only", CLSID_TestCounter, false, CLSCTX_LOCAL_SERVER, IID_IUnknown,
       REGDB_E_CLASSNOTREG},
      {"interface it lacks", CLSID_TestCounter, false, CLSCTX_INPROC_SERVER, IID_IUnknownLacked,
       E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(c.clsid, c.outer ? outer_object.get() : nullptr, c.context, c.iid,
                               &object),
              c.expected);
    if (c.expected == S_OK) {
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(g_live_counters, 2);  // the outer one and this
      // The pointer is an ITestCounter or an IUnknown by the row's iid; with single inheritance
      // both have the same address, so the cast suits either.
      static_cast<IUnknown*>(object)->Release();
    } else {
      EXPECT_EQ(object, nullptr);
    }
  }
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr),
            E_POINTER);
}

TEST_F(ComTest, InjectedFailureHoldsUntilClearedEvenAcrossRegistration) {
  ScopedCOMInitializer apartment;
  ClassRegistry::Get().InjectFailure(CLSID_TestCounter, E_OUTOFMEMORY);
  ScopedComPtr<ITestCounter> counter;
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                             counter.ReceiveVoid()),
            E_OUTOFMEMORY);
  // Taking the class out and registering it again must not drop the injected failure; only
  // ClearFailure does.
  ClassRegistry::Get().Unregister(CLSID_TestCounter);
  EXPECT_FALSE(ClassRegistry::Get().IsRegistered(CLSID_TestCounter));
  ClassRegistry::Get().Register(CLSID_TestCounter, &CreateTestCounter);
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                             counter.ReceiveVoid()),
            E_OUTOFMEMORY);
  ClassRegistry::Get().ClearFailure(CLSID_TestCounter);
  EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                             counter.ReceiveVoid()),
            S_OK);
  EXPECT_EQ(counter->Value(), 7);
}

TEST_F(ComTest, ScopedComPtrKeepsTheCountBalanced) {
  ScopedComPtr<ITestCounter> first(new TestCounter);
  {
    ScopedComPtr<ITestCounter> copy = first;
    ScopedComPtr<IUnknown> unknown;
    EXPECT_EQ(unknown.QueryFrom(copy.get()), S_OK);
    ScopedComPtr<ITestCounter> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(first->AddRef(), 4u);  // first, unknown, moved and this one
    first->Release();
    EXPECT_EQ(moved.QueryFrom(nullptr), E_POINTER);
    EXPECT_FALSE(moved);
  }
  EXPECT_EQ(g_live_counters, 1);
  // Detach hands the reference to raw without releasing it and Attach takes it back without adding
  // one, so the single Release below destroys the counter.
  ITestCounter* raw = first.Detach();
  EXPECT_EQ(g_live_counters, 1);
  first.Attach(raw);
  first.Release();
  EXPECT_EQ(g_live_counters, 0);
}

TEST(TaskMemoryTest, FailureStartsAfterTheGivenSuccessesAndEndsWithTheScope) {
  const long before = TaskMemoryBlocksInUse();
  void* kept = nullptr;
  {
    // One allocation succeeds, then the others fail until the scope ends, even one of 0 bytes.
    ScopedTaskMemoryFailure failure(1);
    kept = CoTaskMemAlloc(16);
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(CoTaskMemAlloc(16), nullptr);
    EXPECT_EQ(CoTaskMemAlloc(0), nullptr);
  }
  EXPECT_EQ(TaskMemoryBlocksInUse(), before + 1);
  // A block of 0 bytes is a real block: it is not null, and it has to be freed to bring the count
  // back.
  void* zero = CoTaskMemAlloc(0);
  EXPECT_NE(zero, nullptr);
  CoTaskMemFree(zero);
  CoTaskMemFree(kept);
  CoTaskMemFree(nullptr);
  EXPECT_EQ(TaskMemoryBlocksInUse(), before);
}

TEST(VariantTest, TextsKeepTheirLengthPrefixAndClearFreesThem) {
  const char16_t text[] = u"Sorvetil Camera";
  BSTR copy = SysAllocString(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(SysStringLen(copy), 15u);
  EXPECT_EQ(std::u16string(copy), text);
  std::uint32_t prefix;
  // The length prefix lies in the 4 bytes before the first character: 15 characters of 2 bytes
  // make 30.
  std::memcpy(&prefix, reinterpret_cast<char*>(copy) - 4, 4);
  EXPECT_EQ(prefix, 30u);  // bytes, as the system stores it

  BSTR with_nul = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(with_nul), 3u);
  EXPECT_EQ(with_nul[3], 0);
  SysFreeString(with_nul);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);

  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  // The variant owns the string from here, so the test does not call SysFreeString on copy.
  value.bstrVal = copy;
  EXPECT_EQ(VariantClear(&value), S_OK);  // LeakSanitizer sees it freed
  EXPECT_EQ(value.vt, VT_EMPTY);

  PROPVARIANT property;
  PropVariantInit(&property);
  property.vt = VT_LPWSTR;
  // PropVariantClear frees a VT_LPWSTR with CoTaskMemFree, so the text has to come from
  // CoTaskMemAlloc.
  property.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(8));
  EXPECT_EQ(PropVariantClear(&property), S_OK);
  EXPECT_EQ(property.vt, VT_EMPTY);
}

TEST(GuidTest, RegistryFormIsUpperCaseWithBraces) {
  EXPECT_EQ(GuidToString(CLSID_TestCounter), "{6A3B1D58-0F0E-4C43-9C8B-2B9E0E6A7702}");
  EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
  // The two differ in their last byte only, 02 against 01.
  EXPECT_FALSE(CLSID_TestCounter == IID_ITestCounter);
}

}  // namespace
}  // namespace com
