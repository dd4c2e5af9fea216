#pragma once

// Pictures the tests keep for a person to look at, in TEST_ARTEFACT_DIR.
#include <QImage>
#include <QString>

#include <filesystem>
#include <string>

inline bool saveArtefact(const QImage& image, const std::string& name)
{
    std::filesystem::create_directories(TEST_ARTEFACT_DIR);
    return image.save(QString::fromStdString(std::string(TEST_ARTEFACT_DIR) + "/" + name));
}
