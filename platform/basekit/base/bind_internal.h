// The machinery behind base::Bind: what a functor's signature is, how each bound argument is
// stored, and how a run unwraps them.
#ifndef BASE_BIND_INTERNAL_H_
#define BASE_BIND_INTERNAL_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/bind_helpers.h"
#include "base/callback.h"
#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"

namespace base::internal {

template <typename... T>
struct TypeList {};

// Drops the first N types of a list.
template <size_t N, typename List>
struct DropTypes;
template <typename List>
struct DropTypes<0, List> {
  using Type = List;
};
// Peels one type per step: dropping 2 from (int, int, int) goes to 1 from (int, int), then 0 from
// (int), which stops. Without N > 0, a count of 0 on a non-empty list would match both
// specializations and be ambiguous.
template <size_t N, typename First, typename... Rest>
requires(N > 0) struct DropTypes<N, TypeList<First, Rest...>> {
  using Type = typename DropTypes<N - 1, TypeList<Rest...>>::Type;
};

template <typename Signature>
struct SignatureParts;
template <typename R, typename... Args>
struct SignatureParts<R(Args...)> {
  using Return = R;
  using Params = TypeList<Args...>;
  static constexpr size_t kArity = sizeof...(Args);
};

template <typename R, typename List>
struct CallbackFromList;
template <typename R, typename... Args>
struct CallbackFromList<R, TypeList<Args...>> {
  using Type = Callback<R(Args...)>;
};

// The run signature of what can be bound: functions, methods (the receiver first), callbacks
// and function objects with one operator().
template <typename F, typename = void>
struct FunctorTraits;
template <typename R, typename... Args>
struct FunctorTraits<R (*)(Args...)> {
  using RunType = R(Args...);
  static constexpr bool kIsMethod = false;
};
// The receiver becomes the first parameter of RunType, so binding it counts towards the arity like
// any leading argument. kIsMethod then marks bound argument 0 for receiver storage and receiver
// unwrapping.
template <typename R, typename C, typename... Args>
struct FunctorTraits<R (C::*)(Args...)> {
  using RunType = R(C*, Args...);
  static constexpr bool kIsMethod = true;
};
template <typename R, typename C, typename... Args>
struct FunctorTraits<R (C::*)(Args...) const> {
  using RunType = R(const C*, Args...);
  static constexpr bool kIsMethod = true;
};
template <typename Signature>
struct FunctorTraits<Callback<Signature>> {
  using RunType = Signature;
  static constexpr bool kIsMethod = false;
};
template <typename Object, typename R, typename... Args>
struct CallOperatorTraits {
  using RunType = R(Args...);
};
// Declared without a body because it is named only inside decltype, where overload resolution
// deduces the signature. A function object with an overloaded or templated operator() has no
// single address to deduce from, so it matches no traits and cannot be bound.
template <typename C, typename R, typename... Args>
CallOperatorTraits<C, R, Args...> CallOperatorOf(R (C::*)(Args...) const);
template <typename C, typename R, typename... Args>
CallOperatorTraits<C, R, Args...> CallOperatorOf(R (C::*)(Args...));
template <typename F>
struct FunctorTraits<F, std::void_t<decltype(&F::operator())>> {
  using RunType = typename decltype(CallOperatorOf(&F::operator()))::RunType;
  static constexpr bool kIsMethod = false;
};

// Tests for the two calls, not for a particular base class.
template <typename T>
concept RefCountedType = requires(T* object) {
  object->AddRef();
  object->Release();
};

template <typename T>
struct IsWeakPtr : std::false_type {};
template <typename T>
struct IsWeakPtr<WeakPtr<T>> : std::true_type {};

template <typename T>
struct IsCallback : std::false_type {};
template <typename Signature>
struct IsCallback<Callback<Signature>> : std::true_type {};

// How an argument is kept in the bound state. A method's receiver given as a raw pointer is
// kept by a reference when its class is reference-counted; a raw pointer to any other receiver
// says nothing about its lifetime and is refused.
template <bool kIsReceiver, typename Arg>
struct BoundStorage {
  using Type = std::decay_t<Arg>;
};
// Bind passes true only for argument 0 of a method. A raw pointer in another position takes the
// primary template and is stored as a plain pointer, with no hold on its object.
template <typename Arg>
requires std::is_pointer_v<std::decay_t<Arg>>
struct BoundStorage<true, Arg> {
  using Pointee = std::remove_cv_t<std::remove_pointer_t<std::decay_t<Arg>>>;
  static_assert(RefCountedType<Pointee>,
                "a raw receiver pointer must point to a reference-counted object; use "
                "base::Unretained or a WeakPtr");
  using Type = scoped_refptr<Pointee>;
};

// Gives a reference into the stored state, so repeated runs read the same value. Being const, it
// cannot bind to a non-const reference parameter. The wrapper overloads below are more specialized
// and win for their own types.
template <typename T>
const T& Unwrap(const T& value) {
  return value;
}
template <typename T>
T* Unwrap(const UnretainedWrapper<T>& wrapper) {
  return wrapper.get();
}
template <typename T>
T* Unwrap(const OwnedWrapper<T>& wrapper) {
  return wrapper.get();
}
// Returns by value because Take moves the content out of the state; unlike the other overloads,
// this one changes what a later run receives.
template <typename T>
T Unwrap(const PassedWrapper<T>& wrapper) {
  return wrapper.Take();
}

template <typename T>
decltype(auto) UnwrapReceiver(const T& receiver) {
  return Unwrap(receiver);
}
// A raw pointer is enough here, since the state keeps its reference for as long as it exists.
template <typename T>
T* UnwrapReceiver(const scoped_refptr<T>& receiver) {
  return receiver.get();
}
template <typename T>
T* UnwrapReceiver(const WeakPtr<T>& receiver) {
  return receiver.get();
}

// One state is made per Bind call and shared by the copies of the resulting callback. Destroying
// it through the virtual base destructor destroys the tuple, which is what releases references and
// deletes Owned objects, even if no run happened.
template <typename Functor, typename... Bound>
struct BindState final : BindStateBase {
  template <typename F, typename... B>
  explicit BindState(F&& f, B&&... bound_args)
      : functor(std::forward<F>(f)), bound(std::forward<B>(bound_args)...) {}

  Functor functor;
  std::tuple<Bound...> bound;
};

template <typename Functor, typename... Args>
decltype(auto) InvokeFunctor(const Functor& functor, Args&&... args) {
  // A Callback offers Run and no operator(), so std::invoke cannot call it. Functions, function
  // objects and methods, with the receiver as first argument, go through std::invoke.
  if constexpr (IsCallback<Functor>::value)
    return functor.Run(std::forward<Args>(args)...);
  else
    return std::invoke(functor, std::forward<Args>(args)...);
}

template <typename State, bool kIsMethod, typename R, typename Unbound>
struct Invoker;

template <typename State, bool kIsMethod, typename R, typename... Unbound>
struct Invoker<State, kIsMethod, R, TypeList<Unbound...>> {
  static R Run(BindStateBase* base, Unbound&&... unbound) {
    // The cast is valid because BindImpl creates the State and picks the Invoker for that same
    // State together. A callback must never pair a state with another type's Run.
    State* state = static_cast<State*>(base);
    constexpr size_t kBound = std::tuple_size_v<decltype(state->bound)>;
    return RunBound(state, std::make_index_sequence<kBound>(), std::forward<Unbound>(unbound)...);
  }

  template <size_t... I>
  static R RunBound(State* state, std::index_sequence<I...>, Unbound&&... unbound) {
    // A method bound without arguments takes the other branch: its receiver then arrives as the
    // first unbound argument of the run.
    if constexpr (kIsMethod && sizeof...(I) > 0) {
      return RunMethod(state, std::make_index_sequence<sizeof...(I) - 1>(),
                       std::forward<Unbound>(unbound)...);
    } else {
      return InvokeFunctor(state->functor, Unwrap(std::get<I>(state->bound))...,
                           std::forward<Unbound>(unbound)...);
    }
  }

  // I counts the arguments after the receiver.
  template <size_t... I>
  static R RunMethod(State* state, std::index_sequence<I...>, Unbound&&... unbound) {
    const auto& receiver = std::get<0>(state->bound);
    if constexpr (IsWeakPtr<std::decay_t<decltype(receiver)>>::value) {
      // A skipped run has no result to hand back, so only void methods qualify.
      static_assert(std::is_void_v<R>, "a method bound to a WeakPtr must return void");
      // Comes before the other arguments are unwrapped, so a skipped run does not take a Passed
      // value.
      if (!receiver.get()) return;
    }
    return InvokeFunctor(state->functor, UnwrapReceiver(receiver),
                         Unwrap(std::get<I + 1>(state->bound))...,
                         std::forward<Unbound>(unbound)...);
  }
};

}  // namespace base::internal

#endif  // BASE_BIND_INTERNAL_H_
