/*
 * Exercises Bind and Callback together: argument order, copying at bind time, how long bound
 * objects live, and the runs that are refused. Lifetimes are observed through counters that
 * destructors increment, so the counters are declared outside the scopes that hold the callbacks.
 * A failed CHECK is read back from a log capture, and the run is expected to carry on with a
 * fallback value.
 */
#include "base/bind.h"

#include <memory>
#include <string>

#include "base/callback.h"
#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Counts its own destruction so a test can tell when a callback let go of it.
class Counted : public RefCountedThreadSafe<Counted> {
 public:
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  void Add(int value) { total_ += value; }
  int total() const { return total_; }

 private:
  // The destructor is private, so the reference-counting base needs friendship to delete the
  // object on the last release.
  friend class RefCountedThreadSafe<Counted>;
  ~Counted() { ++*destroyed_; }

  int* destroyed_;
  int total_ = 0;
};

// Has no AddRef or Release, so Bind would refuse a raw pointer to it; the tests wrap it in
// Unretained or a WeakPtr.
class Plain {
 public:
  void Append(const std::string& text) { text_ += text; }
  std::string Joined(const std::string& a, int b) const { return text_ + a + std::to_string(b); }
  WeakPtr<Plain> AsWeak() { return factory_.GetWeakPtr(); }
  void Invalidate() { factory_.InvalidateWeakPtrs(); }

  std::string text_;

 private:
  // Declared last so it is destroyed first, which invalidates weak pointers before text_ goes
  // away.
  WeakPtrFactory<Plain> factory_{this};
};

int Sum(int a, int b, int c) { return a + b + c; }

struct Tracked {
  explicit Tracked(int* destroyed) : destroyed(destroyed) {}
  ~Tracked() { ++*destroyed; }
  int* destroyed;
};

// The -1 tells an emptied pointer apart from the 42 that the test passes.
int TakeOwned(std::unique_ptr<int> value) { return value ? *value : -1; }
int ReadTracked(Tracked* tracked) { return tracked ? 1 : 0; }

TEST(BindTest, BindsLeadingArgumentsAndTakesTheRestAtRun) {
  Callback<int(int)> add = Bind(&Sum, 1, 2);
  EXPECT_EQ(add.Run(3), 6);
  // The bound 1 and 2 survive the first run: 1 + 2 + 10 is 13.
  EXPECT_EQ(add.Run(10), 13);

  Plain plain;
  plain.text_ = "x";
  Callback<std::string(int)> joined = Bind(&Plain::Joined, Unretained(&plain), std::string("-"));
  EXPECT_EQ(joined.Run(7), "x-7");

  // A bound callback can itself be bound further, down to a task.
  Closure task = Bind(Callback<void(const std::string&)>(Bind(&Plain::Append, Unretained(&plain))),
                      std::string("y"));
  task.Run();
  EXPECT_EQ(plain.text_, "xy");
}

TEST(BindTest, BoundValuesAreCopiesTakenAtBindTime) {
  std::string text = "before";
  Plain plain;
  Closure task = Bind(&Plain::Append, Unretained(&plain), text);
  text = "after";
  task.Run();
  EXPECT_EQ(plain.text_, "before");
}

TEST(BindTest, RefCountedReceiverIsHeldUntilTheLastCopyGoes) {
  int destroyed = 0;
  Closure task;
  {
    scoped_refptr<Counted> counted = new Counted(&destroyed);
    // The raw pointer is turned into a counted reference inside the state, so the object outlives
    // the local scoped_refptr at the closing brace.
    task = Bind(&Counted::Add, counted.get(), 5);
  }
  EXPECT_EQ(destroyed, 0);
  Closure copy = task;
  task.Run();
  task.Reset();
  EXPECT_EQ(destroyed, 0);
  copy.Run();
  // Reset gave up only the share held by task; this assignment drops the last one.
  copy = Closure();
  EXPECT_EQ(destroyed, 1);
}

TEST(BindTest, DroppedCallbackReleasesWithoutRunning) {
  int destroyed = 0;
  int owned_destroyed = 0;
  {
    scoped_refptr<Counted> counted = new Counted(&destroyed);
    Closure never_run = Bind(&Counted::Add, counted, 1);
    Callback<int()> owning = Bind(&ReadTracked, Owned(new Tracked(&owned_destroyed)));
    // With the local reference gone, only the closure can be keeping the object alive.
    counted = nullptr;
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(owned_destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(owned_destroyed, 1);
}

TEST(BindTest, WeakReceiverGoneMeansTheRunDoesNothing) {
  auto plain = std::make_unique<Plain>();
  Closure append = Bind(&Plain::Append, plain->AsWeak(), std::string("a"));
  append.Run();
  EXPECT_EQ(plain->text_, "a");
  // The object itself stays alive here, so an unwanted append would show up in text_.
  plain->Invalidate();
  append.Run();
  EXPECT_EQ(plain->text_, "a");

  // A pointer obtained after the invalidation is valid again, so this case depends on the deletion
  // alone.
  Closure after_death = Bind(&Plain::Append, plain->AsWeak(), std::string("b"));
  plain.reset();
  after_death.Run();  // Must not touch the deleted object.
}

TEST(BindTest, PassedValueGoesToTheFirstRunOnly) {
  Callback<int()> take = Bind(&TakeOwned, Passed(std::make_unique<int>(42)));
  EXPECT_EQ(take.Run(), 42);
  ScopedLogCapture capture;
  EXPECT_EQ(take.Run(), -1);  // The value is gone: the run gets an empty one, and it is reported.
  EXPECT_EQ(capture.Count("a Passed() argument was taken twice"), 1u);
}

TEST(BindTest, NullCallbackIsReportedNotRun) {
  Callback<int(int)> empty;
  EXPECT_TRUE(empty.is_null());
  ScopedLogCapture capture;
  // The fallback is R(), which is 0 for int.
  EXPECT_EQ(empty.Run(1), 0);
  EXPECT_EQ(capture.Count("Run() of a null callback"), 1u);
}

TEST(BindTest, CopiesAreEqualAndSeparateBindsAreNot) {
  Closure a = Bind([] {});
  Closure b = a;
  Closure c = Bind([] {});
  EXPECT_TRUE(a.Equals(b));
  // Equality compares the shared state, and each Bind call allocates its own, even for lambdas
  // that look alike.
  EXPECT_FALSE(a.Equals(c));
}

}  // namespace
}  // namespace base
