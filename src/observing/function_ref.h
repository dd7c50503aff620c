// A non-owning reference to a callable, for the callbacks of the observer
// geometry (a body's state at a TDB time, the planets' states, a scalar
// function of time).  It neither allocates nor copies the callable: the
// callable must outlive the call it is passed to, which holds for a lambda
// written in the argument list.  A plain function is held by its address.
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
  // A plain function (or a pointer to one).
  FunctionRef(R (*f)(Args...)) noexcept  // NOLINT: implicit, so that functions pass directly
      : call_([](Target t, Args... args) -> R { return t.function(std::forward<Args>(args)...); }) {
    target_.function = f;
  }

  // Any other callable object, by reference.
  template <class F,
            class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
                                     !std::is_function_v<std::remove_reference_t<F>> &&
                                     !std::is_pointer_v<std::remove_cvref_t<F>> &&
                                     std::is_invocable_r_v<R, F&, Args...>>>
  FunctionRef(F&& f) noexcept  // NOLINT: implicit, so that lambdas pass directly
      : call_([](Target t, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(t.object))(std::forward<Args>(args)...);
        }) {
    target_.object = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
  }

  R operator()(Args... args) const { return call_(target_, std::forward<Args>(args)...); }

 private:
  union Target {
    void* object;
    R (*function)(Args...);
  };
  Target target_{};
  R (*call_)(Target, Args...);
};

}  // namespace apophis
