/*
 * Copies every argument string at construction, so later reads hand out copies and never touch
 * argv again.
 */
#include "ArgumentList.hpp"

ArgumentList::ArgumentList(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
}

std::string ArgumentList::Get(unsigned index) {
    if (index >= arguments.size()) return "";
    return arguments[index];
}

std::vector<std::string> ArgumentList::GetAll() { return arguments; }
