// What the set-up reports, step by step, as it prepares the environment. The
// set-up always reports: a run that nobody watches is told to an observer
// that does nothing, so that a watched run and an unwatched one are the same
// code. The trace is one observer; tovhost's explanation is another.
#ifndef TOVINITENV_ENVIRONMENT_SETUPOBSERVER_H
#define TOVINITENV_ENVIRONMENT_SETUPOBSERVER_H

#include <cstdint>
#include <string>
#include <string_view>

#include "ConfigurationReader.h"
#include "Rules.h"
#include "RuntimeLayout.h"
#include "RuntimeRootList.h"
#include "platform/Platform.h"
#include "platform/SearchTrace.h"

namespace tov {

class SetupObserver {
 public:
  /// The environment was prepared by an earlier call: nothing is done again.
  virtual void PreparedEarlier() {}

  /// How the set-up's searches look: the library's own search unless the
  /// caller is a tool that predicts the set-up of a host elsewhere, whose
  /// folder it then names. Asked, not told: the only thing the set-up takes
  /// from its observer, and a trace leaves it as it is.
  virtual platform::SearchScope SearchScope() const { return platform::SearchScope(); }

  /// One place the search for `fileName` looked at, and then its answer.
  virtual void SearchStep(const char* /*fileName*/, const platform::SearchStep& /*step*/) {}
  virtual void Searched(const char* /*fileName*/, const platform::SearchResult& /*result*/) {}

  /// Whether defined variables are kept (the install marker is absent).
  virtual void Mode(bool /*keepExisting*/) {}

  /// The layout derived from the anchor's path; null when none could be.
  virtual void Layout(const RuntimeLayout* /*layout*/) {}
  /// Reading the configuration at `path` begins. The reader tells the
  /// observer returned where each root lies (null: nobody asks); each piece
  /// read is shown here first.
  virtual RootObserver* Configuration(const std::string& /*path*/) { return nullptr; }
  virtual void ConfigurationPiece(std::string_view /*piece*/) {}
  /// The configuration was not read, and why: the fallback root stands for it.
  virtual void ConfigurationNotRead(const platform::FileRead& /*why*/, const std::string& /*fallbackRoot*/) {}
  /// The roots read.
  virtual void Roots(const RuntimeRootList& /*roots*/) {}

  /// What the set-up did with one written variable, and by which rule.
  virtual void Decided(const WrittenVariable& /*variable*/, Rule /*rule*/) {}

  /// The component start-up: the locale the language is taken from, its
  /// language's English name (null when it has none), the call of the system
  /// layer, and what the exported call returns.
  virtual void Locale(bool /*threadLocale*/, const platform::LocaleId& /*locale*/) {}
  virtual void LanguageName(const char* /*name*/) {}
  virtual void SystemInit(std::string_view /*preferredLanguage*/) {}
  virtual void Result(const char* /*call*/, std::int32_t /*result*/) {}

 protected:
  constexpr SetupObserver() = default;
  ~SetupObserver() = default;
  SetupObserver(const SetupObserver&) = default;
  SetupObserver& operator=(const SetupObserver&) = default;
};

/// The observer of a set-up that nobody watches.
SetupObserver& NoObserver();

/// `observer`, or without one NoObserver(): what an exported call tells of
/// its set-up when a trace may or may not have been asked for.
inline SetupObserver& ObserverOr(SetupObserver* observer) { return observer != nullptr ? *observer : NoObserver(); }

/// The library search for `fileName` as `observer` scopes it, each place and
/// the answer told to `observer`.
platform::SearchResult SearchLibrary(const char* fileName, SetupObserver& observer);

}  // namespace tov

#endif
