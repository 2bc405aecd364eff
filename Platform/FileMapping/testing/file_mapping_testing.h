#pragma once
// Test hooks of the file-mapping layer.
#include <string>

// The folder that stands for /tmp when XDG_RUNTIME_DIR is refused; "" is /tmp again.
void FileMappingTestingSetTmp(const std::string& folder);
