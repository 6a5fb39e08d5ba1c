// A fresh, empty folder made the current folder while it is in use, so that the files the plug-in
// reads and writes by relative name (Nicks.cfg, the daily log, memory.log) land in it and nowhere
// else. Leaving goes back to the folder current before and removes the scratch folder with all
// in it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace seatkeeper::harness {

class ScratchFolder {
  public:
    // Not entered yet.
    ScratchFolder() = default;
    // Enters a new folder at once; throws as Enter does.
    explicit ScratchFolder(const std::string& prefix, const std::filesystem::path& base = {});
    ~ScratchFolder() { Leave(); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Makes a new folder BASE/PREFIX-XXXXXXXX (eight random hex digits; BASE is the system's
    // folder for temporary files when not given) and makes it the current folder. Throws
    // std::runtime_error saying why when there is no folder for temporary files or the new one
    // cannot be made or entered. A folder entered before is left first.
    void Enter(const std::string& prefix, const std::filesystem::path& base = {});

    // Goes back to the folder that was current before Enter and removes the scratch folder. Does
    // nothing when not entered.
    void Leave();

    // Writes bytes as they are to the file named relative to the scratch folder. Throws
    // std::runtime_error when the file cannot be written.
    void WriteFile(const std::filesystem::path& name, std::string_view bytes) const;

    // Empty when not entered.
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

}  // namespace seatkeeper::harness
