/*
 * Test helper that points HOME and KLV_REGISTRY at a fresh temporary folder for as long as the
 * object lives. On destruction it sets HOME back and unsets KLV_REGISTRY. readBytes returns an
 * empty string for a file that cannot be read, and writeBytes first creates the file's missing
 * folders.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/tests/temp_folder.h"

// A fresh folder made the user's home (HOME) with its own registry file, removed at the end.
class TempHome {
public:
    TempHome()
    {
        // An unset HOME is kept as empty text, so the destructor leaves HOME set but empty rather
        // than unset.
        previousHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", folder_.root().c_str(), 1);
        ::setenv("KLV_REGISTRY", folder_.path("registry.reg").c_str(), 1);
    }
    ~TempHome()
    {
        ::setenv("HOME", previousHome_.c_str(), 1);
        ::unsetenv("KLV_REGISTRY");
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::filesystem::path root() const { return folder_.root(); }
    std::filesystem::path userData() const { return root() / "Dacro36"; }

private:
    // Members are destroyed after the destructor body, so HOME is restored before the folder is
    // removed.
    TempFolder folder_;
    std::string previousHome_;
};

inline std::string readBytes(const std::filesystem::path& path)
{
    return readFile(path).value_or("");
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    writeFile(path, bytes);
}
