// The variables the set-up reads and writes, how each written one gets its
// value, and every outcome the set-up can give one, with a stable code and the
// words for a person. The set-up decides from these tables; its trace and
// tovhost take their words and codes from them, so that what they say is what
// the set-up did.
#ifndef TOVINITENV_ENVIRONMENT_RULES_H
#define TOVINITENV_ENVIRONMENT_RULES_H

#include <array>
#include <cstddef>
#include <string_view>

namespace tov {

/// Read by the set-up and not written.
inline constexpr const char* kReadVariables[] = {"TEMP", "QUBSysNLSCoreLegacy"};

/// How a written variable gets its value.
enum class VariableKind {
  kDefaultEnvironment,  ///< removed, before the path variables are assigned
  kPathVariable,        ///< each root followed by `value` (a sub-directory), joined by ";"
  kTemporaryFolder,     ///< the value of TEMP, in an exact narrow form
  kSwitch,              ///< `value`
  kLocaleSwitch,        ///< `value`, or `legacyValue` when QUBSysNLSCoreLegacy is defined
  kMarkerSwitch,        ///< `value`, only when a second search finds the install marker
};

struct WrittenVariable {
  std::string_view name;  ///< terminated at its end
  VariableKind kind;
  std::string_view value = {};
  std::string_view legacyValue = {};
};

/// Written by the set-up, in the order it writes them.
inline constexpr WrittenVariable kWrittenVariables[] = {
    {"ZELDefaultEnvironment", VariableKind::kDefaultEnvironment},
    {"ZELInstallPath", VariableKind::kPathVariable, ""},
    {"ZELDllPath", VariableKind::kPathVariable, "\\code\\bin"},
    {"ZELReffilesPath", VariableKind::kPathVariable, "\\reffiles"},
    {"ZELICPath", VariableKind::kPathVariable, "\\code\\productIC"},
    {"ZELDictionaryPath", VariableKind::kPathVariable, "\\code\\dictionary"},
    {"ZELMsgCatalogPath", VariableKind::kPathVariable, "\\resources\\msgcatalog"},
    {"ZELFontPath", VariableKind::kPathVariable, "\\resources\\fonts"},
    {"ZELFeatureCatalogPath", VariableKind::kPathVariable, "\\resources\\featurecatalog"},
    {"ZELCommandPath", VariableKind::kPathVariable, "\\code\\command"},
    {"ZELGraphicPath", VariableKind::kPathVariable, "\\resources\\graphic"},
    {"ZELDefaultCollectionStandard", VariableKind::kPathVariable, "\\resources\\standard"},
    {"ZELReferenceSettingPath", VariableKind::kPathVariable, "\\startup\\Settings"},
    {"ZELUserSettingPath", VariableKind::kPathVariable, "\\startup\\UserSettings"},
    {"ZELTemp", VariableKind::kTemporaryFolder},
    {"QUBSysIRManagementActivation", VariableKind::kSwitch, "NO"},
    {"KREN_USE_DEFAULT_LCID", VariableKind::kLocaleSwitch, "TRUE", "FALSE"},
    {"QUBDebugBreakOff", VariableKind::kSwitch, "YES"},
    {"ZELForceNotCertifiedGraphics", VariableKind::kSwitch, "YES"},
    {"ZEL_FORCEUSAGE_UNCERTIFIED_REMOTE_DESKTOP", VariableKind::kSwitch, "TRUE"},
    {"ZELVisNoGraphicalAPI", VariableKind::kMarkerSwitch, "1"},
    {"ICM_DO_NOT_CREATE_PROTOCOL", VariableKind::kSwitch, "TRUE"},
};
inline constexpr std::size_t kWrittenVariableCount = std::size(kWrittenVariables);

/// The written variable of that name, or null.
constexpr const WrittenVariable* WrittenVariableNamed(std::string_view name) {
  for (const WrittenVariable& variable : kWrittenVariables) {
    if (variable.name == name) {
      return &variable;
    }
  }
  return nullptr;
}

/// What became of a variable.
enum class Action { kAssigned, kRemoved, kKept, kRefused, kUntouched };

/// Every outcome of one variable in a set-up, by the rule that gave it.
enum class Rule {
  kTempUndefined,
  kDefaultEnvironmentKept,
  kDefaultEnvironmentRemoved,
  kDefaultEnvironmentInCharge,
  kRemovalRefused,
  kAnchorNotUsable,
  kKeptDefined,
  kEmptyRootList,
  kLongerThanEnvironment,
  kOneElementPerRoot,
  kTempNotNarrow,
  kValueOfTemp,
  kOnlyWithMarker,
  kLegacyLocaleDefined,
  kLegacyLocaleUndefined,
  kFixedSwitch,
  kRefusedByEnvironment,
};

struct RuleText {
  Rule rule;
  Action action;      ///< what became of the variable
  const char* code;   ///< stable, for programs: the words may be reworded
  const char* words;  ///< for a person
};

/// The rules in the order of the enumeration.
inline constexpr RuleText kRules[] = {
    {Rule::kTempUndefined, Action::kUntouched, "tempUndefined",
     "left alone: TEMP is not defined, so the set-up stops at once and returns 0"},
    {Rule::kDefaultEnvironmentKept, Action::kKept, "defaultEnvironmentKept",
     "kept: defined, and without the install marker it stays in charge of the path variables"},
    {Rule::kDefaultEnvironmentRemoved, Action::kRemoved, "defaultEnvironmentRemoved",
     "removed: the set-up removes it before it assigns the path variables"},
    {Rule::kDefaultEnvironmentInCharge, Action::kUntouched, "defaultEnvironmentInCharge",
     "left alone: ZELDefaultEnvironment is defined and kept"},
    {Rule::kRemovalRefused, Action::kUntouched, "removalRefused",
     "left alone: the environment refused to remove ZELDefaultEnvironment"},
    {Rule::kAnchorNotUsable, Action::kUntouched, "anchorNotUsable",
     "left alone: the anchor library is not usable; an empty list would remove a working set-up"},
    {Rule::kKeptDefined, Action::kKept, "keptDefined",
     "kept: defined, and without the install marker a defined variable stays as it is"},
    {Rule::kEmptyRootList, Action::kRemoved, "emptyRootList", "removed: the root list is empty"},
    {Rule::kLongerThanEnvironment, Action::kRefused, "longerThanEnvironment",
     "refused: longer than the environment holds; the value stays as it is"},
    {Rule::kOneElementPerRoot, Action::kAssigned, "oneElementPerRoot", "assigned: one element per root"},
    {Rule::kTempNotNarrow, Action::kUntouched, "tempNotNarrow",
     "left alone: TEMP has no exact narrow form, nor a short form that has one"},
    {Rule::kValueOfTemp, Action::kAssigned, "valueOfTemp", "assigned: the value of TEMP"},
    {Rule::kOnlyWithMarker, Action::kUntouched, "onlyWithMarker",
     "left alone: assigned only when the install marker is found"},
    {Rule::kLegacyLocaleDefined, Action::kAssigned, "legacyLocaleDefined",
     "assigned: FALSE, as QUBSysNLSCoreLegacy is defined"},
    {Rule::kLegacyLocaleUndefined, Action::kAssigned, "legacyLocaleUndefined",
     "assigned: TRUE, as QUBSysNLSCoreLegacy is not defined"},
    {Rule::kFixedSwitch, Action::kAssigned, "fixedSwitch", "assigned: a fixed switch"},
    {Rule::kRefusedByEnvironment, Action::kRefused, "refusedByEnvironment",
     "refused: the environment did not accept the assignment; the value stays as it is"},
};

constexpr const RuleText& TextOf(Rule rule) { return kRules[static_cast<std::size_t>(rule)]; }

constexpr bool RulesInOrder() {
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    if (static_cast<std::size_t>(kRules[i].rule) != i) {
      return false;
    }
  }
  return true;
}
static_assert(RulesInOrder(), "kRules is indexed by Rule");

constexpr const char* NameOf(Action action) {
  switch (action) {
    case Action::kAssigned:
      return "assigned";
    case Action::kRemoved:
      return "removed";
    case Action::kKept:
      return "kept";
    case Action::kRefused:
      return "refused";
    case Action::kUntouched:
      break;
  }
  return "untouched";
}

}  // namespace tov

#endif
