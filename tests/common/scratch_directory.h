// A fresh empty directory under /tmp that a test works in: Enter makes it and makes it the
// current directory; Leave goes back to the directory current before and removes it with all in
// it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace seatkeeper::test_support {

class ScratchDirectory {
  public:
    ScratchDirectory() = default;
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory() { Leave(); }

    // Makes /tmp/<prefix>-XXXXXX and enters it; false when it could not be made.
    [[nodiscard]] bool Enter(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            return false;
        }
        previous_ = std::filesystem::current_path();
        path_ = pattern;
        std::filesystem::current_path(path_);
        return true;
    }

    // Does nothing unless entered.
    void Leave() {
        if (path_.empty()) {
            return;
        }
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        path_.clear();
    }

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

}  // namespace seatkeeper::test_support
