#include "SampleInstallation.h"

#include <chrono>
#include <fstream>
#include <string>
#include <system_error>

#include "HostModule.h"

namespace fs = std::filesystem;

namespace tovhost {
namespace {

// std::ofstream takes the path as it is: through the file system's wide
// interface on Windows, where path::string() would give UTF-8 and the narrow
// interface reads the ANSI code page.
bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

// A folder of its own in the temporary directory.
fs::path FreshSampleRoot() {
  std::error_code error;
  return fs::temp_directory_path(error) /
         ("tovhost-sample-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
}

}  // namespace

// <root>\Inst\P\code\bin holds the anchor and, in the complete sample, the
// install marker; <root>\Inst\Install_config_P lists <root>\Inst and
// <root>\Ext, whose folder <root>\Ext\P exists too. The broken sample has no marker, and its configuration a blank
// line and an empty root between two ";".
SampleInstallation::SampleInstallation(SampleKind kind)
    : root_(FreshSampleRoot()), bin_(root_ / "Inst" / "P" / "code" / "bin") {
  std::error_code error;
  fs::create_directories(bin_, error);
  fs::create_directories(root_ / "Ext" / "P", error);
  if (error) {
    return;
  }
  const std::string inst = BackslashPath(root_ / "Inst");
  const std::string ext = BackslashPath(root_ / "Ext");
  const std::string configuration = kind == SampleKind::kBroken
                                        ? "TOVInitEnv sample installation\n" + inst + "\n\n" + ext + ";;\n"
                                        : "TOVInitEnv sample installation\n" + inst + "\n" + ext + "\n";
  ready_ = WriteFile(bin_ / "KRENBrio.dll", "") && WriteFile(root_ / "Inst" / "Install_config_P", configuration) &&
           (kind == SampleKind::kBroken || WriteFile(bin_ / "VorlanBrioInstall.dll", ""));
}

SampleInstallation::~SampleInstallation() {
  std::error_code error;
  fs::remove_all(root_, error);
}

}  // namespace tovhost
