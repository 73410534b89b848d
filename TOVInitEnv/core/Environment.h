// The environment as the set-up reads and writes it: the narrow seam that the
// process's environment, and a copy of it in memory, both implement.
#ifndef TOVINITENV_CORE_ENVIRONMENT_H
#define TOVINITENV_CORE_ENVIRONMENT_H

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tov {

/// A text with a terminator just past its last byte, as the C library takes
/// a string, and with its length known: a literal, a string's text, or a
/// buffer that its writer terminated.
class TerminatedText {
 public:
  TerminatedText(const char* text) : view_(text) {}         // NOLINT: a literal is one
  TerminatedText(const std::string& text) : view_(text) {}  // NOLINT: and so is a string's text
  /// `text[size]` is the terminator.
  static TerminatedText Of(const char* text, std::size_t size) { return TerminatedText(std::string_view(text, size)); }

  const char* CStr() const { return view_.data(); }
  std::string_view View() const { return view_; }

 private:
  explicit TerminatedText(std::string_view view) : view_(view) {}
  std::string_view view_;
};

/// Narrow names and values. Not deleted through this interface, so that an
/// environment needs no virtual destructor.
class Environment {
 public:
  /// The current value of `name`, or nothing when it is undefined.
  virtual std::optional<std::string> Lookup(const char* name) const = 0;

  /// The value of a variable that names a path, in an exact narrow form:
  /// where the environment holds wide text (Windows), a "?" in place of a
  /// character the narrow character set lacks would name no folder, so the
  /// value's short form stands in for it, or nothing when neither is exact.
  /// The plain value where the environment holds bytes.
  virtual std::optional<std::string> LookupPath(const char* name) const = 0;

  /// Whether `name` is defined, empty or not, without copying its value.
  virtual bool IsDefined(const char* name) const = 0;

  /// Gives `name` the value `value` with _putenv's rules: the environment
  /// keeps its own copy, an empty value removes the variable (removing an
  /// undefined one is accepted), and what IsAssignable refuses is refused.
  /// The value is taken whole: the caller cuts it to what it may hold, and
  /// the C library takes it as it is, uncopied. True when the environment
  /// accepted it.
  virtual bool Assign(const char* name, TerminatedText value) = 0;

 protected:
  Environment() = default;
  ~Environment() = default;
  Environment(const Environment&) = default;
  Environment& operator=(const Environment&) = default;
};

/// What every environment refuses: an empty name, a name holding "=" (which
/// would make a different name of the text "NAME=value"), and a value of
/// kEnvironmentValueLimit bytes or more, which the environment cannot hold.
bool IsAssignable(std::string_view name, std::string_view value);

/// An environment in memory, with the rules of the real one, over another that
/// it reads through and never changes: what it was given is its own, anything
/// else is the other's (or undefined, when there is none). Tools predict with
/// it what the set-up will leave; tests give the set-up an environment of
/// their own with it.
class MemoryEnvironment final : public Environment {
 public:
  explicit MemoryEnvironment(const Environment* readThrough = nullptr) : readThrough_(readThrough) {}
  ~MemoryEnvironment() = default;
  MemoryEnvironment(const MemoryEnvironment&) = default;
  MemoryEnvironment& operator=(const MemoryEnvironment&) = default;

  std::optional<std::string> Lookup(const char* name) const override;
  std::optional<std::string> LookupPath(const char* name) const override;
  bool IsDefined(const char* name) const override;
  bool Assign(const char* name, TerminatedText value) override;

  /// The variables given values here, in the order of their names; those
  /// removed here are not among them.
  std::map<std::string, std::string> Defined() const;

 private:
  /// Each name given here, with its value, or nothing when it was removed.
  using Changes = std::map<std::string, std::optional<std::string>, std::less<>>;

  /// The value given here to `name` (nothing: removed), or null when none was.
  const std::optional<std::string>* Changed(const char* name) const;

  const Environment* readThrough_;
  Changes changes_;
};

}  // namespace tov

#endif
