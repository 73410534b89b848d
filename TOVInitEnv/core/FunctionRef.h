// A callback that is not owned, for a function that calls it during its own
// call and never keeps it.
#ifndef TOVINITENV_CORE_FUNCTIONREF_H
#define TOVINITENV_CORE_FUNCTIONREF_H

#include <memory>
#include <type_traits>
#include <utility>

namespace tov {

/// A callable not owned: the address of a function object and how to call
/// it, for a callback that is called during the call it is given to and
/// never kept. Unlike std::function it never copies or allocates, and a call
/// costs one indirect call.
template <typename Signature>
class FunctionRef;

template <typename Result, typename... Arguments>
class FunctionRef<Result(Arguments...)> {
 public:
  /// Refers to `function`, which must outlive every call made through this.
  template <typename Function, typename = std::enable_if_t<!std::is_same_v<std::decay_t<Function>, FunctionRef> &&
                                                           std::is_invocable_r_v<Result, Function&, Arguments...>>>
  FunctionRef(
      Function&& function) noexcept  // NOLINT(google-explicit-constructor,bugprone-forwarding-reference-overload)
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(function)))),
        call_([](void* object, Arguments... arguments) -> Result {
          return (*static_cast<std::remove_reference_t<Function>*>(object))(std::forward<Arguments>(arguments)...);
        }) {}

  Result operator()(Arguments... arguments) const { return call_(object_, std::forward<Arguments>(arguments)...); }

 private:
  void* object_;
  Result (*call_)(void*, Arguments...);
};

}  // namespace tov

#endif
