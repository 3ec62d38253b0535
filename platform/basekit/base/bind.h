// base::Bind(functor, leading arguments...) makes a Callback of the remaining parameters.
// Bound arguments are copied into the callback (see bind_helpers.h for the other ways to hold
// them):
//
//   base::Closure task = base::Bind(&Sender::SendVideo, sender, data);  // sender: refcounted
//   base::Callback<void(int)> done = base::Bind(&Client::OnDone, base::Unretained(client));
//   base::Closure later = base::Bind(&Context::OnTimer, weak_factory_.GetWeakPtr());
#ifndef BASE_BIND_H_
#define BASE_BIND_H_

#include "base/bind_internal.h"

namespace base {

namespace internal {

template <typename Traits, typename Functor, size_t... I, typename... Args>
auto BindImpl(std::index_sequence<I...>, Functor&& functor, Args&&... args) {
  using F = std::decay_t<Functor>;
  using Parts = SignatureParts<typename Traits::RunType>;
  static_assert(sizeof...(Args) <= Parts::kArity, "more arguments bound than the functor takes");
  using State = BindState<F, typename BoundStorage<Traits::kIsMethod && I == 0, Args>::Type...>;
  using Unbound = typename DropTypes<sizeof...(Args), typename Parts::Params>::Type;
  using Result = typename CallbackFromList<typename Parts::Return, Unbound>::Type;
  return Result(
      std::make_shared<State>(std::forward<Functor>(functor), std::forward<Args>(args)...),
      &Invoker<State, Traits::kIsMethod, typename Parts::Return, Unbound>::Run);
}

}  // namespace internal

template <typename Functor, typename... Args>
auto Bind(Functor&& functor, Args&&... args) {
  using Traits = internal::FunctorTraits<std::decay_t<Functor>>;
  return internal::BindImpl<Traits>(std::index_sequence_for<Args...>(),
                                    std::forward<Functor>(functor), std::forward<Args>(args)...);
}

}  // namespace base

#endif  // BASE_BIND_H_
