#include "platform/install_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#ifndef VWK_SHARE_DIR
#define VWK_SHARE_DIR "/usr/local/share/vwk"
#endif
#ifndef VWK_DOC_DIR
#define VWK_DOC_DIR "/usr/local/share/doc/vwk"
#endif

namespace vwk {

namespace {

// Canonical path of a directory, or "" when there is none.
std::string RealDirectory(const std::string& path) {
  // Asked first with one stat: the places looked in are mostly missing, and
  // realpath finds that out only after a readlink of every folder above.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out(real);
  std::free(real);
  if (::stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return out;
}

std::string ProgramDirectory() {
  char buf[PATH_MAX];
  // readlink writes no terminating NUL, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string exe(buf, static_cast<std::size_t>(n));
  const auto slash = exe.find_last_of('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace

std::string InstalledDocument(const std::string& name) {
  std::vector<std::string> places;
  if (const std::string bin = ProgramDirectory(); !bin.empty()) {
    places.push_back(bin + "/../share/doc/vwk");
  }
  places.emplace_back(VWK_DOC_DIR);
  for (const std::string& dir : places) {
    const std::string real = RealDirectory(dir);
    struct stat st;
    if (!real.empty() && ::stat((real + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      return real + "/" + name;
    }
  }
  return {};
}

std::vector<std::string> SharedDataCandidates() {
  std::vector<std::string> places;
  if (const std::string bin = ProgramDirectory(); !bin.empty()) {
    places.push_back(bin + "/../share/vwk");
  }
  places.emplace_back(VWK_SHARE_DIR);
  return places;
}

std::vector<std::string> SharedDataDirectories() {
  std::vector<std::string> dirs;
  auto add = [&dirs](const std::string& path) {
    const std::string real = RealDirectory(path);
    if (real.empty()) return;
    for (const auto& d : dirs) {
      // With the program in /usr/local/bin and the default share directory, both places resolve to
      // /usr/local/share/vwk, which is then listed once.
      if (d == real) return;
    }
    dirs.push_back(real);
  };
  if (const std::string bin = ProgramDirectory(); !bin.empty()) add(bin + "/../share/vwk");
  add(VWK_SHARE_DIR);
  return dirs;
}

}  // namespace vwk
