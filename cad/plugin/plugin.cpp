#include "cad/plugin/plugin.h"

#include <dlfcn.h>

#include <utility>

namespace cad {

SharedLibrary::SharedLibrary(const std::string& path) : path_(path) {
  // RTLD_NOW: an unresolved host call is reported here rather than as a crash
  // in the middle of a command. RTLD_LOCAL keeps two plug-ins apart.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    throw PluginError("cannot load plug-in " + path + ": " + (why ? why : "unknown error"));
  }
}

SharedLibrary::~SharedLibrary() {
  if (handle_) ::dlclose(handle_);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

void* SharedLibrary::symbol(const char* name) const {
  if (!handle_) return nullptr;
  ::dlerror();
  return ::dlsym(handle_, name);
}

Plugin Plugin::load(const std::string& path) {
  Plugin p;
  p.library_ = SharedLibrary(path);
  p.name_ = path;
  p.entry_ = reinterpret_cast<HostEntryPointFn>(p.library_.symbol("acrxEntryPoint"));
  p.version_ = reinterpret_cast<HostApiVersionFn>(p.library_.symbol("acrxGetApiVersion"));
  p.setPtp_ = reinterpret_cast<SetPtpFn>(p.library_.symbol("_SetacrxPtp"));
  std::string missing;
  if (!p.entry_) missing += " acrxEntryPoint";
  if (!p.version_) missing += " acrxGetApiVersion";
  if (!p.setPtp_) missing += " _SetacrxPtp";
  if (!missing.empty()) throw PluginError(path + " is not a plug-in (missing" + missing + ")");
  p.setPtp_();
  return p;
}

Plugin Plugin::fromEntryPoints(std::string name, HostEntryPointFn entry, HostApiVersionFn version, SetPtpFn setPtp) {
  if (!entry || !version || !setPtp) throw PluginError(name + " is not a plug-in");
  Plugin p;
  p.name_ = std::move(name);
  p.entry_ = entry;
  p.version_ = version;
  p.setPtp_ = setPtp;
  p.setPtp_();
  return p;
}

int Plugin::release() const {
  const unsigned v = apiVersion();
  // The API version carries the release in its upper half (0xF0000 is 15).
  if (v < 0x10000u || (v & 0xFFFFu) != 0) return 0;
  const unsigned release = v >> 16;
  return release <= 99 ? static_cast<int>(release) : 0;
}

std::string pluginPath(const std::string& choice, const std::string& dir) {
  for (const char* ed : {"R14", "R15", "R16"}) {
    if (choice.size() == 3 && (choice[0] == 'R' || choice[0] == 'r') && choice.substr(1) == ed + 1)
      return dir + "/VEK20" + ed + ".so";
  }
  // A bare file name would make dlopen search the system's library path.
  if (choice.find('/') == std::string::npos) return "./" + choice;
  return choice;
}

}  // namespace cad
