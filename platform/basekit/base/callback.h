// Callback<R(Args...)>: a function with some of its arguments already bound (see bind.h),
// run any number of times with the rest. Copies share the bound state; the state, and every
// reference it holds, is released when the last copy goes, whether or not the callback ever
// ran. That is what lets a dropped task release what it carries.
//
// Closure, Callback<void()>, is what tasks are.
#ifndef BASE_CALLBACK_H_
#define BASE_CALLBACK_H_

#include <memory>
#include <type_traits>
#include <utility>

#include "base/logging.h"

namespace base {

namespace internal {

class BindStateBase {
 public:
  virtual ~BindStateBase() = default;
};

}  // namespace internal

template <typename Signature>
class Callback;

template <typename R, typename... Args>
class Callback<R(Args...)> {
 public:
  using RunType = R(Args...);
  using InvokeFunction = R (*)(internal::BindStateBase*, Args&&...);

  Callback() = default;
  Callback(std::shared_ptr<internal::BindStateBase> state, InvokeFunction invoke)
      : state_(std::move(state)), invoke_(invoke) {}

  bool is_null() const { return !state_; }
  void Reset() {
    state_.reset();
    invoke_ = nullptr;
  }
  // True for copies of one bound callback.
  bool Equals(const Callback& other) const { return state_ == other.state_; }

  R Run(Args... args) const {
    // Running an empty callback is a programming error; it is reported, not a crash.
    if (!state_) {
      CHECK(!is_null()) << "Run() of a null callback";
      if constexpr (std::is_void_v<R>)
        return;
      else
        return R();
    }
    return invoke_(state_.get(), std::forward<Args>(args)...);
  }

 private:
  std::shared_ptr<internal::BindStateBase> state_;
  InvokeFunction invoke_ = nullptr;
};

using Closure = Callback<void()>;

}  // namespace base

#endif  // BASE_CALLBACK_H_
