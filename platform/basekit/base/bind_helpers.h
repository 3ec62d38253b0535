// How a bound argument is held:
//   base::Unretained(p)  a plain pointer; the caller makes sure *p outlives every run.
//   base::Owned(p)       the callback owns *p and deletes it when its last copy goes; runs
//                        receive p.
//   base::Passed(std::move(v))  a move-only value handed to the first run (a later run gets the
//                        moved-from value and fails a check); dropped with the callback when it
//                        never ran.
// A raw pointer to a reference-counted receiver is held by a reference; a WeakPtr receiver makes
// the run do nothing once the object is gone.
#ifndef BASE_BIND_HELPERS_H_
#define BASE_BIND_HELPERS_H_

#include <memory>
#include <utility>

#include "base/logging.h"

namespace base {

namespace internal {

template <typename T>
class UnretainedWrapper {
 public:
  explicit UnretainedWrapper(T* ptr) : ptr_(ptr) {}
  T* get() const { return ptr_; }

 private:
  T* ptr_;
};

template <typename T>
class OwnedWrapper {
 public:
  explicit OwnedWrapper(T* ptr) : ptr_(ptr) {}
  T* get() const { return ptr_.get(); }

 private:
  std::unique_ptr<T> ptr_;
};

template <typename T>
class PassedWrapper {
 public:
  explicit PassedWrapper(T&& value) : value_(std::move(value)) {}
  PassedWrapper(PassedWrapper&& other) noexcept
      : is_valid_(other.is_valid_), value_(std::move(other.value_)) {}

  T Take() const {
    CHECK(is_valid_) << "a Passed() argument was taken twice";
    is_valid_ = false;
    return std::move(value_);
  }

 private:
  mutable bool is_valid_ = true;
  mutable T value_;
};

}  // namespace internal

template <typename T>
internal::UnretainedWrapper<T> Unretained(T* ptr) {
  return internal::UnretainedWrapper<T>(ptr);
}

template <typename T>
internal::OwnedWrapper<T> Owned(T* ptr) {
  return internal::OwnedWrapper<T>(ptr);
}

template <typename T>
requires(!std::is_lvalue_reference_v<T>) internal::PassedWrapper<T> Passed(T&& value) {
  return internal::PassedWrapper<T>(std::move(value));
}

}  // namespace base

#endif  // BASE_BIND_HELPERS_H_
