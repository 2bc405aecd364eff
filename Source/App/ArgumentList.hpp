#pragma once
#include <string>
#include <vector>

// The command line exactly as the process received it.
class ArgumentList {
public:
    ArgumentList(int argc, char** argv);

    // A copy of argument index, or "" past the end.
    std::string Get(unsigned index);
    std::vector<std::string> GetAll();

private:
    std::vector<std::string> arguments;
};
