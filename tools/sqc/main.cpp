// sqc: compiles one Squirrel source (.nut) into a compiled script (.bnt) with
// the same Squirrel build the game loads it with.
//
//   sqc <source.nut> [<output.bnt>]
//
// Without an output the compiled file goes beside the source with the
// extension "bnt". Exit status: 0 written, 1 compile error, 2 usage or I/O.
#include <squirrel.h>
#include <sqstdaux.h>
#include <sqstdio.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

void printToStderr(HSQUIRRELVM, const SQChar* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

SQInteger writeToFile(SQUserPointer file, SQUserPointer data, SQInteger size)
{
    return static_cast<SQInteger>(std::fwrite(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(file)));
}

std::string defaultOutputPath(const std::string& source)
{
    const std::size_t slash = source.find_last_of("/\\");
    const std::size_t dot = source.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return source + ".bnt";
    return source.substr(0, dot) + ".bnt";
}

// Written beside the target and moved over it only when complete.
bool isReadable(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

bool writeClosure(HSQUIRRELVM vm, const std::string& output)
{
    const std::string temporary = output + ".writing";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    const bool written = SQ_SUCCEEDED(sq_writeclosure(vm, &writeToFile, file));
    const bool closed = std::fclose(file) == 0;
    if (written && closed && std::rename(temporary.c_str(), output.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    // A file-size limit makes a write fail, and the save then fails cleanly;
    // its signal would end the program with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: sqc <source.nut> [<output.bnt>]\n");
        return 2;
    }
    const std::string source = argv[1];
    const std::string output = argc == 3 ? argv[2] : defaultOutputPath(source);
    // A source that cannot be read is an I/O failure, not a compile error.
    if (!isReadable(source)) {
        std::fprintf(stderr, "sqc: cannot read %s\n", source.c_str());
        return 2;
    }

    HSQUIRRELVM vm = sq_open(1024);
    sq_setprintfunc(vm, &printToStderr, &printToStderr);
    sq_pushroottable(vm);
    sqstd_seterrorhandlers(vm);
    int status = 0;
    if (SQ_FAILED(sqstd_loadfile(vm, source.c_str(), SQTrue))) {
        std::fprintf(stderr, "sqc: cannot compile %s\n", source.c_str());
        status = 1;
    } else if (!writeClosure(vm, output)) {
        std::fprintf(stderr, "sqc: cannot write %s\n", output.c_str());
        status = 2;
    }
    sq_close(vm);
    return status;
}
