#pragma once
#include <QString>
#include <filesystem>

// The resource directory is the folder of the executable; the "sound"
// folder lives there. Tests point it elsewhere.
std::filesystem::path resource_dir();
void set_resource_dir(const std::filesystem::path& dir);
QString sound_path(const QString& name);
