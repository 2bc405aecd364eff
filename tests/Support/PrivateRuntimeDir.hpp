#pragma once
// Gives each test a folder of blocks of its own, so suites running side by side never meet.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "file_mapping_testing.h"

class PrivateRuntimeDir : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mg-blocks-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        FileMappingTestingSetTmp("");
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string dir;
};
