// A stand-in for a program that another one starts (the updater that the window hands off to):
// it writes the arguments it was given, one a line, to the file "args" beside itself, whole or
// not at all (so that a test waiting for the file never reads it half written), and exits 0.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto part = self.parent_path() / "args.part";
    {
        std::ofstream out(part, std::ios::binary);
        for (int i = 1; i < argc; ++i) {
            out << argv[i] << '\n';
        }
    }
    std::filesystem::rename(part, self.parent_path() / "args");
    return 0;
}
