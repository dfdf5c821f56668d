// Loading a plug-in: a shared library that exports acrxEntryPoint,
// acrxGetApiVersion and _SetacrxPtp.
#ifndef VEKMAR_CAD_PLUGIN_PLUGIN_H
#define VEKMAR_CAD_PLUGIN_PLUGIN_H

#include <stdexcept>
#include <string>

#include "host/host.h"

namespace cad {

class PluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One dlopen() handle; closed when the object goes.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  explicit SharedLibrary(const std::string& path);  // throws PluginError
  ~SharedLibrary();
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  void* symbol(const char* name) const;  // null when absent
  const std::string& path() const { return path_; }

 private:
  void* handle_ = nullptr;
  std::string path_;
};

using SetPtpFn = void (*)(void);

// A plug-in's three entry points, from a loaded library or, for tests, from
// code linked into the process.
class Plugin {
 public:
  Plugin() = default;
  static Plugin load(const std::string& path);  // throws PluginError
  static Plugin fromEntryPoints(std::string name, HostEntryPointFn entry, HostApiVersionFn version, SetPtpFn setPtp);

  explicit operator bool() const { return entry_ != nullptr; }
  const std::string& name() const { return name_; }
  unsigned apiVersion() const { return version_ ? version_() : 0; }
  // Host release the plug-in was built for (14, 15, 16...), from its API
  // version; 0 when the version is not one a release uses.
  int release() const;
  int send(int message, void* packet) const { return entry_ ? entry_(message, packet) : 0; }

 private:
  SharedLibrary library_;
  std::string name_;
  HostEntryPointFn entry_ = nullptr;
  HostApiVersionFn version_ = nullptr;
  SetPtpFn setPtp_ = nullptr;
};

// The library path for a --plugin argument: "R15", "R16", "R14" name the
// plug-ins in dir; anything else is taken as a path.
std::string pluginPath(const std::string& choice, const std::string& dir);

}  // namespace cad

#endif
