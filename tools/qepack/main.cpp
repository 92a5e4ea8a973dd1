// qepack: builds, lists and reads pack archives through the engine's own pack
// system.
//   qepack create ARCHIVE FOLDER     every file under FOLDER
//   qepack list ARCHIVE...           the entry map after mounting, one key a line
//   qepack extract ARCHIVE... KEY    the entry's bytes on standard output
#include "qeFile.h"
#include "qePack.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

int usage()
{
    std::fprintf(stderr,
                 "usage: qepack create ARCHIVE FOLDER\n"
                 "       qepack list ARCHIVE...\n"
                 "       qepack extract ARCHIVE... KEY\n");
    return 2;
}

// Entry names are the paths below the folder with '/' separators, lower-cased
// because the engine looks entries up by the lower-cased path.
bool collectSources(const fs::path& folder, const fs::path& archive, std::vector<qe::PackSource>& sources)
{
    std::error_code error;
    const fs::path archiveAbsolute = fs::weakly_canonical(archive, error);
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file()) {
            continue;
        }
        if (fs::weakly_canonical(it->path(), error) == archiveAbsolute) {
            continue;  // an archive written into its own folder is not packed
        }
        const std::string relative = it->path().lexically_relative(folder).generic_string();
        sources.push_back({qe::lowerCaseLetters(relative), it->path().string()});
    }
    if (error) {
        std::fprintf(stderr, "qepack: cannot read folder %s: %s\n", folder.string().c_str(), error.message().c_str());
        return false;
    }
    std::sort(sources.begin(), sources.end(),
              [](const qe::PackSource& a, const qe::PackSource& b) { return a.name < b.name; });
    for (std::size_t i = 1; i < sources.size(); ++i) {
        if (sources[i].name == sources[i - 1].name) {
            std::fprintf(stderr, "qepack: %s and %s differ only in case\n", sources[i - 1].path.c_str(),
                         sources[i].path.c_str());
            return false;
        }
    }
    return true;
}

int create(const char* archive, const char* folder)
{
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "qepack: %s is not a folder\n", folder);
        return 1;
    }
    std::vector<qe::PackSource> sources;
    if (!collectSources(folder, archive, sources)) {
        return 1;
    }
    if (!qe::writePackArchive(archive, sources)) {
        std::fprintf(stderr, "qepack: cannot write %s\n", archive);
        return 1;
    }
    return 0;
}

bool mountAll(qe::system::Pack& pack, char** archives, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!pack.mount(archives[i])) {
            std::fprintf(stderr, "qepack: %s is not a readable pack archive\n", archives[i]);
            return false;
        }
    }
    return true;
}

int list(qe::system::Pack& pack, char** archives, int count)
{
    if (!mountAll(pack, archives, count)) {
        return 1;
    }
    for (const auto& [key, entry] : pack.getEntries()) {
        std::printf("%s\n", key.c_str());
    }
    return 0;
}

int extract(qe::system::Pack& pack, char** archives, int count, const char* key)
{
    if (!mountAll(pack, archives, count)) {
        return 1;
    }
    std::unique_ptr<qe::StreamBase> stream = qe::openStream(key, qe::eStreamRead);
    if (!stream) {
        std::fprintf(stderr, "qepack: no entry %s\n", key);
        return 1;
    }
    std::vector<char> buffer(1 << 20);
    for (qe::u64 left = stream->getSize(); left > 0;) {
        const qe::u64 chunk = std::min<qe::u64>(left, buffer.size());
        if (!stream->readExact(buffer.data(), chunk) || std::fwrite(buffer.data(), 1, chunk, stdout) != chunk) {
            std::fprintf(stderr, "qepack: reading %s failed\n", key);
            return 1;
        }
        left -= chunk;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit makes a write fail, and the save then fails cleanly;
    // its signal would end the program with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 3) {
        return usage();
    }
    const std::string verb = argv[1];
    if (verb == "create") {
        return argc == 4 ? create(argv[2], argv[3]) : usage();
    }
    qe::system::Pack pack;
    int result = 2;
    if (verb == "list") {
        result = list(pack, argv + 2, argc - 2);
    } else if (verb == "extract" && argc >= 4) {
        result = extract(pack, argv + 2, argc - 3, argv[argc - 1]);
    } else {
        usage();
    }
    pack.term();
    return result;
}
