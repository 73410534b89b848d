/*
 * Turns the command line into an Options value, or into an exit status that ends the program at
 * once. ParseCommandLine describes the options and the help text to a CLI11 App, lets it check and
 * store the arguments, then converts what was read into locals to the enum and optional fields of
 * Options. HelpFormatter replaces two parts of CLI11's help: the usage lines and the text after an
 * option's name. The options are registered in an order that matters, because the rules between
 * them look others up by name.
 */
#include "Options.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

namespace tovhost {
namespace {

// The help as a person reads it: each option with the name of what it takes
// (FILE, NAME, PATH) and nothing else in its column; which options go
// together is in the usage lines, not in notes after each option.
class HelpFormatter final : public CLI::Formatter {
 public:
  // CLI11 would put type names, defaults and the needs and excludes of an option here. With the
  // option_text alone, --library shows as "--library PATH" and a flag such as --json as its bare
  // name.
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_option_text().empty() ? std::string() : " " + option->get_option_text();
  }
  // Fixed text in place of the generated usage, so a new option or combination has to be added
  // here by hand.
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage:\n"
           "  tovhost [--sample | --broken-sample] [--init-only] [--explain [--host-exe PATH]] [--library PATH] "
           "[--json]\n"
           "  tovhost --check-config FILE [--platform NAME] [--json]\n"
           "  tovhost --version [--library PATH]\n"
           "  tovhost --findings [--json]\n";
  }
};

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  CLI::App app(
      "Loads TOVInitEnv, calls TOVCompInit (or, with --init-only, only TOVInitializeEnvironment) and reports every "
      "environment variable the start-up reads or writes, before and after, with the locale, the preferred language "
      "and the memory manager's starts and stops.\n\n"
      "Every finding is an error (the host will not get what the installation means), a warning (it may not) or a "
      "note (harmless); the verdict is the first error, else the first warning, else ok.\n\n"
      "Exit status, the same in every mode, with or without --host-exe and --json: 0 ok (notes at most), 1 "
      "warnings, 2 errors: TEMP undefined, the library or one of its imports not loadable, the configuration not "
      "read, no roots, a path variable refused, among others; also 2 when the options are wrong.\n\n"
      "The library traces its own set-up inside any host: start the host with TOVINITENV_TRACE=1 (to a debugger; "
      "natively to standard error) or TOVINITENV_TRACEFILE=<file> (appended, UTF-8).",
      "tovhost");
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(
      "Examples:\n"
      "  tovhost --explain --host-exe C:\\App\\app.exe\n"
      "      why each variable gets its value in this environment, as the process of app.exe sees it\n"
      "  tovhost --check-config C:\\Inst\\Install_config_win_b64\n"
      "      the roots of an install configuration, checked for the platform directory win_b64");
  ParsedCommandLine parsed;
  // The App keeps references to these fields and to the locals below and writes through them
  // during the parse, so they must outlive it. The locals hold what Options keeps in another type.
  Options& options = parsed.options;
  bool sample = false;
  bool brokenSample = false;
  std::string library;
  std::string checkConfig;
  std::string platformName;
  app.add_flag("--sample", sample,
               "lay out a sample installation in a temporary directory and put it first on the "
               "library search path");
  app.add_flag("--broken-sample", brokenSample,
               "the same, without the install marker and with a blank line and \";;\" in its configuration");
  app.add_flag("--init-only", options.initOnly, "prepare the environment only");
  app.add_option("--library", library, "the library to load (default: the one beside tovhost)")->option_text("PATH");
  app.add_flag("--json", options.json, "print the report as one JSON object");
  app.add_flag("--explain", options.explain,
               "before loading the library, explain by its rules where it will look, what it will find and what it "
               "will do with each variable; then run it and flag every difference");
  std::string hostExecutable;
  // needs() with a name looks the option up at once and throws when it is unknown, so --explain
  // has to be registered before this.
  app.add_option("--host-exe", hostExecutable,
                 "with --explain: explain as the process of this executable sees it (its folder is the first place "
                 "both searches look at), instead of tovhost's own; the library is then not run")
      ->option_text("PATH")
      ->needs("--explain");
  app.add_flag("--findings", options.findings,
               "print every finding tovhost reports: its code, its severity and what to do about it, and end");
  app.add_flag("--version", options.version,
               "print the version of tovhost and of the library it would load (see --library), and end");
  CLI::Option* check =
      app.add_option("--check-config", checkConfig, "check an install configuration file and report its roots")
          ->option_text("FILE");
  app.add_option("--platform", platformName,
                 "with --check-config: the platform directory name (default: the NAME of a FILE named "
                 "Install_config_NAME, else \"P\")")
      ->needs(check)
      ->option_text("NAME");
  app.get_option("--sample")->excludes("--broken-sample");
  // An exclusion works in both directions, whichever option comes first on the command line.
  // --json, --library and --platform stay allowed beside --check-config.
  check->excludes("--sample")->excludes("--broken-sample")->excludes("--explain")->excludes("--init-only");
  // One line on standard error, as for every other failure of the tool.
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string("tovhost: ") + error.what() + " (try --help)\n";
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help arrives here too, as a ParseError for which exit() prints the help and returns 0. For
    // a real error it prints the failure message and returns a code of CLI11's own, which becomes
    // 2. The options may be half filled by then, so the caller has to test exitStatus first.
    parsed.exitStatus = app.exit(error) == 0 ? 0 : 2;
    return parsed;
  }
  // The two flags exclude each other, so at most one is set and the order of the tests decides
  // nothing.
  options.sample = sample ? SampleKind::kComplete : brokenSample ? SampleKind::kBroken : SampleKind::kNone;
  // An empty string counts as an option not given: --library "" leaves the field unset, and the
  // default library is used.
  if (!library.empty()) {
    options.library = std::filesystem::path(library);
  }
  if (!hostExecutable.empty()) {
    options.hostExecutable = std::filesystem::path(hostExecutable);
  }
  if (!checkConfig.empty()) {
    options.checkConfig = std::filesystem::path(checkConfig);
    if (!platformName.empty()) {
      options.platformName = platformName;
    }
  }
  return parsed;
}

}  // namespace tovhost
