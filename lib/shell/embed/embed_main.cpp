// Build-time tool: tenurist_embed <front-end folder> <output .cpp> [quality]
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "asset_source.h"

// Returns 2 for a wrong number of arguments and 1 for any failure, including a quality that isn't
// a number, for which `std::stoi` throws.
int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: tenurist_embed <front-end folder> <output.cpp> [quality 0-11]\n";
        return 2;
    }
    try {
        const int quality = argc == 4 ? std::stoi(argv[3]) : 9;
        const auto files = tenurist::embed::collect_files(argv[1]);
        // The whole text is built in memory first, so a failure while collecting or compressing
        // leaves an existing output file untouched.
        std::ostringstream text;
        tenurist::embed::write_asset_source(text, files, quality);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << text.str();
        // Flushing here brings out write errors that buffering would hide until the destructor.
        if (!out.flush()) {
            std::cerr << "tenurist_embed: cannot write " << argv[2] << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "tenurist_embed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
