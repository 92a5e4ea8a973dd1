// Temporary working folders and file helpers for the configuration tests.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>

namespace tolvik::test {

// A fresh folder that is the settings folder ("<path>/") of one test.
class SettingsFolder {
public:
    std::string path() const { return dir_.path().toStdString() + "/"; }
    std::string file(const std::string& name) const { return path() + name; }

    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(file(name), std::ios::binary) << text;
    }

    std::string read(const std::string& name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool exists(const std::string& name) const { return QFile::exists(QString::fromStdString(file(name))); }
    int fileCount() const { return static_cast<int>(QDir(dir_.path()).entryList(QDir::Files).size()); }

private:
    QTemporaryDir dir_;
};

}  // namespace tolvik::test
