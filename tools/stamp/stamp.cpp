// merva_stamp FILE [NOTE]: stamps a program file with the digest of its bytes
// (menu/src/image_stamp.h), in place. A trailer already there is replaced;
// NOTE, when given, is appended first, so that a built program stamped again
// with a note is a differing good copy of itself. The build runs it on every
// program it links.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "image_stamp.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: merva_stamp FILE [NOTE]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "merva_stamp: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    const std::string out = merva::stamp_image(bytes, argc == 3 ? argv[2] : "");
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    if (!file.write(out.data(), static_cast<std::streamsize>(out.size())) || !file.flush()) {
        std::fprintf(stderr, "merva_stamp: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
