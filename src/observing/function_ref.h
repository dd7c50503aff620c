// A non-owning reference to a callable, for the callbacks of the observer
// geometry (a body's state at a TDB time, the planets' states, a scalar
// function of time).  It neither allocates nor copies the callable: the
// callable must outlive the call it is passed to, which holds for a lambda
// written in the argument list.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace apophis {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F,
            class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
                                     std::is_invocable_r_v<R, F&, Args...>>>
  FunctionRef(F&& f) noexcept  // NOLINT: implicit, so that lambdas pass directly
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

}  // namespace apophis
