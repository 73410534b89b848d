// A sample installation in a temporary folder, laid out for the library to
// find, and removed again when the tool ends.
#ifndef TOVHOST_SAMPLEINSTALLATION_H
#define TOVHOST_SAMPLEINSTALLATION_H

#include <filesystem>
#include <optional>

#include "Options.h"

namespace tovhost {

class SampleInstallation {
 public:
  /// Lays out the sample; IsReady() tells whether that worked.
  explicit SampleInstallation(SampleKind kind);
  ~SampleInstallation();
  SampleInstallation(const SampleInstallation&) = delete;
  SampleInstallation& operator=(const SampleInstallation&) = delete;

  bool IsReady() const { return ready_; }
  const std::filesystem::path& Root() const { return root_; }
  /// The folder that holds the anchor (and, when complete, the marker).
  const std::filesystem::path& LibraryDirectory() const { return bin_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path bin_;
  bool ready_ = false;
};

}  // namespace tovhost

#endif
